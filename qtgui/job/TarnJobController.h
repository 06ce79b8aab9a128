#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/FiniteStateMachine.h"
#include "common/KvlLog.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "hyiface/protocol/HylEnquireTimeSync.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamType.h"
#include "hyiface/protocol/HylTrigger.h"
#include "kvlqtgui_export.h"
#include "qtcommon/devicelink/HylConnectionChecker.h"
#include "qtcommon/devicelink/HylDuzudAdapter.h"
#include "qtcommon/devicelink/HylSerialPortScanner.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/logging/SActiveTrigger.h"
#include "qtcommon/settings/CSignalPowerSettings.h"
#include "qtcommon/settings/TarnDeviceSettings.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnDeviceNotices.h"
#include "qtgui/job/TarnRetryPolicy.h"

class CJobTableModel;
class IStreamHandler;
class KvlAudio;
class KvlDataFile;
class KvlDevice;
class KvlDeviceController;
class QvrDeviceController;
class KvlEpochLogger;
class KvlEpochProcessor;
class KvlFFTFile;
class KvlLocalSpectrumProcessor;
class KvlSpecLogger;
class KvlWAVFile;
class KvlWavHeader;
class KvlSpectrumFileHeader;
class KvlWavLogger;
class KvlWaveStreamProcessor;
class QMessageBox;
class QNetworkAccessManager;
class TarnJob;
class TarnReplayChain;
namespace TarnWiring {
struct ControllerState;
} // namespace TarnWiring

// States of the job controller. The stopping state is never entered.
enum TarnJobCtrlState : uint32_t {
    TarnJobStateNoJob = 0,
    TarnJobStatePending = 1,
    TarnJobStateInitializing = 2,
    TarnJobStateError = 3,
    TarnJobStateReady = 4,
    TarnJobStateRunning = 5,
    TarnJobStateStopping = 6,
    TarnJobStatePaused = 7,
};

// Bits of a job channel's state word, and the ready masks tested against every channel.
enum ChannelStateFlags : uint32_t {
    ChannelFound = 0x1,
    ChannelCmdOpen = 0x2,
    ChannelSettingsReady = 0x10,
    ChannelWavConnected = 0x20,
    ChannelFftConnected = 0x40,
    ChannelWavStarted = 0x100,
    ChannelFftStarted = 0x200,
    ChannelTrigEnquired = 0x400,
    ChannelConnFailed = 0x80000000u,

    // found, command channel, job settings
    ChannelReadyCmd = ChannelFound | ChannelCmdOpen | ChannelSettingsReady,
    // ... and the WAV stream connected
    ChannelReadyWav = ChannelReadyCmd | ChannelWavConnected,
    // ... and the FFT stream connected; also a Qvr device's settings
    ChannelReadyFft = ChannelReadyCmd | ChannelFftConnected,
    // found, command channel, job settings, triggers enquired
    ChannelReadyAll = ChannelReadyCmd | ChannelTrigEnquired,
};

// How TarnJobController::updateMapSetup sends a device's settings.
struct SSetupSendOptions
{
    bool dropAuxPin = false;       // leave the auxiliary-pin tag out unless the device is the first channel
    bool keepArrayLogTags = false; // keep the log tags, which an array job that checks no logging drops
    bool sendFlag = false;         // through the device's command queue, replacing a set-up waiting there
    bool toArrayMembers = false;   // then pass them on, one by one, to the array job's other channels
};

// What connecting a job leads to (connectJob, setStartMode): nothing more, a start each time the job is
// ready or paused, or one start.
enum TarnJobStartMode : int {
    JobStartNone = 0,
    JobStartEachTime = 1,
    JobStartOnce = 2,
};

// Event numbers of the job state machine (6, 9, 12 and 15 are not used).
enum TarnJobEvent : int {
    JobEvSetJob = 0,
    JobEvStart = 1,
    JobEvStop = 2,
    JobEvConnect = 3,
    JobEvDisconnect = 4,
    JobEvDeviceFound = 5,
    JobEvStreamConnected = 7,
    JobEvSensorStreamConnected = 8,
    JobEvStreamStopped = 10,
    JobEvCmdChannelOpen = 11,
    JobEvJobSettings = 13,
    JobEvTriggersRead = 14,
    JobEvPause = 16,
};

// A control event: carries its number only. Built on the stack by its raiser, handed to the
// dispatcher by reference and copied into the handler; nothing keeps events.
template<TarnJobEvent E>
class TarnJobCtrlEvent : public StateEvent
{
public:
    static constexpr TarnJobEvent kEvent = E;
    ~TarnJobCtrlEvent() override = default;
    TarnJobEvent event() const { return E; }
};

// An event about one device.
template<TarnJobEvent E>
class TarnJobDeviceEvent : public TarnJobCtrlEvent<E>
{
public:
    explicit TarnJobDeviceEvent(const HylDeviceId &devId)
        : m_devId(devId)
    {}
    const HylDeviceId &devId() const { return m_devId; }

private:
    HylDeviceId m_devId;
};

// An event about one of a device's TCP connections: 50000 the command channel, 51678 WAV stream,
// 51679 FFT stream, other stream ports as their adapters have them.
template<TarnJobEvent E>
class TarnJobConnEvent : public TarnJobDeviceEvent<E>
{
public:
    TarnJobConnEvent(const HylDeviceId &devId, HylPort port)
        : TarnJobDeviceEvent<E>(devId)
        , m_port(port)
    {}
    HylPort port() const { return m_port; }

private:
    HylPort m_port;
};

// A QTimer that counts the discovery enquiries since its last restart.
class KVLQTGUI_EXPORT CTimerCount : public QTimer
{
    Q_OBJECT

public:
    explicit CTimerCount(QObject *parent = nullptr)
        : QTimer(parent)
    {}
    void setCount(uint32_t count) { m_count = count; }
    uint32_t count() const { return m_count; }
    void stopIfActive()
    {
        if (isActive())
            stop();
    }

private:
    uint32_t m_count = 0;
};

// Runs the current job: connects its devices (discovery, serial scan, reachability probe, device
// controllers), keeps one word of channel state flags per job channel, moves through the states of
// TarnJobCtrlState, builds each device's stream adapters, processors and loggers in per-device worker
// threads, and republishes their results as its own signals so that the GUI connects to the
// controller only.
//
// One object, created and used on the GUI thread; its maps are touched only there, without locks.
// Worker objects (adapters, processors, loggers) are created with new, have no parent, and belong to
// their device's chain (TarnDeviceChain), which runs one thread per kind of worker and deletes them at
// its end (at every disconnection, a new connection's start and the controller's end), unless a follow
// link took one before (it goes behind its source's end); a replayed file's workers belong to the file's
// chain (TarnReplayChain). The thread maps (one QMap<HylDeviceId, QThread*> per kind) show the chains'
// threads, and the worker maps (wavLoggers() ... epochProcs()) and stream adapter maps (getStreamers)
// their workers, as the chains report them. Device controllers live on the GUI thread and are held by
// std::shared_ptr.
//
// The declaration order of the signals and slots fixes the meta-method indices 0 to 63 that
// connections and invocations by name rely on: never reorder them, nor add signals, slots or
// Q_INVOKABLE methods. Signals marked "worker thread" may be emitted in a worker thread: receivers
// on the GUI thread connect with automatic (or queued) connections and so run on their own thread.
class KVLQTGUI_EXPORT TarnJobController : public QObject
{
    Q_OBJECT

public:
    using DeviceMap = QMap<HylDeviceId, std::shared_ptr<HylDevice>>;
    using ControllerMap = QMap<HylDeviceId, std::shared_ptr<KvlDeviceController>>;
    using StreamerMap = QMap<HylDeviceId, HylStreamAdapter *>;
    using ThreadMap = QMap<HylDeviceId, QThread *>;
    using JobTagMap = std::map<JobTagKey, std::shared_ptr<HylJobSettingsTag>>;
    // Shows a warning; tests replace the program's own box (application-modal, without an event loop of
    // its own) with one to record the title and text.
    using WarningNotifier = std::function<void(const QString &title, const QString &text)>;

    // The deadline of one end of the worker threads (the controller's own, a new connection's start,
    // clearMapThr): all its waits together, however many threads, before it leaves those still running to
    // delete themselves once they finish.
    static constexpr unsigned long kThreadQuitWaitMs = 5000;
    static constexpr int kDuzudIntervalMs = 2000;
    static constexpr int kDuzudErrorIntervalMs = 10000;
    static constexpr uint32_t kDuzudMaxEnquiries = 16;
    static constexpr int kShortTimerMs = 500;
    static constexpr int kLongUpdateMs = 60000;
    static constexpr int kLongTimeSyncMs = 180000;
    // Delay before an unreachable device is probed again: starts here, grows by the same step up to
    // the maximum.
    static constexpr int kProbeRetryFirstMs = 1000;
    static constexpr int kProbeRetryMaxMs = 5000;
    // USB vendor id of the devices' serial adapters.
    static constexpr quint16 kSerialVendorId = 1003;
    // Delay asked of an adapter whose socket is not connecting yet when its stream is started.
    static constexpr int kStreamStartDelayMs = 100;
    // The array device's spectra come over its WebSocket: the port its stream events carry.
    static constexpr HylPort kArrayStreamPort = HylPort(51675);
    // Device-controller errors, counted for each device: a burst is counted from its first error for
    // this long, and a device with more than kMaxControllerErrors counted errors is let go and connected
    // again on its own.
    static constexpr int kErrorBurstMs = 10000;
    static constexpr int kMaxControllerErrors = 50;
    // A kind of message about a device that did not come for this long starts a new episode.
    static constexpr int kNoticeQuietMs = 10000;

    explicit TarnJobController(QObject *parent = nullptr);
    // Stops the job, ends the replay threads and every worker thread (also the click and noise
    // logger threads, so no logger outlives the controller).
    ~TarnJobController() override;

    TarnJobController(const TarnJobController &) = delete;
    TarnJobController &operator=(const TarnJobController &) = delete;

    // ---- state ----
    TarnJobCtrlState jobState() const { return m_state; }
    TarnJobCtrlState jobPrevState() const { return m_prevState; }
    // The only way the state changes: emits stateChanged, and entering error, ready or paused emits
    // jobFinishedConnection; entering ready or paused with a start mode starts the job (JobStartOnce once).
    void changeState(TarnJobCtrlState state);
    // A TarnJobStartMode.
    int startMode() const { return m_startMode; }
    void setStartMode(int mode) { m_startMode = mode; }
    // True when every channel word holds every bit of the mask (also for no channels); refreshes the
    // power rates when it holds.
    bool isAllChannelsReady(int mask);

    // ---- job operations (GUI thread) ----
    std::shared_ptr<TarnJob> currentJob() const { return m_job; }
    void setJob(std::shared_ptr<TarnJob> job);
    void newJobConnection(std::shared_ptr<TarnJob> job);
    void connectJob(int startMode);
    void initializeJob();
    void startJob();
    void stopJob();
    void pauseJob();
    void disconnectJob();
    void clearCurrentJob();
    std::shared_ptr<TarnJob> fileJob() const { return m_fileJob; }
    void setFileJob(std::shared_ptr<TarnJob> job) { m_fileJob = std::move(job); }
    CJobTableModel *statusModel() const { return m_statusModel; }
    void setStatusModel(CJobTableModel *model) { m_statusModel = model; }
    void setNetworkAccessManager(QNetworkAccessManager *manager) { m_netManager = manager; }
    void enquireDuzud();
    void inqAllDevTime();
    void setDeviceTime(const HylDeviceId &devId, int64_t time);
    void setRemoteRecEnabled(HylDeviceId devId, HylStreamType type, bool enabled);
    void setLocalRecEnabled(HylStreamType type, bool enabled);
    void changeSEParams();
    void resetWaveProc();
    unsigned char getScanMask(const HylDeviceId &devId);
    void addSpectrumStreamHandler(IStreamHandler *handler);
    void removeSpectrumStreamHandler(IStreamHandler *handler);
    void setWarningNotifier(WarningNotifier notifier);
    // The waits between attempts to bring back one failed device (its command channel or a stream).
    void setRetryPolicy(const TarnRetryPolicy &policy) { m_retryPolicy = policy; }
    const TarnRetryPolicy &retryPolicy() const { return m_retryPolicy; }
    // Where a device's recovery is told (signalErrorMes tells its troubles).
    TarnDeviceNotices *deviceNotices() const { return m_deviceNotices; }
    // Whether the device is being brought back: an attempt is waiting or under way.
    bool isRetrying(const HylDeviceId &devId) const
    {
        const auto found = m_retries.constFind(devId);
        return found != m_retries.cend() && (found->channel || !found->streams.isEmpty());
    }

    // ---- discovery, timers, found devices ----
    void restartDuzudTimer(int intervalMs, const QHostAddress &address);
    void stopDuzudTimer(const QHostAddress &address);
    void startUpdateTimer();
    void setUpdateTimerInterval(unsigned int intervalMs, bool report);
    int updateTimerInterval() const { return m_updateTimer.interval(); }
    // Pauses those of the discovery, update and device-time timers that run and restarts them after
    // pauseMs; flag true brings the update timer back at 500 ms.
    void stopAllTimers(unsigned int pauseMs, bool flag);
    // Drops a pending resume of stopAllTimers, so that no timer restarts after a disconnection.
    void cancelTimersResume();
    void handleDeviceFound(std::shared_ptr<HylDevice> device);
    std::shared_ptr<HylDevice> devByIPAddr(const QHostAddress &address) const;
    std::shared_ptr<HylDevice> devByDevID(const HylDeviceId &devId) const;
    std::shared_ptr<KvlDeviceController> devContrByID(const HylDeviceId &devId) const;
    void setChannelFlag(const HylDeviceId &devId, uint32_t flags);
    void clearChannelFlag(const HylDeviceId &devId, uint32_t flags);
    uint32_t channelFlags(const HylDeviceId &devId) const { return m_channelFlags.value(devId); }
    const QMap<HylDeviceId, quint32> &channelFlagMap() const { return m_channelFlags; }
    const DeviceMap &devices() const { return m_devices; }
    const ControllerMap &devControllers() const { return m_devControllers; }
    // Status update tick, discovery tick, the serial scanner's and the probe's reports; public so
    // that tests can run one tick without waiting for it.
    void duzudTimerTick();
    void updateTimerTick();
    void handleSerialDeviceFound(std::shared_ptr<HylDevice> device, QString portName, uint32_t baudRate);
    void handleNetHostStatus(HylDevice device, HylPort port, HylNetworkStatus status);
    void checkDevSettings();
    const CTimerCount &duzudTimer() const { return m_duzudTimer; }
    const QTimer &updateTimer() const { return m_updateTimer; }
    const QTimer &timeSyncTimer() const { return m_timeSyncTimer; }
    const QTimer &resumeTimer() const { return m_resumeTimer; }
    HylDuzudAdapter &duzudAdapter() { return m_duzudAdapter; }
    HylSerialPortScanner &serialScanner() { return m_serialScanner; }
    HylConnectionChecker &connChecker() { return m_connChecker; }

    // ---- device controllers ----
    void createDevController(std::shared_ptr<HylDevice> device);
    void connectToStatusModel(KvlDeviceController *controller);

    // ---- worker threads ----
    // Makes sure the map holds a started thread for the device, and moves the worker into it: the
    // device's chain takes the worker, and deletes it at its end unless it has gone before
    // (TarnDeviceChain).
    void updateMapThreads(ThreadMap *threads, const HylDeviceId &devId, QObject *worker);
    void updateMapThreads(ThreadMap *threads, const HylDeviceId &devId);
    void restartThread(QThread *thread);
    // Quits every thread of the map, waiting up to kThreadQuitWaitMs (or as set) for all of them; a thread
    // still running then is left to delete itself when it finishes. Empties the map.
    void clearMapThr(ThreadMap *threads);
    // The one quit wait of the controller's ends, which every chain it holds reads.
    void setThreadQuitWaitMs(unsigned long ms) { *m_threadQuitWaitMs = ms; }
    void clearStreamThreads();
    void stopFilesStreamThreads();
    void removeDevIdStreams(const HylDeviceId &devId);
    // Type 1 the WAV adapters, 2 FFT, 3 sensor, 5 epoch; null for any other type. The map is the index
    // the chains keep of their stream adapters (live devices' and replayed files'), as the worker maps are:
    // read, never written, by whoever is handed it.
    StreamerMap *getStreamers(HylStreamType type);
    void stopStreamers(HylStreamType type);
    // The thread maps, one per kind of worker: the index of the devices' chains' threads, which the chains
    // keep (TarnDeviceChain::watchThreads); a map names its kind to updateMapThreads and clearMapThr.
    ThreadMap &threadMap(TarnDeviceChain::Role role);
    ThreadMap &thrWavStreamers() { return threadMap(TarnDeviceChain::WavStreamer); }
    ThreadMap &thrFftStreamers() { return threadMap(TarnDeviceChain::FftStreamer); }
    ThreadMap &thrEpochStreamers() { return threadMap(TarnDeviceChain::EpochStreamer); }
    ThreadMap &thrSensStreamers() { return threadMap(TarnDeviceChain::SensStreamer); }
    ThreadMap &thrSpectrumProcs() { return threadMap(TarnDeviceChain::SpectrumProc); }
    ThreadMap &thrWaveProcs() { return threadMap(TarnDeviceChain::WaveProc); }
    ThreadMap &thrEpochProcs() { return threadMap(TarnDeviceChain::EpochProc); }
    ThreadMap &thrWavLoggers() { return threadMap(TarnDeviceChain::WavLogger); }
    ThreadMap &thrSpecLoggers() { return threadMap(TarnDeviceChain::SpecLogger); }
    ThreadMap &thrEpochLoggers() { return threadMap(TarnDeviceChain::EpochLogger); }
    ThreadMap &thrSelLoggers() { return threadMap(TarnDeviceChain::SelLogger); }
    ThreadMap &thrImpLoggers() { return threadMap(TarnDeviceChain::ImpLogger); }
    ThreadMap &thrSensLoggers() { return threadMap(TarnDeviceChain::SensLogger); }
    ThreadMap &thrClickLoggers() { return threadMap(TarnDeviceChain::ClickLogger); }
    ThreadMap &thrNoiseLoggers() { return threadMap(TarnDeviceChain::NoiseLogger); }
    QThread &fftFileThread() { return *m_fftFileThread; }
    QThread &wavFileThread() { return *m_wavFileThread; }

    // ---- device settings checks ----
    void updateMapSetup(const HylDeviceId &devId, const JobTagMap &tags, const SSetupSendOptions &options);
    void updateMapSetup(const HylDeviceId &devId, const HylJobSettings &settings,
                        const SSetupSendOptions &options);
    void checkDevDataFormat(std::shared_ptr<KvlDevice> device);
    void checkFFTLength(std::shared_ptr<KvlDevice> device);
    // Reached (queued) from a local spectrum processor whose FFT length does not fit the device.
    void checkFFTLengthId(uint32_t fftLength, HylDeviceId devId);
    void devRatesUpdate(HylDeviceId devId);
    void powerRatesUpdate();
    void setEnabledQvrCgiCon(bool enabled);
    void commentChanged(QString comment);
    void logParamsEdited();
    void signlPowerChanged();
    void updateDevStreamers();
    void updateDevStreamersById(const HylDeviceId &devId);
    void saveBuffClear();
    void StreamHeaderError(QString text, HylDeviceId devId, unsigned int rate, unsigned int delta);
    void handleSignalPower(const HylDeviceId &devId, double value);
    bool getLogWAVE() const;
    bool getLogFFT() const;

    // ---- device triggers and the epoch stream ----
    void setupTriggers(const HylDeviceId &devId, std::vector<std::shared_ptr<HylTrigger>> triggers,
                       bool enquireAfter);
    void enquireTriggers(const HylDeviceId &devId);
    void enquireTriggers();
    void clearTriggers(const HylDeviceId &devId);
    void resetDevice(const HylDeviceId &devId);
    void resetPassword(const HylDeviceId &devId);
    QMap<HylDeviceId, QString> epochLogFiles() const;
    QMap<HylDeviceId, QStringList> epochLogLists() const;
    bool hasEpochProc() const;
    void setTrigBeepAlarm(bool on);
    bool trigBeepAlarm() const;
    void setMeasEventDur(int duration);
    int measEventDur() const;
    void setShowDevTriggers(bool on);
    bool showDevTriggers() const;
    // A trigger-activity report of an epoch processor or adapter.
    void handleTrigActive(SActiveTrigger actTrig);

    // ---- sensor streams ----
    uint16_t REQ_SENSOR_DATA() const { return m_reqSensorData; }
    void sensorsStart(int duration);
    void sensorsRequest(const HylDeviceId &devId, uint16_t reqBits, int duration);
    void sensorsStreamStart(HylStreamAdapter *adapter, const HylDeviceId &devId, int duration,
                            uint16_t reqBits);
    void sensorsStreamReset(HylStreamAdapter *adapter, const HylDeviceId &devId, int duration,
                            uint16_t reqBits);
    void sensorsLog(bool on);

    // ---- noise-filter collection ----
    NOISE_FILTER_MODE noiseFiltrMode() const { return m_noiseFiltMode; }
    void setNoiseFiltrMode(NOISE_FILTER_MODE mode) { m_noiseFiltMode = mode; }
    void ambientFilterStart(bool start, bool file);
    void startNFiltCollectS();
    void startNFiltCollectF(std::shared_ptr<KvlWAVFile> wavFile, std::shared_ptr<KvlFFTFile> fftFile);
    void stopNFiltCollect(std::shared_ptr<TarnJob> job);
    void stopNFiltCollectS();
    void stopNFiltCollectF();
    KvlSpecLogger *createNoiseSpecLogger(const HylDeviceId &devId, std::shared_ptr<TarnJob> job,
                                         StreamerMap *feeders, bool deviceSpectra);
    void connectNoiseLogSpectr(KvlSpecLogger *logger, const HylDeviceId &devId);
    void disconnectNoiseLogSpectr(KvlSpecLogger *logger, const HylDeviceId &devId);
    void connectNoiseLogFFT(KvlSpecLogger *logger, const HylDeviceId &devId);
    void disconnectNoiseLogFFT(KvlSpecLogger *logger, const HylDeviceId &devId);

    // ---- local spectrum processors' settings, and audio ----
    void setBiquad_FFT(bool on);
    void resetSpectrProc();
    void clearProcBuffers();
    void enableAudio(bool on, int serial);
    void createAudioConAll(std::unique_ptr<KvlAudio> *audio, int serial, std::shared_ptr<TarnJob> job);
    void createAudioConnections(std::unique_ptr<KvlAudio> *audio, KvlLocalSpectrumProcessor *proc,
                                HylStreamAdapter *adapter, KvlWAVFile *wavFile, const HylDeviceId &devId,
                                std::shared_ptr<TarnJob> job);
    bool createStreamAudioCon();
    void stopAudio();
    int audioStreamDev() const;

    // ---- a live device's chain (TarnJobControllerChain.cpp), in the order it is built ----
    // Builds the chain the device's job settings ask for, once per connection.
    void initializeDataStreams(const HylDeviceId &devId);
    HylStreamAdapter *createStream(HylStreamType type, const HylDeviceId &devId, const HylPort &port,
                                   const QString &host);
    void connectStreamHandler(HylStreamAdapter *adapter, IStreamHandler *handler, QObject *context);
    KvlWavLogger *createWAVLoggers(const HylDeviceId &devId);
    void createOtherSensorsStream(const HylDeviceId &devId, KvlWavLogger *wavLogger, const QString &host);
    void createSensLogger(const HylDeviceId &devId, const HylStreamAdapter *adapter, SENSOR_LOG_TYPE type);
    void createWAVStreamer(const HylDeviceId &devId, KvlWavLogger *wavLogger,
                           std::shared_ptr<KvlDeviceController> controller, const QString &host);
    // The call that forgets the device's sound-exposure, impulse and click loggers registered now, for a
    // wave processor's end: they go with the processor, in their own threads, behind it.
    std::function<void()> dropWaveProcLoggers(const HylDeviceId &devId);
    KvlWaveStreamProcessor *createWAVProcessor(const HylDeviceId &devId, QThread *thread, FFTMode fftMode,
                                               WAVEMode waveMode,
                                               std::shared_ptr<KvlDeviceController> controller,
                                               bool fileStream);
    KvlLocalSpectrumProcessor *createSpectrumProc(const HylDevice &device, WAVEMode waveMode, FFTMode fftMode,
                                                  bool file);
    void connectSpectrumProc(KvlLocalSpectrumProcessor *proc);
    void createSpecFFTLoggers(const HylDeviceId &devId, QList<KvlSpecLogger *> *specLoggers);
    void createFFTStreamer(const HylDeviceId &devId, QList<KvlSpecLogger *> *specLoggers,
                           std::shared_ptr<KvlDeviceController> controller, const QString &host);
    void handleTriggersUpdated(const HylDeviceId &devId, const QString &host);
    KvlEpochProcessor *createEpochProcessor(const HylDeviceId &devId,
                                            std::shared_ptr<KvlDeviceController> controller,
                                            std::shared_ptr<HylDevice> device,
                                            KvlLocalSpectrumProcessor *specProc, HylStreamAdapter *adapter,
                                            bool localSpectra);
    // An epoch processor's spectrum period in hundredths of a second: for spectra computed locally, the
    // time between them (of a live stream or a replayed file; 25 while the rate is not known), else from the
    // device's accumulations and FFT rate; never below 1, the processor divides by it.
    static int epochUpdateRate(const HylJobSettings &settings, bool localSpectra, bool replayedFile = false);
    // Hz per bin of the spectra an epoch processor watches.
    static double epochBinWidth(const HylJobSettings &settings, bool localSpectra);

    // ---- spectrum loggers made from the job's settings ----
    KvlSpecLogger *createSpecLogger(const HylDeviceId &devId, std::shared_ptr<TarnJob> job);
    void setParamsSpecLogger(KvlSpecLogger *logger, const HylDeviceId &devId);

    // ---- file replay chains ----
    void initWAVFileStreams(KvlWAVFile *wavFile, std::shared_ptr<TarnJob> job, bool adjacent);
    void initFFTFileStreams(KvlFFTFile *fftFile, std::shared_ptr<TarnJob> job);
    void initWaveStreamProcForWAVFile(KvlWAVFile *wavFile, std::shared_ptr<TarnJob> job, HylDeviceId devId,
                                      bool adjacent);
    KvlLocalSpectrumProcessor *locSpecProcForWAVFile(KvlWAVFile *wavFile, std::shared_ptr<TarnJob> job,
                                                     HylDevice device, HylDeviceId devId,
                                                     HylStreamAdapter *adapter);
    void specLoggerForWAVFile(KvlWAVFile *wavFile, HylDeviceId devId, KvlLocalSpectrumProcessor *proc);
    void connectWAVFileStreamHandler(KvlWAVFile *wavFile, IStreamHandler *handler, QObject *context);
    void addEpochToFileStreams(KvlEpochProcessor *proc, KvlDataFile *dataFile, const HylDeviceId &devId,
                               bool localSpectra);
    // Runs done on context's thread once a replayed file's end has passed, in turn, through the threads
    // of the file's replay chains (its spectrum processors', its replay thread, its epoch processors'),
    // each time queued behind what that thread was handed before: the outputs of the file's last
    // payloads have then been handed to the GUI thread ahead of done. A thread no longer running is passed
    // over; done is dropped with context. GUI thread only.
    void afterReplayChains(KvlDataFile *file, QObject *context, std::function<void()> done);
    // The replayed file's chain (TarnReplayChain), made on first use.
    TarnReplayChain &replayChainOf(KvlDataFile *file);
    // Level scales of a replayed device's epoch processor, from the file's header. A header ratio that
    // is not positive adds no bin-width correction rather than an infinite one.
    static KvlDataScale wavFileScale(const KvlWavHeader &header, uint16_t serial, eReferenceType refType);
    static KvlDataScale fftFileScale(const KvlSpectrumFileHeader &header, eReferenceType refType);

    // ---- worker maps, read by the controller's own operations and by tests ----
    // The index the chains keep of the workers they adopt (TarnWorkerIndex): a device's newest worker of
    // each kind, until its chain lets it go or it has gone. Outside the controller only the sensor stream
    // adapters are read (getStreamers: the sensors plug-in and the main window).
    const QMap<HylDeviceId, KvlWavLogger *> &wavLoggers() const { return m_workers.wavLoggers(); }
    const QMap<HylDeviceId, KvlSpecLogger *> &specLoggers() const
    {
        return m_workers.specLoggers(TarnDeviceChain::SpecLogger);
    }
    const QMap<HylDeviceId, KvlEpochLogger *> &epochLoggers() const { return m_workers.epochLoggers(); }
    const QMap<HylDeviceId, KvlSpecLogger *> &clickLoggers() const
    {
        return m_workers.specLoggers(TarnDeviceChain::ClickLogger);
    }
    const QMap<HylDeviceId, KvlSpecLogger *> &selLoggers() const
    {
        return m_workers.specLoggers(TarnDeviceChain::SelLogger);
    }
    const QMap<HylDeviceId, KvlSpecLogger *> &impLoggers() const
    {
        return m_workers.specLoggers(TarnDeviceChain::ImpLogger);
    }
    const QMap<HylDeviceId, KvlSpecLogger *> &sensLoggers() const
    {
        return m_workers.specLoggers(TarnDeviceChain::SensLogger);
    }
    const QMap<HylDeviceId, KvlSpecLogger *> &noiseLoggers() const
    {
        return m_workers.specLoggers(TarnDeviceChain::NoiseLogger);
    }
    const QMap<HylDeviceId, KvlLocalSpectrumProcessor *> &spectrumProcs() const
    {
        return m_workers.spectrumProcs();
    }
    const QMap<HylDeviceId, KvlWaveStreamProcessor *> &waveProcs() const { return m_workers.waveProcs(); }
    const QMap<HylDeviceId, KvlEpochProcessor *> &epochProcs() const { return m_workers.epochProcs(); }
    const QList<IStreamHandler *> &spectrumHandlers() const { return m_spectrumHandlers; }
    int contrErrorCount(const HylDeviceId &devId) const { return m_contrErrorCounts.value(devId); }

signals:
    // 0-7: the job's life.
    void jobChanged();
    void stateChanged(TarnJobCtrlState state);
    void jobStarted();
    void jobStopped();
    void jobPaused();
    void jobDisconnected();
    void jobStartedConnection();
    void jobFinishedConnection();
    // 8 with the address, 9 without: discovery gave up on the device at that address.
    void duzudInquireLimit(QHostAddress hAddress = QHostAddress());
    void duzudInquireConDelay(HylDeviceId devId);
    // 11-27: commands to the stream adapters and chains (queued into their threads).
    void connectWAVStreamsRqst(HylDeviceId devId);
    void connectFFTStreamsRqst(HylDeviceId devId);
    void disconnectJobRqst();
    void startSpectrumStreams();
    void startSpectrumStreamsDevId(HylDeviceId devId, int delay);
    void startWaveStreams();
    void startWaveStreamsDevId(HylDeviceId devId, int delay);
    void startEpochStreams();
    void startEpochStreamsDevId(HylDeviceId devId, int delay);
    void startSensorsStreamsDevId(HylDeviceId devId, int delay, quint16 duration);
    void stopWaveFFTStreams();
    void stopSensorsStreams();
    void stopSensorsStreamsDevId(HylDeviceId devId);
    void stopEpochStreams();
    void signalSetDuration(quint16 duration);
    void startDataCollect(HylDeviceId devId, quint8 scanMask);
    void stopDataCollect();
    void localRecordToggled(HylStreamType sType, bool enabled);
    void remoteRecordToggled(HylStreamType sType, bool enabled);
    void fftCommentChanged(QString comment);
    // 31-35: statistics relayed from the wave processors (worker thread).
    void waveStatsReady(std::shared_ptr<SWavStatistics> stats, HylDeviceId devId);
    void impStatsReady(std::shared_ptr<SImpulseStatistics> stats, HylDeviceId devId);
    void impLengthWarning();
    void impOctStatsReady(std::shared_ptr<SImpulseOctStatistics> stats, HylDeviceId devId);
    void clickStatsReady(std::shared_ptr<SClickStatistics> stats, HylDeviceId devId);
    void jobSettingsReady(bool bAllReady);
    void jobSettingsArentReady();
    void devTimeUpdated(HylDevice hylDevice);
    void responseTimeSync(std::shared_ptr<const HylEnquireTimeSync> timeSync, std::shared_ptr<HylDevice> dev);
    void handleDuzudError(const QString &errorMes);
    // Also relayed from the stream chains' lost-connection handling (worker thread).
    void signalErrorMes(const std::string &errorMes);
    void signalDuzudSocketError(QAbstractSocket::SocketError socketError, QHostAddress hAddress);
    void signalEnableAudio(bool audioEnabled, int serialDev, int sampleRate);
    void signalJobTrigChanged();
    // 45-46: trigger reports of the epoch processors (worker thread).
    void signalTrigActive(SActiveTrigger actTrig);
    void signalTrigActiveSt(SActiveTrigger actTrig);
    void signalTrigUdated(const HylDeviceId &devId);
    void signalStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus, HylDeviceId devId);
    void signalStreamTrigStatus(std::vector<std::shared_ptr<HylTrigger>> triggers, HylDeviceId devId);
    void signalMeasEventDur(int measEventDur);
    // worker thread
    void headerError(QString errStr, HylDeviceId devId, uint rate, uint delta);
    // worker thread
    void streamErrorMsg(QString msg);
    // worker thread (relays of the processors and stream chains), or the GUI thread
    void signalTotalPower(const HylDeviceId &devId, double val);
    void signalLogPrmsEdited();
    void signalFFTLenChanged();
    void signalDataFormatNoLE24(const HylDeviceId &devId, HylWavDataFormat dataForma);
    void signalSgnlPowerSet(const CSignalPowerSettings &sgnlPowerSet);
    // worker thread (relays of the FFT stream adapters and local spectrum processors)
    void signalNoNoiseFltr(std::string msg, HylDeviceId devId);
    void signalNoiselogSopped(HylDeviceId devId);
    void signalSetShowDevTriggers(bool enabled);

public slots:
    // 61-63.
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus, HylDeviceId devId);
    void handleDuzudSocketError(QAbstractSocket::SocketError socketError, QHostAddress hAddress);
    void needToAdjustTime(HylDeviceId devId);

private:
    void createConnections();
    // The previous state, and its copy the stream adapters' threads read.
    void setPrevState(TarnJobCtrlState state);
    void resumeTimers(bool flag);
    // Shows a warning box once the current emission or loop has returned; after, when given, runs once
    // the box has been closed, while the controller lives.
    void postWarning(const QString &title, const QString &text, std::function<void()> after = {});
    // A logger that stops on a failed write (a full disk, a folder it may not write) is told to the user:
    // on the status line, in the job log and in one warning box, which the failures of other loggers
    // join while it is open rather than stacking a box each. The role names what stopped recording.
    void reportFailures(KvlWavLogger *logger, const HylDeviceId &devId);
    void reportFailures(KvlSpecLogger *logger, const HylDeviceId &devId, TarnDeviceChain::Role role);
    void reportFailures(KvlEpochLogger *logger, const HylDeviceId &devId);
    void reportLoggingFailure(const HylDeviceId &devId, TarnDeviceChain::Role role, const QString &message);
    void probeDevice(const HylDevice &device);

    // State machine (events 5 to 16) and the operations' control events.
    void dispatch(const TarnJobDeviceEvent<JobEvDeviceFound> &ev);
    void dispatch(const TarnJobConnEvent<JobEvStreamConnected> &ev);
    void dispatch(const TarnJobConnEvent<JobEvSensorStreamConnected> &ev);
    void dispatch(const TarnJobConnEvent<JobEvStreamStopped> &ev);
    void dispatch(const TarnJobConnEvent<JobEvCmdChannelOpen> &ev);
    void dispatch(const TarnJobConnEvent<JobEvJobSettings> &ev);
    void dispatch(const TarnJobConnEvent<JobEvTriggersRead> &ev);
    void st_noJob(TarnJobCtrlEvent<JobEvSetJob> ev);
    void st_pendingJob(TarnJobCtrlEvent<JobEvStop> ev);
    void st_pendingJob(TarnJobCtrlEvent<JobEvConnect> ev);
    void st_initializingJob(TarnJobCtrlEvent<JobEvStop> ev);
    void st_initializingJob(TarnJobCtrlEvent<JobEvDisconnect> ev);
    void st_initializingJob(TarnJobCtrlEvent<JobEvPause> ev);
    void st_initializingJob(TarnJobDeviceEvent<JobEvDeviceFound> ev);
    void st_initializingJob(TarnJobConnEvent<JobEvStreamConnected> ev);
    void st_initializingJob(TarnJobConnEvent<JobEvCmdChannelOpen> ev);
    void st_initializingJob(TarnJobConnEvent<JobEvJobSettings> ev);
    void st_initializingJob(TarnJobConnEvent<JobEvTriggersRead> ev);
    void st_error(TarnJobCtrlEvent<JobEvSetJob> ev);
    void st_error(TarnJobCtrlEvent<JobEvDisconnect> ev);
    void st_ready(TarnJobCtrlEvent<JobEvStart> ev);
    void st_ready(TarnJobCtrlEvent<JobEvStop> ev);
    void st_ready(TarnJobCtrlEvent<JobEvDisconnect> ev);
    void st_ready(TarnJobConnEvent<JobEvStreamConnected> ev);
    void st_ready(TarnJobConnEvent<JobEvSensorStreamConnected> ev);
    void st_ready(TarnJobConnEvent<JobEvStreamStopped> ev);
    void st_ready(TarnJobConnEvent<JobEvJobSettings> ev);
    void st_runningJob(TarnJobCtrlEvent<JobEvStop> ev);
    void st_runningJob(TarnJobCtrlEvent<JobEvDisconnect> ev);
    void st_runningJob(TarnJobCtrlEvent<JobEvPause> ev);
    void st_runningJob(TarnJobConnEvent<JobEvJobSettings> ev);
    void backToPending();
    void stopFromErrorOrRunning();
    // Enters ready when every channel is ready by the mask of the device's event (isReadyAfter) and the
    // job is not ready yet.
    void enterReadyWhen(const HylDeviceId &devId, int mask);
    // As isAllChannelsReady, for the mask an event of the device tests: the channels of the device's kind
    // hold it; those of the other kind (array or not) hold the mask their own kind is ready with, since
    // an array answers no trigger enquiry and the other devices' settings connect no streams.
    bool isReadyAfter(const HylDeviceId &devId, int mask);
    void handleStreamConnected(const TarnJobConnEvent<JobEvStreamConnected> &ev);
    void handleJobSetReady(const TarnJobConnEvent<JobEvJobSettings> &ev);
    // The stream start on jobStarted.
    void startStreamsOnJobStarted();
    void handleControllerError(const HylDeviceId &devId, HylControlError err, int code);
    void handleChannelClosed(const HylDeviceId &devId, HylChannel chan);
    void handleQvrSettingsChanged(const std::shared_ptr<KvlDevice> &device);
    void handleEnquiryAnswered(const std::shared_ptr<KvlDeviceController> &controller,
                               const KvlDevice &device, bool complete);
    void handleDeviceTriggersUpdated(const std::shared_ptr<KvlDevice> &device);
    void connectQvrReports(QvrDeviceController *controller);
    // A stream adapter lost its connection: the device's stream ports and reachability, and a message.
    void handleStreamLost(const HylDeviceId &devId);

    // One failed device is brought back on its own while the others go on (TarnJobControllerRetry.cpp).
    // Its command channel, or one of its streams that the device stopped, is asked again after the
    // retry policy's wait; the status line says what failed and when the next attempt comes.
    void retryChannel(const HylDeviceId &devId);
    void retryStream(const HylDeviceId &devId, HylPort port, const std::string &why);
    void scheduleRetry(const HylDeviceId &devId, const std::string &why);
    // Initializing, ready, running or paused: the job's devices are being connected or are connected.
    bool isConnectedState() const;
    void attemptRetry(const HylDeviceId &devId);
    void handleChannelBack(const HylDeviceId &devId);
    // A stream that sent nothing for its liveness limit was asked to start again on its connection, or
    // its connection was gone and is made anew (connectionGone); it is told back, as a retried stream
    // is, with its first second of data.
    void handleStreamSilent(const HylDeviceId &devId, HylPort port, bool connectionGone);
    // Why the device stopped the stream, as the status line tells it: the reason its last notification
    // on that stream gave (busy, logging), or a connection lost.
    std::string streamStopReason(const HylDeviceId &devId, HylPort port);
    void handleStreamBack(const HylDeviceId &devId, HylPort port);
    void endRetry(const HylDeviceId &devId);
    // The job stopped streaming: no stopped stream is started again until the job starts its streams.
    void endStreamRetries();
    // What the program does about a device, on the status line (the device named) and in the log
    // category of its area; kind groups the messages that one limit keeps from flooding. A trouble goes
    // out as signalErrorMes and a warning line, a recovery as deviceNotices()->recovered and a line of
    // information.
    enum class Notice { Trouble, Recovery };
    void deviceNotice(const HylDeviceId &devId, const char *kind, const char *area, const std::string &text,
                      Notice notice = Notice::Trouble);
    // Counts one message of the kind about the device against its episode's limit; true when it is to
    // be shown. limit, when given, points to that limit (streamed into the line, it says how many of
    // the episode were held back before this one).
    bool admitNotice(const HylDeviceId &devId, const char *kind, const KvlLogLimit **limit = nullptr);
    // An audio output that cannot play tells the user so, naming the device it plays (none: the mix of all).
    void tellWhenSilent(KvlAudio *output, const std::optional<HylDeviceId> &devId);
    // The end of a connection (a disconnection asked for by the user or the main window, every device
    // lost, a stop while connecting): every device's chain ends through its own end, side by side under
    // one deadline, and takes all it holds along; nothing of the job's devices is left running.
    void endConnection();
    // Ends the roles of every device's chain, side by side under one deadline (TarnDeviceChain::beginEnd):
    // what they hold is deleted kind by kind (stream adapters, processors, loggers) after leaving the maps,
    // then their threads end. A chain left without threads goes. The controller's end (every role) and a
    // new connection's start.
    // The chain of the device keeps the feeds handed to the call, made on whichever thread; feeds that come
    // once its chain has ended are dropped.
    std::function<void(QList<QMetaObject::Connection>)> keptByChain(const HylDeviceId &devId);
    // liveOnly: the chains of live devices only, not those of a replayed file's devices.
    void endChains(const QList<TarnDeviceChain::Role> &roles, bool liveOnly = false);
    // The stream adapter maps as the chains' index shows them.
    const StreamerMap &wavStreamers() const { return m_workers.streamers(TarnDeviceChain::WavStreamer); }
    const StreamerMap &fftStreamers() const { return m_workers.streamers(TarnDeviceChain::FftStreamer); }
    const StreamerMap &epochStreamers() const { return m_workers.streamers(TarnDeviceChain::EpochStreamer); }
    const StreamerMap &sensStreamers() const { return m_workers.streamers(TarnDeviceChain::SensStreamer); }
    // The device's chain, made on first use, with the role's thread running and shown in its map (no
    // thread for RoleCount).
    TarnDeviceChain &chainOf(const HylDeviceId &devId,
                             TarnDeviceChain::Role role = TarnDeviceChain::RoleCount);
    // The parts of a device's chain (TarnJobControllerChain.cpp) that the public wiring above calls.
    // What the device's chain is to hold under the current job; nothing without one.
    TarnDeviceChain::Description describeDevice(const HylDeviceId &devId) const;
    void createWaveProcLoggers(KvlWaveStreamProcessor *proc, const HylDeviceId &devId);
    // createWAVProcessor, for a replayed file's chain when one is given: the chain adopts the processor
    // into its replay thread as it is made.
    KvlWaveStreamProcessor *createWAVProcessorIn(TarnReplayChain *replay, const HylDeviceId &devId,
                                                 QThread *thread, FFTMode fftMode, WAVEMode waveMode,
                                                 std::shared_ptr<KvlDeviceController> controller,
                                                 bool fileStream);
    // The processors made in the chain given: a device's own, or a replayed file's (TarnReplayChain).
    KvlLocalSpectrumProcessor *createSpectrumProcIn(TarnDeviceChain &chain, const HylDevice &device,
                                                    WAVEMode waveMode, FFTMode fftMode, bool file);
    KvlEpochProcessor *createEpochProcessorIn(TarnDeviceChain *processors, const HylDeviceId &devId,
                                              std::shared_ptr<KvlDeviceController> controller,
                                              std::shared_ptr<HylDevice> device,
                                              KvlLocalSpectrumProcessor *specProc, HylStreamAdapter *adapter,
                                              bool localSpectra);
    void connectEpochRelays(KvlEpochProcessor *proc);
    // chain: the replayed file's device chain the logger is made in; null for the device's own chain.
    void createEpochLogger(TarnDeviceChain *chain, KvlEpochProcessor *proc, const HylDeviceId &devId,
                           const std::shared_ptr<TarnJob> &job, HylStreamAdapter *adapter, int updateRate);
    void updateEpochTriggers(const HylDeviceId &devId, const std::shared_ptr<HylDevice> &device);
    void createEpochStreamer(const HylDeviceId &devId, const QString &host,
                             const std::shared_ptr<HylDevice> &device);
    // Takes a chain built elsewhere as the chain of a device that has none: the thread maps show its
    // threads, and its end is the controller's.
    void placeChain(std::unique_ptr<TarnDeviceChain> chain);
    // The thread maps follow the chain's reports of its threads.
    void watchChain(TarnDeviceChain &chain);
    eReferenceType replayRefType(const std::shared_ptr<TarnJob> &job) const;
    bool replayHasProgTriggers() const;

    std::shared_ptr<TarnJob> m_job;
    TarnJobCtrlState m_state = TarnJobStateNoJob;
    TarnJobCtrlState m_prevState = TarnJobStateNoJob;
    std::shared_ptr<TarnJob> m_fileJob;
    HylDuzudAdapter m_duzudAdapter;
    HylSerialPortScanner m_serialScanner;
    DeviceMap m_devices;
    ControllerMap m_devControllers;
    QList<IStreamHandler *> m_spectrumHandlers;
    QMap<HylDeviceId, quint32> m_channelFlags;
    // The replay threads: the controller's, but one that overruns the end's deadline is left to end
    // and delete itself, as a chain's threads are; never a running thread deleted with its controller.
    QThread *m_fftFileThread = new QThread;
    QThread *m_wavFileThread = new QThread;
    CJobTableModel *m_statusModel = nullptr;
    CTimerCount m_duzudTimer;
    QTimer m_updateTimer;
    QTimer m_timeSyncTimer;
    QTimer m_resumeTimer;
    QList<QTimer *> m_pausedTimers;
    HylConnectionChecker m_connChecker;
    int m_startMode = JobStartNone;
    std::unique_ptr<KvlAudio> m_audio;
    std::unique_ptr<KvlAudio> m_fileAudio;
    QNetworkAccessManager *m_netManager = nullptr;
    std::map<HylDeviceId, double> m_cumSEL;
    std::map<HylDeviceId, double> m_cumImpSEL;
    std::map<HylDeviceId, std::shared_ptr<std::deque<double>>> m_dequeSEL;
    // One count for every device: one device's errors are never held against another.
    QMap<HylDeviceId, int> m_contrErrorCounts;
    uint16_t m_reqSensorData = 27;
    NOISE_FILTER_MODE m_noiseFiltMode = NoiseFilterOff;
    // Start time of the current run of adjacent replayed WAV files, one for every device.
    uint64_t m_adjacentRunStart = 0;

    // Beyond the job's own state: the warning-box route, and the probe retries of unreachable
    // devices, which a disconnection ends (a new connection starts a new generation).
    WarningNotifier m_warningNotifier;
    // No notifier was set: the program's own box shows the warnings.
    bool m_ownWarningBox = true;
    // The open box of recordings stopped by failed writes, what it lists and the advice under it.
    QPointer<QMessageBox> m_loggingBox;
    QStringList m_loggingFailures;
    QStringList m_loggingAdvice;
    QMap<HylDeviceId, int> m_probeDelayMs;
    uint64_t m_connGeneration = 0;
    std::shared_ptr<unsigned long> m_threadQuitWaitMs = std::make_shared<unsigned long>(kThreadQuitWaitMs);
    // The index of the chains' workers: the worker maps. Declared before the chains' state, whose ends
    // report into it.
    TarnWorkerIndex m_workers;
    // The chains and pending work of this controller alone.
    std::unique_ptr<TarnWiring::ControllerState> m_wiring;

    // Failed devices being brought back, and how far each has got.
    struct DeviceRetry
    {
        int attempts = 0;        // attempts of this episode so far
        bool scheduled = false;  // an attempt is waiting for its time
        bool channel = false;    // the command channel is to be opened again
        QList<HylPort> streams;  // streams the device stopped, to be started again
        bool resetAsked = false; // the user asked for the reset that dropped the device
        uint64_t ticket = 0;     // of the attempt waiting
    };
    QMap<HylDeviceId, DeviceRetry> m_retries;
    // Streams asked again by their liveness check that have sent nothing since.
    QMap<HylDeviceId, QList<HylPort>> m_silentStreams;
    // The last notification of each stream, until the stop it caused is told.
    std::map<std::pair<HylDeviceId, HylPort>, std::shared_ptr<HylStreamNotifyPayload>> m_stopNotices;
    TarnRetryPolicy m_retryPolicy;
    // Discovery rounds after the first sixteen enquiries found not every device.
    int m_discoveryRetries = 0;
    uint64_t m_retryTickets = 0;
    // The messages of one kind about one device come in episodes: a limit keeps a flood of them out
    // (the first few, then one in every few), and a kind that was quiet for m_noticeQuietMs starts a
    // new episode, told in full again. A device that came back starts afresh in every kind.
    struct NoticeEpisode
    {
        KvlLogLimit limit;
        int64_t lastMs = 0; // of the steady clock, when the kind last came
    };
    std::map<std::pair<HylDeviceId, std::string>, NoticeEpisode> m_noticeLimits;
    int m_noticeQuietMs = kNoticeQuietMs;
    // Ends every episode of the device's messages.
    void forgetNotices(const HylDeviceId &devId);
    TarnDeviceNotices *m_deviceNotices = new TarnDeviceNotices(this);

    friend class TestTarnJobController;
    friend class TarnJobControllerTestAccess;
};

Q_DECLARE_METATYPE(TarnJobCtrlState)
