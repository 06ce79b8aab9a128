/*
 * Plays blocks of PCM samples through an audio sink, converting them to the sink's format on the
 * way. A block enters at handleSndData, which fits filter and sink to its rate, then converts it
 * at once or, in the AllDevices regime, gathers it with the blocks of the same clock second.
 * Packed bytes land in m_outBytes, fillAudioBuffer moves them to m_playBuffer, and the sink reads
 * them from there. The conversion paths share the rates, sample size, format and scale held in
 * m_filter, so these must be set before a block is converted.
 */
#include "acoustics/KvlAudio.h"

#include <cmath>

#include "acoustics/KvlAudioPlayBuffer.h"
#include "common/KvlLog.h"

namespace {

// Queued connections made by signature look the block type up by this name.
const bool registered = [] {
    qRegisterMetaType<std::shared_ptr<KvlAudio::SData>>("std::shared_ptr<KvlAudio::SData>");
    return true;
}();

// Bytes per sample as CIRFilter::float2Int packs them, with the same two-byte default; with one
// channel this is also the frame size.
int formatBytes(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return 1;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        return 4;
    default:
        return 2;
    }
}

} // namespace

KvlAudio::KvlAudio(QObject *parent)
    : KvlAudio(KvlAudioBackend::system(), parent)
{}

KvlAudio::KvlAudio(std::shared_ptr<KvlAudioBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    (void)registered;
    // Creates the buffer before anything else can run: the other methods use m_playBuffer without
    // a null test.
    checkQBuffer();
    m_description = m_backend->defaultOutput().description;
}

KvlAudio::~KvlAudio()
{
    stopAudioSink();
    m_sink.reset();
}

void KvlAudio::setIRFilter(const CIRFilter &other)
{
    // The scale comes along with the settings and stands until calcScale next derives it from
    // m_gain.
    m_filter.takeSettings(other);
    m_filter.resetIIRState();
}

void KvlAudio::calcScale()
{
    // The fraction is cut off: a gain of 2.9 becomes scale 2, which multiplies samples by 4; −3
    // divides them by 3; −0.5 becomes 0 and leaves them unscaled.
    m_filter.setScale(int(m_gain));
}

QAudioFormat KvlAudio::sinkFormat() const
{
    return m_sink ? m_sink->format() : QAudioFormat();
}

// ---- sink --------------------------------------------------------------------------------------

void KvlAudio::checkAudioSink(int rate)
{
    if (!m_sink)
        setupAudioSink(rate);
}

void KvlAudio::setupAudioSink(int rate)
{
    // Both rates are set before createAudioFormat, which reads the sample rate and may then move
    // the resample rate to a device limit.
    m_filter.setSampleRate(unsigned(std::max(rate, 0)));
    m_filter.setResampleRate(unsigned(std::max(rate, 0)));
    const QAudioFormat format = createAudioFormat();
    createAudioSink(format);
}

// Besides building the format, this may change the filter: for blocks at 512000 and a device
// maximum of 192000, the format and the resample rate become 192000 while the sample rate stays
// 512000.
QAudioFormat KvlAudio::createAudioFormat()
{
    QAudioFormat format;
    format.setSampleFormat(m_filter.curFormat());
    format.setChannelCount(1);
    int rate = int(m_filter.sampleRate());
    const KvlAudioDeviceInfo device = m_backend->defaultOutput();
    // Without a device its limits are 0: no rate is taken from them.
    if (!device.isNull) {
        if (rate > device.maximumSampleRate)
            rate = device.maximumSampleRate;
        else if (rate < device.minimumSampleRate)
            rate = device.minimumSampleRate;
        if (rate != int(m_filter.sampleRate()))
            m_filter.setResampleRate(unsigned(rate));
    }
    format.setSampleRate(rate);
    return format;
}

void KvlAudio::createAudioSink(const QAudioFormat &format)
{
    const KvlAudioDeviceInfo device = m_backend->defaultOutput();
    // Kept even when creation fails: error texts name the device by it, and checkAudioDescr
    // compares it to notice that the default output has changed.
    m_description = device.description;
    if (device.isNull || format.sampleRate() <= 0) {
        m_sink.reset();
        if (device.isNull)
            tellUnavailable(tr("no sound output device was found"));
        return;
    }
    m_sink
        = m_backend->createSink(format, [this](QAudio::State state) { handleAudioSinkStateChanged(state); });
    if (!m_sink) {
        tellUnavailable(tr("no sound output device was found"));
        return;
    }
    m_sink->setVolume(1.0);
    // Two seconds of sound at most wait for the sink.
    const int frame = formatBytes(format.sampleFormat());
    m_playBuffer->setFrameBytes(frame);
    // At 48000 samples a second of 2 bytes this is 192000 bytes. Widening the rate first keeps the
    // whole product in 64 bits.
    m_playBuffer->setCapacity(qint64(format.sampleRate()) * frame * 2);
}

void KvlAudio::checkAudioDescr(int rate)
{
    if (!m_sink)
        return;
    // A rate of 0 keeps the present one. An unchanged rate is not set again, because setSampleRate
    // redesigns the IIR filters and loses their state, which would be heard between blocks.
    if (rate != 0 && unsigned(rate) != m_filter.sampleRate())
        m_filter.setSampleRate(unsigned(rate));
    const QAudioFormat format = createAudioFormat();
    const QAudioFormat current = m_sink->format();
    if (m_backend->defaultOutput().description == m_description && current.sampleRate() == format.sampleRate()
        && current.sampleFormat() == format.sampleFormat() && current.channelCount() == format.channelCount())
        return;
    m_sink->stop();
    m_sink.reset();
    createAudioSink(format);
}

bool KvlAudio::checkBackend() const
{
    return m_backend->defaultOutput().supportedSampleFormats.contains(m_filter.curFormat());
}

// The first call creates the buffer; later calls empty and close the existing one.
void KvlAudio::checkQBuffer()
{
    if (m_playBuffer) {
        m_playBuffer->clearBytes();
        m_playBuffer->close();
        return;
    }
    m_playBuffer = new KvlAudioPlayBuffer(this);
}

void KvlAudio::fillAudioBuffer()
{
    if (!m_playBuffer->isOpen() && !m_playBuffer->open(QIODevice::ReadWrite))
        KVL_DEBUG("dsp") << "Buffer not opened - ReadWrite";
    if (!m_outBytes.isEmpty())
        m_playBuffer->write(m_outBytes);
    // Cleared whatever write accepted: bytes the buffer does not take are dropped, not offered
    // again.
    m_outBytes.clear();
}

void KvlAudio::stop()
{
    // Lets the next failure be reported again after a stop.
    m_unavailableTold = false;
    m_outBytes.clear();
    m_playBuffer->clearBytes();
    if (m_sink)
        stopAudioSink();
    m_mix.clear();
    m_mixBlocks = 0;
    m_mixSecond = 0;
}

// Suspends the sink rather than destroying it, so startOrResume can continue with the same one.
// The sink is halted before its buffer is emptied and closed; fillAudioBuffer reopens the buffer
// before the next resume.
void KvlAudio::stopAudioSink()
{
    if (m_sink) {
        const QAudio::State state = m_sink->state();
        if (state != QAudio::SuspendedState && state != QAudio::StoppedState)
            m_sink->suspend();
        m_playBuffer->clearBytes();
        m_playBuffer->close();
    }
    // Drops the FIR object with its sample history; the next FIRFilter call makes a new one that
    // starts from rest.
    m_filter.destroyFilter();
}

void KvlAudio::startOrResume()
{
    if (!m_sink)
        return;
    const QAudio::State state = m_sink->state();
    if (state == QAudio::StoppedState) {
        if (!m_playBuffer->isOpen())
            m_playBuffer->open(QIODevice::ReadWrite);
        // The sink is handed the device and reads from it by itself, so the buffer must be open by
        // now.
        m_sink->start(m_playBuffer);
    } else if (state == QAudio::SuspendedState) {
        m_sink->resume();
    }
}

// ---- slots -------------------------------------------------------------------------------------

void KvlAudio::handleJobGainChanged(double gain)
{
    m_gain = gain;
    calcScale();
}

void KvlAudio::handleEnableAudio(bool audioEnabled, int serialDev, int sampleRate)
{
    // Switching off stops the sound whichever device is named; switching on concerns only the
    // device with m_serialNo and creates no sink where there is none.
    if (!audioEnabled) {
        stop();
        return;
    }
    if (serialDev == m_serialNo) {
        checkAudioDescr(sampleRate);
        calcScale();
    }
}

void KvlAudio::handleAudioSinkStateChanged(QAudio::State state)
{
    // A stop asked for ends without an error; a device that would not open or went away ends with one.
    if (state != QAudio::StoppedState || !m_sink)
        return;
    switch (m_sink->error()) {
    case QAudio::OpenError:
        tellUnavailable(tr("the sound output \"%1\" could not be opened").arg(m_description));
        break;
    case QAudio::IOError:
    case QAudio::FatalError:
        tellUnavailable(tr("the sound output \"%1\" stopped working").arg(m_description));
        break;
    case QAudio::NoError:
    // An underrun only means that no block came in time, so nothing is told.
    case QAudio::UnderrunError:
        break;
    }
}

void KvlAudio::tellUnavailable(const QString &why)
{
    // Without a device each arriving block tries to create the sink again; the flag keeps that to
    // one signal until stop.
    if (m_unavailableTold)
        return;
    m_unavailableTold = true;
    emit outputUnavailable(why);
}

void KvlAudio::handleSndData(std::shared_ptr<KvlAudio::SData> sdata, int serialDev)
{
    if (!sdata || (serialDev != m_serialNo && m_serialNo != kAllDevices))
        return;
    const int rate = sdata->sampleRate;
    if (rate <= 0 || sdata->bytesPerSample < 1 || sdata->bytesPerSample > 4)
        return;
    const bool mixing = m_filter.regime() == CIRFilter::AllDevices;
    const KvlAudioDeviceInfo device = m_backend->defaultOutput();

    // A block of a new clock second closes the group: it is mixed with the group's rate and size in force.
    bool groupClosed = false;
    // A zero m_mixSecond means no group is open. With two devices, the blocks of second 10 are
    // summed when the first block of second 11 arrives, and that block then opens the next group;
    // mixed sound therefore trails by a group.
    if (mixing && m_mixSecond != 0 && sdata->wallTime != m_mixSecond) {
        mixGroup(device);
        groupClosed = true;
    }

    m_filter.setSampleSizeBytes(sdata->bytesPerSample);
    if (!m_sink) {
        setupAudioSink(rate);
    } else if (m_filter.sampleRate() != unsigned(rate)) {
        checkAudioDescr(rate);
    } else {
        const QAudioFormat format = m_sink->format();
        // A sink at the resample rate is also right: blocks at 512000 with sink and resample rate
        // both at 192000 leave it in place.
        if ((rate != format.sampleRate() && int(m_filter.resampleRate()) != format.sampleRate())
            || format.sampleFormat() != m_filter.curFormat())
            checkAudioDescr(rate);
    }
    if (!m_sink) {
        m_mix.clear();
        m_mixBlocks = 0;
        m_mixSecond = 0;
        return; // no output device: the block is dropped
    }

    const bool resample = rate > device.maximumSampleRate || rate < device.minimumSampleRate;
    // Counts only when resample is true: a rate above the maximum goes down to it, one below the
    // minimum goes up to it.
    const int target = rate > device.maximumSampleRate ? device.maximumSampleRate : device.minimumSampleRate;
    if (!mixing) {
        // A copy, since the conversions clear the bytes they are given; the sender's block,
        // possibly held by others, stays whole.
        QByteArray bytes = sdata->data;
        if (!resample) {
            dataProcess(&bytes);
        } else {
            unsigned int n = 0;
            auto floats = m_filter.resamplF(&bytes, n, float(target), sdata->bytesPerSample);
            if (floats)
                dataProcessF(floats.get(), n);
        }
    } else {
        if (m_mixBlocks == 0) {
            m_mixRate = rate;
            m_mixSampleSize = sdata->bytesPerSample;
            m_mixSecond = sdata->wallTime;
        }
        // Blocks of another rate or sample size cannot be summed with the group's.
        if (rate == m_mixRate && sdata->bytesPerSample == m_mixSampleSize) {
            // Each block is cut or padded to exactly one second, because conv2Float finds block k
            // at k × rate × size: at 32000 samples of 3 bytes, the second block starts at byte
            // 96000. The zero bytes add nothing to the sum.
            QByteArray second = sdata->data.left(rate * sdata->bytesPerSample);
            second.append(QByteArray(rate * sdata->bytesPerSample - second.size(), '\0'));
            m_mix.append(second);
            ++m_mixBlocks;
        }
        if (!groupClosed)
            return;
    }
    fillAudioBuffer();
    startOrResume();
}

void KvlAudio::mixGroup(const KvlAudioDeviceInfo &device)
{
    const unsigned int rate = m_filter.sampleRate();
    // The filter's rate can change between blocks, through handleEnableAudio for one; a group
    // gathered at another rate is dropped, as its block offsets would no longer fit.
    if (m_mixBlocks > 0 && rate > 0 && unsigned(m_mixRate) == rate) {
        std::vector<float> sum(rate);
        // The sum stays in float and is held to the output range only after scaling: 30000 + 10000
        // gives 40000, which scale −2 brings to 20000 without clipping.
        m_filter.conv2Float(&m_mix, sum.data(), rate, unsigned(m_mixBlocks));
        float *floats = sum.data();
        unsigned int n = rate;
        std::unique_ptr<float[]> resampled;
        const int r = int(rate);
        if (!device.isNull && (r > device.maximumSampleRate || r < device.minimumSampleRate)) {
            const int target
                = r > device.maximumSampleRate ? device.maximumSampleRate : device.minimumSampleRate;
            // Zeroed on creation, so points that procResampl places beyond the input and leaves
            // unwritten are silent.
            resampled = std::make_unique<float[]>(std::size_t(target));
            m_filter.procResampl(sum.data(), resampled.get(), r, float(target));
            floats = resampled.get();
            n = unsigned(target);
        }
        dataProcessF(floats, n);
    }
    m_mix.clear();
    m_mixBlocks = 0;
    m_mixSecond = 0;
}

// ---- conversion paths --------------------------------------------------------------------------

CIRFilter::FilterFn KvlAudio::chosenFilter() const
{
    // Any type other than IIR yields the FIR, so callers first check that a filter is wanted.
    return m_filter.irfilterPar().irType == IR_FILTER_IIR ? &CIRFilter::IIRFilter : &CIRFilter::FIRFilter;
}

void KvlAudio::dataProcess(QByteArray *bytes)
{
    const int type = m_filter.irfilterPar().irType;
    const unsigned size = m_filter.sampleSizeBytes();
    if (type == IR_FILTER_IIR || type == IR_FILTER_FIR) {
        if (size > 0 && unsigned(bytes->size()) >= size)
            m_filter.filterProc(bytes, &m_outBytes, chosenFilter(), unsigned(bytes->size()) / size, 1);
    } else if (type == IR_FILTER_NONE) {
        switch (m_filter.curFormat()) {
        case QAudioFormat::UInt8:
            convData2Int(bytes, &m_outBytes, 1);
            break;
        case QAudioFormat::Int16:
            convData2Int(bytes, &m_outBytes, 2);
            break;
        case QAudioFormat::Int32:
            convData2Int(bytes, &m_outBytes, 4);
            break;
        default:
            break;
        }
    }
}

// Overwrites the caller's floats: filter and gain both work in place.
void KvlAudio::dataProcessF(float *floats, unsigned int n)
{
    const int type = m_filter.irfilterPar().irType;
    if (type == IR_FILTER_IIR || type == IR_FILTER_FIR)
        m_filter.filterProcF(floats, &m_outBytes, chosenFilter(), n);
    else if (type == IR_FILTER_NONE && m_filter.curFormat() != QAudioFormat::Float)
        m_filter.float2Int(&m_outBytes, floats, n);
}

void KvlAudio::convData2Int(const QByteArray *in, QByteArray *out, int k)
{
    out->clear();
    const int size = m_filter.sampleSizeBytes();
    const int scale = m_filter.scale();
    // Equal sizes without gain are copied whole, so 4-byte samples keep all their bits; the path
    // below carries only the upper 16.
    if (scale == 0 && size == k) {
        *out = *in;
        return;
    }
    if (size < 1 || size > 4)
        return;
    const int64_t low = k == 1 ? 0 : k == 2 ? INT16_MIN : INT32_MIN;
    const int64_t high = k == 1 ? UINT8_MAX : k == 2 ? INT16_MAX : INT32_MAX;
    const char *p = in->constData();
    out->reserve(in->size() / size * k);
    // An incomplete sample at the end is left out: 7 bytes of 3-byte samples give two.
    for (qsizetype d = 0; d + size <= in->size(); d += size) {
        int64_t v = 0;
        // The bytes 56 34 12 (hex) give 0x1234, or 4660. Scale 2 makes it 18640, scale −3 makes it
        // 1553, since the division drops the fraction.
        if (size == 1)
            v = uint8_t(p[d]);
        else
            v = int16_t(uint16_t(uint8_t(p[d + size - 2])) | uint16_t(uint8_t(p[d + size - 1])) << 8);
        if (scale > 0)
            v *= int64_t(scale) * scale;
        else if (scale < 0)
            v /= -scale;
        // Held to the output's range: gain never wraps a sample around.
        v = std::clamp(v, low, high);
        // Lowest byte first: 18640 is 0x48D0, written as D0 48 for k = 2.
        for (int b = 0; b < k; ++b)
            out->append(char(uint8_t(uint64_t(v) >> (8 * b))));
    }
}
