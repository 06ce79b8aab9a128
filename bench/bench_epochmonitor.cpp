// The epoch-message monitor's pane at its limit: each impulse line that arrives is appended and the pane
// trimmed back to its last 100 000 characters. The limit appends the same line to a pane that is never
// trimmed. Removing the pane's leading characters makes the document place again every paragraph that
// stays, so the trim costs several appends (goal 8x); the trim done by taking the whole plain text,
// clearing the pane and setting the rest again costs hundreds and is measured alone for reference.
// CPU time. Checked: the pane at the limit holds at most 100 000 characters and ends with the last line.
// kvl-bench: links Tarn2App KvlQtGui KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Widgets
#include <QTextCursor>
#include <QTextEdit>

#include "acoustics/KvlEpochProcessor.h"
#include "app/shell/CDlgEpochMes.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

constexpr int kLimit = 100000;

// A monitor over a job of one device, its pane filled to the limit, shown offscreen.
struct Monitor
{
    HylDeviceId id{HYL_DEV_HYDREL_HF, 1001};
    std::shared_ptr<TarnJobController> controller = std::make_shared<TarnJobController>();
    std::unique_ptr<CDlgEpochMes> dlg;
    QTextEdit *pane = nullptr;

    Monitor()
    {
        kvlBenchGuiApplication("bench_epochmonitor");
        auto job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        job->setChannelDevices({id});
        TarnJobControllerTestAccess::setJob(*controller, job);
        dlg = std::make_unique<CDlgEpochMes>(controller, nullptr, false, CDlgEpochMes::EpochMessages, nullptr,
                                             nullptr, nullptr);
        dlg->resize(1114, 742);
        dlg->show();
        pane = dlg->messagePanes().at(0);
        pane->setPlainText(filler());
    }
    static QString filler()
    {
        QString text;
        while (text.size() < kLimit)
            text += line(uint32_t(text.size()));
        return text.right(kLimit);
    }
    static QString line(uint32_t i)
    {
        SImpulseStatistics::SIMP imp;
        imp.startSample = i;
        return KvlEpochProcessor::impulseLine(1700000000 + i, imp);
    }
};

std::shared_ptr<SImpulseStatistics> record(uint32_t i)
{
    auto imps = std::make_shared<SImpulseStatistics>();
    imps->timeStamp = 1700000000 + i;
    imps->impulses.resize(1);
    imps->impulses[0].startSample = i;
    return imps;
}

void paneAtLimit(benchmark::State &state)
{
    Monitor m;
    uint32_t i = 0;
    for (auto _ : state)
        m.dlg->handleImp(record(++i), m.id);
    const QString text = m.pane->toPlainText();
    if (text.size() > kLimit || !text.trimmed().endsWith(Monitor::line(i).trimmed())) {
        state.SkipWithError("the pane is beyond its limit or does not end with the last line");
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void paneWithoutLimit(benchmark::State &state)
{
    Monitor m;
    uint32_t i = 0;
    for (auto _ : state) {
        const std::shared_ptr<SImpulseStatistics> imps = record(++i);
        m.pane->moveCursor(QTextCursor::End);
        m.pane->insertPlainText(KvlEpochProcessor::impulseLine(imps->timeStamp, imps->impulses[0]));
        m.pane->moveCursor(QTextCursor::End);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void paneRewritten(benchmark::State &state)
{
    Monitor m;
    uint32_t i = 0;
    for (auto _ : state) {
        m.pane->moveCursor(QTextCursor::End);
        m.pane->insertPlainText(Monitor::line(++i));
        const QString text = m.pane->toPlainText();
        if (text.size() > kLimit) {
            m.pane->clear();
            m.pane->insertPlainText(text.right(kLimit));
        }
        m.pane->moveCursor(QTextCursor::End);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void registerEpochMonitor()
{
    auto pair = kvlBenchPair("CDlgEpochMes/handleImp at the pane limit", paneAtLimit,
                             "appending the line to a pane without a limit", paneWithoutLimit, 8.0);
    pair.measured->Unit(benchmark::kMicrosecond);
    pair.limit->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("pane trimmed by rewriting its whole text (reference)", paneRewritten)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

KVL_BENCH_REGISTER(registerEpochMonitor);
