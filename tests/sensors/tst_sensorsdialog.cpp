/*
 * Loads the sensors plugin at run time and drives its dialog against simulated devices, checking
 * tabs, charts, restarts, closing and appearance. A test builds a SensorJob, adds devices to it
 * and then calls open(), which hands the job's channel list and stream adapters to the plugin's
 * factory function. Readings travel from a simulated peer through an adapter in the worker thread
 * to the text fields and charts of a tab, so checks on them first wait with the QTRY macros. The
 * dialog is declared after its job and so goes first, while controller, adapters and peers still
 * exist.
 */
#include <QtTest>

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDialog>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QValueAxis>

#include <memory>

#include "app/shell/TarnResources.h"
#include "plugins/sensors/KvlSensorsPlugin.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/GuiRender.h"
#include "support/SimStreamPeer.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

using GuiRender::Theme;

// Continuous sensor stream as the charts ask for it: request 0x1B, no duration.
const QByteArray kChartStart = QByteArray::fromHex("332a00040000001b");
// One status record at the start, then only the ones a test sends.
constexpr int kNoPeriodicStatus = 3600000;

// The number becomes the last part of a loopback address, so it must stay within 0 to 255. Devices
// of one job need different numbers, because their adapters all use the one port of the sensor
// kind.
QString address(int n)
{
    return QStringLiteral("127.0.91.%1").arg(n);
}

// A current job whose devices have sensor stream adapters in the job controller's sensor map, each in a
// worker thread and connected to its own simulated device, as a connected job has them.
struct SensorJob
{
    std::shared_ptr<TarnJobController> controller = std::make_shared<TarnJobController>();
    std::shared_ptr<TarnJob> job;
    QThread worker;
    // Held by pointer so that a reference from peer() stays valid when a later addDevice() makes
    // the vector grow.
    std::vector<std::unique_ptr<SimStreamPeer>> peers;
    // The destructor deletes what is listed here. A test that deletes an adapter itself must take
    // it off the list first, or it would be deleted twice.
    QList<HylStreamAdapter *> adapters;

    explicit SensorJob(const QList<HylDeviceId> &channels, int logAccMagMode = 0)
    {
        job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        job->setChannelDevices(channels);
        job->logSettings().setLogAccMagMode(HylLogMode(logAccMagMode));
        TarnJobControllerTestAccess::setJob(*controller, job);
        TarnJobControllerTestAccess::setState(*controller, TarnJobStateReady);
        // The thread has to run before any blocking call is queued to an adapter, since such a
        // call returns only after the worker's event loop has handled it.
        worker.start();
    }
    // The order matters. The map is emptied first so that the controller keeps no pointers to
    // deleted adapters, then each adapter is deleted in the thread it lives in. Only then may the
    // event loop end, because a blocking call to a stopped loop would never return. The wait is
    // needed since destroying a running QThread aborts the program. The peers go last, as members,
    // after their adapters.
    ~SensorJob()
    {
        TarnJobControllerTestAccess::sensStreamers(*controller).clear();
        for (HylStreamAdapter *a : adapters)
            QMetaObject::invokeMethod(
                a, [a] { delete a; }, Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
    }

    // Peers are numbered by the order of these calls, not by the channel list. Call this before
    // open(), which passes on the controller's adapters as they are at that moment. Without a
    // heading the device reports six zeros.
    HylStreamAdapter *addDevice(const HylDeviceId &devId, int addressNo, std::array<int16_t, 6> heading = {})
    {
        SimStreamConfig c;
        c.kind = SimStreamKind::Sensor;
        c.statusPeriodMs = kNoPeriodicStatus;
        c.heading = heading;
        peers.push_back(std::make_unique<SimStreamPeer>(QHostAddress(address(addressNo)), c));
        auto *a = new HylStreamAdapter(HylStreamSensor, simStreamPort(SimStreamKind::Sensor),
                                       address(addressNo), devId, 1000, true);
        a->moveToThread(&worker);
        adapters.append(a);
        TarnJobControllerTestAccess::sensStreamers(*controller).insert(devId, a);
        return a;
    }
    SimStreamPeer &peer(int i) { return *peers.at(size_t(i)); }

    // Runs f in the adapter's thread once everything queued for it before has run.
    template<class F>
    static auto inThread(HylStreamAdapter *a, F f)
    {
        // f must return a default-constructible value. Capturing by reference is sound because the
        // caller blocks until f has run; calling this from the worker itself would deadlock.
        decltype(f()) result{};
        QMetaObject::invokeMethod(
            a, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
};

// Counts over the peer's whole message history. Taken from the total it leaves the starts: in
// notificationsRestartTheStream these are the opening, the restart after 2 and the restart after
// 3, giving 3 whether or not a stop arrived as well.
int stops(const SimStreamPeer &peer)
{
    int n = 0;
    for (const SimStreamControl &m : peer.controlMessages())
        n += m.isStart ? 0 : 1;
    return n;
}

// Only descendants of the given page are searched, so with several tabs the chart belongs to the
// tab asked for. Gives null when no title matches.
QChart *chartTitled(QWidget *page, const QString &title)
{
    for (QChartView *view : page->findChildren<QChartView *>())
        if (view->chart()->title() == title)
            return view->chart();
    return nullptr;
}

// Passes a null chart through and gives null for a chart without series, so a caller can nest the
// lookups and check only the result.
QLineSeries *seriesOf(QChart *chart)
{
    return chart ? qobject_cast<QLineSeries *>(chart->series().value(0)) : nullptr;
}

// A missing field yields a marker text, so a wrong name shows up as a failed comparison instead of
// a crash.
QString text(QWidget *page, const char *name)
{
    auto *edit = page->findChild<QLineEdit *>(QString::fromLatin1(name));
    return edit ? edit->text() : QStringLiteral("<none>");
}

} // namespace

class TestSensorsDialog : public QObject
{
    Q_OBJECT

    QLibrary m_library;
    // Set once in initTestCase. If that fails, Qt Test runs none of the tests, so they never call
    // a null pointer.
    CreateDlgSensorsFn m_create = nullptr;

    // The plugin receives the address of a local list, which is valid only during the call. The
    // caller owns the returned dialog and must let it go before the job.
    std::unique_ptr<QDialog> open(SensorJob &job)
    {
        QList<HylDeviceId> devices = job.job->channelDevices();
        return std::unique_ptr<QDialog>(
            m_create(&devices, job.controller->getStreamers(HylStreamSensor), job.controller, nullptr));
    }

private slots:
    void initTestCase()
    {
        initTarnResources();
        // As the program finds it: its folder and the plain name.
        m_library.setFileName(QStringLiteral(KVL_SENSORS_DIR "/KvlSensors"));
        QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
        // The cast is unchecked: the exported function must have exactly the signature of
        // CreateDlgSensorsFn. A missing symbol gives null, caught on the next line.
        m_create = reinterpret_cast<CreateDlgSensorsFn>(m_library.resolve(kCreateDlgSensorsSymbol));
        QVERIFY(m_create);
    }
    // Qt Test calls this after each test and data row, even a failed one, so an early return from
    // a test cannot skip it.
    void cleanup() { GuiRender::clearProgramSheet(); }

    // One tab per device of the list that has a sensor adapter, in list order, titled by serial number.
    void tabsFollowTheDeviceList()
    {
        // Two devices share serial 31 but differ in type, so tabs must be told apart by the whole
        // device ID.
        const HylDeviceId a(HylDeviceType(5), 31), missing(HylDeviceType(5), 32),
            sameSerial(HylDeviceType(7), 31), last(HylDeviceType(5), 9);
        SensorJob job({a, missing, sameSerial, last});
        // Added in another order than the channel list, and "missing" gets no adapter. Tabs in
        // order of addition would read 9, 31, 31 instead of 31, 31, 9.
        job.addDevice(last, 1);
        job.addDevice(a, 2);
        job.addDevice(sameSerial, 3);
        auto dlg = open(job);
        auto *tabs = dlg->findChild<QTabWidget *>(QStringLiteral("tbwCharts"));
        QVERIFY(tabs);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Accelerometer / Magnetometer"));
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, (QStringList{"31", "31", "9"}));
        QVERIFY(chartTitled(tabs->widget(0), QStringLiteral("Magnetometer Z")));
        // Each chart asked its device for the continuous sensor stream.
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(job.peer(i).controlMessages().value(0).raw, kChartStart);
    }

    void recordingIndicator_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("not logged") << 0;
        QTest::newRow("logged on the computer") << 1;
        QTest::newRow("mode 2") << 2;
    }
    void recordingIndicator()
    {
        QFETCH(int, mode);
        const HylDeviceId dev(HylDeviceType(5), 40);
        SensorJob job({dev}, mode);
        job.addDevice(dev, 10);
        auto dlg = open(job);
        // A child widget counts as visible only once its window is shown, so the checks below need
        // this.
        dlg->show();
        auto *btn = dlg->findChild<QPushButton *>(QStringLiteral("btnRecAM"));
        auto *lbl = dlg->findChild<QLabel *>(QStringLiteral("lblAMBlink"));
        QVERIFY(btn && lbl);
        QCOMPARE(btn->isVisible(), mode == 1);
        QCOMPARE(lbl->isVisible(), mode == 1);
        QCOMPARE(lbl->text(), QStringLiteral("Recording"));
        if (mode == 1) {
            // The blink may be in either phase here. Waiting for the opposite state and then for
            // the first one again proves a full cycle from any starting point.
            const bool first = btn->isEnabled();
            QTRY_COMPARE(btn->isEnabled(), !first);
            QTRY_COMPARE(btn->isEnabled(), first);
        } else {
            QVERIFY(btn->isEnabled());
        }
    }

    // Values of the device's heading chunks in their units, the magnitudes, and the kept points and axes.
    void chartsFollowTheStatusRecords()
    {
        const HylDeviceId dev(HylDeviceType(5), 50);
        SensorJob job({dev});
        // Raw accelerometer values are thousandths and magnetometer values are multiplied by 100:
        // 300 and 400 become 0.3 and 0.4 with total 0.5, and 500 becomes 50000, which is also the
        // field since the other two are 0.
        job.addDevice(dev, 20, {0, 300, 400, 500, 0, 0});
        auto dlg = open(job);
        QWidget *page = dlg->findChild<QTabWidget *>(QStringLiteral("tbwCharts"))->widget(0);
        QLineSeries *accX = seriesOf(chartTitled(page, QStringLiteral("Accelerometer X")));
        QVERIFY(accX);

        // Only this comparison waits. The ones after it concern the same record, which the page
        // has handled by then.
        QTRY_COMPARE(text(page, "lneAccTotal"), QStringLiteral("0.5"));
        QCOMPARE(text(page, "lneAccX"), QStringLiteral("0"));
        QCOMPARE(text(page, "lneAccY"), QStringLiteral("0.3"));
        QCOMPARE(text(page, "lneAccZ"), QStringLiteral("0.4"));
        QCOMPARE(text(page, "lneMagX"), QStringLiteral("50000"));
        QCOMPARE(text(page, "lneMagField"), QStringLiteral("50000"));
        QCOMPARE(accX->count(), 1);
        // The series' axes are looked up by position: time first, values second.
        auto *timeAxis = qobject_cast<QDateTimeAxis *>(accX->attachedAxes().value(0));
        QVERIFY(timeAxis);
        const qint64 t = qint64(accX->at(0).x());
        QCOMPARE(timeAxis->max().toMSecsSinceEpoch(), t);
        // The time axis ends at the newest point and starts 19 seconds before it.
        QCOMPARE(timeAxis->min().toMSecsSinceEpoch(), t - 19000);

        // Record k carries accelerometer X = -1000 + k mg; after 22 records the first has gone.
        for (int k = 1; k <= 21; ++k) {
            // Starting from the current configuration changes the heading alone.
            SimStreamConfig c = job.peer(0).config();
            c.heading = {int16_t(-1000 + k), 0, 0, 0, 0, 0};
            job.peer(0).setConfig(c);
            job.peer(0).sendStatus();
            // Waiting in each round makes sure a record has reached the page before the next
            // heading is set. For k = 1 the text is -0.999, for k = 21 it is -0.979.
            QTRY_COMPARE(text(page, "lneAccX"), QString::number((-1000 + k) * 0.001, 'g', 6));
        }
        // The opening record and 21 more make 22, of which 21 points are kept.
        QCOMPARE(accX->count(), 21);
        // The plotted value has float precision, so the expected number is rounded to float before
        // it is widened; a plain double -0.999 would not be equal.
        QCOMPARE(accX->at(0).y(), double(float(-0.999)));
        QCOMPARE(accX->at(20).y(), double(float(-0.979)));
        auto *valueAxis = qobject_cast<QValueAxis *>(accX->attachedAxes().value(1));
        QVERIFY(valueAxis);
        // The kept readings span 0.02, and a tenth of that is added on each side, giving -1.001 to
        // -0.977. The opening reading of 0 must no longer count, or the top would lie above 0.
        QCOMPARE(float(valueAxis->min()), float(-0.999 - 0.002));
        QCOMPARE(float(valueAxis->max()), float(-0.979 + 0.002));

        SimStreamConfig c = job.peer(0).config();
        c.heading = {-1000, 0, 0, 0, 0, 0};
        job.peer(0).setConfig(c);
        job.peer(0).sendStatus();
        QTRY_COMPARE(text(page, "lneAccX"), QStringLiteral("-1"));
        QCOMPARE(accX->count(), 21);
        // One more point pushes out the oldest again, so the series now begins with the reading of
        // k = 2.
        QCOMPARE(accX->at(0).y(), double(float(-0.998)));
    }

    // A device lying still sends the same readings again and again: each plot still shows them, its value
    // axis spanning a tenth of the reading each side of it (a tenth of a unit about a reading of 0).
    void steadyReadingsStayInSight()
    {
        const HylDeviceId dev(HylDeviceType(5), 51);
        SensorJob job({dev});
        job.addDevice(dev, 20, {10, 0, 980, 120, -40, 300});
        auto dlg = open(job);
        QWidget *page = dlg->findChild<QTabWidget *>(QStringLiteral("tbwCharts"))->widget(0);
        QTRY_COMPARE(text(page, "lneAccZ"), QStringLiteral("0.98"));
        // The second record equals the first, so no text changes; the point count is what shows
        // its arrival.
        job.peer(0).sendStatus();
        QLineSeries *accX = seriesOf(chartTitled(page, QStringLiteral("Accelerometer X")));
        QVERIFY(accX);
        QTRY_COMPARE(accX->count(), 2);

        // Expected axes for readings without any spread. Raw 120 becomes 12000 with a margin of
        // 1200. For -4000 the margin is a tenth of the magnitude, 400, so the minimum stays below
        // the maximum.
        const struct
        {
            const char *title;
            double reading, min, max;
        } plots[] = {{"Accelerometer X", 0.01, 0.009, 0.011},
                     {"Accelerometer Y", 0.0, -0.1, 0.1},
                     {"Magnetometer X", 12000.0, 10800.0, 13200.0},
                     {"Magnetometer Y", -4000.0, -4400.0, -3600.0}};
        for (const auto &p : plots) {
            QLineSeries *series = seriesOf(chartTitled(page, QString::fromLatin1(p.title)));
            QVERIFY2(series && series->count() == 2, p.title);
            QCOMPARE(float(series->at(1).y()), float(p.reading));
            auto *axis = qobject_cast<QValueAxis *>(series->attachedAxes().value(1));
            QVERIFY(axis);
            QCOMPARE(float(axis->min()), float(p.min));
            QCOMPARE(float(axis->max()), float(p.max));
        }
    }

    // The device's notifications: 2 (time-out) restarts at once, 3 (stopped) stops and restarts 500 ms later.
    void notificationsRestartTheStream()
    {
        const HylDeviceId dev(HylDeviceType(5), 60);
        SensorJob job({dev});
        job.addDevice(dev, 30);
        auto dlg = open(job);
        QWidget *page = dlg->findChild<QTabWidget *>(QStringLiteral("tbwCharts"))->widget(0);
        // The page is known here only as a QWidget, hence the signals named by text. The spies are
        // created after opening, so they count only what is emitted from here on.
        QSignalSpy starts(page, SIGNAL(signalStartStream()));
        QSignalSpy stopsSent(page, SIGNAL(signalStopStream()));
        SimStreamPeer &peer = job.peer(0);
        QTRY_VERIFY(peer.isStreaming());

        peer.sendNotify(2);
        QTRY_COMPARE(starts.count(), 1);
        QCOMPARE(stopsSent.count(), 0);
        // The first message is the start from opening, the second the restart, with no stop
        // between them.
        QTRY_COMPARE(peer.controlMessages().size(), 2);
        QCOMPARE(peer.controlMessages().at(1).raw, kChartStart);
        QTRY_VERIFY(peer.isStreaming());

        starts.clear();
        QElapsedTimer clock;
        // Started before the notification is sent, so delivery time can only lengthen the
        // measurement and the lower bound of 500 ms holds.
        clock.start();
        peer.sendNotify(3);
        QTRY_COMPARE(stopsSent.count(), 1);
        // Checked within the pause, right after the stop was seen: the restart must not have been
        // signalled yet.
        QCOMPARE(starts.count(), 0);
        QTRY_COMPARE(starts.count(), 1);
        QVERIFY(clock.elapsed() >= 500);
        QCOMPARE(stopsSent.count(), 1);
        // The device closed the connection with its 3: the restart connects again and asks anew.
        QTRY_COMPARE(peer.controlMessages().size() - stops(peer), 3);
        QCOMPARE(peer.controlMessages().last().raw, kChartStart);
        QTRY_VERIFY(peer.isStreaming());
    }

    // Streams already running when the dialog opens are stopped once each, then run with the charts'
    // request; a later device's stop never reaches an earlier, restarted adapter.
    void openingStopsRunningStreamsOnce()
    {
        const HylDeviceId a(HylDeviceType(5), 70), b(HylDeviceType(5), 71), c(HylDeviceType(5), 72);
        SensorJob job({a, b, c});
        QList<HylStreamAdapter *> adapters{job.addDevice(a, 40), job.addDevice(b, 41), job.addDevice(c, 42)};
        for (int i = 0; i < 3; ++i) {
            HylStreamAdapter *ad = adapters[i];
            // The adapter lives in the worker, so this call is queued and runs later; the pointer
            // is therefore captured by value. Request 1 differs from the charts' 0x1B, which makes
            // the two starts distinguishable.
            QMetaObject::invokeMethod(ad, [ad] {
                ad->setReqData(1);
                ad->delayConnectStream(0, true);
            });
            QTRY_VERIFY(job.peer(i).isStreaming());
            // Both ends are awaited, since the device may already be streaming before the adapter
            // has noted it.
            QTRY_VERIFY(ad->isStreaming());
        }
        auto dlg = open(job);
        for (int i = 0; i < 3; ++i) {
            SimStreamPeer &peer = job.peer(i);
            // The history must be the test's own start, one stop, then the charts' start.
            QTRY_COMPARE(peer.controlMessages().size(), 3);
            QCOMPARE(peer.controlMessages().at(1).isStart, false);
            QCOMPARE(peer.controlMessages().at(2).raw, kChartStart);
        }
        // A second pass, made once all three have restarted: a stop sent late to an earlier
        // adapter would show here as a second stop or an ended stream.
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY(job.peer(i).isStreaming());
            QCOMPARE(stops(job.peer(i)), 1);
        }
    }

    void closing()
    {
        const HylDeviceId dev(HylDeviceType(5), 80);
        SensorJob job({dev});
        job.addDevice(dev, 50);
        auto dlg = open(job);

        dlg->show();
        QSignalSpy accepted(dlg.get(), &QDialog::accepted);
        // The button only signals acceptance and leaves the window open.
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(dlg->isVisible()); // the host deletes it

        dlg->close();
        // Closing the window signals acceptance too, hence 2 in total, but unlike the button it
        // also hides the dialog.
        QCOMPARE(accepted.count(), 2);
        QVERIFY(!dlg->isVisible());

        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        // Escape is the third way out: it hides the dialog without signalling acceptance, so the
        // count stays at 2.
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(!dlg->isVisible());
        QCOMPARE(accepted.count(), 2);
    }

    // Closing gives each stream back to the controller's own request unless the job runs.
    void teardownGivesTheStreamBack_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("stopsAtDevice");
        QTest::newRow("ready") << int(TarnJobStateReady) << 3 << 1;
        QTest::newRow("paused") << int(TarnJobStatePaused) << 3 << 1;
        // With the job running, the stream goes on without a stop and has duration 0. The other
        // states expect one stop and duration 3. The request must be the controller's own in every
        // row.
        QTest::newRow("running") << int(TarnJobStateRunning) << 0 << 0;
    }
    void teardownGivesTheStreamBack()
    {
        QFETCH(int, state);
        QFETCH(int, duration);
        QFETCH(int, stopsAtDevice);
        const HylDeviceId dev(HylDeviceType(5), 90);
        SensorJob job({dev});
        HylStreamAdapter *a = job.addDevice(dev, 60);
        auto dlg = open(job);
        QTRY_VERIFY(job.peer(0).isStreaming());
        QTRY_VERIFY(a->isStreaming());
        // SensorJob starts out ready, so the state is changed once the stream runs and before the
        // dialog is destroyed, when it decides the outcome.
        TarnJobControllerTestAccess::setState(*job.controller, TarnJobCtrlState(state));
        dlg.reset();
        // Reading through the adapter's thread comes after whatever teardown has already queued
        // there, and avoids racing with it.
        QCOMPARE(SensorJob::inThread(a, [a] { return int(a->duration()); }), duration);
        QCOMPARE(SensorJob::inThread(a, [a] { return int(a->reqData()); }),
                 int(job.controller->REQ_SENSOR_DATA()));
        QTRY_COMPARE(stops(job.peer(0)), stopsAtDevice);
    }

    // An adapter the controller deleted first is left alone, even while the map still names it.
    void adapterDeletedFirst()
    {
        const HylDeviceId dev(HylDeviceType(5), 95);
        SensorJob job({dev});
        HylStreamAdapter *a = job.addDevice(dev, 70);
        auto dlg = open(job);
        QTRY_VERIFY(job.peer(0).isStreaming());
        QWidget *page = dlg->findChild<QTabWidget *>(QStringLiteral("tbwCharts"))->widget(0);
        // A 3 was on its way: its restart must die with the adapter.
        QSignalSpy restarts(page, SIGNAL(signalStartStream()));
        // Called by name on the page itself rather than sent through the peer, so the delayed
        // restart is already pending when the adapter is deleted below.
        QMetaObject::invokeMethod(
            page, "handleStreamNotify",
            Q_ARG(std::shared_ptr<HylStreamNotifyPayload>, std::make_shared<HylStreamNotifyPayload>(3)),
            Q_ARG(HylDeviceId, dev));
        // Keeps the SensorJob destructor from deleting the adapter again. The controller's map
        // keeps its entry, which is the stale pointer under test.
        job.adapters.removeOne(a);
        // Blocking, so the adapter is gone before this thread returns to its event loop and the
        // restart can fire.
        QMetaObject::invokeMethod(
            a, [a] { delete a; }, Qt::BlockingQueuedConnection);
        QTRY_COMPARE(restarts.count(), 1); // the restart found no adapter to reach
        // Destroyed explicitly while the stale entry is still in the map; the job's destructor
        // clears it only later.
        dlg.reset();
    }

    void renders_data() { GuiRender::addThemeRows(); }
    void renders()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        const HylDeviceId a(HylDeviceType(5), 1201), b(HylDeviceType(5), 1202);
        // Mode 1 makes the recording indicator part of the picture.
        SensorJob job({a, b}, 1);
        job.addDevice(a, 80, {12, -30, 995, 210, -45, 380});
        job.addDevice(b, 81);
        auto dlg = open(job);
        QVERIFY(GuiRender::applyProgramTheme(dlg.get(), t));
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QWidget *page = dlg->findChild<QTabWidget *>(QStringLiteral("tbwCharts"))->widget(0);
        QTRY_COMPARE(text(page, "lneAccZ"), QStringLiteral("0.995"));
        for (int k = 0; k < 4; ++k) {
            SimStreamConfig c = job.peer(0).config();
            // The sums are ints, and list initialisation does not allow narrowing them to int16_t
            // without a cast.
            c.heading = {int16_t(12 + 5 * k),   int16_t(-30 + 7 * k), int16_t(995 - 3 * k),
                         int16_t(210 + 20 * k), int16_t(-45 - 4 * k), int16_t(380 - 9 * k)};
            job.peer(0).setConfig(c);
            job.peer(0).sendStatus();
            // The texts run 38000, 37100, 36200, 35300. The first round repeats the opening
            // heading, so there is no change to wait for until the second.
            QTRY_COMPARE(text(page, "lneMagZ"), QString::number((380 - 9 * k) * 100.0, 'g', 6));
        }
        // Uses the heading of the last round, k = 3: 270, -57 and 353, which give a field of about
        // 44806.
        QCOMPARE(text(page, "lneMagField"),
                 QString::number(std::sqrt(270.0 * 270 + 57 * 57 + 353.0 * 353) * 100, 'g', 6));
        const QImage image = GuiRender::render(dlg.get(), QStringLiteral("CDlgSensors-streaming-")
                                                              + GuiRender::themeName(t));
        QVERIFY(!GuiRender::isBlank(image));
        const QStringList poor = GuiRender::poorContrast(image, dlg.get());
        // The joined findings become the failure message, one per line.
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));
        QCOMPARE(dlg->size(), QSize(1067, 740));
        QVERIFY(dlg->findChild<QLabel *>(QStringLiteral("lblAMBlink"))->isVisible());
        QCOMPARE(dlg->findChild<QPushButton *>(QStringLiteral("btnClose"))->text(), QStringLiteral("Close"));
        QVERIFY(dlg->findChild<QLabel *>(QStringLiteral("lblStatus"))->text().isEmpty());
        QCOMPARE(page->findChildren<QChartView *>().size(), 6);
    }
};

// Supplies main() with the application object that widgets need. The include after it is required
// because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestSensorsDialog)
#include "tst_sensorsdialog.moc"
