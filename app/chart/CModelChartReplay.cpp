// Replay of recorded files through the charts: the files loaded for replay, stopping, and the end of
// the readers.

#include "app/chart/CModelChart.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "common/KvlLog.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"

namespace {

// A replay reader told to stop ends at its next tick; a reader stuck longer is left to end on its own.
constexpr unsigned long kReaderJoinMs = 5000;
constexpr int kIdleUpdateIntervalMs = 60000;

} // namespace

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
        if (!file)
            continue;
        file->processStop();
        if (KvlDataThread *reader = file->reader()) {
            if (!reader->wait(QDeadlineTimer(kReaderJoinMs)))
                KVL_WARNING("chart") << "replay reader did not end within " << kReaderJoinMs << " ms";
        }
        // The reader's end reaches its player queued; the controller's clean-ups must not wait for it.
        QCoreApplication::sendPostedEvents(file, QEvent::MetaCall);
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
    m_replayTimer.stop();
    m_replayQueue.clear();
    endReplayReaders();
    setOctavePlotsPause(true);
    if (m_streamRegime != 0)
        setStreamRgm(0);
    emit signalFileForPlayStopped();
    takeDownReplayChains();
    if (const std::shared_ptr<TarnJob> file = fileJob())
        file->clearJobChannels();
    status(tr("Files Replaying stopped."), 0);
    if (m_jobController->updateTimerInterval() != kIdleUpdateIntervalMs)
        m_jobController->setUpdateTimerInterval(kIdleUpdateIntervalMs, false);
}

void CModelChart::setReplayVel(ReplayFILEVelocity vel)
{
    m_replayVel = vel;
    // While live streaming the readers take the speed when the next file is opened.
    if (m_streamRegime != 1 && m_streamRegime != 2) {
        if (m_fftFile)
            m_fftFile->setReplayVel(vel, 1);
        if (m_wavFile)
            m_wavFile->setReplayVel(vel, 1);
    }
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->setReplayVel(vel);
}
