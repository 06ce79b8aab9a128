#pragma once

#include <memory>

#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

// What the chart model's parts read alike of the job and its controller.
namespace ChartJobState {

// The job's stream setting: spectra from the devices, or waveforms whose spectra the computer makes.
inline TarnDeviceSettings::JobDevStreamRegime streamSetting(const std::shared_ptr<TarnJob> &job)
{
    return job->regComStream();
}

// Ready, running or paused: the states in which the job's devices have plots.
inline bool isLiveState(TarnJobCtrlState state)
{
    return state == TarnJobStateReady || state == TarnJobStateRunning || state == TarnJobStatePaused;
}

} // namespace ChartJobState
