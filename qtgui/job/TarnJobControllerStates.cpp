// The state machine: its events, their dispatch by state, and the job operations.

#include "common/KvlLog.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

// ---- dispatch ----

void TarnJobController::dispatch(const TarnJobDeviceEvent<JobEvDeviceFound> &ev)
{
    if (m_state == TarnJobStateInitializing)
        st_initializingJob(ev);
}

void TarnJobController::st_initializingJob(TarnJobDeviceEvent<JobEvDeviceFound> ev)
{
    setChannelFlag(ev.devId(), ChannelFound);
}

bool TarnJobController::isAllChannelsReady(int mask)
{
    const auto need = static_cast<quint32>(mask);
    for (const quint32 flags : std::as_const(m_channelFlags)) {
        if ((flags & need) != need)
            return false;
    }
    powerRatesUpdate();
    return true;
}

// ---- job operations ----

void TarnJobController::startJob()
{
    if (m_state == TarnJobStateReady || m_state == TarnJobStatePaused) {
        changeState(TarnJobStateRunning);
        emit jobStarted();
    }
}

void TarnJobController::stopJob()
{
    if (m_state == TarnJobStateReady || m_state == TarnJobStateRunning || m_state == TarnJobStatePaused) {
        changeState(TarnJobStateReady);
        emit jobStopped();
    } else if (m_state == TarnJobStateInitializing) {
        changeState(TarnJobStatePending);
        emit disconnectJobRqst();
    }
}

void TarnJobController::startStreamsOnJobStarted() {}

void TarnJobController::enquireDuzud() {}

void TarnJobController::inqAllDevTime() {}
