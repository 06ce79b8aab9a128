#pragma once

#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/KvlLog.h"
#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "qtcommon/logging/KvlDataFile.h"
#include "qtcommon/logging/SActiveTrigger.h"
#include "qtcommon/settings/CReferencesSettings.h"
#include "qtcommon/settings/TarnDeviceSettings.h"
#include "qtgui/job/TarnJobController.h"
#include "tarn2app_export.h"

class CChartsSettings;
class CKvlComPlot;
class CKvlComStatsPlot;
class CModelChartPlotGridWidget;
class CSignalPowerSettings;
class CSpectrScrollBar;
class KvlDevice;
class KvlFFTPlot;
class KvlFFTFile;
class KvlImpPlotMPA;
class KvlTimeScaleWidget;
class KvlWAVFile;
class QCPColorScale;
class QAbstractButton;
class QAbstractItemModel;
class QModelIndex;
class QCustomPlot;
class QStatusBar;
class TarnJob;
enum KvlPlotType : int32_t;

// Timing and bandwidth of the spectra one device is shown with; the plots of a device are built for one
// such record, and a device whose settings no longer give the same record needs new plots.
// What the charts show (CModelChart::streamRegime): nothing, a live job's streamed spectra or
// waveforms, or a replayed spectrum log or WAV file.
enum ChartStreamRegime : unsigned {
    ChartRegimeIdle = 0,
    ChartRegimeLiveFft = 1,
    ChartRegimeLiveWav = 2,
    ChartRegimeReplayFft = 3,
    ChartRegimeReplayWav = 4,
    // Set by no part of the program; like idle, it is never kept as the last regime.
    ChartRegimeUnremembered = 5,
};

inline bool isChartLive(unsigned regime)
{
    return regime == ChartRegimeLiveFft || regime == ChartRegimeLiveWav;
}

inline bool isChartReplay(unsigned regime)
{
    return regime == ChartRegimeReplayFft || regime == ChartRegimeReplayWav;
}

// Upper display modes computed from waveforms, which spectra streaming cannot show.
inline bool displayNeedsWaveforms(unsigned fftMode)
{
    return fftMode == FFT_DISP_PKRMS || fftMode == FFT_DISP_WAVE || fftMode == FFT_DISP_IMPULSES_DB
           || fftMode == FFT_DISP_IMPULSES_UPA || fftMode == FFT_DISP_CLICK;
}

struct SChartStreamParams
{
    double fftPeriod = 0.0;    // seconds per spectrum of a device's FFT stream
    double wavPeriod = 0.0;    // seconds per spectrum computed locally from a WAV stream
    double period = 0.0;       // whichever of the two applies
    double fftBandwidth = 0.0; // bandwidth of the FFT stream in Hz
    double wavBandwidth = 0.0; // bandwidth of the local spectra in Hz
    double bandwidth = 0.0;    // whichever of the two applies
    double freqStep = 0.0;     // frequency step between two bins in Hz
    double wavLogging = 0.0;   // 1.0 when the device logs WAV, else 0.0
    double fftLogging = 0.0;   // 1.0 when the device logs FFT, else 0.0
    uint32_t accums = 0;       // accumulations per spectrum

    // Fills the record from an FFT stream of fftRate and local spectra of wavRate S/s (32000 in place of
    // a rate that is not above 0); the waveform values apply with WAV replay or waveform streaming. The
    // logging flags are left as they are.
    void calculate(double accums, double fftRate, double wavRate, int regStream, int streamRgm);
    // From the device's settings in the job (the job's stream kind when it holds none for the device);
    // nothing without a job.
    void setFromDevice(const std::shared_ptr<KvlDevice> &device, const std::shared_ptr<TarnJob> &job,
                       int streamRgm);
    // From the job's first device settings; nothing without a job or settings.
    void setFromJob(const std::shared_ptr<TarnJob> &job, int streamRgm);
    // Seconds per local spectrum of accums FFTs of a wavRate S/s waveform.
    static double calcWavPeriod(double accums, double wavRate);
};

// The model behind the Charts page: binds itself to the program's job controller as a spectrum stream
// handler, owns the grid of plots, turns the page's start, pause and stop into job operations, watches
// the stream notifications of the shown stream kind, warns about data rates the link cannot carry,
// keeps the stream regime (0 idle, 1 live spectra, 2 live waveforms, 3 spectrum file replay, 4 WAV file
// replay), the display modes and the spectrograms' colour scale, and hands the job's program-side
// settings to the file (replay) job.
//
// A child widget of the Charts page, which holds it through a std::shared_ptr and releases it in its own
// destructor. GUI thread only: the controller lives there, its statistics signals reach the model
// through automatic connections and the stream-handler calls through the controller's queued ones.
// Plots are held through guarded pointers: a plot deleted elsewhere reads as null and is skipped.
//
// The declaration order of the signals (0-21) and slots (22-32) fixes their meta-method indices.
class TARN2APP_EXPORT CModelChart
    : public QWidget
    , public IStreamHandler
{
    Q_OBJECT
    Q_INTERFACES(IStreamHandler)

public:
    using PlotMap = QMap<HylDeviceId, QPointer<CKvlComPlot>>;
    // Shows a modal warning box with one OK button; tests replace it to record title and text.
    using WarningNotifier = std::function<void(const QString &title, const QString &text)>;

    static constexpr uint32_t kMaxLinkDataRate = 192500;
    static constexpr int kRestartDelayMs = 200;
    static constexpr int kConnCheckDelayMs = 15000;
    static constexpr int kNotifyLifetimeSec = 20;
    static constexpr int kStreamErrorLifetimeSec = 15;
    static constexpr int kImpLengthLifetimeSec = 25;
    static constexpr int kLiveUpdateIntervalMs = 100;
    // Bytes of levels a device's spectrogram keeps of its two hours: with the rest of a streaming device's
    // share (its processors, plots and buffers) the program grows by at most 20 MB a device. The default
    // 1024-point spectra hold their newest twenty minutes or so exactly and older ones as the maxima of a
    // few records; longer spectra fewer minutes exactly, the rest no finer than a pixel column shows where
    // the budget allows.
    static constexpr uint64_t kSpectrogramHistoryBytes = uint64_t(8) << 20;

    CModelChart(QWidget *parent, std::shared_ptr<TarnJobController> jobController, bool vertical);
    // Stops the replayed files and a ready, running or paused job, and leaves the controller's handlers.
    ~CModelChart() override;

    // ---- IStreamHandler ----
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> payload,
                              HylDeviceId devId) override;
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId) override;
    void handleStreamDataLost(HylDeviceId devId) override;
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload> payload, HylDeviceId devId) override;
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload, HylDeviceId devId) override;
    void resetData() override;

    // ---- streaming control ----
    bool startStreaming();
    bool pauseStreaming(bool pause);
    void stopStreaming();
    void reconnectJob();
    unsigned setStreamRgm(unsigned regime);
    void changeStreamRegWAVFFT(unsigned streamSetting);
    bool checkDataRate();
    void handleImpLengthWarning();

    // ---- audio ----
    void setAudio(bool enable, int device, bool deviceChosen);
    void updateAudio();
    void setGain(double gain);
    void setLocalWAVRecording(bool on);
    void setLocalFFTRecording(bool on);

    // ---- display modes and colour scale ----
    void setRefType(eReferenceType type);
    void setRegFFTMode(FFTMode mode);
    void setRegWAVEMode(WAVEMode mode);
    // A shown job that shows neither chart gets the spectrogram below and one spectrum plot for all devices
    // above; the chart itself is left as it is.
    void ensureJobDisplays();
    void storePlotGrouping(CReferencesSettings::PlotGrouping mode);
    void storePlotSizeMode(CReferencesSettings::PlotSizeMode mode);
    // What the current job streams: waveforms, whose spectra the computer makes, or the devices' spectra.
    void setJobStreamRegime(bool waves);
    // Runs edit on the shown job's signal power bands (false without a job), or its chart look.
    bool editSignalPower(const std::function<bool(CSignalPowerSettings &power)> &edit);
    void editChartSettings(const std::function<void(CChartsSettings &chart)> &edit);
    // Whether the FFT stream's spectra pass the biquad filter, for the controller's streams.
    void setBiquadFFT(bool on);
    void createColorScale(QWidget *container, int minimum, int step);
    void setColorScale(int minimum, int step);

    // ---- jobs and devices ----
    void setJobSettings();
    void setFileJobDevices(const QList<HylDeviceId> *devices);
    bool hasQvrDevice() const;
    std::shared_ptr<KvlDevice> devBySerial(int serial) const;
    void updateDeviceScales();
    void updateDeviceScale(const std::shared_ptr<KvlDevice> &device);
    void applyDeviceScale(const HylDeviceId &devId, const KvlDataScale &scale);

    // ---- clearing and the rebuild tests ----
    void clearPlots();
    void deletePlotsOfMap(PlotMap &map);
    bool mapHasStaleDevice(const QList<HylDeviceId> &devices, const PlotMap &map) const;
    bool isDevicePlotMissing(const HylDeviceId &devId) const;
    bool devicePlotParamsChanged(const HylDeviceId &devId, const std::shared_ptr<KvlDevice> &device) const;

    // ---- setters and getters ----
    void setStatusBar(QStatusBar *statusBar) { m_statusBar = statusBar; }
    void setReplayDir(const QString &path) { m_replayDir = QDir(path); }
    void setFileJob(std::shared_ptr<TarnJob> job);
    QMap<QString, int> &playFiles() { return m_playFiles; }
    eReferenceType refType() const { return m_refType; }
    FFTMode regFFTMode() const { return m_regFFTMode; }
    WAVEMode regWAVEMode() const { return m_regWAVEMode; }
    std::shared_ptr<TarnJobController> jobController() const { return m_jobController; }
    KvlTimeScaleWidget *timeScaleWidget() const { return m_timeScale; }
    QCustomPlot *colorScaleWidget() const { return m_colorScale; }
    CModelChartPlotGridWidget *plotGridWidget() const { return m_plotGrid; }
    CSpectrScrollBar *spectrScrollBar() const { return m_spectrScrollBar; }
    unsigned streamRegime() const { return m_streamRegime; }
    unsigned lastStreamRegime() const { return m_lastStreamRegime; }
    uint8_t replayVel() const { return m_replayVel; }
    std::shared_ptr<KvlFFTFile> fftFile() const { return m_fftFile; }
    std::shared_ptr<KvlWAVFile> wavFile() const { return m_wavFile; }
    std::shared_ptr<TarnJob> fileJob() const;
    // The current job, else the file job: the one whose display settings the charts follow.
    std::shared_ptr<TarnJob> shownJob() const;
    int plotCount() const;
    bool hasPlots() const;
    double colorMin() const { return m_colorMin; }
    double colorStep() const { return m_colorStep; }
    bool autoScale() const { return m_autoScale; }
    QWidget *topWindow() const { return m_topWindow; }
    int utcOffsetHours() const { return m_utcOffsetHours; }

    // Delays of the restart after a reconnection and of the connection check after a stream
    // notification; tests shorten them.
    void setRestartDelayMs(int ms) { m_restartDelayMs = ms; }
    int restartDelayMs() const { return m_restartDelayMs; }
    void setConnCheckDelayMs(int ms) { m_connCheckDelayMs = ms; }
    int connCheckDelayMs() const { return m_connCheckDelayMs; }
    void setWarningNotifier(WarningNotifier notifier);

    // Plot maps, read by the page and the tests.
    const QList<QPointer<CKvlComPlot>> &plots() const { return m_plots; }
    PlotMap &spectrumPlots() { return m_spectrumPlots; }
    PlotMap &wavStatsPlots() { return m_wavStatsPlots; }
    PlotMap &fftPlots() { return m_fftPlots; }
    PlotMap &wavePlots() { return m_wavePlots; }
    PlotMap &impDBPlots() { return m_impDBPlots; }
    PlotMap &impMPAPlots() { return m_impMPAPlots; }
    PlotMap &octavePlots() { return m_octavePlots; }
    PlotMap &clickPlots() { return m_clickPlots; }
    QMap<CKvlComPlot *, QPointer<KvlTimeScaleWidget>> &plotTimeScales() { return m_plotTimeScales; }
    QMap<HylDeviceId, SChartStreamParams> &devPlotParams() { return m_devPlotParams; }
    SChartStreamParams &defaultPlotParams() { return m_defaultPlotParams; }
    // Registers a plot the model did not build itself (kept with the others and cleared with them).
    void registerPlot(PlotMap &map, const HylDeviceId &devId, CKvlComPlot *plot);

signals:
    void signalDataReceived(QDateTime recDateTime);
    void signalCursorReadout(QString readoutText);
    void signalFileForPlayLoaded(QMap<QString, int> playFiles, bool bSetActPage);
    void signalFileForPlayLoaded(QMap<QString, int> playFiles);
    void signalFileForPlayStarted();
    void signalFileForPlayStopped();
    void signalFileForPlayPaused();
    void signalFileForPlayResumed();
    void signalStreamRgmChanged(int sRegime);
    void signalSetUIRef(float dBRef, int refStep);
    void signalStreamRegWAVFFT(bool isWAV);
    void signalChartsBuilt();
    void signalSetWaveChart(WAVEMode wchart);
    void signalSpectrMinMaxChng(double min, double colorStep);
    void signalTotalPower(HylDeviceId devId, double val);
    void signalFFTValue(HylDeviceId devId, double val);
    void signalRegFFTChng(FFTMode regFFTMode);
    void signalRegWAVEChng(WAVEMode regWAVEMode);
    void signalSocketError();
    void signalSetCursor(QCursor cursor);
    void signalCreateEpochMesDlg();
    void signalFWFFTLenChanged();

public slots:
    void handleTrigActive(SActiveTrigger actTrig);
    void handleTriggersUpdated(HylDeviceId devId);
    void screenShot();
    void handleStreamTrigStatus(std::vector<std::shared_ptr<HylTrigger>> triggers, HylDeviceId devId);
    void spectrMinMaxChanged(double min, double max, HylDeviceId devId);
    void handleImpResetZoom(HylDeviceId devId);
    void streamErrorMsg(QString msg);
    void noNoiseFltr(std::string msg, HylDeviceId devId);
    void handleHeaderError(QString errStr, HylDeviceId devId, uint rate, uint delta);
    void spctrScroll();
    void scrollFFTDataReady(std::shared_ptr<HylStreamDataPayload> data, HylDeviceId devId);

public:
    // ---- building the plots (CModelChartBuild.cpp) ----
    // Builds the plots when the controller is ready, running or paused, every job device's settings are
    // known and the plots no longer fit the job; a settings report with changed rates reconnects instead.
    void checkBuildChartPlots(bool settingsReady);
    bool plotsNeedRebuild() const;
    void buildChartPlots();
    void setChartDisp(const HylDeviceId &devId, bool show);
    void buildDevicePlots(const QList<HylDeviceId> &devices, bool lower, bool upper);
    // One chart of each device by the display modes; the upper chart's plot by the upper mode.
    void createFFTModePlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void createSpectrumPlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void createOctavePlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void createFFTPlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void addMultipleFFT(const HylDeviceId &devId, const SChartStreamParams &params);
    void createWavStatsPlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void createWavePlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void createImpDBPlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void createImpMPAPlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void createClickPlot(const HylDeviceId &devId, const SChartStreamParams &params);
    void prepareTimeScales(const std::shared_ptr<TarnJob> &job);
    void relayoutPlots();
    void updateLayout();
    // Gives every plot's level axis the widest one's extent, and the time axes the same start.
    void alignPlotAxes();
    // Lengths of the common and the own time axes from the grid's and the canvases' widths.
    void updateTimeScaleLengths();
    void removePlot(const HylDeviceId &devId, CKvlComPlot *plot);
    void removePlots(PlotMap &map);
    void removeUpperPlots();
    // A zoom in one time plot of the vertical grid moves the common time axis and the device's others.
    void syncZoom(const HylDeviceId &devId, const QRectF &rect, int plotType, int zoomIndex);

    // ---- replay sources (CModelChartReplaySetup.cpp) ----
    // Makes the log the file job's source: reader, plot parameters and time axes from its header, the
    // controller's stream chain, plots unless it continues the previous file, then reading. False, with a
    // status text, when its header cannot be read.
    bool openWAVFile(const QString &path, bool first);
    bool openFFTFile(const QString &path, bool first);
    // At the end of a replayed file: opens the next queued file when it continues the same recording
    // (same kind, device and rate, starting where the last one ended), so that its replay chain plays
    // on. False when there is none such.
    bool continueWithNextFile();
    void setupFileJobFromHeader();
    void buildFileJobPlots();

    // ---- scales, references and time axes (CModelChartScales.cpp) ----
    void setLogScaleFFT(const QAbstractButton *button);
    void setLogScaleWAV(const QAbstractButton *button);
    void applyLogScaleFFT();
    void applyLogScaleWAV();
    // Refused (off) in display modes without spectrum plots; the button is then unchecked too.
    void setAutoScale(bool on);
    void setAutoScale(QAbstractButton *button);
    void applyAutoScale();
    void setWaveTimeLength(int seconds);
    void setDBReference(float dBRef);
    void setReferenceStep(float step);
    void applyJobReferences();
    void setTimeScaleSec(unsigned seconds, bool replot);
    void applyTimeScaleSec(bool replot);
    void applyTimeScaleLength(double seconds, bool startJob);
    void syncTimeScales();
    void replotAll();
    // The level scales of the replayed log's devices, from its header; the reference and step that show
    // the first spectrum of a replayed spectrum log (false, and the colour scale's, without one).
    void applyFileScales();
    bool autoReferenceFromFFTFile();
    // Device scales follow the job device table's changes while streaming live.
    void setJobTableModel(QAbstractItemModel *model);
    unsigned timeScaleSec() const { return m_timeScaleSec; }
    bool logScaleFFT() const { return m_logScaleFFT; }
    bool logScaleWAV() const { return m_logScaleWAV; }

    // Statistics routing, reached from the controller's signals.
    void handleWaveStats(std::shared_ptr<SWavStatistics> stats, HylDeviceId devId);
    void handleImpStats(std::shared_ptr<SImpulseStatistics> stats, HylDeviceId devId);
    void handleImpOctStats(std::shared_ptr<SImpulseOctStatistics> stats, HylDeviceId devId);
    void handleClickStats(std::shared_ptr<SClickStatistics> stats, HylDeviceId devId);
    // The pause switch of the live plots; octave plots take their own time pause.
    void setPlotsPause(bool pause);
    void setOctavePlotsPause(bool pause);
    // ---- replay files, screenshots, filters and chart-option reactions (CModelChartSlots.cpp) ----
    // The replay file dialog; the chosen files are kept with the job and loaded.
    void selectPlayFiles();
    // Replaces the files loaded for replay (each selected) and tells the page; starts or stops nothing.
    void loadPlayFiles(const QStringList &files, bool bSetActPage);
    // Stops the readers, the replay queue and the file streams; the loaded files stay.
    void stopFileReplay();
    bool replayFiles();
    // The readers take the speed at once, unless streaming live; the job keeps it.
    void setReplayVel(ReplayFILEVelocity vel);
    // Opens the next queued file once the previous one has ended; ends the replay when none is left.
    void replayNextFile();
    // Opens a WAV log (".wav" in any case) or else a spectrum log and names it in the status bar; false,
    // with a status text, when it is missing or unreadable.
    bool openPlayFile(const QString &path, bool first);
    // The end of a reader's file: the regime goes back to 0, and with nothing queued the devices' update
    // interval too, and the status line says the replay ended.
    void handleWavFileEnd();
    void handleFftFileEnd();
    void showReplayEnded();
    // A plot's cursor read-out, naming the replayed file while one is replayed.
    void showCursorReadout(const QString &readout);

    // ---- display options (CModelChartDisplay.cpp) ----
    // Rebuilds the lower and/or upper plots of the current job, else the file job (during a replay, the
    // file job's plots).
    void rebuildCharts(bool lower, bool upper);
    void changeRegFFTMode(FFTMode mode);
    void changeRegWAVEMode(WAVEMode mode);
    void rebuildWaveModePlots();
    // Switches the reference type, keeping the shown level range physically the same.
    void changeRefType(eReferenceType type);
    void applyRefType();
    // dB to add for reference type type, by the data scale of the first job device the controller knows
    // (that of a device without a sensitivity at 32000 S/s when there is none).
    float referenceOffset(eReferenceType type) const;
    void refreshPlots();
    void refreshPlotsIfAny();
    void removeOctavePlots();
    void chartOptionsApplied();
    void setNFiltCollectS(bool on);
    void setNFiltCollectF(bool on);
    void ambientFilterStart(bool on, bool forFile);
    // The ambient filter's mode for the next replay, when no file is replayed yet.
    void setNoiseFiltrMode(NOISE_FILTER_MODE mode);
    void createEpochMesDlg();
    void clearEpochLog();
    void handlePowerSettingsChanged();
    void handleRefreshRateChanged();
    void handleFFTLenChanged();
    void handleChartParamsChanged();
    int SELTimeInterval() const;
    int numBins() const;
    void commentChanged(const QString &text);
    void setTimeUTC(bool utc);
    void setTrigAlarm();
    // Interval of the periodic screenshots: at least one minute, at most what a timer holds.
    static int screenshotIntervalMs(int minutes);
    // Where screenshots go: the job's screenshot folder, else (no job, or none set) the default data folder.
    QString screenshotFolder() const;

    // Announces the data time of a payload of the device by the stream regime's clock rules.
    void emitDataReceived(const HylDeviceId &devId, int64_t seconds);
    // The FFT plot of the first key with that serial number, whatever its device type.
    KvlFFTPlot *fftPlotBySerial(uint16_t serial) const;

protected:
    // After a show or resize the time axes follow the plots' new widths.
    bool event(QEvent *event) override;

private:
    friend class CModelChartTestAccess;

    void setupWidgets(bool vertical);
    // Stops the replay readers, waits (bounded) for their threads and hands their ends on at once, so the
    // controller's replay chains are taken down behind the files' last payloads.
    void endReplayReaders();
    // A reader's end reaches reaction only behind the outputs of its file's last payloads, through the
    // controller's replay chains; an end of a replay since stopped or started anew is dropped.
    void handOnReaderEnd(KvlDataFile *file, void (CModelChart::*reaction)());
    // Runs the clean-ups the readers' ends queued for the controller's replay chains, on this thread and
    // in the controller's replay threads (which end behind them, bounded), so nothing of them is left.
    void takeDownReplayChains();
    void stopReplayTimer();
    void restoreIdleUpdateInterval();
    void initConnections();
    void status(const QString &text, unsigned level, int lifetimeSec = 0) const;
    void showWarning(const QString &title, const QString &text) const;
    void deliverEventHdr(const PlotMap &map, HylStreamType type,
                         const std::shared_ptr<HylStreamEventHeaderPayload> &payload,
                         const HylDeviceId &devId);
    void resetPlotsOfMap(const PlotMap &map);
    void replayTimeFromRecord(int64_t seconds);
    void handleDataReceived(const QDateTime &time);
    void connectionCheck(std::shared_ptr<HylStreamNotifyPayload> payload, const QString &advice,
                         const HylDeviceId &devId);
    void buildDeviceCharts(const HylDeviceId &devId, const SChartStreamParams &params, bool lower,
                           bool upper);
    void addToGrid(const HylDeviceId &devId, CKvlComPlot *plot, KvlTimeScaleWidget *ownAxis);
    void addPlotToGrid(CKvlComPlot *plot, const HylDeviceId &devId, KvlPlotType type);
    void addPlotWithTimeScale(CKvlComPlot *plot, const HylDeviceId &devId, KvlPlotType type);
    KvlTimeScaleWidget *createOwnTimeScale(CKvlComPlot *plot);
    void setupStatsPlot(CKvlComStatsPlot *plot, const HylDeviceId &devId, KvlPlotType type);
    void setupImpPlot(KvlImpPlotMPA *plot, const HylDeviceId &devId, KvlPlotType type);
    void followPlotResize(int length);
    void syncTimeScalesAfterLayout();
    bool triggersNeedRebuild(const std::shared_ptr<TarnJob> &job) const;
    bool devicePlotsStale(const std::shared_ptr<TarnJob> &job) const;
    // Each own time axis as long as its plot's data area less the axis's own allowance.
    void fitOwnTimeScales();
    void handleJobTableChanged(const QModelIndex &topLeft);
    bool headerUnreadable(const QString &path, const QString &reason);
    // The common and every own time axis count from start in steps of delta seconds.
    void showTimeFrom(const QDateTime &start, double delta);

    QList<QPointer<CKvlComPlot>> m_plots;
    std::shared_ptr<TarnJobController> m_jobController;
    CModelChartPlotGridWidget *m_plotGrid = nullptr;
    KvlTimeScaleWidget *m_timeScale = nullptr;
    QCustomPlot *m_colorScale = nullptr;
    QCPColorScale *m_colorBar = nullptr;
    // Own time axis of each plot, keyed by the plot's address (looked up only with live plots).
    QMap<CKvlComPlot *, QPointer<KvlTimeScaleWidget>> m_plotTimeScales;
    PlotMap m_spectrumPlots;
    PlotMap m_wavStatsPlots;
    PlotMap m_fftPlots;
    PlotMap m_wavePlots;
    PlotMap m_impDBPlots;
    PlotMap m_impMPAPlots;
    PlotMap m_octavePlots;
    PlotMap m_clickPlots;
    SChartStreamParams m_defaultPlotParams;
    QMap<HylDeviceId, SChartStreamParams> m_devPlotParams;
    std::map<HylDeviceId, std::pair<double, double>> m_spectrMinMax;
    bool m_autoScale = false;
    bool m_logScaleFFT = false;
    bool m_logScaleWAV = false;
    std::shared_ptr<KvlFFTFile> m_fftFile;
    std::shared_ptr<KvlWAVFile> m_wavFile;
    QMap<QString, int> m_playFiles;
    QDir m_replayDir{QString()};
    QTimer m_replayTimer;
    QStringList m_replayQueue;
    // What the files of this replay said of what they did not play, repeated when the replay ends.
    QStringList m_replayNotes;
    // Counts the replays started or stopped: an end relayed from an earlier one is stale.
    uint64_t m_replayRun = 0;
    FFTMode m_regFFTMode{0};
    WAVEMode m_regWAVEMode{0};
    eReferenceType m_refType{0};
    uint32_t m_statsCapacity = 7200;
    double m_colorMin = 12.0;
    double m_colorMinBase = 0.0;
    double m_colorStep = 48.0;
    QStatusBar *m_statusBar = nullptr;
    unsigned m_streamRegime = 0;
    // A two-channel stream sends its frames many times a second: the note that they are not shown is
    // written once, then once in every thousand frames.
    KvlLogLimit m_multiChannelLog{1, 1000};
    unsigned m_lastStreamRegime = 0;
    uint8_t m_replayVel = 0;
    uint32_t m_timeScaleSec = 60;
    int m_utcOffsetHours = 0;
    QTimer m_screenshotTimer;
    QWidget *m_topWindow = nullptr;
    CSpectrScrollBar *m_spectrScrollBar = nullptr;
    int m_restartDelayMs = kRestartDelayMs;
    int m_connCheckDelayMs = kConnCheckDelayMs;
    WarningNotifier m_warningNotifier;
    bool m_screenshotFailed = false; // a failed save was reported; quiet until one succeeds
    // Context of the connections that forget a plot's own time axis when the plot goes: it goes with the
    // members, before the widget base deletes the plots.
    QObject m_ownAxisContext;
};
