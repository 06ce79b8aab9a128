#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

// A job of these channels, not read from any file.
inline std::shared_ptr<TarnJob> jobWith(const QList<HylDeviceId> &channels)
{
    auto job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
    job->setChannelDevices(channels);
    return job;
}

// A found device of the type's kind at the IPv4 address (host order; 0 for none).
inline std::shared_ptr<HylDevice> foundDevice(int serial, uint32_t ipv4, int type = HYL_DEV_HYDREL_HF)
{
    auto d = HylDevice::createDevice(HylDeviceType(type));
    d->setSerial(uint16_t(serial));
    d->setNetHostInfo(KvlNetHostInfo(ipv4));
    return d;
}

// Lets a test put fakes into a job controller's maps and set its state without running a connection.
class TarnJobControllerTestAccess
{
public:
    // Hands an event to the state machine, as a device controller or stream adapter would.
    template<class Event>
    static void raise(TarnJobController &c, const Event &ev)
    {
        c.dispatch(ev);
    }
    static void setState(TarnJobController &c, TarnJobCtrlState state) { c.m_state = state; }
    // Ends the connection as Disconnect Job, a lost network or every device lost does; a job the test
    // never connected is taken for a ready one.
    static void disconnect(TarnJobController &c)
    {
        if (c.m_state == TarnJobStateNoJob || c.m_state == TarnJobStatePending)
            c.m_state = TarnJobStateReady;
        c.disconnectJob();
    }
    static void setPrevState(TarnJobController &c, TarnJobCtrlState state) { c.setPrevState(state); }
    static void setJob(TarnJobController &c, std::shared_ptr<TarnJob> job) { c.m_job = std::move(job); }
    static TarnJobController::DeviceMap &devices(TarnJobController &c) { return c.m_devices; }
    static TarnJobController::ControllerMap &devControllers(TarnJobController &c)
    {
        return c.m_devControllers;
    }
    static QMap<HylDeviceId, quint32> &channelFlags(TarnJobController &c) { return c.m_channelFlags; }
    // Lets the wait before the device's next attempt pass at once, if an attempt is waiting: it starts now,
    // and the wait's own timer finds itself void when it ends. False when no attempt was waiting.
    static bool passRetryWait(TarnJobController &c, const HylDeviceId &id)
    {
        const auto found = c.m_retries.find(id);
        if (found == c.m_retries.end() || !found->scheduled)
            return false;
        found->ticket = 0;
        c.attemptRetry(id);
        return true;
    }
    // How long a kind of message about a device must stay away before its next one starts a new episode.
    static void setNoticeQuietMs(TarnJobController &c, int ms) { c.m_noticeQuietMs = ms; }
    // As if ms more had passed since each kind of message about each device last came.
    static void ageNotices(TarnJobController &c, int ms)
    {
        for (auto &entry : c.m_noticeLimits)
            entry.second.lastMs -= ms;
    }
    // Tells the user a trouble of the kind about the device, as the controller's own handlers do.
    static void notice(TarnJobController &c, const HylDeviceId &id, const char *kind, const char *area,
                       const std::string &text)
    {
        c.deviceNotice(id, kind, area, text);
    }
    // The stream adapter maps as the chains' index keeps them, for a test to put a stand-in in or take one
    // out.
    static TarnJobController::StreamerMap &fftStreamers(TarnJobController &c)
    {
        return c.m_workers.m_streamers[size_t(TarnDeviceChain::FftStreamer)];
    }
    static TarnJobController::StreamerMap &wavStreamers(TarnJobController &c)
    {
        return c.m_workers.m_streamers[size_t(TarnDeviceChain::WavStreamer)];
    }
    static TarnJobController::StreamerMap &epochStreamers(TarnJobController &c)
    {
        return c.m_workers.m_streamers[size_t(TarnDeviceChain::EpochStreamer)];
    }
    static TarnJobController::StreamerMap &sensStreamers(TarnJobController &c)
    {
        return c.m_workers.m_streamers[size_t(TarnDeviceChain::SensStreamer)];
    }
    // The worker maps as the chains' index keeps them, for a test to put a stand-in in or take one out.
    static QMap<HylDeviceId, KvlWavLogger *> &wavLoggers(TarnJobController &c)
    {
        return c.m_workers.m_wavLoggers;
    }
    static QMap<HylDeviceId, KvlSpecLogger *> &specLoggers(TarnJobController &c)
    {
        return c.m_workers.m_specLoggers[size_t(TarnDeviceChain::SpecLogger)];
    }
    static QMap<HylDeviceId, KvlSpecLogger *> &selLoggers(TarnJobController &c)
    {
        return c.m_workers.m_specLoggers[size_t(TarnDeviceChain::SelLogger)];
    }
    static QMap<HylDeviceId, KvlSpecLogger *> &impLoggers(TarnJobController &c)
    {
        return c.m_workers.m_specLoggers[size_t(TarnDeviceChain::ImpLogger)];
    }
    static QMap<HylDeviceId, KvlSpecLogger *> &sensLoggers(TarnJobController &c)
    {
        return c.m_workers.m_specLoggers[size_t(TarnDeviceChain::SensLogger)];
    }
    static QMap<HylDeviceId, KvlSpecLogger *> &noiseLoggers(TarnJobController &c)
    {
        return c.m_workers.m_specLoggers[size_t(TarnDeviceChain::NoiseLogger)];
    }
    static QMap<HylDeviceId, KvlLocalSpectrumProcessor *> &spectrumProcs(TarnJobController &c)
    {
        return c.m_workers.m_spectrumProcs;
    }
    static QMap<HylDeviceId, KvlWaveStreamProcessor *> &waveProcs(TarnJobController &c)
    {
        return c.m_workers.m_waveProcs;
    }
    static QMap<HylDeviceId, KvlEpochProcessor *> &epochProcs(TarnJobController &c)
    {
        return c.m_workers.m_epochProcs;
    }
    // Takes a chain the test built as its device's chain: the thread maps show its threads.
    static void placeChain(TarnJobController &c, std::unique_ptr<TarnDeviceChain> chain)
    {
        c.placeChain(std::move(chain));
    }
    // Shows a stand-in worker of the role in the controller's map of that kind, as the chains do for the
    // workers they adopt, until the worker goes.
    template<typename Worker>
    static void show(TarnJobController &c, const HylDeviceId &devId, TarnDeviceChain::Role role,
                     Worker *worker)
    {
        c.m_workers.enter(role, devId, worker);
    }
    // Places a chain for the device holding stand-in stream adapters without sockets, one for each of the
    // streamer roles (waveforms, spectra, sensors) in turn, and returns them; the controller's end, or
    // their own deletion, takes them.
    static QList<HylStreamAdapter *> placeAdapters(TarnJobController &c, const HylDeviceId &devId,
                                                   const QList<TarnDeviceChain::Role> &roles,
                                                   const std::function<void(HylStreamAdapter &)> &setUp = {})
    {
        auto chain = std::make_unique<TarnDeviceChain>(TarnDeviceChain::Spec{devId, {}});
        QList<HylStreamAdapter *> made;
        for (TarnDeviceChain::Role role : roles) {
            const HylStreamType type = role == TarnDeviceChain::WavStreamer   ? HylStreamWaveform
                                       : role == TarnDeviceChain::FftStreamer ? HylStreamSpectrum
                                                                              : HylStreamSensor;
            const uint16_t port = type == HylStreamWaveform   ? 51678
                                  : type == HylStreamSpectrum ? 51679
                                                              : 51681;
            made << chain->make<HylStreamAdapter>(
                role,
                [&setUp](HylStreamAdapter &adapter) {
                    if (setUp)
                        setUp(adapter);
                },
                type, port, devId, 1000, false);
        }
        // The controller's index shows them as it takes the chain.
        c.placeChain(std::move(chain));
        return made;
    }
    // Places a chain for the device holding one worker of the role, made from args.
    template<typename Worker, typename... Args>
    static Worker *placeWorker(TarnJobController &c, const HylDeviceId &devId, TarnDeviceChain::Role role,
                               Args &&...args)
    {
        auto chain = std::make_unique<TarnDeviceChain>(TarnDeviceChain::Spec{devId, {}});
        Worker *worker = chain->make<Worker>(
            role, [](Worker &) {}, std::forward<Args>(args)...);
        c.placeChain(std::move(chain));
        return worker;
    }
    static QMap<HylDeviceId, int> &probeDelayMs(TarnJobController &c) { return c.m_probeDelayMs; }
    static CTimerCount &duzudTimer(TarnJobController &c) { return c.m_duzudTimer; }
    // The device's stream, stopped by the device, waits for its next attempt (as after a busy answer);
    // false: the device is no longer being brought back.
    static void setRetrying(TarnJobController &c, const HylDeviceId &devId, bool retrying)
    {
        if (retrying)
            c.m_retries[devId].streams.append(HYL_PORT_WAV_STREAM);
        else
            c.m_retries.remove(devId);
    }
    static QTimer &updateTimer(TarnJobController &c) { return c.m_updateTimer; }
    static QTimer &timeSyncTimer(TarnJobController &c) { return c.m_timeSyncTimer; }
    static std::unique_ptr<KvlAudio> &audio(TarnJobController &c) { return c.m_audio; }
    static std::unique_ptr<KvlAudio> &fileAudio(TarnJobController &c) { return c.m_fileAudio; }
    static std::map<HylDeviceId, double> &cumSEL(TarnJobController &c) { return c.m_cumSEL; }
    static QList<IStreamHandler *> &spectrumHandlers(TarnJobController &c) { return c.m_spectrumHandlers; }
};
