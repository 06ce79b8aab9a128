#include "app/chart/CFormChart.h"

#include "app/chart/ChartForms.h"
#include "ui_cformchart.h"

CFormChart::CFormChart(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_CFormChart)
{
    ui->setupUi(this);
    fillChartCombos(*ui);
    ui->spbTimeScale->setRange(1, 120);
    // Reference level: slider and spin box follow each other.
    ui->sbRefDb->setValue(48);
    ui->sliRefDb->setValue(48);
    connect(ui->sbRefDb, &QSpinBox::valueChanged, ui->sliRefDb, &QSlider::setValue);
    connect(ui->sliRefDb, &QSlider::valueChanged, ui->sbRefDb, &QSpinBox::setValue);
    ui->sliAudioGain->setSingleStep(1);
    ui->sliAudioGain->setPageStep(10);
    ui->sliAudioGain->setValue(0);
    ui->dsbAudioGain->setSingleStep(0.1);
    ui->dsbAudioGain->setValue(0);
}

CFormChart::~CFormChart()
{
    delete ui;
}

bool CFormChart::jobStartStop(bool bStart)
{
    Q_UNUSED(bStart);
    return false;
}

void CFormChart::setJobInits() {}

void CFormChart::expandCollapseDevContr(bool bChecked)
{
    Q_UNUSED(bChecked);
}

void CFormChart::handleAudioEnabled(bool bChecked)
{
    Q_UNUSED(bChecked);
}

bool CFormChart::startJob()
{
    return false;
}

bool CFormChart::jobPause(bool bPause)
{
    Q_UNUSED(bPause);
    return false;
}

void CFormChart::handleJobStateChange(TarnJobCtrlState newState)
{
    Q_UNUSED(newState);
}

void CFormChart::handleRgmChanged(int sRegime)
{
    Q_UNUSED(sRegime);
}

void CFormChart::handleStreamRegWAVFFT(bool isWAV)
{
    Q_UNUSED(isWAV);
}

void CFormChart::handleUTCTimeRegime(bool isUTC)
{
    Q_UNUSED(isUTC);
}

void CFormChart::setTimeScale() {}

void CFormChart::setExpandBtnsChck(bool bChecked)
{
    Q_UNUSED(bChecked);
}

void CFormChart::checkDisplayMode() {}

void CFormChart::expandCollapse(bool bChecked)
{
    Q_UNUSED(bChecked);
}

void CFormChart::displayTimeUpdated(HylDevice hylDev)
{
    Q_UNUSED(hylDev);
}

void CFormChart::epochMessages() {}

void CFormChart::spectrMinMaxChanged(double min, double colorStep)
{
    Q_UNUSED(min);
    Q_UNUSED(colorStep);
}

void CFormChart::logPrmsEdited() {}

void CFormChart::ambientFilterCalc(bool checked)
{
    Q_UNUSED(checked);
}

void CFormChart::ambientFilterStart(bool checked)
{
    Q_UNUSED(checked);
}

void CFormChart::noNoiseFltr(std::string msg, HylDeviceId devId)
{
    Q_UNUSED(msg);
    Q_UNUSED(devId);
}

void CFormChart::handleNoiseLogStop(HylDeviceId devId)
{
    Q_UNUSED(devId);
}
