// One failed device of a connected job is brought back on its own: its command channel closed or
// could not be opened, or the device stopped one of its streams (a busy or logging notification, a
// reset). The other devices go on recording meanwhile. Attempts follow the retry policy (a first one
// within seconds, then waits that double up to about a minute), one at a time per device, and only for
// the connection of the job they were made for. Each failure, attempt and outcome is told on the
// status line with the device's name and the time of the next attempt.

#include <QTimer>

#include <chrono>

#include "common/KvlLog.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"

namespace {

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
    // The socket's error and the channel's close report one loss, in either order: the first tells it.
    std::string why = "no connection to its command channel";
    if (retry.resetAsked)
        why = "restarting after the reset asked for";
    else if (m_channelFlags.value(devId) & ChannelCmdOpen)
        why = "its command channel closed";
    clearChannelFlag(devId, ChannelCmdOpen);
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
        if (m_wavStreamers.contains(devId) && !(collected & HYL_SCAN_WAVE))
            emit startWaveStreamsDevId(devId, kStreamStartDelayMs);
        if (m_fftStreamers.contains(devId) && !(collected & HYL_SCAN_SPECTRUM))
            emit startSpectrumStreamsDevId(devId, kStreamStartDelayMs);
    }
    if (found->streams.isEmpty())
        endRetry(devId);
    else
        found->attempts = 0;
}

void TarnJobController::handleStreamSilent(const HylDeviceId &devId, HylPort port)
{
    // The start is only sent: a device that stays silent is asked again at each check, and told so.
    QList<HylPort> &silent = m_silentStreams[devId];
    if (!silent.contains(port))
        silent.append(port);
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
