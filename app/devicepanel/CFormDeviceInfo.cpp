/*
 * Fills a panel of labels with the clock, status, properties, triggers, network settings and head
 * status of one device, as HTML built by static functions of CModelDeviceSettings. showDevice
 * refreshes the whole panel for the device it is given. The two handlers refresh only parts of it,
 * and take the device from the model's current selection, not from the last showDevice call.
 * Updates that don't apply leave the old text standing, so blanking the panel takes a clearView
 * call.
 */
#include "app/devicepanel/CFormDeviceInfo.h"

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "hyiface/device/HylDevice.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/SteadySizeBox.h"

namespace {

constexpr int kTextFontPx = 14;
constexpr HylPortConnStatus kPortConnected = HylPortConnStatus(3);
constexpr HylNetworkStatus kReachable = HylNetworkStatus(0);

} // namespace

CFormDeviceInfo::CFormDeviceInfo(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                                 std::shared_ptr<CModelDeviceSettings> model)
    : QWidget(parent)
    , ui(new Ui_CFormDeviceInfo)
    , m_jobController(std::move(jobController))
    , m_model(std::move(model))
{
    const QChar q(u'"');
    // Builds a complete HTML attribute, quotes included, for the model's functions to put into
    // their markup; with the dark theme it reads style="color: white; font-size: 14px; ". The
    // theme is read once, here, so the colour stays as it was at construction.
    m_textStyle = QStringLiteral("style=") + q
                  + (colorTheme == ColorThemeDark ? QStringLiteral("color: white; font-size: ")
                                                  : QStringLiteral("color: black; font-size: "))
                  + QString::number(kTextFontPx) + QStringLiteral("px; ") + q;
    // Creates the labels, so it must come before the wrap and clearView, which use them.
    ui->setupUi(this);
    // The device's time changes every second at the same size: only the label is repainted.
    SteadySizeBox::wrap(ui->lblDeviceTime);
    // The form's placeholders are its labels' names: nothing is shown until a device's values arrive.
    clearView();
    connect(m_jobController.get(), &TarnJobController::signalTrigActive, this,
            &CFormDeviceInfo::handleTrigActive);
}

CFormDeviceInfo::~CFormDeviceInfo()
{
    delete ui;
}

void CFormDeviceInfo::clearView()
{
    for (QLabel *label : {ui->lblDeviceTime, ui->lblDeviceStatus, ui->lblRecordStatus, ui->lblDeviceProps,
                          ui->lblEpoch, ui->lblDeviceNetCfg, ui->lblHeadStatus})
        label->setText(QString());
}

void CFormDeviceInfo::showDevice(std::shared_ptr<KvlDevice> device)
{
    // A null or unconnected device changes nothing: the previous texts stay.
    if (!device || device->cncPortStatus() != kPortConnected)
        return;
    updateDevTime(device);
    const bool reachable = device->netStat() == kReachable;
    const auto hyl = std::dynamic_pointer_cast<HylDevice>(device);
    // An unreachable device still gets its time and network settings refreshed; the other labels
    // keep their last values.
    if (reachable) {
        // Tested before the plain device case because an array may also be a HylDevice, and would
        // then get the single-device texts.
        if (const auto array = std::dynamic_pointer_cast<QvrDevice>(device)) {
            ui->lblDeviceStatus->setText(CModelDeviceSettings::hostArrayHtml(array, m_textStyle));
            ui->lblDeviceProps->setText(CModelDeviceSettings::propertiesShortHtml(array, m_textStyle));
            // Arrays show no triggers or head status here, so those of a device shown earlier are
            // wiped.
            ui->lblEpoch->setText(QString());
            ui->lblHeadStatus->setText(QString());
        } else if (hyl) {
            ui->lblDeviceStatus->setText(CModelDeviceSettings::statusHtml(hyl, m_textStyle));
            ui->lblDeviceProps->setText(CModelDeviceSettings::propertiesHtml(hyl, m_textStyle));
            updateTriggers(device);
            updateHeadStatus(device);
        }
        if (hyl)
            ui->lblRecordStatus->setText(CModelDeviceSettings::recordingStatusHtml(hyl, m_textStyle));
    }
    ui->lblDeviceNetCfg->setText(CModelDeviceSettings::netConfigHtml(device, m_textStyle));
}

void CFormDeviceInfo::updateDevTime(std::shared_ptr<KvlDevice> device)
{
    ui->lblDeviceTime->setText(CModelDeviceSettings::deviceTimeHtml(device));
}

void CFormDeviceInfo::updateHeadStatus(std::shared_ptr<KvlDevice> device)
{
    if (device && device->headStatus())
        ui->lblHeadStatus->setText(CModelDeviceSettings::headStatusHtml(device, m_textStyle));
}

void CFormDeviceInfo::updateTriggers(std::shared_ptr<KvlDevice> device)
{
    if (!device)
        return;
    ui->lblEpoch->setText(CModelDeviceSettings::triggersStatusHtml(device->triggers(), m_textStyle, QString(),
                                                                   kTextFontPx, true));
}

void CFormDeviceInfo::handleStatusData(HylDeviceId devId)
{
    if (!m_jobController->currentJob())
        return;
    const std::shared_ptr<HylDevice> selected = m_model->selectedDevice();
    // Status data of devices other than the selected one is dropped.
    if (selected && HylDeviceId(*selected) == devId) {
        updateTriggers(selected);
        updateHeadStatus(selected);
    }
}

void CFormDeviceInfo::handleTrigActive(SActiveTrigger actTrig)
{
    // Program triggers are not the device's.
    if (!m_jobController->currentJob() || actTrig.trigType != TrigDevice)
        return;
    const std::shared_ptr<HylDevice> selected = m_model->selectedDevice();
    // Matches by serial number alone, whereas handleStatusData compares the whole id.
    if (selected && selected->serial() == actTrig.devId.serialNo())
        updateTriggers(selected);
}
