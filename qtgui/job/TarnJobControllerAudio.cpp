// The local spectrum processors' settings and buffers while they run (they are made with their device's
// chain, TarnJobControllerChain.cpp), and the audio outputs of one device, of all devices, or of a
// replayed WAV file.

#include <QMetaObject>
#include <QPointer>

#include "acoustics/KvlAudio.h"
#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"

// ---- spectrum processors ----

void TarnJobController::setBiquad_FFT(bool on)
{
    // Here and in the two methods below, std::as_const keeps the loop from detaching the shared Qt
    // container, and entries without a processor are skipped.
    for (KvlLocalSpectrumProcessor *proc : std::as_const(spectrumProcs()))
        if (proc)
            proc->setBiquad_FFT(on);
}

void TarnJobController::resetSpectrProc()
{
    for (KvlLocalSpectrumProcessor *proc : std::as_const(spectrumProcs()))
        if (proc)
            proc->resetData();
}

void TarnJobController::clearProcBuffers()
{
    for (KvlWaveStreamProcessor *proc : std::as_const(waveProcs()))
        if (proc)
            proc->setBuffsToNull();
}

// ---- audio ----

void TarnJobController::enableAudio(bool on, int serial)
{
    // The rate stays 0 when there is no current job, or when none of its channel devices resolves
    // to a device with this serial. The signal goes out all the same, so a switch-off needs no
    // known device.
    int rate = 0;
    if (m_job) {
        for (const HylDeviceId &id : m_job->channelDevices()) {
            const std::shared_ptr<HylDevice> device = devByDevID(id);
            if (device && int(device->serial()) == serial) {
                rate = int(uint32_t(device->jobSettings().wavRate()));
                break;
            }
        }
    }
    // An output bound by bindAudioToJob handles this before the emit returns, while the spectrum
    // processors get it queued and switch later in their own threads.
    emit signalEnableAudio(on, serial, rate);
}

namespace {

// The connections every audio output has to its job and controller: the gain, the filter settings and
// the switch. They run on the GUI thread, where the output lives.
void bindAudioToJob(TarnJobController *controller, KvlAudio *output, const std::shared_ptr<TarnJob> &job)
{
    // With the output as context, the connection ends when either the job or the output is
    // destroyed, so the captured raw pointer is not used after the output has gone.
    QObject::connect(
        job.get(), &TarnJob::signalJobGainChanged, output,
        [output](float gain) { output->handleJobGainChanged(gain); }, Qt::DirectConnection);
    // The lambda is stored with the job's own connection. A shared_ptr captured there would make
    // the job keep itself alive for as long as the output exists.
    const std::weak_ptr<TarnJob> weakJob = job;
    QObject::connect(
        job.get(), &TarnJob::signalAudioIRrfilterChanged, output,
        [output, weakJob] {
            if (const std::shared_ptr<TarnJob> j = weakJob.lock())
                output->irfilter().setIRFilterPar(j->audioIrfilterPar());
        },
        Qt::DirectConnection);
    QObject::connect(controller, &TarnJobController::signalEnableAudio, output, &KvlAudio::handleEnableAudio,
                     Qt::DirectConnection);
}

// The processor's sound to the output, and the controller's audio switch to the processor (in its thread).
void feedOutput(TarnJobController *controller, KvlLocalSpectrumProcessor *proc, KvlAudio *output)
{
    // Queued, because the sound is produced in the processor's thread and the output must take it
    // in its own.
    QObject::connect(proc, &KvlLocalSpectrumProcessor::signalSndData, output, &KvlAudio::handleSndData,
                     Qt::QueuedConnection);
    QObject::connect(controller, &TarnJobController::signalEnableAudio, proc,
                     &KvlLocalSpectrumProcessor::handleEnableAudio, Qt::QueuedConnection);
}

// When sender goes, the output in slot goes too, if it is still the one bound here (not a later one).
void releaseWith(TarnJobController *controller, QObject *sender, std::unique_ptr<KvlAudio> *slot,
                 KvlAudio *output)
{
    // A later output could be allocated at the same address. The QPointer turns null when its
    // output is destroyed, so the comparison in the lambda cannot mistake the new one for the old.
    const QPointer<KvlAudio> bound(output);
    QObject::connect(
        sender, &QObject::destroyed, controller,
        [slot, bound] {
            if (bound && slot->get() == bound.data())
                slot->reset();
        },
        Qt::QueuedConnection);
}

} // namespace

// Builds the mix of all devices on the first call. A later call with the output in place only
// sends the switch and the gain again.
void TarnJobController::createAudioConAll(std::unique_ptr<KvlAudio> *audio, int serial,
                                          std::shared_ptr<TarnJob> job)
{
    if (!audio || !job || job->audioDev() != serial)
        return;
    // The wiring belongs to the new output alone: repeated on an existing one, it would deliver
    // each block of sound twice.
    if (!*audio) {
        *audio = std::make_unique<KvlAudio>();
        KvlAudio *output = audio->get();
        output->setSerialNo(serial);
        output->irfilter().setIRFilterPar(job->audioIrfilterPar());
        output->setRegime(CIRFilter::AllDevices);
        // The mix takes the processors present at this moment; one made later is not joined here.
        for (KvlLocalSpectrumProcessor *proc : std::as_const(spectrumProcs()))
            if (proc)
                feedOutput(this, proc, output);
        // Any WAV stream going ends the mix.
        for (HylStreamAdapter *adapter : std::as_const(wavStreamers()))
            if (adapter)
                releaseWith(this, adapter, &m_audio, output);
        bindAudioToJob(this, output, job);
        tellWhenSilent(output, std::nullopt);
    }
    // The job passed in decides whether an output is built and gives its filter, but the switch
    // and gain follow the current job when there is one.
    const std::shared_ptr<TarnJob> current = m_job ? m_job : job;
    enableAudio(current->isAudio(), serial);
    if (*audio)
        (*audio)->handleJobGainChanged(current->gain());
}

// Serves a live device, given its adapter, and a replayed file, given its WAV file. The source
// passed decides the regime and what ends the output.
void TarnJobController::createAudioConnections(std::unique_ptr<KvlAudio> *audio,
                                               KvlLocalSpectrumProcessor *proc, HylStreamAdapter *adapter,
                                               KvlWAVFile *wavFile, const HylDeviceId &devId,
                                               std::shared_ptr<TarnJob> job)
{
    if (!audio || !job || job->audioDev() != int(devId.serialNo()))
        return;
    if (!*audio) {
        *audio = std::make_unique<KvlAudio>();
        KvlAudio *output = audio->get();
        output->setSerialNo(int(devId.serialNo()));
        output->irfilter().setIRFilterPar(job->audioIrfilterPar());
        if (proc)
            feedOutput(this, proc, output);
        if (adapter) {
            releaseWith(this, adapter, &m_audio, output);
            output->setRegime(CIRFilter::OneDevice);
        }
        if (wavFile) {
            const QPointer<KvlAudio> bound(output);
            // One release connection is held in the shared wiring, so the previous one is cut
            // before a new file's takes its place. Disconnecting an empty handle does nothing.
            QMetaObject::Connection &release = m_wiring->fileAudioRelease;
            QObject::disconnect(release);
            release = connect(
                wavFile, &KvlDataFile::threadFinished, this,
                [this, bound] {
                    if (bound && m_fileAudio.get() == bound.data())
                        m_fileAudio.reset();
                    QObject::disconnect(m_wiring->fileAudioRelease);
                },
                Qt::QueuedConnection);
            // Set after the adapter's regime, so the file's wins if both sources are given.
            output->setRegime(CIRFilter::ReplayFile);
        }
        bindAudioToJob(this, output, job);
        tellWhenSilent(output, devId);
    }
    const std::shared_ptr<TarnJob> current = m_job ? m_job : job;
    enableAudio(current->isAudio(), int(devId.serialNo()));
    if (*audio)
        (*audio)->handleJobGainChanged(current->gain());
}

void TarnJobController::tellWhenSilent(KvlAudio *output, const std::optional<HylDeviceId> &devId)
{
    // The device id is captured by value, since the caller's argument may be a temporary that is
    // gone when the report comes. An empty id stands for the mix, which has no single device to
    // attach a notice to.
    connect(output, &KvlAudio::outputUnavailable, this, [this, devId](const QString &why) {
        const std::string text = "the sound cannot be played (" + why.toStdString() + ")";
        if (devId) {
            deviceNotice(*devId, "audio", "audio", text);
            return;
        }
        KVL_WARNING("audio") << "All devices: " << text;
        emit signalErrorMes("All devices: " + text);
    });
}

// Brings the live output in line with the job's chosen device and returns whether one is in place
// afterwards. With an output for serial 1201, a job still on 1201 only has its switch sent again;
// a job moved to 1305 loses the old output first and then gets a new one.
bool TarnJobController::createStreamAudioCon()
{
    // The test of m_audio matters because audioStreamDev() gives 0 both for no output and for an
    // output whose serial is 0.
    if (m_job && m_job->audioDev() == audioStreamDev() && m_audio) {
        enableAudio(m_job->isAudio(), m_job->audioDev());
        return true;
    }
    if (m_audio) {
        // The audio device changed: the old output stops and goes before the new one is built.
        const int serial = m_audio->serialNo();
        enableAudio(false, serial);
        m_audio->handleEnableAudio(false, serial, 0);
        m_audio.reset();
    }
    // From here on the old output is already gone, so each return of false leaves the live stream
    // without sound.
    if (spectrumProcs().isEmpty() || !m_job)
        return false;
    const int audioDev = m_job->audioDev();
    if (audioDev == TarnJob::kAudioAllDevices) {
        createAudioConAll(&m_audio, TarnJob::kAudioAllDevices, m_job);
        return m_audio != nullptr;
    }
    // The job names its audio device by serial number only, so the full id is searched for among
    // the processors' keys.
    auto procIt = std::find_if(spectrumProcs().keyBegin(), spectrumProcs().keyEnd(),
                               [audioDev](const HylDeviceId &id) { return int(id.serialNo()) == audioDev; });
    if (procIt == spectrumProcs().keyEnd())
        return false;
    // This refers to the key inside the container, so the container must not change before the
    // last use below.
    const HylDeviceId &key = *procIt;
    HylStreamAdapter *adapter = nullptr;
    for (auto it = wavStreamers().cbegin(); it != wavStreamers().cend(); ++it) {
        if (int(it.key().serialNo()) == audioDev) {
            adapter = it.value();
            break;
        }
    }
    // The adapter's end is what releases the output, so none is built without it.
    if (!adapter)
        return false;
    KvlLocalSpectrumProcessor *proc = spectrumProcs().value(key);
    // Only a live output in place counts: without the processor nothing would reach it.
    if (!proc)
        return false;
    createAudioConnections(&m_audio, proc, adapter, nullptr, key, m_job);
    return m_audio != nullptr;
}

// Stops playback but keeps both outputs and their connections.
void TarnJobController::stopAudio()
{
    if (m_audio)
        m_audio->stop();
    if (m_fileAudio)
        m_fileAudio->stop();
}

// Tells of the live output only; a replayed file's output is not counted.
int TarnJobController::audioStreamDev() const
{
    return m_audio ? m_audio->serialNo() : 0;
}
