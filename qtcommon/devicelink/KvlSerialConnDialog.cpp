/*
 * Lists devices found on serial ports and passes on the one the user picks. The scanner reports
 * through signals: onDeviceFound files the device and its baud rate under the port name and adds a
 * row that carries only that name. A double click and the Connect button both end in
 * acceptSelected, which uses the port name to look the device up again. The button box tells its
 * buttons apart by role, not by pointer.
 */
#include "KvlSerialConnDialog.h"

#include <QPushButton>

#include "HylSerialPortScanner.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "ui_kvlserialconndialog.h"

KvlSerialConnDialog::KvlSerialConnDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::KvlSerialConnDialog)
    , m_scanner(new HylSerialPortScanner)
{
    ui->setupUi(this);
    setWindowTitle(tr("Connect to Recorder"));
    ui->buttonBox->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
    ui->buttonBox->addButton(tr("Scan Ports"), QDialogButtonBox::ResetRole);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &KvlSerialConnDialog::onButtonBoxClicked);
    ui->lblMessage->setText(tr("No Devices."));

    connect(m_scanner, &HylSerialPortScanner::deviceFound, this, &KvlSerialConnDialog::onDeviceFound);
    connect(m_scanner, &HylSerialPortScanner::scanComplete, this, &KvlSerialConnDialog::onScanComplete);
    connect(ui->lwDevices, &QListWidget::doubleClicked, this, &KvlSerialConnDialog::onDoubleClicked);
    connect(ui->btnManualConnect, &QPushButton::clicked, this, &KvlSerialConnDialog::onCheckPort);
    m_scanner->setBaudRates({115200});
}

KvlSerialConnDialog::~KvlSerialConnDialog()
{
    // The scanner was made without a parent, so it is deleted by hand. It goes before ui because
    // its signals lead to slots that write to the widgets.
    delete m_scanner;
    delete ui;
}

void KvlSerialConnDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void KvlSerialConnDialog::startScan()
{
    ui->lblMessage->setText(tr("Scanning ports..."));
    m_scanner->scanComPortRange(2, 99);
}

HylDeviceType KvlSerialConnDialog::searchDevType() const
{
    return m_scanner->searchDevType();
}

void KvlSerialConnDialog::setSearchDevType(const HylDeviceType &devType)
{
    m_scanner->setSearchDevType(devType);
}

void KvlSerialConnDialog::onDeviceFound(std::shared_ptr<HylDevice> device, const QString &port, uint32_t baud)
{
    m_devices.insert(port, device);
    m_bauds.insert(port, baud);
    // Passing the list as parent already appends the item and gives the list ownership, so no
    // addItem call follows.
    auto *item = new QListWidgetItem(QString::fromStdString(device->friendlyName()), ui->lwDevices);
    item->setData(Qt::UserRole, port);
}

void KvlSerialConnDialog::onScanComplete()
{
    ui->lblMessage->setText(m_devices.isEmpty() ? tr("No Devices Found!") : tr("Finished scanning."));
}

void KvlSerialConnDialog::onDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (QListWidgetItem *item = ui->lwDevices->item(index.row()))
        acceptSelected(item->data(Qt::UserRole).toString());
}

void KvlSerialConnDialog::onCheckPort()
{
    const int n = ui->sbComPort->value();
    ui->lblMessage->setText(tr("Connecting to COM") + QString::number(n));
    ui->lwDevices->clear();
    if (m_scanner->isScanning())
        m_scanner->cancelSearch();
    // The same number at both ends makes a range of one port: 7 scans COM7 alone.
    m_scanner->scanComPortRange(quint16(n), quint16(n));
}

void KvlSerialConnDialog::onButtonBoxClicked(QAbstractButton *btnClicked)
{
    switch (ui->buttonBox->buttonRole(btnClicked)) {
    case QDialogButtonBox::AcceptRole:
        KVL_DEBUG("serial") << "Connect Clicked!";
        // The current item can outlive the selection, so both are tested before the row counts as
        // chosen.
        if (!ui->lwDevices->selectedItems().isEmpty() && ui->lwDevices->currentItem())
            acceptSelected(ui->lwDevices->currentItem()->data(Qt::UserRole).toString());
        break;
    case QDialogButtonBox::ResetRole:
        KVL_DEBUG("serial") << "Rescan Clicked!";
        // A click during a running scan is ignored; otherwise the rows found so far would vanish
        // while the scan went on.
        if (!m_scanner->isScanning()) {
            ui->lwDevices->clear();
            startScan();
        }
        break;
    default:
        KVL_DEBUG("serial") << "Cancelled!";
        m_scanner->cancelSearch();
        reject();
        break;
    }
}

void KvlSerialConnDialog::acceptSelected(const QString &port)
{
    // Without this test an unknown port would emit a null device and baud rate 0, the defaults of
    // QMap::value.
    if (!m_devices.contains(port) || !m_bauds.contains(port))
        return;
    m_scanner->cancelSearch();
    accept();
    emit deviceAccepted(m_devices.value(port), port, m_bauds.value(port));
}
