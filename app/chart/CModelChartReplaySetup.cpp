// A replayed WAV or spectrum log made the source of the file job: its reader, the plot parameters and
// time axes from its header, whether it continues the previous file, and the plots for it.

#include "app/chart/CModelChart.h"

#include <QFileInfo>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/chart/ReplayHeaderNumbers.h"
#include "app/chart/ReplayStatusLine.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "plots/KvlTimeScaleDraw.h"
#include "plots/KvlTimeScaleWidget.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"

namespace {

// A file continues the previous one when it starts at most a second after the time the reading of the
// previous one had reached.
bool continuesAt(long long start, long long reached)
{
    // The difference counts both ways, so a small overlap passes as well as a small gap: with
    // reached at 1000, starts of 999, 1000 and 1001 continue the file, while 998 and 1002 do not.
    return std::llabs(start - reached) <= 1;
}

} // namespace

// Common failure exit of openWAVFile and openFFTFile. Both switch to their replay regime before
// they read the header, so a failed read has to put the regime back to idle here. The result is
// always false, which lets the callers return this call directly.
bool CModelChart::headerUnreadable(const QString &path, const QString &reason)
{
    if (m_streamRegime != ChartRegimeIdle)
        setStreamRgm(ChartRegimeIdle);
    // The reader's reason tells the user what to look for in the file.
    status(QStringLiteral("Error reading of the file: ") + path
               + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
           3);
    return false;
}

// Gives the shared time axis and the axes of the single plots the same start and the same step, so
// they stay aligned. Plot axes are held through guarded pointers and those already destroyed are
// skipped; m_timeScale is used unchecked and must exist.
void CModelChart::showTimeFrom(const QDateTime &start, double delta)
{
    QList<KvlTimeScaleWidget *> axes{m_timeScale};
    for (const QPointer<KvlTimeScaleWidget> &axis : std::as_const(m_plotTimeScales)) {
        if (axis)
            axes.append(axis);
    }
    for (KvlTimeScaleWidget *axis : axes) {
        axis->updateDateTime(start);
        axis->timeScaleDraw()->setDelta(delta);
    }
}

// Installed as the continuation of both readers. It opens the next queued file in the running
// replay only if that file is of the same kind, device and sample rate and starts where the
// current one has got to. Each refusal before the last line leaves the queue untouched, so
// replayNextFile can still take the file in the ordinary way.
bool CModelChart::continueWithNextFile()
{
    if (m_replayQueue.isEmpty() || !isChartReplay(m_streamRegime))
        return false;
    const QString &next = m_replayQueue.first();
    const bool wav = QFileInfo(next).suffix().toUpper() == QLatin1String("WAV");
    // Each kind has its own reader and regime, so a WAV file queued behind a spectrum log, or the
    // reverse, never continues it.
    if (wav != (m_streamRegime == ChartRegimeReplayWav))
        return false;
    // The next file's header, read aside: the player keeps the last one's until the next file opens.
    if (wav) {
        KvlWAVFile peek(next);
        peek.setAdaptFftLength(false);
        // The order of the tests matters: headerPrepare has to succeed before the device,
        // channels, rate and start time of the peeked file mean anything, and m_wavFile is checked
        // before it is used.
        if (!m_wavFile || !peek.headerPrepare(true) || *peek.devId(0) != *m_wavFile->devId(0)
            || peek.channelDevices() != m_wavFile->channelDevices()
            || peek.sampleRate() != m_wavFile->sampleRate()
            || !continuesAt(peek.timestamp(), m_wavFile->curTime()))
            return false;
    } else {
        KvlFFTFile peek(next);
        // Null when there is no reader or it has no header yet; the first test below then refuses
        // before anything is dereferenced.
        const std::shared_ptr<KvlSpectrumFileHeader> current = m_fftFile ? m_fftFile->fileHeader() : nullptr;
        if (!current || !peek.headerPrepare(true) || !(peek.fileHeader()->devId() == current->devId())
            || peek.fileHeader()->sampleRate() != current->sampleRate()
            || !continuesAt(static_cast<long long>(peek.fileHeader()->startDt()), m_fftFile->curTime()))
            return false;
    }
    // From here the file has left the queue, even if opening it fails. The reference next is no
    // longer valid after takeFirst, so the taken path itself is passed on.
    return openPlayFile(m_replayQueue.takeFirst(), false);
}

bool CModelChart::openWAVFile(const QString &path, bool first)
{
    // One reader serves all WAV files. Its connections are made only when it is created, so
    // opening further files does not make the slots run several times; later files just change the
    // name.
    if (!m_wavFile) {
        m_wavFile = std::make_shared<KvlWAVFile>(path);
        m_wavFile->setContinuation([this] { return continueWithNextFile(); });
        connect(m_wavFile.get(), &KvlWAVFile::signalFWFFTLenChanged, this,
                &CModelChart::signalFWFFTLenChanged);
        connect(m_wavFile.get(), &KvlDataFile::threadFinished, this,
                [this] { handOnReaderEnd(m_wavFile.get(), &CModelChart::handleWavFileEnd); });
        // A file that held samples it did not play says what it played.
        connect(m_wavFile.get(), &KvlDataFile::streamFileFinished, this, [this] {
            if (m_wavFile && !m_wavFile->playedNote().isEmpty()) {
                m_replayNotes << QFileInfo(m_wavFile->fileName()).fileName() + QStringLiteral(": ")
                                     + m_wavFile->playedNote();
                status(m_replayNotes.last(), 2);
            }
        });
    } else {
        m_wavFile->setFileName(path);
    }
    m_wavFile->setReplayVel(ReplayFILEVelocity(m_replayVel), 1);
    m_wavFile->setRegFFTMode(m_regFFTMode);
    m_wavFile->setRegWAVEMode(m_regWAVEMode);
    // The regime has to be set before setupFileJobFromHeader, which picks the WAV or the spectrum
    // branch by it.
    if (m_streamRegime != ChartRegimeReplayWav)
        setStreamRgm(ChartRegimeReplayWav);

    // Where the previous file ended, its device and its rate are copied out before headerPrepare
    // loads the new header; the adjacency test below compares against them.
    const qint64 reached = m_wavFile->curTime();
    const HylDeviceId previous = *m_wavFile->devId(0);
    const uint32_t previousRate = m_wavFile->sampleRate();
    if (!m_wavFile->headerPrepare(first))
        return headerUnreadable(path, m_wavFile->errorString());

    // Local spectra need no longer FFT than the log's rate fills.
    const uint32_t rate = m_wavFile->sampleRate();
    const uint32_t length = FFT_Params_WAV.snapshot().ptsPerFft;
    const uint32_t limited = ReplayHeaderNumbers::limitedFftLength(length, rate);
    // This must precede setupFileJobFromHeader, which derives the frequency step from the length
    // stored here.
    if (limited != length)
        FFT_Params_WAV.setPtsPerFft(limited);

    setupFileJobFromHeader();
    const std::shared_ptr<TarnJob> file = fileJob();
    const HylDeviceId device = *m_wavFile->devId(0);
    file->setAudioDev(device.serialNo());
    m_jobController->enableAudio(file->isAudio(), device.serialNo());
    file->signPowerSet().setRates(int(rate), int(rate), true);
    if (TarnDeviceSettings *settings = file->jobDevSettings(device))
        settings->setWavRate(SampRate(rate));

    // Adjacent files carry on in the existing plots. If the previous file reached 1000, one
    // starting at 1001 with the same device and rate is adjacent, and one starting at 1005 is not.
    // The first file of a replay never is, nor is any file while there are no plots to carry on
    // in.
    const bool adjacent = !first && continuesAt(m_wavFile->timestamp(), reached) && device == previous
                          && rate == previousRate && plotCount() != 0;
    m_jobController->initWAVFileStreams(m_wavFile.get(), file, adjacent);
    // Third octaves are counted on across files whatever the files' times.
    if (m_regWAVEMode == WAVE_DISP_THIRD_OCTAVE)
        m_wavFile->setAdjacent(true, 1);
    else if (m_wavFile->isAdjacent() != adjacent)
        m_wavFile->setAdjacent(adjacent, 1);
    // This goes by the local flag, not by the reader's: in third octave mode the reader is told
    // the files are adjacent even across a gap, yet the plots are still rebuilt.
    if (!adjacent)
        buildFileJobPlots();
    if (m_jobController->noiseFiltrMode() == NoiseFilterSubtract)
        m_jobController->ambientFilterStart(true, true);
    // Reading starts last, once the streams, the adjacency and the plots are in place to receive
    // the data.
    m_wavFile->processData();
    return true;
}

bool CModelChart::openFFTFile(const QString &path, bool first)
{
    if (!m_fftFile) {
        m_fftFile = std::make_shared<KvlFFTFile>(path);
        m_fftFile->setContinuation([this] { return continueWithNextFile(); });
        connect(m_fftFile.get(), &KvlDataFile::threadFinished, this,
                [this] { handOnReaderEnd(m_fftFile.get(), &CModelChart::handleFftFileEnd); });
        // Lines that are no spectrum are named once the file has been read.
        connect(m_fftFile.get(), &KvlDataFile::streamFileFinished, this, [this] {
            if (m_fftFile && m_fftFile->passedOverCount() > 0) {
                m_replayNotes << ReplayStatusLine::passedOver(QFileInfo(m_fftFile->fileName()).fileName(),
                                                              m_fftFile->passedOverCount(),
                                                              m_fftFile->passedOverLines());
                status(m_replayNotes.last(), 2);
            }
        });
    } else {
        m_fftFile->setFileName(path);
    }
    m_fftFile->setReplayVel(ReplayFILEVelocity(m_replayVel), 1);
    if (m_streamRegime != ChartRegimeReplayFft)
        setStreamRgm(ChartRegimeReplayFft);

    const qint64 reached = m_fftFile->curTime();
    // Before the first spectrum log there is no header, so the previous device is a default id and
    // the previous rate 0. As in openWAVFile, these values are taken before headerPrepare.
    const std::shared_ptr<KvlSpectrumFileHeader> before = m_fftFile->fileHeader();
    const HylDeviceId previous = before ? before->devId() : HylDeviceId();
    const uint32_t previousRate = before ? before->sampleRate() : 0;
    if (!m_fftFile->headerPrepare(first))
        return headerUnreadable(path, m_fftFile->errorString());

    m_jobController->initFFTFileStreams(m_fftFile.get(), fileJob());
    setupFileJobFromHeader();
    const std::shared_ptr<KvlSpectrumFileHeader> header = m_fftFile->fileHeader();
    const auto rate = int(header->sampleRate());
    fileJob()->signPowerSet().setRates(rate, rate, true);
    if (first) {
        m_fftFile->setAdjacent(false, 1);
        buildFileJobPlots();
    } else {
        const bool adjacent = continuesAt(static_cast<long long>(header->startDt()), reached)
                              && header->devId() == previous && header->sampleRate() == previousRate;
        m_fftFile->setAdjacent(adjacent, 1);
        if (!adjacent)
            buildFileJobPlots();
    }
    if (m_jobController->noiseFiltrMode() == NoiseFilterSubtract)
        m_jobController->ambientFilterStart(true, true);
    // The reader takes the band before its first tick, which comes as it starts.
    if (const std::shared_ptr<TarnJob> job = shownJob())
        m_fftFile->setSignalPowerSet(job->signPowerSet());
    m_fftFile->processData();
    return true;
}

// Turns the header of the file being replayed into the default plot parameters, the start and step
// of the time axes, and the device list of the file job. If neither branch applies, the parameters
// stay as they were and the job is given an empty list.
void CModelChart::setupFileJobFromHeader()
{
    QList<HylDeviceId> devices;
    SChartStreamParams &p = m_defaultPlotParams;
    const double fftBandFactor = FFT_Params_FFT.snapshot().bandwidthToRate;
    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    if (m_streamRegime == ChartRegimeReplayFft && m_fftFile && m_fftFile->fileHeader()) {
        const KvlSpectrumFileHeader &header = *m_fftFile->fileHeader();
        // A rate below 1 is replaced so that the time step and bandwidths are not worked out from
        // zero.
        const double rate
            = header.sampleRate() < 1 ? ReplayHeaderNumbers::kFallbackRate : header.sampleRate();
        const double step = ReplayHeaderNumbers::spectrumLogTimeStep(rate, header.overlap(), header.accums(),
                                                                     header.numPts());
        p.fftPeriod = p.wavPeriod = p.period = step;
        p.fftBandwidth = p.bandwidth = fftBandFactor * rate;
        p.wavBandwidth = wav.bandwidthToRate * rate;
        p.freqStep = header.binWidth();
        p.wavLogging = p.fftLogging = 0.0;
        showTimeFrom(dateTimeFromSecs(qint64(header.startDt()), true), p.fftPeriod);
        devices.append(*m_fftFile->devId());
    } else if (m_streamRegime == ChartRegimeReplayWav && m_wavFile && m_wavFile->header()
               && m_wavFile->header()->fmt() && m_wavFile->header()->info()) {
        const KvlWavFmtData &fmt = *m_wavFile->header()->fmt();
        const KvlWavInfoData &info = *m_wavFile->header()->info();
        const double rate = fmt.sampleRate() == 0 ? ReplayHeaderNumbers::kFallbackRate : fmt.sampleRate();
        p.wavLogging = p.fftLogging = 0.0;
        p.fftBandwidth = fftBandFactor * rate;
        // The general bandwidth follows the WAV factor here, whereas the spectrum branch above
        // takes it from the FFT factor.
        p.wavBandwidth = p.bandwidth = wav.bandwidthToRate * rate;
        // Width of one FFT line: 48000 Hz over 4096 points gives about 11.72 Hz. A length of 0
        // gives a step of 0 instead of a division by zero.
        p.freqStep = wav.ptsPerFft ? rate / wav.ptsPerFft : 0.0;
        p.fftPeriod = p.wavPeriod = p.period = ReplayHeaderNumbers::wavLogTimeStep(fmt.sampleRate());
        showTimeFrom(dateTimeFromSecs(info.timestamp(), true), p.wavPeriod);
        if (fmt.numChannels() <= 1) {
            devices.append(*m_wavFile->devId(0));
        } else {
            // The channels the INFO record names and the reader made devices of.
            const int channels = std::min<int>(info.numChannels(), int(m_wavFile->channelDevices().size()));
            for (int i = 0; i < channels; ++i)
                devices.append(*m_wavFile->devId(i));
        }
    }
    // An existing job loses the previous file's channels before it is given the new devices.
    if (!fileJob())
        setJobSettings();
    else
        fileJob()->clearJobChannels();
    setFileJobDevices(&devices);
}

// Replaces all plots with new ones for the devices of the file job. It relies on
// m_defaultPlotParams, which setupFileJobFromHeader has filled from the current header.
void CModelChart::buildFileJobPlots()
{
    if (!m_wavFile && !m_fftFile)
        return;
    clearPlots();
    applyTimeScaleSec(false);
    if (!fileJob())
        setJobSettings();
    if (fileJob()->channelDevices().isEmpty())
        setupFileJobFromHeader();
    const QList<HylDeviceId> devices = fileJob()->channelDevices();
    // The grid lays out only the plots of the devices listed here, so the list is set before the
    // layout is updated.
    m_plotGrid->setDevices(devices);
    for (const HylDeviceId &id : devices)
        buildDeviceCharts(id, m_defaultPlotParams, true, true);
    applyFileScales();
    applyLogScaleFFT();
    applyAutoScale();
    applyLogScaleWAV();
    // A spectrum log gets its reference from the file, a WAV log from the colour minimum and step
    // currently set.
    if (m_streamRegime == ChartRegimeReplayFft) {
        autoReferenceFromFFTFile();
    } else if (m_streamRegime == ChartRegimeReplayWav) {
        setDBReference(float(m_colorMin));
        setReferenceStep(float(m_colorStep));
    }
    updateLayout();
    // One scroll step equals the time step taken from the header.
    m_spectrScrollBar->setStep(m_defaultPlotParams.period);
    emit signalChartsBuilt();
}
