/*
 * Builds the two pages of the device setup tab widget and ties their models together. The
 * constructor sets up the form and then runs init, which creates the link page, then the settings
 * page, and exchanges their models once both exist. setStatusBar and the public page pointers rely
 * on that having happened.
 */
#include "app/devicepanel/CFormDeviceSetup.h"

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/DevicePanelForms.h"

CFormDeviceSetup::CFormDeviceSetup(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                                   std::shared_ptr<CJobTableModel> jobTableModel)
    : QWidget(parent)
    , ui(new Ui_CFormDeviceSetup)
    , m_jobController(jobController)
{
    ui->setupUi(this);
    // Both parameters are given away here; m_jobController took its own copy in the initialiser
    // list.
    init(std::move(jobController), std::move(jobTableModel));
}

CFormDeviceSetup::~CFormDeviceSetup()
{
    // The widgets in the form are children of this page and are deleted by QWidget; only the form
    // object needs this.
    delete ui;
}

void CFormDeviceSetup::init(std::shared_ptr<TarnJobController> jobController,
                            std::shared_ptr<CJobTableModel> jobTableModel)
{
    setContentsMargins(1, 1, 1, 1);
    m_linkPage = new CFormDeviceLink(ui->tabWdgDeviceSetup, jobController);
    ui->tabWdgDeviceSetup->addTab(m_linkPage, pageTitles.value(3));
    m_settingsPage = new CFormDeviceSettings(ui->tabWdgDeviceSetup, jobController, std::move(jobTableModel));
    ui->tabWdgDeviceSetup->addTab(m_settingsPage, pageTitles.value(8));
    // The exchange has to wait until both pages, and so both models, have been created.
    m_settingsPage->setLinkModel(m_linkPage->model());
    m_linkPage->setSettingsModel(m_settingsPage->m_model);
}

void CFormDeviceSetup::setStatusBar(QStatusBar *statusBar)
{
    m_statusBar = statusBar;
    m_settingsPage->setStatusBar(statusBar);
    // The link page's model says what its actions could not do (an address refused, no device answering, the
    // job not saved): without the bar those texts went nowhere.
    m_linkPage->model()->setStatusBar(statusBar);
}

void CFormDeviceSetup::setCurrentTab(QWidget *page)
{
    ::setCurrentTab(ui->tabWdgDeviceSetup, page);
}

QWidget *CFormDeviceSetup::currentPage() const
{
    return ui->tabWdgDeviceSetup->currentWidget();
}
