// A device's epoch stream: when its triggers become known or change, the device gets an epoch
// processor (when it has none) and an epoch stream adapter on port 51680, wired to its streams, its
// epoch logger and the spectrum consumers; both processors' trigger lists follow the changes.

#include "acoustics/KvlEpochProcessor.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "qtcommon/devicelink/HylEpochStreamAdapter.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"

namespace {

constexpr int kEpochAliveCheckMs = 1000;
// Delay handed along with a start request for one device's epoch stream, both when its triggers
// change and when its adapter is made while the job runs.
constexpr int kEpochStartDelayMs = 10;

} // namespace

// Rebuilds the trigger list of the device's epoch processor, the job's triggers first and the
// device's after them; the flag is true for the job's and false for the device's. Without a
// processor nothing happens, and device may be null.
void TarnJobController::updateEpochTriggers(const HylDeviceId &devId,
                                            const std::shared_ptr<HylDevice> &device)
{
    KvlEpochProcessor *proc = epochProcs().value(devId);
    if (!proc)
        return;
    // The processor takes the lists in its own thread.
    if (m_job)
        proc->setTriggers(m_job->triggers(), true);
    if (device && device->hasActiveTriggers()) {
        // With a job, the list already holds the job's triggers, so the device's are added to
        // them; without one, the device's are set as the whole list.
        if (m_job)
            proc->addTriggers(device->triggers(), false);
        else
            proc->setTriggers(device->triggers(), false);
    }
}

// Completes whatever the device's epoch chain still lacks. The processor comes before the adapter,
// because createEpochStreamer looks the processor up to fill its triggers and to feed it; in the
// reverse order the new adapter would find none.
void TarnJobController::handleTriggersUpdated(const HylDeviceId &devId, const QString &host)
{
    const std::shared_ptr<HylDevice> device = devByDevID(devId);
    const bool deviceTriggers = device && device->hasActiveTriggers();
    const bool hasController = m_devControllers.contains(devId);

    // Processor, controller and adapter all exist: new lists and, in a running job, a new start
    // request are enough, and nothing is wired twice.
    if (m_job && epochProcs().contains(devId) && hasController && m_epochStreamers.contains(devId)
        && deviceTriggers) {
        updateEpochTriggers(devId, device);
        if (m_state == TarnJobStateRunning)
            emit startEpochStreamsDevId(devId, kEpochStartDelayMs);
        return;
    }

    // Active triggers of the job alone are enough for a processor, but not for an adapter: such a
    // device leaves at the deviceTriggers test below.
    if (m_job && !epochProcs().contains(devId) && hasController
        && (m_job->hasActiveTriggers() || deviceTriggers)) {
        const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
        // A device registered for spectra feeds the processor from its spectrum adapter. Otherwise
        // both a local spectrum processor and a waveform adapter are needed; if either is absent,
        // no processor is made.
        if (m_fftStreamers.contains(devId) && m_job->regStream(devId) == TarnDeviceSettings::StreamSpectra)
            createEpochProcessor(devId, controller, {}, nullptr, m_fftStreamers.value(devId), false);
        else if (spectrumProcs().value(devId) && m_wavStreamers.value(devId))
            createEpochProcessor(devId, controller, {}, spectrumProcs().value(devId),
                                 m_wavStreamers.value(devId), true);
    }

    if (m_epochStreamers.contains(devId) || !deviceTriggers)
        return;
    createEpochStreamer(devId, host, device);
}

void TarnJobController::createEpochStreamer(const HylDeviceId &devId, const QString &host,
                                            const std::shared_ptr<HylDevice> &device)
{
    if (m_job)
        updateEpochTriggers(devId, device);
    TarnDeviceChain &chain = chainOf(devId, TarnDeviceChain::EpochStreamer);
    auto *adapter = chain.make<HylEpochStreamAdapter>(
        TarnDeviceChain::EpochStreamer,
        [this](HylEpochStreamAdapter &made) {
            if (m_job)
                made.setTrigAlarm(m_job->epochSettings().trigBeepAlarm());
        },
        HylStreamEpoch, uint16_t(HYL_PORT_EPOCH_STREAM), host, devId, kEpochAliveCheckMs, true);
    m_epochStreamers.insert(devId, adapter);

    // The device's epoch stream connects and starts with its data stream.
    if (m_wavStreamers.contains(devId)) {
        // The waveform stream takes precedence: a device with both streams follows this one alone,
        // so one start of the job does not reach the adapter through two sets of signals.
        connect(this, &TarnJobController::connectWAVStreamsRqst, adapter, &HylStreamAdapter::connectStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startWaveStreams, adapter, &HylEpochStreamAdapter::startStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startWaveStreamsDevId, adapter,
                &HylEpochStreamAdapter::startStreamDevId, Qt::QueuedConnection);
    } else if (m_fftStreamers.contains(devId)) {
        connect(this, &TarnJobController::connectFFTStreamsRqst, adapter, &HylStreamAdapter::connectStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startSpectrumStreams, adapter, &HylEpochStreamAdapter::startStream,
                Qt::QueuedConnection);
        connect(this, &TarnJobController::startSpectrumStreamsDevId, adapter,
                &HylEpochStreamAdapter::startStreamDevId, Qt::QueuedConnection);
    }
    connect(this, &TarnJobController::jobStopped, adapter, &HylEpochStreamAdapter::stopStream,
            Qt::QueuedConnection);
    connect(this, &TarnJobController::stopEpochStreams, adapter, &HylEpochStreamAdapter::stopStream,
            Qt::QueuedConnection);
    // Connected ahead of deleteLater below: queued calls to one receiver run in the order of
    // connection, so the stream is disconnected before the adapter is deleted.
    connect(this, &TarnJobController::disconnectJobRqst, adapter, &HylStreamAdapter::disconnectStream,
            Qt::QueuedConnection);

    // An older adapter's removal (its entry went some other way) must not run again at the next
    // request: it is dropped before the new one is stored.
    QMetaObject::Connection &removal = m_wiring->epochAdapterRemovals[devId];
    // For a device's first adapter the entry is a default connection, and disconnecting that does
    // nothing.
    QObject::disconnect(removal);
    removal = connect(
        this, &TarnJobController::disconnectJobRqst, this,
        [this, devId] {
            auto &removals = m_wiring->epochAdapterRemovals;
            const auto it = removals.find(devId);
            if (it != removals.end()) {
                // The handler cuts its own connection and so serves one request. Qt keeps the
                // running functor alive until it returns, so devId is still valid below.
                QObject::disconnect(it.value());
                removals.erase(it);
            }
            // Runs directly, and before the deletion is queued by the later connection, so the map
            // no longer offers an adapter that is about to go. The next trigger update can then
            // make a new one.
            m_epochStreamers.remove(devId);
        },
        Qt::DirectConnection);

    // Independent of the data stream's signals, and needed before the emit at the end of this
    // method, which would otherwise not reach the new adapter.
    connect(this, &TarnJobController::startEpochStreamsDevId, adapter,
            &HylEpochStreamAdapter::startStreamDevId, Qt::QueuedConnection);
    connect(this, &TarnJobController::disconnectJobRqst, adapter, &QObject::deleteLater,
            Qt::QueuedConnection);
    connect(adapter, &HylEpochStreamAdapter::signalTrigActive, this, &TarnJobController::handleTrigActive,
            Qt::QueuedConnection);
    // Logger and processor take the adapter's reports in their own threads.
    chain.link(adapter, &HylEpochStreamAdapter::signalTrigActive, epochLoggers().value(devId),
               &KvlEpochLogger::handleTrigActive);
    chain.feedWorker(static_cast<HylStreamAdapter *>(adapter), epochProcs().value(devId),
                     TarnWiring::FeedData, false);
    for (IStreamHandler *handler : std::as_const(m_spectrumHandlers))
        TarnWiring::feed(*m_wiring, adapter, handler, this, TarnWiring::FeedData);

    // A job already running has sent its general start before this adapter was connected, so the
    // adapter gets a request of its own. In other states the start comes with the data stream's.
    if (m_state == TarnJobStateRunning)
        emit startEpochStreamsDevId(devId, kEpochStartDelayMs);
}
