/*
 * Sums spectra bin by bin and turns the sums into a mean level curve, smoothed over neighbouring
 * bins. Spectra arrive through addData, either straight from a caller or from a log file that
 * read() opens and feeds line by line through readRecord. read() leaves sums behind, so calcAvg
 * has to follow before the curve can be used as levels. The file offset in m_position links the
 * header, the optional title line and the records.
 */
#include "qtcommon/logging/KvlNoiseFilter.h"

#include <cmath>
#include <string>

#include "hyiface/device/FftParams.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"

namespace {

uint32_t defaultNumPts()
{
    return FFT_Params_WAV.snapshot().ptsPerFft;
}

// The file is read in binary mode, so an empty line ending in CR LF still holds its CR after
// getline.
bool isBlank(const std::string &line)
{
    return line.empty() || line == "\r";
}

} // namespace

KvlNoiseFilter::KvlNoiseFilter()
    : m_numPts(defaultNumPts())
{}

KvlNoiseFilter::KvlNoiseFilter(const HylDeviceId &devId, const QString &folder, SampRate rate)
    : m_devId(devId)
    , m_folder(folder)
    , m_rate(rate)
    , m_numPts(defaultNumPts())
{}

// Written by hand because the input stream cannot be copied; the count, the header, the record and
// the file position start at their defaults.
KvlNoiseFilter::KvlNoiseFilter(const KvlNoiseFilter &other)
    : m_numPts(other.m_numPts)
{
    *this = other;
}

KvlNoiseFilter &KvlNoiseFilter::operator=(const KvlNoiseFilter &other)
{
    if (this == &other)
        return *this;
    m_devId = other.m_devId;
    m_folder = other.m_folder;
    m_curve = other.m_curve;
    m_rate = other.m_rate;
    m_dateTime = other.m_dateTime;
    m_ifDeviceFFT = other.m_ifDeviceFFT;
    m_numPts = other.m_numPts;
    return *this;
}

KvlNoiseFilter::~KvlNoiseFilter() = default;

void KvlNoiseFilter::setNumPts(uint32_t points)
{
    if (points == m_numPts)
        return;
    m_numPts = points;
    clearData();
}

void KvlNoiseFilter::clearData()
{
    m_curve.clear();
    m_count = 0;
}

void KvlNoiseFilter::resizeData(int n)
{
    if (n < 0)
        n = 0;
    // An unchanged length keeps the sums of the spectra so far. Another length drops them: after
    // three spectra of 400 bins, one of 200 starts again from zeros and ends with a count of 1.
    if (static_cast<size_t>(n) == m_curve.size())
        return;
    m_curve.assign(static_cast<size_t>(n), 0.0f);
    m_count = 0;
}

void KvlNoiseFilter::addData(bool isDouble, int n, const double *dValues, const unsigned char *bValues)
{
    resizeData(n);
    const double *d = isDouble ? dValues : nullptr;
    const unsigned char *b = isDouble ? nullptr : bValues;
    // A spectrum without values adds nothing and must not count as one.
    if (n > 0 && !d && !b)
        return;
    for (int i = 0; i < n; ++i) {
        if (d)
            m_curve[i] = static_cast<float>(static_cast<double>(m_curve[i]) + d[i]);
        else
            m_curve[i] += static_cast<float>(b[i]);
    }
    ++m_count;
}

void KvlNoiseFilter::calcAvg()
{
    const int n = m_count;
    // A single spectrum stays as it is, without bias or smoothing. The count of 1 left behind is
    // also what makes a repeated call harmless; clearData is needed before a new accumulation, or
    // the finished levels would count as its first spectrum.
    if (n < 2 || m_curve.empty()) {
        m_count = 1;
        return;
    }
    // A whole number (half the count, plus one) is added before dividing, as the average has always been
    // taken; the integer halving is meant.
    const float bias = static_cast<float>(n / 2 + 1); // NOLINT(bugprone-integer-division)
    // With 4 spectra that sum to 200 in a bin, the bias is 4 / 2 + 1 = 3 and the mean (200 + 3) /
    // 4 = 50.75.
    const float divisor = static_cast<float>(n);
    for (float &value : m_curve)
        value = (value + bias) / divisor;

    // Neighbouring bins share energy half-weighted; the end bins have one neighbour only.
    const std::vector<float> mean = m_curve;
    const size_t bins = mean.size();
    for (size_t j = 0; j < bins; ++j) {
        // Levels are added as powers, not as decibels. They come from the copy, because m_curve[j
        // - 1] has already been overwritten by its smoothed value.
        double c = std::pow(10.0, static_cast<double>(mean[j]) / 10.0);
        if (j > 0)
            c += 0.5 * std::pow(10.0, static_cast<double>(mean[j - 1]) / 10.0);
        if (j + 1 < bins)
            c += 0.5 * std::pow(10.0, static_cast<double>(mean[j + 1]) / 10.0);
        // Three neighbouring levels of 50 give c = 2 * 10^5, so 53.01 + 0.5 - 3 = 50.51; an end
        // bin with one such neighbour gets 1.5 * 10^5 and ends at 49.26.
        m_curve[j] = static_cast<float>(10.0 * std::log10(c) + 0.5) - 3.0f;
    }
    m_count = 1;
}

QString KvlNoiseFilter::fileNameForm() const
{
    return QStringLiteral("F_CAL_") + QString::number(m_devId.serialNo())
           + (m_ifDeviceFFT ? QStringLiteral("_DEV") : QStringLiteral("_PROG"));
}

bool KvlNoiseFilter::read(int rate)
{
    m_fileName = m_folder + QLatin1Char('/') + fileNameForm() + QStringLiteral(".txt");
    if (!readHeader())
        return false;

    // Taken over before the rate is compared, so the filter shows the log's own rate, time and
    // point count even when the call then returns false.
    m_rate = SampRate(m_header->sampleRate());
    m_dateTime = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(m_header->startDt()), Qt::UTC);
    m_numPts = m_header->numPts();
    if (static_cast<int64_t>(m_header->sampleRate()) != static_cast<int64_t>(rate))
        return false;

    // A second read starts over on the file as it is now.
    if (m_input.is_open())
        m_input.close();
    m_input.clear();
    m_input.open(m_fileName.toStdString(), std::ios::in | std::ios::binary);
    if (!m_input.is_open())
        return false;

    std::string line;
    m_input.seekg(m_position);
    if (!std::getline(m_input, line)) {
        m_input.close();
        return false;
    }
    // A title line starting with TIME, in upper or lower case, is skipped with up to four blank
    // lines after it. Without one, m_position stays put and the line just read is read again as
    // the first record.
    const size_t tab = line.find('\t');
    if (tab != std::string::npos
        && QString::fromStdString(line.substr(0, tab)).toUpper() == QLatin1String("TIME")) {
        // At the end of the file there is nothing left to read: the position stays where it is.
        auto advance = [this]() {
            const std::streampos next = m_input.tellg();
            if (next >= 0)
                m_position = static_cast<int64_t>(next);
            return next >= 0;
        };
        bool more = advance();
        for (int i = 0; more && i < 4; ++i) {
            if (!std::getline(m_input, line) || !isBlank(line))
                break;
            more = advance();
        }
    }

    if (!m_record)
        m_record = std::make_shared<KvlSpectrumFileData>();
    // The look-ahead may have reached the end of the file; without clear() the seek would fail.
    m_input.clear();
    m_input.seekg(m_position);
    // The first line that does not parse ends the reading; the spectra before it stay in the sums.
    while (readRecord()) {
    }
    return true;
}

bool KvlNoiseFilter::readHeader()
{
    if (!m_header)
        m_header = std::make_shared<KvlSpectrumFileHeader>();
    // A negative result means the header was refused; otherwise it is the offset at which the data
    // begins.
    const int64_t position = m_header->deserialise(m_fileName.toStdWString());
    if (position < 0)
        return false;
    m_position = position;
    return true;
}

bool KvlNoiseFilter::readRecord()
{
    if (!m_record || !m_header || !m_input.is_open())
        return false;
    std::string line;
    if (!std::getline(m_input, line))
        return false;
    if (!m_record->deserialise(line, m_header->startDt(), m_header->startDate()))
        return false;
    addData(false, m_record->numBins(), nullptr, m_record->spectrum());
    // After a last line without a line end tellg gives -1, and m_position stays at the start of
    // that line.
    const std::streampos next = m_input.tellg();
    if (next >= 0)
        m_position = static_cast<int64_t>(next);
    return true;
}
