// Replay of recorded files through the charts: the files loaded for replay, stopping, and the end of
// the readers.

#include "app/chart/CModelChart.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QFileInfo>

#include <limits>

#include "app/chart/CSpectrScrollBar.h"
#include "app/chart/ReplayStatusLine.h"
#include "common/KvlLog.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"

namespace {

// A replay reader told to stop ends at its next tick; a reader stuck longer is left to end on its own.
constexpr unsigned long kReaderJoinMs = 5000;
constexpr int kIdleUpdateIntervalMs = 60000;
// While files replay the devices' periodic update is suspended.
constexpr unsigned kReplayUpdateIntervalMs = std::numeric_limits<int>::max();
constexpr int kReplayTickMs = 100;

QString missingFileText(const QString &name)
{
    return QStringLiteral("Couldn't open the file: ") + name
           + QStringLiteral(". Check if file exists in this place.");
}

} // namespace

bool CModelChart::replayFiles()
{
    if (m_playFiles.isEmpty()) {
        if (m_streamRegime != ChartRegimeIdle)
            setStreamRgm(ChartRegimeIdle);
        return false;
    }
    ++m_replayRun;
    if (isChartReplay(m_streamRegime)) {
        // Play pressed again while files play: the running replay's readers and chains end first, as at a
        // stop, so the new replay never hands its files to threads that are being taken down.
        stopReplayTimer();
        endReplayReaders();
        takeDownReplayChains();
    }
    m_spectrScrollBar->resetRange();
    setJobSettings();
    fileJob()->clearJobChannels();
    m_replayQueue.clear();
    m_replayNotes.clear();
    QString missing;
    for (auto it = m_playFiles.cbegin(); it != m_playFiles.cend(); ++it) {
        if (it.value() == 0)
            continue;
        if (QFileInfo::exists(it.key())) {
            m_replayQueue.append(it.key());
        } else {
            missing = missingFileText(QFileInfo(it.key()).fileName());
            status(missing, 3);
        }
    }
    if (m_replayQueue.isEmpty()) {
        stopFileReplay();
        if (!missing.isEmpty())
            status(missing, 3);
        return false;
    }
    const bool opened = openPlayFile(m_replayQueue.takeFirst(), true);
    if (!m_replayQueue.isEmpty()) {
        connect(&m_replayTimer, &QTimer::timeout, this, &CModelChart::replayNextFile, Qt::UniqueConnection);
        m_replayTimer.setInterval(kReplayTickMs);
        m_replayTimer.start();
    }
    // A replay has started when the first file plays or another waits for the next tick; a lone file that
    // could not be opened leaves nothing playing.
    return opened || !m_replayQueue.isEmpty();
}

void CModelChart::replayNextFile()
{
    // A file is being replayed, or the replay is paused.
    if (isChartReplay(m_streamRegime))
        return;
    if (!m_replayQueue.isEmpty()) {
        // A file that cannot be opened is skipped; the next one is tried at the next tick.
        if (!openPlayFile(m_replayQueue.takeFirst(), false))
            setStreamRgm(ChartRegimeIdle);
        return;
    }
    stopReplayTimer();
    takeDownReplayChains();
    setOctavePlotsPause(true);
    restoreIdleUpdateInterval();
    showReplayEnded();
}

void CModelChart::showReplayEnded()
{
    // The line said a file was being replayed, in the colour of a running replay: it would go on saying so.
    // What a file said of what it did not play would be gone with that line: the end repeats it.
    if (m_replayNotes.isEmpty())
        status(tr("Files Replaying ended."), 0);
    else
        status(tr("Files Replaying ended.") + u' ' + m_replayNotes.join(QStringLiteral("; ")), 2);
}

bool CModelChart::openPlayFile(const QString &path, bool first)
{
    if (path.isEmpty()) {
        status(missingFileText(path), 3);
        setStreamRgm(ChartRegimeIdle);
        return false;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        setStreamRgm(ChartRegimeIdle);
        status(missingFileText(info.fileName()), 3);
        return false;
    }
    const bool wav = info.suffix().toUpper() == QLatin1String("WAV");
    if (!(wav ? openWAVFile(path, first) : openFFTFile(path, first)))
        return false;
    const QString line
        = wav ? ReplayStatusLine::forWavLog(
              info.fileName(), m_wavFile->header().get(), int(m_wavFile->channelDevices().size()),
              m_wavFile->hostDevId().serialNo(), m_wavFile->devId(0)->serialNo(), m_wavFile->sampleRate())
              : ReplayStatusLine::forSpectrumLog(info.fileName(), m_fftFile->fileHeader().get());
    if (!line.isEmpty())
        status(line, 1);
    m_jobController->setUpdateTimerInterval(kReplayUpdateIntervalMs, false);
    emit signalFileForPlayStarted();
    return true;
}

void CModelChart::handOnReaderEnd(KvlDataFile *file, void (CModelChart::*reaction)())
{
    // The regime goes back (and a queued file rebuilds the plots) only once the file's last spectra and
    // statistics have reached the plots, whatever the replay speed.
    const uint64_t run = m_replayRun;
    m_jobController->afterReplayChains(file, this, [this, run, reaction] {
        if (run == m_replayRun)
            (this->*reaction)();
    });
}

void CModelChart::handleWavFileEnd()
{
    if (m_streamRegime != ChartRegimeIdle)
        setStreamRgm(ChartRegimeIdle);
    // The next file follows at once, so a queue plays in the time its samples span, and the queue's last
    // file ends it; the replay timer only passes over files that cannot be opened.
    if (m_replayTimer.isActive()) {
        replayNextFile();
        return;
    }
    setOctavePlotsPause(true);
    restoreIdleUpdateInterval();
    showReplayEnded();
}

void CModelChart::handleFftFileEnd()
{
    if (m_streamRegime != ChartRegimeIdle)
        setStreamRgm(ChartRegimeIdle);
    if (m_replayTimer.isActive()) {
        replayNextFile();
        return;
    }
    restoreIdleUpdateInterval();
    showReplayEnded();
}

void CModelChart::showCursorReadout(const QString &readout)
{
    if (!isChartReplay(m_streamRegime)) {
        status(readout, 0);
        return;
    }
    const QString path = m_streamRegime == ChartRegimeReplayWav
                             ? (m_wavFile ? m_wavFile->fileName() : QString())
                             : (m_fftFile ? m_fftFile->fileName() : QString());
    status(ReplayStatusLine::cursorReadout(QFileInfo(path).fileName(), readout), 1);
}

void CModelChart::stopReplayTimer()
{
    m_replayTimer.stop();
    disconnect(&m_replayTimer, &QTimer::timeout, this, &CModelChart::replayNextFile);
}

void CModelChart::restoreIdleUpdateInterval()
{
    if (m_jobController->updateTimerInterval() != kIdleUpdateIntervalMs)
        m_jobController->setUpdateTimerInterval(kIdleUpdateIntervalMs, false);
}

void CModelChart::loadPlayFiles(const QStringList &files, bool bSetActPage)
{
    m_playFiles.clear();
    for (const QString &file : files)
        m_playFiles.insert(file, 1);
    emit signalFileForPlayLoaded(m_playFiles, bSetActPage);
    emit signalStreamRgmChanged(static_cast<int>(m_streamRegime));
}

void CModelChart::endReplayReaders()
{
    for (KvlDataFile *file :
         {static_cast<KvlDataFile *>(m_fftFile.get()), static_cast<KvlDataFile *>(m_wavFile.get())}) {
        // The reader's last payloads and its end are handed on before the controller's clean-ups.
        if (file && !file->stopReader(QDeadlineTimer(kReaderJoinMs)))
            KVL_WARNING("chart") << "replay reader did not end within " << kReaderJoinMs << " ms";
    }
}

void CModelChart::takeDownReplayChains()
{
    // The clean-ups queued on this thread, then those queued into the replay threads, which end behind
    // them and queue their last removals back here.
    QCoreApplication::sendPostedEvents(m_jobController.get(), QEvent::MetaCall);
    m_jobController->stopFilesStreamThreads();
    QCoreApplication::sendPostedEvents(m_jobController.get(), QEvent::MetaCall);
}

void CModelChart::stopFileReplay()
{
    stopReplayTimer();
    m_replayQueue.clear();
    endReplayReaders();
    // The stop does what the readers' ends would.
    ++m_replayRun;
    setOctavePlotsPause(true);
    if (m_streamRegime != ChartRegimeIdle)
        setStreamRgm(ChartRegimeIdle);
    emit signalFileForPlayStopped();
    takeDownReplayChains();
    if (const std::shared_ptr<TarnJob> file = fileJob())
        file->clearJobChannels();
    status(tr("Files Replaying stopped."), 0);
    restoreIdleUpdateInterval();
}

void CModelChart::setReplayVel(ReplayFILEVelocity vel)
{
    m_replayVel = vel;
    // While live streaming the readers take the speed when the next file is opened.
    if (!isChartLive(m_streamRegime)) {
        if (m_fftFile)
            m_fftFile->setReplayVel(vel, 1);
        if (m_wavFile)
            m_wavFile->setReplayVel(vel, 1);
    }
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->setReplayVel(vel);
}
