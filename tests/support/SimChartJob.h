#pragma once

#include <QHostAddress>
#include <QtTest>

#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/FtpPortListener.h"
#include "support/SimDevice.h"
#include "support/TarnJobControllerTestAccess.h"

// A job of the real controller on one simulated hydrophone at address (64 kS/s waveforms and spectra,
// 4 accumulations, FFT streaming), for the Charts page and its model. A test builds its page or model on
// ctrl after this and releases it before this goes: the destructor disconnects the job.
//
//     struct Page : SimChartJob { CFormChart form{nullptr, ctrl, {}}; Page() : SimChartJob(addr, 621) {} };
struct SimChartJob
{
    HylDeviceId id;
    SimDevice sim;
    FtpPortListener ftp;
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    CJobTableModel table;
    std::shared_ptr<TarnJob> job;

    SimChartJob(const QHostAddress &address, int serial)
        : id(HYL_DEV_HYDREL_HF, uint16_t(serial), KvlNetHostInfo(address.toIPv4Address()))
        , sim([&] {
            SimDeviceConfig cfg;
            cfg.address = address;
            cfg.identity.serial = uint16_t(serial);
            cfg.wavRate = 64000;
            cfg.fftRate = 64000;
            return cfg;
        }())
        , ftp(address)
    {
        sim.control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, 64000),
                                   ControlEncoder::scalarTag(FFT_SAMPLE_RATE, 64000),
                                   ControlEncoder::scalarTag(FFT_ACCUM, 4)});
        ctrl->setStatusModel(&table);
        job = jobWith({id});
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
        ctrl->setJob(job);
    }
    SimChartJob(const SimChartJob &) = delete;
    SimChartJob &operator=(const SimChartJob &) = delete;
    ~SimChartJob()
    {
        ctrl->disconnectJob();
        TarnJobControllerTestAccess::setJob(*ctrl, nullptr);
    }

    bool ready() const { return sim.isReady() && ftp.isListening(); }
    std::shared_ptr<HylDevice> device() const { return ctrl->devByDevID(id); }
    // Connects the job and waits until it is ready with the device's settings known, then has the
    // controller check them (which builds the charts of a model on ctrl).
    bool connectReady()
    {
        ctrl->connectJob(0);
        if (!QTest::qWaitFor([this] { return ctrl->jobState() == TarnJobStateReady; }, 20000))
            return false;
        if (!QTest::qWaitFor([this] { return device() && device()->jobSettings().realWavRate() != 0; },
                             10000))
            return false;
        ctrl->checkDevSettings();
        return true;
    }
};
