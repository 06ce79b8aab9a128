// The device commands of the device settings model: reset, standby, password removal and firmware
// update. Kept apart from the job and settings operations because the firmware update runs a transfer in
// a thread of its own.
#include <QChar>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <algorithm>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFirmwareUploader.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/BoxLater.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

bool askYes(const QString &title, const QString &text)
{
    return QMessageBox::question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void warn(const QString &text)
{
    QMessageBox::warning(nullptr, QStringLiteral("Warning!"), text);
}

// The box warn shows, for showing once the event loop is back.
QMessageBox *warningBox(const QString &text)
{
    return new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning!"), text, QMessageBox::Ok);
}

QString lostConnectionText(const QString &name, bool wait)
{
    return QStringLiteral("Ethernet connection lost for this hydrophone: ") + name
           + (wait ? QStringLiteral(". Please wait and check your connection.")
                   : QStringLiteral(". Please check your connection."));
}

// Asks; on Yes resets the device and tells that its connection is gone. True when the reset went out.
bool confirmThenReset(TarnJobController &controller, const HylDeviceId &devId, const QString &title,
                      const QString &question, const QString &lostText)
{
    if (!askYes(title, question))
        return false;
    controller.resetDevice(devId);
    warn(lostText);
    return true;
}

// Why a chosen file cannot be a firmware package, or empty when it can. The name goes to the device as
// the stored file's name, so it must be a plain printable name.
QString packageFault(const QFileInfo &info)
{
    const QString name = info.fileName();
    const bool printable = std::none_of(name.cbegin(), name.cend(),
                                        [](QChar c) { return c.category() == QChar::Other_Control; });
    if (!info.isFile() || !printable || info.suffix().compare(QLatin1String("hyu"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("File ") + name + QStringLiteral(" isn't a firmware update package (*.hyu).");
    if (info.size() <= 0)
        return QStringLiteral("File ") + name + QStringLiteral(" is empty.");
    return {};
}

} // namespace

CModelDeviceSettings::~CModelDeviceSettings()
{
    // An upload under way is let run to its end (its limits bound the wait): cutting it off would leave
    // a part of a package in the device's update folder.
    if (m_firmwareThread) {
        m_firmwareThread->wait();
        delete m_firmwareThread.data();
    }
}

void CModelDeviceSettings::resetDevice()
{
    if (!m_jobController)
        return;
    HylDeviceId devId;
    if (const std::shared_ptr<HylDevice> device = connectedCurrentDevice()) {
        devId = device->deviceId();
    } else {
        // A device that is selected but not connected can still be reset, by the identity of its row.
        const int row = selectedIndex(m_tableView);
        if (row < 0 || !m_jobTableModel)
            return;
        devId = m_jobTableModel->devIdByIndex(row);
        if (devId.serialNo() == 0 && devId.devType() == HYL_DEV_NONE)
            return;
    }
    const QString name = QString::fromStdString(devId.friendlyName());
    // The job stays connected: the device drops its connections as it restarts and the job controller
    // connects it again once it is back, while the other devices go on.
    confirmThenReset(
        *m_jobController, devId, QStringLiteral("Confirm Reset!"),
        QStringLiteral("This resets the connected hydrophone ") + name
            + QStringLiteral(", ensure external power remains connected. Are you sure you wish proceed?"),
        lostConnectionText(name, true));
}

void CModelDeviceSettings::standbyDevice()
{
    const std::shared_ptr<HylDevice> device = connectedCurrentDevice();
    if (!device)
        return;
    const QString name = QString::fromStdString(device->friendlyName());
    // A device reset without external power stays in standby: the command is the reset's.
    if (confirmThenReset(
            *m_jobController, device->deviceId(), QStringLiteral("Confirm Reset Standby!"),
            QStringLiteral("This puts the connected hydrophone ") + name
                + QStringLiteral(" into low power standby mode, until external power is applied. "
                                 "After confirming please disconnect external power. Are you shure "
                                 "you wish proceed?"),
            lostConnectionText(name, false)))
        emit signalDisconnectJob();
}

void CModelDeviceSettings::resetPassword()
{
    const std::shared_ptr<HylDevice> device = connectedCurrentDevice();
    if (!device)
        return;
    if (askYes(QStringLiteral("Confirm Reset Password!"),
               QStringLiteral("Do you really want to remove the password from device ")
                   + QString::fromStdString(device->friendlyName()) + QLatin1Char('?')))
        m_jobController->resetPassword(device->deviceId());
}

QString CModelDeviceSettings::firmwareHost(const HylDevice &device)
{
    // An unset address would make the FTP client reach this computer instead, and a device known to be
    // out of reach cannot take the package: neither is tried.
    const KvlIpAddr address = device.netHostInfo().ipAddress();
    if (address.toInt() != 0 && device.netStat() == HYL_NET_REACHABLE)
        return QString::fromStdString(address.toString());
    showStatusMessage(m_statusBar,
                      QStringLiteral("Device ") + QString::fromStdString(device.friendlyName())
                          + QStringLiteral(" can't be reached on the network. File wasn't uploaded."),
                      4);
    return {};
}

void CModelDeviceSettings::updateFirmware()
{
    if (m_firmwareThread) {
        showStatusMessage(m_statusBar, QStringLiteral("An update file is still uploading."), 4);
        return;
    }
    const std::shared_ptr<HylDevice> device = selectedDevice();
    if (!device) {
        showStatusMessage(m_statusBar, QStringLiteral("You don't have any selected devices."), 4);
        return;
    }
    if (firmwareHost(*device).isEmpty())
        return;
    const QString name = QString::fromStdString(device->friendlyName());
    if (!askYes(QStringLiteral("Tarn II"),
                QStringLiteral("Applying this update will delete all logged data on the ") + name
                    + QStringLiteral(".\nAre you sure you want to continue?")))
        return;
    const QString path
        = QFileDialog::getOpenFileName(nullptr, tr("Select Update File"), defaultDataFolder(), tr("(*.hyu)"));
    if (path.isEmpty()) {
        showStatusMessage(m_statusBar, QStringLiteral("File name is empty."), 4);
        return;
    }
    const QFileInfo info(path);
    if (const QString fault = packageFault(info); !fault.isEmpty()) {
        showStatusMessage(m_statusBar, fault, 4);
        return;
    }
    // The address as it is now, after the dialogs: the device may have moved or gone meanwhile.
    const QString host = firmwareHost(*device);
    if (host.isEmpty())
        return;

    const QString fileName = info.fileName();
    auto *thread = new QThread;
    auto *uploader = new CFirmwareUploader(QFile::encodeName(path),
                                           (QStringLiteral("update/") + fileName).toStdString(), host);
    uploader->moveToThread(thread);
    connect(thread, &QThread::started, uploader, &CFirmwareUploader::run);
    // Ends the thread's loop at once from the thread itself, so that the result's handler never waits long.
    connect(uploader, &CFirmwareUploader::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, uploader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    const HylDeviceId devId = device->deviceId();
    connect(uploader, &CFirmwareUploader::finished, this, [this, devId, fileName, name](bool uploaded) {
        finishFirmwareUpdate(uploaded, devId, fileName, name);
    });
    m_firmwareThread = thread;

    emit signalSetCursor(QCursor(Qt::WaitCursor));
    showStatusMessage(m_statusBar, QStringLiteral("File ") + fileName + QStringLiteral(" is uploading."), 1);
    thread->start();
}

void CModelDeviceSettings::finishFirmwareUpdate(bool uploaded, const HylDeviceId &devId,
                                                const QString &fileName, const QString &name)
{
    if (m_firmwareThread)
        m_firmwareThread->wait();
    m_firmwareThread = nullptr;
    if (!uploaded) {
        // The device keeps its firmware and its logged data: nothing tells it to reboot.
        showStatusMessage(m_statusBar, QStringLiteral("File wasn't uploaded."), 4);
        emit signalSetCursor(QCursor(Qt::ArrowCursor));
        return;
    }
    showStatusMessage(m_statusBar, QStringLiteral("File ") + fileName + QStringLiteral(" has uploaded."), 1);
    emit signalSetCursor(QCursor(Qt::ArrowCursor));
    if (m_jobController)
        m_jobController->resetDevice(devId);
    // The uploader's end asked for these: each box waits for the event loop and runs no loop of its own,
    // the job is released once the first is closed, and the second follows.
    showBoxLater(warningBox(QStringLiteral(
                     "Update file uploaded.\nThe hydrophone will now reboot to apply the update.\nThis will "
                     "take between 2-10 minutes.")),
                 this, [this, name](int) {
                     emit signalDisconnectJob();
                     showBoxLater(warningBox(lostConnectionText(name, true)), this);
                 });
}
