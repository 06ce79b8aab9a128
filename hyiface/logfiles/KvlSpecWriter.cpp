#include "hyiface/logfiles/KvlSpecWriter.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iomanip>
#include <locale>

#include "common/KvlLog.h"
#include "hyiface/logfiles/LogText.h"

namespace {

// The kind-2 header of a replayed WAV file that continues the previous one: its log is appended to
// the adjacent file, which already has a header.
bool isAdjacentSelLog(const KvlSpectrumFileHeader &header)
{
    return header.typeMode() == FFT_LOG_SOUND_EXPOSURE && header.isWavFile() && header.isAdjacent();
}

} // namespace

SpecStreamEvent::~SpecStreamEvent() = default;

KvlSpecWriter::KvlSpecWriter(int fileIntervalSecs, const std::wstring &logPath)
    : FiniteStateMachine(toState(&KvlSpecWriter::st_init))
    , m_logPath(logPath)
    , m_fileInterval(static_cast<uint32_t>(fileIntervalSecs))
{
    addEndState(toState(&KvlSpecWriter::st_finish));
    // Numbers in the logs never follow the user's locale.
    m_file.imbue(std::locale::classic());
}

KvlSpecWriter::~KvlSpecWriter()
{
    closeFile();
}

bool KvlSpecWriter::isNewFile() const
{
    return state() == toState(&KvlSpecWriter::st_newfile);
}

bool KvlSpecWriter::isSetupChanged(const KvlSpectrumFileHeader *header) const
{
    if (!header)
        return false;
    const KvlSpectrumFileHeader &c = m_currHeader;
    return header->refLevelVolts() != c.refLevelVolts() || header->sampleRate() != c.sampleRate()
           || header->accums() != c.accums() || header->numPts() != c.numPts()
           || header->numPtsBtw() != c.numPtsBtw() || header->powerCalc() != c.powerCalc();
}

void KvlSpecWriter::closeFile()
{
    if (!m_file.is_open())
        return;
    // Closing writes the lines still buffered: on a full disk that is where the failure shows.
    errno = 0;
    m_file.close();
    if (m_file)
        return;
    noteWriteState();
    keepWholeLines();
}

void KvlSpecWriter::keepWholeLines()
{
    // A write that failed part-way leaves the start of a line at the end of the file, which a reader
    // would take for a record: the file goes back to its last whole line, and one without any goes.
    namespace fs = std::filesystem;
    std::error_code ec;
    const uintmax_t size = fs::file_size(m_filePath, ec);
    std::ifstream in(m_filePath, std::ios::binary);
    if (ec || !in)
        return;
    uintmax_t keep = size;
    char block[4096];
    bool found = false;
    while (keep > 0 && !found) {
        const auto n = static_cast<std::streamsize>(std::min<uintmax_t>(keep, sizeof block));
        in.seekg(static_cast<std::streamoff>(keep) - n);
        if (!in.read(block, n))
            return; // unreadable: left as it is
        std::streamsize i = n;
        while (i > 0 && block[i - 1] != '\n')
            --i;
        found = i > 0;
        keep -= static_cast<uintmax_t>(n - i);
    }
    in.close();
    if (keep == size)
        return;
    if (keep == 0) {
        fs::remove(m_filePath, ec);
        m_writtenPaths.erase(m_filePath);
        return;
    }
    fs::resize_file(m_filePath, keep, ec);
}

void KvlSpecWriter::writeHeader()
{
    errno = 0;
    m_file << m_currHeader;
    // Written through at once: a log whose header did not reach the disk whole is no log. It is
    // removed rather than left for a reader to stumble on; the error stands.
    m_file.flush();
    if (m_file)
        return;
    noteWriteState();
    m_file.close();
    std::error_code ec;
    std::filesystem::remove(m_filePath, ec);
    m_writtenPaths.erase(m_filePath);
}

void KvlSpecWriter::finishFile()
{
    closeFile();
    m_writtenPaths.clear();
    transition(toState(&KvlSpecWriter::st_init));
}

bool KvlSpecWriter::isSensorRecord(const SpecStreamEvent *event) const
{
    KvlSpectrumEventData *data = event->data();
    return (event->logType() == SENSOR_LOG_ACCEL_MAG && dynamic_cast<KvlAccMagData *>(data))
           || (event->logType() == SENSOR_LOG_BATTERY && dynamic_cast<KvlBatteryData *>(data));
}

bool KvlSpecWriter::openFile(const std::wstring &name, bool append)
{
    const std::string folder = wideToUtf8(m_logPath) + "/";
    m_outputFileName = name;
    std::string path = folder + wideToUtf8(name);
    // A device's noise calibration is the one file of its name, which the noise filter reads: a new
    // calibration replaces it. Every other log is named by its time.
    const bool replaces = m_currHeader.typeMode() == FFT_LOG_NOISE_CALIBRATION;
    std::error_code there;
    if (!append && (m_writtenPaths.count(path) || (!replaces && std::filesystem::exists(path, there)))) {
        // The name is taken: by a file written since logging started, or by one already on the disk (the
        // live log of the minute a replay covers, a file of an earlier run). Keep that file and number
        // this one.
        const std::wstring stem = name.size() >= 4 && name.compare(name.size() - 4, 4, L".txt") == 0
                                      ? name.substr(0, name.size() - 4)
                                      : name;
        for (int n = 2;; ++n) {
            const std::wstring candidate = stem + L"_" + std::to_wstring(n) + L".txt";
            const std::string candidatePath = folder + wideToUtf8(candidate);
            std::error_code ec;
            if (!m_writtenPaths.count(candidatePath) && !std::filesystem::exists(candidatePath, ec)) {
                m_outputFileName = candidate;
                path = candidatePath;
                break;
            }
        }
    }
    m_file.clear();
    errno = 0;
    m_file.open(path, append ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
    if (!m_file.is_open() || !m_file) {
        noteError();
        m_file.clear();
        KVL_WARNING("speclog") << "KvlSpecWriter: cannot open \"" << path << "\" for writing";
        return false;
    }
    m_writtenPaths.insert(path);
    m_filePath = path;
    m_recordCount = 0;
    return true;
}

void KvlSpecWriter::rollOver(uint64_t boundary, bool timeSplit)
{
    if (timeSplit)
        m_lastTimeSplit = static_cast<int64_t>(boundary);
    closeFile();
    transition(toState(&KvlSpecWriter::st_init));
}

void KvlSpecWriter::noteWriteState()
{
    // A write that fails (disk full, folder gone) must not pass for a logged record.
    if (!m_file) {
        const bool first = m_errorCode == 0;
        noteError();
        if (first)
            KVL_WARNING("speclog") << "KvlSpecWriter: writing \"" << wideToUtf8(m_outputFileName)
                                   << "\" failed";
    }
}

void KvlSpecWriter::noteError()
{
    if (m_errorCode == 0)
        m_cause = errno;
    m_errorCode = 1;
}

void KvlSpecWriter::st_init(const StateEvent *e)
{
    const auto *event = static_cast<const SpecStreamEvent *>(e);
    KvlSpectrumEventData *data = event->data();
    std::wstring name;
    bool append = false;
    if (auto *header = dynamic_cast<KvlSpectrumFileHeader *>(data)) {
        m_currHeader = *header;
        append = isAdjacentSelLog(*header);
        name = (append ? header->adjFname() : header->fname()) + L".txt";
    } else if (isSensorRecord(event)
               && !(dynamic_cast<KvlAccMagData *>(data)
                    && static_cast<KvlAccMagData *>(data)->devInfo().serialNo() == 0)) {
        name = m_currHeader.fname() + L".txt";
    } else if (auto *wavTime = dynamic_cast<KvlWavTimeData *>(data)) {
        name = wavTime->filename() + L".txt";
    } else {
        m_file.clear();
        event->consume();
        return;
    }
    if (!openFile(name, append)) {
        // Nothing to announce and nowhere to write: the event is dropped; the next one may open a file.
        event->consume();
        return;
    }
    transition(toState(&KvlSpecWriter::st_newfile));
}

void KvlSpecWriter::st_newfile(const StateEvent *)
{
    transition(toState(&KvlSpecWriter::st_header));
}

void KvlSpecWriter::st_header(const StateEvent *e)
{
    const auto *event = static_cast<const SpecStreamEvent *>(e);
    KvlSpectrumEventData *data = event->data();
    if (!data) {
        event->consume();
        return;
    }
    if (dynamic_cast<KvlSpectrumFileHeader *>(data)) {
        if (!isAdjacentSelLog(m_currHeader))
            writeHeader();
        noteWriteState();
        event->consume();
        transition(toState(&KvlSpecWriter::st_data));
        return;
    }
    if (dynamic_cast<KvlSpectrumFileData *>(data) || isSensorRecord(event)
        || dynamic_cast<KvlWavTimeData *>(data) || dynamic_cast<KvlClickData *>(data)) {
        writeHeader();
        noteWriteState();
        transition(toState(&KvlSpecWriter::st_data));
        return;
    }
    event->consume();
}

void KvlSpecWriter::st_data(const StateEvent *e)
{
    const auto *event = static_cast<const SpecStreamEvent *>(e);
    errno = 0;
    KvlSpectrumEventData *data = event->data();
    const bool countLimitReached = m_maxNumRecs >= 1 && static_cast<uint32_t>(m_maxNumRecs) <= m_recordCount;

    if (!data) {
        event->consume();
    } else if (auto *spectrum = dynamic_cast<KvlSpectrumFileData *>(data)) {
        if (m_recordCount == 0) {
            // The bin frequencies continue the column-heading line.
            const double width = static_cast<double>(m_currHeader.binWidth());
            m_file << std::setprecision(2);
            const LogFloatFormat floats(m_file);
            std::string heading;
            heading.reserve(size_t(std::max<int>(spectrum->numBins(), 0)) * 12 + 1);
            for (int i = 0; i < spectrum->numBins(); ++i) {
                floats.append(heading, static_cast<double>(i) * width);
                heading += '\t';
            }
            heading += '\n';
            m_file.write(heading.data(), static_cast<std::streamsize>(heading.size()));
        }
        m_file << *spectrum;
        ++m_recordCount;
        event->consume();
    } else if (auto *stats = dynamic_cast<KvlSpectrumStatsData *>(data)) {
        if (m_recordCount == 0)
            m_file << '\n';
        m_file << *stats;
        ++m_recordCount;
        event->consume();
    } else if (isSensorRecord(event) || dynamic_cast<KvlWavTimeData *>(data)) {
        const auto *record = static_cast<KvlComSpectrumEventData *>(data);
        const uint32_t time = static_cast<uint32_t>(record->dataTime());
        const bool timeSplit = m_timeType && m_fileInterval > 0 && time % m_fileInterval == 0
                               && m_lastTimeSplit != static_cast<int64_t>(time);
        if (m_recordCount > 0 && (timeSplit || countLimitReached)) {
            rollOver(time, timeSplit);
            return;
        }
        if (m_recordCount == 0)
            m_file << '\n';
        if (auto *accMag = dynamic_cast<KvlAccMagData *>(data))
            m_file << *accMag;
        else if (auto *battery = dynamic_cast<KvlBatteryData *>(data))
            m_file << *battery;
        else
            m_file << *static_cast<KvlWavTimeData *>(data);
        ++m_recordCount;
        event->consume();
    } else if (dynamic_cast<KvlImpulseData *>(data) || dynamic_cast<KvlClickData *>(data)) {
        auto *impulses = dynamic_cast<KvlImpulseData *>(data);
        auto *clicks = dynamic_cast<KvlClickData *>(data);
        const size_t entries
            = impulses ? impulses->imp().impulses.size() : clicks->clickStats().clicks.size();
        if (m_recordCount == 0) {
            m_file << '\n';
            if (entries == 0)
                m_recordCount = 1;
        }
        if (entries > 0) {
            if (impulses)
                m_file << *impulses;
            else
                m_file << *clicks;
            m_recordCount += static_cast<uint32_t>(entries);
        }
        event->consume();
    } else if (auto *header = dynamic_cast<KvlSpectrumFileHeader *>(data)) {
        const int32_t k = m_updateRate <= 1.0f ? 0 : static_cast<int32_t>(m_updateRate) - 1;
        const uint32_t start = static_cast<uint32_t>(header->startDt());
        const uint32_t boundary = m_fileInterval > 0 ? start - start % m_fileInterval : 0;
        const bool timeSplit = m_timeType && m_fileInterval > 0
                               && static_cast<int64_t>(k) >= static_cast<int64_t>(start % m_fileInterval)
                               && m_lastTimeSplit != static_cast<int64_t>(boundary);
        if (timeSplit || (!m_timeType && countLimitReached)) {
            rollOver(boundary, timeSplit);
            return;
        }
        if (isSetupChanged(header))
            transition(toState(&KvlSpecWriter::st_finish));
        m_currHeader = *header;
        event->consume();
    } else {
        event->consume();
    }
    // Each record goes to the file as it comes: a slow log (a battery line every few seconds, a
    // statistics line a minute) would otherwise hold minutes or hours of records in memory, all lost
    // with the program or the computer's power. A record costs one write more, if that.
    if (m_file.is_open())
        m_file.flush();
    noteWriteState();
}

void KvlSpecWriter::st_finish(const StateEvent *e)
{
    const auto *event = static_cast<const SpecStreamEvent *>(e);
    closeFile();
    transition(toState(&KvlSpecWriter::st_init));
    event->consume();
}
