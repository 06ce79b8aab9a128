/*
 * Adds a cumulative exposure curve to the impulse plot and switches that plot to the dB fields of
 * each record. A record goes through the base class first, which stores levels and boxes but in dB
 * mode neither stamps the record time nor repaints; addData then ages the exposure points, appends
 * one for the record and calls replot. There replotCalc first draws the base curves and settles
 * the level range, then the visible exposure points are drawn and widen that range where they need
 * to. Both classes share the level range, the zoom limits and m_lastRecordTime, so the order of
 * these calls matters.
 */
#include "plots/KvlImpPlotDB.h"

#include <algorithm>

#include <qcustomplot.h>

#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "qtcommon/settings/CChartsSettings.h"

namespace {
// Exposure values at or below this do not move the level range or the zoom base.
constexpr double kExposureFloor = 10.0;
} // namespace

// The base gets setUp as false and returns early from its constructor; time scale and curves are
// set up here, once the exposure members exist.
KvlImpPlotDB::KvlImpPlotDB(uint32_t timeLength, int32_t recordInterval, uint32_t span, uint32_t bandwidth,
                           const CChartsSettings &settings, QWidget *parent)
    : KvlImpPlotMPA(timeLength, recordInterval, span, bandwidth, true, settings, false, parent)
    , m_cumSEColor(plotColor(4))
    , m_cumSE(kCumSECapacity, 1, kMaxAge)
    , m_cumSEPlotAge(kPlotPoints, 0.0)
    , m_cumSEPlotLevel(kPlotPoints, 0.0)
{
    m_pressureMode = false;
    KvlImpPlotMPA::timeScaleChanged(span);
    setUpPlot(settings);
}

KvlImpPlotDB::~KvlImpPlotDB() = default;

void KvlImpPlotDB::setUpPlot(const CChartsSettings &settings)
{
    m_cumSE.clear();
    std::fill(m_cumSEPlotAge.begin(), m_cumSEPlotAge.end(), 0.0);
    std::fill(m_cumSEPlotLevel.begin(), m_cumSEPlotLevel.end(), 0.0);
    m_pressureMode = false;
    // The base sets its own plot kind, unit and value range, so the dB ones have to follow this
    // call.
    KvlImpPlotMPA::setUpPlot(settings);
    setPlotType(KvlPlotImpDB);
    setPowerScalePar(QStringLiteral("dB"), 0.0, 180.0, false);
    createCurve(m_cumSECurve, m_cumSEColor, QStringLiteral("Cumulative SE"));
    if (settings.isChartMarkers())
        setCurvSymbol(m_cumSECurve, m_cumSEColor, settings.markerSize(), QCPScatterStyle::ssSquare);
}

void KvlImpPlotDB::resetXYData()
{
    KvlImpPlotMPA::resetXYData();
    resetLocalXYData();
}

void KvlImpPlotDB::resetLocalXYData()
{
    m_cumSE.clear();
}

void KvlImpPlotDB::addData(std::shared_ptr<SImpulseStatistics> statData)
{
    if (!statData)
        return;
    if (m_paused) {
        holdCopy(statData);
        return;
    }
    if (statData->tracePoints() <= 0 || !statData->levelTrace)
        return;
    // Has to run before the exposure point is placed: it sets m_recordSamples and makes index 0
    // this record's newest sample.
    KvlImpPlotMPA::addData(statData);

    // Still measured against the previous record, because the base leaves m_lastRecordTime alone
    // in dB mode. Stamping it before this test would hide the gap.
    int period = 0, gap = 0;
    if (ifGap(statData->timeStamp, period, gap) && m_cumSE.count() > 0)
        m_cumSE.ageBy(gap);
    m_lastRecordTime = statData->timeStamp;
    if (m_cumSE.count() > 0)
        m_cumSE.ageBy(1.0);

    double y = statData->windowSelDb;
    double x = sampleAge(0);
    if (!statData->impulses.empty()) {
        const auto top = std::max_element(statData->impulses.begin(), statData->impulses.end(),
                                          [](const auto &a, const auto &b) { return a.selDb < b.selDb; });
        y = top->selDb;
        // endSample counts at the sample rate, the trace has n points. With R 32000, n 3200 and an
        // end at 16000, back is 1600 and the index 3199 - 1600 = 1599, age about 0.5 s.
        const double n = m_recordSamples, R = sampleRate();
        // An end beyond the record is placed at the newest sample.
        const double back = std::min(double(top->endSample) * (n / R), n - 1.0);
        x = sampleAge(uint32_t(std::max(0.0, (n - 1.0) - std::floor(back))));
    }
    m_cumSE.append(x, y);
    m_cumSEL = y;
    if (y > m_cumSELMax)
        m_cumSELMax = y;
    pntContr(m_cumSEMarks, m_cumSE.dropped(), m_cumSE.count(), kCumSECapacity, m_cumSEWinCount,
             m_cumSEWinStart);
    replot();
}

void KvlImpPlotDB::replot()
{
    if (sampleCount() == 0 || !m_zoomer || !m_cumSECurve) {
        m_plot->replot();
        return;
    }
    // Kept from before replotCalc, which may widen both, so that rescaleVoltage can compare with
    // the range last shown.
    const double startMin = m_minLevel, startMax = m_maxLevel;
    replotCalc();

    const QRectF rect = m_zoomer->zoomRect();
    const double *age = m_cumSE.ages();
    const double *level = m_cumSE.levels();
    const int hi = std::min(m_cumSEWinCount, m_cumSE.count()) - 1;
    int first = 0, last = 0;
    const int count = hi >= m_cumSEWinStart ? indXCalc(rect, age, m_cumSEWinStart, hi, first, last) : 0;
    if (count <= 0) {
        m_cumSECurve->data()->clear();
        m_plot->replot();
        return;
    }
    if (count <= kPlotPoints - 1) {
        m_cumSECurve->setData(QVector<double>(age + last, age + last + count),
                              QVector<double>(level + last, level + last + count));
    } else {
        // Too many to draw: runs of zero exposure collapse to their first and last point.
        int out = 0;
        // Levels 5, 0, 0, 0, 7 come out as 5, 0, 0, 7: the line keeps its shape with fewer points.
        int i = last;
        while (i < first && out < kPlotPoints) {
            m_cumSEPlotAge[out] = age[i];
            m_cumSEPlotLevel[out] = level[i];
            ++out;
            if (level[i] <= 0.0) {
                int j = i + 1;
                while (j < first && level[j] <= 0.0)
                    ++j;
                if (j - 1 > i && out < kPlotPoints) {
                    m_cumSEPlotAge[out] = age[j - 1];
                    m_cumSEPlotLevel[out] = level[j - 1];
                    ++out;
                }
                i = j;
            } else {
                ++i;
            }
        }
        m_cumSECurve->setData(QVector<double>(m_cumSEPlotAge.begin(), m_cumSEPlotAge.begin() + out),
                              QVector<double>(m_cumSEPlotLevel.begin(), m_cumSEPlotLevel.begin() + out));
    }

    const double lo = std::min(level[last], level[first]);
    const double hiLevel = std::max(level[last], level[first]);
    if (lo > kExposureFloor && lo < m_minLevel)
        m_minLevel = lo;
    bool significant = false;
    double upperStart = startMax;
    if (hiLevel > kExposureFloor && hiLevel > m_maxLevel) {
        // Growth counts from 2.5 % of the new range: with a range of 60 to 160, a level of 162
        // adds 2 against 2.55 and is passed over, while 163 adds 3 against 2.575.
        significant = hiLevel - m_maxLevel > 0.025 * (hiLevel - m_minLevel);
        upperStart = m_maxLevel;
        m_maxLevel = hiLevel;
    }
    cumSELTitle(m_cumSECurve, QStringLiteral("Cumulative SE"), m_cumSEL, m_cumSELMax);

    bool reset = false;
    if (lo > kExposureFloor) {
        const double oldMin = m_zoomMin, oldMax = m_zoomMax;
        m_zoomMin = std::min(m_zoomMin, m_minLevel);
        m_zoomMax = std::max(m_zoomMax, m_maxLevel);
        if (m_zoomMin < oldMin || m_zoomMax > oldMax) {
            resetToFirstZoomStack();
            reset = true;
        }
    } else if (hiLevel > kExposureFloor) {
        // With the lower end at or below the floor, only the ceiling of the zoom base rises, and
        // the zoom stack is left alone.
        m_zoomMax = std::max(m_zoomMax, m_maxLevel);
    }
    if (reset || significant)
        rescaleVoltage(m_scaleDraw.data(), m_minLevel, m_maxLevel, m_minLevel, hiLevel, startMin,
                       significant ? upperStart : startMax, false);
    m_plot->replot();
}

void KvlImpPlotDB::resetPlotData()
{
    KvlImpPlotMPA::resetPlotData();
    m_cumSE.clear();
    m_cumSEWinCount = m_cumSEWinStart = 0;
    m_cumSEMarks = {};
    // Replaces the pressure ceiling of 0.01 that the base has just set.
    m_zoomMax = 180.0;
    std::fill(m_cumSEPlotAge.begin(), m_cumSEPlotAge.end(), 0.0);
    std::fill(m_cumSEPlotLevel.begin(), m_cumSEPlotLevel.end(), 0.0);
    if (m_cumSECurve)
        m_cumSECurve->data()->clear();
}
