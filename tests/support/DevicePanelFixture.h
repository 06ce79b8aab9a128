#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/TarnJobControllerTestAccess.h"

// A trigger list handed to a device, as the device settings model's recording set-up saw it.
struct SentTriggers
{
    HylDeviceId id;
    int16_t threshold; // of the first trigger
    qint64 atMs;
    CModelDeviceSettings::TriggerList triggers;
};

// The device panel as its tabs see it: a controller with the job table and its view, the device settings
// model over both, and a status bar. With devices, a current job of them (its retrieve folder a temporary
// folder of its own) with the first row selected; without, no job until setJob. The controller's
// broadcasts have no interface to go out from. Trigger set-ups of the settings model are recorded in
// `sent`; setTriggerSetup(nullptr) on the model lets them reach the devices through the controller.
//
//     DevicePanelFixture p({device});
//     CModelRetrieveData model(p.ctrl, p.settings);
struct DevicePanelFixture
{
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    std::shared_ptr<CJobTableModel> table = std::make_shared<CJobTableModel>();
    std::shared_ptr<CModelDeviceSettings> settings;
    QTableView jobView;
    QStatusBar bar;
    QTemporaryDir folder;
    std::shared_ptr<TarnJob> job;
    QList<SentTriggers> sent;
    QElapsedTimer clock;

    DevicePanelFixture()
    {
        ctrl->duzudAdapter().setInterfaceSource([] { return QList<HylNetIfaceAddr>(); });
        ctrl->setStatusModel(table.get());
        settings = std::make_shared<CModelDeviceSettings>(ctrl, table);
        settings->setupJobTableView(&jobView);
        settings->attachJobTable(&jobView);
        settings->setTableView(&jobView);
        clock.start();
        settings->setTriggerSetup(
            [this](const HylDeviceId &id, CModelDeviceSettings::TriggerList list, bool) {
                const auto *first = list.empty() ? nullptr : static_cast<HylTrigger_5_6 *>(list.at(0).get());
                sent.append({id, first ? first->threshold() : int16_t(0), clock.elapsed(), list});
            });
    }
    explicit DevicePanelFixture(const QList<std::shared_ptr<HylDevice>> &devices)
        : DevicePanelFixture()
    {
        setJob(devices);
        if (!devices.isEmpty())
            jobView.selectRow(0);
    }
    ~DevicePanelFixture() { ctrl->disconnectJob(); }
    DevicePanelFixture(const DevicePanelFixture &) = delete;
    DevicePanelFixture &operator=(const DevicePanelFixture &) = delete;

    // A hydrophone record with this serial number and command channel state.
    static std::shared_ptr<HylDevice> device(uint16_t serial, HylPortConnStatus cnc = HYL_CONN_CONNECTED,
                                             HylDeviceType type = HYL_DEV_HYDREL_HF)
    {
        auto dev = HylDevice::createDevice(type);
        dev->setSerial(serial);
        dev->setCncPortStatus(cnc);
        return dev;
    }

    // A job of these channels, each with settings, current in the controller; the devices are in the job
    // table, and with known also the controller's found devices (what it sends to goes by them).
    std::shared_ptr<TarnJob> setJob(const QList<std::shared_ptr<HylDevice>> &devices, bool array = false,
                                    bool known = false)
    {
        job = installJob(*ctrl, *settings, *table, devices, array, folder.path(), known);
        return job;
    }
    // The same for any controller, settings model and job table, the job's retrieve folder given.
    static std::shared_ptr<TarnJob> installJob(TarnJobController &ctrl, CModelDeviceSettings &settings,
                                               CJobTableModel &table,
                                               const QList<std::shared_ptr<HylDevice>> &devices, bool array,
                                               const QString &retrieveDir, bool known = false)
    {
        auto job = std::make_shared<TarnJob>(array, QString(), 1);
        job->setRetrieveDir(retrieveDir);
        job->epochSettings().setShowDevTriggers(false);
        QList<HylDeviceId> ids;
        for (const auto &d : devices) {
            ids << d->deviceId();
            job->jobSettings()[d->deviceId()] = TarnDeviceSettings();
            if (known)
                TarnJobControllerTestAccess::devices(ctrl).insert(d->deviceId(), d);
        }
        job->setChannelDevices(ids);
        settings.setNewJob(job, false);
        for (const auto &d : devices)
            table.addDeviceToDevList(d);
        return job;
    }
    // The settings model's messages go to this fixture's status bar.
    void attachStatusBar() { settings->statusBar() = &bar; }
    // Selects the row in the job table and makes its device the settings model's current device.
    void select(int row)
    {
        jobView.selectRow(row);
        settings->currentDevice(&jobView);
    }

    QString barLevelStyle(unsigned level) const { return statusStyleSheet(level, colorTheme); }
    // Whether the status bar shows the text at the level, in the current theme.
    bool barShows(const QString &text, unsigned level) const
    {
        return bar.currentMessage() == text && bar.styleSheet() == barLevelStyle(level);
    }
};
