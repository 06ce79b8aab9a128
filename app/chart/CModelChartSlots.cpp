// The chart model's smaller operations: the replay file choice, screenshots, the noise- and ambient-filter
// switches, the reactions to changed chart options, UTC display, scrolling of paused plots and the number
// of spectrum bins.
#include "app/chart/CModelChart.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include <cmath>
#include <limits>

#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "plots/CKvlComPlot.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlImpPlotMPA.h"
#include "plots/KvlOctavePlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "plots/KvlWavePlot.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"

namespace {

constexpr int kScreenshotErrorLifetimeSec = 15;

bool isSpectrumType(HylStreamType type)
{
    return type == HylStreamSpectrum || type == HylStreamSpectrumScan;
}

// The rectangle that grabWindow(0, ...) of the screen takes for a rectangle in desktop coordinates. The
// X11 root window and the offscreen platform's desktop span every screen, so desktop coordinates serve
// as they are; elsewhere window 0 stands for the screen itself, whose origin is then subtracted.
QRect screenGrabRect(const QScreen *screen, const QRect &desktopRect)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || platform == QLatin1String("offscreen"))
        return desktopRect;
    // For a screen whose origin is at 1920, 0, a window at 2000, 100 is grabbed from 80, 100.
    return desktopRect.translated(-screen->geometry().topLeft());
}

} // namespace

// ---- event hook and destruction ----

bool CModelChart::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    // The base class handles the event first. Show and Resize are then reported as handled
    // whatever it returned, while other events keep its result.
    const bool result = QWidget::event(event);
    if (type == QEvent::Show || type == QEvent::Resize) {
        // The common time axes are as long as the plots' data areas, which only a laid-out page knows.
        syncTimeScales();
        syncTimeScalesAfterLayout();
        return true;
    }
    return result;
}

// ---- replay files ----

void CModelChart::selectPlayFiles()
{
    const std::shared_ptr<TarnJob> job = shownJob();
    QString start;
    // The job's replay folder goes before the chart's own one. If the folder no longer exists,
    // start stays empty and Qt picks the directory.
    const QDir startDir = job ? QDir(job->jobReplayDir()) : m_replayDir;
    if (startDir.exists())
        start = startDir.absolutePath();

    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Select Files to Replay"), start,
                                                            tr("WAV/FFT (*.wav *.txt)"));
    // Cancelling the dialog gives an empty list, and neither the stored folder nor the loaded
    // files change.
    if (files.isEmpty())
        return;

    const QString folder = QFileInfo(files.first()).absolutePath();
    // The folder is remembered where it was read from: in the job if there is one, otherwise in
    // the chart, which doesn't store the file list.
    if (job) {
        job->setJobReplayDir(folder);
        job->setReplayFiles(files);
    } else {
        m_replayDir = QDir(folder);
    }
    loadPlayFiles(files, true);
    status(tr("Files for Replaying loaded."), 0);
}

void CModelChart::clearEpochLog()
{
    if (m_fftFile)
        m_fftFile->clearEpochLog();
    if (m_wavFile)
        m_wavFile->clearEpochLog();
}

// ---- plots after changed detection settings ----

void CModelChart::refreshPlotsIfAny()
{
    // Only the statistics plots are asked; a page without them isn't refreshed, whatever other
    // plots it shows.
    if (!m_wavStatsPlots.isEmpty())
        refreshPlots();
}

void CModelChart::removeOctavePlots()
{
    if (!m_impDBPlots.isEmpty())
        refreshPlots();
    // Removal comes last, so it works on the octave plots as the refresh has left them.
    removePlots(m_octavePlots);
}

void CModelChart::chartOptionsApplied() {}

// ---- filters, epochs and the job controller's forwards ----

void CModelChart::setNFiltCollectS(bool on)
{
    if (on)
        m_jobController->startNFiltCollectS();
    else
        m_jobController->stopNFiltCollectS();
}

void CModelChart::setNFiltCollectF(bool on)
{
    // The file members are passed as they stand, and either may be null when no such file is
    // loaded.
    if (on)
        m_jobController->startNFiltCollectF(m_wavFile, m_fftFile);
    else
        m_jobController->stopNFiltCollectF();
}

void CModelChart::ambientFilterStart(bool on, bool forFile)
{
    m_jobController->ambientFilterStart(on, forFile);
}

void CModelChart::setNoiseFiltrMode(NOISE_FILTER_MODE mode)
{
    m_jobController->setNoiseFiltrMode(mode);
}

void CModelChart::createEpochMesDlg()
{
    emit signalCreateEpochMesDlg();
}

void CModelChart::handlePowerSettingsChanged()
{
    m_jobController->signlPowerChanged();
}

void CModelChart::commentChanged(const QString &text)
{
    m_jobController->commentChanged(text);
}

// ---- changed chart options ----

void CModelChart::handleRefreshRateChanged()
{
    // Only a live job restarts; a file job's refresh rate applies to the next replay.
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    // currentJob() is asked rather than shownJob(), since only a job that streams waves can be
    // reconnected. The refresh rate matters here just for the spectrogram, so other wave modes run
    // on undisturbed.
    if (job && job->regComStream() == TarnDeviceSettings::StreamWaves
        && m_regWAVEMode == WAVE_DISP_SPECTROGRAM) {
        reconnectJob();
    } else if (m_streamRegime == ChartRegimeReplayWav && m_regWAVEMode == WAVE_DISP_SPECTROGRAM) {
        // The running replay has to end before replayFiles() starts it again with the new rate.
        stopFileReplay();
        replayFiles();
    }
}

// A live wave job is reconnected in any display mode, unlike after a change of refresh rate. A WAV
// replay is only stopped, not restarted, and only if it shows spectra and the two parameter sets
// differ: with 1024 and 4096 points it stops, with 1024 in both it runs on.
void CModelChart::handleFFTLenChanged()
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (job && job->regComStream() == TarnDeviceSettings::StreamWaves) {
        reconnectJob();
        return;
    }
    if (m_streamRegime == ChartRegimeReplayWav
        && (m_regWAVEMode == WAVE_DISP_SPECTROGRAM || m_regFFTMode <= FFT_DISP_MULTIPLE_FFT)
        && FFT_Params_FFT.snapshot().ptsPerFft != FFT_Params_WAV.snapshot().ptsPerFft)
        stopFileReplay();
}

void CModelChart::handleChartParamsChanged()
{
    // Chart parameters are handled like a new FFT length, but only while statistics or impulse
    // plots exist.
    if (!m_wavStatsPlots.isEmpty() || !m_impDBPlots.isEmpty() || !m_impMPAPlots.isEmpty())
        handleFFTLenChanged();
}

int CModelChart::SELTimeInterval() const
{
    const std::shared_ptr<TarnJob> job = shownJob();
    // Without a job the interval is 10.
    return job ? job->SELSettings().timeInterval() : 10;
}

// The source depends on the regime: an FFT replay uses the plot parameters if they are plausible,
// a WAV replay the WAV parameter set, and otherwise the stream kind of the current job decides, or
// that of the file job if there is no current one. With neither job the WAV set is used.
int CModelChart::numBins() const
{
    const SChartStreamParams &p = m_defaultPlotParams;
    if (m_streamRegime == ChartRegimeReplayFft) {
        // The lower bound on the step keeps the division away from zero, and a bandwidth above the
        // step makes the result at least 1. A bandwidth of 1000 with a step of 300 gives 3.33, cut
        // to 3 bins.
        if (p.fftBandwidth > p.freqStep && p.freqStep > 0.01)
            return static_cast<int>(std::trunc(p.fftBandwidth / p.freqStep));
        return static_cast<int>(FFT_Params_FFT.snapshot().numBins);
    }
    if (m_streamRegime == ChartRegimeReplayWav)
        return static_cast<int>(FFT_Params_WAV.snapshot().numBins);
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    const std::shared_ptr<TarnJob> file = m_jobController->fileJob();
    const bool spectra = job ? job->regComStream() == TarnDeviceSettings::StreamSpectra
                             : (file && file->regComStream() == TarnDeviceSettings::StreamSpectra);
    return static_cast<int>((spectra ? FFT_Params_FFT : FFT_Params_WAV).snapshot().numBins);
}

// ---- time display and trigger alarm ----

void CModelChart::setTimeUTC(bool utc)
{
    // Without a shown job the axes keep their setting too, so they don't drift from what a job has
    // stored.
    const std::shared_ptr<TarnJob> job = shownJob();
    if (!job)
        return;
    job->setTimeUTC(utc);
    m_timeScale->setUTCTime(utc);
    for (const QPointer<KvlTimeScaleWidget> &axis : std::as_const(m_plotTimeScales)) {
        if (axis)
            axis->setUTCTime(utc);
    }
}

void CModelChart::setTrigAlarm()
{
    const std::shared_ptr<TarnJob> job = shownJob();
    if (!job)
        return;
    // The plots beep only while no epoch processing is present. The flag is pushed to them, so
    // this has to be called again when either condition changes.
    const bool alarm = job->epochSettings().trigBeepAlarm() && !m_jobController->hasEpochProc();
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_fftPlots)) {
        if (auto *fft = qobject_cast<KvlFFTPlot *>(plot.data()))
            fft->setTrigAlarm(alarm);
    }
}

void CModelChart::handleImpResetZoom(HylDeviceId devId)
{
    if (!shownJob())
        return;
    // value() gives a null pointer for a device without a spectrogram, and the cast then skips the
    // reset.
    if (auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(m_spectrumPlots.value(devId).data()))
        spectrogram->resetToFirstZoomStack();
}

// ---- pausing and scrolling ----

void CModelChart::spctrScroll()
{
    CSpectrScrollBar *bar = m_spectrScrollBar;
    // A maximum of 0 means that there is nothing to scroll through.
    if (bar->maximum() == 0)
        return;
    // The distance back from the newest position: a spin maximum of 100 and a value of 70 give 30.
    // The wave plots take this distance, the spectrograms the raw bar value, and the statistics
    // and impulse plots a time worked out from their own maximum.
    const double back = bar->spinMaximum() - bar->spinValue();
    bool spectraScrolled = false;
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_spectrumPlots)) {
        if (auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(plot.data())) {
            spectrogram->scroll(bar->value());
            spectraScrolled = true;
        }
    }
    if (spectraScrolled) {
        // With a last time of 5000 and 30.5 back, the result 4969.5 is cut to 4969. The common
        // axis moves only if a spectrogram was scrolled.
        const auto seconds = static_cast<qint64>(std::trunc(static_cast<double>(bar->lastTime()) - back));
        m_timeScale->updateDateTime(dateTimeFromSecs(seconds, true));
    }

    const auto shown = [this](const HylDeviceId &devId) {
        // The last regime is used, not m_streamRegime. A live device must still have plot
        // parameters and a replayed one must be in the WAV file; in other regimes no statistics or
        // impulse plot scrolls. Spectrograms and wave plots don't go through this test.
        switch (m_lastStreamRegime) {
        case ChartRegimeLiveFft:
        case ChartRegimeLiveWav:
            return m_devPlotParams.contains(devId);
        case ChartRegimeReplayWav:
            return m_wavFile && m_wavFile->containsDevId(devId);
        default:
            return false;
        }
    };
    for (auto it = m_wavStatsPlots.constBegin(); it != m_wavStatsPlots.constEnd(); ++it) {
        auto *stats = qobject_cast<KvlWavStatsPlot *>(it.value().data());
        if (stats && shown(it.key()))
            stats->scroll(bar->scrollTime(stats->maxTime()));
    }
    for (const PlotMap *map : {&m_impDBPlots, &m_impMPAPlots}) {
        for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
            auto *imp = qobject_cast<KvlImpPlotMPA *>(it.value().data());
            if (imp && shown(it.key()))
                imp->scroll(bar->scrollTime(imp->maxTime()));
        }
    }
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_wavePlots)) {
        if (auto *wave = qobject_cast<KvlWavePlot *>(plot.data()))
            wave->scroll(back);
    }
}

void CModelChart::scrollFFTDataReady(std::shared_ptr<HylStreamDataPayload> data, HylDeviceId devId)
{
    if (!data)
        return;
    // In this mode the first plot draws the spectra of several devices, so it gets the data
    // whatever the device, along with the device ID to tell them apart.
    if (m_regFFTMode == FFT_DISP_MULTIPLE_FFT && !m_fftPlots.isEmpty()) {
        if (auto *first = qobject_cast<KvlFFTPlot *>(m_fftPlots.first().data()))
            first->handleStreamData(data, devId);
        return;
    }
    if (!isSpectrumType(data->m_streamType))
        return;
    // A device without an FFT plot gives a null pointer here, and its data is dropped.
    if (auto *fft = qobject_cast<KvlFFTPlot *>(m_fftPlots.value(devId).data()))
        fft->handleStreamData(data, devId);
}

// ---- screenshots ----

int CModelChart::screenshotIntervalMs(int minutes)
{
    // A period under a minute would grab and write the window without pause.
    const qint64 ms = qint64(std::max(minutes, 1)) * 60000;
    return static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

QString CModelChart::screenshotFolder() const
{
    // An empty folder is the default one: a path made from it would lie at the file-system root.
    const std::shared_ptr<TarnJob> job = shownJob();
    const QString folder = job ? job->logSettings().screenshotDir() : QString();
    return folder.isEmpty() ? defaultDataFolder() : folder;
}

void CModelChart::screenShot()
{
    if (!m_topWindow)
        return;
    QScreen *screen = widgetScreen(this);
    // The window with its title bar: the frame's top where the window system draws one.
    const QRect window = m_topWindow->geometry();
    const QRect frame = m_topWindow->frameGeometry();
    // Only the top edge comes from the frame: with the content at 130 and the frame at 100 the
    // picture starts at 100. The sides and the bottom follow the content, so frame borders there
    // are left out.
    const QRect desktopRect(QPoint(window.left(), std::min(frame.top(), window.top())), window.bottomRight());
    const QRect grabRect = screenGrabRect(screen, desktopRect);
    const QPixmap picture
        = screen->grabWindow(0, grabRect.x(), grabRect.y(), grabRect.width(), grabRect.height());

    const QString folder = screenshotFolder();
    // The time stamp runs from year to second with fixed widths, so sorting by name also sorts by
    // time.
    const QString path = folder + QStringLiteral("/Screenshot_")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"))
                         + QStringLiteral(".png");
    // The steps stop at the first failure: an empty grab creates no folder. mkpath() also succeeds
    // when the folder is already there.
    const bool saved = !picture.isNull() && QDir().mkpath(folder) && picture.save(path);
    if (saved) {
        // Resetting the flag lets the next failure show its message again.
        m_screenshotFailed = false;
        return;
    }
    // Periodic screenshots fail alike: one message until a save succeeds again.
    if (!m_screenshotFailed)
        status(tr("Screenshot couldn't be saved: ") + QDir::toNativeSeparators(path), 3,
               kScreenshotErrorLifetimeSec);
    m_screenshotFailed = true;
}
