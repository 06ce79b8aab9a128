#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>

#include <memory>

#include "hyiface/device/HylDeviceId.h"

class QCloseEvent;
class HylStreamAdapter;
class TarnJobController;
class Ui_CDlgSensors;

// The sensors dialog: one tab of live accelerometer and magnetometer charts per job device that has a
// sensor stream adapter, in the order of the device list, titled by serial number. While it is open the
// charts hold their devices' sensor streams; destroying it gives them back to the job controller.
//
// GUI thread only. The controller's adapter map is read while the tabs are built and not kept in use
// afterwards. Close (button or window) emits accepted so that the host can delete the dialog; Escape
// only hides it.
class CDlgSensors : public QDialog
{
    Q_OBJECT
public:
    CDlgSensors(const QList<HylDeviceId> *devices, QMap<HylDeviceId, HylStreamAdapter *> *streamers,
                std::shared_ptr<TarnJobController> controller, QWidget *parent = nullptr);
    ~CDlgSensors() override;

    CDlgSensors(const CDlgSensors &) = delete;
    CDlgSensors &operator=(const CDlgSensors &) = delete;

    std::shared_ptr<TarnJobController> jobController() const { return m_jobController; }
    void updateBlinkyBtns();

signals:
    void signalStopStream();

public slots:
    void handleNotify(QString text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initUi(const QList<HylDeviceId> *devices);
    void setConnections();
    bool recordingIndicatorOn() const;

    Ui_CDlgSensors *m_ui = nullptr;
    QMap<HylDeviceId, HylStreamAdapter *> *m_streamers = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;
    QList<HylDeviceId> m_devices;
    QTimer m_blinkTimer;
};
