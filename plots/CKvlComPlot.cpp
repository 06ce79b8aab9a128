/*
 * Builds the shared body of a plot widget: a frame filled by one QCustomPlot, with grid, notice
 * label, optional cursor readout and zoomer, legend titles and level-axis ranging. Streamed data
 * ask for drawing through requestFrame, which draws at once or registers with the frame clock;
 * drawFrame does the owed drawing if the plot can be seen. One flag records that a drawing is
 * owed, another that the clock holds the request. Titles are stored apart from the legend, so
 * either may come first. A zoom goes to handleZoom in the subclass; recalcZoom announces a
 * rectangle and redivides the grid.
 */
#include "plots/CKvlComPlot.h"

#include <cmath>

#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include "plots/CCommonFreqScaleDraw.h"
#include "plots/CCommonPlotZoomer.h"
#include "plots/KvlCustomPlot.h"
#include "plots/KvlFrameClock.h"
#include "plots/KvlPlotGrid.h"
#include "plots/KvlPlotSupport.h"

namespace {

const QColor kLabelColour(245, 230, 70);
const QColor kInnerLegendText(224, 224, 224);

// The scale of a device of sensitivity -170 dB at 512000 samples per second, reference type 0.
KvlDataScale initialDeviceScale()
{
    return KvlDevice().getDataScale(REF_DB_UPA, 512000.0, false);
}

} // namespace

QColor plotColor(int index)
{
    static const QColor palette[] = {
        {255, 255, 255}, {255, 255, 0}, {0, 255, 0},   {128, 0, 255}, {0, 255, 255}, {255, 0, 255},
        {0, 196, 255},   {255, 196, 0}, {128, 255, 0}, {0, 255, 128}, {0, 128, 255},
    };
    if (index < 0 || index >= int(std::size(palette)))
        return {192, 192, 192};
    return palette[index];
}

CKvlComPlot::CKvlComPlot(QWidget *parent, const SComPlotTools &tools)
    : QFrame(parent)
    , m_deviceScale(initialDeviceScale())
{
    init(tools.ownCanvas, tools.picker, tools.zoomer);
}

CKvlComPlot::~CKvlComPlot()
{
    // The plottables go while the titles that follow them are still here.
    delete m_plot;
}

void CKvlComPlot::init(bool ownCanvas, bool picker, bool zoomer)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_plot = new KvlCustomPlot(this);
    layout->addWidget(m_plot);
    // Legend entries are made by setPlottableTitle and adoptLegend; QCustomPlot's automatic ones
    // would list a plottable twice.
    m_plot->setAutoAddPlottableToLegend(false);
    m_plot->xAxis->grid()->setVisible(false);
    m_plot->yAxis->grid()->setVisible(false);
    // Released buttons are reported after the zoomer has seen them: this filter goes in first, and
    // the filter installed last runs first.
    m_plot->installEventFilter(this);
    connect(m_plot, &QCustomPlot::beforeReplot, this, &CKvlComPlot::fitLegendColumns);

    m_grid = new KvlPlotGrid(m_plot);

    m_dataDisabledLabel = new QCPItemText(m_plot);
    m_dataDisabledLabel->setText(QStringLiteral("DATA DISABLED"));
    QFont font(QStringLiteral("Helvetica"));
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    m_dataDisabledLabel->setFont(font);
    fitLabelFont();
    m_dataDisabledLabel->setColor(kLabelColour);
    m_dataDisabledLabel->setPositionAlignment(Qt::AlignCenter);
    m_dataDisabledLabel->setTextAlignment(Qt::AlignCenter);
    // A position in fractions of the axis rectangle keeps the label centred through resizing and
    // zooming, unlike one in plot coordinates.
    m_dataDisabledLabel->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_dataDisabledLabel->position->setCoords(0.5, 0.5);
    m_dataDisabledLabel->setVisible(false);

    if (picker)
        m_picker = new CCommonPlot::Picker(xBottom, yLeft, CCommonPlot::Picker::CrossRubberBand,
                                           CCommonPlot::Picker::AlwaysOn, m_plot);
    if (ownCanvas)
        m_plot->setMouseTracking(true);
    if (zoomer) {
        m_zoomer = CCommonPlot::Zoomer::create(xBottom, yLeft, m_plot);
        // replot is virtual and called later through the lambda, so a zoom redraws with the
        // subclass's own version.
        m_zoomer->setReplotFunction([this]() { replot(); });
        connect(m_zoomer, &CCommonPlot::Zoomer::zoomed, this, &CKvlComPlot::handleZoom);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // m_themeText is still invalid here, so this first pass colours all four axes; a subclass can
    // recolour them afterwards.
    applyThemeColours();
}

void CKvlComPlot::fitLabelFont()
{
    // 0.15 of the plot's height in points, but never wider than nine tenths of the plot: a label cut
    // at both ends reads as nothing.
    QFont font = m_dataDisabledLabel->font();
    // A plot 500 wide and 400 high starts at 60 points. If the text then measures 600 pixels
    // against a room of 450, the size drops to 60 * 450 / 600 = 45. The floor of 1 matters because
    // Qt refuses a point size of zero or less.
    int points = std::max(1, int(0.15 * height()));
    font.setPointSize(points);
    const int room = int(0.9 * width());
    const int needed = QFontMetrics(font).horizontalAdvance(m_dataDisabledLabel->text());
    if (room > 0 && needed > room) {
        points = std::max(1, points * room / needed);
        font.setPointSize(points);
    }
    m_dataDisabledLabel->setFont(font);
}

// Runs before each replot through beforeReplot, so the columns follow both resizing and title
// changes. A legend inside the data area keeps its single column.
void CKvlComPlot::fitLegendColumns()
{
    // A legend above or below the plot takes as many columns as its widest entry lets fit in the
    // width, and wraps the rest into further rows.
    if (!m_legend || m_legend == m_plot->legend || m_legend->itemCount() == 0)
        return;
    int widest = 1;
    for (int i = 0; i < m_legend->itemCount(); ++i)
        widest
            = std::max(widest, m_legend->item(i)->minimumOuterSizeHint().width() + m_legend->columnSpacing());
    // With a plot 810 wide and a widest entry of 200 this gives 800 / 200 = 4 columns; an entry
    // wider than the plot still gets one.
    const int columns = std::max(1, (m_plot->width() - 10) / widest);
    if (m_legend->wrap() != columns) {
        m_legend->setWrap(columns);
        // setWrap affects only elements added later; the true argument takes the entries out and
        // adds them again under the new wrap.
        m_legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    }
}

void CKvlComPlot::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitLabelFont();
}

bool CKvlComPlot::isLabelDisabledShown() const
{
    return m_dataDisabledLabel->visible();
}

void CKvlComPlot::applyThemeColours()
{
    const QColor text = palette().color(QPalette::WindowText);
    static_cast<KvlCustomPlot *>(m_plot)->setOpaqueBackground(palette().window());
    m_plot->axisRect()->setBackground(Qt::black);
    for (int id : {yLeft, yRight, xBottom, xTop}) {
        // After the first pass, only an axis still wearing the last theme colour or QCustomPlot's
        // default black is recoloured; any other colour counts as the subclass's own choice and
        // stays.
        QCPAxis *axis = kvlPlotAxis(m_plot, id);
        if (!m_themeText.isValid() || axis->tickLabelColor() == m_themeText
            || axis->tickLabelColor() == QColor(Qt::black))
            setAxisColor(m_plot, text, id);
    }
    m_themeText = text;
}

void CKvlComPlot::setFrameClocked(bool on)
{
    m_frameClocked = on;
    // A frame waiting when the clock goes off is drawn now: nothing else would draw it.
    if (!on && m_framePending) {
        m_framePending = false;
        frameDraw();
    }
}

void CKvlComPlot::requestFrame()
{
    if (!m_frameClocked) {
        frameDraw();
        return;
    }
    // Several payloads between two ticks only set this flag again, so they end in one drawing and
    // one request to the clock.
    m_framePending = true;
    if (!m_frameQueued) {
        m_frameQueued = true;
        KvlFrameClock::instance()->request(this);
    }
}

bool CKvlComPlot::isShownNow() const
{
    // The canvas covers the frame: its own region tells what of the plot can be seen. That region starts
    // from the canvas's rectangle clipped by every widget it lies in, worked out here first in the same
    // walk that finds the window: a plot scrolled out of its page (most plots of a long page, asked at
    // every frame their data changes) ends there, without the region's work.
    if (!isVisible() || !m_plot->isVisible())
        return false;
    const QWidget *widget = m_plot;
    QRect clip = widget->rect();
    QPoint offset;
    while (!widget->isWindow() && widget->parentWidget()) {
        // offset is the parent's origin in canvas coordinates: a canvas at y 250 in a view 200
        // high puts the view at -250 to -51, which misses the canvas rectangle and empties clip.
        offset -= widget->pos();
        widget = widget->parentWidget();
        clip &= QRect(offset, widget->size());
        // Clipped away by the view it scrolls in: the widgets above need not be read.
        if (clip.isEmpty())
            return false;
    }
    if (clip.isEmpty() || widget->isMinimized())
        return false;
    return !m_plot->visibleRegion().isEmpty();
}

bool CKvlComPlot::drawFrame()
{
    // Cleared even when nothing is drawn: the clock has used up the request, and a frame still
    // owed can be registered again by showEvent or the next requestFrame.
    m_frameQueued = false;
    if (!m_framePending || !isShownNow())
        return false;
    m_framePending = false;
    frameDraw();
    return true;
}

void CKvlComPlot::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_framePending && !m_frameQueued) {
        m_frameQueued = true;
        KvlFrameClock::instance()->request(this);
    }
}

void CKvlComPlot::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyThemeColours();
        m_plot->replot();
    }
}

bool CKvlComPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot && event->type() == QEvent::MouseButtonRelease && m_zoomer)
        emit mouseBtnRelease(m_zoomer->zoomRect(), m_zoomer->zoomRectIndex());
    return QFrame::eventFilter(watched, event);
}

void CKvlComPlot::setDeviceScale(KvlDataScale scale)
{
    m_deviceScale = scale;
}

void CKvlComPlot::replot()
{
    m_plot->replot();
}

void CKvlComPlot::showLabelDisabled()
{
    if (m_dataDisabledLabel->visible())
        return;
    m_dataDisabledLabel->setVisible(true);
    m_plot->replot();
}

QCPLegend *CKvlComPlot::adoptLegend(QCPLegend *legend)
{
    // Only a legend made by addLegend is deleted here; the plot's built-in one belongs to
    // QCustomPlot and is reused.
    if (m_legend && m_legend != legend && m_legend != m_plot->legend)
        delete m_legend.data();
    m_legend = legend;
    legend->setVisible(true);
    // Emptied and refilled from m_titled, so adopting the same legend twice gives no double
    // entries, and titles set earlier appear in the order their plottables were first titled.
    legend->clearItems();
    for (const auto &plottable : std::as_const(m_titled)) {
        if (!plottable)
            continue;
        auto *item = new KvlTitleLegendItem(legend, plottable);
        item->setTitle(m_titles.value(plottable));
        legend->addItem(item);
    }
    return legend;
}

QCPLegend *CKvlComPlot::addLgndPltItem(Qt::AlignmentFlag alignment)
{
    QCPLegend *legend = m_plot->legend;
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst);
    legend->setWrap(0);
    legend->setTextColor(kInnerLegendText);
    legend->setBrush(Qt::NoBrush);
    legend->setBorderPen(Qt::NoPen);
    legend->setAntialiased(true);
    legend->setRowSpacing(2);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, alignment);
    return adoptLegend(legend);
}

QCPLegend *CKvlComPlot::addLegend(Qt::AlignmentFlag alignment)
{
    auto *legend = new QCPLegend;
    QCPLayoutGrid *layout = m_plot->plotLayout();
    const int row = alignment == Qt::AlignTop ? 0 : layout->rowCount();
    layout->insertRow(row);
    layout->addElement(row, 0, legend);
    // A tiny stretch leaves nearly all spare height to the data area; QCustomPlot does not accept
    // zero.
    layout->setRowStretchFactor(row, 0.001);
    // Looking up a layer by name needs the parent plot, which the legend has only once it is in
    // the layout.
    legend->setLayer(QStringLiteral("legend"));
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(0);
    // The titles are coloured for the black data area: the legend gets the same ground.
    legend->setTextColor(kInnerLegendText);
    legend->setBrush(Qt::black);
    legend->setBorderPen(Qt::NoPen);
    m_plot->legend->setVisible(false);
    return adoptLegend(legend);
}

void CKvlComPlot::setPlottableTitle(QCPAbstractPlottable *plottable, const KvlPlotTitle &title)
{
    if (!plottable)
        return;
    if (!m_titles.contains(plottable)) {
        m_titled.append(plottable);
        // The pointer serves only as a hash key by now, and the QPointer in m_titled is already
        // null when destroyed is emitted, which is what removeAll looks for.
        connect(plottable, &QObject::destroyed, this, [this, plottable]() {
            m_titles.remove(plottable);
            m_titled.removeAll(nullptr);
        });
        if (m_legend)
            m_legend->addItem(new KvlTitleLegendItem(m_legend, plottable));
    }
    m_titles.insert(plottable, title);
    plottable->setName(title.text);
    if (KvlTitleLegendItem *item = legendItem(plottable))
        item->setTitle(title);
}

int CKvlComPlot::canvasWidth() const
{
    return m_plot->axisRect()->width();
}

QCPGraph *CKvlComPlot::newTitledGraph(int keyAxis, int valueAxis, const QPen &pen, const QString &title)
{
    auto *curve = new QCPGraph(kvlPlotAxis(m_plot, keyAxis), kvlPlotAxis(m_plot, valueAxis));
    curve->setPen(pen);
    curve->setAntialiased(true);
    curve->setAdaptiveSampling(false);
    KvlPlotTitle plotTitle;
    plotTitle.text = title;
    plotTitle.textColour = pen.color();
    setPlottableTitle(curve, plotTitle);
    return curve;
}

KvlPlotTitle CKvlComPlot::plottableTitle(QCPAbstractPlottable *plottable) const
{
    return m_titles.value(plottable);
}

KvlTitleLegendItem *CKvlComPlot::legendItem(QCPAbstractPlottable *plottable) const
{
    if (!m_legend)
        return nullptr;
    for (int i = 0; i < m_legend->itemCount(); ++i) {
        auto *item = qobject_cast<KvlTitleLegendItem *>(m_legend->item(i));
        if (item && item->plottable() == plottable)
            return item;
    }
    return nullptr;
}

void CKvlComPlot::calcScaleDivX(double right, double left)
{
    QVector<double> ticks;
    // From left 0 to right 60 the lines fall at 0, 10 .. 50; right is appended as given, so
    // rounding cannot shift the last line.
    for (int k = 0; k < 6; ++k)
        ticks.append(left + k * (right - left) / 6.0);
    ticks.append(right);
    m_grid->setXDiv(ticks);
}

void CKvlComPlot::recalcZoom(const QRectF &rect, bool)
{
    if (m_zoomer)
        emit signalZoomChart(rect, m_zoomer->zoomRectIndex());
    calcScaleDivX(rect.x() + rect.width(), rect.x());
}

void CKvlComPlot::rescaleVoltage(CCommonFreqScaleDraw *scaleDraw, double &lower, double &upper,
                                 double dataMin, double dataMax, double curMin, double curMax, bool force)
{
    // For data 0 .. 10 delta is 1. A current upper bound of 20 lies more than 5 above the data and
    // becomes 19; one of 14 stays. A lower bound of -10 becomes -9.
    const double delta = std::abs((dataMax - dataMin) * 0.1);
    if (!force) {
        // The upper bound widens at once and creeps in by a tenth when the data stay well inside.
        auto followUpper = [&]() {
            if (dataMax > curMax) {
                upper = dataMax;
                return true;
            }
            if (curMax - 5 * delta > dataMax) {
                upper = curMax + (dataMax - curMax) * 0.1;
                return true;
            }
            return false;
        };
        if (curMin > dataMin) {
            lower = dataMin;
        } else if (dataMin > curMin + 5 * delta) {
            // The result is ignored because the lower bound moves anyway, so the axis has to be
            // set in either case.
            followUpper();
            lower = curMin + (dataMin - curMin) * 0.1;
        } else if (!followUpper()) {
            return;
        }
    }
    if (!scaleDraw)
        return;
    const double margin = delta * 0.1;
    scaleDraw->setRefMin(lower - margin);
    scaleDraw->setRefMax(upper + margin);
    scaleDraw->setScale(false, lower - margin, upper + margin, (upper - lower) * 0.1);
}

void CKvlComPlot::calcSetAxisScales(double &min, double max, bool log, CCommonFreqScaleDraw *scaleDraw, bool)
{
    if (!scaleDraw)
        return;
    // The floor must come first: it may raise min, which the references, the scale and the caller
    // then share.
    if (log)
        scaleDraw->applyLogFloor(min, max);
    scaleDraw->setRefMin(min);
    scaleDraw->setRefMax(max);
    scaleDraw->setScale(log, min, max, 100.0);
}

void CKvlComPlot::resetToFirstZoomStack(const QRectF &rect)
{
    if (m_zoomer)
        m_zoomer->setZoomStack({rect});
}
