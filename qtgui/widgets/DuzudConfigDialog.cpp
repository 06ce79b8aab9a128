#include "qtgui/widgets/DuzudConfigDialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "qtcommon/devicelink/IpChecker.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtgui/widgets/KvlNetHostPane.h"
#include "ui_duzudconfigdialog.h"

namespace {

QString dotted(uint32_t address)
{
    return QString::fromStdString(KvlIpAddr(address).toString());
}

// Asks the user; true for Yes. The box has no parent window, as the duplicate warning always had.
bool askYesNo(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

DuzudConfigDialog::DuzudConfigDialog(std::shared_ptr<HylDevice> device, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::DuzudConfigDialog)
    , m_device(device ? std::move(device) : std::make_shared<HylDevice>())
{
    m_ui->setupUi(this);
    m_sendButton = m_ui->buttonBox->addButton(QStringLiteral("Send to Device"), QDialogButtonBox::ActionRole);
    KVL_DEBUG("duzud") << "Constructing DuzudConfigDialog with device: " << m_device->toString();

    KvlNetHostPane *pane = m_ui->frNetConfig;
    pane->setNetHostInfo(m_device->netHostInfo());
    pane->setLocalIp(m_device->commsIfaceAddr());
    pane->setDevice(m_device);
    const QString name = QString::fromStdString(m_device->friendlyName());
    m_ui->gbDevicePanel->setTitle(name);
    setWindowTitle(QStringLiteral("Configure ") + name);

    connect(m_ui->buttonBox, &QDialogButtonBox::clicked, this, &DuzudConfigDialog::onButtonBoxClicked);
    connect(
        this, &QDialog::accepted, this,
        [this] {
            KVL_DEBUG("duzud") << "Emitting new config from dialog";
            emit configAccepted(*m_device, m_ui->frNetConfig->netHostInfo());
        },
        Qt::DirectConnection);

    // A gateway of 0.0.0.0 means the device's settings are not fully known yet: ask it again as soon as
    // the dialog runs; the answer updates the pane.
    if (m_device->netHostInfo().gateway().toInt() == 0)
        QTimer::singleShot(0, pane, [pane, device = m_device] { pane->refreshDev(device); });
}

DuzudConfigDialog::~DuzudConfigDialog()
{
    delete m_ui;
}

KvlNetHostPane *DuzudConfigDialog::pane() const
{
    return m_ui->frNetConfig;
}

QString DuzudConfigDialog::staticAddressProblem(const KvlNetHostInfo &info)
{
    const uint32_t ip = info.ipAddress().toInt();
    const uint32_t mask = info.subnetMask().toInt();
    if (ip == 0)
        return QStringLiteral("Please enter the device's IP address.");
    if (ip >> 24 == 127)
        return QStringLiteral("%1 is a loopback address: the device would not be reachable.").arg(dotted(ip));
    if (ip >= 0xE0000000u)
        return QStringLiteral("%1 is a multicast or reserved address: the device would not be reachable.")
            .arg(dotted(ip));
    // Subnets of one or two addresses have no network or broadcast address of their own.
    if (~mask > 1u) {
        if ((ip & ~mask) == 0)
            return QStringLiteral("%1 is the network address of its subnet.").arg(dotted(ip));
        if ((ip & ~mask) == ~mask)
            return QStringLiteral("%1 is the broadcast address of its subnet.").arg(dotted(ip));
    }
    return {};
}

void DuzudConfigDialog::onButtonBoxClicked(QAbstractButton *button)
{
    const QDialogButtonBox::ButtonRole role = m_ui->buttonBox->buttonRole(button);
    if (role != QDialogButtonBox::ActionRole) {
        // Cancel is rejected by the form's own connection; rejecting here too would report it twice.
        if (role != QDialogButtonBox::RejectRole)
            reject();
        return;
    }
    // One check at a time: a second acceptance would send the change to the device twice.
    if (m_checker)
        return;
    const KvlNetHostInfo info = m_ui->frNetConfig->netHostInfo();
    if (info.addressMode() == KvlAddressModeDhcp) {
        accept();
        return;
    }
    const QString problem = staticAddressProblem(info);
    if (!problem.isEmpty()) {
        m_ui->frNetConfig->setError(problem);
        return;
    }
    const uint32_t mask = info.subnetMask().toInt();
    const uint32_t gateway = info.gateway().toInt();
    if (gateway != 0 && (gateway & mask) != (info.ipAddress().toInt() & mask)) {
        const QString text
            = QStringLiteral("The gateway %1 lies outside the subnet of %2 (mask %3): the device "
                             "may not reach other networks. Send these settings anyway?")
                  .arg(dotted(gateway), dotted(info.ipAddress().toInt()), dotted(mask));
        if (!askYesNo(QStringLiteral("Gateway outside subnet"), text))
            return;
    }
    startCheck();
}

void DuzudConfigDialog::startCheck()
{
    m_sendButton->setEnabled(false);
    auto *checker = new IpChecker(*m_device, m_ui->frNetConfig->netHostInfo());
    checker->setParent(this);
    m_checker = checker;
    connect(checker, &IpChecker::ipCheckResult, this,
            [this, checker](KvlPingResult rslt, const HylDevice &device, const KvlNetHostInfo &info) {
                checker->deleteLater();
                m_checker.clear();
                handleIpCheckResult(rslt, device, info);
            });
    checker->checkIpExistence();
}

void DuzudConfigDialog::handleIpCheckResult(const KvlPingResult &rslt, const HylDevice &,
                                            const KvlNetHostInfo &)
{
    m_sendButton->setEnabled(true);
    if (rslt == KvlPingReplied) {
        KVL_WARNING("duzud") << "Host responded... possible duplicate IP!";
        if (askYesNo(
                QStringLiteral("Duplicate IP Detected!"),
                QStringLiteral("The IP address already exists on the current subnet. Using this address may "
                               "cause network problems. Are you sure you want to use this address?")))
            accept();
        return;
    }
    if (rslt == KvlPingNoReply)
        KVL_WARNING("duzud")
            << "IP Address is not reachable from this machine. Couldn't check for duplicates";
    accept();
}
