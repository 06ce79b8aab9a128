#include "hyiface/logfiles/KvlSpectrumEventData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/KvlLog.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/device/SSELSettings.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/LogText.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"

namespace {

// Headings are right-aligned in 12 columns. Lists that end in a heading carry no separator after it.
void writeHeadings(std::ostream &os, std::initializer_list<const char *> headings, bool separatorAfterLast)
{
    size_t i = 0;
    for (const char *heading : headings) {
        os << std::setw(12) << heading;
        if (++i < headings.size() || separatorAfterLast)
            os << ", ";
    }
}

std::string timeStamp(uint64_t seconds)
{
    return HylUtil::specTimeStamp(static_cast<int64_t>(seconds));
}

// Whether integers inserted into the stream come out as plain decimal digits (no other base, no "+",
// no grouping of the stream's locale): then they may be formatted without it, byte for byte the same.
bool writesPlainDecimal(const std::ostream &os)
{
    const auto base = os.flags() & std::ios::basefield;
    if ((base != std::ios::dec && base != std::ios::fmtflags(0)) || (os.flags() & std::ios::showpos)
        || os.width() != 0)
        return false;
    return std::use_facet<std::numpunct<char>>(os.getloc()).grouping().empty();
}

// An integer in decimal and its TAB, written at `at` (room for 24 characters); returns the end.
template<typename Int>
char *appendDecimal(char *at, Int value)
{
    at = std::to_chars(at, at + 23, value).ptr;
    *at++ = '\t';
    return at;
}

// "0\t" to "255\t": the text of every byte level, ready to copy.
struct ByteLevelTexts
{
    char text[256][4];
    uint8_t size[256];
};

const ByteLevelTexts &byteLevelTexts()
{
    static const ByteLevelTexts table = [] {
        ByteLevelTexts t{};
        for (unsigned v = 0; v < 256; ++v) {
            char *end = std::to_chars(t.text[v], t.text[v] + 3, v).ptr;
            *end = '\t';
            t.size[v] = uint8_t(end - t.text[v] + 1);
        }
        return t;
    }();
    return table;
}

// A double spectrum value truncated toward zero; values outside the int32 range saturate and a NaN
// gives 0 instead of an undefined conversion.
int32_t truncatedBin(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The TAB-ended fields of a line, taken in turn from its front. Each field is copied once and the line is
// cut once, when the reader is done: erasing every field from the front moved the rest of the line each
// time, which made a spectrum line of n bins cost n² character moves.
class FieldReader
{
public:
    explicit FieldReader(std::string &line)
        : m_line(line)
    {}
    ~FieldReader() { m_line.erase(0, m_pos); }
    FieldReader(const FieldReader &) = delete;
    FieldReader &operator=(const FieldReader &) = delete;

    // The text up to the next TAB into field (the TAB taken too); false when no TAB is left.
    bool take(std::string &field)
    {
        const std::string::size_type tab = m_line.find('\t', m_pos);
        if (tab == std::string::npos)
            return false;
        field.assign(m_line, m_pos, tab - m_pos);
        m_pos = tab + 1;
        return true;
    }
    // TABs in what is not taken yet.
    size_t tabsLeft() const
    {
        return size_t(std::count(m_line.begin() + std::ptrdiff_t(m_pos), m_line.end(), '\t'));
    }

private:
    std::string &m_line;
    std::string::size_type m_pos = 0;
};

} // namespace

KvlSpectrumEventData::~KvlSpectrumEventData() = default;

KvlComSpectrumEventData::~KvlComSpectrumEventData() = default;

// ---- spectrum

KvlSpectrumFileData::~KvlSpectrumFileData() = default;

void KvlSpectrumFileData::setSpectrum(const uint8_t *values)
{
    m_spectrum = values;
    m_isDSpectrum = false;
}

void KvlSpectrumFileData::setDSpectrum(const double *values)
{
    m_dSpectrum = values;
    m_isDSpectrum = true;
}

KvlSpectrumFileData *KvlSpectrumFileData::fromStreamData(const HylStreamDataPayload &payload)
{
    auto *record = new KvlSpectrumFileData();
    if (const auto key = payload.eventKey())
        record->m_dataTime = static_cast<uint64_t>(key->timeStamp());
    const auto chunk = payload.data();
    if (!chunk)
        return record;
    record->m_firstSample = chunk->sampleNum();
    record->m_numBins = static_cast<int16_t>(chunk->numSamples());
    record->m_heldSpectrum = chunk->data();
    record->m_heldDSpectrum = chunk->dData();
    if (record->m_heldDSpectrum) {
        record->setDSpectrum(record->m_heldDSpectrum.get());
        // A noise-filtered chunk is logged from its byte values.
        if (chunk->isNoiseFiltered())
            record->setSpectrum(record->m_heldSpectrum.get());
    } else {
        record->setSpectrum(record->m_heldSpectrum.get());
    }
    return record;
}

bool KvlSpectrumFileData::deserialise(std::string &line, uint64_t startTime, const std::string &startDate)
{
    if (line.empty())
        return false;
    try {
        FieldReader fields(line);
        std::string field;
        int index = 0;
        int stored = 0;
        std::shared_ptr<uint8_t[]> bins;
        while (fields.take(field)) {
            switch (index) {
            case 0: {
                // Logs hold UTC times of day; the date comes from the header.
                std::tm tm{};
                tm.tm_isdst = -1;
                if (startDate.empty()) {
                    const std::time_t start = static_cast<std::time_t>(startTime);
                    gmtime_r(&start, &tm);
                } else if (!strptime(startDate.c_str(), "%Y-%m-%d", &tm)) {
                    throw std::invalid_argument("start date \"" + startDate + "\"");
                }
                const char *end = strptime(field.c_str(), "%H:%M:%S", &tm);
                if (!end)
                    throw std::invalid_argument("time \"" + field + "\"");
                m_dataTime = static_cast<uint64_t>(timegm(&tm));
                break;
            }
            case 1:
                m_comment = field;
                break;
            case 2:
                m_temperature = parseLogFloat(field) * 10;
                break;
            case 3:
                m_humidity = parseLogFloat(field) * 10;
                break;
            case 4:
                m_seqNum = std::stoull(field);
                break;
            case 5: {
                // A line whose levels are not the count it announces is damaged (cut short, joined to
                // another, fields lost or added): taken as a spectrum of another length, its bins would stand
                // at other frequencies.
                const int announced = std::stoi(field);
                if (announced < 0 || static_cast<size_t>(announced) != fields.tabsLeft()) {
                    m_numBins = 0;
                    return false;
                }
                const size_t count = std::min<size_t>(announced, std::numeric_limits<int16_t>::max());
                m_numBins = static_cast<int16_t>(count);
                bins = std::make_shared<uint8_t[]>(count);
                break;
            }
            default:
                if (stored >= m_numBins) {
                    m_numBins = 0;
                    return false;
                }
                bins[stored++] = static_cast<uint8_t>(std::stoi(field));
                break;
            }
            ++index;
        }
        if (m_numBins == 0 || stored == 0)
            return false;
        m_heldSpectrum = bins;
        setSpectrum(m_heldSpectrum.get());
        return true;
    } catch (const std::exception &error) {
        KVL_WARNING("speclog") << "KvlSpectrumFileData::deserialise: not a spectrum line (" << error.what()
                               << ")";
        return false;
    }
}

std::ostream &operator<<(std::ostream &os, const KvlSpectrumFileData &record)
{
    const int bins = record.numBins();
    if (writesPlainDecimal(os)) {
        // One buffer for the line, written at once: the hundreds of levels of a spectrum are the cost of
        // a log, and a stream's formatting of each number costs more than the number's text.
        thread_local std::string head;
        head = timeStamp(record.dataTime());
        head += '\t';
        head += record.comment();
        head += '\t';
        const LogFloatFormat floats(os);
        floats.append(head, static_cast<double>(record.temperature()));
        head += '\t';
        floats.append(head, static_cast<double>(record.humidity()));
        head += '\t';
        thread_local std::vector<char> text;
        const size_t need = head.size() + 2 * 24 + size_t(std::max(bins, 0)) * 12 + 1;
        if (text.size() < need)
            text.resize(need);
        std::memcpy(text.data(), head.data(), head.size());
        char *at = appendDecimal(text.data() + head.size(), record.seqNum());
        at = appendDecimal(at, record.numBins());
        if (record.isDSpectrum()) {
            if (const double *values = record.dSpectrum())
                for (int i = 0; i < bins; ++i)
                    at = appendDecimal(at, truncatedBin(values[i]));
        } else if (const uint8_t *values = record.spectrum()) {
            const ByteLevelTexts &levels = byteLevelTexts();
            for (int i = 0; i < bins; ++i) {
                // Four bytes copied at once; the next level overwrites what lies beyond this one's TAB.
                std::memcpy(at, levels.text[values[i]], 4);
                at += levels.size[values[i]];
            }
        }
        *at++ = '\n';
        return os.write(text.data(), at - text.data());
    }
    os << timeStamp(record.dataTime()) << '\t' << record.comment() << '\t'
       << static_cast<double>(record.temperature()) << '\t' << static_cast<double>(record.humidity()) << '\t'
       << record.seqNum() << '\t' << record.numBins() << '\t';
    if (record.isDSpectrum()) {
        if (const double *values = record.dSpectrum())
            for (int i = 0; i < bins; ++i)
                os << truncatedBin(values[i]) << '\t';
    } else if (const uint8_t *values = record.spectrum()) {
        for (int i = 0; i < bins; ++i)
            os << static_cast<unsigned>(values[i]) << '\t';
    }
    return os << '\n';
}

// ---- sound exposure

KvlSpectrumStatsData::~KvlSpectrumStatsData() = default;

KvlSpectrumStatsData *KvlSpectrumStatsData::fromStreamData(std::shared_ptr<SWavStatistics> stats)
{
    auto *record = new KvlSpectrumStatsData();
    if (stats)
        record->m_stats = *stats;
    return record;
}

void KvlSpectrumStatsData::writeHeader(std::ostream &os)
{
    writeHeadings(os, {"Time", "SPLrms (dB)", "Peak (dB)", "PkPk (dB)", "SELcum (dB)"}, false);
}

std::ostream &operator<<(std::ostream &os, const KvlSpectrumStatsData &record)
{
    const SWavStatistics &s = record.stats();
    return os << std::setw(12) << HylUtil::specTimeStamp(s.timeStamp) << ", " << std::setw(12)
              << static_cast<double>(s.splRmsDb) << ", " << std::setw(12) << static_cast<double>(s.peakDb)
              << ", " << std::setw(12) << static_cast<double>(s.pkPkDb) << ", " << std::setw(12)
              << static_cast<double>(s.selCumDb) << '\n';
}

// ---- impulses

KvlImpulseData::~KvlImpulseData() = default;

KvlImpulseData *KvlImpulseData::fromStreamData(std::shared_ptr<SImpulseStatistics> stats)
{
    auto *record = new KvlImpulseData();
    if (stats)
        record->m_imp = *stats;
    return record;
}

void KvlImpulseData::writeHeader(std::ostream &os)
{
    writeHeadings(os,
                  {"Time", "Comment", "SEL (dB)", "SELcum (dB)", "SPLrms (dB)", "Peak (dB)",
                   "Duration(smpls)", "Duration 90%", "Impulse #", "Sequence #"},
                  true);
    for (float band : calculateOctaveBands(1000.0, 23, 23))
        os << std::setw(10) << static_cast<double>(band) << "Hz, ";
}

std::ostream &operator<<(std::ostream &os, const KvlImpulseData &record)
{
    const SImpulseStatistics &imp = record.imp();
    const std::string stamp = HylUtil::specTimeStamp(imp.timeStamp);
    for (const SImpulseStatistics::SIMP &impulse : imp.impulses) {
        os << std::setw(12) << stamp << ", " << std::setw(12) << record.comment() << ", " << std::setw(12)
           << impulse.selDb << ", " << std::setw(12) << impulse.selCumDb << ", " << std::setw(12)
           << impulse.splRmsDb << ", " << std::setw(12) << impulse.peakDb << ", " << std::setw(15)
           << static_cast<uint32_t>(impulse.endSample - impulse.startSample) << ", " << std::setw(12)
           << static_cast<uint32_t>(impulse.end90 - impulse.start90) << ", " << std::setw(12)
           << impulse.number << ", " << std::setw(12)
           << (static_cast<uint64_t>(impulse.startSample) + imp.seqNum) << ", ";
        for (size_t i = 0; i < impulse.bandLevels.size(); ++i) {
            if (i)
                os << ", ";
            os << std::setw(12) << static_cast<double>(impulse.bandLevels[i]);
        }
        os << '\n';
    }
    return os;
}

// ---- clicks

KvlClickData::~KvlClickData() = default;

KvlClickData *KvlClickData::fromStreamData(std::shared_ptr<SClickStatistics> stats)
{
    auto *record = new KvlClickData();
    if (stats)
        record->m_clickStats = *stats;
    return record;
}

void KvlClickData::writeHeader(std::ostream &os)
{
    writeHeadings(os,
                  {"Time (HH:mm:ss.SSS)", "Comment", "Amplitude (dB)", "Signal-to-noise Ratio (click)",
                   "Inter-click Interval (ms)"},
                  true);
}

std::ostream &operator<<(std::ostream &os, const KvlClickData &record)
{
    os << std::fixed << std::setprecision(2);
    for (const SClickStatistics::SClick &click : record.clickStats().clicks) {
        // Milliseconds within the second, truncated; anything a click cannot hold prints as 0.
        const int ms = (click.msec > -1000000.0 && click.msec < 1000000.0) ? static_cast<int>(click.msec) : 0;
        os << std::setw(12) << HylUtil::specTimeStamp(click.timeStamp) << "."
           << (ms < 10    ? "00"
               : ms < 100 ? "0"
                          : "")
           << ms << ", " << std::setw(12) << record.comment() << ", " << std::setw(12) << click.amplitudeDb
           << ", " << std::setw(12) << click.snr << ", " << std::setw(12) << click.interval << '\n';
    }
    return os;
}

// ---- accelerometer and magnetometer, battery

KvlAccMagData::~KvlAccMagData() = default;

KvlAccMagData *KvlAccMagData::fromStreamData(std::shared_ptr<HylStatusDataPayload> payload)
{
    auto *record = new KvlAccMagData();
    record->m_accMag = std::move(payload);
    return record;
}

std::ostream &operator<<(std::ostream &os, const KvlAccMagData &record)
{
    const auto payload = record.accMag();
    const auto head = payload ? payload->headChunk() : nullptr;
    // Loggers build these records only from payloads with a head status chunk.
    if (!head)
        return os;
    return os << std::setw(12) << timeStamp(record.dataTime()) << ", " << std::setw(12) << record.comment()
              << ", " << std::setw(12) << head->sAccelX() << ", " << std::setw(12) << head->sAccelY() << ", "
              << std::setw(12) << head->sAccelZ() << ", " << std::setw(12) << head->sMagX() << ", "
              << std::setw(12) << head->sMagY() << ", " << std::setw(12) << head->sMagZ() << '\n';
}

void KvlAccMagData::writeHeader(std::ostream &os)
{
    writeHeadings(os, {"Time", "Comment", "Acclr X", "Acclr Y", "Acclr Z", "Magnt X", "Magnt Y", "Magnt Z"},
                  false);
}

KvlBatteryData::~KvlBatteryData() = default;

KvlBatteryData *KvlBatteryData::fromStreamData(std::shared_ptr<HylStatusDataPayload> payload)
{
    auto *record = new KvlBatteryData();
    record->m_battery = std::move(payload);
    return record;
}

std::ostream &operator<<(std::ostream &os, const KvlBatteryData &record)
{
    const auto payload = record.battery();
    const auto batt = payload ? payload->battChunk() : nullptr;
    // Loggers build these records only from payloads with a battery chunk.
    if (!batt)
        return os;
    return os << std::setw(12) << timeStamp(record.dataTime()) << ", " << std::setw(12) << record.comment()
              << ", " << std::setw(12) << static_cast<unsigned>(batt->battPercent()) << ", " << std::setw(12)
              << static_cast<unsigned>(batt->battStat()) << ", " << std::setw(12) << batt->battCharge()
              << ", " << std::setw(12) << batt->battCapacity() << ", " << std::setw(12) << batt->battCurrent()
              << ", " << std::setw(12) << batt->battVoltage() << ", " << std::setw(12)
              << batt->battTemperature() * 0.1 << ", " << std::setw(12) << batt->battBoardVoltage() << ", "
              << std::setw(12) << batt->battMicroprocVoltage() << '\n';
}

void KvlBatteryData::writeHeader(std::ostream &os)
{
    writeHeadings(os,
                  {"Time", "Comment", "Batt. (%)", "External Power", "Charge (mAh)", "Capacity (mAh)",
                   "Current (mAh)", "Voltage (mV)", "Bat. Tempr. (°C)", "Board Voltage (mV)",
                   "Microproc. Voltage (mV)"},
                  false);
}

// ---- WAV time test

KvlWavTimeData::~KvlWavTimeData() = default;

KvlWavTimeData *KvlWavTimeData::fromWavTestData(std::shared_ptr<KvlWavTestInfoData> test)
{
    auto *record = new KvlWavTimeData();
    if (!test)
        return record;
    record->m_dataTime = static_cast<uint64_t>(test->timestamp());
    record->m_curTime = test->curTime();
    record->m_seqNum = test->seqNum();
    record->m_devInfo = HylDeviceId(test->devType(), test->serialNo());
    record->m_filename = test->filename();
    return record;
}

void KvlWavTimeData::writeHeader(std::ostream &os)
{
    writeHeadings(os, {"Comp. Time", "Device Time", "Data Size", "Data Time", "Sequence"}, false);
}

std::ostream &operator<<(std::ostream &os, const KvlWavTimeData &record)
{
    return os << std::setw(12) << HylUtil::specTimeStamp(record.curTime()) << ":" << (record.curTime() % 1000)
              << ", " << std::setw(12) << timeStamp(record.dataTime()) << ", " << std::setw(12)
              << record.sizeData() << ", " << std::setw(12) << record.procTime() << ", " << std::setw(12)
              << record.seqNum() << '\n';
}
