#include "app/chart/CDlgAddChartOpt.h"

#include "app/chart/ChartForms.h"
#include "ui_cdlgaddchartopt.h"

#include <QShortcut>

CDlgAddChartOpt::CDlgAddChartOpt(std::shared_ptr<CModelChart> modelChart, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_CDlgAddChartOpt)
    , m_modelChart(std::move(modelChart))
{
    ui->setupUi(this);
    fillAddChartOptCombos(*ui);
    ui->lblFftBins->hide();
    ui->lblFftBinsVal->hide();
    // The biquad option is for service use: hidden and off until Ctrl+B shows it.
    ui->chbBiquadF->setChecked(false);
    ui->chbBiquadF->hide();
    auto *showBiquad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    connect(showBiquad, &QShortcut::activated, ui->chbBiquadF, &QWidget::show);
    ui->spbMarkerSize->setEnabled(ui->chbChartMarkers->isChecked());
    connect(ui->chbChartMarkers, &QCheckBox::toggled, ui->spbMarkerSize, &QWidget::setEnabled);
}

CDlgAddChartOpt::~CDlgAddChartOpt()
{
    delete ui;
}

void CDlgAddChartOpt::powerParEdited(bool setEdited)
{
    m_powerEdited = setEdited;
}

void CDlgAddChartOpt::setDefaultRanges() {}
