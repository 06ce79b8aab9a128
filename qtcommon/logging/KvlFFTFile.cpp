#include "qtcommon/logging/KvlFFTFile.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/protocol/HylStreamType.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

constexpr HylDeviceType FftFileType = HYL_DEV_FFT_TXT_FILE; // 'C'
// How many of the lines passed over are named by their numbers.
constexpr std::size_t kNamedLines = 3;

bool readLine(std::ifstream &in, std::string &line)
{
    if (!std::getline(in, line))
        return false;
    // A log copied from another system may end its lines with CR LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Whether a spectrum line holds as many levels as it announces, each ended by its TAB, as the writer
// ends every line: a line cut short holds fewer, or a last level without its TAB.
bool isWholeLine(const std::string &line)
{
    std::size_t at = 0;
    for (int field = 0; field < 5; ++field) {
        at = line.find('\t', at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    const std::size_t countEnd = line.find('\t', at);
    if (countEnd == std::string::npos)
        return false;
    long long announced = -1;
    const auto [end, error] = std::from_chars(line.data() + at, line.data() + countEnd, announced);
    if (error != std::errc() || end != line.data() + countEnd || announced < 0)
        return false;
    if (line.back() != '\t')
        return false;
    return std::count(line.begin() + std::ptrdiff_t(countEnd) + 1, line.end(), '\t') == announced;
}

// The column headings that stand first after "Data:" ("Time\tComment\t..."), in any case.
bool isColumnHeadings(const std::string &line)
{
    const auto tab = line.find('\t');
    if (tab != 4)
        return false;
    std::string first = line.substr(0, tab);
    std::transform(first.begin(), first.end(), first.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return first == "TIME";
}

// Why the header reader found no data section in the file: what a user can look for in it.
QString headerProblem(const std::string &fileName)
{
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return QStringLiteral("the file cannot be opened");
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        any = true;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t");
        if (first != std::string::npos && line.compare(first, last + 1 - first, "Data:") == 0)
            return QStringLiteral("its header holds no start date and time, or a sample rate of 0");
    }
    return any ? QStringLiteral("it holds no spectrum log header (no \"Data:\" line)")
               : QStringLiteral("the file is empty");
}

// Truncates toward zero into 16 bits; values a damaged line makes too large saturate.
int16_t toInt16(double value)
{
    if (!(value == value))
        return 0;
    return int16_t(std::clamp(std::trunc(value), -32768.0, 32767.0));
}

HylDeviceId fileDeviceId(const KvlSpectrumFileHeader &header)
{
    return HylDeviceId(FftFileType, header.devId().serialNo());
}

} // namespace

// ---- player -----------------------------------------------------------------------------------

KvlFFTFile::KvlFFTFile(const QString &fileName, QObject *parent)
    : KvlDataFile(parent)
    , m_header(std::make_shared<KvlSpectrumFileHeader>())
    , m_fileName(fileName)
{}

KvlFFTFile::~KvlFFTFile()
{
    dropReader();
}

bool KvlFFTFile::refuse(const QString &reason)
{
    m_errorString = reason;
    KVL_WARNING("replay") << "Cannot replay " << m_fileName << ": " << reason;
    return false;
}

bool KvlFFTFile::headerPrepare(bool resetEpoch)
{
    m_errorString.clear();
    const int64_t offset = m_header->deserialise(m_fileName.toStdWString());
    if (offset < 0)
        return refuse(headerProblem(m_fileName.toStdString()));
    m_dataOffset = offset;

    const uint16_t accums = m_header->accums();
    const uint32_t rate = m_header->sampleRate();
    const uint32_t points = m_header->numPts();
    if (accums != 0 && rate > 0 && points != 0) {
        const double d = double(points) / double(rate) * double(accums);
        m_baseTime = d > 0.95 ? qint64(500.0 * std::round(d)) : qint64(50.0 * std::round(d * 10.0));
    } else {
        m_baseTime = 1;
    }
    calcTimerTime(1);

    m_stream.open(m_fileName.toStdString(), std::ios::in | std::ios::binary);
    if (!m_stream.is_open())
        return refuse(QStringLiteral("the file cannot be opened"));
    m_stream.seekg(offset);
    std::string line;
    if (!readLine(m_stream, line)) {
        m_stream.close();
        return refuse(QStringLiteral("the file ends after its header"));
    }
    auto record = std::make_shared<KvlSpectrumFileData>();
    bool parsed = false;
    bool anyLine = false;
    const bool headings = isColumnHeadings(line);
    if (headings) {
        for (int i = 0; i < 4 && readLine(m_stream, line); ++i) {
            if (line.empty())
                continue;
            anyLine = true;
            parsed = record->deserialise(line, m_header->startDt(), m_header->startDate());
            break;
        }
    }
    m_stream.close();
    if (!headings)
        return refuse(QStringLiteral("its header is not followed by the column headings"));
    if (!anyLine)
        return refuse(QStringLiteral("it holds no spectrum line"));
    if (!parsed || record->numBins() <= 0)
        return refuse(QStringLiteral("its first spectrum line cannot be read"));
    m_firstRecord = record;

    const HylDeviceId id = fileDeviceId(*m_header);
    m_channelDevices = {id};
    if (resetEpoch) {
        m_epochLog.clear();
        m_epochBuff.clear();
        m_epochLog.insert(id, {});
        m_epochBuff.insert(id, {});
    } else {
        writeEpochBuff(m_epochBuff, m_epochLog, true);
    }
    m_curTime = qint64(m_header->startDt());
    return true;
}

void KvlFFTFile::processData()
{
    m_passedOverCount = 0;
    m_passedOverLines.clear();
    auto *reader = new KvlFFTDataThread(m_fileName, m_dataOffset);
    reader->setFileHeader(m_header);
    if (m_powerSettings)
        reader->setSignalPowerSet(*m_powerSettings);
    startReader(reader);
    emit streamFileStarted(m_fileName, m_curTime);
}

void KvlFFTFile::setSignalPowerSet(const CSignalPowerSettings &settings)
{
    // Kept for the next reader too, which takes the band before its first tick.
    m_powerSettings = settings;
    if (auto *reader = qobject_cast<KvlFFTDataThread *>(m_reader))
        reader->setSignalPowerSet(settings);
}

void KvlFFTFile::readerFinished(KvlDataThread *reader, bool stopped)
{
    // A stopped run's end is the user's: not a file that did not play whole.
    if (auto *spectra = qobject_cast<KvlFFTDataThread *>(reader); spectra && !stopped) {
        m_passedOverCount = spectra->passedOverCount();
        m_passedOverLines = spectra->passedOverLines();
    }
}

std::shared_ptr<HylDeviceId> KvlFFTFile::devId() const
{
    return std::make_shared<HylDeviceId>(fileDeviceId(*m_header));
}

// ---- reader -----------------------------------------------------------------------------------

KvlFFTDataThread::KvlFFTDataThread(const QString &fileName, int64_t startPos, QObject *parent)
    : KvlDataThread(fileName, parent)
    , m_record(std::make_shared<KvlSpectrumFileData>())
    , m_readPos(startPos)
{
    setSignalPowerSet(CSignalPowerSettings());
}

KvlFFTDataThread::~KvlFFTDataThread()
{
    stopAndWait();
}

void KvlFFTDataThread::setSignalPowerSet(const CSignalPowerSettings &settings)
{
    m_powerSettings = settings;
    m_firstBin = m_powerSettings.getMinBinIndFFT();
    m_lastBin = m_powerSettings.getMaxBinIndFFT(int(FFT_Params_FFT.snapshot().numBins));
}

void KvlFFTDataThread::run()
{
    m_stream.open(m_fileName.toStdString(), std::ios::in | std::ios::binary);
    if (!m_stream.is_open() || !m_header)
        return; // ends the reader at once; the player reports the end
    // Lines are named by their number in the file: those of the header come first.
    std::string header(std::size_t(std::max<int64_t>(m_readPos, 0)), '\0');
    m_stream.read(header.data(), std::streamsize(header.size()));
    header.resize(std::size_t(std::max<std::streamsize>(m_stream.gcount(), 0)));
    m_lineNumber = int64_t(std::count(header.begin(), header.end(), '\n')) + 1;
    m_stream.clear();
    emit startMTimer();
    exec();
    m_stream.close();
}

KvlFFTDataThread::LineStep KvlFFTDataThread::nextLine(std::ifstream &in, int64_t &readPos, std::string &line)
{
    line.clear();
    // After the last line. One without its line end leaves the stream at the end of the file, where
    // tellg() gives -1: read again from the position before it, it would come back at every tick.
    if (readPos < 0)
        return LineStep::End;
    if (int64_t(in.tellg()) != readPos) {
        in.clear();
        in.seekg(readPos);
    }
    if (!readLine(in, line)) {
        readPos = -1;
        return LineStep::End;
    }
    if (!in.eof()) {
        readPos = int64_t(in.tellg());
        return LineStep::Read;
    }
    // A last line without its line end, as a crash or a power cut leaves a log: read once, and taken only
    // when whole; cut short, it is passed over as a damaged line is.
    readPos = -1;
    return isWholeLine(line) ? LineStep::Read : LineStep::Skipped;
}

void KvlFFTDataThread::readRecord()
{
    if (!m_stream.is_open())
        return;
    std::string line;
    const int64_t number = m_lineNumber++;
    switch (nextLine(m_stream, m_readPos, line)) {
    case LineStep::End:
        // The end is signalled after the last use of the stream: run() closes it once the loop has ended.
        exitThread();
        return;
    case LineStep::Skipped:
        KVL_WARNING("replay") << "The last line of " << m_fileName << " is cut short; not replayed";
        return;
    case LineStep::Read:
        break;
    }
    // The log's own column headings take their tick as any line's, without the warning of a damaged one.
    if (isColumnHeadings(line))
        return;
    const bool blank = line.empty();
    if (m_record->deserialise(line, m_header->startDt(), m_header->startDate())) {
        formSignalReady();
    } else if (!blank) {
        // Passed over, and named at the end.
        if (m_passedOverLines.size() < kNamedLines)
            m_passedOverLines.push_back(number);
        ++m_passedOverCount;
    }
}

void KvlFFTDataThread::formSignalReady()
{
    const KvlSpectrumFileHeader &header = *m_header;
    auto makeKey = [&] {
        auto *key = new stKEY_CHUNK_V1;
        key->timeStamp = int32_t(m_record->dataTime());
        key->setSeqNum(header.startSample());
        key->channel = 1;
        return std::make_shared<HylEventKeyChunkV1>(key);
    };

    auto *devRecord = new stDEVICE_CHUNK_V1;
    devRecord->channel = 1;
    devRecord->sensitivity = toInt16(double(header.sensitivity()) * 10.0);
    devRecord->serialNo = header.devId().serialNo();
    devRecord->model = uint8_t(header.devId().devType());

    auto *setupRecord = new stFFT_SETUP_CHUNK_V1;
    setupRecord->sampleRate = header.sampleRate();
    setupRecord->numPoints = uint16_t(header.numPts());
    setupRecord->refLevel = uint16_t(header.refLevelVolts());
    setupRecord->procType = header.powerCalc();
    setupRecord->samplesBtwFfts = uint16_t(header.numPtsBtw());
    setupRecord->accumCount = header.accums();
    setupRecord->channel = 1;

    auto *statusRecord = new stSTATUS_CHUNK_V0;
    statusRecord->temperature = toInt16(m_record->temperature());
    statusRecord->humidity = uint16_t(toInt16(m_record->humidity()));
    statusRecord->channel = 1;

    auto payload = std::make_shared<HylStreamEventHeaderPayload>(
        makeKey(),
        HylStreamEventHeaderPayload::DeviceInfoList{std::make_shared<HylDeviceInfoChunkV1>(devRecord)},
        HylStreamEventHeaderPayload::StreamStatusList{std::make_shared<HylStreamStatusChunkV0>(statusRecord)},
        HylStreamSetupContainer(std::shared_ptr<const HylFftSetupChunk>(new HylFftSetupChunkV1(setupRecord))),
        HylStreamEventHeaderPayload::AmplScalingList{}, uint8_t(1), nullptr);
    payload->m_streamType = HylStreamSpectrum;

    const HylDeviceId id = fileDeviceId(header);
    auto dev = std::make_shared<HylDevice>(id.serialNo(), id.devType(), KvlNetHostInfo(), HylJobTagMap());
    dev->setSensitivity(header.sensitivity());
    dev->setFirmwareRel(header.firmware());
    dev->setFirmwareVer(header.firmware());
    dev->setHumidity(m_record->humidity());
    dev->setTemperature(m_record->temperature());
    HylJobTagMap tags;
    for (const std::shared_ptr<HylJobSettingsTag> &tag :
         {std::shared_ptr<HylJobSettingsTag>(std::make_shared<HylSpecSampRateTag>(header.sampleRate())),
          std::shared_ptr<HylJobSettingsTag>(std::make_shared<HylWavSampleRateTag>(header.sampleRate())),
          std::shared_ptr<HylJobSettingsTag>(std::make_shared<HylFftAccumTag>(uint32_t(header.accums())))})
        tags[tag->tagKey()] = tag;
    dev->mergeJobSettings(HylJobSettings(tags));
    emit streamHeaderReady(payload, id, dev);

    // The chunk owns its bins: each parsed line brings a new array, copied once here.
    const int bins = std::max<int>(m_record->numBins(), 0);
    auto *values = new uint8_t[size_t(std::max(bins, 1))];
    const uint8_t *source = m_record->spectrum();
    if (source)
        std::memcpy(values, source, size_t(bins));
    else
        std::memset(values, 0, size_t(std::max(bins, 1)));
    auto chunk
        = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(1), uint8_t(131), uint16_t(bins), values, false);

    const int usable = int(FFT_Params_FFT.snapshot().numBins);
    const double ref = header.refLeveluPa();
    double sum = 0;
    for (int i = std::max(m_firstBin, 0); i < bins && i < usable && i <= m_lastBin; ++i)
        sum += std::pow(10.0, (double(values[i]) + ref) * 0.1);
    emit signalTotalPower(id, sum > 1e-9 ? 10.0 * std::log10(sum) : 0.0);

    auto data = std::make_shared<HylStreamDataPayload>(makeKey(), chunk);
    data->m_streamType = HylStreamSpectrum;
    emit streamDataReady(data, id);
}
