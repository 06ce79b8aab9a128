// The Device Settings page following its job table: every live status update of the table (the job
// controller's 500 ms update timer) repaints the table and rebuilds the view of the selected device:
// its title and the tabs that show it; the columns are fitted again only when a text shown changed, which
// the refresh measured here (the devices' values as they were) does not. One refresh with 16 connected
// channel devices in an array job, the primary device selected, as CPU time in percent of the 500 ms update
// period (budget 1 %). Checked: the table lists the 16 devices in order, each row reading back that device's
// own name, model, battery, temperature and humidity (every device given values of its own), and the title
// names the selected one.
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

// What row i of the table should show, field by field, of the device with these values.
QStringList expectedRow(const HylDevice &d)
{
    return {QString::fromStdString(d.friendlyName()), QString::fromStdString(d.modelString()),
            QString::number(d.battPercent()) + QLatin1Char('%'),
            QString::asprintf("%5.1f", double(d.temperature())),
            QString::asprintf("%5.1f", double(d.humidity()))};
}

// Empty when every row of the view reads back its device's fields, else the first difference.
std::string checkRows(const QAbstractItemModel &shown, const QList<std::shared_ptr<HylDevice>> &devices)
{
    if (shown.rowCount() != devices.size())
        return "the table lists " + std::to_string(shown.rowCount()) + " devices of "
               + std::to_string(devices.size());
    for (int row = 0; row < devices.size(); ++row) {
        const QStringList expected = expectedRow(*devices.at(row));
        for (int column = 0; column < expected.size(); ++column) {
            const QString text = shown.index(row, column).data().toString();
            if (text != expected.at(column))
                return "row " + std::to_string(row) + " column " + std::to_string(column) + " reads \""
                       + text.toStdString() + "\", not \"" + expected.at(column).toStdString() + "\"";
        }
    }
    return {};
}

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
        d->setBattPercent(uint8_t(40 + 3 * i));
        d->setTemperature(float(4.5 + 0.7 * i));
        d->setHumidity(float(20.0 + 1.3 * i));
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
    std::string wrong = checkRows(*view->model(), devices);
    if (wrong.empty() && !(title && title->text().contains(QStringLiteral("1001"))))
        wrong = "the title does not name the selected device";
    ctrl->disconnectJob();
    if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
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
