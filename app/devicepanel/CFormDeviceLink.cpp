/*
 * Turns the page's clicks, menu choices and typed addresses into calls on one CModelDeviceLink,
 * and turns that model's signals back into button states, prompts and table fits. The constructor
 * must keep its order: the form is set up, the model is created, initForm hands the model both
 * table views, and createConnections then hooks up the signals, including one from a view's
 * selection model. The table view passed with a call tells the model which list is meant.
 * Discovery reports fill the available table or the job table, and the rows and the selection
 * there decide which buttons work and which prompt shows.
 */
#include "app/devicepanel/CFormDeviceLink.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QShowEvent>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "app/devicepanel/LinkHelpPrompts.h"
#include "common/KvlLog.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace {

const QString kImgDir = QStringLiteral(":/res/KvlQtCommon/img");

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// The text an address field hands to the job: its octets read as decimal, as the user typed them (the
// field's mask invites leading zeros, which an address parser would take for octal). A text that gives no
// address goes as it stands, so that the job takes it for none.
QString decimalAddressText(const QString &text)
{
    const QHostAddress address = hostAddrFromStr(text);
    return address.isNull() ? text : address.toString();
}

} // namespace

CFormDeviceLink::CFormDeviceLink(QWidget *parent, std::shared_ptr<TarnJobController> jobController)
    : QWidget(parent)
    , ui(new Ui_CFormDeviceLink)
{
    ui->setupUi(this);
    m_model = std::make_shared<CModelDeviceLink>(std::move(jobController));
    initForm();
    createConnections();
}

CFormDeviceLink::~CFormDeviceLink()
{
    // Frees only the structure of pointers that setupUi filled. The widgets are children of the
    // page and are destroyed with it by QWidget.
    delete ui;
    m_timer.stop();
}

void CFormDeviceLink::setSettingsModel(std::shared_ptr<CModelDeviceSettings> model)
{
    m_model->setSettingsModel(std::move(model));
}

void CFormDeviceLink::setArrayRegime(bool on)
{
    m_model->setArrayRegime(on);
}

// Shows the job's two addresses in the fields. Once the connections exist, each changed text also
// goes to the model through textChanged, so filling the fields hands it the addresses just read
// from the job. Without a job the fields keep what they show.
void CFormDeviceLink::setRemoteAddresses(std::shared_ptr<TarnJob> job)
{
    if (!job)
        return;
    ui->lneAllowedIPs->setText(job->addressAllowed().toString());
    ui->lneIPAddress->setText(job->addressConnect().toString());
}

void CFormDeviceLink::loadRemoteAddresses()
{
    setRemoteAddresses(m_model->addressJob());
}

bool CFormDeviceLink::hasAvailableRows() const
{
    return m_model->numDevices(ui->tblAvailableDev) > 0;
}

bool CFormDeviceLink::hasArrayJob() const
{
    const std::shared_ptr<TarnJobController> ctrl = m_model->jobController();
    const std::shared_ptr<TarnJob> job = ctrl ? ctrl->currentJob() : nullptr;
    return job && job->isArrayRegime();
}

// ---- construction ----

void CFormDeviceLink::initForm()
{
    collapseRemoteConnect();

    // Both views are registered before anything below asks the model about them, such as the row
    // counts for the starting button states. The flag of setupTableView is true for the available
    // table and false for the job table, the same split addOrUpdateDevice uses.
    m_model->setAvailTblView(ui->tblAvailableDev);
    m_model->setJobTblView(ui->tblJobDev);
    m_model->setupTableView(ui->tblAvailableDev, true);
    m_model->setupTableView(ui->tblJobDev, false);

    m_availMenu = new QMenu(ui->tblAvailableDev);
    createAction(actIPClipboard, m_availMenu, QStringLiteral("actIPClipboard"),
                 QStringLiteral("Copy IP address to clipboard"), QStringLiteral("/copy.png"));
    createAction(actMacClipboard, m_availMenu, QStringLiteral("actMacClipboard"),
                 QStringLiteral("Copy MAC address to clipboard"), QStringLiteral("/copy.png"));
    m_availMenu->addSeparator();
    createAction(actAddToJob, m_availMenu, QStringLiteral("actAddToJob"), QStringLiteral("Add Device to Job"),
                 QStringLiteral("/right_64.png"));
    m_availMenu->addSeparator();
    createAction(actResetDev, m_availMenu, QStringLiteral("actResetDev"), QStringLiteral("Reset"),
                 QStringLiteral("/Restart_52px_1.png"));
    createAction(actConfDev, m_availMenu, QStringLiteral("actConfDev"), QStringLiteral("Configure ..."),
                 QStringLiteral("/Settings 3_52px.png"));
    createAction(actWBDev, m_availMenu, QStringLiteral("actWBDev"), QStringLiteral("Open in web browser"),
                 QStringLiteral("/globe_64.png"));
    ui->tblAvailableDev->setContextMenuPolicy(Qt::CustomContextMenu);

    m_jobMenu = new QMenu(ui->tblJobDev);
    createAction(actDevUp, m_jobMenu, QStringLiteral("actDevUp"), QStringLiteral("Move Device Up"),
                 QStringLiteral("/up_64.png"));
    createAction(actDevDown, m_jobMenu, QStringLiteral("actDevDown"), QStringLiteral("Move Device Down"),
                 QStringLiteral("/down_64.png"));
    createAction(actRemoveDev, m_jobMenu, QStringLiteral("actRemoveDev"),
                 QStringLiteral("Remove Selected Device"), QStringLiteral("/delete_48.png"));
    ui->tblJobDev->setContextMenuPolicy(Qt::CustomContextMenu);

    ui->grpSelectDev->setEnabled(false);
    ui->btnAddDev->setEnabled(false);
    ui->btnExport->setEnabled(hasAvailableRows());
    ui->grpJobCom->setEnabled(m_model->numDevices(ui->tblJobDev) > 0);

    const QString mask = QStringLiteral("000.000.000.000;_");
    ui->lneAllowedIPs->setInputMask(mask);
    ui->lneIPAddress->setInputMask(mask);
    // Runs before createConnections, so filling the fields here does not write the addresses back
    // through the model.
    loadRemoteAddresses();

    // The first prompt stays highlighted until the first change.
    ui->lblPromtSelDev->setStyleSheet(promptHighlightStyle());
}

// Stores the new action in the member passed by reference, where createConnections finds it later.
// The page owns the action; a menu does not take ownership in addAction(QAction *).
void CFormDeviceLink::createAction(QAction *&slot, QMenu *menu, const QString &objectName,
                                   const QString &text, const QString &iconFile)
{
    slot = new QAction(QIcon(kImgDir + iconFile), text, this);
    slot->setObjectName(objectName);
    menu->addAction(slot);
}

void CFormDeviceLink::createConnections()
{
    m_model->setConnectionTimeout(5000);
    CModelDeviceLink *model = m_model.get();
    QTableView *avail = ui->tblAvailableDev;
    QTableView *jobView = ui->tblJobDev;

    connect(&model->m_connChecker, &HylConnectionChecker::netHostStatus, this,
            &CFormDeviceLink::handleAvailblStatus);
    connect(&m_timer, &QTimer::timeout, this, [this] { ui->btnRefresh->setEnabled(true); });
    connect(ui->btnRefresh, &QPushButton::clicked, this, &CFormDeviceLink::processInquire);
    connect(ui->btnClearAvailable, &QPushButton::clicked, this, &CFormDeviceLink::clearAvailableTblModel);
    // A view has a selection model only after it was given a table model, and a new setModel
    // brings a new selection model. Replacing the view's model later would therefore leave this
    // connection on the old one.
    if (avail->selectionModel())
        connect(avail->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &CFormDeviceLink::handleAvailblSelection);
    else
        KVL_DEBUG("gui") << "CFormDeviceLink: tblAvailableDev->selectionModel() problem!";
    connect(ui->btnWebOpen, &QPushButton::clicked, this, &CFormDeviceLink::openDeviceWebserver);
    connect(ui->btnExport, &QPushButton::clicked, this, &CFormDeviceLink::exportTable);
    connect(&model->m_duzudAdapter, &HylDuzudAdapter::deviceFound, this,
            &CFormDeviceLink::handleAvailblDeviceFound);
    connect(model, &CModelDeviceLink::devConnectedScanSignal, this,
            &CFormDeviceLink::handleAvailblDeviceFound);
    connect(&model->m_duzudAdapter, &HylDuzudAdapter::deviceFoundIP, this,
            &CFormDeviceLink::handleJobDeviceFound);
    connect(model, &CModelDeviceLink::devConnectedSignal, this, &CFormDeviceLink::handleJobDeviceFound);
    connect(&model->m_duzudAdapter, &HylDuzudAdapter::deviceChanged, this,
            &CFormDeviceLink::handleAvailblDeviceChanged);
    connect(&model->m_duzudAdapter, &HylDuzudAdapter::deviceReset, this,
            &CFormDeviceLink::handleAvailablDeviceReset);
    connect(&model->m_availTblModel, &DuzudTableModel::deviceListChanged, this,
            &CFormDeviceLink::availableListChanged);
    connect(ui->btnAddDev, &QPushButton::clicked, this, &CFormDeviceLink::addDeviceToJob);
    connect(avail, &QTableView::doubleClicked, this, &CFormDeviceLink::addDeviceToJob);
    connect(ui->btnConfigure, &QPushButton::clicked, this, &CFormDeviceLink::openConfigDialog);
    connect(ui->btnReset, &QPushButton::clicked, this, &CFormDeviceLink::onResetClicked);
    connect(ui->btnUpDev, &QPushButton::clicked, this, &CFormDeviceLink::upJobDev);
    connect(ui->btnDownDev, &QPushButton::clicked, this, &CFormDeviceLink::downJobDev);
    connect(ui->btnRemoveDev, &QPushButton::clicked, this, &CFormDeviceLink::removeJobDev);
    connect(ui->btnClearJobDev, &QPushButton::clicked, this, &CFormDeviceLink::clearJobTblModel);
    connect(ui->btnIPAddress, &QPushButton::clicked, this, &CFormDeviceLink::manualConnect);
    connect(ui->btnNetWorkScan, &QPushButton::clicked, this, &CFormDeviceLink::scanNetwork);
    connect(&model->m_duzudAdapter, &HylDuzudAdapter::scanNetWorkStep, this, &CFormDeviceLink::showScanStep);
    connect(ui->grbRemoteConnect, &QGroupBox::toggled, this, [this](bool on) {
        if (on)
            expandRemoteConnect();
        else
            collapseRemoteConnect();
    });
    connect(&model->m_jobTblModel, &DuzudTableModel::deviceListChanged, this,
            &CFormDeviceLink::jobListChanged);
    connect(ui->btnConnectApply, &QPushButton::clicked, model, &CModelDeviceLink::connectApply);
    connect(ui->lneAllowedIPs, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_model->setAddressAllowed(decimalAddressText(text)); });
    connect(ui->lneIPAddress, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_model->setAddressConnect(decimalAddressText(text)); });
    // The table reports the position relative to its viewport, so it is mapped from there; mapping
    // from the view would shift the menu by the size of the headers. popup returns at once, and
    // the chosen action arrives by its triggered signal.
    connect(avail, &QTableView::customContextMenuRequested, this,
            [this, avail](const QPoint &pos) { m_availMenu->popup(avail->viewport()->mapToGlobal(pos)); });
    connect(actIPClipboard, &QAction::triggered, this, &CFormDeviceLink::copyIpAddress);
    connect(actMacClipboard, &QAction::triggered, this, &CFormDeviceLink::copyMacAddress);
    connect(actAddToJob, &QAction::triggered, this, &CFormDeviceLink::addDeviceToJob);
    connect(actResetDev, &QAction::triggered, this, &CFormDeviceLink::onResetClicked);
    connect(actConfDev, &QAction::triggered, this, &CFormDeviceLink::openConfigDialog);
    connect(actWBDev, &QAction::triggered, this, &CFormDeviceLink::openDeviceWebserver);
    connect(jobView, &QTableView::customContextMenuRequested, this,
            [this, jobView](const QPoint &pos) { m_jobMenu->popup(jobView->viewport()->mapToGlobal(pos)); });
    connect(actDevUp, &QAction::triggered, this, &CFormDeviceLink::upJobDev);
    connect(actDevDown, &QAction::triggered, this, &CFormDeviceLink::downJobDev);
    connect(actRemoveDev, &QAction::triggered, this, &CFormDeviceLink::removeJobDev);
}

// ---- prompt ----

QString CFormDeviceLink::promptHighlightStyle()
{
    // colorTheme is read at each call, so a prompt that began before a change of theme calms down
    // in the new theme's colour.
    return colorTheme == ColorThemeDark ? QStringLiteral("QLabel { background-color : #636301; }")
                                        : QStringLiteral("QLabel { background-color : #ffff03; }");
}

QString CFormDeviceLink::promptCalmStyle()
{
    return colorTheme == ColorThemeDark ? QStringLiteral("QLabel { background-color : #525c32; }")
                                        : QStringLiteral("QLabel { background-color : #f7ffde; }");
}

// Shows the prompt of the given step highlighted and schedules the calm colour. The page is the
// timer's context, so a timer still pending when the page is destroyed does not run and cannot
// touch the deleted label.
void CFormDeviceLink::showPrompt(int step)
{
    QLabel *prompt = ui->lblPromtSelDev;
    prompt->setAutoFillBackground(true);
    prompt->setStyleSheet(promptHighlightStyle());
    prompt->setText(linkHelpPrompts.value(step));
    // Each prompt's own timer calms the line, also when a later prompt came within its 3 s.
    QTimer::singleShot(kPromptFlashMs, this, [prompt] { prompt->setStyleSheet(promptCalmStyle()); });
}

// ---- discovery ----

void CFormDeviceLink::processInquire()
{
    // The button is locked first and the timer gives it back. start() on a running timer begins
    // the interval again, so the lock is counted from the latest click.
    ui->btnRefresh->setEnabled(false);
    m_timer.start(kRefreshLockMs);
    // Clearing an existing selection runs handleAvailblSelection, which disables the actions on a
    // device before the rows are marked and the new search begins.
    if (QItemSelectionModel *selection = ui->tblAvailableDev->selectionModel())
        selection->clearSelection();
    m_model->markAllPending(ui->tblAvailableDev);
    // Both regimes go back to false here, undoing what manualConnect and scanNetwork set. This
    // comes before netEnquire, so that the enquiry runs under them.
    m_model->setDuzudTcpRegime(false);
    m_model->setTableTcpRegime(ui->tblAvailableDev, false);
    m_model->netEnquire();
}

void CFormDeviceLink::clearAvailableTblModel()
{
    // A model reset drops a selection without emitting selectionChanged, so the controls for a
    // selected device are put back by hand instead of being left to handleAvailblSelection.
    ui->grpSelectDev->setEnabled(false);
    ui->btnAddDev->setEnabled(false);
    ui->lblSelectDev->setText(QString());
    showPrompt(0);
    m_model->clearTable(ui->tblAvailableDev);
    ui->btnRefresh->setText(QStringLiteral("Find all units"));
}

void CFormDeviceLink::clearJobTblModel()
{
    m_model->clearTable(ui->tblJobDev);
}

void CFormDeviceLink::updateDevCount()
{
    ui->lblDevCount->setText(QStringLiteral("(%1)").arg(m_model->numDevices(ui->tblAvailableDev)));
}

void CFormDeviceLink::availableListChanged()
{
    updateDevCount();
    ui->btnExport->setEnabled(hasAvailableRows());
    setCheckedButtonLook(ui->btnRefresh, ui->btnRefresh->isChecked(), QStringLiteral("Find all units"),
                         kImgDir + QStringLiteral("/search_64.png"), QStringLiteral("Refresh units"),
                         kImgDir + QStringLiteral("/Refresh_flat_64px_1.png"));
    CModelDeviceLink::resizeTable(ui->tblAvailableDev);
}

void CFormDeviceLink::jobListChanged()
{
    CModelDeviceLink::resizeTable(ui->tblJobDev);
    const int rows = m_model->numDevices(ui->tblJobDev);
    ui->grpJobCom->setEnabled(rows > 0);
    if (ui->grpJobCom->isEnabled()) {
        // Moving needs at least two rows: with one device the group is usable but both arrows are
        // off. For an empty list the disabled group already blocks its buttons, so they are left
        // as they are.
        ui->btnUpDev->setEnabled(rows > 1);
        ui->btnDownDev->setEnabled(rows > 1);
    }
}

// Adds or updates the row, then picks the prompt by the state of the table: 0 with no rows, 1 with
// rows but no selected device, 2 with a selected device, and 3 instead of 2 when the current job
// is an array. The first unit found, with nothing selected, thus gives prompt 1.
void CFormDeviceLink::handleAvailblDeviceFound(std::shared_ptr<HylDevice> device)
{
    m_model->addOrUpdateDevice(std::move(device), ui->tblAvailableDev, true);
    setCursor(Qt::ArrowCursor);
    if (!hasAvailableRows()) {
        showPrompt(0);
        return;
    }
    ui->lblSelectDev->setText(QString());
    if (!m_model->selectedDevice(ui->tblAvailableDev))
        showPrompt(1);
    else
        showPrompt(hasArrayJob() ? 3 : 2);
}

void CFormDeviceLink::handleJobDeviceFound(std::shared_ptr<HylDevice> device)
{
    m_model->addOrUpdateDevice(std::move(device), ui->tblJobDev, false);
}

void CFormDeviceLink::handleAvailblStatus(HylDevice device, HylPort port, HylNetworkStatus status)
{
    m_model->updateDeviceStat(device, ui->tblAvailableDev, port, status);
}

void CFormDeviceLink::handleAvailblDeviceChanged(std::shared_ptr<HylDevice> dev)
{
    m_model->applyDeviceChange(std::move(dev), ui->tblAvailableDev);
    if (!hasAvailableRows()) {
        showPrompt(0);
        return;
    }
    ui->lblSelectDev->setText(QString());
    showPrompt(1);
    ui->grpSelectDev->setEnabled(m_model->selectedDevice(ui->tblAvailableDev) != nullptr);
}

void CFormDeviceLink::handleAvailablDeviceReset(KvlMacAddr mac)
{
    m_model->handleDeviceReset(mac, ui->tblAvailableDev);
}

// The argument selected holds only the items added by this change, so clearing the selection gives
// an empty one and disables the group. The device itself is asked from the model, since the
// arguments carry nothing but indexes.
void CFormDeviceLink::handleAvailblSelection(const QItemSelection &selected, const QItemSelection &deselected)
{
    Q_UNUSED(deselected);
    ui->grpSelectDev->setEnabled(!selected.isEmpty());
    const std::shared_ptr<HylDevice> device = m_model->selectedDevice(ui->tblAvailableDev);
    if (!device) {
        ui->lblSelectDev->setText(QString());
        showPrompt(m_model->numDevices(ui->tblJobDev) > 0 ? 1 : 0);
        ui->btnAddDev->setEnabled(false);
        return;
    }
    ui->lblSelectDev->setText(fromStd(device->friendlyName()) + QStringLiteral(" : ")
                              + fromStd(device->netHostInfo().ipAddress().toString()));
    showPrompt(hasArrayJob() ? 3 : 2);
    // Taken at this moment: a later status change shows once the selection changes again.
    const bool reachableServer = device->hasWebserver() && device->netStat() == HYL_NET_REACHABLE;
    // Configure and reset need a status that is no longer pending, whatever its outcome, while the
    // web page and adding to the job need a reachable device with a webserver. A pending device
    // thus has all four buttons off; an unreachable one keeps configure and reset.
    const bool settled = device->netStat() != HYL_NET_PENDING;
    ui->btnWebOpen->setEnabled(reachableServer);
    actWBDev->setEnabled(reachableServer);
    ui->btnConfigure->setEnabled(settled);
    ui->btnReset->setEnabled(settled);
    ui->btnAddDev->setEnabled(reachableServer);
}

// ---- device actions ----

void CFormDeviceLink::openConfigDialog()
{
    m_model->openConfigDialog(ui->tblAvailableDev, this);
}

void CFormDeviceLink::openDeviceWebserver()
{
    m_model->openDeviceWebserver(ui->tblAvailableDev);
}

void CFormDeviceLink::exportTable()
{
    m_model->exportTable(ui->tblAvailableDev);
}

void CFormDeviceLink::addDeviceToJob()
{
    // The button, a double click in the available table and the context menu all arrive here, so a
    // change to this call reaches all three.
    m_model->addDeviceToJob(ui->tblAvailableDev, ui->tblJobDev);
}

void CFormDeviceLink::onResetClicked()
{
    m_model->resetSelectedDevice(ui->tblAvailableDev);
}

void CFormDeviceLink::upJobDev()
{
    m_model->upJobDev(ui->tblJobDev);
}

void CFormDeviceLink::downJobDev()
{
    m_model->downJobDev(ui->tblJobDev);
}

void CFormDeviceLink::removeJobDev()
{
    m_model->removeJobDev(ui->tblJobDev);
}

void CFormDeviceLink::copyIpAddress()
{
    const int row = CModelDeviceLink::selectedRow(ui->tblAvailableDev);
    if (row < 0)
        return;
    // The address is taken as displayed, by its position in column 3, so moving the table's
    // columns means changing this number too.
    const QAbstractItemModel *shown = ui->tblAvailableDev->model();
    QGuiApplication::clipboard()->setText(shown->index(row, 3).data(Qt::DisplayRole).toString());
}

void CFormDeviceLink::copyMacAddress()
{
    // From the device, not from its column: after a network scan that column shows the firmware.
    if (CModelDeviceLink::selectedRow(ui->tblAvailableDev) < 0)
        return;
    const std::shared_ptr<HylDevice> device = m_model->selectedDevice(ui->tblAvailableDev);
    // Without a device, or with an empty MAC address, the clipboard keeps its former content.
    if (!device || device->netHostInfo().macAddress().empty())
        return;
    QGuiApplication::clipboard()->setText(fromStd(device->netHostInfo().macAddress().toString()));
}

// ---- remote connection ----

void CFormDeviceLink::collapseRemoteConnect()
{
    ui->grbRemoteConnect->setMaximumHeight(20);
    ui->grbRemoteConnect->setMinimumHeight(20);
    ui->grbRemoteConnect->setToolTip(
        QStringLiteral("Click on the Title to Expand Parameters to Remote Connection."));
}

void CFormDeviceLink::expandRemoteConnect()
{
    // The maximum is raised first, because a minimum of 140 does not fit under the 20 left by
    // collapseRemoteConnect.
    ui->grbRemoteConnect->setMaximumHeight(65535);
    ui->grbRemoteConnect->setMinimumHeight(140);
    ui->grbRemoteConnect->setToolTip(
        QStringLiteral("Click on the Title to Collapse Parameters to Remote Connection."));
}

void CFormDeviceLink::manualConnect()
{
    // Only the adapter is switched to the TCP regime, before the call that uses it; the available
    // table keeps its own setting. The address is read from the field directly, not from the job.
    m_model->setDuzudTcpRegime(true);
    m_model->connectByIP(hostAddrFromStr(ui->lneIPAddress->text()));
}

// Sets the two regimes the other way round from manualConnect: the adapter's is off and the
// table's is on. The table stays in that regime until the next processInquire, which is why
// copyMacAddress cannot rely on the column.
void CFormDeviceLink::scanNetwork()
{
    m_model->setDuzudTcpRegime(false);
    m_model->setTableTcpRegime(ui->tblAvailableDev, true);
    const int waitMs = ui->spbTimeWaitScan->value();
    const QString address = hostAddrFromStr(ui->lneAllowedIPs->text()).toString();
    m_model->scanNetwork(address, unsigned(waitMs));
}

void CFormDeviceLink::showScanStep(double fraction)
{
    QProgressBar *bar = ui->prbScanIPs;
    // For a bar from 0 to 100, a fraction of 0.5 shows 50, and 1.0 gives 100, which is above 99
    // and returns the bar to 0, so a finished scan leaves it empty. The cast cuts off decimals, so
    // 0.999 still shows 99.
    bar->setValue(int((bar->maximum() - bar->minimum()) * fraction));
    if (bar->value() > 99)
        bar->setValue(0);
}

void CFormDeviceLink::showEvent(QShowEvent *event)
{
    // A show event also arrives when a minimised window is restored, so both tables are fitted
    // again then too, not just on the first opening.
    if (event->type() == QEvent::Show) {
        CModelDeviceLink::resizeTable(ui->tblAvailableDev);
        CModelDeviceLink::resizeTable(ui->tblJobDev);
    }
    QWidget::showEvent(event);
}
