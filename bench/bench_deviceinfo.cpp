// The Device Info tab on each status payload of the selected device: the trigger and heading panels built
// again and laid out as the tab's layout asks them, the trigger states changing from one payload to the
// next as they do while events run. The limit sets the same two labels to the same texts built beforehand
// and lays them out: building the texts may cost up to half as much again as showing them (goal 1.5x).
// CPU time. Checked: after the last payload the tab shows the texts of its trigger states and heading.
// kvl-bench: links Tarn2App KvlQtGui KvlQtCommon HyIface KvlCommon Qt6::Widgets
#include <QLabel>

#include "app/devicepanel/CFormDeviceInfo.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "hyiface/protocol/HylTrigger.h"
#include "support/DevicePanelFixture.h"

namespace {

struct InfoTab
{
    std::shared_ptr<HylDevice> device = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
    std::vector<std::shared_ptr<HylTrigger_5_6>> triggers;
    std::unique_ptr<DevicePanelFixture> panel;
    std::unique_ptr<CFormDeviceInfo> tab;
    QLabel *epoch = nullptr;
    QLabel *heading = nullptr;

    InfoTab()
    {
        kvlBenchGuiApplication("bench_deviceinfo");
        device->setSerial(1001);
        device->setCncPortStatus(HYL_CONN_CONNECTED);
        device->setNetStat(HYL_NET_REACHABLE);
        CModelDeviceSettings::TriggerList list;
        for (uint8_t n = 0; n < 5; ++n) {
            auto t = std::make_shared<HylTrigger_5_6>();
            t->setTrigNum(n);
            t->setEnabled(1);
            triggers.push_back(t);
            list.push_back(t);
        }
        device->setTriggers(list);
        auto *rec = new stHEADING_CHUNK_V0();
        rec->sAccelX = 12;
        rec->sAccelY = -998;
        rec->sMagX = 250;
        device->procStreamData(HylStatusDataPayload(
            nullptr, std::make_shared<HylStreamHeadStatusChunkV0>(rec), nullptr, nullptr));
        panel = std::make_unique<DevicePanelFixture>(QList<std::shared_ptr<HylDevice>>{device});
        tab = std::make_unique<CFormDeviceInfo>(nullptr, panel->ctrl, panel->settings);
        tab->showDevice(device);
        epoch = tab->findChild<QLabel *>(QStringLiteral("lblEpoch"));
        heading = tab->findChild<QLabel *>(QStringLiteral("lblHeadStatus"));
    }
    // The states a payload brings: every trigger one regime further.
    void step(int i)
    {
        for (size_t n = 0; n < triggers.size(); ++n)
            triggers[n]->setStatus(uint8_t((i + int(n)) % 4));
    }
};

void rebuildPanels(benchmark::State &state)
{
    InfoTab t;
    int i = 0;
    for (auto _ : state) {
        t.step(++i);
        t.tab->handleStatusData(t.device->deviceId());
        benchmark::DoNotOptimize(t.epoch->sizeHint());
        benchmark::DoNotOptimize(t.heading->sizeHint());
    }
    const QString epochText = CModelDeviceSettings::triggersStatusHtml(
        t.device->triggers(), t.tab->textStyle(), QString(), 14, true);
    if (t.epoch->text() != epochText
        || t.heading->text() != CModelDeviceSettings::headStatusHtml(t.device, t.tab->textStyle())) {
        state.SkipWithError("the tab does not show the last payload's trigger states and heading");
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void showBuiltTexts(benchmark::State &state)
{
    InfoTab t;
    QStringList epochTexts;
    for (int i = 1; i <= 4; ++i) {
        t.step(i);
        epochTexts << CModelDeviceSettings::triggersStatusHtml(t.device->triggers(), t.tab->textStyle(),
                                                               QString(), 14, true);
    }
    const QString headingText = CModelDeviceSettings::headStatusHtml(t.device, t.tab->textStyle());
    int i = 0;
    for (auto _ : state) {
        t.epoch->setText(epochTexts.at(++i % 4));
        t.heading->setText(headingText);
        benchmark::DoNotOptimize(t.epoch->sizeHint());
        benchmark::DoNotOptimize(t.heading->sizeHint());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void registerDeviceInfo()
{
    auto pair = kvlBenchPair("CFormDeviceInfo/handleStatusData", rebuildPanels,
                             "setting the two labels to texts built beforehand", showBuiltTexts, 1.5);
    pair.measured->Unit(benchmark::kMicrosecond);
    pair.limit->Unit(benchmark::kMicrosecond);
}

} // namespace

KVL_BENCH_REGISTER(registerDeviceInfo);
