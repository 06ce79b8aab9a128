#include "plots/KvlSpectrumPlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <QDateTime>
#include <QMouseEvent>
#include <QResizeEvent>

#include "plots/CCommonPlotZoomer.h"
#include "plots/FreqWAVScaleDraw.h"
#include "plots/KvlCustomPlot.h"
#include "plots/KvlPlotGrid.h"
#include "plots/KvlPlotSupport.h"
#include "plots/KvlTimeScaleDraw.h"

namespace {
const QColor kAxisColour(255, 155, 0);
// Pellow devices advance their sequence number by this much per record.
constexpr int64_t kPellowSeqStep = 0x10000;
} // namespace

// ---- colour map -------------------------------------------------------------------------------------

SpectrumColorMap::SpectrumColorMap()
{
    clearColorStops();
    setColorStopAt(0.0, Qt::black);
    setColorStopAt(0.01, Qt::blue);
    setColorStopAt(0.3, Qt::green);
    setColorStopAt(0.6, Qt::yellow);
    setColorStopAt(0.9, Qt::red);
    setColorStopAt(1.0, Qt::red);
    setColorInterpolation(ciRGB);
    setNanHandling(nhTransparent);
    setPeriodic(false);
}

// ---- spectrogram item -------------------------------------------------------------------------------

KvlPlotSpectrogram::KvlPlotSpectrogram(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPColorMap(keyAxis, valueAxis)
{
    setInterpolate(false);
}

KvlPlotSpectrogram::~KvlPlotSpectrogram() = default;

void KvlPlotSpectrogram::setRaster(std::unique_ptr<KvlSpectrumRasterData> raster)
{
    m_raster = std::move(raster);
    mMapImageInvalidated = true;
}

int64_t KvlPlotSpectrogram::rightEdgePixel() const
{
    const QCPAxis *keys = keyAxis();
    const int width = keys ? keys->axisRect()->width() : 0;
    if (width <= 0 || !m_raster || !(keys->range().size() > 0.0))
        return kNoPixel;
    const double perPixel = keys->range().size() / width;
    return int64_t(
        std::floor((double(m_raster->numRecs()) * m_raster->timeDelta() - keys->range().lower) / perPixel));
}

bool KvlPlotSpectrogram::columnsDue() const
{
    return mMapImageInvalidated || rightEdgePixel() != m_rightEdge;
}

QImage KvlPlotSpectrogram::image() const
{
    if (mMapImage.isNull())
        return {};
    QImage picture(mMapImage.size(), mMapImage.format());
    const int width = picture.width();
    const std::size_t left = std::size_t(width - m_ringOffset) * sizeof(QRgb);
    const std::size_t right = std::size_t(m_ringOffset) * sizeof(QRgb);
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *ring = mMapImage.constScanLine(y);
        uchar *out = picture.scanLine(y);
        std::memcpy(out, ring + right, left);
        std::memcpy(out + left, ring, right);
    }
    return picture;
}

KvlPlotSpectrogram::Shown KvlPlotSpectrogram::shownAt(int64_t pixel, double perPixel) const
{
    // The pixel shows the record under its centre.
    const int64_t number = m_raster->recordNumberAtTime((double(pixel) + 0.5) * perPixel);
    if (number < 0)
        return {-1, kNone};
    const uint64_t n = uint64_t(number);
    if (m_raster->isExact(n)) {
        if ((m_raster->positionOf(n) + 1) * m_raster->numBins() > m_raster->valueMatrix().size())
            return {-1, kNone};
        return {number, kExact};
    }
    return {number, m_raster->isMergeComplete(n) ? kMerged : kMerging};
}

void KvlPlotSpectrogram::updateMapImage()
{
    QCPAxis *keys = keyAxis();
    QCPAxis *values = valueAxis();
    if (!keys || !values || !m_raster)
        return;
    const QRect area = keys->axisRect()->rect();
    const int width = std::max(0, area.width());
    const int height = std::max(0, area.height());
    mMapImageInvalidated = false;
    m_keyRange = keys->range();
    if (width == 0 || height == 0 || !(m_keyRange.size() > 0.0)) {
        mMapImage = QImage();
        m_rightEdge = kNoPixel;
        m_shownFrom = m_opaqueFrom = m_unsyncedFrom = 0;
        m_binRows = QRect();
        return;
    }
    ++m_imagesColoured;

    // The image is a ring of columns anchored in time: the pixel that covers perPixel * (p .. p + 1)
    // seconds of the records' time line (record n covers delta * (n .. n + 1)) lives in column p mod width,
    // whatever the history, so new records colour only the columns of pixels not shown before and nothing
    // moves. The newest whole pixel stands at the right edge. Anything that changes how a pixel looks (size,
    // seconds per pixel, bins per row, colour range, level offset, a clear) colours every column again.
    const double perPixel = m_keyRange.size() / width;
    const ImageKey key{QSize(width, height),  perPixel, values->range(), mDataRange, m_raster->levelOffset(),
                       m_raster->generation()};
    const bool all = !(key == m_imageKey) || mMapImage.size() != key.size;
    if (all) {
        if (mMapImage.size() != key.size)
            mMapImage = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        m_rowBin.resize(std::size_t(height));
        for (int j = 0; j < height; ++j)
            m_rowBin[std::size_t(j)] = m_raster->binAt(values->pixelToCoord(area.top() + j + 0.5));
        m_columns.assign(std::size_t(width), Column{kNoPixel, -1, kNone});
        m_imageKey = key;
    }
    const int64_t right = rightEdgePixel();
    m_fresh.clear();
    for (int64_t pixel = right - width; pixel < right; ++pixel) {
        const int c = int(((pixel % width) + width) % width);
        Column &column = m_columns[std::size_t(c)];
        const Shown shown = shownAt(pixel, perPixel);
        // A column keeps its colours while it shows the same record in the same form (exactly or merged,
        // or nothing at all); the history row still taking records changes with them.
        const bool keep = !all && column.pixel != kNoPixel && column.record == shown.record
                          && column.form == shown.form && shown.form != kMerging;
        column = {pixel, shown.record, shown.form};
        if (!keep)
            m_fresh.push_back({c, shown.record});
    }
    std::sort(m_fresh.begin(), m_fresh.end(),
              [](const Fresh &a, const Fresh &b) { return a.column < b.column; });
    m_rightEdge = right;
    m_ringOffset = int(((right % width) + width) % width);
    // The rows of the bins lie together (rows beyond them stay transparent); in the columns that show a
    // record they are opaque. Records fill the picture from the right edge: until they reach the left one,
    // the columns left of the oldest are transparent.
    const auto first = std::find_if(m_rowBin.begin(), m_rowBin.end(), [](int bin) { return bin >= 0; });
    const auto end = std::find_if(first, m_rowBin.end(), [](int bin) { return bin < 0; });
    m_binRows = QRect(0, int(first - m_rowBin.begin()), width, int(end - first));
    const auto recordAt = [this, width](int x) {
        return m_columns[std::size_t((m_ringOffset + x) % width)].record >= 0;
    };
    m_shownFrom = 0;
    while (m_shownFrom < width && !recordAt(m_shownFrom))
        ++m_shownFrom;
    m_unsyncedFrom = std::min(m_unsyncedFrom, m_shownFrom);
    m_opaqueFrom = width;
    if (std::all_of(end, m_rowBin.end(), [](int bin) { return bin < 0; })) {
        while (m_opaqueFrom > 0 && recordAt(m_opaqueFrom - 1))
            --m_opaqueFrom;
    }

    // Columns to colour are coloured one at a time, down the record's own levels (which lie together in
    // the ring), and then written into the rows.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_line.resize(std::size_t(height));
    m_freshColours.resize(m_fresh.size() * std::size_t(height));
    QRgb *colours = m_freshColours.data();
    for (const Fresh &fresh : m_fresh) {
        for (int y = 0; y < height; ++y) {
            const int bin = m_rowBin[std::size_t(y)];
            m_line[std::size_t(y)] = bin < 0 || fresh.record < 0
                                         ? nan
                                         : m_raster->levelOf(uint64_t(fresh.record), unsigned(bin));
        }
        mGradient.colorize(m_line.data(), mDataRange, colours, height);
        colours += height;
    }
    for (int y = 0; y < height; ++y) {
        // Rows beyond the bins stay transparent once written.
        if (!all && m_rowBin[std::size_t(y)] < 0)
            continue;
        auto *out = reinterpret_cast<QRgb *>(mMapImage.scanLine(y));
        const QRgb *coloured = m_freshColours.data() + y;
        for (const Fresh &fresh : m_fresh) {
            out[fresh.column] = *coloured;
            coloured += height;
        }
    }
}

bool KvlPlotSpectrogram::prepareImage()
{
    if (!keyAxis() || !m_raster)
        return false;
    const QRect area = keyAxis()->axisRect()->rect();
    // A zoom or scroll moves the axes: the image shows other records and bins then.
    if (mMapImageInvalidated || mMapImage.size() != area.size() || keyAxis()->range() != m_keyRange
        || valueAxis()->range() != m_imageKey.valueRange)
        updateMapImage();
    m_paintedArea = area;
    return !mMapImage.isNull();
}

void KvlPlotSpectrogram::drawRing(QCPPainter *painter, int from, int to) const
{
    // Column x of the picture is ring column (ring offset + x) mod width: at most two runs of the ring.
    const int width = mMapImage.width();
    const int height = mMapImage.height();
    while (from < to) {
        const int column = (m_ringOffset + from) % width;
        const int run = std::min(to - from, width - column);
        painter->drawImage(m_paintedArea.topLeft() + QPoint(from, 0), mMapImage,
                           QRect(column, 0, run, height));
        from += run;
    }
}

void KvlPlotSpectrogram::draw(QCPPainter *painter)
{
    if (!prepareImage())
        return;
    // The image is made in the data area's pixels and orientation, and the layer holds nothing else:
    // copied as it is, transparent pixels included.
    const QPainter::CompositionMode mode = painter->compositionMode();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    drawRing(painter, 0, mMapImage.width());
    painter->setCompositionMode(mode);
}

void KvlPlotSpectrogram::compose(QCPPainter *painter)
{
    if (!prepareImage())
        return;
    painter->save();
    // Rows beyond the bins are transparent, and so are the columns left of the first record: only the rows
    // of the bins are drawn, from that column on, replacing what lies under them where every pixel shows
    // a record.
    painter->setClipRect(m_binRows.translated(m_paintedArea.topLeft()), Qt::IntersectClip);
    drawRing(painter, m_shownFrom, m_opaqueFrom);
    if (m_opaqueFrom < mMapImage.width()) {
        // Every pixel drawn there is opaque: as RGB32 (the same bits) the raster engine copies the rows onto
        // either format of window, where premultiplied ARGB32 it would blend them or, with the source
        // mode, convert them span by span over the thread pool.
        mMapImage.reinterpretAsFormat(QImage::Format_RGB32);
        drawRing(painter, std::max(m_shownFrom, m_opaqueFrom), mMapImage.width());
        mMapImage.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    }
    painter->restore();
}

QRegion KvlPlotSpectrogram::opaqueRegion()
{
    // The image is brought up to date first: it is what compose draws next.
    if (!realVisibility() || !prepareImage() || m_opaqueFrom >= mMapImage.width())
        return {};
    return m_binRows.adjusted(m_opaqueFrom, 0, 0, 0).translated(m_paintedArea.topLeft());
}

bool KvlPlotSpectrogram::repaintLayer()
{
    // The layer holds the image alone, over the data area with its transparent pixels, and the rest of its
    // buffer stays clear from the last full replot, as long as the data area stands where it was then.
    if (!keyAxis() || keyAxis()->axisRect()->rect() != m_paintedArea)
        return false;
    // A plot that composes the image onto its widget itself needs only the image brought up to date.
    const auto *plot = qobject_cast<KvlCustomPlot *>(mParentPlot);
    if (plot && plot->composes(layer())) {
        if (!kvlLayerRepaintableInPlace(this))
            return false;
        prepareImage();
        // Columns left of every record the picture showed since the last repaint and shows now were empty
        // then and are empty now: until the records fill the span, only the part from the oldest on changes.
        mParentPlot->update(m_paintedArea.adjusted(std::min(m_unsyncedFrom, m_shownFrom), 0, 0, 0));
        m_unsyncedFrom = m_shownFrom;
        return true;
    }
    return kvlRepaintLayerInPlace(this, [this](QCPPainter *painter) {
        painter->setClipRect(clipRect().translated(0, -1));
        applyDefaultAntialiasingHint(painter);
        draw(painter);
        return QRegion(m_paintedArea);
    });
}

// ---- plot -------------------------------------------------------------------------------------------

KvlSpectrumPlot::KvlSpectrumPlot(unsigned int spanSeconds, double timeDelta, double maxFreq, double numBins,
                                 QWidget *parent)
    : CKvlComPlot(parent, {.ownCanvas = true, .picker = true, .zoomer = true})
    , m_timeDelta(timeDelta)
    , m_spanSeconds(spanSeconds)
    , m_maxFreq(maxFreq)
    , m_numBins(numBins)
    , m_dataScale(m_deviceScale)
{
    init();
}

KvlSpectrumPlot::~KvlSpectrumPlot() = default;

void KvlSpectrumPlot::init()
{
    setPlotType(KvlPlotSpectrogram);
    m_plot->setAccessibleName(QStringLiteral("blackBG"));
    QCPAxis *timeAxis = kvlPlotAxis(m_plot, m_timeAxis);
    QCPAxis *freqAxis = kvlPlotAxis(m_plot, m_freqAxis);

    // The image has a buffered layer of its own under the grid: new records repaint it alone.
    m_plot->addLayer(QStringLiteral("spectrogram"), m_plot->layer(QStringLiteral("grid")),
                     QCustomPlot::limBelow);
    m_imageLayer = m_plot->layer(QStringLiteral("spectrogram"));
    m_imageLayer->setMode(QCPLayer::lmBuffered);
    m_spectrogram = new class KvlPlotSpectrogram(timeAxis, freqAxis);
    m_spectrogram->setLayer(m_imageLayer);
    m_spectrogram->setAntialiased(false);
    // The image goes onto the widget straight from its ring, not through a copy in the layer's buffer.
    static_cast<KvlCustomPlot *>(m_plot)->setComposedLayer(
        m_imageLayer, [spectrogram = m_spectrogram](QCPPainter *painter) { spectrogram->compose(painter); },
        [spectrogram = m_spectrogram] { return spectrogram->opaqueRegion(); });
    setAxisColor(m_plot, kAxisColour, m_timeAxis);
    setAxisColor(m_plot, kAxisColour, m_freqAxis);

    auto raster = std::make_unique<KvlSpectrumRasterData>(m_spanSeconds, m_timeDelta, unsigned(m_numBins));
    m_rasterData = raster.get();
    m_spectrogram->setRaster(std::move(raster));
    m_zeros.assign(unsigned(m_numBins), 0);

    m_timeScaleDraw = std::make_unique<KvlTimeScaleDraw>(QDateTime::currentDateTime(), m_timeDelta, false);
    m_timeScaleDraw->setDelta(m_timeDelta);
    m_rasterData->setRecsPerPixel(1.0);

    // Time runs from the span at the left to 0 (the newest record) at the right; the time-axis widget
    // under the plot shows it.
    timeAxis->setRangeReversed(true);
    timeAxis->setRange(0, m_spanSeconds);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter, QFont::PreferBitmap);
    timeAxis->setTickLabelFont(mono);
    timeAxis->setVisible(false);

    m_freqScaleDraw = QSharedPointer<FreqWAVScaleDraw>::create(-5.0, true, m_plot, m_freqAxis,
                                                               unsigned(m_maxFreq), unsigned(m_numBins));
    freqAxis->setTicker(m_freqScaleDraw);
    m_freqScaleDraw->setAxis(m_freqAxis);
    m_freqScaleDraw->setUnit(QStringLiteral("Hz"));
    double lower = m_logScaleV ? 1.0 : 0.0;
    calcSetAxisScales(lower, m_numBins, m_logScaleV, m_freqScaleDraw.data(), true);
    freqAxis->setVisible(true);

    // The colour bar: set its gradient and range after linking, which would overwrite the map's.
    m_colorScale = new QCPColorScale(m_plot);
    m_plot->plotLayout()->addElement(0, 1, m_colorScale);
    m_colorScale->setType(QCPAxis::atRight);
    m_colorScale->setBarWidth(5);
    m_spectrogram->setColorScale(m_colorScale);
    auto *margins = new QCPMarginGroup(m_plot);
    m_plot->axisRect()->setMarginGroup(QCP::msTop | QCP::msBottom, margins);
    m_colorScale->setMarginGroup(QCP::msTop | QCP::msBottom, margins);
    applyThemeColours();
    m_colorScale->axis()->setTickLabelColor(palette().color(QPalette::WindowText));
    m_colorScale->axis()->setBasePen(QPen(palette().color(QPalette::WindowText)));
    m_colorScale->axis()->setTickPen(QPen(palette().color(QPalette::WindowText)));
    m_colorScale->axis()->setSubTickPen(QPen(palette().color(QPalette::WindowText)));
    updateColors();

    m_grid->setXDiv({0.0, m_timeSpan});
    m_grid->setYDiv({0.0, m_numBins});
    setGridScales(m_timeSpan);

    connect(m_plot, &QCustomPlot::afterLayout, this, &KvlSpectrumPlot::updateRecsPerPixel);
    resetToFirstZoomStack();
}

void KvlSpectrumPlot::updateColors()
{
    const double ref = m_levelRef;
    const double top = m_levelRef + 5.0 * m_levelStep;
    m_rasterData->setInterval(Qt::ZAxis, {ref, top});
    SpectrumColorMap gradient;
    m_colorScale->setGradient(gradient);
    m_colorScale->setDataRange(QCPRange(ref, top));
    m_spectrogram->invalidateCache();
    replot();
}

void KvlSpectrumPlot::setLevelStep_dB(double levelStep)
{
    m_levelStep = int(levelStep);
    updateColors();
}

void KvlSpectrumPlot::setLevelRef_dB(double levelRef)
{
    m_levelRef = int(levelRef);
    updateColors();
}

void KvlSpectrumPlot::setAutoScaleV(bool on)
{
    m_autoScaleV = on;
    if (on && m_maxLevel != 0.0)
        emit signalSpectrMinMaxChng(m_minLevel - 1.0, m_maxLevel + 1.0, m_devId);
}

void KvlSpectrumPlot::setLogScaleV(bool on)
{
    m_logScaleV = on;
    if (m_freqScaleDraw) {
        double lower = on ? 1.0 : 0.0;
        calcSetAxisScales(lower, m_numBins, on, m_freqScaleDraw.data(), true);
    }
    m_plot->replot();
}

void KvlSpectrumPlot::setAxisScales()
{
    if (!m_freqScaleDraw)
        return;
    double lower = m_logScaleV ? 1.0 : 0.0;
    calcSetAxisScales(lower, m_numBins, m_logScaleV, m_freqScaleDraw.data(), true);
}

void KvlSpectrumPlot::setPause(bool pause)
{
    if (pause == m_pause)
        return;
    m_pause = pause;
    if (!pause) {
        m_rasterData->addBuffData();
        m_spectrogram->invalidateCache();
        replot();
    }
}

uint64_t KvlSpectrumPlot::numRecs() const
{
    return m_rasterData->numRecs();
}

void KvlSpectrumPlot::resetToFirstZoomStack()
{
    CKvlComPlot::resetToFirstZoomStack(QRectF(0, 0, m_timeSpan, m_numBins));
}

void KvlSpectrumPlot::setDeviceScale(KvlDataScale scale)
{
    m_rasterData->setDeviceScale(scale, m_noiseFiltered);
    m_dataScale = scale;
}

void KvlSpectrumPlot::resetPlotData()
{
    resetData();
}

void KvlSpectrumPlot::resetData()
{
    m_rasterData->clearPlotData();
    m_lastKey = 0;
}

QSize KvlSpectrumPlot::sizeHint() const
{
    return {CKvlComPlot::sizeHint().width(), int(m_rasterData->numBins())};
}

QSize KvlSpectrumPlot::minimumSizeHint() const
{
    return {CKvlComPlot::minimumSizeHint().width(), int(m_rasterData->numBins() / 2)};
}

// ---- stream -----------------------------------------------------------------------------------------

void KvlSpectrumPlot::handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> header, HylDeviceId)
{
    if (header
        && (header->m_streamType == HylStreamSpectrum || header->m_streamType == HylStreamSpectrumScan))
        m_adjacent = header->isAdjacent();
}

void KvlSpectrumPlot::fillGap(const HylEventKeyChunk &key, const HylDeviceId &devId, bool filtered)
{
    // Stamps are compared signed: a clock set back or a restarted sequence starts a new time line.
    int64_t records = 0;
    if (devId.devType() == HYL_DEV_PELLOW) {
        const int64_t seq = int64_t(key.seqNum());
        const int64_t gap = m_lastKey != 0 ? seq - m_lastKey : 0;
        m_lastKey = seq;
        if (gap > kPellowSeqStep)
            records = (gap >> 16) - 1;
    } else {
        const double delta = m_timeScaleDraw->delta();
        const int64_t stamp = key.timeStamp();
        const int64_t gap = m_lastKey != 0 ? stamp - (key.timeGap() == 1 ? 1 : 0) - m_lastKey : 0;
        if (gap > std::floor(delta + 0.01) + 1.0 && !m_adjacent)
            records = int64_t(std::round((double(gap) - 1.0 + 0.01) / delta));
        m_lastKey = stamp;
    }
    // A jump of the device's clock fills at most one ring: anything older would be overwritten anyway.
    records = std::min<int64_t>(records, m_rasterData->maxTotalRecs());
    for (int64_t i = 0; i < records; ++i)
        m_rasterData->addSpectrumRecord(m_zeros.data(), unsigned(m_zeros.size()), nullptr, 0, m_pause,
                                        filtered);
}

void KvlSpectrumPlot::handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId)
{
    if (!payload
        || !(payload->m_streamType == HylStreamSpectrum || payload->m_streamType == HylStreamSpectrumScan))
        return;
    const auto chunk = payload->data();
    if (!chunk)
        return;
    const bool filtered = chunk->isNoiseFiltered();
    if (filtered != m_noiseFiltered) {
        m_noiseFiltered = filtered;
        m_rasterData->setDeviceScale(m_dataScale, filtered);
    }
    const bool corrupted = chunk->isCorrupted();
    if (!corrupted) {
        if (const auto key = payload->eventKey())
            fillGap(*key, devId, filtered);
    }
    addRecord(*chunk, corrupted);
    if (m_pause)
        return;

    m_timeScaleDraw->updateDateTimeToNow();

    // The range of the record's levels, as read (a corrupted record reads as zeros).
    const unsigned bins = m_rasterData->numBins();
    const auto doubles = chunk->dData();
    const auto bytes = chunk->data();
    auto range = [&](unsigned n, auto level) {
        if (n == 0)
            return;
        m_maxLevel = m_minLevel = corrupted ? 0.0 : level(0);
        for (unsigned i = 1; i < n && !corrupted; ++i) {
            m_maxLevel = std::max(m_maxLevel, level(i));
            m_minLevel = std::min(m_minLevel, level(i));
        }
    };
    if (doubles && chunk->numDSamps() != 0)
        range(std::min(chunk->numDSamps(), bins), [&doubles](unsigned i) { return doubles[i]; });
    else if (bytes && chunk->numSamples() != 0)
        range(std::min(unsigned(chunk->numSamples()), bins),
              [&bytes](unsigned i) { return double(bytes[i]); });
    const double offset = filtered ? 0.0 : double(m_dataScale.levelOffsetDb());
    m_maxLevel += offset;
    m_minLevel += offset;
    if (m_autoScaleV
        && (std::abs(m_levelRef - m_minLevel) > m_levelStep
            || std::abs(5.0 * m_levelStep + m_levelRef - m_maxLevel) > 2.0 * m_levelStep))
        emit signalSpectrMinMaxChng(m_minLevel - 1.0, m_maxLevel + 1.0, devId);

    m_scrolled = false;
    if (m_spectrogram->columnsDue())
        requestFrame();
}

void KvlSpectrumPlot::addRecord(const HylStreamDataChunk &chunk, bool corrupted)
{
    if (corrupted) {
        m_rasterData->addSpectrumRecord(m_zeros.data(), unsigned(m_zeros.size()), nullptr, 0, m_pause,
                                        chunk.isNoiseFiltered());
        return;
    }
    const auto doubles = chunk.dData();
    const auto bytes = chunk.data();
    m_rasterData->addSpectrumRecord(bytes.get(), bytes ? chunk.numSamples() : 0, doubles.get(),
                                    doubles ? chunk.numDSamps() : 0, m_pause, chunk.isNoiseFiltered());
}

void KvlSpectrumPlot::redrawImage()
{
    m_spectrogram->invalidateCache();
    // Only the image's own layer is painted again; axes, grid and colour bar keep their buffer.
    if (!m_spectrogram->repaintLayer())
        m_imageLayer->replot();
}

// ---- time span, zoom, scroll ------------------------------------------------------------------------

void KvlSpectrumPlot::updateRecsPerPixel()
{
    const int width = m_plot->axisRect()->width();
    if (width <= 0)
        return;
    const QCPRange shown = kvlPlotAxis(m_plot, m_timeAxis)->range();
    m_rasterData->setRecsPerPixel((shown.size() / m_timeScaleDraw->delta()) / width);
    m_rasterData->setPlotWidth(width);
}

void KvlSpectrumPlot::timeScaleChanged(double seconds)
{
    m_timeSpan = seconds;
    setGridScales(seconds);
    const QRect area = m_plot->axisRect()->rect();
    const int width = area.width();
    const int height = area.height();
    if (width > 0) {
        m_rasterData->setRecsPerPixel((m_timeSpan / m_timeScaleDraw->delta()) / width);
        m_rasterData->setPlotWidth(width);
    }
    m_rasterData->setDataParams(unsigned(m_timeSpan), m_timeDelta, unsigned(m_numBins),
                                height > 0 ? m_numBins / height : 1.0);
}

void KvlSpectrumPlot::setGridScales(double seconds)
{
    const QVector<double> xDiv = m_grid->xDiv();
    const double lower = xDiv.isEmpty() ? 0.0 : *std::min_element(xDiv.begin(), xDiv.end());
    calcScaleDivX(seconds, lower);
    m_grid->setYDiv(m_freqScaleDraw->majorTicks());
}

void KvlSpectrumPlot::handleTimeScaleChanged(double lengthSeconds, bool bStartJob)
{
    if (!m_zoomer)
        return;
    timeScaleChanged(lengthSeconds);
    const QList<QRectF> stack = m_zoomer->zoomStack();
    if (!bStartJob && !stack.isEmpty() && stack.first().width() != 0.0)
        m_zoomer->correctWidthRects(lengthSeconds / stack.first().width(), true);
}

void KvlSpectrumPlot::handleZoom(const QRectF &rect)
{
    const double lo = m_scrolled ? m_scrollPos : 0.0;
    const double hi = m_timeSpan + lo;
    if (m_zoomer
        && (rect.x() < lo || rect.x() + rect.width() > hi || rect.y() < 0
            || rect.y() + rect.height() > m_numBins)) {
        m_zoomer->correctCurRectLimits(rect, lo, hi, 0, m_numBins);
        return;
    }
    recalcZoom(rect, true);

    // Horizontal grid lines over the visible bins, at round bin numbers where the range allows.
    const double y0 = rect.y();
    const double h = rect.height();
    const double top = y0 + h;
    int m = 1;
    if (int(h) > 109) {
        int q = int(h) / 10;
        for (;;) {
            m *= 10;
            if (q <= 109)
                break;
            q /= 10;
        }
    }
    int n = int(h / m + 1.0);
    double step;
    double first;
    int spacing = m;
    const int whole = int(y0);
    if (n <= 4) {
        n = 5;
        step = h / 5.0;
        first = y0;
    } else if (n <= 10) {
        step = h / n;
        first = whole - whole % m;
    } else {
        while (n > 10) {
            n /= 2;
            spacing *= 2;
        }
        step = h / n;
        first = whole - whole % m;
    }
    QVector<double> ticks;
    for (int i = 0; i < n; ++i)
        if (double(i) * spacing < top)
            ticks.append(first + i * step);
    ticks.append(top);
    m_grid->setYDiv(ticks);

    if (m_freqScaleDraw) {
        m_freqScaleDraw->setKiloFormat(m_maxFreq * h / m_numBins >= 1000.0);
        double bottom = y0;
        calcSetAxisScales(bottom, top, m_logScaleV, m_freqScaleDraw.data(), true);
    }
}

void KvlSpectrumPlot::scroll(int records)
{
    if (!m_zoomer)
        return;
    const double x = records * m_timeDelta;
    m_scrolled = true;
    m_scrollPos = x;
    m_zoomer->setZoomAndStack(x, 0, m_timeSpan, m_numBins);
    m_spectrogram->invalidateCache();
    formScrollData(records);
}

void KvlSpectrumPlot::formScrollData(int records)
{
    const uint64_t count = m_rasterData->numRecs();
    const uint64_t oldest = m_rasterData->oldestHeld();
    if (count == oldest || records < 0)
        return;
    // n counts back from the newest record; beyond the held records it stops at the oldest.
    const uint64_t n = std::min<uint64_t>(uint64_t(records), count - oldest - 1);
    const uint64_t number = count - 1 - n;
    const unsigned bins = unsigned(m_numBins);
    const bool exact = m_rasterData->isExact(number);
    const uint64_t p = exact ? m_rasterData->positionOf(number) : number;
    const uint64_t first = p * bins;
    if (exact && first + bins > m_rasterData->valueMatrix().size())
        return;

    auto *keyRecord = new stKEY_CHUNK_V0;
    keyRecord->typecode = 'A';
    keyRecord->version = 0;
    keyRecord->length = 12;
    keyRecord->timeStamp = int32_t(records * m_timeDelta);
    keyRecord->setSeqNum(first);
    auto chunk = std::make_shared<HylStreamDataChunkV0>(uint32_t(first), uint8_t(1), uint8_t(1),
                                                        uint16_t(bins), new uint8_t[bins](), false);
    chunk->ResetD(bins);
    double *levels = chunk->dData().get();
    // Levels as stored (without the offset, which the receiving plot adds).
    for (unsigned i = 0; i < bins; ++i)
        levels[i] = m_rasterData->storedOf(number, i);
    chunk->setNoiseFiltered(m_rasterData->filteredOf(number));
    auto payload
        = std::make_shared<HylStreamDataPayload>(std::make_shared<HylEventKeyChunkV0>(keyRecord), chunk);
    payload->m_streamType = HylStreamSpectrum;
    emit scrollFFTDataReady(payload, m_devId);
}

// ---- read-out and events ----------------------------------------------------------------------------

bool KvlSpectrumPlot::calcCursor(const QPointF &pos)
{
    const double x = kvlPlotAxis(m_plot, m_timeAxis)->pixelToCoord(pos.x());
    const double y = kvlPlotAxis(m_plot, m_freqAxis)->pixelToCoord(pos.y());
    const double v = m_plot->axisRect()->rect().contains(pos.toPoint())
                         ? m_rasterData->value(x, y)
                         : std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(v) || !m_freqScaleDraw) {
        emit cursorReadout(QString());
        return false;
    }
    const double fromFirst = double(m_rasterData->numRecs()) * m_rasterData->timeDelta() - (x + 0.5);
    const uint32_t s = fromFirst > 0 ? uint32_t(std::trunc(fromFirst)) : 0;
    QString time;
    if (s > 3600)
        time = QStringLiteral("%1 hours %2 min %3 sec.").arg(s / 3600).arg((s % 3600) / 60).arg(s % 60);
    else if (s <= 60)
        time = QStringLiteral("%1 sec.").arg(s);
    else
        time = QStringLiteral("%1 min %2 sec.").arg(s / 60).arg(s % 60);
    const QString readout = QString::fromStdString(m_devId.friendlyName())
                            + QStringLiteral(", Cursor: %1 dB re uPa, %2Hz, %3")
                                  .arg(QString::number(v, 'g', 6), m_freqScaleDraw->label(y), time);
    emit cursorReadout(readout);
    return true;
}

bool KvlSpectrumPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot) {
        switch (event->type()) {
        case QEvent::Leave:
            emit cursorReadout(QString());
            return true;
        case QEvent::MouseMove:
            calcCursor(QPointF(static_cast<QMouseEvent *>(event)->position().toPoint()));
            return true;
        default:
            break;
        }
    }
    return CKvlComPlot::eventFilter(watched, event);
}

void KvlSpectrumPlot::resizeEvent(QResizeEvent *event)
{
    emit signalResize(event->size().width() - 60);
    CKvlComPlot::resizeEvent(event);
    // The data area gets its new size with the next layout; the records per pixel follow it there.
    timeScaleChanged(m_timeSpan);
    if (m_logScaleV && m_freqScaleDraw) {
        double lower = 1.0;
        calcSetAxisScales(lower, m_numBins, true, m_freqScaleDraw.data(), true);
    }
}

void KvlSpectrumPlot::changeEvent(QEvent *event)
{
    CKvlComPlot::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_colorScale) {
        const QColor text = palette().color(QPalette::WindowText);
        QCPAxis *bar = m_colorScale->axis();
        bar->setTickLabelColor(text);
        bar->setBasePen(QPen(text));
        bar->setTickPen(QPen(text));
        bar->setSubTickPen(QPen(text));
        m_plot->replot();
    }
}
