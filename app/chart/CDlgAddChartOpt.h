#pragma once

#include <QDialog>

#include <memory>

#include "tarn2app_export.h"

class CModelChart;
class Ui_CDlgAddChartOpt;

// The chart options dialog: spectrum and SEL chart options, the FFT parameters of wave streaming and
// the signal power frequency ranges. Its widget tree is the Designer form cdlgaddchartopt.ui; the combo
// boxes are filled by fillAddChartOptCombos. GUI thread.
class TARN2APP_EXPORT CDlgAddChartOpt : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgAddChartOpt(std::shared_ptr<CModelChart> modelChart, QWidget *parent = nullptr);
    ~CDlgAddChartOpt() override;

    Ui_CDlgAddChartOpt *form() const { return ui; }

signals:
    void signalFFTLenChanged();
    void signalPwrSetChanged();
    void sgnlRefreshRateChngd();
    void sgnlChartParamsChngd();

public slots:
    void powerParEdited(bool setEdited = true);
    void setDefaultRanges();

private:
    Ui_CDlgAddChartOpt *ui = nullptr;
    std::shared_ptr<CModelChart> m_modelChart;
    bool m_powerEdited = false;
};
