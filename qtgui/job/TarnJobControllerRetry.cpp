// One failed device of a connected job is brought back on its own: its command channel closed or
// could not be opened, or the device stopped one of its streams (a busy or logging notification, a
// reset, an array's stream connection closed). The other devices go on recording meanwhile. Attempts
// follow the retry policy (a first one within seconds, then waits that double up to about a minute), one
// at a time per device, and only for the connection of the job they were made for. Each failure, attempt
// and outcome is told on the status line with the device's name and the time of the next attempt.

#include <QThread>
#include <QTimer>
#include <QVariant>

#include <chrono>

#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

// When a device's open command channel was lost (steadyMs), kept on its controller.
constexpr char kLostAtProperty[] = "kvlCommandChannelLostAtMs";

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Of the messages of one kind about one device, the first few are shown, then one in every few.
constexpr uint64_t kNoticeBurst = 10;
constexpr uint64_t kNoticeEvery = 10;

std::string streamName(HylPort port)
{
    return port == HYL_PORT_WAV_STREAM ? "waveform stream" : "spectrum stream";
}

std::string secondsText(int ms)
{
    const int tenths = (ms + 50) / 100;
    if (tenths % 10 == 0)
        return std::to_string(tenths / 10) + " s";
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

} // namespace

bool TarnJobController::admitNotice(const HylDeviceId &devId, const char *kind, const KvlLogLimit **limit)
{
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    NoticeEpisode &episode = m_noticeLimits[{devId, kind}];
    // The limit keeps a flood out, not the next episode: after a quiet spell the count starts again.
    if (episode.lastMs == 0 || now - episode.lastMs > m_noticeQuietMs)
        episode.limit = KvlLogLimit(kNoticeBurst, kNoticeEvery);
    episode.lastMs = now;
    if (limit)
        *limit = &episode.limit;
    return episode.limit.admit();
}

void TarnJobController::forgetNotices(const HylDeviceId &devId)
{
    for (auto it = m_noticeLimits.lower_bound({devId, std::string()});
         it != m_noticeLimits.end() && it->first.first == devId;)
        it = m_noticeLimits.erase(it);
}

void TarnJobController::deviceNotice(const HylDeviceId &devId, const char *kind, const char *area,
                                     const std::string &text, Notice notice)
{
    const KvlLogLimit *limit = nullptr;
    if (!admitNotice(devId, kind, &limit))
        return;
    if (notice == Notice::Recovery) {
        KVL_INFO(area, devId.friendlyName()) << text << *limit;
        emit m_deviceNotices->recovered(devId.friendlyName() + ": " + text);
        return;
    }
    KVL_WARNING(area, devId.friendlyName()) << text << *limit;
    emit signalErrorMes(devId.friendlyName() + ": " + text);
}

void TarnJobController::retryChannel(const HylDeviceId &devId)
{
    if (!m_devControllers.contains(devId))
        return;
    DeviceRetry &retry = m_retries[devId];
    retry.channel = true;
    // Every device of a job of several has lost its command channel within one burst (not to a reset the
    // user asked for), and waits for it to be opened again. A single device's loss, also in a job of one,
    // is that device's to be brought back from.
    const auto everyDeviceLostAtOnce = [this] {
        if (m_devControllers.size() < 2)
            return false;
        const qint64 now = steadyMs();
        for (auto it = m_devControllers.cbegin(); it != m_devControllers.cend(); ++it) {
            // An array device's link is not its command channel: it is never counted lost here.
            if (!it.value() || !it.value()->hasAdapter())
                return false;
            const auto lost = m_retries.constFind(it.key());
            if (lost == m_retries.cend() || !lost->channel || lost->resetAsked)
                return false;
            const QVariant lostAt = it.value()->property(kLostAtProperty);
            if (!lostAt.isValid() || now - lostAt.toLongLong() > kErrorBurstMs)
                return false;
        }
        return true;
    };
    // The socket's error and the channel's close report one loss, in either order: the first tells it.
    std::string why = "no connection to its command channel";
    const bool wasOpen = m_channelFlags.value(devId) & ChannelCmdOpen;
    if (retry.resetAsked)
        why = "restarting after the reset asked for";
    else if (wasOpen)
        why = "its command channel closed";
    clearChannelFlag(devId, ChannelCmdOpen);
    if (wasOpen)
        m_devControllers.value(devId)->setProperty(kLostAtProperty, steadyMs());
    // The last device still connected is gone too, together with the others: a loss of them all at once
    // is the link's to them rather than theirs, and the job, with nothing left to record, is let go as a
    // disconnected job is, which the main window shows the user. The verdict waits for the event loop:
    // the loss is reported from within the device's controller, which the disconnection lets go of.
    if (wasOpen && !retry.resetAsked && isConnectedState() && everyDeviceLostAtOnce()) {
        retry.scheduled = true; // the second report of the loss promises no attempt meanwhile
        QTimer::singleShot(0, this, [this, everyDeviceLostAtOnce, devId, why, generation = m_connGeneration] {
            if (generation != m_connGeneration)
                return;
            if (!isConnectedState() || !everyDeviceLostAtOnce()) {
                // Another device is back meanwhile: this one is brought back as any lost device is.
                if (const auto waiting = m_retries.find(devId);
                    waiting != m_retries.end() && waiting->channel) {
                    waiting->scheduled = false;
                    scheduleRetry(devId, why);
                }
                return;
            }
            KVL_WARNING("job") << "every device of the job lost its command channel: the job is disconnected";
            disconnectJob();
            emit jobDisconnected();
        });
        return;
    }
    scheduleRetry(devId, why);
}

void TarnJobController::retryStream(const HylDeviceId &devId, HylPort port, const std::string &why)
{
    if (!m_devControllers.contains(devId))
        return;
    DeviceRetry &retry = m_retries[devId];
    if (!retry.streams.contains(port))
        retry.streams.append(port);
    scheduleRetry(devId, why);
}

bool TarnJobController::isConnectedState() const
{
    return m_state == TarnJobStateInitializing || m_state == TarnJobStateReady
           || m_state == TarnJobStateRunning || m_state == TarnJobStatePaused;
}

void TarnJobController::scheduleRetry(const HylDeviceId &devId, const std::string &why)
{
    // Without a connection of the job nothing is asked again, and nothing is promised.
    if (!isConnectedState()) {
        m_retries.remove(devId);
        return;
    }
    DeviceRetry &retry = m_retries[devId];
    // One attempt waits at a time: the further reports of the same failure add none.
    if (retry.scheduled)
        return;
    retry.scheduled = true;
    ++retry.attempts;
    const uint64_t ticket = ++m_retryTickets;
    retry.ticket = ticket;
    const int delay = m_retryPolicy.delayMs(retry.attempts);
    deviceNotice(devId, "retry", "job", why + "; next attempt in " + secondsText(delay));
    // Only the latest wait of the device counts: one made stale by the device's return does nothing.
    QTimer::singleShot(delay, this, [this, devId, ticket] {
        const auto found = m_retries.constFind(devId);
        if (found != m_retries.cend() && found->ticket == ticket)
            attemptRetry(devId);
    });
}

void TarnJobController::attemptRetry(const HylDeviceId &devId)
{
    const auto found = m_retries.find(devId);
    if (found == m_retries.end())
        return;
    found->scheduled = false;
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (!controller || !isConnectedState()) {
        m_retries.erase(found);
        return;
    }
    // The command channel first: the streams follow once it is back.
    if (found->channel) {
        KVL_INFO("job", devId.friendlyName())
            << "opening the command channel again, attempt " << found->attempts;
        controller->openChannel(HYL_CHAN_COMMAND);
        return;
    }
    if (m_state != TarnJobStateRunning) {
        // A stopped job starts no stream: the next start of the job starts them all.
        endRetry(devId);
        return;
    }
    const QList<HylPort> streams = found->streams;
    for (HylPort port : streams) {
        KVL_INFO("job", devId.friendlyName())
            << "starting the " << streamName(port) << " again, attempt " << found->attempts;
        if (port == HYL_PORT_WAV_STREAM)
            emit startWaveStreamsDevId(devId, kStreamStartDelayMs);
        else
            emit startSpectrumStreamsDevId(devId, kStreamStartDelayMs);
    }
}

void TarnJobController::handleChannelBack(const HylDeviceId &devId)
{
    const auto found = m_retries.find(devId);
    if (found == m_retries.end() || !found->channel)
        return;
    found->channel = false;
    found->scheduled = false;
    found->ticket = 0; // a wait still running is void: the streams are started below
    setChannelFlag(devId, ChannelCmdOpen);
    const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId);
    if (controller) {
        if (const std::shared_ptr<KvlDevice> device = controller->devicePtr()) {
            device->setNetStat(HYL_NET_REACHABLE);
            if (m_statusModel)
                m_statusModel->deviceUpdated(devId);
        }
        // The device may have come back from a reset: its settings, triggers and clock are read anew.
        controller->startUpProc();
    }
    // Returns are counted apart from the attempts: after many attempts, whose notices the limit thins
    // out, the user still hears that the device is back.
    deviceNotice(devId, "back", "job",
                 "connected again after " + std::to_string(found->attempts)
                     + (found->attempts == 1 ? " attempt" : " attempts"),
                 Notice::Recovery);
    // Its streams start again when the job streams; whatever the device still sends goes on as it is.
    // What the job polls for in data-collect answers goes on with the channel's own polling: its stream
    // port is not asked (a refusal there would end the file being recorded).
    if (m_state == TarnJobStateRunning) {
        const unsigned char collected = getScanMask(devId);
        if (wavStreamers().contains(devId) && !(collected & HYL_SCAN_WAVE))
            emit startWaveStreamsDevId(devId, kStreamStartDelayMs);
        if (fftStreamers().contains(devId) && !(collected & HYL_SCAN_SPECTRUM))
            emit startSpectrumStreamsDevId(devId, kStreamStartDelayMs);
    }
    if (found->streams.isEmpty())
        endRetry(devId);
    else
        found->attempts = 0;
}

void TarnJobController::handleStreamLost(const HylDeviceId &devId)
{
    KVL_ASSERT(QThread::currentThread() == thread(), );
    if (const std::shared_ptr<KvlDeviceController> controller = m_devControllers.value(devId)) {
        for (HylPort port : {HYL_PORT_FFT_STREAM, HYL_PORT_WAV_STREAM, HYL_PORT_SENSOR_STREAM})
            controller->updateStreamStatus(port, HylPortConnStatus(4));
        const std::shared_ptr<KvlDevice> device = controller->devicePtr();
        if (device && device->netStat() != HYL_NET_UNREACHABLE) {
            device->setNetStat(HYL_NET_UNREACHABLE);
            if (m_statusModel)
                m_statusModel->deviceUpdated(devId);
        }
    }
    deviceNotice(devId, "lost", "stream", "connection to stream lost.");
}

std::string TarnJobController::streamStopReason(const HylDeviceId &devId, HylPort port)
{
    // An array's stream is its WebSocket: the device closed it, or it could not be opened again.
    if (port == kArrayStreamPort)
        return streamName(port) + " connection lost";
    const auto found = m_stopNotices.find({devId, port});
    if (found == m_stopNotices.end())
        return streamName(port) + " stopped by the device";
    const std::shared_ptr<HylStreamNotifyPayload> notify = found->second;
    m_stopNotices.erase(found);
    // The device's own words follow the reason they give.
    const std::string said = " (" + notify->errorStr() + ")";
    switch (notify->errorCode()) {
    case HYL_NOTIFY_NO_CONNECTION:
        return streamName(port) + " refused: the device is busy" + said;
    case HYL_NOTIFY_DEVICE_LOGGING:
        return streamName(port) + " refused: the device is logging" + said;
    default:
        return streamName(port) + " stopped by the device, notification "
               + std::to_string(notify->errorCode()) + said;
    }
}

void TarnJobController::handleStreamSilent(const HylDeviceId &devId, HylPort port, bool connectionGone)
{
    // The start is only sent: a device that stays silent is asked again at each check, and told so.
    QList<HylPort> &silent = m_silentStreams[devId];
    if (!silent.contains(port))
        silent.append(port);
    if (connectionGone)
        deviceNotice(devId, "closed", "stream", streamName(port) + " connection lost; connecting again");
    else
        deviceNotice(devId, "stall", "stream", streamName(port) + " stopped sending; asked to start again");
}

void TarnJobController::handleStreamBack(const HylDeviceId &devId, HylPort port)
{
    bool wasSilent = false;
    if (const auto silent = m_silentStreams.find(devId); silent != m_silentStreams.end()) {
        wasSilent = silent->removeAll(port) > 0;
        if (silent->isEmpty())
            m_silentStreams.erase(silent);
    }
    const auto found = m_retries.find(devId);
    const bool retried = found != m_retries.end() && found->streams.contains(port);
    if (!wasSilent && !retried)
        return;
    deviceNotice(devId, "back", retried ? "job" : "stream", streamName(port) + " streams again",
                 Notice::Recovery);
    if (!retried)
        return;
    found->streams.removeAll(port);
    if (found->streams.isEmpty() && !found->channel)
        endRetry(devId);
}

void TarnJobController::endStreamRetries()
{
    // Once the job stops or pauses its streams, a stream the device stopped is no longer being brought
    // back (the attempt would end at its time): it ends now, so that nobody is told the program keeps
    // trying. A command channel still being opened again goes on; so does a reset the user asked for.
    m_silentStreams.clear();
    for (auto it = m_retries.begin(); it != m_retries.end();) {
        it->streams.clear();
        if (it->channel || it->resetAsked) {
            ++it;
            continue;
        }
        forgetNotices(it.key());
        it = m_retries.erase(it);
    }
}

void TarnJobController::endRetry(const HylDeviceId &devId)
{
    m_retries.remove(devId);
    // A device that came back starts a new episode: its next failure is told in full.
    forgetNotices(devId);
}
