#pragma once

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/KvlNetHostInfo.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylJobSettings.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/devicelink/CQVRWebSocket.h"
#include "qtcommon/devicelink/HylCommandAdapter.h"

class QNetworkReply;
class QFtp;
class CFtpProc;

// Where a configuration read came from: the device's job configuration file or its CGI link.
enum EnquireQvr : int {
    EnquireQvrConfFile = 0,
    EnquireQvrCgi = 1,
};

// The link to an array device (type 16). It reads and writes the device's settings and clock by HTTP
// GET requests to the device's CGI scripts (JSON-shaped queries, replies read by key names), reads and
// writes its job configuration file "/Config/JOBSETUP.CFG" over FTP, and builds the array's member
// devices (type 15) from their ids and fills them from the first WebSocket record of each member.
//
// Made and owned by the array's controller and used in its thread (the GUI thread); the WebSocket is
// its child. HTTP goes through a network access manager that the job shares among all array devices:
// each reply is read only by the adapter that sent its request, once, and then released. While the
// WebSocket is open HTTP pauses: no request is sent and replies are dropped.
class KVLQTCOMMON_EXPORT HylQvrCommandAdapter : public QObject
{
    Q_OBJECT
public:
    // What one HTTP reply body says, read by key names as plain text. A value that is absent keeps its
    // start value; known() tells whether the reply named a device.
    struct KVLQTCOMMON_EXPORT Reply
    {
        int32_t serialNumber = 0;
        int32_t currentTime = 0;
        bool memberIdsSeen = false;
        std::vector<HylDeviceId> devIds; // type 15, in reply order, each serial once
        bool wavSampRateSeen = false;
        int32_t wavSampRate = 0;
        int32_t startTime = 0;
        int32_t bitDepth = 24;
        int32_t gain = 0;
        int32_t wavLogMode = 0;
        int32_t wavLogLen = 0;
        int32_t fftRate = 0;
        int32_t fftRef = -120;
        int32_t fftPoints = 1024;
        int32_t fftSampsBtwn = 512;
        int32_t fftProcType = HYL_FFT_MEAN;
        int32_t fftAccum = 0;
        int32_t fftWeight = 1;
        int32_t fftLogMode = 0;
        int32_t fftLogLen = 0;

        bool known() const { return serialNumber > 0; }
        // The settings a reply with a WAV rate carries.
        HylJobSettings jobSettings() const;
    };
    // Pieces split at ","; the first key of the known list that a piece holds decides what it gives.
    static Reply readReply(const QByteArray &body);

    // Keys of the job configuration file by index 0-35; all stand in the global section.
    static const std::map<int, std::string> &cfgKeys();
    static constexpr int kSerialsKey = 35;
    // What the configuration file text says: the member ids ("$ARRAY_SERIALS", type 15, the given host
    // serial, each serial once) appended to ids, and the keys it reads set in settings, in file order.
    static void readConfigText(const QByteArray &text, uint16_t hostSerial, std::vector<HylDeviceId> &ids,
                               HylJobSettings &settings);
    // The values a write stores for keys 0-34, in index order, from these settings.
    static std::vector<std::pair<std::string, std::string>> configValues(const HylJobSettings &settings);

    explicit HylQvrCommandAdapter(HylConnectionType connType = HYL_CONNTYPE_TCP, QObject *parent = nullptr);
    ~HylQvrCommandAdapter() override;

    HylQvrCommandAdapter(const HylQvrCommandAdapter &) = delete;
    HylQvrCommandAdapter &operator=(const HylQvrCommandAdapter &) = delete;

    void setNetHostInfo(const KvlNetHostInfo &hostInfo);
    const KvlNetHostInfo &netHostInfo() const { return m_hostInfo; }
    void setSerial(uint16_t serial) { m_qvrSerial = serial; }
    uint16_t serial() const { return m_qvrSerial; }
    // Taken once: later calls keep the first manager. Not owned.
    void setNetworkAccessManager(QNetworkAccessManager *manager);
    QNetworkAccessManager *manager() const { return m_manager; }
    void enableNetWork(bool enabled) { m_netEnabled = enabled; }
    bool isNetWorkEnabled() const { return m_netEnabled; }

    // Opens the WebSocket and pauses HTTP; closing it resumes HTTP.
    void openConnection();
    void closeConnection();
    bool isUnConnected() const;
    CQVRWebSocket *webSocket() const { return m_webSocket; }

    const std::vector<HylDeviceId> &devIdList() const { return m_devIdList; }
    const std::vector<std::shared_ptr<HylDevice>> &hylDeviceList() const { return m_pellowList; }
    void clearLists();
    // Appends one member device per member id (the lists are not cleared first).
    void fillPellowList();
    const HylJobSettings &jobSettings() const { return m_settings; }

    // The requests: configuration read, array status read (empties both member lists), configuration
    // write (the tags merged into the held settings first), clock (0 or less only asks for it).
    void getCgiQvrConfig();
    void getCgiQvrArray();
    void cgiWriteJobSetup(const HylJobTagMap &map);
    void sendSetTime(qint64 time) const;
    // The query text of a configuration write of these settings.
    static QString jobSetupQuery(const HylJobSettings &settings);

    // The configuration file read: connect to port 21, anonymous login, binary get of
    // "/Config/JOBSETUP.CFG" kept in the client, close. The file is read once the get has finished,
    // however many pieces it came in; a failed get gives nothing. Returns the last command's id.
    int getFtpQvrFileConfig();
    // Bytes of the file as they arrive, and the end of the get: what the client's signals drive, and the
    // way in for bytes that did not come from it (fuzzing, tests).
    void takeConfigBytes(const QByteArray &bytes);
    void finishConfigRead(bool failed);
    // The configuration write: the file is downloaded into "<AppData>/<address with _>___JOBSETUP.CFG",
    // its values set for these tags, and uploaded again; then signalResetQVR. Blocks for the transfers.
    void ftpWriteConfig(const HylJobTagMap &map);
    // Sets the values of keys 0-35 in the downloaded copy at path, keeping its layout.
    bool handleLoadingQVRConfFinished(bool ok, const QString &path);
    // Limits of the write flow's transfers (CFtpProc::setTimeouts).
    void setFtpTimeouts(int connectTimeoutMs, int stallSeconds);
    QString configCopyPath() const;

    // Hands the held settings to the member devices (and their array device), then reports the read;
    // a CGI read while no member device exists asks for the array status instead.
    void updateDevSetConfigRead(EnquireQvr origin);

signals:
    void connectionOpen();
    void connectionClosed();
    void signalQvrConfigRead(bool bConfFile);
    void signalQvrDevListFilled();
    void signalQvrTime(int serial, qint64 time);
    void signalResetQVR(HylDeviceId devId);
    void signalQVRSetConfigRead(HylJobSettings &jobSettings, int serialQVR);
    void signalQVRArrayRead(std::vector<HylDeviceId> &devIdList, int serialQVR);

public slots:
    // Fills the member of the record's serial from its first record; reports when no member is left
    // unfilled (again for every later record).
    void FillDevIdList(const CQVRWebSocket::QVR_STREAM_STR &qvrStream);
    void handleNetWorkReplay(QNetworkReply *reply);
    void ftpCommandFinished(int id, bool error);
    void ftpReadConfig();

private:
    enum class Request { Config, Array, Write, Time };

    // HTTP is switched on and a manager is set; the diagnostic names the missing manager.
    bool canSend() const;
    void sendGet(const QString &pathAndQuery, Request kind) const;
    void applyReply(const Reply &reply, Request kind);
    void updateDevSetConfig(EnquireQvr origin, bool askArray);

    std::map<int, std::string> m_cfgKeys;
    std::vector<std::shared_ptr<HylDevice>> m_pellowList;
    std::vector<HylDeviceId> m_devIdList;
    CQVRWebSocket *m_webSocket = nullptr;
    KvlNetHostInfo m_hostInfo;
    std::shared_ptr<QFtp> m_ftp;
    std::shared_ptr<CFtpProc> m_ftpProc;
    HylJobSettings m_settings;
    QPointer<QNetworkAccessManager> m_manager;
    QMetaObject::Connection m_managerLink;
    uint16_t m_qvrSerial = 0;
    bool m_netEnabled = true;
    // The replies to this adapter's own requests that have not come back yet.
    mutable QMap<QNetworkReply *, Request> m_pending;
    // The configuration file as it arrives, read when its get has finished.
    QByteArray m_configBytes;
    int m_configGetId = -1;
    int m_ftpConnectTimeoutMs = -1;
    int m_ftpStallSeconds = -1;
};
