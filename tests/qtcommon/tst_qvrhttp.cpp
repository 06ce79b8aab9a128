// kvl-test: netns
// The array device's HTTP link against the simulated array (web server on port 80, WebSocket 51675):
// the requests and their decoded queries, replies read by the adapter that asked, foreign serials,
// failed and empty replies, the pause while the WebSocket is open, and the members filled from it.
#include <QtTest>

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/HylQvrCommandAdapter.h"
#include "support/LogCapture.h"
#include "support/SimDevice.h"
#include "support/ThreadQuiesce.h"

namespace {

// Drives HylQvrCommandAdapter without a controller and compares what it sends and keeps with what
// the simulated array received and answered. A test starts a device from this configuration,
// points an adapter at it with aim, and waits on the device's growing request list. A reply that
// carries the adapter's own serial updates its settings and members, while settings and arrays
// under another serial go out through signals that ForeignReplies records. A configuration reply
// that finds no members leads to a second request for the array status, so one call can produce
// two requests. Opening the WebSocket pauses HTTP until it is closed again.
SimDeviceConfig arrayConfig(const char *address, uint16_t serial)
{
    SimDeviceConfig cfg;
    cfg.address = QHostAddress(QLatin1String(address));
    cfg.identity.devType = 16;
    cfg.identity.serial = serial;
    cfg.discovery = false;
    return cfg;
}

// Gives the adapter what a request needs: address, serial and manager. The serial is separate from
// the device's own so that a test can make them differ, and the manager stays the caller's and may
// be null.
void aim(HylQvrCommandAdapter &adapter, const SimDevice &dev, uint16_t serial, QNetworkAccessManager *nam)
{
    adapter.setNetHostInfo(KvlNetHostInfo(KvlIpAddr(dev.config().address.toString().toStdString())));
    adapter.setSerial(serial);
    adapter.setNetworkAccessManager(nam);
}

// A borrowed pointer into the adapter's list, good as long as the adapter keeps that member. An
// index past the end throws, and a member of another class gives null.
PellowDevice *memberAt(const HylQvrCommandAdapter &adapter, size_t i)
{
    return dynamic_cast<PellowDevice *>(adapter.hylDeviceList().at(i).get());
}

// The foreign-reply signals pass their values by reference, for direct connections only: recorded here.
struct ForeignReplies
{
    // Stored as copies, since the references in the signal need not outlive the emission. The int
    // beside them is the serial found in the reply.
    std::vector<std::pair<HylJobSettings, int>> settings;
    std::vector<std::pair<std::vector<HylDeviceId>, int>> arrays;

    // The handlers capture this, so the recorder must stay where it was built and exist while the
    // adapter can still emit; the tests declare it after the adapter and keep both to the end.
    explicit ForeignReplies(HylQvrCommandAdapter &adapter)
    {
        QObject::connect(&adapter, &HylQvrCommandAdapter::signalQVRSetConfigRead, &adapter,
                         [this](HylJobSettings &s, int serial) { settings.emplace_back(s, serial); });
        QObject::connect(
            &adapter, &HylQvrCommandAdapter::signalQVRArrayRead, &adapter,
            [this](std::vector<HylDeviceId> &ids, int serial) { arrays.emplace_back(ids, serial); });
    }
};

} // namespace

class TestQvrHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kvlQuiesceThreadsAtExit(); }
    void requestsCarryTheirQueries();
    void ownRepliesBuildAndFillTheMembers();
    void foreignFailedAndEmptyReplies();
    void noManagerSendsNothing();
    void eachAdapterReadsOnlyItsOwnReplies();
    void managerGoneBeforeTheAdapter();
};

// The request list keeps growing through the test, so the indexes below follow the order of the
// calls.
void TestQvrHttp::requestsCarryTheirQueries()
{
    SimDevice dev(arrayConfig("127.0.0.164", 700));
    QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));
    QNetworkAccessManager nam;
    HylQvrCommandAdapter adapter;
    aim(adapter, dev, 700, &nam);
    SimQvrHttpPeer *http = dev.qvrHttp();

    // A time of 0 asks for the clock without setting it, so the request has no query.
    adapter.sendSetTime(0);
    QTRY_COMPARE(http->requests().size(), 1);
    QCOMPARE(http->requests()[0].path, QStringLiteral("/cgi-bin/Operation.cgi"));
    QVERIFY(!http->requests()[0].hasQuery);

    adapter.sendSetTime(1700000000);
    QTRY_COMPARE(http->requests().size(), 2);
    QCOMPARE(http->requests()[1].query,
             QStringLiteral("data={\"action\":\"synctime\",\"newtime\":1700000000}"));
    // The query travels percent-encoded.
    QVERIFY(!http->requests()[1].target.contains('"'));
    // target is the address as it was sent and query its decoded form; %22 is the encoded
    // quotation mark.
    QVERIFY(http->requests()[1].target.contains("%22"));

    // The values are mostly different from one another, so a setting written under the wrong key
    // shows up in the comparison below.
    HylJobSettings s;
    s.setWavLogStartTime(100);
    s.setDutyCyclePeriod(50);
    s.setWavBitDepth(HylWavBitDepth(24));
    s.setWavByteOrder(HylByteOrder(1));
    s.setWavRate(SampRate(128000));
    s.setWavLogMode(HylLogMode(2));
    s.setWavLogLen(60);
    s.setFftLogMode(HylLogMode(1));
    s.setFftLogLen(30);
    s.setFftProcType(HylFftProc(4));
    s.setFftAccum(8);
    s.setFftRef(-130);
    s.setFftWeight(1);
    s.setWavGain(0);
    adapter.cgiWriteJobSetup(s.map());
    QTRY_COMPARE(http->requests().size(), 3);
    QCOMPARE(http->requests()[2].path, QStringLiteral("/cgi-bin/DataCollection.cgi"));
    // Compared as a whole, so the order of the keys counts too. stopTime is derived from the start
    // time and the duty cycle period, 100 + 50 = 150, and fftDataRate is 0 because no FFT rate was
    // set above.
    QCOMPARE(
        http->requests()[2].query,
        QStringLiteral("data={\"configuration\":{\"isdLoggingEnabled\":1,\"gtnDevType\":16,\"viewport\":null,"
                       "\"btn-apply\":null,\"wavSampRate\":128000,\"gtnWavLogMode\":2,\"gtnWavLogLen\":60,"
                       "\"gtnFFTLogMode\":1,\"gtnFFTLogLen\":30,\"fftProcType\":4,\"fftDataRate\":0,"
                       "\"fftAccum\":8,\"fftRef\":-130,\"isdCheckBox\":null,\"delayCheckBox\":null,"
                       "\"startCheckBox\":null,\"startTime\":100,\"stopCheckBox\":null,\"stopTime\":150,"
                       "\"fftWeight\":1,\"wavGain\":0,\"wavFmt\":152,\"wavEndian\":1,\"wavBitDepth\":24}}"));
    // Writing the settings also makes them the adapter's own.
    QCOMPARE(adapter.jobSettings().wavLogStartTime(), 100);

    adapter.getCgiQvrConfig();
    // At least 4 and not exactly 4: this adapter has no members yet, so the reply can already have
    // caused the request for the array status.
    QTRY_VERIFY(http->requests().size() >= 4);
    QCOMPARE(http->requests()[3].path, QStringLiteral("/cgi-bin/DataCollection.cgi"));
    // The query is present but empty, which sets a configuration read apart from the clock request
    // without any query and from the write to the same path.
    QVERIFY(http->requests()[3].hasQuery);
    QVERIFY(http->requests()[3].query.isEmpty());
    // Every reply read is released.
    QTRY_VERIFY(nam.findChildren<QNetworkReply *>().isEmpty());
}

// Takes one adapter through its whole life: members built over HTTP, filled over the WebSocket,
// then back to HTTP.
void TestQvrHttp::ownRepliesBuildAndFillTheMembers()
{
    SimDeviceConfig cfg = arrayConfig("127.0.0.164", 700);
    SimQvrMember a;
    a.serial = 101;
    a.channel = 1;
    // The record holds tenths of a degree: 215 is read back below as 21.5.
    a.temperature = 215;
    a.sampleRate = 128000;
    a.sensitivity = -172;
    a.refLevel = -125;
    a.accumCount = 8;
    a.bandWidth = 4;
    SimQvrMember b = a;
    b.serial = 102;
    b.channel = 2;
    cfg.qvrMembers = {a, b};
    SimDevice dev(cfg);
    QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));
    dev.qvrWeb()->setPeriodMs(0);
    QNetworkAccessManager nam;
    HylQvrCommandAdapter adapter;
    aim(adapter, dev, 700, &nam);
    QSignalSpy configRead(&adapter, &HylQvrCommandAdapter::signalQvrConfigRead);
    QSignalSpy time(&adapter, &HylQvrCommandAdapter::signalQvrTime);
    ForeignReplies foreign(adapter);

    // A configuration read without members asks for the array status, whose reply builds them.
    adapter.getCgiQvrConfig();
    QTRY_COMPARE(configRead.count(), 1);
    // False because this list came from the array status and not from the job file.
    QCOMPARE(configRead.at(0).at(0).toBool(), false);
    QCOMPARE(dev.qvrHttp()->requests().size(), 2);
    QCOMPARE(dev.qvrHttp()->requests()[1].path, QStringLiteral("/cgi-bin/Status.cgi"));
    QCOMPARE(adapter.devIdList().size(), size_t(2));
    QCOMPARE(adapter.devIdList()[1].serialNo(), uint16_t(102));
    // The members get the array's serial as their host number.
    QCOMPARE(adapter.devIdList()[1].hostDevNo(), uint16_t(700));
    QCOMPARE(adapter.hylDeviceList().size(), size_t(2));
    QCOMPARE(uint32_t(adapter.jobSettings().wavRate()), 64000u);
    // A new member starts with the array's settings and is reached at the array's address, having
    // none of its own.
    QCOMPARE(uint32_t(memberAt(adapter, 0)->jobSettings().wavRate()), 64000u);
    QCOMPARE(memberAt(adapter, 0)->commsIfaceAddr().toString(), std::string("127.0.0.164"));
    QVERIFY(foreign.settings.empty());

    adapter.sendSetTime(0);
    QTRY_COMPARE(time.count(), 1);
    QCOMPARE(time.at(0).at(0).toInt(), 700);
    QVERIFY(time.at(0).at(1).toLongLong() > 1700000000);

    // While the WebSocket is open, HTTP pauses; each member's first record fills it.
    QSignalSpy filled(&adapter, &HylQvrCommandAdapter::signalQvrDevListFilled);
    QSignalSpy opened(&adapter, &HylQvrCommandAdapter::connectionOpen);
    adapter.openConnection();
    const int before = int(dev.qvrHttp()->requests().size());
    // Neither call sends anything, although the socket has not yet been reported open: the pause
    // begins with openConnection itself. They are dropped and not queued, as the count at the end
    // of the test is just before + 1.
    adapter.getCgiQvrConfig();
    adapter.sendSetTime(0);
    QTRY_COMPARE(opened.count(), 1);
    // Two members send a record each but the signal comes once, when the last gap in the list is
    // closed.
    QTRY_COMPARE(filled.count(), 1);
    PellowDevice *first = memberAt(adapter, 0);
    QCOMPARE(int(first->qvrChannel()), 1);
    QCOMPARE(first->temperature(), 21.5f);
    QCOMPARE(first->bandWidth(), 4u);
    QCOMPARE(first->getNumPtsFft(), 128000u);
    QCOMPARE(first->sensitivity(), -172.0f);
    QCOMPARE(first->spectrumVRef(), -125.0f);
    QCOMPARE(first->jobSettings().fftAccum(), 8u);
    // Taken from the record's sample rate; the array's configuration had given 64000 as the wave
    // rate.
    QCOMPARE(uint32_t(first->jobSettings().fftRate()), 128000u);

    // A second record of a filled member changes nothing, and still reports the list filled.
    SimQvrMember again = a;
    // Sensitivity and channel are changed so that a second filling would be visible in the values
    // checked afterwards.
    again.sensitivity = -150;
    again.channel = 9;
    dev.qvrWeb()->sendMessage(simQvrRecord(again, 77));
    QTRY_COMPARE(filled.count(), 2);
    QCOMPARE(first->sensitivity(), -172.0f);
    QCOMPARE(int(first->qvrChannel()), 1);
    // Still the count from before the two paused calls, so none of the WebSocket traffic caused an
    // HTTP request.
    QCOMPARE(int(dev.qvrHttp()->requests().size()), before);

    adapter.closeConnection();
    QTRY_COMPARE(dev.qvrWeb()->closeCodes(), QList<int>{1000});
    // Closing the socket is what lets HTTP through again; without that the next clock request
    // would be dropped.
    QVERIFY(adapter.isNetWorkEnabled());
    adapter.sendSetTime(0);
    QTRY_COMPARE(int(dev.qvrHttp()->requests().size()), before + 1);
}

// The device calls itself 800 while the adapter expects 700, so the replies of the first half are
// foreign ones.
void TestQvrHttp::foreignFailedAndEmptyReplies()
{
    SimDevice dev(arrayConfig("127.0.0.165", 800));
    QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));
    QNetworkAccessManager nam;
    HylQvrCommandAdapter adapter;
    aim(adapter, dev, 700, &nam);
    QSignalSpy configRead(&adapter, &HylQvrCommandAdapter::signalQvrConfigRead);
    ForeignReplies foreign(adapter);
    QSignalSpy time(&adapter, &HylQvrCommandAdapter::signalQvrTime);

    // The device answers with a serial other than the adapter's: passed on, own state left alone.
    adapter.getCgiQvrConfig();
    QTRY_COMPARE(foreign.settings.size(), size_t(1));
    QCOMPARE(foreign.settings[0].second, 800);
    QCOMPARE(uint32_t(foreign.settings[0].first.wavRate()), 64000u);
    // An empty map shows that the foreign settings were not merged even in part.
    QVERIFY(adapter.jobSettings().map().empty());
    adapter.getCgiQvrArray();
    QTRY_COMPARE(foreign.arrays.size(), size_t(1));
    QCOMPARE(foreign.arrays[0].second, 800);
    const std::vector<HylDeviceId> ids = foreign.arrays[0].first;
    QCOMPARE(ids.size(), size_t(2));
    // The ids are built under the serial in the reply, 800, and not under the adapter's 700.
    QCOMPARE(ids[0].hostDevNo(), uint16_t(800));
    QVERIFY(adapter.devIdList().empty());
    QVERIFY(adapter.hylDeviceList().empty());
    // The clock has no separate signal for foreign replies: the serial travels with the time, and
    // the receiver has to compare it, as the controller's handleQvrTime does.
    adapter.sendSetTime(0);
    QTRY_COMPARE(time.count(), 1);
    QCOMPARE(time.at(0).at(0).toInt(), 800);
    QCOMPARE(configRead.count(), 0);

    // No serial, an HTTP error, an empty body: nothing follows.
    struct Case
    {
        int status;
        QByteArray body;
    };
    // The first body has a time but serial 0, which counts as no serial. The second is complete
    // and would be reported if the status were 200, so the status alone rejects it.
    const Case cases[] = {{200, "{\"serialNumber\":\"0\",\"wavSampRate\":64000,\"currentTime\":5}"},
                          {500, "{\"serialNumber\":\"800\",\"currentTime\":5}"},
                          {200, QByteArray()}};
    LogCapture log;
    for (const Case &c : cases) {
        dev.qvrHttp()->setReply(QStringLiteral("/cgi-bin/Operation.cgi"), c.status, c.body);
        const int sent = int(dev.qvrHttp()->requests().size());
        adapter.sendSetTime(0);
        QTRY_COMPARE(int(dev.qvrHttp()->requests().size()), sent + 1);
        // A reply is released once it has been dealt with, so waiting for this keeps the counts
        // below from being checked too early.
        QTRY_VERIFY(nam.findChildren<QNetworkReply *>().isEmpty());
    }
    // Still the one signal from the clock request before the loop.
    QCOMPARE(time.count(), 1);
    QCOMPARE(foreign.settings.size(), size_t(1));

    // A device whose array status names no member: its status reply is not answered by asking for the
    // status again, which would go on for ever.
    SimDevice lone(arrayConfig("127.0.0.169", 900));
    QVERIFY2(lone.isReady(), qPrintable(lone.errorString()));
    lone.qvrHttp()->setReply(QStringLiteral("/cgi-bin/Status.cgi"), 200,
                             "{\"serialNumber\":\"900\",\"wavSampRate\":64000,\"fftRef\":-120}");
    HylQvrCommandAdapter loneAdapter;
    aim(loneAdapter, lone, 900, &nam);
    QSignalSpy loneRead(&loneAdapter, &HylQvrCommandAdapter::signalQvrConfigRead);
    loneAdapter.getCgiQvrConfig();
    // The two requests are the configuration read and the one status request it leads to; the wait
    // after it leaves time for a third to show up.
    QTRY_COMPARE(lone.qvrHttp()->requests().size(), 2);
    QTest::qWait(500);
    QCOMPARE(lone.qvrHttp()->requests().size(), 2);
    QCOMPARE(lone.qvrHttp()->requests()[1].path, QStringLiteral("/cgi-bin/Status.cgi"));
    // Without members there is no list to report, so the signal stays away even though the serial
    // matches.
    QCOMPARE(loneRead.count(), 0);
    QVERIFY(log.text().find("Error") != std::string::npos || log.text().find("error") != std::string::npos);
}

// Covers the two ways a request can be held back: without a manager it logs a line, and with the
// network switched off it does nothing.
void TestQvrHttp::noManagerSendsNothing()
{
    SimDevice dev(arrayConfig("127.0.0.166", 700));
    QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));
    HylQvrCommandAdapter adapter;
    aim(adapter, dev, 700, nullptr);
    LogCapture log;
    adapter.getCgiQvrConfig();
    adapter.getCgiQvrArray();
    adapter.cgiWriteJobSetup(HylJobTagMap());
    adapter.sendSetTime(5);
    // The four calls log the same text, so the expected log is this line four times. It is
    // compared as a whole, and one further line from any of the calls would fail it.
    const std::string line = "nullptr == m_manager - HylQvrCommandAdapter::sendSetTime\n";
    std::string four;
    for (int i = 0; i < 4; ++i)
        four += line;
    QCOMPARE(log.text(), four);

    // Switched off, the requests do nothing at all.
    QNetworkAccessManager nam;
    adapter.setNetworkAccessManager(&nam);
    // The manager is set by now, so the switch is the only thing that holds the requests back.
    adapter.enableNetWork(false);
    adapter.getCgiQvrConfig();
    adapter.sendSetTime(0);
    QTest::qWait(200);
    QCOMPARE(dev.qvrHttp()->requests().size(), 0);
}

// Both adapters share one manager, so an adapter that listened to everything the manager finished
// would also read the other's replies.
void TestQvrHttp::eachAdapterReadsOnlyItsOwnReplies()
{
    SimDevice one(arrayConfig("127.0.0.167", 801));
    SimDevice two(arrayConfig("127.0.0.168", 802));
    QVERIFY2(one.isReady(), qPrintable(one.errorString()));
    QVERIFY2(two.isReady(), qPrintable(two.errorString()));
    // Different rates, 32000 and 96000, make a mixed-up reply visible.
    one.qvrHttp()->setConfigBody("\"wavSampRate\":32000,\"fftRef\":-120");
    two.qvrHttp()->setConfigBody("\"wavSampRate\":96000,\"fftRef\":-120");
    QNetworkAccessManager nam;
    HylQvrCommandAdapter a;
    HylQvrCommandAdapter b;
    aim(a, one, 801, &nam);
    aim(b, two, 802, &nam);
    ForeignReplies foreignA(a);
    ForeignReplies foreignB(b);

    a.getCgiQvrConfig();
    b.getCgiQvrConfig();
    QTRY_COMPARE(uint32_t(a.jobSettings().realWavRate()), 32000u);
    QTRY_COMPARE(uint32_t(b.jobSettings().realWavRate()), 96000u);
    // Both status requests are awaited as well, so nothing is still under way when the device's
    // reply is changed below.
    QTRY_COMPARE(a.hylDeviceList().size(), size_t(2));
    QTRY_COMPARE(b.hylDeviceList().size(), size_t(2));
    QVERIFY(foreignA.settings.empty());
    QVERIFY(foreignB.settings.empty());

    // A host that names the other device's serial reaches only the adapter that asked it, which passes
    // it on: the other adapter's settings stay.
    one.qvrHttp()->setReply(QStringLiteral("/cgi-bin/DataCollection.cgi"), 200,
                            "{\"serialNumber\":\"802\",\"wavSampRate\":8000,\"fftRef\":-120}");
    a.getCgiQvrConfig();
    QTRY_COMPARE(foreignA.settings.size(), size_t(1));
    QCOMPARE(foreignA.settings[0].second, 802);
    // Had the reply been routed by its serial, b would now hold 8000.
    QCOMPARE(uint32_t(b.jobSettings().realWavRate()), 96000u);
    QVERIFY(foreignB.settings.empty());
    QTRY_VERIFY(nam.findChildren<QNetworkReply *>().isEmpty());
}

void TestQvrHttp::managerGoneBeforeTheAdapter()
{
    SimDevice dev(arrayConfig("127.0.0.169", 700));
    QVERIFY2(dev.isReady(), qPrintable(dev.errorString()));
    // Held by pointer so that it can be destroyed at a chosen moment, after the manager.
    auto adapter = std::make_unique<HylQvrCommandAdapter>();
    {
        QNetworkAccessManager nam;
        aim(*adapter, dev, 700, &nam);
        // Still under way when the manager, and with it the reply, is destroyed.
        adapter->sendSetTime(1700000000);
        // The event loop does not run between these calls and the end of the scope, so neither
        // request can have been answered.
        adapter->getCgiQvrConfig();
    }
    // The adapter does not own the manager and has to notice that it is gone; a pointer kept here
    // would dangle.
    QVERIFY(!adapter->manager());
    // Under ASan a reply left in the pending list is a use after free here.
    adapter.reset();
}

// Creates the application object whose event loop the network classes need, then runs the slots.
// The moc include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestQvrHttp)
#include "tst_qvrhttp.moc"
