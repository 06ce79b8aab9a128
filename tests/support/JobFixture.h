#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettings.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/TarnJobControllerTestAccess.h"

// A job controller as the setup tabs see it, without any connection: an in-memory current job and/or
// file job, the job state the test sets, and channel devices the controller knows with a given FFT rate.
// Nothing is read from or written to a file unless the test saves a job itself.
//
//     JobFixture jobs;
//     jobs.makeCurrentJob({JobFixture::deviceId(1001)});
//     jobs.addKnownDevice(1001, 8000);
//     jobs.setState(TarnJobStateReady);
//     CModelTriggers model(jobs.controller, nullptr);
class JobFixture
{
public:
    std::shared_ptr<TarnJobController> controller = std::make_shared<TarnJobController>();

    static HylDeviceId deviceId(int serial, HylDeviceType type = HYL_DEV_HYDREL_HF)
    {
        return HylDeviceId(type, uint16_t(serial));
    }

    static QList<HylDeviceId> deviceIds(const QList<int> &serials, HylDeviceType type = HYL_DEV_HYDREL_HF)
    {
        QList<HylDeviceId> ids;
        for (int serial : serials)
            ids.append(deviceId(serial, type));
        return ids;
    }

    // A job with these channels, not backed by a file.
    static std::shared_ptr<TarnJob> makeJob(const QList<HylDeviceId> &channels = {}, bool arrayRegime = false)
    {
        auto job = std::make_shared<TarnJob>(arrayRegime, QStringLiteral("/nonexistent/job.ini"), 1);
        if (!channels.isEmpty())
            job->setChannelDevices(channels);
        return job;
    }

    // The controller's current job, set without the controller's job operations running.
    std::shared_ptr<TarnJob> makeCurrentJob(const QList<HylDeviceId> &channels = {})
    {
        std::shared_ptr<TarnJob> job = makeJob(channels);
        TarnJobControllerTestAccess::setJob(*controller, job);
        return job;
    }
    std::shared_ptr<TarnJob> makeFileJob(const QList<HylDeviceId> &channels = {})
    {
        std::shared_ptr<TarnJob> job = makeJob(channels);
        controller->setFileJob(job);
        return job;
    }
    void clearCurrentJob() { TarnJobControllerTestAccess::setJob(*controller, nullptr); }

    // The state only: no signal, no start or stop runs.
    void setState(TarnJobCtrlState state) { TarnJobControllerTestAccess::setState(*controller, state); }

    // A device the controller has found (devByDevID returns it) whose job settings hold this FFT sample
    // rate; 0 leaves the rate out of its settings.
    std::shared_ptr<HylDevice> addKnownDevice(int serial, uint32_t fftRateHz,
                                              HylDeviceType type = HYL_DEV_HYDREL_HF)
    {
        HylJobSettings settings;
        if (fftRateHz)
            settings.setFftRate(SampRate(fftRateHz));
        auto device = HylDevice::createDevice(type);
        device->setSerial(uint16_t(serial));
        device->setJobSettings(settings);
        TarnJobControllerTestAccess::devices(*controller).insert(deviceId(serial, type), device);
        return device;
    }
};
