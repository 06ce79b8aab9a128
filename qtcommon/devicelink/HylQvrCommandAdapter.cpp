/*
 * Keeps the job settings and member list of one QVR device in step with the device, over HTTP, FTP
 * and a web socket. An HTTP request is noted in m_pending with its kind; its reply is parsed by
 * readReply and applied by applyReply. The configuration file is either read through queued FTP
 * commands or downloaded, edited and uploaded again by ftpWriteConfig. Both ways work on
 * m_settings, m_devIdList and m_pellowList, and web socket messages fill in the members' details.
 * HTTP requests go out only while m_netEnabled is set, which openConnection clears and
 * closeConnection sets.
 */
#include "qtcommon/devicelink/HylQvrCommandAdapter.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "common/KvlIniFile.h"
#include "common/KvlLog.h"
#include "qtcommon/ftp/CFtpProc.h"
#include "qtcommon/ftp/QFtp.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace {

constexpr uint16_t kArrayDevType = HYL_DEV_QVR;

constexpr int kFtpInactivityMs = 10000;
const char *const kNoManager = "nullptr == m_manager - HylQvrCommandAdapter::sendSetTime";
const QString kConfigRemote = QStringLiteral("/Config/JOBSETUP.CFG");
const QString kConfigTransfer = QStringLiteral("Config/JOBSETUP.CFG");
// Joins the two sides of a transfer entry, source first: remote then local for a download, local
// then remote for an upload.
const QString kEntrySeparator = QStringLiteral("<|>");

// The value of a piece: quotes removed; with an end character, every one of them removed; then the
// text after the first ":" read as a signed 32-bit decimal, 0 when it is not one.
int32_t pieceValue(QString piece, QChar endChar)
{
    // Example: "currentTime":1700000000}} with the end character } gives 1700000000. Without that
    // end character the braces would stay in the number and the result would be 0.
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
    // The start is taken before the sign, so the sign is part of the number. From
    // {"devSerial":101}] the digits 101 are read and the scan stops at the brace; with no digit at
    // all the result is 0.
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
    // A member counts as unfilled while its sensitivity is at least 0 and below 1. FillDevIdList
    // sets the sensitivity from the stream, which is what turns a member into a filled one.
    return std::floor(device.sensitivity()) == 0.0f;
}

} // namespace

// ---- replies ----------------------------------------------------------------------------------

HylJobSettings HylQvrCommandAdapter::Reply::jobSettings() const
{
    // The reply's numbers are signed 32-bit; the casts bring them to the width of each setting, so
    // a number too large for a narrow type keeps only its low bits.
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
        // Where the number goes; null marks the member serial, which is collected into a list
        // instead.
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

    // The body is not parsed as JSON but cut at every comma, so a piece may still carry the braces
    // and outer names around its key. That is why keys are searched for inside a piece rather than
    // compared with it.
    const QStringList pieces = QString::fromUtf8(body).split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        for (const Key &key : keys) {
            // The search is case-sensitive, and the table relies on it: "gtnWavLogMode" does not
            // contain "wavLogMode", so the gtn keys reach their own entries and do not overwrite
            // the plain ones.
            if (!piece.contains(QLatin1String(key.name)))
                continue;
            if (!key.value) {
                // A serial that cannot be read becomes 0, and only the low 16 bits of a larger one
                // are kept.
                const HylDeviceId id(HYL_DEV_PELLOW, uint16_t(memberSerial(piece)));
                if (std::find(r.devIds.begin(), r.devIds.end(), id) == r.devIds.end())
                    r.devIds.push_back(id);
                // Set for a repeated serial as well: it says that the reply lists members, not
                // that a new one was found.
                r.memberIdsSeen = true;
            } else {
                *key.value = pieceValue(piece, key.endChar);
                // Lets applyReply tell a reply that carries job settings from one that only
                // carries members or the time.
                if (key.value == &r.wavSampRate)
                    r.wavSampRateSeen = true;
            }
            break;
        }
    }
    return r;
}

// ---- configuration file -----------------------------------------------------------------------

const std::map<int, std::string> &HylQvrCommandAdapter::cfgKeys()
{
    // The numbers are positions: configValues lists its values in this same order, and the last
    // key, the member serials, is the one at kSerialsKey. A key added or moved here needs the same
    // change there.
    static const std::map<int, std::string> keys{
        {0, "$AUX_PIN"},
        {1, "$LOG_START_TIME"},
        {2, "$FFT_SAMPLE_RATE"},
        {3, "$FFT_REF_LEVEL"},
        {4, "$FFT_TYPE"},
        {5, "$FFT_ACCUM"},
        {6, "$FFT_WEIGHT"},
        {7, "$FFT_LOG_MODE"},
        {8, "$FFT_LOG_LENGTH"},
        {9, "$DUTY_CYCLE_TIME"},
        {10, "$DUTY_RUN_TIME"},
        {11, "$DUTY_IGNORE_TIME_CHANGE"},
        {12, "$WAVE_SAMPLE_RATE"},
        {13, "$WAVE_BIT_DEPTH"},
        {14, "$WAVE_GAIN"},
        {15, "$WAVE_ENDIAN"},
        {16, "$WAVE_LOG_MODE"},
        {17, "$WAVE_LOG_LENGTH"},
        {18, "$AUX_MSG"},
        {19, "$ARRAY_DEV_TYPE"},
        {20, "$ARRAY_CTRL_MODE"},
        {21, "$ARRAY_WAVE_LOG_MODE"},
        {22, "$ARRAY_FFT_LOG_MODE"},
        {23, "$ARRAY_EPOCH_LOG_MODE"},
        {24, "$ARRAY_WAVE_LOG_LENGTH"},
        {25, "$ARRAY_FFT_LOG_LENGTH"},
        {26, "$ARRAY_NETMASK"},
        {27, "$ARRAY_GATEWAY"},
        {28, "$ARRAY_DNS"},
        {29, "$ARRAY_CONSERVE_BATT"},
        {30, "$ARRAY_LOG_START_TIME"},
        {31, "$ARRAY_DUTY_CYCLE_TIME"},
        {32, "$ARRAY_DUTY_RUN_TIME"},
        {33, "$ARRAY_DUTY_DATA_TYPE"},
        {34, "$ARRAY_LOG_STOP_TIME"},
        {35, "$ARRAY_SERIALS"},
    };
    return keys;
}

void HylQvrCommandAdapter::readConfigText(const QByteArray &text, uint16_t hostSerial,
                                          std::vector<HylDeviceId> &ids, HylJobSettings &settings)
{
    using Setter = void (*)(HylJobSettings &, int32_t);
    // The keys a read takes, and what each sets.
    static const std::map<std::string, Setter> readers{
        {"$LOG_START_TIME",
         [](HylJobSettings &s, int32_t v) {
             s.setWavLogStartTime(v);
         }},
        {"$FFT_SAMPLE_RATE",
         [](HylJobSettings &s, int32_t v) {
             s.setFftRate(SampRate(uint32_t(v)));
         }},
        {"$FFT_REF_LEVEL",
         [](HylJobSettings &s, int32_t v) {
             s.setFftRef(v);
         }},
        {"$FFT_TYPE",
         [](HylJobSettings &s, int32_t v) {
             s.setFftProcType(HylFftProc(uint16_t(v)));
         }},
        {"$FFT_ACCUM",
         [](HylJobSettings &s, int32_t v) {
             s.setFftAccum(uint32_t(v));
         }},
        {"$FFT_WEIGHT",
         [](HylJobSettings &s, int32_t v) {
             s.setFftWeight(uint32_t(v));
         }},
        {"$DUTY_CYCLE_TIME",
         [](HylJobSettings &s, int32_t v) {
             s.setDutyCyclePeriod(uint32_t(v));
         }},
        {"$DUTY_IGNORE_TIME_CHANGE",
         [](HylJobSettings &s, int32_t v) {
             s.setDutyCycleIgn(uint32_t(v));
         }},
        {"$WAVE_SAMPLE_RATE",
         [](HylJobSettings &s, int32_t v) {
             s.setWavRate(SampRate(uint32_t(v)));
         }},
        {"$WAVE_BIT_DEPTH",
         [](HylJobSettings &s, int32_t v) {
             s.setWavBitDepth(HylWavBitDepth(uint8_t(v)));
         }},
        {"$WAVE_GAIN",
         [](HylJobSettings &s, int32_t v) {
             s.setWavGain(uint32_t(v));
         }},
        {"$WAVE_ENDIAN",
         [](HylJobSettings &s, int32_t v) {
             s.setWavByteOrder(HylByteOrder(uint8_t(v)));
         }},
        {"$AUX_MSG",
         [](HylJobSettings &s, int32_t v) {
             s.setAuxFunc(AuxPinFunc(uint16_t(v)));
         }},
        {"$ARRAY_WAVE_LOG_MODE",
         [](HylJobSettings &s, int32_t v) {
             // The log modes and log lengths are taken from the $ARRAY_ keys alone; the plain
             // $WAVE_LOG_MODE and $WAVE_LOG_LENGTH have no reader and are skipped.
             s.setWavLogMode(HylLogMode(uint16_t(v)));
         }},
        {"$ARRAY_FFT_LOG_MODE",
         [](HylJobSettings &s, int32_t v) {
             s.setFftLogMode(HylLogMode(uint16_t(v)));
         }},
        {"$ARRAY_WAVE_LOG_LENGTH",
         [](HylJobSettings &s, int32_t v) {
             s.setWavLogLen(uint32_t(v));
         }},
        {"$ARRAY_FFT_LOG_LENGTH",
         [](HylJobSettings &s, int32_t v) {
             s.setFftLogLen(uint32_t(v));
         }},
        {"$ARRAY_LOG_START_TIME",
         [](HylJobSettings &s, int32_t v) {
             // Sets the same value as $LOG_START_TIME, so when a file holds both, the line further
             // down wins. The two duty cycle time keys share a setting in the same way.
             s.setWavLogStartTime(v);
         }},
        {"$ARRAY_DUTY_CYCLE_TIME",
         [](HylJobSettings &s, int32_t v) {
             s.setDutyCyclePeriod(uint32_t(v));
         }},
    };
    // The text is gone through twice, first for the member serials and then for the single-number
    // settings. Ids are added to what the list already holds, so a caller wanting just this file's
    // members empties it first.
    const QByteArray serialsKey = QByteArray::fromStdString(cfgKeys().at(kSerialsKey));
    const QList<QByteArray> lines = text.split('\n');

    for (const QByteArray &line : lines) {
        if (!line.contains(serialsKey))
            continue;
        // The list starts after the key and its "="; a line of the key alone holds none.
        QList<QByteArray> pieces = line.mid(serialsKey.size() + 1).split(',');
        // What follows the last "," counts only when it holds more than the line's end.
        if (!pieces.isEmpty() && pieces.last().trimmed().isEmpty())
            pieces.removeLast();
        for (const QByteArray &piece : pieces) {
            bool ok = false;
            // Trimming takes off the carriage return of a "\r\n" line end. A number beyond 32 bits
            // counts as 0, and a smaller one keeps its low 16 bits: 65637 becomes 101.
            const qulonglong number = piece.trimmed().toULongLong(&ok);
            const uint16_t serial = ok && number <= 0xFFFFFFFFull ? uint16_t(number) : 0;
            HylDeviceId id(HYL_DEV_PELLOW, serial);
            // Set before the search below, so the new id is compared in the same form as the ids
            // already stored.
            id.setHostDevNo(hostSerial);
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
    }
    for (const QByteArray &line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // The text before the first "=" must match a key exactly, spaces included: "$WAVE_GAIN =2"
        // is skipped. Lines with unknown keys are passed over, which leaves the settings they
        // might mean untouched.
        const auto reader = readers.find(line.left(eq).toStdString());
        if (reader == readers.end())
            continue;
        bool ok = false;
        const int32_t value = line.mid(eq + 1).trimmed().toInt(&ok);
        // A known key with an unreadable value still sets its setting, to 0.
        reader->second(settings, ok ? value : 0);
    }
}

std::vector<std::pair<std::string, std::string>> HylQvrCommandAdapter::configValues(const HylJobSettings &s)
{
    // Position i is the value of key number i in cfgKeys, 35 values for keys 0 to 34. Plain
    // numbers stand where no job setting feeds the key. Several settings appear twice, once for
    // the plain key and once for its $ARRAY_ counterpart, such as the start time at 1 and 30.
    const qint64 values[] = {
        0,
        s.wavLogStartTime(),
        int32_t(s.fftRate()),
        s.fftRef(),
        uint16_t(s.fftProcType()),
        int32_t(s.fftAccum()),
        int32_t(s.fftWeight()),
        0,
        1,
        int32_t(s.dutyCyclePeriod()),
        0,
        0,
        int32_t(s.wavRate()),
        uint8_t(s.wavBitDepth()),
        int32_t(s.wavGain()),
        uint8_t(s.wavByteOrder()),
        uint16_t(s.wavLogMode()),
        int32_t(s.wavLogLen()),
        uint16_t(s.auxFunc()),
        kArrayDevType,
        1,
        uint16_t(s.wavLogMode()),
        uint16_t(s.fftLogMode()),
        0,
        int32_t(s.wavLogLen()),
        int32_t(s.fftLogLen()),
        0,
        0,
        0,
        0,
        s.wavLogStartTime(),
        int32_t(s.dutyCyclePeriod()),
        0,
        0,
        0,
    };
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(kSerialsKey);
    // Stops before kSerialsKey, whose value is a list; handleLoadingQVRConfFinished writes that
    // one itself.
    for (int i = 0; i < kSerialsKey; ++i)
        out.emplace_back(cfgKeys().at(i), std::to_string(values[i]));
    return out;
}

int HylQvrCommandAdapter::getFtpQvrFileConfig()
{
    // These calls only queue commands and return their ids at once; the work happens later in the
    // event loop. The id of the get is therefore known before its first signal and lets the
    // handlers tell it from the other commands.
    m_ftp->connectToHost(QString::fromStdString(m_hostInfo.ipAddress().toString()), 21);
    m_ftp->login(QString(), QString());
    // With no target device given, the file's bytes are announced by readyRead and fetched in
    // ftpReadConfig.
    m_configGetId = m_ftp->get(kConfigRemote, nullptr, QFtp::Binary);
    return m_ftp->close();
}

void HylQvrCommandAdapter::ftpReadConfig()
{
    // Bytes of an earlier read still under way when a new one was queued are not this file's.
    const QByteArray bytes = m_ftp->readAll();
    // The bytes were taken out of the connection in either case; they are kept only while the
    // latest queued get is the running command.
    if (m_ftp->currentId() == m_configGetId)
        takeConfigBytes(bytes);
}

void HylQvrCommandAdapter::ftpCommandFinished(int id, bool error)
{
    if (id == m_configGetId) {
        // Forgotten before the result is handled, so no later command can match it.
        m_configGetId = -1;
        finishConfigRead(error);
    }
}

void HylQvrCommandAdapter::takeConfigBytes(const QByteArray &bytes)
{
    m_configBytes += bytes;
}

void HylQvrCommandAdapter::finishConfigRead(bool failed)
{
    // The file is read whole: a list of members cut between two pieces would lose members.
    const QByteArray text = m_configBytes;
    // Emptied before the failure check, so a broken read leaves nothing behind for the next one.
    m_configBytes.clear();
    if (failed) {
        KVL_DEBUG("qvr") << "QVR CONFIG read failed: " << m_ftp->errorString();
        return;
    }
    // The old members are given up only now that a complete file is here; after a failed read they
    // stay. The order below matters: the ids are read first, and the member devices are then built
    // from them.
    clearLists();
    KVL_DEBUG("qvr") << text.toStdString();
    readConfigText(text, m_qvrSerial, m_devIdList, m_settings);
    fillPellowList();
    updateDevSetConfigRead(EnquireQvrConfFile);
}

QString HylQvrCommandAdapter::configCopyPath() const
{
    // The dots of the address become underscores and the result is part of the file name, so
    // devices with different addresses do not share a local copy.
    const QString address = QString::fromStdString(m_hostInfo.ipAddress().toString())
                                .replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + address
           + QStringLiteral("___") + QStringLiteral("JOBSETUP.CFG");
}

void HylQvrCommandAdapter::setFtpTimeouts(int connectTimeoutMs, int stallSeconds)
{
    // Remembered because the transfer object is created only at the first write; one that exists
    // already gets the new times directly.
    m_ftpConnectTimeoutMs = connectTimeoutMs;
    m_ftpStallSeconds = stallSeconds;
    if (m_ftpProc)
        m_ftpProc->setTimeouts(connectTimeoutMs, stallSeconds);
}

void HylQvrCommandAdapter::ftpWriteConfig(const HylJobTagMap &map)
{
    m_settings.setMap(map);
    if (!m_ftpProc) {
        m_ftpProc = std::make_shared<CFtpProc>();
        // A negative connect timeout stands for "not set" and leaves the transfer object's own
        // times in force.
        if (m_ftpConnectTimeoutMs >= 0)
            m_ftpProc->setTimeouts(m_ftpConnectTimeoutMs, m_ftpStallSeconds);
    }
    m_ftpProc->setIpAddr(QString::fromStdString(m_hostInfo.ipAddress().toString()));

    const QString local = configCopyPath();
    QDir().mkpath(QFileInfo(local).absolutePath());
    // An earlier copy must go first, or a download that brings nothing could leave the old file to
    // be edited and sent back.
    if (QFile::exists(local))
        QFile::remove(local);
    // The device's present file is fetched and edited rather than written from nothing, so entries
    // this class does not know survive.
    m_ftpProc->setDownLoadList({kConfigTransfer + kEntrySeparator + local});
    const bool loaded = m_ftpProc->downLoad();
    // Nothing has been sent yet at this point: a failed download, or a copy that cannot be read or
    // written, leaves the device's file as it was.
    if (!handleLoadingQVRConfFinished(loaded, local) || !loaded)
        return;
    m_ftpProc->setDownLoadList({local + kEntrySeparator + kConfigTransfer});
    const bool uploaded = m_ftpProc->upLoad();
    KVL_DEBUG("qvr") << "QVR CONFIG upload " << (uploaded ? "true" : "false");
    // The reset is asked for only after a successful upload.
    if (uploaded)
        emit signalResetQVR(HylDeviceId(HylDeviceType(kArrayDevType), m_qvrSerial, m_hostInfo));
}

bool HylQvrCommandAdapter::handleLoadingQVRConfFinished(bool ok, const QString &path)
{
    if (!ok) {
        KVL_DEBUG("qvr") << "Error of the file QVR CONFIG loading: " << path;
        return false;
    }
    KvlIniDocument document;
    KvlIniFileReader reader(path.toStdString(), false);
    if (!reader.read(document))
        return false;
    // The keys belong to the global section. Existing values of the known keys are replaced, and
    // other entries stay as they were read.
    KvlIniSection &global = document[KvlIniDocument::kGlobal];
    for (const auto &[key, value] : configValues(m_settings))
        global[key] = value;
    std::string serials;
    // Members 101 and 102 give "101,102", with the comma only between serials; without members the
    // value is empty. readConfigText reads the list back in this form.
    for (const HylDeviceId &id : m_devIdList)
        serials += (serials.empty() ? "" : ",") + std::to_string(id.serialNo());
    global[m_cfgKeys.at(kSerialsKey)] = serials;
    if (path.isEmpty())
        return false;
    KvlIniFileWriter writer(path.toStdString());
    writer.setPrettyPrint(false);
    return writer.write(document);
}

// ---- object -----------------------------------------------------------------------------------

HylQvrCommandAdapter::HylQvrCommandAdapter(HylConnectionType connType, QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(connType);
    m_cfgKeys = cfgKeys();
    m_webSocket = new CQVRWebSocket(QString(), QWebSocketProtocol::Version13, this);
    connect(m_webSocket, &CQVRWebSocket::signalWebSocketConnected, this,
            &HylQvrCommandAdapter::connectionOpen);
    connect(m_webSocket, &CQVRWebSocket::signalWebSocBinMesReceived, this,
            &HylQvrCommandAdapter::FillDevIdList);
    m_ftp = std::make_shared<QFtp>();
    // A device that accepts and then says nothing must not hold the queued read for ever.
    m_ftp->setInactivityTimeout(kFtpInactivityMs);
    // Collecting starts afresh when the get itself begins, not when it is queued, so remains of an
    // earlier read cannot end up in front of the file.
    connect(m_ftp.get(), &QFtp::commandStarted, this, [this](int id) {
        if (id == m_configGetId)
            m_configBytes.clear();
    });
    connect(m_ftp.get(), &QFtp::commandFinished, this, &HylQvrCommandAdapter::ftpCommandFinished);
    connect(m_ftp.get(), &QFtp::readyRead, this, &HylQvrCommandAdapter::ftpReadConfig);
}

HylQvrCommandAdapter::~HylQvrCommandAdapter()
{
    // Cut off first, so that closing the socket or destroying the FTP object cannot call back into
    // an adapter that is being taken apart.
    disconnect(m_webSocket, nullptr, this, nullptr);
    disconnect(m_ftp.get(), nullptr, this, nullptr);
    if (m_webSocket->state() != QAbstractSocket::UnconnectedState)
        m_webSocket->closeConnection();
    m_netEnabled = true;
    clearLists();
    // Must come before the aborts below: abort makes the manager emit finished, and
    // handleNetWorkReplay would then erase entries from m_pending while the loop walks it.
    if (m_managerLink)
        disconnect(m_managerLink);
    // Requests still under way are nobody's once the adapter is gone.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        QNetworkReply *reply = it.key();
        // Also drops the handler for the reply's destruction, which would otherwise change
        // m_pending inside the loop or reach for the adapter after its end.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    m_pending.clear();
}

void HylQvrCommandAdapter::setNetHostInfo(const KvlNetHostInfo &hostInfo)
{
    m_hostInfo = hostInfo;
    // The socket is given the address here; the HTTP and FTP calls take it from m_hostInfo each
    // time they run.
    m_webSocket->setHAddress(QHostAddress(QString::fromStdString(hostInfo.ipAddress().toString())));
}

void HylQvrCommandAdapter::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    // The first manager stays for good. A null or a second one is ignored, so finished is
    // connected just once.
    if (m_manager || !manager)
        return;
    m_manager = manager;
    m_managerLink = connect(manager, &QNetworkAccessManager::finished, this,
                            &HylQvrCommandAdapter::handleNetWorkReplay);
}

void HylQvrCommandAdapter::openConnection()
{
    // From here until closeConnection no HTTP request is sent, and replies to earlier requests are
    // dropped when they arrive.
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
    // Adds one device per id without emptying the list first; finishConfigRead, for one, calls
    // clearLists before it.
    for (const HylDeviceId &id : m_devIdList) {
        auto member
            = std::make_shared<PellowDevice>(id.serialNo(), id.devType(), KvlNetHostInfo(), HylJobTagMap());
        // A member is reached through the QVR device, so it gets that device's network data and
        // not one of its own.
        member->setNetHostInfo(m_hostInfo);
        member->setCommsIfaceAddr(m_hostInfo.ipAddress());
        m_pellowList.push_back(std::move(member));
    }
}

void HylQvrCommandAdapter::FillDevIdList(const CQVRWebSocket::QVR_STREAM_STR &qvrStream)
{
    const CQVRWebSocket::QVR_STREAM_STR &r = qvrStream;
    HylDeviceId id(HYL_DEV_PELLOW, r.serialNo);
    // The stored ids carry the host's serial, so the one built from the stream needs it too before
    // the search. Messages from members that are not listed fill nothing in.
    id.setHostDevNo(m_qvrSerial);
    if (std::find(m_devIdList.begin(), m_devIdList.end(), id) != m_devIdList.end()) {
        const auto found = std::find_if(
            m_pellowList.begin(), m_pellowList.end(),
            [&r](const std::shared_ptr<HylDevice> &d) { return d && d->serial() == r.serialNo; });
        if (found != m_pellowList.end()) {
            const auto member = std::dynamic_pointer_cast<PellowDevice>(*found);
            // Only an unfilled member takes the values; once its sensitivity reaches 1, later
            // messages leave it alone.
            if (member && isUnfilled(*member)) {
                member->setQvrChanhel(r.channel);
                // The stream gives tenths of a degree: 215 becomes 21.5.
                member->setTemperature(float(r.temperature) * 0.1f);
                member->setBandWidth(r.bandWidth);
                member->setNumPtsFft(r.sampleRate);
                member->setSensitivity(float(r.sensitivity));
                member->setSpectrumVRef(float(r.refLevel));
                // Starts from fresh settings and sets just what the stream tells, then merges them
                // into what the member already has.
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
    // Emitted again with every message once all members are filled, and also while the list is
    // empty, since then none is unfilled.
    if (!anyUnfilled)
        emit signalQvrDevListFilled();
}

// ---- requests ---------------------------------------------------------------------------------

bool HylQvrCommandAdapter::canSend() const
{
    if (!m_netEnabled)
        return false;
    // The logged text names sendSetTime whichever request was refused, because all of them share
    // this check.
    if (!m_manager) {
        KVL_DEBUG("qvr") << kNoManager;
        return false;
    }
    return true;
}

void HylQvrCommandAdapter::sendGet(const QString &pathAndQuery, Request kind) const
{
    // The JSON in the query holds raw quotes and braces; tolerant parsing accepts them where
    // strict parsing would reject the address.
    const QUrl url(QStringLiteral("http://") + QString::fromStdString(m_hostInfo.ipAddress().toString())
                       + pathAndQuery,
                   QUrl::TolerantMode);
    QNetworkReply *reply = m_manager->get(QNetworkRequest(url));
    // Noted right after sending: finished is delivered later from the event loop, so the entry is
    // there when handleNetWorkReplay looks for it.
    m_pending.insert(reply, kind);
    // The manager owns its replies: when it goes first, they go with it and must leave the list, or the
    // destructor would abort a reply that no longer exists.
    connect(reply, &QObject::destroyed, this, [this, reply] { m_pending.remove(reply); });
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
    // Emptied only once the request can really go out; a refused one keeps the known members. The
    // reply then fills empty lists, so no member appears twice.
    clearLists();
    sendGet(QStringLiteral("/cgi-bin/Status.cgi?"), Request::Array);
}

QString HylQvrCommandAdapter::jobSetupQuery(const HylJobSettings &s)
{
    // Writes one field and the comma after it. The key is passed complete with its quotes and
    // colon.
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
    // Added as unsigned 32-bit numbers, where passing the upper end wraps round and is well
    // defined: a start of 1000 and a period of 600 give 1600.
    q += num("\"stopTime\":", uint32_t(uint32_t(s.wavLogStartTime()) + s.dutyCyclePeriod()));
    q += num("\"fftWeight\":", int32_t(s.fftWeight()));
    q += num("\"wavGain\":", int32_t(s.wavGain()));
    const int bitDepth = uint8_t(s.wavBitDepth());
    // The format number is the bit depth plus 128, so 24 bits are sent as 152.
    q += num("\"wavFmt\":", bitDepth + 128);
    q += num("\"wavEndian\":", uint8_t(s.wavByteOrder()));
    // The last field is put together by hand, since num would leave a comma before the closing
    // braces.
    q += QStringLiteral("\"wavBitDepth\":") + QString::number(bitDepth);
    q += QStringLiteral("}}");
    return q;
}

void HylQvrCommandAdapter::cgiWriteJobSetup(const HylJobTagMap &map)
{
    if (!canSend())
        return;
    // The changes are merged first and the query is built from the full settings, so a caller may
    // pass just the tags that change. When sending is not possible, m_settings stays unchanged.
    m_settings.mergeMap(map);
    sendGet(QStringLiteral("/cgi-bin/DataCollection.cgi?") + jobSetupQuery(m_settings), Request::Write);
}

void HylQvrCommandAdapter::sendSetTime(qint64 time) const
{
    if (!canSend())
        return;
    QString path = QStringLiteral("/cgi-bin/Operation.cgi");
    // For zero or a negative time the plain address is requested, with no order to set the clock.
    // A time found in the answer is reported through signalQvrTime.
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
    // A reply that is not listed belongs to someone else on the manager, so it is neither read nor
    // deleted here.
    if (it == m_pending.end())
        return;
    const Request kind = it.value();
    m_pending.erase(it);
    // Scheduled before the checks below, so the reply is freed on every way out; it stays readable
    // until control returns to the event loop.
    reply->deleteLater();
    // The web socket was opened while the request was under way, so its result is no longer
    // wanted.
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
    // Replies bearing another serial are only passed on as signals and leave this adapter's lists
    // and settings alone.
    const bool own = serial == int(m_qvrSerial);
    if (reply.memberIdsSeen) {
        std::vector<HylDeviceId> ids = reply.devIds;
        for (HylDeviceId &id : ids)
            id.setHostDevNo(uint16_t(serial));
        if (own) {
            m_devIdList = ids;
            fillPellowList();
            // Any kind but Array may lead to a further request for the array status; see
            // updateDevSetConfig.
            updateDevSetConfig(EnquireQvrCgi, kind != Request::Array);
        } else {
            emit signalQVRArrayRead(ids, serial);
        }
    }
    // A missing or unreadable sample rate counts as no job settings, and the other settings of
    // that reply are then ignored as well. A reply with both members and a rate passes through
    // updateDevSetConfig twice, the second time with the new settings.
    if (reply.wavSampRateSeen && reply.wavSampRate > 0) {
        HylJobSettings settings = reply.jobSettings();
        if (own) {
            m_settings.mergeMap(settings.map());
            updateDevSetConfig(EnquireQvrCgi, kind != Request::Array);
        } else {
            emit signalQVRSetConfigRead(settings, serial);
        }
    }
    // Reported for any serial, this device's or another's; the receiver tells them apart by the
    // first argument.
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
        // The device the members belong to is reached through the first of them. It gets the
        // settings before the members do, and is passed over when the member has no such device.
        if (const auto first = std::dynamic_pointer_cast<PellowDevice>(m_pellowList.front()))
            if (const std::shared_ptr<QvrDevice> array = first->QVR_KVL_Dev())
                array->mergeJobSettings(m_settings);
        for (const std::shared_ptr<HylDevice> &member : m_pellowList)
            member->mergeJobSettings(m_settings);
    }
    // Settings that arrive by HTTP before any member is known are not announced yet: the array
    // status is asked for first, and its reply comes back here with members and leads to the
    // signal. After a file read this branch is skipped, so the signal goes out even without
    // members.
    if (origin == EnquireQvrCgi && m_pellowList.empty()) {
        // An array status reply that still names no member must not ask for the array status again,
        // or a device without members would be asked in an endless loop.
        if (askArray)
            getCgiQvrArray();
        return;
    }
    // The argument is true when the settings came from the configuration file and false when they
    // came by HTTP.
    emit signalQvrConfigRead(origin == EnquireQvrConfFile);
}
