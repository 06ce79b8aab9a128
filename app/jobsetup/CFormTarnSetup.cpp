/*
 * Builds a tab widget around one job details page and relays that page's two signals under the
 * same names, so a listener needs to connect only to this widget. The constructor goes from ui to
 * page to connections because each step uses what the step before it created.
 */
#include "CFormTarnSetup.h"

#include "CFormTarnJobDetails.h"
#include "app/common/GuiFunctions.h"
#include "ui_cformtarnsetup.h"

CFormTarnSetup::CFormTarnSetup(QWidget *parent, std::shared_ptr<TarnJobController> jobController)
    : QWidget(parent)
    , ui(new Ui_CFormTarnSetup)
    , m_jobController(std::move(jobController))
{
    ui->setupUi(this);
    initUi();
    setConnections();
}

CFormTarnSetup::~CFormTarnSetup()
{
    delete ui;
}

void CFormTarnSetup::initUi()
{
    setContentsMargins(1, 1, 1, 1);
    m_formJobDetails = new CFormTarnJobDetails(ui->tabWdgTarnSettings, m_jobController);
    ui->tabWdgTarnSettings->addTab(m_formJobDetails, pageTitles.value(4));
}

void CFormTarnSetup::setConnections()
{
    connect(m_formJobDetails, &CFormTarnJobDetails::fileJobOpenedSignal, this,
            [this](const QString &fileName) { emit fileJobOpenedSignal(fileName); });
    connect(m_formJobDetails, &CFormTarnJobDetails::jobApplyedSignal, this,
            [this] { emit jobApplyedSignal(); });
}

void CFormTarnSetup::setStatusBar(QStatusBar *statusBar)
{
    m_formJobDetails->setStatusBar(statusBar);
}

// The leading :: picks the free function; the unqualified name would find only this one-argument
// method.
void CFormTarnSetup::setCurrentTab(QWidget *page)
{
    ::setCurrentTab(ui->tabWdgTarnSettings, page);
}
