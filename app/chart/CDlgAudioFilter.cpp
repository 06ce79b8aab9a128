#include "app/chart/CDlgAudioFilter.h"

#include "app/chart/ChartForms.h"
#include "qtgui/job/TarnJob.h"
#include "ui_cdlgaudiofilter.h"

CDlgAudioFilter::CDlgAudioFilter(std::shared_ptr<TarnJob> job, bool audioMode, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_CDlgAudioFilter)
    , m_job(std::move(job))
    , m_audioMode(audioMode)
{
    ui->setupUi(this);
    fillAudioFilterCombos(*ui);
    // The design and band types apply only while the filter does not cross the decimation rate.
    connect(ui->chbDecRateCross, &QCheckBox::toggled, this, [this](bool checked) {
        ui->cmbFilterType->setEnabled(!checked);
        ui->cmbBandType->setEnabled(!checked);
    });
}

CDlgAudioFilter::~CDlgAudioFilter()
{
    delete ui;
}

void CDlgAudioFilter::acceptPar() {}

void CDlgAudioFilter::filterChanged(bool checked)
{
    Q_UNUSED(checked);
}

void CDlgAudioFilter::filterTypeChanged(int index)
{
    Q_UNUSED(index);
}
