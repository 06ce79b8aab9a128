/*
 * Turns measured values into short text sentences and sends them as UDP datagrams, to the local
 * host unless the address is changed. Signals of the job controller drive it: a slot looks up the
 * job, checks its switches, builds the value fields, and has them framed and sent. No stream
 * setting is stored here, because getters and setters work on the settings of the current job or,
 * failing that, the file job. Without a job the getters give false or 0 and the setters do
 * nothing.
 */
#include "app/chart/CModelDataServer.h"

#include <QString>
#include <QUdpSocket>

#include "qtcommon/settings/CServerStreamSettings.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace {

// These numbers are part of the sentence, directly behind the message ID, and tell a receiver
// which fields follow. With ID ABC, type 1 and serial number 42 the sentence starts with $ABC1,42.
constexpr int kTypeTotalPower = 0;
constexpr int kTypeWaveStats = 1;

QByteArray numberField(double value)
{
    // The comma leads, so fields can simply be joined behind the header. Six significant digits
    // are kept: 123.456789 becomes 123.457. QString::number() ignores the locale, so the decimal
    // sign is a point and can't be mistaken for a separator.
    return QByteArray(",") + QString::number(value, 'g', 6).toLatin1();
}

} // namespace

CModelDataServer::CModelDataServer(std::shared_ptr<TarnJobController> jobCtrl, QObject *parent)
    : QObject(parent)
    , m_jobCtrl(std::move(jobCtrl))
    , m_hostAddr(QHostAddress::LocalHost)
    , m_socket(new QUdpSocket(this))
{
    connectSignals();
}

CModelDataServer::~CModelDataServer() = default;

std::shared_ptr<TarnJob> CModelDataServer::serverJob() const
{
    if (!m_jobCtrl)
        return nullptr;
    std::shared_ptr<TarnJob> job = m_jobCtrl->currentJob();
    return job ? job : m_jobCtrl->fileJob();
}

// The pointer leads into the job, but the shared pointer taken here ends with the call. Use the
// result at once and don't store it, as the job may be replaced.
CServerStreamSettings *CModelDataServer::settings() const
{
    const std::shared_ptr<TarnJob> job = serverJob();
    return job ? &job->srvStreamSettings() : nullptr;
}

void CModelDataServer::connectSignals()
{
    // Made once and kept: the program builds the server before it restores the last job, and the send
    // slots check the job's switches for every value.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &CModelDataServer::errorOccurred);
    if (!m_jobCtrl)
        return;
    m_powerConn = connect(m_jobCtrl.get(), &TarnJobController::signalTotalPower, this,
                          &CModelDataServer::streamTotalPower);
    m_statsConn = connect(m_jobCtrl.get(), &TarnJobController::waveStatsReady, this,
                          &CModelDataServer::handleWaveStatistics);
}

void CModelDataServer::updateStatsConnection()
{
    // Settings can only be found through a controller, so m_jobCtrl isn't null inside this branch.
    if (settings())
        m_jobCtrl->updateDevStreamers();
}

uint16_t CModelDataServer::UDPServerPort() const
{
    const CServerStreamSettings *s = settings();
    return s ? s->UDPServerPort() : 0;
}

bool CModelDataServer::isStreamSgnPower() const
{
    const CServerStreamSettings *s = settings();
    return s && s->isStreamSgnPower();
}

bool CModelDataServer::isUseDevAlias() const
{
    const CServerStreamSettings *s = settings();
    return s && s->isUseDevAlias();
}

bool CModelDataServer::isStreamSPLrms() const
{
    const CServerStreamSettings *s = settings();
    return s && s->isStreamSPLrms();
}

bool CModelDataServer::isStreamPeak() const
{
    const CServerStreamSettings *s = settings();
    return s && s->isStreamPeak();
}

bool CModelDataServer::isStreamSELcum() const
{
    const CServerStreamSettings *s = settings();
    return s && s->isStreamSELcum();
}

void CModelDataServer::setUseDevAlias(bool on)
{
    if (CServerStreamSettings *s = settings())
        s->setUseDevAlias(on);
}

void CModelDataServer::setUDPServerPort(uint16_t port)
{
    if (CServerStreamSettings *s = settings())
        s->setUDPServerPort(port);
}

void CModelDataServer::setStreamSELcum(bool on)
{
    if (CServerStreamSettings *s = settings()) {
        // The switch is stored before the update, so the controller already finds the new value.
        s->setStreamSELcum(on);
        updateStatsConnection();
    }
}

void CModelDataServer::setStreamPeak(bool on)
{
    if (CServerStreamSettings *s = settings()) {
        s->setStreamPeak(on);
        updateStatsConnection();
    }
}

void CModelDataServer::setStreamSPLrms(bool on)
{
    if (CServerStreamSettings *s = settings()) {
        s->setStreamSPLrms(on);
        updateStatsConnection();
    }
}

void CModelDataServer::setStreamSgnPower(bool on)
{
    if (CServerStreamSettings *s = settings())
        s->setStreamSgnPower(on);
}

void CModelDataServer::errorOccurred(QAbstractSocket::SocketError socketError)
{
    emit serverDataError(socketError);
}

void CModelDataServer::streamTotalPower(HylDeviceId devId, double val)
{
    // Holding the job for the whole slot keeps the settings reference below valid until the
    // datagram is sent.
    const std::shared_ptr<TarnJob> job = serverJob();
    if (!job || !job->srvStreamSettings().isStreamSgnPower())
        return;
    const CServerStreamSettings &s = job->srvStreamSettings();
    QByteArray datagram = numberField(val);
    finishDatagram(datagram, devId, s, kTypeTotalPower);
    send(datagram, s.UDPServerPort());
}

void CModelDataServer::handleWaveStatistics(std::shared_ptr<SWavStatistics> stats, HylDeviceId devId)
{
    const std::shared_ptr<TarnJob> job = serverJob();
    if (!stats || !job || !job->srvStreamSettings().isStatsStream())
        return;
    const CServerStreamSettings &s = job->srvStreamSettings();
    // A value switched off leaves its field empty: the sentence always has three value fields.
    QByteArray datagram;
    // With the peak switched off, an RMS of 120.5 and a cumulative SEL of 150 give ",120.5,,150".
    datagram += s.isStreamSPLrms() ? numberField(double(stats->splRmsDb)) : QByteArray(",");
    datagram += s.isStreamPeak() ? numberField(double(stats->peakDb)) : QByteArray(",");
    datagram += s.isStreamSELcum() ? numberField(double(stats->selCumDb)) : QByteArray(",");
    finishDatagram(datagram, devId, s, kTypeWaveStats);
    send(datagram, s.UDPServerPort());
}

// Replaces the bytes that would break a sentence: a dollar sign or a star would upset the
// checksum, a comma would shift the fields, and a control character could end the line early. One
// byte replaces one byte, so the length stays the same.
QByteArray CModelDataServer::sentenceSafe(const QByteArray &text)
{
    QByteArray safe = text;
    for (char &c : safe) {
        // Where char is signed, the bytes of non-ASCII letters are negative and would pass for
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '$' || c == '*' || c == ',' || byte < 0x20 || byte == 0x7F)
            c = kReplacement;
    }
    return safe;
}

void CModelDataServer::prependHeader(QByteArray &body, const HylDeviceId &devId,
                                     const CServerStreamSettings &settings, int type)
{
    const std::string alias = devId.alias();
    // An empty alias falls back to the serial number, so the device field isn't left blank.
    const QByteArray device = settings.isUseDevAlias() && !alias.empty()
                                  ? sentenceSafe(QByteArray::fromStdString(alias))
                                  : QByteArray::number(devId.serialNo());
    // No comma follows the device, because the body already begins with one.
    const QByteArray header = QByteArray("$") + sentenceSafe(QByteArray::fromStdString(settings.messageID()))
                              + QByteArray::number(type) + ',' + device;
    body.prepend(header);
}

// The checksum is the XOR of the characters between the dollar sign and the star, both left out,
// written as two upper-case hex digits. For $A1,7 it is 41 ^ 31 ^ 2C ^ 37 = 6B, which gives
// $A1,7*6B.
void CModelDataServer::appendChecksum(QByteArray &datagram)
{
    uint8_t checksum = 0;
    bool started = false;
    bool starFound = false;
    for (const char c : std::as_const(datagram)) {
        if (c == '*') {
            starFound = true;
            break;
        }
        if (c == '$') {
            started = true;
            continue;
        }
        if (started)
            checksum ^= static_cast<uint8_t>(c);
    }
    if (!starFound)
        datagram += '*';
    // Padding keeps the width fixed: a checksum of 5 is written as 05.
    datagram += QByteArray::number(checksum, 16).toUpper().rightJustified(2, '0');
    datagram += "\r\n";
}

void CModelDataServer::finishDatagram(QByteArray &body, const HylDeviceId &devId,
                                      const CServerStreamSettings &settings, int type)
{
    // The header has to be in place first, since the checksum covers it.
    prependHeader(body, devId, settings, type);
    appendChecksum(body);
}

void CModelDataServer::send(const QByteArray &datagram, uint16_t port)
{
    // A negative result means that the datagram wasn't sent. Success says only that the system
    // took it, not that a receiver got it.
    if (m_socket->writeDatagram(datagram, m_hostAddr, port) < 0)
        emit serverDataError(m_socket->error());
}
