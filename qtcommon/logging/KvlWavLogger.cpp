#include "qtcommon/logging/KvlWavLogger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <algorithm>

#include "common/KvlLog.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

const QString kWriteAdvice = QStringLiteral("\nPlease ensure that there is space on the disk and that you "
                                            "have permission to write to the destination "
                                            "directory.");

// The writer's error and what the system said of it; then, as the last line, the advice to check the
// disk when the file found no room (a full disk), else an empty line: a moved file or a folder that
// cannot be written is no full disk.
QString failureText(WavWriteErr code, const std::error_code &cause)
{
    QString text = QString::fromStdString(KvlWavWriter::errorStr(code));
    if (cause)
        text += QLatin1Char(' ') + QString::fromStdString(cause.message()) + QLatin1Char('.');
    return text + (KvlWavWriter::isNoRoom(cause) ? kWriteAdvice : QStringLiteral("\n"));
}

// File name of the running program, with extension and without folder.
std::string programFileName()
{
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName().toStdString();
}

} // namespace

KvlWavLogger::KvlWavLogger(int fileLengthSecs, QString folder, QString prefix)
    : m_writer(static_cast<unsigned int>(std::max(fileLengthSecs, 1)), folder.toStdWString())
    , m_prefix(std::move(prefix))
    , m_fileLength(std::max(fileLengthSecs, 1))
    , m_folder(std::move(folder))
{
    m_testWriter = makeTestWriter();
}

KvlWavLogger::~KvlWavLogger() = default;

std::unique_ptr<KvlSpecWriter> KvlWavLogger::makeTestWriter() const
{
    auto writer = std::make_unique<KvlSpecWriter>(m_fileLength, m_folder.toStdWString());
    writer->currHeader().setTypeMode(FFT_LOG_WAV_TIME_TEST);
    return writer;
}

void KvlWavLogger::handleWavEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> payload, HylDeviceId devId,
                                     std::shared_ptr<HylDevice> device)
{
    if (!payload || m_writeFailed)
        return;
    if (m_timeTestMode == HYL_LOG_ON) {
        handleTimeTestHdr(*payload, devId);
        return;
    }

    const std::shared_ptr<const HylWavSetupChunk> wav = payload->streamSetupChunk().wavSetup();
    if (!wav) {
        KVL_WARNING("wavlog")
            << "WARNING: Event header contains no wav setup chunk. Wav Logger may be connected to the wrong "
               "stream.";
        return;
    }
    const auto &key = payload->eventKey();
    const int32_t timeStamp = key ? static_cast<int32_t>(key->timeStamp()) : 0;
    const uint64_t seqNum = key ? key->seqNum() : 0;
    const KvlWavInfoData::StreamSource source{
        "Kelvane' " + programFileName(),
        HylUtil::dateTimeFname((m_prefix + QLatin1Char('_')).toStdString(), timeStamp), device.get(),
        m_headStatus};
    // The INFO record takes one chunk of each kind per channel; a header that lacks some cannot
    // describe its file.
    const std::unique_ptr<KvlWavInfoData> info = KvlWavInfoData::fromStreamHeader(*payload, source);
    if (!info) {
        KVL_WARNING("wavlog")
            << "KvlWavLogger: event header without the device, status or scaling chunks of its "
            << payload->numChannels() << " channel(s) skipped";
        return;
    }

    const bool waveOrSpectrum
        = payload->m_streamType == HylStreamWaveform || payload->m_streamType == HylStreamSpectrum;
    if (!payload->isArray() && waveOrSpectrum) {
        // The device moved to another data epoch (a new recording on its side): so does the log.
        const uint8_t epoch = payload->streamStatusChunks().front()->dataEpoch();
        if (m_lastDataEpoch == 0 || epoch < m_lastDataEpoch) {
            m_lastDataEpoch = epoch;
        } else if (epoch > m_lastDataEpoch) {
            m_lastDataEpoch = epoch;
            m_writer.finishFile();
            m_haveNextSample = false; // a new recording on the device numbers its samples anew
        }
    }

    // A device stream's header names the sample its second starts with. When that is not the sample
    // after the last one recorded, samples were lost across the seconds' edge, or the stream was
    // started again (after a silence, say) and numbers its samples anew: a file going on would hide
    // the gap and misdate every later sample in it, so the file ends here and the next starts whole.
    // A second that starts before it is one sent again: its header is passed over, and of its samples
    // only those not yet recorded are written (handleWavData). That holds only within one run of the
    // stream: after a start the device numbers anew, and a header dated later yet going back in
    // samples tells the same; either ends the file. The samples of the old run that were on their way
    // when the stream was started again still follow on, so the start counts until the first header
    // that does not, or until seconds dated well after it still follow on (a device that numbers on).
    if (payload->m_streamType == HylStreamWaveform && key) {
        if (m_haveNextSample && key->seqNum() != m_nextSample) {
            if (key->seqNum() < m_nextSample && !m_streamStarted && timeStamp <= m_lastHeaderTime)
                return;
            m_writer.finishFile();
            m_haveNextSample = false;
        }
        if (!m_haveNextSample || int64_t(timeStamp) > m_startedAfter + kInFlightSecs)
            m_streamStarted = false;
        m_lastHeaderTime = std::max(m_lastHeaderTime, int64_t(timeStamp));
    }

    emit dataTime(QDateTime::fromSecsSinceEpoch(timeStamp, Qt::UTC));

    if (!payload->isArray())
        m_writer.setBigEndian(wav->isBigEndian());
    WavStreamEvent infoEvent(info.get(), timeStamp, seqNum);
    processWavStreamEvent(&infoEvent);

    KvlWavSetupData setup;
    setup.setBitDepth(wav->bitDepth());
    setup.setGain(wav->gain());
    setup.setSampleRate(wav->sampleRate());
    setup.setBigEndian(wav->isBigEndian());
    WavStreamEvent setupEvent(&setup, timeStamp, seqNum);
    processWavStreamEvent(&setupEvent);
}

void KvlWavLogger::handleTimeTestHdr(const HylStreamEventHeaderPayload &payload, const HylDeviceId &devId)
{
    const auto &key = payload.eventKey();
    const int32_t timeStamp = key ? static_cast<int32_t>(key->timeStamp()) : 0;
    const uint64_t seqNum = key ? key->seqNum() : 0;
    const int64_t now = QDateTime::currentMSecsSinceEpoch();

    auto test = std::make_shared<KvlWavTestInfoData>();
    test->setCurTime(now);
    test->setTime(timeStamp);
    test->setSeqNum(seqNum);
    test->setDevType(devId.devType());
    test->setSerialNo(devId.serialNo());
    test->setFilename(HylUtil::dateTimeFname(std::wstring(L"Test_Time_"), timeStamp));
    emit testDataReady(*test);

    m_testWriter->currHeader().setStartDt(static_cast<uint64_t>(static_cast<int64_t>(timeStamp)));
    m_testWriter->currHeader().setDeviceId(devId);

    std::unique_ptr<KvlWavTimeData> record(KvlWavTimeData::fromWavTestData(test));
    if (m_lastTestSeq > 0) {
        record->setSizeData(
            static_cast<int32_t>(static_cast<uint32_t>(seqNum - static_cast<uint64_t>(m_lastTestSeq))));
        record->setProcTime(static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(m_lastTestClock))));
    }
    m_lastTestSeq = static_cast<int64_t>(seqNum);
    m_lastTestClock = now;

    SpecStreamEvent event(record.get());
    processSStreamEvent(&event);
}

void KvlWavLogger::handleDelivery(std::shared_ptr<const HylStreamDelivery> delivery, HylDeviceId devId)
{
    if (!delivery)
        return;
    for (const HylStreamDelivery::Item &item : delivery->items) {
        if (item.header)
            handleWavEventHdr(item.header, devId, item.device);
        else if (item.data)
            handleWavData(item.data);
    }
}

void KvlWavLogger::handleWavData(std::shared_ptr<HylStreamDataPayload> payload)
{
    if (m_timeTestMode == HYL_LOG_ON || !payload || m_writeFailed)
        return;
    const auto chunk = payload->data();
    if (!chunk)
        return;

    KvlWavDataChunk record;
    record.setBitDepth(chunk->bitDepth());
    record.setBigEndian(chunk->isBigEndian());
    record.setNumChannels(chunk->numChannels());
    record.setNumSamples(chunk->numSamples());
    record.setSampleNum(chunk->sampleNum());
    record.setData(chunk->data().get());
    // The writer copies channels x bits x samples / 8 bytes; a chunk read off the wire holds only the
    // bytes its format byte announced, which is fewer for implausible channel and sample sizes.
    if (const auto *wire = dynamic_cast<const HylStreamDataChunkV0 *>(chunk.get())) {
        const uint64_t held
            = HylStreamDataChunkV0::sampleBytes(wire->numChannels(), wire->format(), wire->numSamples());
        if (record.dataSize() > held) {
            KVL_WARNING("wavlog") << "KvlWavLogger: data block of " << wire->numChannels()
                                  << " channel(s) and " << wire->bitDepth()
                                  << " bits holds fewer bytes than its samples need; skipped";
            return;
        }
    }

    // The writer finds a block's first sample as sampleNum + the event's value: hand it the value that
    // makes this sum right whichever way the device numbers its blocks (scan answers number their own).
    const auto key = payload->eventKey();
    uint64_t seqValue = 0;
    if (key) {
        const uint64_t first = payload->m_streamType == HylStreamWaveformScan
                                   ? key->seqNum()
                                   : m_numbering.firstSample(*key, *chunk);
        seqValue = first - chunk->sampleNum();
        if (payload->m_streamType == HylStreamWaveform) {
            // Samples sent again (a second or its last blocks) are recorded already: only those
            // beyond the last one recorded go on.
            if (m_haveNextSample && first < m_nextSample) {
                const uint64_t again = m_nextSample - first;
                if (again >= chunk->numSamples())
                    return;
                const uint64_t wholeBytes = record.dataSize();
                record.setNumSamples(static_cast<uint16_t>(chunk->numSamples() - again));
                record.setSampleNum(static_cast<uint32_t>(chunk->sampleNum() + again));
                if (const uint8_t *bytes = chunk->data().get())
                    record.setData(bytes + (wholeBytes - record.dataSize()));
            }
            m_nextSample = first + chunk->numSamples();
            m_haveNextSample = true;
        }
    }
    WavStreamEvent event(&record, key ? static_cast<int>(key->timeStamp()) : 0, seqValue);
    processWavStreamEvent(&event);
    if (m_writeFailed)
        return;

    const auto length = static_cast<uint32_t>(m_fileLength);
    emit logProgress(m_writer.length(), length - (m_fileStartStamp % length));
}

void KvlWavLogger::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId)
{
    if (!payload)
        return;
    const auto head = payload->headChunk();
    const auto *v0 = dynamic_cast<const HylStreamHeadStatusChunkV0 *>(head.get());
    if (!v0)
        return;
    if (auto *kept = dynamic_cast<HylStreamHeadStatusChunkV0 *>(m_headStatus.get()))
        *kept = *v0;
    else
        m_headStatus = std::make_shared<HylStreamHeadStatusChunkV0>(*v0);
}

void KvlWavLogger::processWavStreamEvent(WavStreamEvent *event)
{
    if (!event || m_timeTestMode == HYL_LOG_ON || m_writeFailed)
        return;
    while (!event->isConsumed()) {
        m_writer.dispatch(event);
        // A file that could not be opened is no new file: the failure is reported below instead.
        if (m_writer.isNewFile() && m_writer.errorCode() != WavWriteOpenError) {
            m_fileStartStamp = static_cast<uint32_t>(event->timeStamp());
            emit newFileCreated(QString::fromStdWString(m_writer.outputFileName()));
        }
    }
    if (m_writer.errorCode() != WavWriteNoError)
        handleWriteError();
}

void KvlWavLogger::processSStreamEvent(SpecStreamEvent *event)
{
    if (!event || m_writeFailed)
        return;
    while (!event->isConsumed()) {
        m_testWriter->dispatch(event);
        if (m_testWriter->isNewFile())
            emit newFileCreated(QString::fromStdWString(m_testWriter->outputFileName()));
    }
    if (m_testWriter->errorCode() != 0) {
        KVL_DEBUG("wavlog") << "Spectrum from Wave Write Error!!!";
        // Lost test lines are lost data too: report them as the other loggers do.
        reportFailure(kWriteAdvice);
    }
}

void KvlWavLogger::handleWriteError()
{
    const WavWriteErr code = m_writer.errorCode();
    const std::error_code cause = m_writer.errorCause();
    m_writer.clearErr();
    reportFailure(failureText(code, cause));
}

void KvlWavLogger::reportFailure(const QString &text)
{
    m_writeFailed = true;
    emit loggingFailed(text);
    finishLogging();
}

void KvlWavLogger::finishLogging()
{
    m_haveNextSample = false;
    m_streamStarted = false;
    m_lastHeaderTime = INT64_MIN;
    m_writer.setStopLogging(true);
    m_writer.finishFile();
    if (m_timeTestMode == HYL_LOG_ON) {
        m_testWriter->finishFile();
        m_lastTestSeq = 0;
        m_lastTestClock = 0;
    }
    emit loggingStopped();
}

void KvlWavLogger::stopLogging()
{
    const bool failedBefore = m_writeFailed;
    m_writeFailed = false;
    if (m_testWriter->errorCode() != 0)
        m_testWriter = makeTestWriter();
    // Finishing patches the sizes of the last file; a failure there leaves a damaged file, which the
    // user hears of (unless a failure has just been reported).
    m_writer.setStopLogging(true);
    m_writer.finishFile();
    const WavWriteErr code = m_writer.errorCode();
    const std::error_code cause = m_writer.errorCause();
    m_writer.clearErr();
    if (code != WavWriteNoError && !failedBefore)
        emit loggingFailed(failureText(code, cause));
    finishLogging();
}

void KvlWavLogger::handleStreamStarted()
{
    m_streamStarted = true;
    m_startedAfter = m_lastHeaderTime;
}
