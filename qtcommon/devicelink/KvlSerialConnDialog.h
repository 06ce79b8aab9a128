#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtcommon_export.h"

class QAbstractButton;
class QModelIndex;
class HylSerialPortScanner;

namespace Ui {
class KvlSerialConnDialog;
}

// Finds a device on a serial port and lets the user choose it: "Scan Ports" scans COM2 to COM99,
// "Check Port" the one COM number entered (3 and above; HylSerialPortScanner says how Linux port names
// are numbered). Every device found is listed by its friendly name; accepting one closes the dialog and
// then emits it with its port and baud rate. The dialog does not scan by itself when shown. Everything
// runs on the GUI thread; the scanner's results reach it there.
class KVLQTCOMMON_EXPORT KvlSerialConnDialog : public QDialog
{
    Q_OBJECT

public:
    explicit KvlSerialConnDialog(QWidget *parent = nullptr);
    ~KvlSerialConnDialog() override;

    void startScan();
    HylDeviceType searchDevType() const;
    void setSearchDevType(const HylDeviceType &devType);
    // The dialog's scanner, for a caller that lists ports itself (HylSerialPortScanner::setPortLister).
    HylSerialPortScanner *scanner() const { return m_scanner; }

signals:
    void deviceAccepted(std::shared_ptr<KvlDevice> device, QString portName, uint32_t baud);

public slots:
    void onButtonBoxClicked(QAbstractButton *btnClicked);
    // Accepts the device found on that port; nothing when none was found there.
    void acceptSelected(const QString &port);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onDeviceFound(std::shared_ptr<HylDevice> device, const QString &port, uint32_t baud);
    void onScanComplete();
    void onDoubleClicked(const QModelIndex &index);
    void onCheckPort();

    Ui::KvlSerialConnDialog *ui;
    QMap<QString, std::shared_ptr<HylDevice>> m_devices;
    QMap<QString, uint32_t> m_bauds;
    HylSerialPortScanner *m_scanner;
};
