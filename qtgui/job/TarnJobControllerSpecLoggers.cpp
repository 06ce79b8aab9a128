// Spectrum loggers of a device: made for the job's spectrum log settings and stamped with who recorded.

#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

// Builds a spectrum logger from the job's log settings, then stamps it and hooks up its failure
// reports. The caller receives the raw pointer, or null without a job.
KvlSpecLogger *TarnJobController::createSpecLogger(const HylDeviceId &devId, std::shared_ptr<TarnJob> job)
{
    if (!job)
        return nullptr;
    CLogSettings &log = job->logSettings();
    // The length is multiplied by 60, so 10 becomes 600. The serial number ends the prefix and
    // keeps devices' names apart.
    auto *logger = new KvlSpecLogger(int(log.logFftLength()) * 60, log.fftOutputDir(),
                                     log.fftPrefix() + QString::number(devId.serialNo()));
    setParamsSpecLogger(logger, devId);
    reportFailures(logger, devId, TarnDeviceChain::SpecLogger);
    // Without device settings the constructor's limit stays.
    if (job->jobSettings().contains(devId))
        if (const TarnDeviceSettings *settings = job->jobDevSettings(devId))
            logger->calcMaxNumRecs(*settings, int(log.logFftLength()));
    return logger;
}

void TarnJobController::setParamsSpecLogger(KvlSpecLogger *logger, const HylDeviceId &devId)
{
    if (logger)
        TarnDeviceChain::stampLogger(*logger, devId, (m_job ? m_job : m_fileJob).get());
}
