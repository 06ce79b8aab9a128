// The Device Settings page following its job table: every live status update of the table (the job
// controller's 500 ms update timer) refits the columns and rebuilds the view of the selected device:
// its title and the tabs that show it. One refresh with 16 connected channel devices in an array job,
// the primary device selected, as CPU time in percent of the 500 ms update period (budget 1 %). Checked:
// the table still lists the 16 devices and the title names the selected one.
// kvl-bench: links Tarn2App KvlQtGui KvlQtCommon HyIface KvlCommon Qt6::Widgets
#include <QCoreApplication>
#include <QLabel>
#include <QTableView>

#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/shell/TarnResources.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "support/DevicePanelFixture.h"

namespace {

constexpr int kDevices = 16;
constexpr double kUpdatePeriodMs = 500.0;

void refreshJobTable(benchmark::State &state)
{
    kvlBenchGuiApplication("bench_devicesettings");
    initTarnResources();
    auto ctrl = std::make_shared<TarnJobController>();
    auto table = std::make_shared<CJobTableModel>();
    ctrl->setStatusModel(table.get());
    QTemporaryDir folder;
    CFormDeviceSettings page(nullptr, ctrl, table);
    page.resize(1400, 900);
    page.show();
    QList<std::shared_ptr<HylDevice>> devices;
    for (int i = 0; i < kDevices; ++i) {
        auto d = DevicePanelFixture::device(uint16_t(1001 + i));
        d->setNetStat(HYL_NET_REACHABLE);
        devices << d;
    }
    DevicePanelFixture::installJob(*ctrl, *page.m_model, *table, devices, true, folder.path());
    auto *view = page.findChild<QTableView *>(QStringLiteral("tblJobDev"));
    view->selectRow(0);
    QCoreApplication::processEvents();
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = kvlProcessCpuSeconds();
        // As the controller's update timer marks every row changed.
        emit table->dataChanged(table->index(0, 0),
                                table->index(table->rowCount() - 1, table->columnCount() - 1));
        QCoreApplication::processEvents();
        cpu += kvlProcessCpuSeconds() - before;
    }
    const auto *title = page.findChild<QLabel *>(QStringLiteral("lblCurrentDev"));
    const bool shown
        = view->model()->rowCount() == kDevices && title && title->text().contains(QStringLiteral("1001"));
    ctrl->disconnectJob();
    if (!shown) {
        state.SkipWithError("the page does not list the 16 devices or name the selected one");
        return;
    }
    state.counters["period_percent"] = 100.0 * cpu * 1000.0 / double(state.iterations()) / kUpdatePeriodMs;
}

void registerDeviceSettings()
{
    benchmark::RegisterBenchmark("DeviceSettingsJobTableRefresh16Devices", refreshJobTable)
        ->Unit(benchmark::kMillisecond);
    kvlBenchBudget("DeviceSettingsJobTableRefresh16Devices", "period_percent", 1.0, "% of the 500 ms period");
}

} // namespace

KVL_BENCH_REGISTER(registerDeviceSettings);
