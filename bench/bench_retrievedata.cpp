// A device's listing reaching the Retrieve Data model: filtering by type, the plain-name test, sorting
// oldest first, the array's channel file and one queued request per recording, with the check that no
// recording is queued twice. 10 000 entries against 1 000: a listing ten times longer may cost about ten
// times as much, nothing quadratic (goal 15x). The queue is emptied between iterations, outside the timing.
// CPU time. Checked on every pass, outside the timing: the files kept are the listing's recordings without
// its folders, oldest first, and the queue holds one request for each, in that order.
// kvl-bench: links Tarn2App KvlQtGui KvlQtCommon HyIface KvlCommon Qt6::Widgets
#include <QCoreApplication>
#include <QEvent>

#include <string>

#include "app/devicepanel/CModelRetrieveData.h"
#include "bench/BenchGui.h"
#include "bench/BenchPairs.h"
#include "hyiface/device/ArrayJobSettings.h"
#include "qtcommon/ftp/KvlFtpDownloadRequest.h"
#include "qtgui/widgets/DownloadQueueTableModel.h"
#include "support/DevicePanelFixture.h"

namespace {

// Newest first, as a device lists them, with a quarter spectrum files and a few folders.
QList<QUrlInfo> listing(int entries)
{
    QList<QUrlInfo> list;
    const QDateTime first(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = entries - 1; i >= 0; --i) {
        const bool dir = i % 97 == 0;
        const QString name
            = QStringLiteral("HF1001_%1.%2").arg(i, 6, 10, QLatin1Char('0')).arg(i % 4 ? "wav" : "txt");
        const QDateTime t = first.addSecs(qint64(i) * 60);
        list.append(QUrlInfo(name, 0644, QStringLiteral("ftp"), QStringLiteral("ftp"), 92160000, t, t, t, dir,
                             !dir, false, true, true, false));
    }
    return list;
}

// Empty when list holds recordings only, oldest first, and queue one request for each in that order.
std::string checkQueued(const QList<QUrlInfo> &list, DownloadQueueTableModel &queue)
{
    if (list.isEmpty() || queue.rowCount() != list.size())
        return std::to_string(queue.rowCount()) + " requests queued for " + std::to_string(list.size())
               + " files";
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].isDir() || (i > 0 && list[i].created() < list[i - 1].created()))
            return "the files kept hold a folder or are not oldest first";
        const KvlFtpDownloadRequest *request = queue.requestAtPos(i);
        if (!request || request->remoteName() != list[i].name())
            return "request " + std::to_string(i) + " is not for file " + list[i].name().toStdString();
    }
    return {};
}

void processListing(benchmark::State &state, int entries)
{
    kvlBenchGuiApplication("bench_retrievedata");
    auto device = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
    device->setSerial(1001);
    device->setNetHostInfo(KvlNetHostInfo(0x7f000033u));
    ArrayJobSettings members;
    members.initializeTags();
    members.setDeviceList({101, 205});
    device->setJobSettings(members);
    DevicePanelFixture panel({device});
    CModelRetrieveData model(panel.ctrl, panel.settings);
    const QList<QUrlInfo> source = listing(entries);
    for (auto _ : state) {
        QList<QUrlInfo> list = source;
        model.handleFilesFound(list);
        benchmark::DoNotOptimize(list.size());
        state.PauseTiming();
        DownloadQueueTableModel &queue = *model.downloadQueueModel();
        if (const std::string wrong = checkQueued(list, queue); !wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
        queue.removeRows(0, queue.rowCount());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * entries);
}

void registerRetrieveData()
{
    auto pair = kvlBenchPair(
        "CModelRetrieveData/handleFilesFound-10000-entries",
        [](benchmark::State &s) { processListing(s, 10000); }, "the same for 1000 entries",
        [](benchmark::State &s) { processListing(s, 1000); }, 15.0);
    pair.measured->Unit(benchmark::kMillisecond);
    pair.limit->Unit(benchmark::kMillisecond);
}

} // namespace

KVL_BENCH_REGISTER(registerRetrieveData);
