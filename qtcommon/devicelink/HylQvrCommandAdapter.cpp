#include "qtcommon/devicelink/HylQvrCommandAdapter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "common/KvlLog.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

constexpr uint16_t kArrayDevType = 16;

const char *const kNoManager = "nullptr == m_manager - HylQvrCommandAdapter::sendSetTime";

// The value of a piece: quotes removed; with an end character, every one of them removed; then the
// text after the first ":" read as a signed 32-bit decimal, 0 when it is not one.
int32_t pieceValue(QString piece, QChar endChar)
{
    piece.remove(QLatin1Char('"'));
    if (!endChar.isNull())
        piece.remove(endChar);
    const qsizetype colon = piece.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        piece.remove(0, colon + 1);
    bool ok = false;
    const int32_t value = piece.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// A member serial sits inside an array of objects ("devs":[{"devSerial":101},{"devSerial":102}]), so
// braces and brackets surround it: the number right after "devSerial:" is the value.
int32_t memberSerial(QString piece)
{
    piece.remove(QLatin1Char('"'));
    static const QString key = QStringLiteral("devSerial:");
    const qsizetype at = piece.indexOf(key);
    if (at < 0)
        return 0;
    qsizetype end = at + key.size();
    const qsizetype start = end;
    if (end < piece.size() && (piece[end] == QLatin1Char('-') || piece[end] == QLatin1Char('+')))
        ++end;
    while (end < piece.size() && piece[end].isDigit())
        ++end;
    bool ok = false;
    const int32_t value = piece.mid(start, end - start).toInt(&ok);
    return ok ? value : 0;
}

bool isUnfilled(const HylDevice &device)
{
    return std::floor(device.sensitivity()) == 0.0f;
}

} // namespace

// ---- replies ----------------------------------------------------------------------------------

HylJobSettings HylQvrCommandAdapter::Reply::jobSettings() const
{
    HylJobSettings s;
    s.setWavLogStartTime(startTime);
    s.setWavRate(SampRate(uint32_t(wavSampRate)));
    s.setWavBitDepth(HylWavBitDepth(uint8_t(bitDepth)));
    s.setWavGain(uint32_t(gain));
    s.setWavLogMode(HylLogMode(uint16_t(wavLogMode)));
    s.setWavLogLen(uint32_t(wavLogLen));
    s.setFftRate(SampRate(uint32_t(fftRate)));
    s.setFftRef(fftRef);
    s.setFftPoints(uint32_t(fftPoints));
    s.setFftPointsBtw(uint32_t(fftSampsBtwn));
    s.setFftProcType(HylFftProc(uint16_t(fftProcType)));
    s.setFftAccum(uint32_t(fftAccum));
    s.setFftWeight(uint32_t(fftWeight));
    s.setFftLogMode(HylLogMode(uint16_t(fftLogMode)));
    s.setFftLogLen(uint32_t(fftLogLen));
    return s;
}

HylQvrCommandAdapter::Reply HylQvrCommandAdapter::readReply(const QByteArray &body)
{
    Reply r;
    int32_t ignored = 0;
    struct Key
    {
        const char *name;
        QChar endChar;
        int32_t *value;
    };
    // Tested in this order; a piece that holds several keys counts as the first.
    const Key keys[] = {
        {"serialNumber", QChar(), &r.serialNumber},
        {"currentTime", QLatin1Char('}'), &r.currentTime},
        {"devSerial", QChar(), nullptr},
        {"wavSampRate", QChar(), &r.wavSampRate},
        {"startTime", QChar(), &r.startTime},
        {"wavBitDepth", QChar(), &r.bitDepth},
        {"wavGain", QChar(), &r.gain},
        {"wavEndian", QChar(), &ignored},
        {"wavLogMode", QChar(), &r.wavLogMode},
        {"wavLogLen", QChar(), &r.wavLogLen},
        {"fftSampRate", QChar(), &r.fftRate},
        {"fftRef", QChar(), &r.fftRef},
        {"fftPts", QChar(), &r.fftPoints},
        {"fftSampsBtwn", QChar(), &r.fftSampsBtwn},
        {"fftProcType", QChar(), &r.fftProcType},
        {"fftAccum", QChar(), &r.fftAccum},
        {"fftWeight", QChar(), &r.fftWeight},
        {"fftLogMode", QChar(), &r.fftLogMode},
        {"fftLogLen", QChar(), &r.fftLogLen},
        {"gtnDevType", QChar(), &ignored},
        {"gtnControl", QChar(), &ignored},
        {"gtnWavLogMode", QChar(), &ignored},
        {"gtnFFTLogMode", QChar(), &ignored},
        {"gtnWavLogLen", QChar(), &ignored},
        {"gtnFFTLogLen", QChar(), &ignored},
        {"stopTime", QChar(), &ignored},
        {"isdLoggingEnabled", QChar(), &ignored},
    };

    const QStringList pieces = QString::fromUtf8(body).split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        for (const Key &key : keys) {
            if (!piece.contains(QLatin1String(key.name)))
                continue;
            if (!key.value) {
                const HylDeviceId id(HYL_DEV_PELLOW, uint16_t(memberSerial(piece)));
                if (std::find(r.devIds.begin(), r.devIds.end(), id) == r.devIds.end())
                    r.devIds.push_back(id);
                r.memberIdsSeen = true;
            } else {
                *key.value = pieceValue(piece, key.endChar);
                if (key.value == &r.wavSampRate)
                    r.wavSampRateSeen = true;
            }
            break;
        }
    }
    return r;
}

// ---- object -----------------------------------------------------------------------------------

HylQvrCommandAdapter::HylQvrCommandAdapter(HylConnectionType connType, QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(connType);
    m_webSocket = new CQVRWebSocket(QString(), QWebSocketProtocol::Version13, this);
    connect(m_webSocket, &CQVRWebSocket::signalWebSocketConnected, this,
            &HylQvrCommandAdapter::connectionOpen);
    connect(m_webSocket, &CQVRWebSocket::signalWebSocBinMesReceived, this,
            &HylQvrCommandAdapter::FillDevIdList);
}

HylQvrCommandAdapter::~HylQvrCommandAdapter()
{
    disconnect(m_webSocket, nullptr, this, nullptr);
    if (m_webSocket->state() != QAbstractSocket::UnconnectedState)
        m_webSocket->closeConnection();
    m_netEnabled = true;
    clearLists();
    if (m_managerLink)
        disconnect(m_managerLink);
    // Requests still under way are nobody's once the adapter is gone.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        QNetworkReply *reply = it.key();
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    m_pending.clear();
}

void HylQvrCommandAdapter::setNetHostInfo(const KvlNetHostInfo &hostInfo)
{
    m_hostInfo = hostInfo;
    m_webSocket->setHAddress(QHostAddress(QString::fromStdString(hostInfo.ipAddress().toString())));
}

void HylQvrCommandAdapter::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    if (m_manager || !manager)
        return;
    m_manager = manager;
    m_managerLink = connect(manager, &QNetworkAccessManager::finished, this,
                            &HylQvrCommandAdapter::handleNetWorkReplay);
}

void HylQvrCommandAdapter::openConnection()
{
    m_netEnabled = false;
    m_webSocket->openConnection();
}

void HylQvrCommandAdapter::closeConnection()
{
    if (m_webSocket->state() != QAbstractSocket::UnconnectedState)
        m_webSocket->closeConnection();
    m_netEnabled = true;
}

bool HylQvrCommandAdapter::isUnConnected() const
{
    return m_webSocket->state() == QAbstractSocket::UnconnectedState;
}

void HylQvrCommandAdapter::clearLists()
{
    m_pellowList.clear();
    m_devIdList.clear();
}

// ---- members ----------------------------------------------------------------------------------

void HylQvrCommandAdapter::fillPellowList()
{
    for (const HylDeviceId &id : m_devIdList) {
        auto member
            = std::make_shared<PellowDevice>(id.serialNo(), id.devType(), KvlNetHostInfo(), HylJobTagMap());
        member->setNetHostInfo(m_hostInfo);
        member->setCommsIfaceAddr(m_hostInfo.ipAddress());
        m_pellowList.push_back(std::move(member));
    }
}

void HylQvrCommandAdapter::FillDevIdList(const CQVRWebSocket::QVR_STREAM_STR &qvrStream)
{
    const CQVRWebSocket::QVR_STREAM_STR &r = qvrStream;
    HylDeviceId id(HYL_DEV_PELLOW, r.serialNo);
    id.setHostDevNo(m_qvrSerial);
    if (std::find(m_devIdList.begin(), m_devIdList.end(), id) != m_devIdList.end()) {
        const auto found = std::find_if(
            m_pellowList.begin(), m_pellowList.end(),
            [&r](const std::shared_ptr<HylDevice> &d) { return d && d->serial() == r.serialNo; });
        if (found != m_pellowList.end()) {
            const auto member = std::dynamic_pointer_cast<PellowDevice>(*found);
            if (member && isUnfilled(*member)) {
                member->setQvrChanhel(r.channel);
                member->setTemperature(float(r.temperature) * 0.1f);
                member->setBandWidth(r.bandWidth);
                member->setNumPtsFft(r.sampleRate);
                member->setSensitivity(float(r.sensitivity));
                member->setSpectrumVRef(float(r.refLevel));
                HylJobSettings job;
                job.setFftRate(SampRate(r.sampleRate));
                job.setWavRate(SampRate(r.sampleRate));
                job.setFftAccum(r.accumCount);
                job.setFftRef(r.refLevel);
                member->mergeJobSettings(job);
            }
        }
    }
    const bool anyUnfilled
        = std::any_of(m_pellowList.begin(), m_pellowList.end(),
                      [](const std::shared_ptr<HylDevice> &d) { return d && isUnfilled(*d); });
    if (!anyUnfilled)
        emit signalQvrDevListFilled();
}

// ---- requests ---------------------------------------------------------------------------------

bool HylQvrCommandAdapter::canSend() const
{
    if (!m_netEnabled)
        return false;
    if (!m_manager) {
        KVL_DEBUG("qvr") << kNoManager;
        return false;
    }
    return true;
}

void HylQvrCommandAdapter::sendGet(const QString &pathAndQuery, Request kind) const
{
    const QUrl url(QStringLiteral("http://") + QString::fromStdString(m_hostInfo.ipAddress().toString())
                       + pathAndQuery,
                   QUrl::TolerantMode);
    QNetworkReply *reply = m_manager->get(QNetworkRequest(url));
    m_pending.insert(reply, kind);
}

void HylQvrCommandAdapter::getCgiQvrConfig()
{
    if (!canSend())
        return;
    sendGet(QStringLiteral("/cgi-bin/DataCollection.cgi?"), Request::Config);
}

void HylQvrCommandAdapter::getCgiQvrArray()
{
    if (!canSend())
        return;
    clearLists();
    sendGet(QStringLiteral("/cgi-bin/Status.cgi?"), Request::Array);
}

QString HylQvrCommandAdapter::jobSetupQuery(const HylJobSettings &s)
{
    auto num = [](const char *key, qint64 value) {
        return QLatin1String(key) + QString::number(value) + QLatin1Char(',');
    };
    QString q = QStringLiteral("data={\"configuration\":{");
    q += QStringLiteral("\"isdLoggingEnabled\":1,");
    q += num("\"gtnDevType\":", kArrayDevType);
    q += QStringLiteral("\"viewport\":null,\"btn-apply\":null,");
    q += num("\"wavSampRate\":", int32_t(s.wavRate()));
    q += num("\"gtnWavLogMode\":", uint16_t(s.wavLogMode()));
    q += num("\"gtnWavLogLen\":", int32_t(s.wavLogLen()));
    q += num("\"gtnFFTLogMode\":", uint16_t(s.fftLogMode()));
    q += num("\"gtnFFTLogLen\":", int32_t(s.fftLogLen()));
    q += num("\"fftProcType\":", uint16_t(s.fftProcType()));
    q += QStringLiteral("\"fftDataRate\":0,");
    q += num("\"fftAccum\":", int32_t(s.fftAccum()));
    q += num("\"fftRef\":", s.fftRef());
    q += QStringLiteral("\"isdCheckBox\":null,\"delayCheckBox\":null,\"startCheckBox\":null,");
    q += num("\"startTime\":", s.wavLogStartTime());
    q += QStringLiteral("\"stopCheckBox\":null,");
    q += num("\"stopTime\":", uint32_t(uint32_t(s.wavLogStartTime()) + s.dutyCyclePeriod()));
    q += num("\"fftWeight\":", int32_t(s.fftWeight()));
    q += num("\"wavGain\":", int32_t(s.wavGain()));
    const int bitDepth = uint8_t(s.wavBitDepth());
    q += num("\"wavFmt\":", bitDepth + 128);
    q += num("\"wavEndian\":", uint8_t(s.wavByteOrder()));
    q += QStringLiteral("\"wavBitDepth\":") + QString::number(bitDepth);
    q += QStringLiteral("}}");
    return q;
}

void HylQvrCommandAdapter::cgiWriteJobSetup(const HylJobTagMap &map)
{
    if (!canSend())
        return;
    m_settings.mergeMap(map);
    sendGet(QStringLiteral("/cgi-bin/DataCollection.cgi?") + jobSetupQuery(m_settings), Request::Write);
}

void HylQvrCommandAdapter::sendSetTime(qint64 time) const
{
    if (!canSend())
        return;
    QString path = QStringLiteral("/cgi-bin/Operation.cgi");
    if (time > 0)
        path += QStringLiteral("?data={\"action\":\"synctime\",\"newtime\":") + QString::number(time)
                + QLatin1Char('}');
    sendGet(path, Request::Time);
}

// ---- reading the replies ----------------------------------------------------------------------

void HylQvrCommandAdapter::handleNetWorkReplay(QNetworkReply *reply)
{
    // Every adapter on the shared manager hears every reply; only the sender reads it, once.
    const auto it = m_pending.find(reply);
    if (it == m_pending.end())
        return;
    const Request kind = it.value();
    m_pending.erase(it);
    reply->deleteLater();
    if (!m_netEnabled)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        KVL_DEBUG("qvr") << reply->errorString();
        return;
    }
    const QByteArray body = reply->readAll();
    if (body.isEmpty())
        return;
    applyReply(readReply(body), kind);
}

void HylQvrCommandAdapter::applyReply(const Reply &reply, Request kind)
{
    if (!reply.known())
        return;
    const int serial = reply.serialNumber;
    const bool own = serial == int(m_qvrSerial);
    if (reply.memberIdsSeen) {
        std::vector<HylDeviceId> ids = reply.devIds;
        for (HylDeviceId &id : ids)
            id.setHostDevNo(uint16_t(serial));
        if (own) {
            m_devIdList = ids;
            fillPellowList();
            updateDevSetConfig(EnquireQvrCgi, kind != Request::Array);
        } else {
            emit signalQVRArrayRead(ids, serial);
        }
    }
    if (reply.wavSampRateSeen && reply.wavSampRate > 0) {
        HylJobSettings settings = reply.jobSettings();
        if (own) {
            m_settings.mergeMap(settings.map());
            updateDevSetConfig(EnquireQvrCgi, kind != Request::Array);
        } else {
            emit signalQVRSetConfigRead(settings, serial);
        }
    }
    if (reply.currentTime > 0)
        emit signalQvrTime(serial, reply.currentTime);
}

void HylQvrCommandAdapter::updateDevSetConfigRead(EnquireQvr origin)
{
    updateDevSetConfig(origin, true);
}

void HylQvrCommandAdapter::updateDevSetConfig(EnquireQvr origin, bool askArray)
{
    if (!m_pellowList.empty()) {
        if (const auto first = std::dynamic_pointer_cast<PellowDevice>(m_pellowList.front()))
            if (const std::shared_ptr<QvrDevice> array = first->QVR_KVL_Dev())
                array->mergeJobSettings(m_settings);
        for (const std::shared_ptr<HylDevice> &member : m_pellowList)
            member->mergeJobSettings(m_settings);
    }
    if (origin == EnquireQvrCgi && m_pellowList.empty()) {
        // An array status reply that still names no member must not ask for the array status again,
        // or a device without members would be asked in an endless loop.
        if (askArray)
            getCgiQvrArray();
        return;
    }
    emit signalQvrConfigRead(origin == EnquireQvrConfFile);
}
