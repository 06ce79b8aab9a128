// Operations the chart view calls whose own work is built with the file replay chains. Until then they
// do only what is written here; each goes from this file when its own file defines it.

#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

void TarnJobController::initWAVFileStreams(KvlWAVFile *wavFile, std::shared_ptr<TarnJob> job, bool adjacent)
{
    Q_UNUSED(wavFile);
    Q_UNUSED(job);
    Q_UNUSED(adjacent);
}

void TarnJobController::initFFTFileStreams(KvlFFTFile *fftFile, std::shared_ptr<TarnJob> job)
{
    Q_UNUSED(fftFile);
    Q_UNUSED(job);
}
