#include "hyiface/logfiles/KvlWavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/KvlLog.h"
#include "common/LittleEndian.h"

namespace {

template<typename T>
void putLe(std::vector<uint8_t> &out, T v)
{
    uint8_t bytes[sizeof(T)];
    le::put(bytes, v);
    out.insert(out.end(), bytes, bytes + sizeof bytes);
}

void putTag(std::vector<uint8_t> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// The RIFF size at byte 4 and the data chunk's size in the last four bytes of the header, little-endian in
// RIFX files too, for `data` sample bytes after a header of `headerSize` bytes.
void putSizes(std::ostream &out, uint32_t headerSize, uint64_t data)
{
    const auto put = [&out](uint32_t offset, uint32_t value) {
        uint8_t bytes[4];
        le::put(bytes, value);
        out.seekp(offset, std::ios::beg);
        out.write(reinterpret_cast<const char *>(bytes), 4);
    };
    put(4, uint32_t(headerSize - 8 + data));
    put(headerSize - 4, uint32_t(data));
}

bool isInfoRecord(const KvlWavEventData *rec)
{
    return dynamic_cast<const KvlWavInfoDataGTN *>(rec) || dynamic_cast<const KvlWavInfoDataHF *>(rec);
}

std::unique_ptr<KvlWavInfoData> copyOf(const KvlWavInfoData *info)
{
    if (const auto *gtn = dynamic_cast<const KvlWavInfoDataGTN *>(info))
        return std::make_unique<KvlWavInfoDataGTN>(*gtn);
    if (const auto *hf = dynamic_cast<const KvlWavInfoDataHF *>(info))
        return std::make_unique<KvlWavInfoDataHF>(*hf);
    return nullptr;
}

// The record's name is used as a file name in the logging folder and nothing more: separators in
// it cannot lead elsewhere.
std::wstring fileNameOf(const std::string &name)
{
    std::string safe = name;
    for (char &c : safe) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    if (safe.empty() || safe == "." || safe == "..")
        safe = "_" + safe;
    return std::filesystem::path(std::u8string(safe.begin(), safe.end())).wstring();
}

} // namespace

const std::map<int, std::string> KvlWavWriter::m_errorStringMap = {
    {0, "No Error."},
    {1, "Error opening wav file for writing."},
    {2, "Failed to write header data (INFO)."},
    {3, "Failed to write header data (fmt)."},
    {4, "Failed to write wav data."},
    {5, "Failed to finish file. RIFF size may be invalid."},
};

WavStreamEvent::WavStreamEvent(KvlWavEventData *data, int timeStamp, unsigned long long seqNum)
    : m_data(data)
    , m_timeStamp(timeStamp)
    , m_seqNum(seqNum)
{}

WavStreamEvent::~WavStreamEvent() = default;

KvlWavWriter::KvlWavWriter()
    : FiniteStateMachine(toState(&KvlWavWriter::st_init))
{
    addEndState(toState(&KvlWavWriter::st_finish));
    initBuff();
}

KvlWavWriter::KvlWavWriter(unsigned int maxLength, std::wstring path)
    : KvlWavWriter()
{
    setMaxLength(maxLength > unsigned(INT32_MAX) ? INT32_MAX : int(maxLength));
    m_path = std::move(path);
}

KvlWavWriter::~KvlWavWriter()
{
    // A file still open keeps its buffered samples and gets valid sizes.
    if (m_file) {
        m_stopLogging = true;
        finishFile();
    }
    reapFinishers(true);
}

void KvlWavWriter::initBuff()
{
    m_headerBuffer.reserve(HeaderBufferSize);
    m_dataBuffer = std::make_unique_for_overwrite<uint8_t[]>(DataBufferSize);
    m_finishState = std::make_shared<FinishState>();
}

uint32_t KvlWavWriter::length() const
{
    const uint32_t divisor = uint32_t(m_fmt.numChannels()) * m_setup.bytesPerSample() * m_setup.sampleRate();
    return divisor ? m_dataWritten / divisor : 0;
}

bool KvlWavWriter::isNewFile() const
{
    return state() == toState(&KvlWavWriter::st_newfile);
}
bool KvlWavWriter::isFinishFile() const
{
    return state() == toState(&KvlWavWriter::st_finish);
}
bool KvlWavWriter::isInitFile() const
{
    return state() == toState(&KvlWavWriter::st_init);
}

WavWriteErr KvlWavWriter::errorCode() const
{
    if (m_errorCode == WavWriteNoError && m_finishState->lost.load())
        return WavWriteDataError;
    if (m_errorCode == WavWriteNoError && m_finishState->failed.load())
        return WavWriteFinishError;
    return m_errorCode;
}

std::error_code KvlWavWriter::errorCause() const
{
    int cause = 0;
    if (m_errorCode != WavWriteNoError)
        cause = m_cause;
    else if (m_finishState->lost.load() || m_finishState->failed.load())
        cause = m_finishState->cause.load();
    return cause ? std::error_code(cause, std::generic_category()) : std::error_code();
}

bool KvlWavWriter::isNoRoom(const std::error_code &cause)
{
    return cause == std::errc::no_space_on_device || cause == std::errc::file_too_large
#ifdef EDQUOT
           || cause == std::error_code(EDQUOT, std::generic_category())
#endif
        ;
}

void KvlWavWriter::noteCause()
{
    if (errno != 0 && m_cause == 0)
        m_cause = errno;
}

void KvlWavWriter::clearErr()
{
    m_errorCode = WavWriteNoError;
    m_cause = 0;
    m_finishState->failed.store(false);
    m_finishState->lost.store(false);
    m_finishState->cause.store(0);
}

std::string KvlWavWriter::errorStr(const WavWriteErr &code)
{
    const auto it = m_errorStringMap.find(code);
    return it == m_errorStringMap.end() ? std::string("Unknown Error.") : it->second;
}

void KvlWavWriter::writeFile(const uint8_t *bytes, uint64_t count)
{
    // Without an open file (code 1 already stands) there is nothing to write to.
    if (!m_file || count == 0)
        return;
    errno = 0;
    m_file->write(reinterpret_cast<const char *>(bytes), std::streamsize(count));
    if (!m_file->good()) {
        noteCause();
        m_errorCode = WavWriteDataError;
        m_writeFailed = true;
    }
}

void KvlWavWriter::flushData()
{
    if (m_bufferedCount > 0)
        writeFile(m_dataBuffer.get(), uint64_t(m_bufferedCount));
    m_bufferedCount = 0;
}

void KvlWavWriter::writeSizesSoFar(uint32_t dataOnFile)
{
    // After a failed write the bytes on the disk are not known here; finishing the file measures them.
    if (!m_file || !m_headerWritten || m_writeFailed)
        return;
    // The samples reach the system first, so that the sizes never claim more than the file holds.
    errno = 0;
    m_file->flush();
    const std::streampos end = m_file->tellp();
    putSizes(*m_file, m_infoSize + m_fmtSize + 36, dataOnFile);
    m_file->seekp(end);
    if (!m_file->good()) {
        noteCause();
        m_errorCode = WavWriteDataError;
        m_writeFailed = true;
    }
}

// ---- states ---------------------------------------------------------------------------------------

const KvlWavInfoData *KvlWavWriter::infoOf(const WavStreamEvent *event) const
{
    if (m_reopen)
        return m_lastInfo.get();
    const auto *info = dynamic_cast<const KvlWavInfoData *>(event->data());
    return info && isInfoRecord(info) ? info : nullptr;
}

void KvlWavWriter::st_init(const StateEvent *e)
{
    const auto *event = static_cast<const WavStreamEvent *>(e);
    const KvlWavInfoData *info = infoOf(event);
    if (!info) {
        event->consume();
        return;
    }
    m_outputFileName = fileNameOf(info->filename()) + L".wav";
    if (!m_reopen) {
        m_stopLogging = false;
        m_expectedSample = 0;
        // A loss ends the file it happened in; a file ended first for another reason (a boundary) takes
        // it along, and a new file starts whole.
        m_lostSamples = 0;
        m_lastInfo = copyOf(info);
    }
    m_writeFailed = false;

    if (!m_file) {
        // File names carry the time to the second: a second file of the same name must not
        // truncate the first (nor meet its finishing task).
        namespace fs = std::filesystem;
        const fs::path folder(m_path);
        std::error_code ec;
        for (int n = 1; fs::exists(folder / m_outputFileName, ec) && n < 1000; ++n)
            m_outputFileName = fileNameOf(info->filename()) + L"_" + std::to_wstring(n) + L".wav";
        m_filePath = (folder / m_outputFileName).wstring();
        errno = 0;
        m_file = std::make_unique<std::ofstream>();
        // The stream keeps no buffer of its own: the writer buffers the samples itself, and a stream buffer
        // holds on to the bytes a failed write (a full disk) could not place, so that every later seek and
        // write fails again, the patch of the sizes that finishing makes among them.
        m_file->rdbuf()->pubsetbuf(nullptr, 0);
        m_file->open(folder / m_outputFileName, std::ios::binary | std::ios::out | std::ios::trunc);
        if (!m_file->is_open()) {
            noteCause();
            m_errorCode = WavWriteOpenError;
            // Not kept: the next INFO record tries again.
            m_file.reset();
        }
    }
    m_dataWritten = 0;
    m_infoSize = 0;
    m_headerWritten = false;

    std::vector<uint8_t> riff;
    putTag(riff, m_setup.isBigEndian() ? "RIFX" : "RIFF");
    putLe<uint32_t>(riff, m_dataWritten);
    putTag(riff, "WAVE");
    writeFile(riff.data(), riff.size());
    if (m_errorCode == WavWriteDataError)
        m_errorCode = WavWriteFmtError;
    transition(toState(&KvlWavWriter::st_newfile));
}

void KvlWavWriter::st_newfile(const StateEvent *)
{
    transition(toState(&KvlWavWriter::st_infoChunk));
}

void KvlWavWriter::st_infoChunk(const StateEvent *e)
{
    const auto *event = static_cast<const WavStreamEvent *>(e);
    m_headerBuffer.clear();
    putTag(m_headerBuffer, "LIST");
    const KvlWavInfoData *info = infoOf(event);
    if (!info) {
        event->consume();
        return;
    }
    const std::vector<uint8_t> body = info->serialized();
    putLe<uint32_t>(m_headerBuffer, uint32_t(body.size()));
    m_headerBuffer.insert(m_headerBuffer.end(), body.begin(), body.end());
    // The header is still written whole, so the file stays readable; the driver learns that its
    // header is larger than replay reads in one block.
    if (m_headerBuffer.size() > HeaderBufferSize)
        m_errorCode = WavWriteInfoError;
    m_infoSize += uint32_t(body.size());
    transition(toState(&KvlWavWriter::st_fmtChunk));
}

void KvlWavWriter::st_fmtChunk(const StateEvent *e)
{
    const auto *event = static_cast<const WavStreamEvent *>(e);
    const KvlWavEventData *rec = event->data();
    if (m_reopen) {
        // The next file of a change of layout: the kept INFO record, the set-up and channels as changed.
        m_reopen = false;
        writeFmt(m_setup);
        transition(toState(&KvlWavWriter::st_data));
        return;
    }
    if (!rec) {
        event->consume();
        return;
    }
    if (const auto *gtn = dynamic_cast<const KvlWavInfoDataGTN *>(rec)) {
        m_fmt.setNumChannels(gtn->numChannels());
        event->consume();
        return;
    }
    if (dynamic_cast<const KvlWavInfoDataHF *>(rec)) {
        m_fmt.setNumChannels(1);
        event->consume();
        return;
    }
    const auto *setup = dynamic_cast<const KvlWavSetupData *>(rec);
    if (!setup) {
        event->consume();
        return;
    }
    m_setup.setBitDepth(setup->bitDepth());
    m_setup.setGain(setup->gain());
    m_setup.setSampleRate(setup->sampleRate());
    m_setup.setBigEndian(setup->isBigEndian());
    writeFmt(*setup);
    event->consume();
    transition(toState(&KvlWavWriter::st_data));
}

void KvlWavWriter::writeFmt(const KvlWavSetupData &setup)
{
    const uint16_t k = m_fmt.numChannels();
    const uint32_t b = setup.bytesPerSample();
    const uint32_t r = setup.sampleRate();
    putTag(m_headerBuffer, "fmt ");
    putLe<uint32_t>(m_headerBuffer, m_fmtSize);
    putLe<uint16_t>(m_headerBuffer, m_formatTag);
    putLe<uint16_t>(m_headerBuffer, k);
    putLe<uint32_t>(m_headerBuffer, r);
    putLe<uint32_t>(m_headerBuffer, k * b * r);
    putLe<uint16_t>(m_headerBuffer, uint16_t(b * k));
    putLe<uint16_t>(m_headerBuffer, setup.bitDepth());
    putTag(m_headerBuffer, "data");
    putLe<uint32_t>(m_headerBuffer, m_dataWritten);
    if (m_headerBuffer.size() > HeaderBufferSize && m_errorCode != WavWriteInfoError)
        m_errorCode = WavWriteFmtError;
    const WavWriteErr before = m_errorCode;
    writeFile(m_headerBuffer.data(), m_headerBuffer.size());
    if (m_errorCode == WavWriteDataError && before != WavWriteDataError)
        m_errorCode = WavWriteFmtError;
    m_headerWritten = true;
}

void KvlWavWriter::st_data(const StateEvent *e)
{
    const auto *event = static_cast<const WavStreamEvent *>(e);
    KvlWavEventData *rec = event->data();
    if (!rec) {
        event->consume();
        return;
    }

    if (const auto *chunk = dynamic_cast<const KvlWavDataChunk *>(rec)) {
        if (chunk->numChannels() == 0 || chunk->bitDepth() == 0) {
            event->consume(); // holds no samples, and no layout a file could take
            return;
        }
        const bool otherDepth = chunk->bitDepth() != m_setup.bitDepth();
        if ((otherDepth || chunk->numChannels() != m_fmt.numChannels()) && m_lastInfo) {
            // Samples of another layout cannot share this file's header: the file ends before them,
            // and the next file starts with them.
            finishFile(); // in the old layout: it keeps whole frames of that
            if (otherDepth)
                setBitDepth(chunk->bitDepth());
            m_fmt.setNumChannels(chunk->numChannels());
            m_reopen = true;
            return;
        }
        const uint64_t size = chunk->data() ? chunk->dataSize() : 0;
        // Every size of the file is 32-bit: a file that would outgrow them ends first.
        if (uint64_t(m_infoSize) + m_fmtSize + 28 + m_dataWritten + size > 0xFFFFFFFFull) {
            transition(toState(&KvlWavWriter::st_finish));
            return;
        }
        const bool flushes = uint64_t(m_bufferedCount) + size > DataBufferSize;
        if (flushes)
            flushData();
        if (size > DataBufferSize) {
            writeFile(chunk->data(), size);
        } else if (size) {
            std::memcpy(m_dataBuffer.get() + m_bufferedCount, chunk->data(), size);
            m_bufferedCount += int32_t(size);
        }
        if (flushes)
            writeSizesSoFar(m_dataWritten + uint32_t(size) - uint32_t(m_bufferedCount));

        const uint64_t n = uint64_t(chunk->sampleNum()) + event->seqNum();
        if (m_expectedSample != 0 && m_expectedSample != n)
            m_lostSamples += uint32_t(n - m_expectedSample);
        m_expectedSample = n + chunk->numSamples();

        m_dataWritten += uint32_t(size);
        if (length() < uint32_t(m_maxLength))
            event->consume();
        else
            transition(toState(&KvlWavWriter::st_finish));
        return;
    }

    if (const auto *setup = dynamic_cast<const KvlWavSetupData *>(rec)) {
        const bool same = setup->sampleRate() == m_setup.sampleRate()
                          && setup->bitDepth() == m_setup.bitDepth() && setup->gain() == m_setup.gain()
                          && setup->isBigEndian() == m_setup.isBigEndian();
        if (!same && m_lastInfo) {
            // The samples after a new set-up are of another kind than the file's: the file ends, and
            // this record starts the next one with the INFO record of its second.
            finishFile();
            m_setup.setSampleRate(setup->sampleRate());
            setBitDepth(setup->bitDepth());
            m_setup.setGain(setup->gain());
            m_setup.setBigEndian(setup->isBigEndian());
            m_reopen = true;
            return;
        }
        event->consume();
        return;
    }

    if (const auto *info = dynamic_cast<const KvlWavInfoData *>(rec)) {
        const long long t = info->timestamp();
        if (t % m_maxLength == 0) {
            finishFile();
            return;
        }
        if (m_lostSamples != 0) {
            finishFile();
            m_lostSamples = 0;
            return;
        }
        m_expectedSample = 0;
        // A file that must end within this second starts the next one from this second's record.
        if (auto copy = copyOf(info))
            m_lastInfo = std::move(copy);
        event->consume();
        return;
    }
    event->consume();
}

void KvlWavWriter::setBitDepth(uint8_t bits)
{
    if (bits == m_setup.bitDepth())
        return;
    m_setup.setBitDepth(bits);
    if (auto *hf = dynamic_cast<KvlWavInfoDataHF *>(m_lastInfo.get()))
        hf->setMaxCount(bits ? int(int64_t(1) << std::min(bits - 1, 30)) : 0);
}

void KvlWavWriter::st_finish(const StateEvent *e)
{
    const auto *event = static_cast<const WavStreamEvent *>(e);
    finishFile();
    event->consume();
}

// ---- finishing ------------------------------------------------------------------------------------

void KvlWavWriter::finishFile()
{
    reapFinishers(false);
    m_reopen = false;
    if (m_file && m_file->is_open() && m_dataWritten == 0) {
        // A header without samples is no recording, whatever ended it (a second's header sent again at
        // a file boundary, a stop): it goes at once, so that its name is free for the next file.
        m_file->close();
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(m_filePath), ec);
    } else if (m_file && m_file->is_open()) {
        flushData();
        FileEnd end;
        end.path = m_filePath;
        // Without the fmt and data headers a file is no WAV file: it goes.
        end.headerSize = m_headerWritten ? m_infoSize + m_fmtSize + 36 : UINT32_MAX;
        end.dataSize = m_dataWritten;
        end.blockAlign = std::max<uint32_t>(uint32_t(m_fmt.numChannels()) * m_setup.bytesPerSample(), 1);
        end.writeFailed = m_writeFailed;
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread task(&KvlWavWriter::finishDelay, std::move(m_file), std::move(end), m_finishState, done);
        if (m_stopLogging)
            task.join();
        else
            m_finishers.push_back({std::move(task), std::move(done)});
    }
    m_file.reset();
    m_bufferedCount = 0;
    m_writeFailed = false;
    transition(toState(&KvlWavWriter::st_init));
}

void KvlWavWriter::reapFinishers(bool all)
{
    for (auto it = m_finishers.begin(); it != m_finishers.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = m_finishers.erase(it);
        } else {
            ++it;
        }
    }
}

// The sizes written are those of what reached the disk: after a failed write the file holds fewer
// sample bytes than were meant for it (or a torn last frame), and a header claiming more would make
// the whole file unreadable. Patching overwrites bytes already on the disk, so it needs no space.
// The file is measured and patched through its handle: a file moved while it was written is the file
// the samples went to, and its name here may since be another's or none.
void KvlWavWriter::finishDelay(std::unique_ptr<std::ofstream> file, FileEnd end,
                               std::shared_ptr<FinishState> state, std::shared_ptr<std::atomic<bool>> done)
{
    namespace fs = std::filesystem;
    bool writeFailed = end.writeFailed;
    int cause = 0;
    errno = 0;
    file->flush();
    if (!file->good()) {
        writeFailed = true;
        cause = errno;
        file->clear();
    }
    file->seekp(0, std::ios::end);
    const std::streamoff endPos = file->tellp();
    std::error_code ec;
    uint64_t onDisk = 0;
    bool measured = endPos >= 0;
    if (measured) {
        onDisk = uint64_t(endPos);
    } else {
        file->clear();
        onDisk = fs::file_size(end.path, ec);
        measured = !ec;
    }
    const bool noHeader = !measured || end.headerSize == UINT32_MAX || onDisk < end.headerSize;
    uint64_t data = noHeader ? 0 : std::min<uint64_t>(onDisk - end.headerSize, end.dataSize);
    data -= data % end.blockAlign;
    if (data < end.dataSize)
        writeFailed = true;
    if (writeFailed) {
        int expected = 0;
        if (cause != 0)
            state->cause.compare_exchange_strong(expected, cause);
        state->lost.store(true);
    }
    if (noHeader || data == 0) {
        file->close();
        file.reset();
        fs::remove(end.path, ec);
        done->store(true);
        return;
    }

    bool patched = false;
    if (onDisk == end.headerSize + data) {
        errno = 0;
        putSizes(*file, end.headerSize, data);
        file->close();
        patched = !file->fail();
        if (!patched) {
            int expected = 0;
            state->cause.compare_exchange_strong(expected, errno);
            state->failed.store(true);
        }
    } else {
        // A torn last frame: the sizes of the whole frames go in through the handle, so that the file reads
        // as those wherever it now is (the torn bytes after its data chunk are passed over by every reader);
        // then the torn bytes are cut by the file's name, while that name is still the file's.
        errno = 0;
        putSizes(*file, end.headerSize, data);
        file->close();
        patched = !file->fail();
        if (!patched) {
            int expected = 0;
            state->cause.compare_exchange_strong(expected, errno);
            state->failed.store(true);
        } else if (fs::file_size(end.path, ec) == onDisk && !ec) {
            fs::resize_file(end.path, end.headerSize + data, ec);
        }
    }
    file.reset();
    if (patched && !fs::exists(end.path, ec))
        KVL_WARNING("wavlog") << fs::path(end.path).filename().string()
                              << " was moved or removed while it was being written; where it went, its sizes "
                                 "were brought up to date";
    done->store(true);
}
