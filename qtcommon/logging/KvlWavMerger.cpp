/*
 * Turns single-device recordings into multi-channel files in two passes. startMerge opens the log,
 * lets buildMergePlan read the headers and sort the usable inputs into m_plan (start minute, then
 * channel, then files), and hands over to runMergePlan, which writes the outputs in time order.
 * The log goes through m_log, so initLog has to run before the other steps. m_abort is the shared
 * stop flag: abortMerge sets it from outside, handleWriteError from inside, and the copy loop
 * tests it for each block. Success, abort and failure are reported by signals, as startMerge
 * returns nothing.
 */
#include "qtcommon/logging/KvlWavMerger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <vector>

#include "hyiface/device/HylUtil.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtcommon/logging/KvlWAVFile.h"

namespace {

// Samples taken from each input per pass of the copy loop. It also sets how often events are
// processed, and so how soon an abort is noticed.
constexpr uint32_t BlockSamples = 4096;
const char *const WriteAdvice
    = "\nPlease ensure that there is space on the disk and that you have permission to write to the "
      "destination directory.";

// Prints the time in the zone the QDateTime carries, without a zone mark: lines from log() show
// local time, while the plan details show the range as it was set.
QString stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

KvlWavMerger::KvlWavMerger()
    : QObject(nullptr)
{}

KvlWavMerger::~KvlWavMerger()
{
    // QTextStream does not own its device, so the log file is closed and deleted here. Detaching
    // comes first because setDevice flushes buffered text to the old device, which must still be
    // open for that.
    if (QIODevice *device = m_log.device()) {
        m_log.setDevice(nullptr);
        device->close();
        delete device;
    }
    // The opened files are children of the merger.
}

void KvlWavMerger::removeFile(const QString &name)
{
    // Both sides are made absolute, so a relative and a full spelling of the same file match.
    const QString path = QFileInfo(name).absoluteFilePath();
    for (qsizetype i = 0; i < m_openedFiles.size(); ++i) {
        if (QFileInfo(m_openedFiles[i]->fileName()).absoluteFilePath() == path) {
            // The plan may still hold it: it is deleted with the merger.
            m_openedFiles.removeAt(i);
            return;
        }
    }
}

// The map is ordered by channel, so a serial assigned twice yields its lowest channel. 0 means
// "not assigned", and buildMergePlan refuses files with that result.
uchar KvlWavMerger::deviceChannel(ushort serial) const
{
    for (const auto &[channel, s] : m_channelDevices)
        if (s == serial)
            return channel;
    return 0;
}

// Serials come in ascending channel order without their channel numbers. With only channels 1 and
// 3 assigned the list has two entries, and passing it to setChannels would turn channel 3 into
// channel 2.
QList<ushort> KvlWavMerger::getChannels() const
{
    QList<ushort> serials;
    for (const auto &entry : m_channelDevices)
        serials.append(entry.second);
    return serials;
}

void KvlWavMerger::setChannels(const QList<ushort> &serials)
{
    m_channelDevices.clear();
    // Numbering starts at 1 because deviceChannel uses 0 for "not assigned". The key is 8 bits
    // wide, so entries past the 255th are ignored instead of wrapping round to 0.
    for (qsizetype i = 0; i < serials.size() && i < 255; ++i)
        m_channelDevices[uint8_t(i + 1)] = serials[i];
}

ushort KvlWavMerger::serialFromFname(const QString &name)
{
    const QString part = name.split(QLatin1Char('_')).value(0);
    bool ok = false;
    // The last four characters of the first part must all be digits: "AB1234_20240131_235900"
    // gives 1234, while "AB12_20240131_235900" leaves "AB12" and gives 0.
    const uint serial = part.right(4).toUInt(&ok, 10);
    return ok ? ushort(serial) : ushort(0);
}

QDateTime KvlWavMerger::datetimeFromFname(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('_'));
    // Expects a name without its extension, since "235900.wav" would not parse as a time.
    // "AB1234_20240131_235900" gives 2024-01-31 23:59:00 UTC; parts after the third are ignored,
    // and an invalid QDateTime stands for a name that does not fit.
    if (parts.size() < 3)
        return {};
    const QDate date = QDate::fromString(parts[1], QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(parts[2], QStringLiteral("hhmmss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QString KvlWavMerger::logFileName() const
{
    return m_logFileName;
}

void KvlWavMerger::initLog()
{
    if (QIODevice *device = m_log.device()) {
        m_log.setDevice(nullptr);
        device->close();
        delete device;
    }
    const QString name = QString::fromStdString(
        HylUtil::dateTimeFname(std::string("MERGELOG_"), QDateTime::currentSecsSinceEpoch()));
    m_logFileName = QDir::toNativeSeparators(m_outputDir + QLatin1Char('/') + name + QStringLiteral(".txt"));
    auto *file = new QFile(m_logFileName);
    // A file of the same name that already exists is emptied by the resize. When opening fails,
    // the merge still goes ahead, only without a written log.
    if (!file->open(QIODevice::Append | QIODevice::Text))
        KVL_WARNING("wavlog") << "Cannot open the merge log " << file->fileName() << " : "
                              << file->errorString();
    else
        file->resize(0);
    // The QFile has no parent: from here on it lives until the next initLog or the destructor
    // deletes it.
    m_log.setDevice(file);
    emit mergeStatusMsg(QStringLiteral("Merge Log File: ") + file->fileName());
}

void KvlWavMerger::log(const QString &message)
{
    m_log << "[" << stamp(QDateTime::currentDateTime()) << "]: " << message << "\n";
    // Flushing each line keeps the log readable during a long merge.
    m_log.flush();
}

void KvlWavMerger::buildMergePlan()
{
    log(QStringLiteral("------------------ Started building merge plan. ------------------"));
    emit mergeStatusMsg(QStringLiteral("Building merge plan..."));

    for (const QString &name : std::as_const(m_fileNames)) {
        const QString path = QFileInfo(name).absoluteFilePath();
        // The test runs against the files already opened, by absolute path, so two spellings of
        // one file also count as the same.
        const bool known = std::any_of(m_openedFiles.cbegin(), m_openedFiles.cend(), [&](KvlWAVFile *f) {
            return QFileInfo(f->fileName()).absoluteFilePath() == path;
        });
        if (known)
            continue; // a name given twice takes part once
        auto *file = new KvlWAVFile(name, this);
        // Reading a header must not change the spectrum set-up of a job that may be running.
        file->setAdaptFftLength(false);
        file->headerPrepare(true);
        log(QStringLiteral("Adding file to merge plan: ") + name);
        m_openedFiles.append(file);
    }
    if (m_openedFiles.isEmpty()) {
        emit mergeFailed(QStringLiteral("No files were found that matched the merge criteria."));
        return;
    }

    for (KvlWAVFile *file : std::as_const(m_openedFiles)) {
        const QString name = file->fileName();
        // The start comes from the file name, not from the header, so a renamed recording can move
        // to another entry or drop out of the range.
        const QDateTime start = datetimeFromFname(QFileInfo(name).baseName());
        if (!file->header()) {
            log(QStringLiteral("Error building merge plan: Cannot read ") + name + QStringLiteral(": ")
                + file->errorString());
            continue;
        }
        // The cast gives null when the header holds another kind of info, or none. Only inputs
        // with this type go on, as the serial that picks the channel is read from it.
        const auto info = std::dynamic_pointer_cast<KvlWavInfoDataHF>(file->header()->info());
        if (!info) {
            log(QStringLiteral("Error building merge plan: Wav file is from an unsupported device: ") + name);
            continue;
        }
        const uchar channel = deviceChannel(info->serialNo(0));
        // Both ends of the range belong to it. A name without a readable date and time is refused
        // here too, under the same message.
        if (!start.isValid() || start < m_startTime || start > m_endTime) {
            log(QStringLiteral("Error building merge plan:: Cannot merge ") + name
                + QStringLiteral(". The file is outside of the specified time range."));
            continue;
        }
        if (channel == 0) {
            log(QStringLiteral("Warning: ") + name + QStringLiteral(" is from a device (")
                + QString::number(info->serialNo(0))
                + QStringLiteral(") that is not assigned to a channel."));
            continue;
        }
        // Whole minutes since the start of the range, rounded down: for a range from 12:00:00, a
        // file of 12:05:30 is 330 s in and gets key 5, as does one of 12:05:59. Files with one key
        // are lined up at their first samples; the difference in seconds is not made up for.
        const int64_t minute = m_startTime.secsTo(start) / 60;
        // The subscript creates the entry before the length is checked, so a minute whose files
        // are all refused stays in the plan without channels. runMergePlan has to skip it.
        ChannelFiles &entry = m_plan[minute];
        // The length must match exactly, in seconds: a merge length of 10 minutes takes only files
        // for which length() gives 600.
        if (int64_t(file->length()) != int64_t(m_fileLength) * 60) {
            log(QStringLiteral("Error building merge plan: File length ") + QString::number(file->length())
                + QStringLiteral(" doesn't match merge file length. ") + name);
            continue;
        }
        // The list keeps plan order, and runMergePlan takes the first file of each channel.
        entry[channel].append(file);
    }
    logMergePlan();
}

// Writes to m_log directly, so the table lines carry no time stamp and need the flush at the end.
// Minute keys are turned back into times by adding them to the start of the range.
void KvlWavMerger::logMergePlan()
{
    log(QStringLiteral("-------------------- MERGE PLAN DETAILS --------------------"));
    m_log << "\tTime span:\t" << (m_startTime.secsTo(m_endTime) / 60) << " min\n";
    m_log << "\tFile length (minutes):\t" << m_fileLength << "\n";
    m_log << "\tStart time:\t" << stamp(m_startTime) << "\n";
    m_log << "\tEnd time:\t" << stamp(m_endTime) << "\n";
    m_log << "\t-- Merge Map Summary: --\n";
    for (const auto &[minute, channels] : m_plan) {
        m_log << "\t" << stamp(m_startTime.addSecs(minute * 60)) << " (" << channels.size()
              << " channels) \n";
        for (const auto &[channel, files] : channels) {
            m_log << "\t\tChannel " << channel << ": ";
            for (const KvlWAVFile *file : files)
                m_log << file->fileName() << ", ";
            m_log << "\n";
        }
    }
    m_log.flush();
}

// Reports the failure and raises the stop flag. runMergePlan returns right after a failed write,
// so mergeFailed is not followed by mergeAborted or mergeComplete.
void KvlWavMerger::handleWriteError()
{
    emit mergeFailed(QString::fromStdString(KvlWavWriter::errorStr(m_writer.errorCode())) + WriteAdvice);
    m_abort = true;
}

bool KvlWavMerger::writeRecord(KvlWavEventData *record, int timeStamp)
{
    WavStreamEvent event(record, timeStamp, 0);
    // A dispatch can leave the event unconsumed, so the same event is offered again. The limit of
    // 16 keeps the merge from hanging on a record that is never consumed; the result depends on
    // the writer's error code alone.
    for (int guard = 0; guard < 16 && !event.isConsumed(); ++guard)
        m_writer.dispatch(&event);
    if (m_writer.errorCode() != WavWriteNoError) {
        handleWriteError();
        return false;
    }
    return true;
}

void KvlWavMerger::finishOutput()
{
    // Stop-logging mode: the sizes are patched before finishFile returns.
    m_writer.setStopLogging(true);
    m_writer.finishFile();
}

void KvlWavMerger::runMergePlan()
{
    emit mergeStatusMsg(QStringLiteral("Starting Merge."));
    // The writer counts in seconds, the merger in minutes.
    m_writer.setMaxLength(m_fileLength * 60);
    m_writer.setPath((m_outputDir + QLatin1Char('/')).toStdWString());
    m_writer.setBigEndian(false);

    for (const auto &[minute, channelFiles] : m_plan) {
        // Tested before each entry, so an abort during one file starts no further file.
        if (m_abort) {
            log(QStringLiteral("Merge Aborted!"));
            emit mergeAborted();
            return;
        }
        // An entry whose files were all refused has nothing to write.
        if (channelFiles.empty())
            continue;

        // The lowest channel's first file sets the format; an input of another format (or stored
        // big-endian) would interleave into noise, so it is left out.
        const KvlWAVFile *reference = channelFiles.begin()->second.first();
        const auto refFmt = reference->header()->fmt();
        struct Input
        {
            uint8_t channel;
            KvlWAVFile *file;
            // Bytes of sample data still to be read, counted down from the size in the header.
            int64_t remaining;
        };
        std::vector<Input> inputs;
        for (const auto &[channel, files] : channelFiles) {
            KvlWAVFile *file = files.first();
            const auto fmt = file->header()->fmt();
            if (fmt->sampleRate() != refFmt->sampleRate() || fmt->bitsPerSamp() != refFmt->bitsPerSamp()
                || file->header()->isBigEndian()) {
                log(QStringLiteral("Error: ") + file->fileName()
                    + QStringLiteral(" is not merged: its sample format differs from that of ")
                    + reference->fileName() + QStringLiteral("."));
                continue;
            }
            inputs.push_back({channel, file, int64_t(file->header()->dataSize())});
        }
        // Plan keys run from 1 to 255, as channel 0 is refused, and each channel gives at most one
        // input, so the count fits 8 bits.
        const auto N = uint8_t(inputs.size());
        // The output is named and stamped with the full minute of its entry: key 5 in a range from
        // 12:00:00 gives 12:05:00, even if the inputs began at 12:05:30.
        const int64_t T = m_startTime.addSecs(minute * 60).toSecsSinceEpoch();
        const std::string outName = HylUtil::dateTimeFname(std::string("MERGED_"), T);

        KvlWavInfoDataGTN info(N);
        info.setNumChannels(N);
        info.setFilename(outName);
        info.setVoltsPk(3.0f);
        info.setTime(T);
        info.setCreator("KvlWavMergerV0  ");
        info.setSeqNum(0);

        // Taking the format from the reference file is enough, because inputs with another rate or
        // depth were dropped above.
        KvlWavSetupData setup;
        setup.setBitDepth(uint8_t(refFmt->bitsPerSamp()));
        setup.setSampleRate(refFmt->sampleRate());
        setup.setBigEndian(false);

        emit mergeStatusMsg(QStringLiteral("Merging file: ") + QString::fromStdString(outName));

        // Index 0 stands for the merged recording itself, with serial 0; the inputs take the
        // indexes from 1.
        info.setDeviceType(HYL_DEV_GANTRY_UNIT, 0);
        info.setSerialNo(0, 0);
        // Channel entries follow the interleaving order, so that each INFO entry describes its samples.
        for (size_t i = 0; i < inputs.size(); ++i) {
            const auto source = inputs[i].file->header()->info();
            const auto ch = uint8_t(i + 1);
            info.setDeviceType(HylUtil::deviceType(source->deviceStr(0)), ch);
            info.setSerialNo(source->serialNo(0), ch);
            info.setSensitivity(source->sensitivity(0), ch);
            info.setTemperature(source->temperature(0), ch);
            info.setHumidity(source->humidity(0), ch);
        }
        log(QStringLiteral("Created file: ") + QString::fromStdString(outName));

        // The INFO record must go first, as it makes the writer open the file; the set-up follows,
        // then the sample chunks.
        const bool opened = writeRecord(&info, int(T));
        // Opening a file clears the flag: set it again so that this file, also when the writer ends it
        // at its length, is complete (sizes patched) before the merge goes on or returns.
        m_writer.setStopLogging(true);
        // writeRecord has already reported the error, so what is left is to finish the file.
        if (!opened || !writeRecord(&setup, int(T))) {
            finishOutput();
            return;
        }

        for (Input &in : inputs) {
            // The device may be closed at this point, so it is opened on demand, then moved to the
            // start of the recording for the raw reads below.
            QIODevice *device = in.file->file();
            if (!device->isOpen())
                device->open(QIODevice::ReadOnly);
            in.file->seekToSec(0);
        }

        // Bytes of one sample of one channel. With b = 2, each read buffer holds 4096 * 2 = 8192
        // bytes, and three channels interleave into 24576.
        const int64_t b = setup.bytesPerSample();
        std::vector<std::vector<uint8_t>> reads(inputs.size(),
                                                std::vector<uint8_t>(size_t(BlockSamples * b)));
        std::vector<int64_t> counts(inputs.size());
        std::vector<uint8_t> out;
        out.reserve(size_t(N) * BlockSamples * size_t(b));
        bool failed = false;
        while (!m_abort) {
            int64_t frames = 0;
            bool atEnd = false;
            for (size_t i = 0; i < inputs.size(); ++i) {
                // With 10000 bytes of 2-byte samples, the first pass reads 8192 bytes (4096
                // samples) and the second the last 1808 (904 samples), which brings remaining to
                // 0.
                Input &in = inputs[i];
                // Only the samples: an INFO list written after them is not audio.
                const int64_t want = std::min<int64_t>(int64_t(BlockSamples) * b, in.remaining);
                const qint64 got
                    = want > 0 ? in.file->file()->read(reinterpret_cast<char *>(reads[i].data()), want) : 0;
                // read gives -1 on an error, which counts as nothing read. The division drops an
                // incomplete sample at the end.
                counts[i] = std::max<qint64>(got, 0) / b;
                in.remaining -= std::max<qint64>(got, 0);
                frames = std::max(frames, counts[i]);
                // One input at its end makes this block the last one for all inputs.
                if (in.remaining <= 0 || got < want || in.file->file()->atEnd())
                    atEnd = true;
            }
            if (frames > 0) {
                // Frames run to the longest channel; a channel that has run out is filled with silence.
                out.assign(size_t(frames * N * b), 0);
                // Sample f of input i lands at (f * N + i) * b: with three channels of 2 bytes,
                // sample 10 of input 1 starts at byte (30 + 1) * 2 = 62.
                for (int64_t f = 0; f < frames; ++f)
                    for (size_t i = 0; i < inputs.size(); ++i)
                        if (f < counts[i])
                            std::copy_n(reads[i].data() + f * b, b, out.data() + (f * N + int64_t(i)) * b);
                if (m_abort)
                    break;
                // A chunk's sample count is 16 bits wide, so at most 65535 frames go into one. A
                // block of 4096 fits in a single chunk; the split matters once BlockSamples is
                // raised above that limit.
                for (int64_t first = 0; first < frames; first += 0xFFFF) {
                    const auto n = uint16_t(std::min<int64_t>(0xFFFF, frames - first));
                    KvlWavDataChunk chunk;
                    chunk.setBitDepth(setup.bitDepth());
                    chunk.setNumChannels(N);
                    chunk.setNumSamples(n);
                    chunk.setData(out.data() + first * N * b);
                    if (!writeRecord(&chunk, int(T))) {
                        failed = true;
                        break;
                    }
                }
                if (failed)
                    break;
                // Slots run here and may set m_abort, which the loop condition then sees. The
                // merger must not be deleted from such a slot, since the loop goes on using its
                // members.
                QCoreApplication::processEvents();
            }
            if (atEnd || frames == 0)
                break;
        }

        log(QString::fromStdString(outName) + QStringLiteral(" merged."));
        // Closes only the devices; the KvlWAVFile objects stay alive, as the plan still points to
        // them.
        for (Input &in : inputs)
            in.file->file()->close();
        finishOutput();
        if (failed)
            return;
        // Finishing writes to the file as well, so the error code is checked once more before the
        // next entry.
        if (m_writer.errorCode() != WavWriteNoError) {
            handleWriteError();
            return;
        }
    }

    // An abort during the last entry ends up here, because the test at the top of the loop is not
    // reached again.
    if (m_abort) {
        log(QStringLiteral("Merge Aborted!"));
        emit mergeAborted();
    } else {
        log(QStringLiteral("Merge Complete!"));
        emit mergeComplete();
    }
}

void KvlWavMerger::startMerge()
{
    // Events processed between blocks may call back into the merger: one run at a time.
    if (m_running)
        return;
    m_running = true;
    // The order is fixed: planning already logs its decisions, and writing needs the finished
    // plan.
    initLog();
    buildMergePlan();
    runMergePlan();
    m_running = false;
}
