/*
 * Arranges chart plots in a splitter from a registry keyed by device and plot kind. Adding or
 * removing a plot changes the registry; a layout rebuild then retires the old containers, wraps
 * each listed plot in a new one with its label and, side by side, its time scale, and finally
 * shares out the sizes. Containers are recognised by their accessible names, so naming, retiring
 * and sizing all depend on the same set of strings. Retired containers live on until the event
 * loop runs, which gives the new ones time to take over the plots that are kept.
 */
#include "app/chart/CModelChartPlotGridWidget.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>

#include "app/chart/CChartVerticalLabel.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlImpPlotDB.h"
#include "plots/KvlImpPlotMPA.h"
#include "plots/KvlOctavePlot.h"
#include "plots/KvlTimeScaleDraw.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtcommon/settings/CReferencesSettings.h"
#include "qtgui/job/TarnJobController.h"

namespace {

const QString kContainerStyle = QStringLiteral("background: rgb(55, 55, 77);");
constexpr int kLabelHeight = 22;
constexpr int kTimeScaleHeight = 35;
constexpr int kTimeScaleMinWidth = 50;
constexpr int kLargestSize = 16777215;

// The spectrogram is told by its class name: the grid needs nothing else of it.
bool isSpectrogram(const QWidget *plot)
{
    // The name is matched as text against the meta-object chain, so subclasses count too. Renaming
    // the class would still compile, but the spectrogram would then lose its container name and
    // its time scale.
    return plot && plot->inherits("KvlSpectrumPlot");
}

// Needs both the class and the reported plot type to agree. A null plot gives false, because the
// cast passes null through.
bool isImpPa(const QWidget *plot)
{
    const auto *imp = qobject_cast<const KvlImpPlotMPA *>(plot);
    return imp && imp->plotType() == KvlPlotImpMPA;
}

bool isImpDb(const QWidget *plot)
{
    const auto *imp = qobject_cast<const KvlImpPlotDB *>(plot);
    return imp && imp->plotType() == KvlPlotImpDB;
}

// Judged by the curves present at the moment of the call: one curve is a plain spectrum, two make
// it a multiple one. Adding a curve later does not rename a container already built, so the layout
// has to be rebuilt.
bool isMultiSpectrum(const QWidget *plot)
{
    const auto *fft = qobject_cast<const KvlFFTPlot *>(plot);
    return fft && fft->plotCurves().size() > 1;
}

} // namespace

// The graph names set here are repeated as literals in containerName(). If the two differ, a
// container is no longer found for removal or sizing. The order of the kinds is the order in which
// rebuildLayout() places them.
CModelChartPlotGridWidget::CModelChartPlotGridWidget(QWidget *parent, bool vertical)
    : QSplitter(parent)
    , m_plotTypeOrder{KvlPlotWavStats, KvlPlotFFT,    KvlPlotWave,        KvlPlotClick, 6,
                      KvlPlotImpDB,    KvlPlotImpMPA, KvlPlotSpectrogram, KvlPlotOctave}
    , m_wdgGraph(QStringLiteral("wdgGraph"))
    , m_wavGraph(QStringLiteral("WAVGraph"))
    , m_fftGraph(QStringLiteral("FFTGraph"))
    , m_fftMultipleGraph(QStringLiteral("FFTMultipleGraph"))
    , m_rmsGraph(QStringLiteral("RMSGraph"))
    , m_impDbGraph(QStringLiteral("IMPDBGraph"))
    , m_impPaGraph(QStringLiteral("IMPPAGraph"))
    , m_toRemove(QStringLiteral("ToRemove"))
{
    // Keeps a container from being dragged down to nothing with the splitter handle.
    setChildrenCollapsible(false);
    setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    setContentsMargins(0, 0, 0, 0);
    setHandleWidth(1);
}

CModelChartPlotGridWidget::~CModelChartPlotGridWidget() = default;

// Decides which plots may own a time scale. addPlot() ignores a scale passed with any other plot,
// and removePlot() deletes a plot itself only if it passes this test.
bool CModelChartPlotGridWidget::takesTimeScale(const QWidget *plot)
{
    return isSpectrogram(plot) || qobject_cast<const KvlWavStatsPlot *>(plot) || isImpDb(plot)
           || isImpPa(plot);
}

// The result must be one of the names that removeContainers(), containers() and adjustPlotSizes()
// look for. A null or unrecognised plot falls back to the general name, so its container is still
// managed like the others.
QString CModelChartPlotGridWidget::containerName(const QWidget *plot)
{
    if (!plot)
        return QStringLiteral("wdgGraph");
    if (isSpectrogram(plot))
        return QStringLiteral("WAVGraph");
    if (qobject_cast<const KvlWavStatsPlot *>(plot))
        return QStringLiteral("RMSGraph");
    if (isImpPa(plot))
        return QStringLiteral("IMPPAGraph");
    if (isImpDb(plot))
        return QStringLiteral("IMPDBGraph");
    if (qobject_cast<const KvlFFTPlot *>(plot))
        return isMultiSpectrum(plot) ? QStringLiteral("FFTMultipleGraph") : QStringLiteral("FFTGraph");
    return QStringLiteral("wdgGraph");
}

KvlTimeScaleWidget *CModelChartPlotGridWidget::timeScaleOf(QWidget *plot) const
{
    const auto it = m_timeScales.find(plot);
    return it == m_timeScales.end() ? nullptr : it->second.data();
}

// The first plot registered for a device and kind wins: a second one is logged and dropped
// together with its time scale, and remains the caller's to delete. To replace a plot, call
// removePlot() first. Nothing is shown until rebuildLayout() runs.
void CModelChartPlotGridWidget::addPlot(const HylDeviceId &devId, KvlPlotType type, QWidget *plot,
                                        KvlTimeScaleWidget *timeScale)
{
    PlotsByKind &kinds = m_plots[devId];
    if (kinds.count(type)) {
        KVL_WARNING("chart") << "CModelChartPlotGridWidget::addPlot: tried to overwrite the existing plot \""
                             << devId.friendlyName() << "\" " << int(type);
        return;
    }
    kinds[type] = plot;
    if (timeScale && takesTimeScale(plot)) {
        // Connects once for each new key. The receiver is a member rather than the grid itself:
        // members go before the base class deletes the child widgets, so a plot dying with the
        // grid cannot call back into a map that is already gone.
        if (!m_timeScales.count(plot)) {
            // The key is the plot's address: forget it with the plot, before another plot can reuse it.
            connect(plot, &QObject::destroyed, &m_timeScaleContext,
                    [this, plot]() { m_timeScales.erase(plot); });
        }
        m_timeScales[plot] = timeScale;
    }
}

// Follows the same first-come rule as addPlot(), but in a separate map, so a panel and a plot may
// share a device and kind.
void CModelChartPlotGridWidget::addPanel(HylDeviceId devId, KvlPlotType type, QWidget *panel)
{
    PlotsByKind &kinds = m_panels[devId];
    if (kinds.count(type)) {
        KVL_WARNING("chart")
            << "CModelChartPlotGridWidget::addPanel: tried to overwrite the existing panel \""
            << devId.friendlyName() << "\" " << int(type);
        return;
    }
    kinds[type] = panel;
}

// The widget must be the one registered, otherwise the plot entry stays. With no plot of that kind
// for the device, the method returns before it looks at the panels.
void CModelChartPlotGridWidget::removePlot(const HylDeviceId &devId, KvlPlotType type, QWidget *widget)
{
    const auto device = m_plots.find(devId);
    if (device == m_plots.end() || !device->second.count(type))
        return;
    if (device->second[type].data() == widget) {
        device->second.erase(type);
        // A plot with a time scale is deleted here along with it. Other plots are just forgotten,
        // and their deletion is left to the caller or to the container that holds them.
        if (widget && m_timeScales.count(widget) && takesTimeScale(widget))
            dropTimeScaledPlot(widget);
    }
    const auto panels = m_panels.find(devId);
    if (panels != m_panels.end()) {
        const auto panel = panels->second.find(type);
        if (panel != panels->second.end() && panel->second.data() == widget)
            panels->second.erase(panel);
    }
}

// Both widgets go through deleteLater(), so this may run while one of them is still handling an
// event. The map entry goes at once, so timeScaleOf() can no longer hand out the dying scale.
void CModelChartPlotGridWidget::dropTimeScaledPlot(QWidget *plot)
{
    const auto it = m_timeScales.find(plot);
    if (it != m_timeScales.end()) {
        if (it->second)
            it->second->deleteLater();
        m_timeScales.erase(it);
    }
    plot->deleteLater();
}

// Retires containers by renaming them, which makes later searches by name pass over them. A plot
// to be kept must move to a new container before control returns to the event loop, or it is
// deleted with the old one.
void CModelChartPlotGridWidget::removeContainers()
{
    // The same seven names are listed in containers() and adjustPlotSizes(); a new container name
    // has to be added in all three places.
    const QStringList names{m_wdgGraph,   m_wavGraph, m_rmsGraph,        m_impPaGraph,
                            m_impDbGraph, m_fftGraph, m_fftMultipleGraph};
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (names.contains(widget->accessibleName())) {
            // Hidden until the event loop deletes it: a discarded container takes no room beside the new
            // ones, and it still holds the plots that no new container takes over.
            widget->setAccessibleName(m_toRemove);
            widget->hide();
            widget->deleteLater();
        }
    }
}

// Placed plots are deleted with their containers. A plot that was registered but never placed is
// merely forgotten here, not deleted. The device list stays as it was.
void CModelChartPlotGridWidget::clear()
{
    removeContainers();
    m_plots.clear();
    m_panels.clear();
    m_timeScales.clear();
}

// Places only plots whose device is in m_devices and whose kind is in m_plotTypeOrder. Any other
// plot stays in its retired container and is deleted with it.
void CModelChartPlotGridWidget::rebuildLayout()
{
    // Must come before the placing, since it would otherwise retire the new containers as well.
    removeContainers();
    const QString style = kContainerStyle;
    const auto placeEntry = [&](const HylDeviceId &devId, int kind) {
        const auto device = m_plots.find(devId);
        if (device == m_plots.end())
            return;
        const auto entry = device->second.find(kind);
        // The stored pointer may be null; placePlot() then builds a container with a label and no
        // plot.
        if (entry != device->second.end())
            placePlot(entry->second.data(), devId, style);
    };
    // With devices A and B that each have a spectrum and a wave plot, grouping by channel gives A
    // spectrum, A wave, B spectrum, B wave. The other branch gives A spectrum, B spectrum, A wave,
    // B wave.
    if (m_plotGroupMode == CReferencesSettings::GroupByChannel) {
        for (const HylDeviceId &devId : std::as_const(m_devices))
            for (int kind : std::as_const(m_plotTypeOrder))
                placeEntry(devId, kind);
    } else {
        for (int kind : std::as_const(m_plotTypeOrder))
            for (const HylDeviceId &devId : std::as_const(m_devices))
                placeEntry(devId, kind);
    }
    // Runs after the last placement because the sizes and stretches depend on which containers
    // exist together.
    adjustPlotSizes();
}

// Appends one container to the splitter, so the order of the calls is the order on screen. Adding
// the plot to the new layout reparents it, and this is what saves it from the deletion of its
// former container.
void CModelChartPlotGridWidget::placePlot(QWidget *plot, const HylDeviceId &devId, const QString &styleSheet)
{
    auto *container = new QWidget(this);
    container->setAccessibleName(containerName(plot));
    container->setStyleSheet(styleSheet);
    container->setContentsMargins(0, 0, 0, 0);
    container->setMinimumHeight(m_minPlotHeight);
    container->setMinimumWidth(m_minPlotWidth);
    addWidget(container);
    connect(this, &QObject::destroyed, container, &QObject::deleteLater);

    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QString text = QStringLiteral("#%1").arg(devId.serialNo());
    if (m_jobController) {
        if (const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(devId))
            text += QStringLiteral("  ")
                    + QString::fromStdString(HylUtil::syncStatusStr(device->syncStatus()));
    }
    const bool vertical = orientation() == Qt::Vertical;
    auto *label = new CChartVerticalLabel(text, container, vertical);
    // For these kinds the label shows the serial number alone, without the sync status.
    if (qobject_cast<KvlWavStatsPlot *>(plot) || isImpPa(plot) || isImpDb(plot)
        || qobject_cast<KvlOctavePlot *>(plot))
        label->setText(QStringLiteral("#%1").arg(devId.serialNo()));
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(QStringLiteral("widgetPanel"));
    // The theme is read once, when the label is placed.
    label->setStyleSheet(colorTheme == ColorThemeDark ? QStringLiteral("background: #404040")
                                                      : QStringLiteral("background: #e3e3e3"));
    // The label receives the colour of every curve, even a single one. With several curves its
    // text becomes the list of their serial numbers: devices 101 and 102 give "101, 102, ", with
    // no sync status. A single curve keeps the text set above.
    if (auto *fft = qobject_cast<KvlFFTPlot *>(plot); fft && !fft->plotCurves().empty()) {
        const bool several = fft->plotCurves().size() > 1;
        if (several)
            label->setText(QString());
        for (const auto &[curveDev, curve] : fft->plotCurves()) {
            label->devColors()[curveDev] = curve.color;
            if (several)
                label->setText(label->text() + QString::number(curveDev.serialNo()) + QStringLiteral(", "));
        }
    }
    connect(container, &QObject::destroyed, label, &QObject::deleteLater);

    // Stacked plots have their label beside them and get no time scale; the rest of the method
    // serves the side-by-side arrangement.
    if (vertical) {
        if (plot)
            layout->addWidget(plot);
        layout->addWidget(label);
        return;
    }
    auto *inner = new QWidget(container);
    inner->setAccessibleName(QString());
    inner->setStyleSheet(styleSheet);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setMinimumHeight(m_minPlotHeight);
    inner->setMinimumWidth(m_minPlotWidth);
    connect(container, &QObject::destroyed, inner, &QObject::deleteLater);
    layout->addWidget(inner);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    label->setFixedHeight(kLabelHeight);
    column->addWidget(label);
    if (plot)
        column->addWidget(plot);

    KvlTimeScaleWidget *timeScale = plot ? timeScaleOf(plot) : nullptr;
    if (!timeScale)
        return;
    auto *comPlot = qobject_cast<CKvlComPlot *>(plot);
    timeScale->setPlot(comPlot);
    timeScale->setStyleSheet(styleSheet + QStringLiteral("color: rgb(255, 255, 222)"));
    timeScale->setContentsMargins(0, 0, 0, 0);
    timeScale->setFixedHeight(kTimeScaleHeight);
    timeScale->setMinimumWidth(kTimeScaleMinWidth);
    timeScale->updateDateTime(QDateTime::currentDateTime());
    timeScale->timeScaleDraw()->setDelta(1.0);
    // The canvas is the plot's data area: the axis rectangle of its QCustomPlot.
    if (comPlot)
        timeScale->setTimeScaleLength(comPlot->canvasWidth());
    column->addWidget(timeScale);
    // The same scale passes through here on each rebuild, and the unique connection keeps one zoom
    // from calling the handler several times.
    connect(timeScale, &KvlTimeScaleWidget::zoomedD, this, &CModelChartPlotGridWidget::handleTimeScaleZoom,
            Qt::UniqueConnection);
    connect(plot, &QObject::destroyed, timeScale, &QObject::deleteLater);
}

void CModelChartPlotGridWidget::handleTimeScaleZoom(double, KvlTimeScaleWidget *timeScale)
{
    if (!timeScale)
        return;
    // The plot may be null: takesTimeScale() then returns false and the width is not read.
    QWidget *plot = timeScale->plot();
    // The whole plot's width, not its canvas's.
    if (takesTimeScale(plot))
        timeScale->setTimeScaleLength(plot->width());
}

// Leaves 300 pixels of the screen free, or takes 73.5 percent of a side when too little would
// remain. A 1920x1080 screen gives 1620x780. At 1024x768 the height of 468 is too low and becomes
// 564, while the width stays 724. An upright 1080x1920 screen gives a width of 780, not above the
// height of 1620, so it becomes 793.
QSize CModelChartPlotGridWidget::fixedContainerSize(const QSize &screen)
{
    int h = screen.height() - 300;
    if (h <= 600)
        h = int(screen.height() * 0.735);
    int w = screen.width() - 300;
    if (w <= h)
        w = int(screen.width() * 0.735);
    return QSize(w, h);
}

// Walks the splitter's own children, so the result is in screen order and leaves out retired
// containers, whose name has changed.
QList<QWidget *> CModelChartPlotGridWidget::containers() const
{
    const QStringList names{m_wdgGraph,   m_wavGraph, m_rmsGraph,        m_impPaGraph,
                            m_impDbGraph, m_fftGraph, m_fftMultipleGraph};
    QList<QWidget *> found;
    for (int i = 0; i < count(); ++i)
        if (QWidget *w = widget(i); w && names.contains(w->accessibleName()))
            found.append(w);
    return found;
}

// Works in two passes: first the containers, with the splitter and the grid's minimum size, then
// the registered plots inside them. Lengths are set along the splitter's orientation.
void CModelChartPlotGridWidget::adjustPlotSizes()
{
    QScreen *screen = widgetScreen(this);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen a 1920x1080 one is assumed, so the fixed size is still usable.
    const QSize fixed = fixedContainerSize(screen ? screen->geometry().size() : QSize(1920, 1080));
    const int H = fixed.height(), W = fixed.width();
    const bool vertical = orientation() == Qt::Vertical;

    const QStringList names{m_wdgGraph,   m_wavGraph, m_rmsGraph,        m_impPaGraph,
                            m_impDbGraph, m_fftGraph, m_fftMultipleGraph};
    const QList<QWidget *> descendants = findChildren<QWidget *>();
    const bool multiSpectrum = std::any_of(descendants.begin(), descendants.end(), [&](const QWidget *w) {
        return w->accessibleName() == m_fftMultipleGraph;
    });
    QList<int> sizes;
    for (QWidget *container : descendants) {
        const QString name = container->accessibleName();
        if (!names.contains(name))
            continue;
        // In this mode a container gets a fixed length, and its stretch is left alone because
        // there is no spare room to share.
        if (m_plotSizeMode == CReferencesSettings::PlotsMaxExpand) {
            if (vertical)
                container->setFixedHeight(H);
            else
                container->setFixedWidth(W);
            sizes.append(vertical ? H : W);
            continue;
        }
        const int minimum = vertical ? m_minPlotHeight : m_minPlotWidth;
        // Raising the maximum again is needed because a fixed length from the largest mode sets
        // minimum and maximum alike; the container could not grow otherwise.
        if (vertical) {
            container->setMinimumHeight(m_minPlotHeight);
            container->setMaximumHeight(kLargestSize);
        } else {
            container->setMinimumWidth(m_minPlotWidth);
            container->setMaximumWidth(kLargestSize);
        }
        sizes.append(m_plotSizeMode == CReferencesSettings::PlotsExpand ? 2 * minimum : minimum);
        // A multiple spectrum adds a second entry, which enlarges the total below: with a minimum
        // of 200 it counts 400 + 200 = 600 in the expanding mode and 200 + 200 = 400 in the normal
        // one.
        if (name == m_fftMultipleGraph)
            sizes.append(minimum);
        // Stretch decides who gets the spare room. Outside the expanding mode a multiple spectrum
        // has 2 and the spectrogram 1, but the spectrogram drops to 0 when a multiple spectrum is
        // present. In the expanding mode only the multiple spectrum has any. Other containers stay
        // at 0.
        int stretch = 0;
        if (name == m_fftMultipleGraph)
            stretch = m_plotSizeMode == CReferencesSettings::PlotsExpand ? 1 : 2;
        else if (name == m_wavGraph && m_plotSizeMode != CReferencesSettings::PlotsExpand)
            stretch = multiSpectrum ? 0 : 1;
        QSizePolicy policy = container->sizePolicy();
        if (vertical)
            policy.setVerticalStretch(stretch);
        else
            policy.setHorizontalStretch(stretch);
        container->setSizePolicy(policy);
    }
    m_lastSizes = sizes;
    if (!sizes.isEmpty()) {
        // Containers waiting for deletion still stand in the splitter, hidden: they get no room.
        QList<int> splitterSizes;
        int next = 0;
        // The index into the sizes moves on only for live containers. With one retired child
        // followed by two new ones of 400 each, the splitter receives 0, 400, 400. Without the
        // zero, the first size would go to the retired child.
        for (int i = 0; i < count(); ++i) {
            if (widget(i)->accessibleName() == m_toRemove)
                splitterSizes.append(0);
            else if (next < sizes.size())
                splitterSizes.append(sizes.at(next++));
        }
        // Sizes beyond the number of children do no harm, as QSplitter ignores surplus values.
        splitterSizes.append(sizes.mid(next));
        setSizes(splitterSizes);
        int sum = 0;
        for (int s : std::as_const(sizes))
            sum += s;
        // The grid may not become shorter than the sum of the sizes: two containers of 400 ask for
        // at least 800. With no containers the previous minimum stays.
        setMinimumSize(vertical ? QSize(m_minPlotWidth, sum) : QSize(sum, m_minPlotHeight));
    }

    for (const auto &[devId, kinds] : m_plots) {
        for (const auto &[kind, guarded] : kinds) {
            QWidget *plot = guarded.data();
            if (!plot)
                continue;
            QSizePolicy policy = plot->sizePolicy();
            // The spectrogram weighs 3, a multiple spectrum 6 and any other plot 1.
            const int stretch = kind == KvlPlotSpectrogram ? 3 : isMultiSpectrum(plot) ? 6 : 1;
            // MinimumExpanding treats the plot's size hint as a lower bound, while Expanding lets
            // it shrink below the hint, down to its minimum size.
            const QSizePolicy::Policy along = m_plotSizeMode == CReferencesSettings::PlotsExpand
                                                  ? QSizePolicy::MinimumExpanding
                                                  : QSizePolicy::Expanding;
            if (vertical) {
                policy.setVerticalStretch(stretch);
                policy.setVerticalPolicy(along);
            } else {
                policy.setHorizontalStretch(stretch);
                policy.setHorizontalPolicy(along);
            }
            if (m_plotSizeMode == CReferencesSettings::PlotsMaxExpand) {
                if (vertical)
                    plot->setFixedHeight(H);
                else
                    plot->setFixedWidth(W);
            } else {
                plot->setMinimumSize(m_minPlotWidth, m_minPlotHeight);
            }
            plot->setSizePolicy(policy);
        }
    }
}
