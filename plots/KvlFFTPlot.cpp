#include "plots/KvlFFTPlot.h"

#include <cmath>
#include <limits>

#include <QDateTime>

#include <qcustomplot.h>

#include "plots/CFrequencyScaleDraw.h"
#include "plots/CKvlSplineGraph.h"
#include "plots/KvlCurveRaster.h"
#include "plots/KvlCustomPlot.h"
#include "plots/KvlPlotGrid.h"
#include "plots/KvlPlotSupport.h"
#include "qtcommon/devicelink/KvlBeep.h"

namespace {

const QColor kAxisColour(255, 255, 155);
// The pale yellow vanishes on a light frame: there the axes take a dark olive of the same hue.
const QColor kAxisColourOnLight(128, 128, 0);
const QColor kMarkerText(235, 235, 235);
constexpr qint64 kReplotIntervalMs = 250;
constexpr int kPleasingSpline = 5;

QColor deviceCurveColour(std::size_t index)
{
    static const QColor palette[] = {
        {0, 255, 255}, {255, 255, 0}, {0, 255, 0},   {255, 255, 255}, {255, 0, 255}, {255, 128, 0},
        {0, 255, 192}, {0, 128, 255}, {128, 0, 255}, {128, 255, 0},   {0, 255, 128},
    };
    return palette[index % std::size(palette)];
}

// Items and plottables belong to the plot; the records that show them remove them when the last copy
// goes (the plot may already be gone on shutdown).
template<class Item>
std::shared_ptr<Item> plotItem(QCustomPlot *plot, Item *item)
{
    QPointer<QCustomPlot> guard(plot);
    return std::shared_ptr<Item>(item, [guard](Item *p) {
        if (!guard)
            return;
        if constexpr (std::is_base_of_v<QCPAbstractPlottable, Item>)
            guard->removePlottable(p);
        else
            guard->removeItem(p);
    });
}

// A device's curve. Lines without symbols are left to the plot's curve layer, which draws them all by
// pixel columns: dense ones as they are, fitted (sparse) ones through the fitted curve's point at every
// pixel column, which shows the same curve as Qt's stroke of its Bezier segments at a fraction of the cost.
// Dense points with symbols are drawn here as separate segments: the pen's square caps close the joints, and
// Qt strokes a wide antialiased polyline with joins many times slower than its segments.
class SpectrumCurve
    : public CKvlSplineGraph
    , public KvlLayerContent
{
public:
    using CKvlSplineGraph::CKvlSplineGraph;

    bool isRasterised() const
    {
        return m_rasterised && lineStyle() == lsLine && scatterStyle().isNone()
               && pen().style() == Qt::SolidLine && realVisibility();
    }
    void setRasterised(bool on) { m_rasterised = on; }
    // The curve layer draws it.
    bool drawsNothing() const override { return isRasterised(); }

protected:
    void draw(QCPPainter *painter) override
    {
        if (!isRasterised())
            CKvlSplineGraph::draw(painter);
    }

    void drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override
    {
        if (curveFitter() || lineStyle() != lsLine || lines.size() < 2
            || painter->pen().style() == Qt::NoPen) {
            CKvlSplineGraph::drawLinePlot(painter, lines);
            return;
        }
        applyDefaultAntialiasingHint(painter);
        painter->setBrush(Qt::NoBrush);
        m_segments.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QPointF &a = lines[i - 1], &b = lines[i];
            if (std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) && std::isfinite(b.y()))
                m_segments.append(QLineF(a, b));
        }
        painter->drawLines(m_segments);
    }

private:
    mutable QVector<QLineF> m_segments;
    bool m_rasterised = true;
};

} // namespace

// The plot's dense curves, in the order they were added and their own colours and pen widths, drawn into
// an image of the data area on a buffered layer that holds nothing else: new spectra then repaint that
// layer alone, over its last picture, and only the part where curves were or are. A plot that composes
// the layer onto its widget itself takes the image from here; else the changed parts are copied into the
// layer's buffer.
class KvlFFTCurveLayer : public QCPLayerable
{
public:
    KvlFFTCurveLayer(QCustomPlot *plot, QCPLayer *layer)
        : QCPLayerable(plot, QString())
    {
        setLayer(layer);
        setAntialiased(false);
    }

    // False when the layer has to be replotted the usual way.
    bool repaint()
    {
        if (!mParentPlot || mParentPlot->axisRect()->rect() != m_paintedArea)
            return false;
        const auto *plot = qobject_cast<KvlCustomPlot *>(mParentPlot);
        if (plot && plot->composes(layer())) {
            if (!kvlLayerRepaintableInPlace(this))
                return false;
            const QRegion changed = paint(nullptr, true);
            if (!changed.isEmpty())
                mParentPlot->update(changed);
            return true;
        }
        return kvlRepaintLayerInPlace(this, [this](QCPPainter *painter) {
            painter->setClipRect(clipRect().translated(0, -1));
            return paint(painter, true);
        });
    }

    // Draws the image onto the plot's widget where the layer's buffer would be composed, clipped as
    // QCustomPlot clips a layerable in its buffer (the data area one pixel up).
    void compose(QCPPainter *painter) const
    {
        const QImage &image = m_raster.image();
        if (image.isNull() || m_paintedArea.isEmpty())
            return;
        painter->save();
        painter->setClipRect(m_paintedArea.translated(0, -1), Qt::IntersectClip);
        painter->drawImage(m_paintedArea.topLeft(), image);
        painter->restore();
    }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *) const override {}
    QRect clipRect() const override { return mParentPlot ? mParentPlot->axisRect()->rect() : QRect(); }
    void draw(QCPPainter *painter) override { paint(painter, false); }

private:
    // The part of the plot the picture changed.
    QRegion paint(QCPPainter *painter, bool overLastPicture)
    {
        const QRect area = mParentPlot->axisRect()->rect();
        m_raster.begin(area.size(), mParentPlot->bufferDevicePixelRatio());
        const QPointF origin = area.topLeft();
        for (int i = 0; i < mParentPlot->plottableCount(); ++i) {
            auto *curve = dynamic_cast<SpectrumCurve *>(mParentPlot->plottable(i));
            if (!curve || !curve->isRasterised())
                continue;
            const QCPAxis *keyAxis = curve->keyAxis(), *valueAxis = curve->valueAxis();
            const auto &data = *curve->data();
            m_points.resize(data.size());
            QPointF *point = m_points.data();
            for (auto it = data.constBegin(); it != data.constEnd(); ++it, ++point)
                *point = QPointF(keyAxis->coordToPixel(it->key), valueAxis->coordToPixel(it->value)) - origin;
            if (const auto &fitter = curve->curveFitter()) {
                // Where Qt stroked the fitted curve, QCustomPlot's antialiased painter stood half a pixel
                // right and down: the columns keep it there.
                if (curve->antialiased())
                    for (QPointF &p : m_points)
                        p += QPointF(0.5, 0.5);
                fitByColumns(*fitter);
            }
            m_raster.drawPolyline(m_points.constData(), m_points.size(), curve->pen().color(),
                                  std::max(1.0, curve->pen().widthF()));
        }
        m_paintedArea = area;
        if (!painter) {
            // Neighbouring parts are repainted as one rectangle where that adds fewer pixels than a
            // rectangle's own cost: a paint composes each buffer once per rectangle of its region.
            constexpr qint64 kRectCostPixels = 4096;
            const auto pixels = [](const QRect &r) {
                return qint64(r.width()) * r.height();
            };
            QRegion changed;
            QRect run;
            qint64 runPixels = 0;
            for (const QRect &part : m_raster.changedRects()) {
                const QRect joined = run | part;
                if (!run.isEmpty() && pixels(joined) > runPixels + pixels(part) + kRectCostPixels) {
                    changed += run.translated(area.topLeft());
                    run = part;
                    runPixels = pixels(part);
                } else {
                    run = joined;
                    runPixels += pixels(part);
                }
            }
            if (!run.isEmpty())
                changed += run.translated(area.topLeft());
            return changed;
        }
        // The layer holds nothing else: the image replaces what lies under it, transparent pixels
        // included. Over the last picture only the parts that changed need copying.
        const QPainter::CompositionMode mode = painter->compositionMode();
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        const QImage &image = m_raster.image();
        QRegion changed;
        if (overLastPicture) {
            const qreal ratio = image.devicePixelRatio();
            for (const QRect &part : m_raster.changedRects()) {
                painter->drawImage(part.translated(area.topLeft()), image,
                                   QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
                changed += part.translated(area.topLeft());
            }
        } else {
            painter->drawImage(area.topLeft(), image);
            changed = area;
        }
        painter->setCompositionMode(mode);
        return changed;
    }

    // The fitted curve of the points, a point at every pixel column, each run of finite points on its own
    // (a NaN between runs keeps them apart).
    void fitByColumns(const CKvlSplineFitter &fitter)
    {
        m_fitted.clear();
        qsizetype start = 0;
        for (qsizetype i = 0; i <= m_points.size(); ++i) {
            if (i < m_points.size() && std::isfinite(m_points[i].x()) && std::isfinite(m_points[i].y()))
                continue;
            if (i > start) {
                m_run = QPolygonF(m_points.mid(start, i - start));
                fitter.sampleCurve(m_run, 1.0, m_sampled);
                if (!m_fitted.isEmpty())
                    m_fitted.append(QPointF(qQNaN(), qQNaN()));
                m_fitted += m_sampled;
            }
            start = i + 1;
        }
        m_points = m_fitted;
    }

    KvlCurveRaster m_raster;
    QVector<QPointF> m_points;
    QPolygonF m_fitted, m_run, m_sampled;
    QRect m_paintedArea;
};

namespace {

HylTrigger_5_6 *levelTrigger(const std::shared_ptr<HylTrigger> &trigger)
{
    return dynamic_cast<HylTrigger_5_6 *>(trigger.get());
}

HylTrigger_5_6 *enabledLevelTrigger(const std::shared_ptr<HylTrigger> &trigger)
{
    HylTrigger_5_6 *t = levelTrigger(trigger);
    return t && t->enabled() ? t : nullptr;
}

QString markerPrefix(const HylTrigger_5_6 &t, TrigType type)
{
    return QString::number(int(t.trigNum()) + 1)
           + (type == TrigProgram ? QStringLiteral(", P") : QStringLiteral(", U"));
}

// Ticks at the multiples of step inside bottom .. top, as a fixed level axis shows them.
QVector<double> stepTicks(double bottom, double top, double step)
{
    QVector<double> ticks;
    if (!(step > 0.0) || !(top > bottom) || (top - bottom) / step > 1000.0)
        return {bottom, top};
    const double eps = step * 1e-9;
    for (double v = std::ceil((bottom - eps) / step) * step; v <= top + eps; v += step)
        ticks.append(v);
    return ticks;
}

} // namespace

KvlFFTPlot::KvlFFTPlot(double maxFreq, double binWidth, unsigned int numBins, QWidget *parent)
    : CKvlComPlot(parent, {.picker = true, .zoomer = true})
    , m_maxFreq(unsigned(maxFreq) == 0 ? 1000u : unsigned(maxFreq))
    , m_binWidth(binWidth == 0.0 ? 1.0 : binWidth)
    , m_numBins(numBins)
    , m_maxDrawPts(std::min(numBins, 1500u))
{
    setPlotType(KvlPlotFFT);
    m_plot->setAccessibleName(QStringLiteral("blackBG"));
    m_dataLayer = m_plot->layer(QStringLiteral("main"));
    m_dataLayer->setMode(QCPLayer::lmBuffered);
    // The curves lie under the bands and markers, on a buffered layer of their own.
    m_plot->addLayer(QStringLiteral("spectrumCurves"), m_dataLayer, QCustomPlot::limBelow);
    QCPLayer *curveLayer = m_plot->layer(QStringLiteral("spectrumCurves"));
    curveLayer->setMode(QCPLayer::lmBuffered);
    m_curveLayer = new KvlFFTCurveLayer(m_plot, curveLayer);
    // The curves' image goes onto the widget straight, not through a copy in the layer's buffer.
    static_cast<KvlCustomPlot *>(m_plot)->setComposedLayer(
        curveLayer, [layer = m_curveLayer](QCPPainter *painter) { layer->compose(painter); });

    m_xScaleDraw = QSharedPointer<CFrequencyScaleDraw>::create(-5.0, false, m_plot, m_xAxis);
    kvlPlotAxis(m_plot, m_xAxis)->setTicker(m_xScaleDraw);
    m_xScaleDraw->setAxis(m_xAxis);
    m_xScaleDraw->setUnit(QStringLiteral("Hz"));

    m_yScaleDraw = QSharedPointer<CFrequencyScaleDraw>::create(0.0, true, m_plot, m_yAxis);
    kvlPlotAxis(m_plot, m_yAxis)->setTicker(m_yScaleDraw);
    applyAxisColour();
    m_yScaleDraw->setAxis(m_yAxis);
    m_yScaleDraw->setUnit(QStringLiteral("dB"));

    setAxisScales();
}

// The records remove their curves, bands and markers from the plot while it still exists.
KvlFFTPlot::~KvlFFTPlot() = default;

void KvlFFTPlot::addDevId(const HylDeviceId &devId, double, unsigned int maxFreq, double binWidth)
{
    if (m_curves.count(devId))
        return;
    if (m_maxFreq < maxFreq) {
        m_maxFreq = maxFreq;
        m_binWidth = binWidth;
        setAxisScales();
    }
    plotCurve record;
    record.scale = m_deviceScale;
    record.color = deviceCurveColour(m_curves.size());
    auto *graph = new SpectrumCurve(kvlPlotAxis(m_plot, m_xAxis), kvlPlotAxis(m_plot, m_yAxis));
    graph->setRasterised(m_curvesByColumns);
    graph->setPen(QPen(QBrush(record.color), m_curvePenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    graph->setCurveFitter(CKvlSplineFitter(kPleasingSpline));
    graph->setAntialiased(true);
    record.curve = plotItem(m_plot, graph);
    // The alias comes from the device: it is shown as it stands, never as markup.
    KvlPlotTitle title;
    title.text = QString::fromStdString(devId.friendlyName());
    setPlottableTitle(graph, title);

    record.freq = std::shared_ptr<double[]>(new double[m_numBins]());
    record.level = std::shared_ptr<double[]>(new double[m_numBins]());
    record.drawFreq = std::shared_ptr<double[]>(new double[m_maxDrawPts]());
    record.drawLevel = std::shared_ptr<double[]>(new double[m_maxDrawPts]());
    record.binWidth = binWidth;
    for (unsigned i = 0; i < m_numBins; ++i)
        record.freq[i] = (i + 0.5) * binWidth;
    m_curves.emplace(devId, std::move(record));

    for (auto &[key, pt] : m_triggers) {
        if (pt->devEvents.count(devId))
            continue;
        HylTrigger_5_6::SEventTrigger event;
        if (HylTrigger_5_6 *t = levelTrigger(key))
            event.flag = t->eventTrg().flag;
        pt->devEvents.emplace(devId, event);
    }
}

void KvlFFTPlot::setDeviceScales(const KvlDataScale &scale, const HylDeviceId &devId)
{
    if (plotCurve *record = crvPlot(devId); record && record->scale != scale)
        record->scale = scale;
    CKvlComPlot::setDeviceScale(scale);
    for (auto &[key, pt] : m_triggers) {
        HylTrigger_5_6 *t = enabledLevelTrigger(key);
        if (!t)
            continue;
        pt->baseLine = t->testType() == TRIG_TEST_BAND_BELOW ? -360.0 : 360.0;
        placeBand(*pt);
        m_marksChanged = true;
    }
}

void KvlFFTPlot::setDeviceScale(KvlDataScale scale)
{
    CKvlComPlot::setDeviceScale(scale);
}

void KvlFFTPlot::setLevelRef_dB(double levelRef)
{
    m_levelRef = levelRef;
    m_grid->setYDiv(m_yScaleDraw->majorTicks());
    m_grid->setXDiv(m_xScaleDraw->majorTicks());
    setAxisScales();
}

void KvlFFTPlot::setLevelStep_dB(double levelStep)
{
    m_levelStep = levelStep;
    m_grid->setYDiv(m_yScaleDraw->majorTicks());
    m_grid->setXDiv(m_xScaleDraw->majorTicks());
    setAxisScales();
}

void KvlFFTPlot::setLogScaleH(bool on)
{
    m_logScaleH = on;
    setAxisScales();
}

void KvlFFTPlot::setAutoScaleV(bool on)
{
    m_autoScaleV = on;
    setAxisScales();
    if (on && m_maxY > -180.0)
        emit signalSpectrMinMaxChng(m_minY - 1.0, m_maxY + 1.0, devId());
}

void KvlFFTPlot::setAxisScales()
{
    m_fullReplotNeeded = true;
    double xOrigin = m_logScaleH ? 1.0 : 0.0;
    calcSetAxisScales(xOrigin, m_maxFreq, m_logScaleH, m_xScaleDraw.data(), false);
    const double width = m_maxFreq - xOrigin;

    double bottom, top;
    if (!m_autoScaleV) {
        top = m_levelRef + (m_levelDivs + 1) * m_levelStep;
        bottom = m_levelRef - m_levelStep;
        if (std::abs(m_axisMax - top) > 1.0 || std::abs(m_axisMin - bottom) > 1.0) {
            m_axisMax = top;
            m_axisMin = bottom;
            rebuildTriggers();
        } else if (m_minY > m_maxY) {
            rebuildTriggers();
        }
    } else {
        bottom = m_minY - 1.0;
        top = m_maxY + 0.5 + 1.0;
        rebuildTriggers();
    }
    m_yScaleDraw->setScaleMin(bottom);
    m_yScaleDraw->setRefMin(bottom);
    m_yScaleDraw->setScaleMax(top);
    m_yScaleDraw->setRefMax(top);
    m_yScaleDraw->setScale(false, bottom, top, m_autoScaleV ? 0.0 : m_levelStep);
    if (!m_autoScaleV) {
        // A fixed level axis is divided at the multiples of the level step.
        m_yScaleDraw->setScaleDiv(kvlPlotAxis(m_plot, m_yAxis)->range(), stepTicks(bottom, top, m_levelStep));
        if (m_zoomer)
            m_zoomer->setZoomAndStack(xOrigin, bottom, width, top - bottom);
    } else if (m_zoomer) {
        if (m_maxY == -180.0)
            m_zoomer->setZoomAndStack(xOrigin, m_axisMin, width, m_axisMax - m_axisMin);
        else
            m_zoomer->setZoomAndStack(xOrigin, m_minY, width, m_maxY - m_minY);
    }
    m_yScaleDraw->takeRefRangeFromTicks();
}

void KvlFFTPlot::setMinMaxY()
{
    if (m_curves.size() == 1) {
        m_maxY = m_curves.begin()->second.maxLevel;
        m_minY = m_curves.begin()->second.minLevel;
        return;
    }
    m_maxY = std::numeric_limits<double>::lowest();
    m_minY = std::numeric_limits<double>::max();
    for (const auto &[dev, record] : m_curves) {
        m_maxY = std::max(m_maxY, record.maxLevel);
        m_minY = std::min(m_minY, record.minLevel);
    }
}

plotCurve *KvlFFTPlot::crvPlot(const HylDeviceId &devId)
{
    const auto it = m_curves.find(devId);
    return it == m_curves.end() ? nullptr : &it->second;
}

void KvlFFTPlot::resetData()
{
    setTriggersInactive();
    rebuildTriggers();
}

void KvlFFTPlot::handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId)
{
    if (!payload)
        return;
    const auto found = m_curves.find(devId);
    if (found == m_curves.end())
        return;
    switch (payload->m_streamType) {
    case HylStreamEpoch:
        handleEpochData(*payload, devId);
        return;
    case HylStreamSpectrum:
    case HylStreamSpectrumScan:
        break;
    default:
        return;
    }
    plotCurve &record = found->second;
    record.newData = true;
    const auto key = payload->eventKey();
    const int64_t time = key ? key->timeStamp() : 0;

    m_maxHist[1] = m_maxHist[0];
    m_maxHist[0] = m_maxY;
    m_minHist[1] = m_minHist[0];
    m_minHist[0] = m_minY;
    auto pick = [](double a, double b, bool lower) {
        if (std::isnan(a))
            return b;
        if (std::isnan(b))
            return a;
        return lower ? std::min(a, b) : std::max(a, b);
    };
    const double prevMin = pick(m_minHist[0], m_minHist[1], true);
    const double prevMax = pick(m_maxHist[0], m_maxHist[1], false);

    if (const auto data = payload->data()) {
        const double offset = data->isNoiseFiltered() ? 0.0 : double(record.scale.levelOffsetDb());
        double *level = record.level.get();
        // A spectrum without levels changes neither the curve nor its extremes.
        auto copy = [&](unsigned n, auto value) {
            if (n == 0)
                return;
            double lo = value(0) + offset, hi = lo;
            for (unsigned i = 0; i < n; ++i) {
                const double v = value(i) + offset;
                level[i] = v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            record.minLevel = lo;
            record.maxLevel = hi;
        };
        if (const auto d = data->dData()) {
            copy(std::min(data->numDSamps(), m_numBins), [&d](unsigned i) { return d[i]; });
        } else if (const auto bytes = data->data()) {
            copy(std::min(unsigned(data->numSamples()), m_numBins),
                 [&bytes](unsigned i) { return double(bytes[i]); });
        }
    }

    if (std::abs(prevMin - m_minY) > 1.0 || std::abs(prevMax - m_maxY) > 1.0) {
        rebuildTriggers();
        if (m_autoScaleV)
            setAxisScales();
    }
    setMinMaxY();
    if (m_autoScaleV
        && (std::abs(prevMin - m_minY) > m_levelStep || std::abs(prevMax - m_maxY) > m_levelStep
            || std::abs(m_levelRef - m_minY) > m_levelStep
            || std::abs(m_levelStep * m_levelDivs + m_levelRef - m_maxY) > 2 * m_levelStep))
        emit signalSpectrMinMaxChng(m_minY, m_maxY, devId);

    checkActTriggers(time, key ? key->seqNum() : 0);

    const qint64 now = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastReplotMs < kReplotIntervalMs) {
        for (const auto &[dev, curve] : m_curves)
            if (!curve.newData)
                return;
    }
    m_lastReplotMs = now;
    requestFrame();
}

void KvlFFTPlot::drawCurve(plotCurve &record, unsigned lo, unsigned hi, unsigned span, bool symbols)
{
    unsigned loS = lo, hiS = hi;
    if (m_binWidth - record.binWidth > 1e-5) {
        const double r = m_binWidth / record.binWidth;
        loS = unsigned(std::trunc(lo * r));
        hiS = unsigned(std::trunc(hi * r));
    }
    const double *freq = record.freq.get(), *level = record.level.get();
    double *drawFreq = record.drawFreq.get(), *drawLevel = record.drawLevel.get();
    unsigned count = 0;
    const double *xs = freq, *ys = level;
    if (span > m_maxDrawPts) {
        const unsigned stride = span / m_maxDrawPts + 1;
        loS = std::min(loS, m_numBins);
        hiS = std::min(hiS, m_numBins);
        for (unsigned j = loS; j < hiS && count < m_maxDrawPts; j += stride, ++count) {
            drawFreq[count] = freq[j];
            drawLevel[count] = level[j];
        }
        xs = drawFreq;
        ys = drawLevel;
    } else if (span < 0.75 * m_numBins) {
        // One bin beyond each edge keeps the line running to the border.
        const unsigned start = loS == 0 ? 0 : std::min(loS - 1, m_numBins);
        const unsigned end = std::min(hiS + 1, m_numBins);
        for (unsigned j = start; j < end && count < m_maxDrawPts; ++j, ++count) {
            drawFreq[count] = freq[j];
            drawLevel[count] = level[j];
        }
        xs = drawFreq;
        ys = drawLevel;
    } else {
        count = m_numBins;
    }
    // QCustomPlot copies the points: the container keeps its room between redraws.
    const QSharedPointer<QCPGraphDataContainer> points = record.curve->data();
    points->clear();
    for (unsigned i = 0; i < count; ++i)
        points->add(QCPGraphData(xs[i], ys[i]));

    // Points closer than two pixels show no curvature between them: they are joined straight, which is far
    // cheaper to paint than the spline; sparser points (zoomed in) are fitted.
    const int pixels = m_plot->axisRect()->width();
    const bool dense = pixels > 0 && count > unsigned(pixels) / 2;
    if (dense != !record.curve->curveFitter().has_value())
        record.curve->setCurveFitter(dense ? std::nullopt : std::optional<CKvlSplineFitter>(kPleasingSpline));

    if (symbols)
        record.curve->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssDisc,
                            QPen(QBrush(record.color), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin),
                            QBrush(record.color), 5));
    else
        record.curve->setScatterStyle(QCPScatterStyle());
    record.newData = false;
}

void KvlFFTPlot::replot()
{
    if (!m_zoomer)
        return;
    const QRectF zoom = m_zoomer->zoomRect();
    const double first = zoom.x() / m_binWidth;
    const double last = (zoom.x() + zoom.width()) / m_binWidth;
    const unsigned lo = first < 0 ? 0u : unsigned(std::min(std::trunc(first), double(m_numBins)));
    const unsigned hi = last >= m_numBins ? m_numBins : last < 0 ? 0u : unsigned(std::trunc(last)) + 1;
    const unsigned span = hi > lo ? hi - lo : 0;
    const unsigned symbolLimit = m_numBins > 1640  ? m_numBins / 4
                                 : m_numBins > 128 ? m_numBins / 2
                                                   : m_numBins;
    for (auto &[dev, record] : m_curves)
        drawCurve(record, lo, hi, span, span <= symbolLimit);

    for (auto &[key, pt] : m_triggers) {
        const QBrush shown = pt->band ? pt->band->brush() : QBrush();
        setTrigColorMask(pt);
        if (pt->band && pt->band->brush() != shown)
            m_marksChanged = true;
        const auto marker = m_markers.find(key);
        HylTrigger_5_6 *t = levelTrigger(key);
        if (marker != m_markers.end() && t) {
            const QString text = markerPrefix(*t, pt->type) + QStringLiteral(", ") + stateText(pt->state);
            if (marker->second->text() != text) {
                marker->second->setText(text);
                m_marksChanged = true;
            }
        }
    }
    followData();
    ++m_redraws;
    // New spectra change the curves, which have a layer of their own, and now and then a band's state.
    // While axes, grid and size stay as they were, the curve layer alone is painted again, and the layer
    // of the bands and markers when they changed (or holds curves that are not drawn by columns).
    const QCPRange xRange = kvlPlotAxis(m_plot, m_xAxis)->range(),
                   yRange = kvlPlotAxis(m_plot, m_yAxis)->range();
    if (!m_fullReplotNeeded && xRange == m_shownXRange && yRange == m_shownYRange
        && m_plot->size() == m_shownSize && m_dataLayer) {
        bool curvesOnDataLayer = false;
        for (const auto &[dev, record] : m_curves)
            curvesOnDataLayer |= !static_cast<const SpectrumCurve *>(record.curve.get())->isRasterised();
        // The bands and markers are redrawn and repainted where they were or are now: a layer with none
        // (or the same) repaints nothing. First, as bands made anew leave their layer's buffer waiting to
        // be drawn, and the curve layer is painted in place only when no buffer waits.
        if (m_marksChanged || curvesOnDataLayer)
            static_cast<KvlCustomPlot *>(m_plot)->replotLayerWhereDrawn(m_dataLayer);
        if (!m_curveLayer->repaint())
            m_curveLayer->layer()->replot();
        m_marksChanged = false;
        return;
    }
    // The grid follows the divisions of both axes.
    m_grid->setXDiv(m_xScaleDraw->majorTicks());
    m_grid->setYDiv(m_yScaleDraw->majorTicks());
    m_fullReplotNeeded = false;
    m_marksChanged = false;
    m_shownXRange = xRange;
    m_shownYRange = yRange;
    m_shownSize = m_plot->size();
    m_plot->replot();
}

void KvlFFTPlot::setCurvesByColumns(bool on)
{
    m_curvesByColumns = on;
    for (auto &[dev, record] : m_curves)
        static_cast<SpectrumCurve *>(record.curve.get())->setRasterised(on);
    m_fullReplotNeeded = true;
}

void KvlFFTPlot::followData()
{
    // A following level axis takes the data's range with margins at the zoom base.
    if (!m_autoScaleV || m_maxY == -180.0 || m_minY > m_maxY || !m_zoomer || m_zoomer->zoomRectIndex() != 0)
        return;
    m_yScaleDraw->setScale(false, m_minY - 1.0, m_maxY + 1.5, 0.0);
}

void KvlFFTPlot::handleZoom(const QRectF &rect)
{
    if (!m_zoomer || !m_xScaleDraw)
        return;
    m_zoomer->handleZoom(rect, 10.0, 0.05, m_maxFreq, m_xScaleDraw.data(), nullptr, m_logScaleH, false,
                         m_plot);
    // The zoomer drew before the frequency axis got its new division.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void KvlFFTPlot::applyAxisColour()
{
    const bool lightFrame = palette().color(QPalette::Window).lightness() > 127;
    setAxisColor(m_plot, lightFrame ? kAxisColourOnLight : kAxisColour, m_xAxis);
    setAxisColor(m_plot, lightFrame ? kAxisColourOnLight : kAxisColour, m_yAxis);
}

void KvlFFTPlot::changeEvent(QEvent *event)
{
    CKvlComPlot::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyAxisColour();
        m_plot->replot();
    }
}

void KvlFFTPlot::resizeEvent(QResizeEvent *event)
{
    CKvlComPlot::resizeEvent(event);
    // Logarithmic ticks depend on the width.
    if (m_logScaleH)
        setAxisScales();
}

// ---- triggers ---------------------------------------------------------------------------------------

QString KvlFFTPlot::stateText(uint8_t state)
{
    switch (state) {
    case TRIG_INACTIVE:
        return QStringLiteral("Inactive");
    case TRIG_WAITING:
        return QStringLiteral("PreTrig");
    case TRIG_RUNNING:
        return QStringLiteral("Active");
    case TRIG_HOLDING:
        return QStringLiteral("AfterTrig");
    default:
        return QStringLiteral("None");
    }
}

QColor KvlFFTPlot::stateColour(uint8_t state)
{
    switch (state) {
    case TRIG_RUNNING:
        return {3, 252, 3};
    case TRIG_HOLDING:
        return {255, 204, 0};
    case TRIG_WAITING:
        return {0, 0, 255};
    default:
        return {125, 125, 125};
    }
}

float KvlFFTPlot::thresholdShift() const
{
    return m_deviceScale.thresholdShiftDb();
}

void KvlFFTPlot::addTriggers(const TriggerList &triggers, TrigType type, int serial)
{
    for (const auto &given : triggers) {
        HylTrigger_5_6 *source = enabledLevelTrigger(given);
        if (!source)
            continue;
        auto copy = std::make_shared<HylTrigger_5_6>(*source);
        auto pt = std::make_shared<plotTrigger>();
        pt->type = type;
        pt->serial = serial;

        auto *band = new QCPItemRect(m_plot);
        band->setObjectName(QString::number(copy->trigNum()));
        band->setPen(QPen(QBrush(Qt::white), m_bandPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        band->setAntialiased(true);
        band->topLeft->setAxes(kvlPlotAxis(m_plot, m_xAxis), kvlPlotAxis(m_plot, m_yAxis));
        band->bottomRight->setAxes(kvlPlotAxis(m_plot, m_xAxis), kvlPlotAxis(m_plot, m_yAxis));
        pt->band = plotItem(m_plot, band);

        const double edge = copy->testType() == TRIG_TEST_BAND_BELOW ? -360.0 : 360.0;
        const double minF = copy->minFreq(), maxF = copy->maxFreq(), thr = copy->threshold();
        pt->bandPoints = {{minF, edge}, {minF, thr}, {maxF, thr}, {maxF, edge}};
        pt->baseLine = edge;
        placeBand(*pt);
        setTrigColorMask(pt);

        for (const auto &[dev, curve] : m_curves) {
            HylTrigger_5_6::SEventTrigger event;
            event.flag = type;
            if (type == TrigDevice) {
                event.regime = source->eventTrg().regime;
                pt->state = source->eventTrg().regime;
            }
            pt->devEvents[dev] = event;
        }
        m_triggers.emplace(std::move(copy), std::move(pt));
        m_marksChanged = true;
    }
}

void KvlFFTPlot::setTriggers(const TriggerList &triggers, TrigType type, int serial)
{
    m_marksChanged = true;
    // Markers of the triggers that go would stand beside no band until the next rebuild: they go too.
    m_triggers.clear();
    m_markers.clear();
    addTriggers(triggers, type, serial);
}

KvlFFTPlot::TriggerMap::const_iterator KvlFFTPlot::findTrigger(int trigNum, TrigType type, int serial) const
{
    for (auto it = m_triggers.begin(); it != m_triggers.end(); ++it) {
        const HylTrigger_5_6 *t = levelTrigger(it->first);
        if (t && t->trigNum() == trigNum && t->eventTrg().flag == type && it->second->serial == serial)
            return it;
    }
    return m_triggers.end();
}

std::shared_ptr<HylTrigger_5_6> KvlFFTPlot::trigger(int trigNum, TrigType type, int serial) const
{
    const auto it = findTrigger(trigNum, type, serial);
    return it == m_triggers.end() ? nullptr : std::dynamic_pointer_cast<HylTrigger_5_6>(it->first);
}

QCPItemText *KvlFFTPlot::marker(const std::shared_ptr<HylTrigger> &trigger) const
{
    const auto it = m_markers.find(trigger);
    return it == m_markers.end() ? nullptr : it->second.get();
}

bool KvlFFTPlot::checkTriggers(const TriggerList &triggers, TrigType type, int serial) const
{
    for (const auto &given : triggers) {
        const HylTrigger_5_6 *t = enabledLevelTrigger(given);
        if (!t)
            continue;
        const auto p = trigger(t->trigNum(), TrigType(t->eventTrg().flag), serial);
        if (!p || !(*t == *p))
            return false;
    }
    for (const auto &[key, pt] : m_triggers) {
        const HylTrigger_5_6 *p = enabledLevelTrigger(key);
        if (!p || pt->type != type || pt->serial != serial)
            continue;
        const HylTrigger_5_6 *same = nullptr;
        for (const auto &given : triggers) {
            const HylTrigger_5_6 *t = levelTrigger(given);
            if (t && t->trigNum() == p->trigNum()) {
                same = t;
                break;
            }
        }
        if (!same || !(*same == *p))
            return false;
    }
    return true;
}

bool KvlFFTPlot::hasDevTriggers() const
{
    for (const auto &[key, pt] : m_triggers)
        if (enabledLevelTrigger(key) && pt->type == TrigDevice)
            return true;
    return false;
}

void KvlFFTPlot::setTriggersInactive()
{
    for (auto &[key, pt] : m_triggers) {
        if (!enabledLevelTrigger(key))
            continue;
        pt->state = TRIG_INACTIVE;
        for (auto &[dev, event] : pt->devEvents) {
            event.regime = TRIG_INACTIVE;
            event.eventStart = 0;
            event.periodStart = 0;
            event.lastMet = 0;
            event.periodCount = 0;
        }
    }
}

void KvlFFTPlot::placeBand(plotTrigger &pt) const
{
    if (!pt.band || pt.bandPoints.size() != 4)
        return;
    const double thr = pt.bandPoints[1].y();
    pt.band->topLeft->setCoords(pt.bandPoints[0].x(), std::max(thr, pt.baseLine));
    pt.band->bottomRight->setCoords(pt.bandPoints[2].x(), std::min(thr, pt.baseLine));
}

void KvlFFTPlot::rebuildTriggers()
{
    // A plot without triggers had no markers and gets none: its bands' layer stays as it is (the level
    // range that moves with every few spectra calls this).
    if (!m_triggers.empty() || !m_markers.empty())
        m_marksChanged = true;
    m_markers.clear();
    const float shift = thresholdShift();
    double top = m_axisMax, bottom = m_axisMin;
    if (m_autoScaleV && m_maxY != -180.0) {
        top = m_maxY;
        bottom = m_minY;
    }
    const double topX = top > 0 ? top * 1.1 : top * 0.9;
    const double bottomX = bottom > 0 ? bottom * 0.9 : bottom * 1.1;
    const double margin = (topX - bottomX) * 0.05;
    for (auto &[key, pt] : m_triggers) {
        HylTrigger_5_6 *t = enabledLevelTrigger(key);
        if (!t)
            continue;
        const bool below = t->testType() == TRIG_TEST_BAND_BELOW;
        const float thr = float(t->threshold()) + shift;
        float edge = below ? (thr > bottomX ? float(bottomX) : thr) : (thr < topX ? float(topX) : thr);
        // A band never collapses to a line.
        if (std::abs(thr - edge) < margin)
            edge = below ? float(edge - 2 * margin) : float(edge + 2 * margin);
        const double minF = t->minFreq(), maxF = t->maxFreq();
        pt->bandPoints = {{minF, edge}, {minF, thr}, {maxF, thr}, {maxF, edge}};
        pt->baseLine = edge;
        placeBand(*pt);

        auto *label = new QCPItemText(m_plot);
        label->setObjectName(QStringLiteral("Trigger's Number"));
        label->setAntialiased(true);
        label->position->setAxes(kvlPlotAxis(m_plot, m_xAxis), kvlPlotAxis(m_plot, m_yAxis));
        label->position->setCoords(minF, thr);
        label->setText(markerPrefix(*t, pt->type));
        label->setColor(kMarkerText);
        // The text stands right of the corner, above a band that rises from it and below one that falls.
        label->setPositionAlignment(Qt::AlignLeft | (below ? Qt::AlignTop : Qt::AlignBottom));
        m_markers[key] = plotItem(m_plot, label);
    }
}

QColor KvlFFTPlot::setTrigColorMask(const std::shared_ptr<plotTrigger> &pt)
{
    const QColor colour = stateColour(pt->state);
    QColor fill = colour;
    Qt::BrushStyle style = Qt::SolidPattern;
    fill.setAlphaF(0.33f);
    if (pt->type == TrigDevice) {
        fill.setAlphaF(0.83f);
        style = Qt::DiagCrossPattern;
    }
    if (pt->band) {
        pt->band->setPen(QPen(QBrush(colour), m_bandPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        pt->band->setBrush(QBrush(fill, style));
    }
    return fill;
}

void KvlFFTPlot::checkActTriggers(long long time, unsigned long long)
{
    const float shift = thresholdShift();
    const bool shiftThreshold = m_deviceScale.refType != REF_DB_UPA;
    const bool severalCurves = m_curves.size() > 1;
    for (auto &[key, ptr] : m_triggers) {
        HylTrigger_5_6 *t = enabledLevelTrigger(key);
        if (!t)
            continue;
        plotTrigger &pt = *ptr;
        if (pt.type == TrigDevice && pt.devReported) {
            pt.state = t->eventTrg().regime;
            continue;
        }
        uint8_t acc = TRIG_INACTIVE;
        bool evaluated = false;
        for (auto &[dev, record] : pt.devEvents) {
            const auto curve = m_curves.find(dev);
            if (curve == m_curves.end())
                continue;
            const double floor = curve->second.scale.levelOffsetDb();
            t->eventTrg() = record;
            const int16_t threshold = t->threshold();
            if (shiftThreshold)
                t->setThreshold(int16_t(std::trunc(float(threshold) + shift)));
            t->calcTrigData(time, curve->second.freq, curve->second.level, int(m_numBins), -1, floor,
                            int(m_maxFreq));
            t->setThreshold(threshold);
            record = t->eventTrg();
            evaluated = true;
            const uint8_t state = record.regime;
            if (pt.type == TrigDevice) {
                // Until the device reports, only what it would act on is shown.
                if (state == TRIG_INACTIVE || state == TRIG_RUNNING)
                    pt.state = state;
            } else {
                pt.state = state;
                if (severalCurves && state != TRIG_INACTIVE && acc != TRIG_RUNNING)
                    acc = state;
            }
            if (pt.state == TRIG_RUNNING && m_trigAlarm && pt.type == TrigProgram)
                kvlBeep();
        }
        if (severalCurves && evaluated && pt.type == TrigProgram)
            pt.state = acc;
    }
}

void KvlFFTPlot::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId devId)
{
    const auto chunk = payload ? payload->trigChunk() : nullptr;
    if (!chunk)
        return;
    bool changed = false;
    for (int i = 0; i < chunk->numTrigs(); ++i) {
        const auto it = findTrigger(i, TrigDevice, devId.serialNo());
        if (it == m_triggers.end())
            continue;
        HylTrigger_5_6 *t = levelTrigger(it->first);
        it->second->devReported = true;
        if (t->setStatus(chunk->state()[i])) {
            it->second->state = t->eventTrg().regime;
            changed = true;
        }
    }
    if (changed)
        replot();
}

void KvlFFTPlot::handleEpochData(const HylStreamDataPayload &payload, const HylDeviceId &devId)
{
    const auto key = payload.eventKey();
    const uint8_t *reserved = key ? key->reserved() : nullptr;
    if (!reserved)
        return;
    bool changed = false;
    for (auto &[trig, pt] : m_triggers) {
        HylTrigger_5_6 *t = enabledLevelTrigger(trig);
        if (!t || pt->type != TrigDevice || pt->serial != devId.serialNo() || reserved[0] != t->trigNum() + 1)
            continue;
        pt->devReported = true;
        const uint8_t state = reserved[1] == TRIG_RUNNING ? TRIG_RUNNING : TRIG_INACTIVE;
        if (pt->state != state) {
            t->eventTrg().regime = state;
            pt->state = state;
            changed = true;
        }
    }
    if (changed)
        replot();
}

void KvlFFTPlot::handleStreamTrigStatus(const TriggerList &triggers, HylDeviceId devId)
{
    bool changed = false;
    for (const auto &given : triggers) {
        const HylTrigger_5_6 *t = enabledLevelTrigger(given);
        if (!t)
            continue;
        const auto it = findTrigger(t->trigNum(), TrigType(t->eventTrg().flag), devId.serialNo());
        if (it == m_triggers.end())
            continue;
        HylTrigger_5_6 *p = levelTrigger(it->first);
        const uint8_t state = t->eventTrg().regime;
        if (p->eventTrg().regime == state)
            continue;
        p->eventTrg().regime = state;
        it->second->state = state;
        if (const auto event = it->second->devEvents.find(devId); event != it->second->devEvents.end())
            event->second.regime = state;
        changed = true;
    }
    if (changed)
        replot();
}
