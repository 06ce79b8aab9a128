#pragma once

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/HylQvrCommandAdapter.h"
#include "qtcommon/devicelink/KvlDeviceController.h"

// The controller of an array device (type 16). Where other kinds talk over a framed command channel,
// this one drives a HylQvrCommandAdapter: it reads the device's job configuration file, opens the
// WebSocket so that each member is filled from its first record within kMemberDeadlineMs, reads and
// writes settings and the clock over CGI, and reports the array's state through its own signals.
//
// The controller, its adapter (with its WebSocket and FTP client) and the deadline timer all live in
// the thread that makes the controller, the GUI thread in the program; the network access manager is
// the job's, shared by every array device and not owned.
class KVLQTCOMMON_EXPORT QvrDeviceController : public KvlDeviceController
{
    Q_OBJECT
public:
    static constexpr int kMemberDeadlineMs = 2000;

    explicit QvrDeviceController(HylConnectionType connType, QObject *parent = nullptr);
    // An empty device gives a new array device of type 16.
    QvrDeviceController(std::shared_ptr<QvrDevice> device, HylConnectionType connType,
                        QObject *parent = nullptr);
    ~QvrDeviceController() override;

    // Gives the adapter the device's address and serial, empties the member lists, keeps the manager
    // when none is held yet, and starts the configuration file read.
    void checkStatus(QNetworkAccessManager *manager);
    // The configuration over CGI, when the CGI link is on and a manager is held.
    void sendQvrEnquire() const;
    // The clock over CGI (0 only asks for it), when the CGI link is on.
    void sendSetQvrTime(qint64 seconds, QNetworkAccessManager *manager);
    void setEnabledQvrCgiCon(bool enabled);
    bool isEnabledQvrCgiCon() const { return m_cgiConEnabled; }
    void setNetworkAccessManager(QNetworkAccessManager *manager);
    // Stops the member deadline and closes the WebSocket.
    void closeAll();
    // Writes the tags over CGI when the array has members, and marks the configuration sent.
    void sendJobSetup(const HylJobTagMap &map, bool queued) override;

    HylQvrCommandAdapter *qvrAdapter() const { return m_qvrAdapter.get(); }
    bool isMemberDeadlineRunning() const { return m_cfgTimer.isActive(); }

signals:
    void signalQvrTime(int serial, qint64 time);
    void signalResetQVR(HylDeviceId devId);
    void signalQVRnoArray(std::shared_ptr<KvlDevice> device);
    void signalQVRErrorStream(std::shared_ptr<KvlDevice> device);
    void signalQVRSetConfigRead(HylJobSettings &jobSettings, int serialQVR);
    void signalQVRArrayRead(std::vector<HylDeviceId> &devIdList, int serialQVR);

public slots:
    void handleQvrConfigRead(bool bConfFile);
    // All members filled, or the deadline: closes the WebSocket, gives the members to the array device
    // and reports the settings, or signalQVRErrorStream when a member stayed unfilled.
    void handleQvrDevListFilled();
    void handleQvrTime(int serial, qint64 time);
    void handleResetQVR(HylDeviceId devId);
    void handleQVRSetConfigRead(HylJobSettings &jobSettings, int serialQVR);
    void handleQVRArrayRead(std::vector<HylDeviceId> &devIdList, int serialQVR);

private:
    void init(std::shared_ptr<QvrDevice> device);
    void createConnections();
    std::shared_ptr<QvrDevice> qvrDevice() const;

    QTimer m_cfgTimer;
    std::shared_ptr<HylQvrCommandAdapter> m_qvrAdapter;
    QPointer<QNetworkAccessManager> m_netManager;
    bool m_cgiConEnabled = true;
};
