// Operations that the state machine, the device controllers' wiring and the status tick call but
// whose own work is built with the stream chains, the settings sends and the trigger and sensor
// handling. Until then they do only what is written here; each goes from this file when its own
// file defines it.

#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

void TarnJobController::handleTriggersUpdated(const HylDeviceId &devId, const QString &host)
{
    Q_UNUSED(devId);
    Q_UNUSED(host);
}

KvlWaveStreamProcessor *TarnJobController::createWAVProcessor(const HylDeviceId &devId, QThread *thread,
                                                              FFTMode fftMode, WAVEMode waveMode,
                                                              std::shared_ptr<KvlDeviceController> controller,
                                                              bool fileStream)
{
    Q_UNUSED(devId);
    Q_UNUSED(thread);
    Q_UNUSED(fftMode);
    Q_UNUSED(waveMode);
    Q_UNUSED(controller);
    Q_UNUSED(fileStream);
    return nullptr;
}

KvlEpochProcessor *TarnJobController::createEpochProcessor(const HylDeviceId &devId,
                                                           std::shared_ptr<KvlDeviceController> controller,
                                                           std::shared_ptr<HylDevice> device,
                                                           KvlLocalSpectrumProcessor *specProc,
                                                           HylStreamAdapter *adapter, bool localSpectra)
{
    Q_UNUSED(devId);
    Q_UNUSED(controller);
    Q_UNUSED(device);
    Q_UNUSED(specProc);
    Q_UNUSED(adapter);
    Q_UNUSED(localSpectra);
    return nullptr;
}
