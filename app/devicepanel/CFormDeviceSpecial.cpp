/*
 * Shows a connected device's network addresses and external power state, and passes the command
 * buttons on to the settings model. showDevice fills the labels and enables the groups, while
 * clearView blanks the address labels and disables the groups. Changing the network settings takes
 * a second model, which arrives through setLinkModel after construction, so that button goes
 * through configureDevice instead of straight to the settings model.
 */
#include "app/devicepanel/CFormDeviceSpecial.h"

#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "hyiface/device/HylDevice.h"
#include "qtgui/job/TarnJobController.h"

namespace {

QString externalPowerHtml(bool disconnected)
{
    return QStringLiteral(R"(<img width=16 height=16 src=":/res/KvlQtCommon/img/connected-filled-50.png">  )")
           + (disconnected ? QStringLiteral("External Power is disconnected.")
                           : QStringLiteral("External Power is connected."));
}

} // namespace

CFormDeviceSpecial::CFormDeviceSpecial(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                                       std::shared_ptr<CModelDeviceSettings> model)
    : QWidget(parent)
    , ui(new Ui_CFormDeviceSpecial)
    , m_jobController(std::move(jobController))
    , m_model(std::move(model))
{
    ui->setupUi(this);
    setResetStandbyText();
    setConnections();
}

CFormDeviceSpecial::~CFormDeviceSpecial()
{
    delete ui;
}

void CFormDeviceSpecial::setResetStandbyText()
{
    ui->lblResetStandby->setText(QStringLiteral(
        "<p style=\"color: black; font-weight: light;\"><l>External power must be </l><l style=\"color: "
        "rgb(168, "
        "50, 50); font-weight: bold;\">CONNECTED to RESET</l><l style=\"color: black; font-weight: light;\"> "
        "or "
        "</l><l style=\"color: rgb(128, 85, 0); font-weight: bold;\">DISCONNECTED to STANDBY</l><l "
        "style=\"color: black; font-weight: light;\"> your Hydrel</l></p>"));
}

void CFormDeviceSpecial::setConnections()
{
    // Without a settings model these four buttons stay unconnected. The network button below is
    // connected in either case, because configureDevice checks for both models at the time of the
    // click.
    if (m_model) {
        m_model->connectButton(&CModelDeviceSettings::resetDevice, ui->btnReset);
        m_model->connectButton(&CModelDeviceSettings::standbyDevice, ui->btnStandby);
        m_model->connectButton(&CModelDeviceSettings::updateFirmware, ui->btnUpdateFirmware);
        m_model->connectButton(&CModelDeviceSettings::resetPassword, ui->btnResetPassword);
    }
    connect(ui->btnUpdateNetworkSettings, &QPushButton::clicked, this, &CFormDeviceSpecial::configureDevice);
}

void CFormDeviceSpecial::clearView()
{
    for (QLabel *label :
         {ui->lblIPAddressVal, ui->lblNetworkMaskVal, ui->lblDefaultGatewayVal, ui->lblMACAddressVal})
        label->setText(QString());
    setGroupsEnabled(false);
}

void CFormDeviceSpecial::setGroupsEnabled(bool enabled)
{
    // The element type is spelled out so that pointers to different widget classes can share one
    // list; a bare braced list must have elements of a single type.
    for (QWidget *group : std::initializer_list<QWidget *>{ui->grbNetworkSettings, ui->grbResetStandby,
                                                           ui->grbLoginSecurity, ui->grbUpdateFirmware})
        group->setEnabled(enabled);
}

void CFormDeviceSpecial::showDevice(std::shared_ptr<KvlDevice> device)
{
    const std::shared_ptr<TarnJobController> controller = m_model ? m_model->jobController() : nullptr;
    // Returning here leaves the labels and groups as they are, so a caller that wants the former
    // device gone has to call clearView.
    if (!device || device->cncPortStatus() != HYL_CONN_CONNECTED || !controller || !controller->currentJob())
        return;
    setGroupsEnabled(true);
    const KvlNetHostInfo &net = device->netHostInfo();
    ui->lblIPAddressVal->setText(QString::fromStdString(net.ipAddress().toString()));
    ui->lblNetworkMaskVal->setText(QString::fromStdString(net.subnetMask().toString()));
    ui->lblDefaultGatewayVal->setText(QString::fromStdString(net.gateway().toString()));
    ui->lblMACAddressVal->setText(QString::fromStdString(net.macAddress().toString()));
    // The power state is read only from a HylDevice. A discharging battery is taken to mean that
    // external power is disconnected; every other battery state shows it as connected.
    if (const auto *hydrophone = dynamic_cast<const HylDevice *>(device.get()))
        ui->lblExternalPower->setText(externalPowerHtml(hydrophone->battStat() == HYL_BATT_DISCHARGING));
}

void CFormDeviceSpecial::configureDevice()
{
    if (m_linkModel && m_model)
        m_model->configureSelectedDevice(m_linkModel, this);
}
