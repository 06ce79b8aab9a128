#pragma once

#include <QList>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/shell/GuiFunctions.h"
#include "hyiface/device/HylDevice.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"

// The device panel as its tabs see it: a controller with a current job of the given devices (its retrieve
// folder a temporary folder of its own), the job table with its view and the first row selected, the device
// settings model over both, and a status bar. The controller's broadcasts have no interface to go out from.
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

    explicit DevicePanelFixture(const QList<std::shared_ptr<HylDevice>> &devices)
    {
        ctrl->duzudAdapter().setInterfaceSource([] { return QList<HylNetIfaceAddr>(); });
        ctrl->setStatusModel(table.get());
        settings = std::make_shared<CModelDeviceSettings>(ctrl, table);
        settings->setupJobTableView(&jobView);
        settings->attachJobTable(&jobView);
        settings->setTableView(&jobView);
        job = std::make_shared<TarnJob>(false, QString(), 1);
        job->setRetrieveDir(folder.path());
        QList<HylDeviceId> ids;
        for (const auto &d : devices) {
            ids << d->deviceId();
            job->jobSettings()[d->deviceId()] = TarnDeviceSettings();
        }
        job->setChannelDevices(ids);
        settings->setNewJob(job, false);
        for (const auto &d : devices)
            table->addDeviceToDevList(d);
        if (!devices.isEmpty())
            jobView.selectRow(0);
    }
    ~DevicePanelFixture() { ctrl->disconnectJob(); }
    DevicePanelFixture(const DevicePanelFixture &) = delete;
    DevicePanelFixture &operator=(const DevicePanelFixture &) = delete;

    // Whether the status bar shows the text at the level, in the current theme.
    bool barShows(const QString &text, unsigned level) const
    {
        return bar.currentMessage() == text && bar.styleSheet() == statusStyleSheet(level, colorTheme);
    }
};
