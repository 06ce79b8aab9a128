/*
 * Puts a whole simulated device together from separate peers for control, streams, discovery and
 * web access, plus an FTP server, all set up from one SimDeviceConfig. Device type 16 gets the two
 * web peers in place of control and streams; other types get a control peer first and then the
 * rest. Job tags arriving on a control link are passed on to the stream peers and back to the
 * data-collect settings, so that both report the same rates. Peers that were not configured stay
 * null, and the methods check for that.
 */
#include "SimDevice.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

#include "FtpPyServer.h"
#include "LittleEndianBytes.h"
#include "hyiface/device/HylJobSettingsTag.h"

SimDevice::SimDevice(const SimDeviceConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    // A MAC left at its default is derived from the serial, so devices with different serials get
    // different ones. Serial 1234 is 0x04D2, which gives the last two bytes 0x04 and 0xD2.
    if (m_config.mac == DuzudEncoder::Mac{})
        m_config.mac
            = {0x02, 0x00, 0x00, 0x00, uint8_t(config.identity.serial >> 8), uint8_t(config.identity.serial)};
    const SimIdentity &id = m_config.identity;

    if (id.devType == 16) {
        // An empty list stands for two default members on channels 1 and 2.
        if (m_config.qvrMembers.isEmpty()) {
            SimQvrMember a;
            a.serial = 101;
            a.channel = 1;
            SimQvrMember b = a;
            b.serial = 102;
            b.channel = 2;
            m_config.qvrMembers = {a, b};
        }
        m_qvrHttp = std::make_unique<SimQvrHttpPeer>(m_config.address, id.serial, m_config.httpPort);
        m_qvrHttp->setMembers(m_config.qvrMembers);
        m_qvrWeb = std::make_unique<SimQvrWebSocketPeer>(m_config.address);
        m_qvrWeb->setMembers(m_config.qvrMembers);
        // Must be set before makeOthers, which would otherwise create the stream peers.
        m_config.streams = false;
    } else {
        makeControl();
    }
    makeOthers();
}

void SimDevice::makeControl()
{
    const SimIdentity &id = m_config.identity;
    // The job set-up the device reports is what its streams send: a job reads the rates back from it.
    const QList<ControlEncoder::Tag> streamTags{
        ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, uint32_t(m_config.wavRate)),
        ControlEncoder::scalarTag(WAVE_BIT_DEPTH, uint32_t(m_config.wavBits)),
        ControlEncoder::scalarTag(FFT_SAMPLE_RATE, uint32_t(m_config.fftRate))};
    m_control = std::make_unique<SimControlPeer>(m_config.address, id);
    m_control->setDataCollect(m_config.wavRate, m_config.wavBits, m_config.signal);
    m_control->setJobTags(streamTags);
    connect(m_control.get(), &SimControlPeer::jobSetupReceived, this, &SimDevice::applyJobTags);
    connect(m_control.get(), &SimControlPeer::frameReceived, this, [this](const SimFrame &frame) {
        // The answer goes out before the device goes down.
        if (frame.code == 'Y' && frame.crcOk && m_config.resetDownMs >= 0)
            QTimer::singleShot(50, this, [this] { restart(m_config.resetDownMs); });
    });
    if (!m_config.serialPort.isEmpty()) {
        m_serialControl = SimControlPeer::onSerialPort(m_config.serialPort, id);
        m_serialControl->setDataCollect(m_config.wavRate, m_config.wavBits, m_config.signal);
        m_serialControl->setJobTags(streamTags);
        // Tags from either link reach the same streams.
        connect(m_serialControl.get(), &SimControlPeer::jobSetupReceived, this, &SimDevice::applyJobTags);
    }
}

void SimDevice::makeOthers()
{
    const SimIdentity &id = m_config.identity;
    if (m_config.streams) {
        // One config serves all four streams in turn, so what is set for one stays for the next:
        // the epoch and sensor streams also carry the FFT rate.
        SimStreamConfig s;
        s.devType = id.devType;
        s.serial = id.serial;
        s.sensitivity = id.sensitivity;
        s.temperature = id.temperature;
        s.humidity = id.humidity;
        s.battPercent = id.battPercent;
        s.signal = m_config.signal;
        s.realTime = m_config.realTime;
        s.kind = SimStreamKind::Wav;
        s.sampleRate = m_config.wavRate;
        s.bits = m_config.wavBits;
        s.keyPerBlock = m_config.keyPerBlock;
        m_wav = std::make_unique<SimStreamPeer>(m_config.address, s);
        s.kind = SimStreamKind::Fft;
        s.sampleRate = m_config.fftRate;
        m_fft = std::make_unique<SimStreamPeer>(m_config.address, s);
        s.kind = SimStreamKind::Epoch;
        m_epoch = std::make_unique<SimStreamPeer>(m_config.address, s);
        s.kind = SimStreamKind::Sensor;
        m_sensor = std::make_unique<SimStreamPeer>(m_config.address, s);
    }
    if (m_config.discovery) {
        DuzudEncoder::NetSettings n;
        n.deviceType = id.devType;
        n.serial = id.serial;
        n.mac = m_config.mac;
        n.addressMode = 2;
        n.ip = m_config.address.toIPv4Address();
        // Only the first byte of the address counts as the network part.
        n.mask = 0xFF000000u;
        m_discovery = std::make_unique<SimDiscoveryPeer>(
            m_config.discoveryBind.isNull() ? m_config.address : m_config.discoveryBind, n);
    }
    if (!m_config.ftpRoot.isEmpty()) {
        m_ftp = std::make_unique<FtpPyServer>();
        // A failed start does not stop the set-up; errorString reports it later.
        m_ftpStarted = m_ftp->start(m_config.address.toString(), 21, m_config.ftpRoot, &m_ftpError);
    }
}

SimDevice::~SimDevice() = default;

// Lists the peers that exist, so callers need no null checks. The FTP server is not a SimPeer and
// is missing here, so faults do not reach it and errorString checks it separately.
QList<SimPeer *> SimDevice::peers() const
{
    QList<SimPeer *> out;
    // The type is spelled out because the pointers are of different classes and no common type
    // would be deduced.
    for (SimPeer *p : std::initializer_list<SimPeer *>{m_control.get(), m_serialControl.get(), m_wav.get(),
                                                       m_fft.get(), m_epoch.get(), m_sensor.get(),
                                                       m_discovery.get(), m_qvrHttp.get(), m_qvrWeb.get()})
        if (p)
            out.append(p);
    return out;
}

bool SimDevice::isReady() const
{
    return errorString().isEmpty();
}

QString SimDevice::errorString() const
{
    QStringList errors;
    for (SimPeer *p : peers())
        if (!p->isListening())
            errors.append(p->errorString());
    if (m_ftp && !m_ftpStarted)
        errors.append(QStringLiteral("FTP on port 21: ") + m_ftpError);
    return errors.join(QStringLiteral("; "));
}

void SimDevice::addFault(const SimFault &fault)
{
    for (SimPeer *p : peers())
        p->addFault(fault);
}

void SimDevice::clearFaults()
{
    for (SimPeer *p : peers())
        p->clearFaults();
}

// Acts out a reboot: new connections are refused, open ones are cut, and after downMs the faults
// are cleared. A negative downMs counts as 0, which brings the device back on the next turn of the
// event loop.
void SimDevice::restart(int downMs)
{
    ++m_restarts;
    // Comes before the disconnects, so that a host which reconnects at once is already refused.
    addFault({SimFault::Refuse, 0, -1});
    if (m_control)
        m_control->disconnectClients();
    for (SimStreamPeer *stream : {m_wav.get(), m_fft.get(), m_epoch.get(), m_sensor.get()})
        if (stream)
            stream->disconnectClients(true);
    if (m_qvrWeb)
        m_qvrWeb->disconnectClients();
    QTimer::singleShot(std::max(downMs, 0), this, [this] { clearFaults(); });
}

void SimDevice::applyJobTags(const QList<ControlEncoder::Tag> &tags)
{
    // The stream peers are created together, so this one check covers m_fft as well.
    if (!m_wav)
        return;
    // Starting from the current settings keeps every value that the request does not name.
    SimStreamConfig wav = m_wav->config();
    SimStreamConfig fft = m_fft->config();
    for (const ControlEncoder::Tag &t : tags) {
        // Only 4-byte values are read here; a tag of another size is passed over and the rest
        // still apply.
        if (t.value.size() != 4)
            continue;
        const uint32_t v = leU32At(t.value, 0);
        switch (t.key) {
        case 2:
            fft.sampleRate = int(v);
            break;
        case 4:
            fft.fftPoints = uint16_t(v);
            // The bins follow the points: 1024 points give 512 bins.
            fft.fftBins = uint16_t(v / 2);
            break;
        case 5:
            fft.samplesBetweenFfts = uint16_t(v);
            break;
        case 6:
            fft.procType = uint16_t(v);
            break;
        case 7:
            fft.fftAccum = uint16_t(v);
            break;
        case 14:
            wav.sampleRate = int(v);
            break;
        case 15:
            // Another depth is ignored and the old one stays.
            if (v == 16 || v == 24)
                wav.bits = int(v);
            break;
        default:
            break;
        }
    }
    m_wav->setConfig(wav);
    m_fft->setConfig(fft);
    // No block size is passed, so it goes back to the one derived from the rate. With an unchanged
    // rate and block size the sampling clock runs on.
    m_control->setDataCollect(wav.sampleRate, wav.bits, wav.signal);
    if (m_serialControl)
        m_serialControl->setDataCollect(wav.sampleRate, wav.bits, wav.signal);
}

// Writes the text line for a trigger's start or end. A start of trigger 1 could end in "Epoch 1,
// Seq 3, 100-1000 > 120dB, 10s", while an end stops after "Ended" and shows no sequence number.
QByteArray SimDevice::epochLine(uint8_t trigNum, bool started, uint64_t seq) const
{
    // The device clock is used, so a time set by the host shows in the line; a device without
    // control falls back to system time.
    const qint64 clock = m_control ? m_control->clock() : QDateTime::currentSecsSinceEpoch();
    const QByteArray when
        = QDateTime::fromSecsSinceEpoch(clock).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1();
    QByteArray line = when + ", SN" + QByteArray::number(m_config.identity.serial) + ", Epoch "
                      + QByteArray::number(trigNum) + ", ";
    if (!started)
        return line + "Ended";
    // Band, test and threshold of the trigger as set up (level record: number at byte 2, duration at
    // 4, band at 8 and 12, test at 16, threshold at 18).
    uint32_t minHz = 0, maxHz = 0, duration = 0;
    int threshold = 0;
    bool below = false;
    const QList<QByteArray> triggers = m_control ? m_control->triggers() : QList<QByteArray>();
    for (const QByteArray &r : triggers) {
        // Records count triggers from 0 and the line from 1, so number 0 matches trigNum 1. Twenty
        // bytes are needed to reach the end of the threshold. With no match the zeros above are
        // printed.
        if (r.size() >= 20 && uint8_t(r[2]) + 1 == trigNum) {
            duration = leU16At(r, 4);
            minHz = leU32At(r, 8);
            maxHz = leU32At(r, 12);
            // Kind 6 is the one written with "<".
            below = leU16At(r, 0) == 6;
            threshold = int16_t(leU16At(r, 18));
        }
    }
    return line + "Seq " + QByteArray::number(qulonglong(seq)) + ", " + QByteArray::number(minHz) + "-"
           + QByteArray::number(maxHz) + (below ? " < " : " > ") + QByteArray::number(threshold) + "dB, "
           + QByteArray::number(duration) + "s";
}

// Sends the epoch line and then updates the sensor stream, so both streams tell of the same event.
// Nothing happens on a device without streams.
void SimDevice::fireTrigger(uint8_t trigNum, bool started)
{
    if (!m_epoch)
        return;
    // The number also goes up for an end, though that line does not show it: a start, an end and
    // another start use 1, 2 and 3.
    m_epoch->sendEpochLine(epochLine(trigNum, started, ++m_epochSeq));
    SimStreamConfig s = m_sensor->config();
    // There are state slots for triggers 1 to 5 only; other numbers just send the line.
    if (trigNum >= 1 && trigNum <= 5) {
        // The count only grows: firing trigger 3 first makes it 3, and firing trigger 1 later
        // leaves it there.
        s.numTriggers = std::max<uint8_t>(s.numTriggers, trigNum);
        s.triggerStates[size_t(trigNum - 1)] = started ? 2 : 6;
        m_sensor->setConfig(s);
    }
}
