/*
 * Edits one host's network settings in m_netHostInfo, which the editors, the mode buttons, network
 * answers and the address search all write to. Finished edits pass through the rules of
 * KvlHostFields, and a refused one shows the error label. Refresh sends an enquiry; its answer
 * arrives later through deviceFound and, once accepted as the configured device's own, replaces
 * the settings and supplies this computer's address. The address search needs that address first,
 * and it runs in the GUI thread while serving events, so the pane can be closed in the middle of
 * it.
 */
#include "qtgui/widgets/KvlNetHostPane.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

#include <cstring>

#include "qtcommon/devicelink/KvlPingHelper.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "ui_kvlnethostpane.h"

namespace {

// How long a candidate may take to reply before its silence counts as a free address; a lower
// value makes slow hosts look absent.
constexpr uint32_t kSearchPingTimeoutMs = 100;

QString dotted(const KvlIpAddr &address)
{
    return QString::fromStdString(address.toString());
}

} // namespace

KvlNetHostPane::KvlNetHostPane(QWidget *parent)
    : QFrame(parent)
    , m_ui(new Ui::KvlNetHostPane)
{
    m_ui->setupUi(this);
    // The order must follow the member order of KvlHostFields: neighbours share a type, so the
    // compiler would accept a swapped pair. The pointers exist only after setupUi.
    m_fields = {m_ui->ipeIpAddr,        m_ui->ipeSubnet,    m_ui->ipeGateway, m_ui->ipeDnsServer,
                m_ui->cbGatewayEnabled, m_ui->cbDnsEnabled, m_ui->lblGateway, m_ui->lblDns};
    m_ui->lblErrorDisplay->hide();
    QPalette palette = m_ui->lblErrorDisplay->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::red);
    m_ui->lblErrorDisplay->setPalette(palette);

    connect(m_ui->ipeIpAddr, &KvlIpEdit::octetEdited, this, &KvlNetHostPane::takeFirstOctet);
    connect(m_ui->ipeIpAddr, &KvlIpEdit::editingFinished, this, &KvlNetHostPane::takeAddress);
    connect(m_ui->ipeSubnet, &KvlIpEdit::editingFinished, this, &KvlNetHostPane::takeSubnet);
    connect(m_ui->ipeGateway, &KvlIpEdit::editingFinished, this, [this] {
        clearError();
        m_netHostInfo.setGateway(m_ui->ipeGateway->ipAddress());
    });
    connect(m_ui->ipeDnsServer, &KvlIpEdit::editingFinished, this, [this] {
        clearError();
        m_netHostInfo.setDns(m_ui->ipeDnsServer->ipAddress());
    });
    // clicked answers the user alone, so the boxes that show() sets from code do not come back
    // here.
    connect(m_ui->cbGatewayEnabled, &QCheckBox::clicked, this,
            [this] { m_fields.switchGateway(m_netHostInfo); });
    connect(m_ui->cbDnsEnabled, &QCheckBox::clicked, this, [this] { m_fields.switchDns(m_netHostInfo); });
    connect(m_ui->buttonGroup, &QButtonGroup::buttonClicked, this, &KvlNetHostPane::takeMode);
    connect(&m_duzudAdapter, &HylDuzudAdapter::deviceFound, this, &KvlNetHostPane::takeAnswer);
    connect(m_ui->btnRefresh, &QPushButton::clicked, this, &KvlNetHostPane::onRefreshClicked);
    connect(m_ui->btnSuggest, &QPushButton::clicked, this, &KvlNetHostPane::onSuggestClicked);
}

KvlNetHostPane::~KvlNetHostPane()
{
    // The editors are children of the pane and outlive this destructor's body, so they must be cut
    // off before the pane's members are gone.
    m_fields.disconnectFrom(this);
    delete m_ui;
}

void KvlNetHostPane::setNetHostInfo(const KvlNetHostInfo &info)
{
    m_netHostInfo = info;
    m_ui->lblMacAddress->setText(QString::fromStdString(info.macAddress().toString()));
    m_fields.show(info);
    // An address mode other than these two leaves the buttons as they are.
    if (info.addressMode() == KvlAddressModeDhcp)
        m_ui->rbModeAuto->setChecked(true);
    else if (info.addressMode() == KvlAddressModeStatic)
        m_ui->rbModeManual->setChecked(true);
    // setChecked emits no buttonClicked, so takeMode does not run and the enabling is repeated
    // here.
    const bool manual = m_ui->rbModeManual->isChecked();
    m_ui->gbIpDetails->setEnabled(manual);
    m_ui->btnSuggest->setEnabled(manual);
}

void KvlNetHostPane::setLocalIp(const KvlIpAddr &address)
{
    m_localIp = address;
    m_ui->lblThisCompIp->setText(dotted(address));
}

void KvlNetHostPane::refreshDev(std::shared_ptr<HylDevice>)
{
    onRefreshClicked();
}

void KvlNetHostPane::setError(const QString &text)
{
    m_ui->lblErrorDisplay->setText(text);
    m_ui->lblErrorDisplay->show();
}

void KvlNetHostPane::clearError()
{
    m_ui->lblErrorDisplay->setText(QStringLiteral("No error."));
    m_ui->lblErrorDisplay->hide();
}

void KvlNetHostPane::takeFirstOctet(KvlIpOctet octet)
{
    // Only the first octet decides the address class, and with it the default mask.
    if (octet != KvlIpOctetFirst)
        return;
    clearError();
    if (m_fields.takeFirstOctet(m_netHostInfo))
        return;
    setError(KvlHostFields::firstOctetError());
    // With the focus back in its first field, KvlIpEdit does not go on to emit editingFinished for
    // this edit, so the refused address is not stored.
    m_ui->ipeIpAddr->setOctetFocus(KvlIpOctetFirst);
}

void KvlNetHostPane::takeAddress()
{
    clearError();
    m_netHostInfo.setIpAddress(m_ui->ipeIpAddr->ipAddress());
    KVL_DEBUG("duzud") << "Address entered: " << dotted(m_netHostInfo.ipAddress());
}

void KvlNetHostPane::takeSubnet()
{
    clearError();
    // On failure the editor keeps the typed mask while m_netHostInfo keeps the previous one.
    if (!m_fields.takeSubnet(m_netHostInfo))
        setError(KvlHostFields::maskError());
}

void KvlNetHostPane::takeMode()
{
    const bool manual = m_ui->rbModeManual->isChecked();
    m_ui->gbIpDetails->setEnabled(manual);
    m_ui->btnSuggest->setEnabled(manual);
    m_netHostInfo.setAddressMode(manual ? KvlAddressModeStatic : KvlAddressModeDhcp);
}

bool KvlNetHostPane::isOwnAnswer(const HylDevice &answer) const
{
    // Every device on the network may answer an enquiry; only the configured device's own answer may
    // replace the settings that "Send to Device" will send for it.
    const KvlMacAddr knownMac = m_device ? m_device->netHostInfo().macAddress() : m_netHostInfo.macAddress();
    // With no MAC known, a configured device is still matched by type and serial below. With no
    // device either, the first answer is accepted and its MAC is stored, so later answers are
    // compared with that one.
    if (!knownMac.empty() && answer.netHostInfo().macAddress() != knownMac)
        return false;
    if (!m_device)
        return true;
    return answer.devType() == m_device->devType() && answer.serial() == m_device->serial();
}

void KvlNetHostPane::takeAnswer(const std::shared_ptr<HylDevice> &answer)
{
    if (!answer)
        return;
    if (!isOwnAnswer(*answer)) {
        KVL_DEBUG("duzud") << "Ignoring the network answer of " << answer->friendlyName();
        return;
    }
    // Unsent edits in the pane are overwritten by the answer.
    setNetHostInfo(answer->netHostInfo());
    setLocalIp(answer->commsIfaceAddr());
}

void KvlNetHostPane::onRefreshClicked()
{
    if (m_device) {
        m_duzudAdapter.netEnquire(*m_device);
        return;
    }
    // Without a configured device, a temporary one carries the pane's current settings into the
    // enquiry.
    HylDevice standIn(HylDeviceType(0));
    standIn.setNetHostInfo(m_netHostInfo);
    m_duzudAdapter.netEnquire(standIn);
}

void KvlNetHostPane::onSuggestClicked()
{
    // The search serves events, so the button can be pressed again while it runs. The flag is also
    // how Abort ends the loop, and if it is still set after the loop, no candidate was free.
    if (m_searching)
        return;
    if (m_localIp.toInt() == 0) {
        setError(
            QStringLiteral("This computer's address is not known yet: press Refresh, then search again."));
        return;
    }
    // The dialog belongs to the search, not to the pane: the pane may be closed while the dialog's own
    // update serves events, and must not delete the dialog from under it.
    auto progress = std::make_unique<QProgressDialog>(QStringLiteral("Searching for address..."),
                                                      QStringLiteral("Abort"), 0, 254);
    progress->setModal(true);
    m_searching = true;
    connect(progress.get(), &QProgressDialog::canceled, this, [this] { m_searching = false; });
    progress->show();

    const QPointer<KvlNetHostPane> alive(this);
    const uint32_t subnet = m_localIp.toInt() & 0xFFFFFF00u;
    QString failure;
    for (uint32_t last = 254; last >= 1 && m_searching; --last) {
        const KvlIpAddr candidate(subnet | last);
        // The host's present address and this computer's own are never proposed.
        if (candidate == m_netHostInfo.ipAddress() || candidate == m_localIp)
            continue;
        KVL_DEBUG("duzud") << "Searching for ip " << dotted(candidate);
        // Runs from 1 for .254 to 254 for .1. On a modal dialog setValue also processes events, so
        // the pane may be gone or the search aborted on return; alive has to be tested before any
        // member is read.
        progress->setValue(int(255 - last));
        if (!alive)
            return;
        if (!m_searching)
            break;
        const KvlEchoOutcome outcome = KvlPingHelper::echo(candidate, kSearchPingTimeoutMs);
        KVL_DEBUG("link") << KvlPingHelper::diagnostic(candidate, outcome);
        if (outcome.replies == 0 && !outcome.sent) {
            // Silence proves nothing when the ping never left.
            m_searching = false;
            failure
                = QStringLiteral("No ping could be sent to %1 (%2): no address was chosen.")
                      .arg(dotted(candidate), QString::fromLocal8Bit(std::strerror(int(outcome.errorCode))));
            break;
        }
        // The ping left and nobody replied, so the address is taken as free; a reply moves on to
        // the next lower one.
        if (outcome.replies == 0) {
            m_searching = false;
            KVL_INFO("duzud") << "IP Address Found! " << dotted(candidate);
            m_netHostInfo.setIpAddress(candidate);
            m_netHostInfo.setSubnet(KvlIpAddr::defaultMask(uint8_t(candidate.toInt() >> 24)));
            // Setting the editors emits no editingFinished, so they and m_netHostInfo are updated
            // side by side.
            m_ui->ipeIpAddr->setIpAddress(candidate);
            m_ui->ipeSubnet->setIpAddress(m_netHostInfo.subnetMask());
            break;
        }
        // Lets an Abort click or a closing window through between pings, hence the second test of
        // alive.
        QCoreApplication::processEvents();
        if (!alive)
            return;
    }
    progress->hide();
    if (!failure.isEmpty()) {
        setError(failure);
        return;
    }
    // The flag is already cleared when an address was found or the user aborted; neither needs a
    // message.
    if (!m_searching)
        return;
    // Cleared before exec, whose event loop may outlast the pane; no member is touched afterwards.
    m_searching = false;
    // Held by the pane and freed when it closes, so that a pane closed meanwhile takes it along safely.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("No address!"),
                                QStringLiteral("No available addresses were found on the current subnet."),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
}
