/*
 * Keeps the job's device table, the connect button and the device tabs in step with the job. Table
 * changes, a new selection, job state changes and several buttons lead to updateJobView, which
 * asks the model for the current device and fills or clears the title, the tabs and the buttons
 * from it. The constructor creates the model before the tabs, which receive it, and connects the
 * signals last, since the handlers use both. m_shownDevId remembers the last connected device
 * shown, and a snapshot of the table's texts and sizes lets frequent updates skip the column fit.
 */
#include "app/devicepanel/CFormDeviceSettings.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDevEpoch.h"
#include "app/devicepanel/CFormDeviceDataLog.h"
#include "app/devicepanel/CFormDeviceInfo.h"
#include "app/devicepanel/CFormDeviceSpecial.h"
#include "app/devicepanel/CFormRetrieveData.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

const QString kImgDir = QStringLiteral(":/res/KvlQtCommon/img");

// Pieces of the title's rich text.
const QString kTitleOpening = QStringLiteral("<p style=\"font-size:150%;\">%1 <span ");
// The pieces are joined around a colour, and each one continues the tag that the last left open: a
// piece ending in an unfinished span is followed by its style, and the next piece begins by
// closing the bracket. The percent sign in 150% is followed by a semicolon, so arg() does not take
// it for a place marker.
const QString kStyleOpening = QStringLiteral("style=\"color: ");
const QString kStyleClosing = QStringLiteral("; font-size: 14px; font-weight: bold;font-style: italic;\"");
const QString kStyleClosingUnderlined = QStringLiteral(
    "; font-size: 14px; font-weight: bold;font-style: italic;text-decoration: underline overline;\"");
const QString kPrimaryClosing = QStringLiteral(">(Primary Device)</span></p>");
const QString kArrayMiddle = QStringLiteral(">(The primary device in array is: <span ");
const QString kArrayClosing = QStringLiteral(">%2</span>)</span></p>");

// A device's name as rich text: aliases are typed by users, and a name must show as it stands.
QString nameHtml(const KvlDevice &device)
{
    // Without the escaping, a < in a name could start a tag, and the text after it could vanish
    // from the title.
    return QString::fromStdString(device.friendlyName()).toHtmlEscaped();
}

bool isShownConnected(const KvlDevice &device)
{
    // Both must hold: a device can answer on the network while its command port is not connected,
    // and the page then treats it as not connected.
    return device.netStat() == HYL_NET_REACHABLE && device.cncPortStatus() == HYL_CONN_CONNECTED;
}

} // namespace

CFormDeviceSettings::CFormDeviceSettings(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                                         std::shared_ptr<CJobTableModel> jobTableModel)
    : QWidget(parent)
    , ui(new Ui_CFormDeviceSettings)
    , m_jobController(jobController)
    , m_jobTableModel(jobTableModel)
    , m_connectText(QStringLiteral("Connect"))
    , m_disconnectText(QStringLiteral("Disconnect"))
{
    ui->setupUi(this);
    m_model = std::make_shared<CModelDeviceSettings>(jobController, std::move(jobTableModel));
    m_model->attachJobTable(ui->tblJobDev);
    m_model->setTableView(ui->tblJobDev);
    initTabs(std::move(jobController));
    setConnections();
}

CFormDeviceSettings::~CFormDeviceSettings()
{
    delete ui;
}

void CFormDeviceSettings::initTabs(std::shared_ptr<TarnJobController> jobController)
{
    QTabWidget *tabs = ui->tabWdgDevSettings;
    m_infoTab = new CFormDeviceInfo(tabs, jobController, m_model);
    // The numbers are keys into pageTitles, not tab positions: the tabs stand in the order they
    // are added, while the keys run 9, 11, 10, 13, 12. The code here finds a tab by its pointer or
    // by indexOf, so it does not depend on the order.
    tabs->addTab(m_infoTab, pageTitles.value(9));
    m_dataLogTab = new CFormDeviceDataLog(tabs, jobController, m_model);
    tabs->addTab(m_dataLogTab, pageTitles.value(11));
    m_epochTab = new CFormDevEpoch(tabs, jobController, m_model);
    tabs->addTab(m_epochTab, pageTitles.value(10));
    m_specialTab = new CFormDeviceSpecial(tabs, jobController, m_model);
    tabs->addTab(m_specialTab, pageTitles.value(13));
    m_retrieveTab = new CFormRetrieveData(tabs, jobController, m_model);
    tabs->addTab(m_retrieveTab, pageTitles.value(12));

    updateConnectButton();
    // These stay disabled until signalNewJob leads to setButtonsJob, which enables them.
    ui->btnConnectDev->setEnabled(false);
    ui->btnClearJob->setEnabled(false);
    setDeviceButtons(false);

    m_model->setupJobTableView(ui->tblJobDev);
    m_contextMenu = new QMenu(ui->tblJobDev);
    m_actDevAlias = new QAction(QIcon(kImgDir + QStringLiteral("/plus_64.png")),
                                QStringLiteral("Set Device Alias"), this);
    m_actDevAlias->setObjectName(QStringLiteral("actDevAlias"));
    m_contextMenu->addAction(m_actDevAlias);
    ui->tblJobDev->setContextMenuPolicy(Qt::CustomContextMenu);
}

void CFormDeviceSettings::setConnections()
{
    // The page is every connection's context: signals emitted in other threads reach it queued.
    const std::shared_ptr<CJobTableModel> table = m_model->jobTableModel();
    const std::shared_ptr<TarnJobController> ctrl = m_model->jobController();
    CModelDeviceSettings *model = m_model.get();
    if (table) {
        connect(table.get(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    if (!jobTableStillFits(topLeft, bottomRight))
                        resizeJobTableCols();
                    // Passing false leaves the trigger tab of a connected device as it is, since
                    // changed row data need not mean new triggers; those are announced by
                    // triggersChanged, which passes true.
                    updateJobView(false);
                });
        // A job's channels come as a new list of rows, and a device out of reach never changes its row's
        // data: sized only on changes, the Device column would keep the empty table's width and cut the
        // names.
        connect(table.get(), &QAbstractItemModel::modelReset, this, &CFormDeviceSettings::resizeJobTableCols);
        connect(table.get(), &QAbstractItemModel::rowsInserted, this,
                &CFormDeviceSettings::resizeJobTableCols);
        connect(table.get(), &CJobTableModel::triggersChanged, this, [this] { updateJobView(true); });
    }
    if (ctrl) {
        connect(ctrl.get(), &TarnJobController::signalStreamStatusData, this,
                &CFormDeviceSettings::handleStreamStatusData);
        connect(ctrl.get(), &TarnJobController::devTimeUpdated, this,
                [this](const HylDevice &device) { handleDevTimeUpdated(device); });
        connect(ctrl.get(), &TarnJobController::stateChanged, this, [this] { handleJobStateChanged(); });
        // A job can start without a click on the button. setChecked does not emit clicked, so the
        // button catches up without applyConnection connecting a second time.
        connect(ctrl.get(), &TarnJobController::jobStarted, this, [this] {
            if (!ui->btnConnectDev->isChecked()) {
                ui->btnConnectDev->setChecked(true);
                updateConnectButton();
            }
        });
    }
    connect(model, &CModelDeviceSettings::signalNewJob, this, [this] {
        setButtonsJob();
        emit signalConnectJobChanged(ui->btnConnectDev->isChecked());
    });
    if (QItemSelectionModel *selection = ui->tblJobDev->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { updateJobView(true); });
    else
        showStatus(QStringLiteral("Selection Model problem."), 3);
    connect(ui->btnConnectDev, &QPushButton::clicked, this, &CFormDeviceSettings::applyConnection);
    connect(ui->btnBrowserDev, &QPushButton::clicked, this, &CFormDeviceSettings::openDeviceWebserver);
    connect(ui->btnResetDev, &QPushButton::clicked, this, &CFormDeviceSettings::resetDevice);
    connect(ui->btnClearJob, &QPushButton::clicked, this, &CFormDeviceSettings::clearJob);
    connect(ui->btnRemoveFromJob, &QPushButton::clicked, this, &CFormDeviceSettings::removeSelectedDevice);
    // A disconnect asked for by the model takes the same way as a click: connectJob(false)
    // unchecks the button, and applyConnection informs the model, the view and the listeners.
    connect(model, &CModelDeviceSettings::signalDisconnectJob, this, [this] {
        connectJob(false);
        updateJobView(true);
    });
    connect(ui->tabWdgDevSettings, &QTabWidget::currentChanged, this, &CFormDeviceSettings::showTabStatus);
    connect(ui->btnStatus, &QPushButton::clicked, this, &CFormDeviceSettings::devStatus);
    connect(ui->tblJobDev, &QTableView::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_contextMenu->popup(ui->tblJobDev->viewport()->mapToGlobal(pos)); });
    connect(m_actDevAlias, &QAction::triggered, this, &CFormDeviceSettings::setDevAlias);
}

void CFormDeviceSettings::showStatus(const QString &text, unsigned level, int lifetimeSec)
{
    showStatusMessage(m_statusBar, text, level, lifetimeSec);
}

// ---- titles ----

QString CFormDeviceSettings::plainTitle(const QString &name)
{
    return QStringLiteral("<p style=\"font-size:150%;\">%1</p>").arg(name);
}

QString CFormDeviceSettings::primaryTitle(const QString &name, int theme)
{
    const QString green = theme == ColorThemeDark ? QStringLiteral("#72ff4f") : QStringLiteral("#167000");
    return (kTitleOpening + kStyleOpening + green + kStyleClosing + kPrimaryClosing).arg(name);
}

QString CFormDeviceSettings::arrayTitle(const QString &name, const QString &primaryName, int theme)
{
    const QString blue = theme == ColorThemeDark ? QStringLiteral("#0080ff") : QStringLiteral("#011c7d");
    // The two-argument arg() replaces both markers in one pass. With two chained calls, a device
    // name containing "%2" would itself have that part replaced by the primary device's name.
    return (kTitleOpening + kStyleOpening + blue + kStyleClosing + kArrayMiddle + kStyleOpening + blue
            + kStyleClosingUnderlined + kArrayClosing)
        .arg(name, primaryName);
}

// ---- the view ----

void CFormDeviceSettings::clearDeviceView()
{
    // Empties the title and all five tabs but leaves m_shownDevId alone, so the same device coming
    // back into view is not asked for its clock again.
    ui->lblCurrentDev->setText(QString());
    m_infoTab->clearView();
    m_dataLogTab->clearView();
    m_epochTab->clearView();
    m_retrieveTab->clearView();
    m_specialTab->clearView();
}

// Rebuilds what depends on the current device, in three cases: no device, a device that is not
// connected, and a connected one. refreshTriggers tells whether the trigger tab is to be filled
// again too. This runs many times for the same device, so the clock enquiry and the clearing of
// the file tab are guarded by the device id.
void CFormDeviceSettings::updateJobView(bool refreshTriggers)
{
    const std::shared_ptr<HylDevice> d = m_model->currentDevice(ui->tblJobDev);
    if (!d) {
        clearDeviceView();
        // A row can be selected although the model finds no device for it. Its id then differs
        // from the empty one, and setDeviceButtons(true) enables just Remove, because the other
        // buttons need a reachable device.
        const HylDeviceId id
            = m_jobTableModel ? m_jobTableModel->selectedDevId(ui->tblJobDev) : HylDeviceId();
        setDeviceButtons(id.serialNo() != 0 || id.devType() != HYL_DEV_NONE);
        return;
    }
    if (!isShownConnected(*d)) {
        clearDeviceView();
        setDeviceButtons(true);
        // The info tab is still given the device after the clearing and decides for itself what to
        // show, while the other tabs stay empty.
        m_infoTab->showDevice(d);
        return;
    }

    QString title = plainTitle(nameHtml(*d));
    const std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr;
    // The array titles start at two devices; an array job with a single device gets the plain
    // title.
    if (job && job->isArrayRegime() && job->channelDevices().size() >= 2) {
        if (const std::shared_ptr<HylDevice> primary = m_model->primaryDevice()) {
            title = primary == d ? primaryTitle(nameHtml(*d), colorTheme)
                                 : arrayTitle(nameHtml(*d), nameHtml(*primary), colorTheme);
        }
    }
    // One clock enquiry each time another connected device is shown.
    if (job && m_shownDevId != d->deviceId()) {
        // The job was obtained from m_jobController, so the controller exists here. The new id is
        // stored only after this check; stored before it, the ids would match and no enquiry would
        // be sent.
        if (const std::shared_ptr<KvlDeviceController> controller
            = m_jobController->devContrByID(d->deviceId()))
            controller->enquireTimeSync();
    }
    m_shownDevId = d->deviceId();
    ui->lblCurrentDev->setText(title);
    m_infoTab->showDevice(d);

    // The same device keeps its search and queue. It is given as the job has it now: the tab may still
    // hold the object of an earlier connection (a cleared job's), which that connection's end left
    // disconnected.
    const std::shared_ptr<KvlDevice> retrieved = m_retrieveTab->currentDevice();
    if (!retrieved || retrieved->deviceId() != d->deviceId())
        m_retrieveTab->clearView();
    m_retrieveTab->setDevice(d);
    m_specialTab->showDevice(d);

    QTabWidget *tabs = ui->tabWdgDevSettings;
    const int retrieveIndex = tabs->indexOf(m_retrieveTab);
    m_dataLogTab->showDevice(d, tabs->currentWidget() == m_dataLogTab);
    // For this device type the trigger tab is emptied and the file tab disabled. The else branch
    // has to enable the file tab again, as the tab widget keeps that state when another device is
    // selected.
    if (std::dynamic_pointer_cast<QvrDevice>(d)) {
        m_epochTab->clearView();
        tabs->setTabEnabled(retrieveIndex, false);
    } else {
        if (refreshTriggers)
            m_epochTab->showDevice(d, tabs->currentWidget() == m_epochTab);
        if (!tabs->isTabEnabled(retrieveIndex))
            tabs->setTabEnabled(retrieveIndex, true);
    }
    setDeviceButtons(true);
}

void CFormDeviceSettings::setDeviceButtons(bool enable)
{
    if (!enable) {
        for (QPushButton *b : {ui->btnBrowserDev, ui->btnRemoveFromJob, ui->btnResetDev, ui->btnStatus})
            b->setEnabled(false);
        return;
    }
    // A true argument does not enable everything: the buttons are set from the device found now.
    // With no device, or an unreachable one, only Remove is enabled.
    const std::shared_ptr<HylDevice> d = m_model->currentDevice(ui->tblJobDev);
    const bool reachable = d && d->netStat() == HYL_NET_REACHABLE;
    ui->btnBrowserDev->setEnabled(reachable && d->hasWebserver());
    ui->btnResetDev->setEnabled(reachable);
    ui->btnStatus->setEnabled(reachable);
    ui->btnRemoveFromJob->setEnabled(true);
}

// ---- connection ----

void CFormDeviceSettings::updateConnectButton()
{
    setCheckedButtonLook(ui->btnConnectDev, ui->btnConnectDev->isChecked(), m_disconnectText,
                         kImgDir + QStringLiteral("/disconnected-filled-50.png"), m_connectText,
                         kImgDir + QStringLiteral("/connected-filled-50.png"));
}

void CFormDeviceSettings::applyConnection()
{
    updateConnectButton();
    // A click has already toggled the button, so this is the wanted state. It is read once and
    // kept, because signals raised during the model calls can change the button before the emits
    // at the end.
    const bool checked = ui->btnConnectDev->isChecked();
    if (checked)
        m_model->connectJob();
    else
        m_model->disconnectJob();
    ui->tblJobDev->clearSelection();
    // clearSelection emits nothing when no row was selected, so the view is refreshed explicitly.
    updateJobView(true);
    emit signalConnectJobChanged(checked);
    if (checked)
        emit m_model->signalSetCursor(QCursor(Qt::WaitCursor));
}

void CFormDeviceSettings::connectJob(bool on)
{
    const std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr;
    // A job without devices cannot be connected: connectJob(true) then ends with the button
    // unchecked, and applyConnection reads that state and calls disconnectJob.
    if (job && !job->channelDevices().isEmpty())
        ui->btnConnectDev->setChecked(on);
    else if (ui->btnConnectDev->isChecked())
        ui->btnConnectDev->setChecked(false);
    applyConnection();
}

// Runs when the model announces a new job, and checks the button without going through
// applyConnection. setDeviceButtons(true) is provisional, as updateJobView at the end sets these
// buttons again after the selection was cleared.
void CFormDeviceSettings::setButtonsJob()
{
    ui->btnConnectDev->setEnabled(true);
    ui->btnClearJob->setEnabled(true);
    setDeviceButtons(true);
    if (!ui->btnConnectDev->isChecked())
        ui->btnConnectDev->setChecked(true);
    updateConnectButton();
    ui->tblJobDev->clearSelection();
    updateJobView(true);
}

void CFormDeviceSettings::handleJobStateChanged()
{
    if (!m_model->selectFirstDevice(ui->tblJobDev))
        return;
    // With the button still unchecked, a state change checks it and tells the listeners. The
    // message belongs to a change to Ready with the button already checked, and is held back while
    // the bar shows that job parameters were updated, which it would overwrite. It is given a
    // lifetime of 10 seconds.
    if (!ui->btnConnectDev->isChecked()) {
        ui->btnConnectDev->setChecked(true);
        updateConnectButton();
        emit signalConnectJobChanged(ui->btnConnectDev->isChecked());
    } else if (m_jobController->jobState() == TarnJobStateReady
               && !(m_statusBar
                    && m_statusBar->currentMessage() == QStringLiteral("Job parameters were updated"))) {
        showStatus(QStringLiteral("Program is connected to device"), 0, 10);
    }
    // After running (a stop or a pause) the view stays as it is.
    if (m_jobController->jobPrevState() != TarnJobStateRunning)
        updateJobView(true);
}

void CFormDeviceSettings::setArrayRegime(bool on)
{
    if (m_jobTableModel)
        m_jobTableModel->setArrayRegime(on);
    updateJobView(true);
    m_dataLogTab->setArrayCheckLogFromJob();
}

// ---- job buttons ----

void CFormDeviceSettings::clearJob()
{
    ui->tblJobDev->clearSelection();
    m_model->clearJob();
    // The buttons are disabled last, because clearing the selection and the job can run
    // updateJobView, which may enable device buttons again.
    ui->btnConnectDev->setEnabled(false);
    ui->btnClearJob->setEnabled(false);
    setDeviceButtons(false);
}

void CFormDeviceSettings::removeSelectedDevice()
{
    m_model->removeSelectedDevice(ui->tblJobDev, ui->btnConnectDev->isChecked());
    // Removing the last device ends in the same state as the clear button, with connecting and
    // clearing disabled.
    if (m_jobTableModel && m_jobTableModel->rowCount(QModelIndex()) == 0)
        clearJob();
}

void CFormDeviceSettings::openDeviceWebserver()
{
    m_model->openDeviceWebserver(ui->tblJobDev);
}

void CFormDeviceSettings::resetDevice()
{
    m_model->resetDevice();
}

// ---- wiring from outside ----

void CFormDeviceSettings::setStatusBar(QStatusBar *statusBar)
{
    m_statusBar = statusBar;
    m_retrieveTab->setStatusBar(statusBar);
    m_dataLogTab->setStatusBar(statusBar);
    m_epochTab->setStatusBar(statusBar);
}

// The leading :: in the call picks the global helper. Without it the name would find this
// one-argument member, and the call would not compile.
void CFormDeviceSettings::setCurrentTab(QWidget *page)
{
    ::setCurrentTab(ui->tabWdgDevSettings, page);
}

void CFormDeviceSettings::setLinkModel(std::shared_ptr<CModelDeviceLink> linkModel)
{
    m_dataLogTab->setLinkModel(linkModel);
    m_specialTab->setLinkModel(std::move(linkModel));
}

// ---- device reports ----

void CFormDeviceSettings::handleDevTimeUpdated(const HylDevice &device)
{
    // The report serves as a trigger: the panel is filled from the table's current device, not
    // from the reported object. A report whose name differs from that of the device on show is
    // dropped.
    const std::shared_ptr<HylDevice> d = m_model->currentDevice(ui->tblJobDev);
    if (d && isShownConnected(*d) && d->friendlyName() == device.friendlyName())
        m_infoTab->updateDevTime(d);
}

void CFormDeviceSettings::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus,
                                                 HylDeviceId devId)
{
    // The model takes the payload first. The info tab receives just the id, so its panels can
    // follow the new status only once the model has handled it.
    m_model->handleStreamStatusData(std::move(spStatus), devId);
    m_infoTab->handleStatusData(devId);
}

void CFormDeviceSettings::resizeJobTableCols()
{
    QTableView *view = ui->tblJobDev;
    CModelDeviceSettings::resizeTableColumns(view);
    // What the fit was made of, so that a status update that changes no text is not fitted again.
    m_fittedTexts.clear();
    m_fittedSections.clear();
    m_fittedFont = view->font();
    m_fittedStyle = view->style();
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    m_fittedColumns = model->columnCount();
    for (int row = 0; row < model->rowCount(); ++row) {
        // The texts lie row by row in one list: with 4 columns, row 2 and column 1 is entry 2 * 4
        // + 1 = 9. jobTableStillFits reads them by the same formula.
        for (int column = 0; column < m_fittedColumns; ++column)
            m_fittedTexts << model->index(row, column).data().toString();
    }
    m_fittedSections = sectionSizes(view);
}

QList<int> CFormDeviceSettings::sectionSizes(const QTableView *view)
{
    QList<int> sizes;
    // Column widths come first, then row heights. Comparing two such lists also notices an added
    // row or column, since the length differs. A hidden section counts as 0.
    for (const QHeaderView *header : {view->horizontalHeader(), view->verticalHeader()}) {
        for (int section = 0; section < header->count(); ++section)
            sizes << header->sectionSize(section);
    }
    return sizes;
}

bool CFormDeviceSettings::jobTableStillFits(const QModelIndex &topLeft, const QModelIndex &bottomRight) const
{
    // Widths and heights follow from the texts shown, the font and the style: with all of these as they
    // were at the last fit, and no section resized since (by the user or the window), a fit would give
    // the sizes the table has. The job controller marks rows changed on every device answer, most of
    // which change no text, and a fit lays out the text of every cell twice.
    const QTableView *view = ui->tblJobDev;
    const QAbstractItemModel *model = view->model();
    // Any mismatch means a new fit. The indexes must belong to the model the view shows, since row
    // numbers of another model could point at the wrong stored text. Before the first fit the
    // empty list does not match a table with rows.
    if (!model || !topLeft.isValid() || !bottomRight.isValid() || topLeft.model() != model
        || model->columnCount() != m_fittedColumns
        || qsizetype(model->rowCount()) * m_fittedColumns != m_fittedTexts.size()
        || view->style() != m_fittedStyle || view->font() != m_fittedFont
        || sectionSizes(view) != m_fittedSections)
        return false;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
            // The bounds are tested before at(), which must not be given a position outside the
            // list. A reported range larger than the table therefore leads to a fit.
            if (row >= model->rowCount() || column >= m_fittedColumns
                || model->index(row, column).data().toString()
                       != m_fittedTexts.at(row * m_fittedColumns + column))
                return false;
        }
    }
    return true;
}

void CFormDeviceSettings::devStatus()
{
    m_model->emitCreateEpochMesDlg();
}

void CFormDeviceSettings::setDevAlias()
{
    m_model->setDeviceAlias(ui->tblJobDev, this);
}

void CFormDeviceSettings::showTabStatus(int index)
{
    // Pages are compared by pointer, so the order of the tabs does not matter. For an index of -1,
    // widget() gives null and no page matches.
    QWidget *page = ui->tabWdgDevSettings->widget(index);
    if (page == m_infoTab)
        showStatus(QStringLiteral("Device information"), 0);
    else if (page == m_dataLogTab)
        showStatus(QStringLiteral("Device logging data and time parameters"), 0);
    else if (page == m_epochTab)
        showStatus(QStringLiteral("Device triggers"), 0);
    else if (page == m_specialTab)
        showStatus(QStringLiteral("Device additioinal parameters"), 0);
    else if (page == m_retrieveTab) {
        showStatus(QStringLiteral("Device's files store"), 0);
        // The file tab is given the selected device again each time it is opened, while the other
        // tabs only change the status text.
        if (const std::shared_ptr<HylDevice> d = m_model->selectedDevice())
            m_retrieveTab->updateDevice(d);
    }
}
