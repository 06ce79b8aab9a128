/*
 * Builds the sensors dialog for a host that obtains it through createDlgSensors(). The constructor
 * adds a chart page for each device that has a sensor stream adapter, stopping a stream already
 * under way before the page asks for its own, then sets up the recording indicator. Pages report
 * text back through handleNotify(). On destruction the pages go first, because they still call
 * into the dialog.
 */
#include "plugins/sensors/CDlgSensors.h"

#include <QCloseEvent>

#include "plugins/sensors/CSensorsChart.h"
#include "plugins/sensors/KvlSensorsPlugin.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cdlgsensors.h"

namespace {
constexpr int kBlinkMs = 500;
}

QDialog *createDlgSensors(const QList<HylDeviceId> *devices, QMap<HylDeviceId, HylStreamAdapter *> *streamers,
                          std::shared_ptr<TarnJobController> controller, QWidget *parent)
{
    return new CDlgSensors(devices, streamers, std::move(controller), parent);
}

CDlgSensors::CDlgSensors(const QList<HylDeviceId> *devices, QMap<HylDeviceId, HylStreamAdapter *> *streamers,
                         std::shared_ptr<TarnJobController> controller, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui_CDlgSensors)
    , m_streamers(streamers)
    , m_jobController(std::move(controller))
{
    m_ui->setupUi(this);
    initUi(devices);
    setConnections();
}

CDlgSensors::~CDlgSensors()
{
    m_blinkTimer.stop();
    // The charts ask this dialog for the job controller when they go: delete them while it is still held,
    // not later among the dialog's children.
    while (m_ui->tbwCharts->count() > 0) {
        // removeTab() takes a page out of the tab widget without deleting it, hence the delete
        // below; the remaining pages move up, so index 0 is the next one.
        QWidget *page = m_ui->tbwCharts->widget(0);
        m_ui->tbwCharts->removeTab(0);
        delete page;
    }
    delete m_ui;
}

void CDlgSensors::initUi(const QList<HylDeviceId> *devices)
{
    if (devices) {
        for (const HylDeviceId &devId : *devices) {
            m_devices.append(devId);
            if (!m_streamers)
                continue;
            const auto it = m_streamers->constFind(devId);
            if (it == m_streamers->cend() || !it.value())
                continue;
            HylStreamAdapter *adapter = it.value();
            if (adapter->isStreaming()) {
                // Only this adapter hears this stop: the charts built before have already asked theirs to
                // restart, and a stop meant for a later device must not reach them.
                connect(this, &CDlgSensors::signalStopStream, adapter, &HylStreamAdapter::stopStream,
                        Qt::ConnectionType(Qt::AutoConnection | Qt::SingleShotConnection));
                emit signalStopStream();
            }
            // The stop above is posted to the adapter before this constructor posts its request,
            // duration and start, so the adapter's thread handles them in that order.
            auto *chart = new CSensorsChart(devId, adapter, this, m_ui->tbwCharts);
            m_ui->tbwCharts->addTab(chart, QString::number(devId.serialNo()));
            connect(chart, &CSensorsChart::signalNotify, this, &CDlgSensors::handleNotify);
        }
    }

    const bool recording = recordingIndicatorOn();
    m_ui->btnRecAM->setVisible(recording);
    m_ui->lblAMBlink->setVisible(recording);
    m_blinkTimer.setInterval(kBlinkMs);
}

void CDlgSensors::setConnections()
{
    // Signal to signal: the click neither hides the dialog nor sets a result code, it leaves the
    // reaction to whoever handles accepted.
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accepted);
    connect(&m_blinkTimer, &QTimer::timeout, this, &CDlgSensors::updateBlinkyBtns);
    if (recordingIndicatorOn()) {
        if (!m_blinkTimer.isActive())
            m_blinkTimer.start();
    } else if (m_blinkTimer.isActive()) {
        m_blinkTimer.stop();
    }
}

// Without a controller or a current job the indicator is off. The local shared pointer keeps the
// job alive while its settings are read.
bool CDlgSensors::recordingIndicatorOn() const
{
    if (!m_jobController)
        return false;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    return job && job->logSettings().logAccMagMode() == HYL_LOG_ON;
}

// Each timeout flips the enabled state, so a full blink takes two intervals, one second at 500 ms.
void CDlgSensors::updateBlinkyBtns()
{
    m_ui->btnRecAM->setEnabled(!m_ui->btnRecAM->isEnabled());
}

void CDlgSensors::handleNotify(QString text)
{
    m_ui->lblStatus->setText(text);
}

void CDlgSensors::closeEvent(QCloseEvent *event)
{
    emit accepted();
    event->accept();
}
