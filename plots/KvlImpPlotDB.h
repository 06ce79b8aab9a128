#pragma once

#include "plots/KvlImpPlotMPA.h"

// The impulse plot in dB: levels, threshold, boxes and markers from the record's dB fields, the level
// title coloured by the detection threshold, and "Cumulative SE" with one point per record (the SEL of
// the record's most energetic impulse at its end, else the record's window SEL at its newest sample).
// Value axis 0 .. 180 dB with the cumulative SEL threshold line. At most 7199 exposure points kept, none
// older than 7200 s, at most 6000 drawn. Plot kind 7. GUI thread only.
class KVLPLOTS_EXPORT KvlImpPlotDB : public KvlImpPlotMPA
{
    Q_OBJECT
public:
    static constexpr int kCumSECapacity = 7200;

    KvlImpPlotDB(uint32_t timeLength, int32_t recordInterval, uint32_t span, uint32_t bandwidth,
                 const CChartsSettings &settings, QWidget *parent = nullptr);
    ~KvlImpPlotDB() override;

    void setUpPlot(const CChartsSettings &settings);
    void resetPlotData() override;
    void resetXYData();
    void resetLocalXYData();

    const KvlImpPointStore &cumSEPoints() const { return m_cumSE; }
    QCPGraph *cumSECurve() const { return m_cumSECurve; }
    double cumSEL() const { return m_cumSEL; }
    double cumSELMax() const { return m_cumSELMax; }

public slots:
    void addData(std::shared_ptr<SImpulseStatistics> statData) override;
    void replot() override;

private:
    QPointer<QCPGraph> m_cumSECurve;
    QColor m_cumSEColor;
    KvlImpPointStore m_cumSE;
    std::vector<double> m_cumSEPlotAge;
    std::vector<double> m_cumSEPlotLevel;
    int m_cumSEWinCount = 0;
    int m_cumSEWinStart = 0;
    std::queue<int> m_cumSEMarks;
};
