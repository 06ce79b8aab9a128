/*
 * Writes the text header that opens a spectrum/event log, reads it back for a replay, and builds a
 * header from a stream's event header. Writing and reading share one label table: operator<< puts
 * a label and its value on a line, and deserialise looks the label up again and stores the value.
 * FFT size, points between FFTs and sample rate come from the event's setup, the device or the
 * log, with the global WAV FFT parameters as fallback for the sizes. Writing ends with the column
 * headings for the log's kind; reading ends by returning the position where they begin.
 */
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iomanip>

#include "common/KvlLog.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/logfiles/LogText.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"

// Indexed by the Label enum below, so both lists must keep the same order and length. deserialise
// compares these texts exactly after trimming, so changing one makes it pass over that line in
// logs already written.
const char *const specHeaderLabels[kSpecHeaderLabelCount] = {
    "File Details:",
    "File Type",
    "File Version",
    "Start Date",
    "Start Time",
    "Time Zone",
    "Author",
    "Computer",
    "User",
    "Client",
    "Job",
    "Personnel",
    "Starting Sample",
    "FFT data",
    "Device Details:",
    "Device",
    "S/N",
    "Firmware",
    "Sensitivity",
    "Model",
    "Setup:",
    "dB Ref re 1V",
    "dB Ref re 1uPa",
    "Sample Rate [S/s]",
    "FFT Size",
    "Bin Width [Hz]",
    "Window Function",
    "Overlap [%]",
    "Power Calculation",
    "Accumulations",
    "TimeInterval",
    "TimeWindow",
    "CutOffFrequency",
    "FilterType",
    "Impulse Detection:",
    "Detection Threshold",
    "Reset Threshold",
    "Ambient Noise Level",
    "dB Ref re 1 μPa2s",
    "Data:",
};

// Both sizes come from a single snapshot, so they belong together even if the global parameters
// change meanwhile. They stand until an event setup, a device or a log replaces them.
KvlSpectrumFileHeader::KvlSpectrumFileHeader()
{
    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    m_numPts = params.ptsPerFft;
    m_numPtsBtw = params.ptsBtwFft;
}

KvlSpectrumFileHeader::~KvlSpectrumFileHeader() = default;

// The sensitivity is subtracted as a signed dB value: a level of -10 with a sensitivity of -170
// gives 160. deserialise turns this round to recover the sensitivity.
float KvlSpectrumFileHeader::refLeveluPa() const
{
    return static_cast<float>(m_refLevelVolts) - m_sensitivity;
}

float KvlSpectrumFileHeader::binWidth() const
{
    // A point count of 0 means not set, and the global WAV size stands in for it. For example,
    // 64000 samples per second over 1024 points give 62.5 Hz.
    const uint32_t points = m_numPts ? m_numPts : FFT_Params_WAV.snapshot().ptsPerFft;
    return static_cast<float>(static_cast<int32_t>(m_sampleRate)) / static_cast<float>(points);
}

std::string KvlSpectrumFileHeader::strTimeZone() const
{
    if (m_timeZone == 0)
        return "UTC";
    // A negative zone keeps its own minus after the one written here, so -5 becomes "UTC --5".
    // deserialise cuts the text after the first sign it finds, which leaves "-5" to be parsed;
    // change both together.
    return std::string("UTC ") + (m_timeZone >= 1 ? "+" : "-") + std::to_string(m_timeZone);
}

namespace {

// Each value is the index of its text in specHeaderLabels, from FileDetails at 0 to Data at 39. A
// new label needs an entry at the same place in both lists and a matching kSpecHeaderLabelCount.
enum Label {
    FileDetails,
    FileType,
    FileVersion,
    StartDate,
    StartTime,
    TimeZone,
    Author,
    Computer,
    User,
    Client,
    Job,
    Personnel,
    StartingSample,
    FftData,
    DeviceDetails,
    Device,
    SerialNo,
    Firmware,
    Sensitivity,
    Model,
    Setup,
    RefVolts,
    RefMicroPascal,
    SampleRate,
    FftSize,
    BinWidth,
    WindowFunction,
    Overlap,
    PowerCalc,
    Accumulations,
    TimeInterval,
    TimeWindow,
    CutOffFrequency,
    FilterType,
    ImpulseDetection,
    DetectionThreshold,
    ResetThreshold,
    AmbientNoiseLevel,
    SelReference,
    Data,
};

// A kind without a case here, FFT_LOG_SPECTRUM among them, is called "Spectrum", just as the
// default branch in operator<< gives it the spectrum column headings.
const char *kindText(FFTMode kind)
{
    switch (kind) {
    case FFT_LOG_SOUND_EXPOSURE:
        return "Sound Exposure";
    case FFT_LOG_IMPULSES:
        return "Impulses";
    case FFT_LOG_ACCEL_MAG:
        return "Accelerometer and Magnetometer";
    case FFT_LOG_BATTERY:
        return "Battery Status";
    case FFT_LOG_WAV_TIME_TEST:
        return "Wave Data Time Test";
    case FFT_LOG_CLICKS:
        return "Click Detection";
    case FFT_LOG_NOISE_CALIBRATION:
        return "Noise Calibration";
    default:
        return "Spectrum";
    }
}

// Several codes share one text, for example 0 and 4 both give "Mean", so the code can't be
// recovered from a log. deserialise leaves this line unread.
const char *powerCalcText(uint16_t code)
{
    switch (code) {
    case 0:
    case 4:
        return "Mean";
    case 1:
        return "SlidingWin";
    case 2:
    case 5:
        return "Peak";
    case 3:
    case 6:
        return "Filtered";
    default:
        return "Unknown";
    }
}

void section(std::ostream &os, Label label)
{
    os << specHeaderLabels[label] << '\n';
}

// "<label padded to width> \t<value>\n"
template<typename Value>
void item(std::ostream &os, Label label, const Value &value, int width = 17)
{
    // setw holds for the next insertion alone, so the label is padded and the value is not. A
    // label longer than the width is written whole. The padding and the blank before the tab are
    // what deserialise trims off.
    os << std::setw(width) << specHeaderLabels[label] << " \t" << value << '\n';
}

std::string trimmed(const std::string &text)
{
    const char *blanks = " \t\r\n";
    const std::string::size_type first = text.find_first_not_of(blanks);
    // Without this check a blank text would pass npos to substr as the start, which throws.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

// From 3600 seconds on the minutes are written even when they are 0; below that they appear from 1
// minute on. So 3661 gives "1 hour 1 minute 1 second ", 90 gives "1 minute 30 seconds " and 0
// gives "0 second ". The text ends with a blank.
std::string specDurationText(int32_t seconds)
{
    const int32_t s = seconds % 60;
    const int32_t m = (seconds / 60) % 60;
    const int32_t h = (seconds / 60) / 60;
    std::string text;
    if (seconds > 3599)
        text += std::to_string(h) + (seconds < 7200 ? " hour " : " hours ") + std::to_string(m)
                + (m < 2 ? " minute " : " minutes ");
    else if (m > 0)
        text += std::to_string(m) + (m == 1 ? " minute " : " minutes ");
    return text + std::to_string(s) + (s < 2 ? " second " : " seconds ");
}

// The kind decides which sections appear, but "File Details:" and "Data:" are common to all kinds.
// Items before "Bin Width [Hz]" use the number format the caller left on the stream.
std::ostream &operator<<(std::ostream &os, const KvlSpectrumFileHeader &h)
{
    const FFTMode kind = h.m_typeMode;
    const uint32_t sizeSource = h.m_numPts ? h.m_numPts : FFT_Params_WAV.snapshot().ptsPerFft;
    const uint16_t fftSize = static_cast<uint16_t>(sizeSource);

    section(os, FileDetails);
    item(os, FileType, kindText(kind));
    item(os, FileVersion, "6");
    item(os, StartDate, HylUtil::specDateStamp(static_cast<int64_t>(h.m_startDt)));
    item(os, StartTime, HylUtil::specTimeStamp(static_cast<int64_t>(h.m_startDt)));
    item(os, TimeZone, h.strTimeZone());
    item(os, Author, h.m_author);

    // Not written for the WAV time test, whose header goes from the author straight to a short
    // device section.
    const auto jobItems = [&] {
        item(os, Computer, h.m_computerName);
        item(os, User, h.m_userName);
        item(os, Client, h.m_clientName);
        item(os, Job, h.m_jobName);
        item(os, Personnel, h.m_personnel);
    };
    const auto deviceDetails = [&](bool withFirmware) {
        section(os, DeviceDetails);
        item(os, Device, HylUtil::deviceTypeStr(h.m_devId.devType()));
        item(os, SerialNo, h.m_devId.serialNo());
        if (withFirmware) {
            item(os, Firmware, h.m_firmware);
            item(os, Model, h.m_devModel);
        }
    };
    if (kind == FFT_LOG_WAV_TIME_TEST) {
        os << '\n';
        deviceDetails(false);
    } else if (kind == FFT_LOG_ACCEL_MAG) {
        jobItems();
        os << '\n';
        deviceDetails(true);
    } else {
        // Battery and click logs also take this branch but match none of the setup blocks below,
        // so their "Setup:" section has a heading and no items.
        const bool spectrum = kind == FFT_LOG_SPECTRUM || kind == FFT_LOG_NOISE_CALIBRATION;
        jobItems();
        item(os, StartingSample, h.m_startSample);
        if (spectrum)
            item(os, FftData,
                 h.m_deviceFFT ? "direct FFT data from hydrophone"
                               : "FFT calculations results from the program");
        os << '\n';
        deviceDetails(true);
        os << '\n';
        section(os, Setup);
        const int32_t rate = static_cast<int32_t>(h.m_sampleRate);
        if (spectrum) {
            // The blank in front of the value is part of the line; trimming removes it on reading.
            // This line must precede the uPa level, which deserialise can resolve only once it
            // knows the volt level.
            os << std::setw(17) << specHeaderLabels[RefVolts] << " \t" << ' ' << h.m_refLevelVolts << '\n';
            os << std::setw(17) << specHeaderLabels[RefMicroPascal] << " \t" << ' '
               << static_cast<double>(h.refLeveluPa()) << '\n';
            item(os, SampleRate, rate);
            item(os, FftSize, fftSize);
            // fixed and the precision stay set on the stream, so the overlap below also gets six
            // decimals, and so do later floating-point values until someone changes the format.
            os << std::setw(17) << specHeaderLabels[BinWidth] << " \t" << std::fixed << std::setprecision(6)
               << static_cast<double>(static_cast<float>(rate) / static_cast<float>(sizeSource)) << '\n';
            item(os, WindowFunction, "Hann");
            const float n = static_cast<float>(fftSize);
            // The share of an FFT that the next one covers again: 1024 points with 256 between
            // FFTs give 75 %. deserialise computes the points between FFTs back from this number.
            item(os, Overlap, static_cast<double>((n - static_cast<float>(h.m_numPtsBtw)) / n * 100.0f));
            item(os, PowerCalc, powerCalcText(h.m_powerCalc));
            item(os, Accumulations, h.m_accums);
        } else if (kind == FFT_LOG_SOUND_EXPOSURE) {
            const SSELSettings &sel = h.m_selSettings;
            item(os, SampleRate, rate);
            item(os, Sensitivity, static_cast<double>(h.m_sensitivity));
            // The interval is held in tenths of a second, so 5 is written as 0.5 seconds.
            os << std::setw(17) << specHeaderLabels[TimeInterval] << " \t" << sel.timeInterval() * 0.1
               << " seconds\n";
            item(os, TimeWindow, specDurationText(sel.timeWindow()));
            item(os, FilterType, sel.strFilterType());
            // Without a filter there is no cut-off frequency to report, so the line is left out.
            if (sel.IRFilterPar().irType != IR_FILTER_NONE)
                item(os, CutOffFrequency, std::to_string(sel.IRFilterPar().cutOffFreq()) + " Hz");
        } else if (kind == FFT_LOG_IMPULSES) {
            const SImpDetectSettings &imp = h.m_impSettings;
            item(os, SampleRate, rate);
            os << std::setw(17) << specHeaderLabels[Sensitivity] << " \t"
               << static_cast<double>(h.m_sensitivity) << "dB Ref re 1uPa\n";
            os << '\n';
            section(os, ImpulseDetection);
            // These items use a width of 19 because "Detection Threshold" and "Ambient Noise
            // Level" have 19 characters and would stick out of the usual 17.
            item(os, DetectionThreshold, std::to_string(imp.impDetectThresh()) + "dB Ref re 1uPa", 19);
            item(os, ResetThreshold, std::to_string(imp.impResetThresh()) + "dB Ref re 1uPa", 19);
            if (imp.impUseAmbientLvl())
                item(os, AmbientNoiseLevel, std::to_string(imp.impAmbientLvl()) + "dB Ref re 1uPa", 19);
        }
    }
    os << '\n';
    section(os, Data);
    switch (kind) {
    case FFT_LOG_SOUND_EXPOSURE:
        KvlSpectrumStatsData::writeHeader(os);
        break;
    case FFT_LOG_IMPULSES:
        KvlImpulseData::writeHeader(os);
        break;
    case FFT_LOG_ACCEL_MAG:
        KvlAccMagData::writeHeader(os);
        break;
    case FFT_LOG_BATTERY:
        KvlBatteryData::writeHeader(os);
        break;
    case FFT_LOG_WAV_TIME_TEST:
        KvlWavTimeData::writeHeader(os);
        break;
    case FFT_LOG_CLICKS:
        KvlClickData::writeHeader(os);
        break;
    default:
        // The heading line stays open after its last tab, so whatever is written next continues on
        // the same line.
        os << "Time\tComment\tTemperature\tHumidity\tSequence #\tData Points\t";
        break;
    }
    return os;
}

// Returns the byte position just after the "Data:" line, or -1 when the file can't be opened, that
// line isn't found, or start date and time or the sample rate are missing. If the file can't be
// opened the object is unchanged; on the other failures it already holds the values read so far.
int64_t KvlSpectrumFileHeader::deserialise(const std::wstring &fileName)
{
    // Binary mode keeps tellg a plain byte offset for a later seek. It also leaves the '\r' of a
    // "\r\n" line end in the line, which the trimming removes.
    std::ifstream file(wideToUtf8(fileName), std::ios::in | std::ios::binary);
    if (!file.is_open())
        return -1;
    m_fname = fileName;

    std::string dateText;
    std::string timeText;
    int64_t dataPos = -1;
    std::string line;
    while (std::getline(file, line)) {
        const std::string::size_type tab = line.find('\t');
        // Section headings and blank lines have no tab. Reading must stop at "Data:", since the
        // column headings after it contain tabs and would be taken for items.
        if (tab == std::string::npos) {
            if (trimmed(line) == specHeaderLabels[Data]) {
                dataPos = static_cast<int64_t>(file.tellg());
                break;
            }
            continue;
        }
        // The first tab separates label and value; further tabs stay inside the value.
        const std::string label = trimmed(line.substr(0, tab));
        const std::string value = trimmed(line.substr(tab + 1));
        int index = -1;
        for (int i = 0; i < kSpecHeaderLabelCount; ++i) {
            if (label == specHeaderLabels[i]) {
                index = i;
                break;
            }
        }
        // A label that is unknown or has no case, such as "File Type", is passed over, so
        // m_typeMode keeps the value it had before the call.
        switch (index) {
        case StartDate:
            dateText = value;
            break;
        case StartTime:
            timeText = value;
            break;
        case TimeZone: {
            std::string::size_type sign = value.find('+');
            if (sign == std::string::npos)
                sign = value.find('-');
            m_timeZone = sign == std::string::npos ? int16_t{0} : logIntOr0<int16_t>(value.substr(sign + 1));
            break;
        }
        case Author:
            m_author = value;
            break;
        case Computer:
            m_computerName = value;
            break;
        case User:
            m_userName = value;
            break;
        case Job:
            m_jobName = value;
            break;
        case Personnel:
            m_personnel = value;
            break;
        case Firmware:
            m_firmware = value;
            break;
        case Model:
            m_devModel = value;
            break;
        case Client: {
            // Kept as written (leading spaces are part of the name); only the line end goes.
            std::string client = line.substr(tab + 1);
            if (!client.empty() && client.back() == '\r')
                client.pop_back();
            m_clientName = client;
            break;
        }
        case StartingSample:
            if (value.empty() || !std::isdigit(static_cast<unsigned char>(value.front()))) {
                KVL_WARNING("speclog") << "KvlSpectrumFileHeader::deserialise: \"" << value
                                       << "\" is no starting sample; 0 is used";
            }
            m_startSample = logIntOr0<uint64_t>(value);
            break;
        // Device type and serial number arrive on separate lines. Each case rebuilds the id with
        // the other half kept, so their order doesn't matter.
        case Device:
            m_devId = HylDeviceId(HylUtil::deviceType(value), m_devId.serialNo());
            break;
        case SerialNo:
            m_devId = HylDeviceId(m_devId.devType(), logIntOr0<uint16_t>(value));
            break;
        case RefVolts:
            m_refLevelVolts = logIntOr0<int16_t>(value);
            break;
        case RefMicroPascal:
            // The inverse of refLeveluPa(): a volt level of -10 and a uPa level of 160 give -170.
            // It relies on the volt level having been read from an earlier line.
            m_sensitivity = static_cast<float>(m_refLevelVolts) - logFloatOr0(value);
            break;
        case SampleRate:
            m_sampleRate = logIntOr0<uint32_t>(value);
            break;
        case FftSize:
            m_numPts = logIntOr0<uint32_t>(value);
            break;
        case BinWidth:
            m_binWidth = logFloatOr0(value);
            // A mere consistency check against the sample rate and FFT size read so far; a
            // mismatch is logged and the reading goes on.
            if (m_numPts != 0 && std::fabs(m_binWidth - binWidth()) > 1.e-3)
                KVL_WARNING("speclog") << "fabs(m_binWidth - binWidth()) > 1.e-3";
            break;
        case Overlap:
            m_overlap = logFloatOr0(value);
            break;
        case Accumulations:
            m_accums = logIntOr0<uint16_t>(value);
            break;
        default:
            break;
        }
    }
    file.close();

    // Done after the loop because it needs the final FFT size, wherever its line stood. For
    // example, 1024 points at 75 % give 1024 * 25 * 0.01 = 256 points between FFTs.
    if (m_overlap > 0) {
        // A damaged overlap beyond 100 % leaves no points between FFTs, and the largest FFT size stays a
        // count: neither may turn into a value out of the count's range.
        const double between = static_cast<float>(m_numPts) * (100 - std::min(m_overlap, 100.0f)) * 0.01;
        m_numPtsBtw = between < 4294967296.0 ? static_cast<uint32_t>(between) : UINT32_MAX;
    }

    // Outer blanks are already trimmed, so this fills padding inside the fields: "12: 5: 9"
    // becomes "12:05:09".
    for (std::string *text : {&dateText, &timeText})
        for (char &c : *text)
            if (c == ' ')
                c = '0';
    m_startDate = dateText;
    std::tm tm{};
    tm.tm_isdst = -1;
    strptime(dateText.c_str(), "%Y-%m-%d", &tm);
    strptime(timeText.c_str(), "%H:%M:%S", &tm);
    // Logs are written in UTC; reading them as UTC keeps a replay on the recorded times.
    m_startDt = static_cast<uint64_t>(timegm(&tm));

    if ((dateText.empty() && timeText.empty()) || m_sampleRate == 0)
        return -1;
    return dataPos;
}

// The caller owns the returned header. Missing device information, a null device or a missing FFT
// setup leads to a warning at most; the fields concerned then keep their defaults or the values
// from another source.
KvlSpectrumFileHeader *KvlSpectrumFileHeader::fromEventHdr(const HylStreamEventHeaderPayload &eventHeader,
                                                           std::shared_ptr<HylDevice> device, FFTMode kind)
{
    auto *header = new KvlSpectrumFileHeader();
    header->m_typeMode = kind;

    const auto deviceInfo = eventHeader.deviceInfoChunks();
    const std::shared_ptr<const HylDeviceInfoChunk> info = deviceInfo.empty() ? nullptr : deviceInfo.front();
    if (!info)
        KVL_WARNING("speclog")
            << "KvlSpectrumFileHeader::fromEventHdr: the event header carries no device information; "
               "the log header names no device";
    if (!device)
        KVL_WARNING("speclog")
            << "KvlSpectrumFileHeader::fromEventHdr: no device given; the log header has no device details";

    // The key gives the log its start time and first sample; without one both keep their defaults.
    if (const auto &key = eventHeader.eventKey()) {
        header->m_startDt = static_cast<uint64_t>(key->timeStamp());
        header->m_startSample = key->seqNum();
    }
    const bool replayedWav = device && device->devType() == HYL_DEV_WAV_BIN_FILE;
    if (info) {
        header->m_devId = HylDeviceId(static_cast<HylDeviceType>(info->model()), info->serialNo());
        // For a replayed WAV file the version in the device chunk is not used; the text is then
        // built from the device object alone.
        if (!replayedWav) {
            const uint8_t *fw = info->fwVer();
            header->m_firmware
                = "v" + std::to_string(fw[0]) + "." + std::to_string(fw[1]) + "." + std::to_string(fw[2]);
        }
        // The chunk holds the sensitivity in tenths of a dB, so -1700 becomes -170.0.
        header->m_sensitivity = static_cast<float>(info->sensitivity()) / 10.0f;
    }
    if (device) {
        const std::string version = device->firmwareVer();
        // A version reported by the device wins over the one from the chunk. This has to come
        // before the release text is appended, or the comparison would fail and the assignment
        // would drop that text.
        if (!version.empty() && version != header->m_firmware)
            header->m_firmware = version;
        header->m_firmware += ", " + device->firmwareRel();
        header->m_devModel = device->modelString();
    }

    const HylStreamSetupContainer &setup = eventHeader.streamSetupChunk();
    if (const auto &fft = setup.fftSetup()) {
        header->m_refLevelVolts = static_cast<int16_t>(fft->refLevel());
        header->m_sampleRate = fft->sampleRate();
        header->m_numPts = fft->numPoints();
        header->m_numPtsBtw = fft->samplesBtwFfts();
        header->m_powerCalc = fft->procType();
        header->m_accums = fft->accumCount();
        // The replay's accumulation count is derived from the sample rate, so this must follow the
        // assignment of m_sampleRate above.
        if (replayedWav)
            header->m_accums = static_cast<uint16_t>(calcFftAccum(header->m_sampleRate, 0));
    } else if (kind == FFT_LOG_SPECTRUM || kind == FFT_LOG_NOISE_CALIBRATION) {
        KVL_WARNING("speclog")
            << "static KvlSpectrumFileHeader* KvlSpectrumFileHeader::fromEventHdr(const "
               "HylStreamEventHeaderPayload&, std::shared_ptr<HylDevice>, FFTMode)"
            << " WARNING: Event header contains no fft setup chunk. Fft Logger may be connected to the "
               "wrong stream.";
    } else {
        // The device's FFT size and job rate come first, and the rate of a WAV setup, where the
        // event has one, then replaces the job rate. Swapping the two blocks would let the job
        // setting win over the stream's own rate.
        if (device) {
            header->m_numPts = device->getNumPtsFft();
            header->m_sampleRate = device->jobSettings().realWavRate();
        }
        if (const auto &wav = setup.wavSetup())
            header->m_sampleRate = wav->sampleRate();
    }
    return header;
}
