#pragma once

#include <map>
#include <memory>

#include <QList>
#include <QPointer>
#include <QSize>
#include <QSplitter>

#include "hyiface/device/HylDeviceId.h"
#include "plots/CKvlComPlot.h"
#include "tarn2app_export.h"

class KvlTimeScaleWidget;
class TarnJobController;

// The area of the Charts page that shows every plot of every job device: a splitter of plot containers,
// one per placed plot, each holding the device caption (CChartVerticalLabel), the plot and, side by side
// (horizontal splitter), the plot's time axis. The chart model creates the plots and registers them here;
// rebuildLayout places the registered plots of the listed devices by device (grouping 0) or by plot kind,
// in the plot-kind order; adjustPlotSizes sizes containers and plots by the size mode (0 shrink to fit,
// 1 expand, 2 maximum expand: containers of a fixed size from the screen). Plots are held through guarded
// pointers: a plot destroyed elsewhere reads as null. A rebuild moves every placed plot into its new
// container before the old containers go; the plots of devices no longer listed go with their old
// containers. GUI thread only.
class TARN2APP_EXPORT CModelChartPlotGridWidget : public QSplitter
{
    Q_OBJECT
public:
    using PlotsByKind = std::map<int, QPointer<QWidget>>;

    CModelChartPlotGridWidget(QWidget *parent, bool vertical);
    ~CModelChartPlotGridWidget() override;

    void addPlot(const HylDeviceId &devId, KvlPlotType type, QWidget *plot, KvlTimeScaleWidget *timeScale);
    void addPanel(HylDeviceId devId, KvlPlotType type, QWidget *panel);
    void removePlot(const HylDeviceId &devId, KvlPlotType type, QWidget *widget);
    void clear();
    void rebuildLayout();
    void adjustPlotSizes();

    void setDevices(const QList<HylDeviceId> &devices) { m_devices = devices; }
    QList<HylDeviceId> devices() const { return m_devices; }
    void setPlotTypeOrder(const QList<int> &order) { m_plotTypeOrder = order; }
    QList<int> plotTypeOrder() const { return m_plotTypeOrder; }
    void setPlotGroupMode(int mode) { m_plotGroupMode = mode; }
    int plotGroupMode() const { return m_plotGroupMode; }
    void setPlotSizeMode(int mode) { m_plotSizeMode = mode; }
    int plotSizeMode() const { return m_plotSizeMode; }
    void setJobController(std::shared_ptr<TarnJobController> controller)
    {
        m_jobController = std::move(controller);
    }

    const std::map<HylDeviceId, PlotsByKind> &plots() const { return m_plots; }
    const std::map<HylDeviceId, PlotsByKind> &panels() const { return m_panels; }
    KvlTimeScaleWidget *timeScaleOf(QWidget *plot) const;
    // The placed containers in splitter order (those being discarded left out).
    QList<QWidget *> containers() const;
    // Height H and width W of a container at maximum expand on a screen of the given full size:
    // H = height - 300, or 73.5 % of the height when that is 600 or less; W = width - 300, or 73.5 % of
    // the width when that is not more than H. Returned as (W, H).
    static QSize fixedContainerSize(const QSize &screen);
    // Accessible name of the container of a plot, by its dynamic type.
    static QString containerName(const QWidget *plot);
    // The sizes the last adjustPlotSizes asked of the splitter, one per container (two for a
    // multi-device spectrum container).
    QList<int> lastSizes() const { return m_lastSizes; }

private:
    void placePlot(QWidget *plot, const HylDeviceId &devId, const QString &styleSheet);
    void removeContainers();
    void dropTimeScaledPlot(QWidget *plot);
    void handleTimeScaleZoom(double factor, KvlTimeScaleWidget *timeScale);
    static bool takesTimeScale(const QWidget *plot);

    QList<HylDeviceId> m_devices;
    int m_plotSizeMode = 0;
    int m_plotGroupMode = 0;
    QList<int> m_plotTypeOrder;
    std::map<HylDeviceId, PlotsByKind> m_plots;
    std::map<HylDeviceId, PlotsByKind> m_panels;
    std::map<QWidget *, QPointer<KvlTimeScaleWidget>> m_timeScales;
    std::shared_ptr<TarnJobController> m_jobController;
    QString m_wdgGraph;
    QString m_wavGraph;
    QString m_fftGraph;
    QString m_fftMultipleGraph;
    QString m_rmsGraph;
    QString m_impDbGraph;
    QString m_impPaGraph;
    QString m_toRemove;
    int m_minPlotHeight = 150;
    int m_minPlotWidth = 150;
    QList<int> m_lastSizes;
    // Context of the connections that forget a plot's time axis when the plot goes. The plots inside the
    // containers outlive the members (QWidget deletes the children later), also plots already left out
    // of the map by clear() or removePlot(): their destruction must not reach back into the map.
    QObject m_timeScaleContext;
};
