#include "app/chart/CDlgAddChartOpt.h"

#include "app/chart/ChartForms.h"
#include "ui_cdlgaddchartopt.h"

CDlgAddChartOpt::CDlgAddChartOpt(std::shared_ptr<CModelChart> modelChart, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_CDlgAddChartOpt)
    , m_modelChart(std::move(modelChart))
{
    ui->setupUi(this);
    fillAddChartOptCombos(*ui);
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
