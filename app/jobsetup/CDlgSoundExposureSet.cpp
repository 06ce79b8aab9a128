/*
 * Hands the dialog's widgets to a shared settings model: the form is built first, then bound if a
 * job exists, and connected last.
 */
#include "CDlgSoundExposureSet.h"

#include "CModelSEL.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cdlgsoundexposureset.h"

// m_modelSEL reads the member m_jobController, as the parameter is already moved from; this relies
// on m_jobController being declared first.
CDlgSoundExposureSet::CDlgSoundExposureSet(std::shared_ptr<TarnJobController> jobController, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_CDlgSoundExposureSet)
    , m_jobController(std::move(jobController))
    , m_modelSEL(std::make_shared<CModelSEL>(m_jobController, true, this))
{
    ui->setupUi(this);
    if (m_jobController && (m_jobController->currentJob() || m_jobController->fileJob()))
        initUi();
    m_modelSEL->setConnections();
}

CDlgSoundExposureSet::~CDlgSoundExposureSet()
{
    delete ui;
}

void CDlgSoundExposureSet::initUi()
{
    // Bound and loaded before the connections exist, so the first load runs no handler.
    m_modelSEL->findWidgets(this);
}
