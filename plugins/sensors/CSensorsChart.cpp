/*
 * Charts a device's accelerometer and magnetometer readings as they arrive from its stream
 * adapter. The constructor builds six plots and two rows of value fields, then connects the
 * adapter and queues request, duration and start to it. Each status message with a head chunk adds
 * one point to every plot and refreshes the fields, while notices of a timeout or a stop lead to a
 * new start. The destructor hands the adapter back to the job controller if that still lists it
 * and its job is not running.
 */
#include "plugins/sensors/CSensorsChart.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "plugins/sensors/CDlgSensors.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace {

constexpr double kAccelScale = 0.001; // raw mg to g
constexpr double kMagScale = 100.0;   // raw hundreds of nT to nT
constexpr int kRestartDelayMs = 500;
constexpr int kStartDelayMs = 100;

QString valueText(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

void SensorPlot::appendValue(QDateTime &lastTime, float value)
{
    // Dropping the oldest point first keeps the count at 21 or less. Series and values must shrink
    // and grow together, since the value axis is fitted from values alone.
    if (series->count() >= kKeptPoints) {
        series->remove(0);
        values.removeFirst();
    }
    lastTime = QDateTime::currentDateTime();
    series->append(double(lastTime.toMSecsSinceEpoch()), double(value));
    values.append(value);

    // While readings come once a second the axis shows the last 19 s, the oldest kept point just before it.
    const qint64 count = series->count();
    // With 21 points one second apart the start is the oldest time plus 1000 ms, and the newest
    // lies 20 s after the oldest, which leaves 19 s. With a single point the start is 19 s before
    // it, so the width stays the same while the plot fills.
    const qint64 start = qint64(series->at(0).x() - double(kSpanMs - 1000 * count));
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(start), lastTime);

    const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
    // A tenth of the spread goes on each side: readings from 1 to 2 give 0.9 to 2.1. In the flat
    // case the absolute value keeps the limits in order for negative readings: a steady -1 gives
    // -1.1 to -0.9.
    double margin = (double(*high) - double(*low)) * 0.1;
    // A device lying still repeats its readings: an axis of no span would show no line at all, so it
    // spans a tenth of the reading each side (a tenth of a unit about 0).
    if (margin == 0.0)
        margin = *low == 0.0f ? 0.1 : std::abs(double(*low)) * 0.1;
    valueAxis->setRange(double(*low) - margin, double(*high) + margin);
}

CSensorsChart::CSensorsChart(const HylDeviceId &devId, HylStreamAdapter *adapter, CDlgSensors *dlg,
                             QWidget *parent)
    : QWidget(parent)
    , m_devId(devId)
    , m_adapter(adapter)
    , m_dlg(dlg)
{
    // The plots and fields must exist before the adapter is connected, because the data handler
    // uses their pointers without checking them.
    initUi();
    setConnections();
}

// Must run while the dialog is still whole, as giveStreamBack() calls jobController() on it; the
// dialog's destructor ensures this by deleting its pages first.
CSensorsChart::~CSensorsChart()
{
    giveStreamBack();
}

void CSensorsChart::initUi()
{
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    pageLayout->addWidget(scroll);
    auto *grid = new QGridLayout(scroll);
    grid->setContentsMargins(0, 0, 0, 0);

    // Accelerometer plots fill column 0 and magnetometer plots column 1, in rows 0 to 2; row 3 is
    // left for the value fields that addValueRow() places there.
    addSensorPlot(m_accX, tr("Accelerometer X"), grid, 0, 0);
    addSensorPlot(m_accY, tr("Accelerometer Y"), grid, 1, 0);
    addSensorPlot(m_accZ, tr("Accelerometer Z"), grid, 2, 0);
    addSensorPlot(m_magX, tr("Magnetometer X"), grid, 0, 1);
    addSensorPlot(m_magY, tr("Magnetometer Y"), grid, 1, 1);
    addSensorPlot(m_magZ, tr("Magnetometer Z"), grid, 2, 1);

    addValueRow(grid, 0, tr("g"), tr("Total"), m_lneAccX, m_lneAccY, m_lneAccZ, m_lneAccTotal,
                QStringLiteral("lneAcc"), QStringLiteral("lneAccTotal"));
    addValueRow(grid, 1, tr("nT"), tr("Magnetic Field"), m_lneMagX, m_lneMagY, m_lneMagZ, m_lneMagField,
                QStringLiteral("lneMag"), QStringLiteral("lneMagField"));
}

void CSensorsChart::addSensorPlot(SensorPlot &plot, const QString &title, QGridLayout *grid, int row,
                                  int column)
{
    // attachAxis() works only when the chart already holds both series and axis, so each is added
    // first. The chart takes ownership of them and the view takes the chart, so the pointers in
    // plot own nothing.
    plot.series = new QLineSeries();
    plot.series->setPointsVisible(true);
    plot.chart = new QChart();
    plot.chart->legend()->hide();
    plot.chart->addSeries(plot.series);
    plot.chart->setTitle(title);
    plot.timeAxis = new QDateTimeAxis();
    plot.timeAxis->setFormat(QStringLiteral("hh:mm:ss"));
    plot.chart->addAxis(plot.timeAxis, Qt::AlignBottom);
    plot.series->attachAxis(plot.timeAxis);
    plot.valueAxis = new QValueAxis();
    plot.chart->addAxis(plot.valueAxis, Qt::AlignLeft);
    plot.series->attachAxis(plot.valueAxis);
    auto *view = new QChartView(plot.chart);
    view->setRenderHint(QPainter::Antialiasing);
    grid->addWidget(view, row, column);

    m_lastTime = QDateTime::currentDateTime();
    plot.timeAxis->setRange(m_lastTime, m_lastTime.addMSecs(SensorPlot::kSpanMs));
    plot.valueAxis->setRange(-0.1, 0.1);
}

// The edits are created here and handed back through the pointer references, which sets the page's
// members. The prefix lneAcc gives the object names lneAccX, lneAccY and lneAccZ.
void CSensorsChart::addValueRow(QGridLayout *grid, int column, const QString &unit,
                                const QString &magnitudeName, QLineEdit *&x, QLineEdit *&y, QLineEdit *&z,
                                QLineEdit *&magnitude, const QString &prefix, const QString &magnitudeObject)
{
    auto *row = new QHBoxLayout();
    row->addSpacerItem(new QSpacerItem(30, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    const auto addPair = [this, row](const QString &label, QLineEdit *&edit, const QString &name) {
        row->addWidget(new QLabel(label, this));
        edit = new QLineEdit(this);
        edit->setAlignment(Qt::AlignCenter);
        edit->setObjectName(name);
        row->addWidget(edit);
    };
    addPair(tr("X, ") + unit + QLatin1Char(':'), x, prefix + QLatin1Char('X'));
    addPair(tr("Y, ") + unit + QLatin1Char(':'), y, prefix + QLatin1Char('Y'));
    addPair(tr("Z, ") + unit + QLatin1Char(':'), z, prefix + QLatin1Char('Z'));
    addPair(magnitudeName + QStringLiteral(", ") + unit + QLatin1Char(':'), magnitude, magnitudeObject);
    grid->addLayout(row, 3, column);
}

void CSensorsChart::setConnections()
{
    HylStreamAdapter *adapter = m_adapter.data();
    if (!adapter)
        return;
    connect(adapter, &HylStreamAdapter::streamStatusData, this, &CSensorsChart::handleStreamStatusData);
    connect(adapter, &HylStreamAdapter::streamNotify, this, &CSensorsChart::handleStreamNotify);
    connect(this, &CSensorsChart::signalSetDuration, adapter, &HylStreamAdapter::setDuration);
    connect(this, &CSensorsChart::signalStopStream, adapter, &HylStreamAdapter::stopStream);
    connect(this, &CSensorsChart::signalStartStream, adapter, &HylStreamAdapter::startStream);

    // The request and the delayed start are the adapter's own business in its thread; queued behind the
    // duration they keep the order request, duration, start.
    QMetaObject::invokeMethod(adapter, [adapter] { adapter->setReqData(kChartReqData); });
    emit signalSetDuration(0);
    QMetaObject::invokeMethod(adapter, [adapter] { adapter->delayConnectStream(kStartDelayMs, true); });
}

// A message without a head chunk adds no point anywhere, so the six plots keep equal counts.
void CSensorsChart::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus, HylDeviceId devId)
{
    Q_UNUSED(devId)
    if (!spStatus)
        return;
    const std::shared_ptr<const HylStreamHeadStatusChunk> head = spStatus->headChunk();
    if (!head)
        return;

    // Values are narrowed to float only for the plots; the fields and the magnitude use the scaled
    // doubles. The magnitude is the length of the vector: 0.6, 0 and 0.8 g give 1 g.
    const auto show = [this](SensorPlot &px, SensorPlot &py, SensorPlot &pz, QLineEdit *ex, QLineEdit *ey,
                             QLineEdit *ez, QLineEdit *emag, double x, double y, double z) {
        px.appendValue(m_lastTime, float(x));
        py.appendValue(m_lastTime, float(y));
        pz.appendValue(m_lastTime, float(z));
        ex->setText(valueText(x));
        ey->setText(valueText(y));
        ez->setText(valueText(z));
        emag->setText(valueText(std::sqrt(x * x + y * y + z * z)));
    };
    show(m_accX, m_accY, m_accZ, m_lneAccX, m_lneAccY, m_lneAccZ, m_lneAccTotal,
         head->sAccelX() * kAccelScale, head->sAccelY() * kAccelScale, head->sAccelZ() * kAccelScale);
    show(m_magX, m_magY, m_magZ, m_lneMagX, m_lneMagY, m_lneMagZ, m_lneMagField, head->sMagX() * kMagScale,
         head->sMagY() * kMagScale, head->sMagZ() * kMagScale);
}

void CSensorsChart::handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> notify, HylDeviceId devId)
{
    Q_UNUSED(devId)
    if (!notify)
        return;
    switch (notify->errorCode()) {
    case HYL_NOTIFY_TIMEOUT: // the device ended the stream, the connection stands
        emit signalStartStream();
        break;
    case HYL_NOTIFY_STOPPED: // stop our side too, then ask again once the device has settled
        emit signalStopStream();
        // The page is the timer's context, so a page destroyed within the 500 ms no longer emits
        // the start.
        QTimer::singleShot(kRestartDelayMs, this, [this] { emit signalStartStream(); });
        break;
    default:
        break;
    }
}

void CSensorsChart::giveStreamBack()
{
    HylStreamAdapter *adapter = m_adapter.data();
    if (!adapter || !m_dlg)
        return;
    const std::shared_ptr<TarnJobController> controller = m_dlg->jobController();
    if (!controller)
        return;
    const std::shared_ptr<TarnJob> job = controller->currentJob();
    // While the job runs, the stream is left as the page set it.
    if (!job || job->channelDevices().isEmpty() || controller->jobState() == TarnJobStateRunning)
        return;
    const TarnJobController::StreamerMap *streamers = controller->getStreamers(HylStreamSensor);
    if (!streamers)
        return;
    // If the controller now lists another adapter for this device, or none, the one held here is
    // left alone.
    const auto it = streamers->constFind(m_devId);
    if (it == streamers->cend() || it.value() != adapter)
        return;
    // The request is read here and captured by value, so the lambda uses nothing of the page,
    // which may be gone when the adapter's thread runs it. The stream is stopped before request
    // and duration change, and is not started again here.
    const uint16_t request = controller->REQ_SENSOR_DATA();
    QMetaObject::invokeMethod(adapter, [adapter, request] {
        if (adapter->isStreaming())
            adapter->stopStream();
        adapter->setReqData(request);
        adapter->setDuration(kReturnedDuration);
    });
}
