#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylDeviceId.h"

class QChart;
class QDateTimeAxis;
class QGridLayout;
class QLineEdit;
class QLineSeries;
class QValueAxis;
class CDlgSensors;
class HylStatusDataPayload;
class HylStreamAdapter;
class HylStreamNotifyPayload;

// One axis of one sensor as a live line chart of its last 21 readings over a time axis.
struct SensorPlot
{
    QLineSeries *series = nullptr;
    QChart *chart = nullptr;
    QDateTimeAxis *timeAxis = nullptr;
    QValueAxis *valueAxis = nullptr;
    QList<float> values; // y of the series' points, oldest first

    static constexpr int kKeptPoints = 21;
    static constexpr int kSpanMs = 20000;

    // Appends the value at the current time (stored into lastTime, which the plots of a page share) and
    // fits both axes to the kept points.
    void appendValue(QDateTime &lastTime, float value);
};

// The page of one device in the sensors dialog: asks the device's sensor stream adapter for continuous
// accelerometer and magnetometer data, charts the six axes and shows the latest values with the two
// magnitudes. On teardown the adapter gets the job controller's own sensor request back.
//
// Lives in the GUI thread; the adapter lives in a worker thread of the job controller and is owned by it.
// The page reaches the adapter only through queued signals and queued calls whose context is the
// adapter, so nothing of the adapter's is touched from the GUI thread and a call still queued when the
// adapter goes is dropped with it; the adapter is held weakly and never followed once deleted.
class CSensorsChart : public QWidget
{
    Q_OBJECT
public:
    // The request flags of the page's stream: temperature and humidity, accelerometer and magnetometer,
    // time and battery, triggers (no time synchronisation).
    static constexpr uint16_t kChartReqData = 27;
    // Seconds of the stream the job controller gets back on teardown.
    static constexpr uint16_t kReturnedDuration = 3;

    CSensorsChart(const HylDeviceId &devId, HylStreamAdapter *adapter, CDlgSensors *dlg,
                  QWidget *parent = nullptr);
    ~CSensorsChart() override;

    CSensorsChart(const CSensorsChart &) = delete;
    CSensorsChart &operator=(const CSensorsChart &) = delete;

signals:
    void signalNotify(QString text);
    void signalSetDuration(uint16_t duration);
    void signalStartStream();
    void signalStopStream();

public slots:
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus, HylDeviceId devId);
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> notify, HylDeviceId devId);

private:
    void initUi();
    void setConnections();
    void addSensorPlot(SensorPlot &plot, const QString &title, QGridLayout *grid, int row, int column);
    void addValueRow(QGridLayout *grid, int column, const QString &unit, const QString &magnitudeName,
                     QLineEdit *&x, QLineEdit *&y, QLineEdit *&z, QLineEdit *&magnitude,
                     const QString &prefix, const QString &magnitudeObject);
    void giveStreamBack();

    HylDeviceId m_devId;
    QPointer<HylStreamAdapter> m_adapter;
    QDateTime m_lastTime;
    SensorPlot m_accX, m_accY, m_accZ, m_magX, m_magY, m_magZ;
    QLineEdit *m_lneAccX = nullptr;
    QLineEdit *m_lneAccY = nullptr;
    QLineEdit *m_lneAccZ = nullptr;
    QLineEdit *m_lneAccTotal = nullptr;
    QLineEdit *m_lneMagX = nullptr;
    QLineEdit *m_lneMagY = nullptr;
    QLineEdit *m_lneMagZ = nullptr;
    QLineEdit *m_lneMagField = nullptr;
    CDlgSensors *m_dlg = nullptr;
};
