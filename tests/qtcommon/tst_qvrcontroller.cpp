// kvl-test: netns
// The array device's job configuration file and its controller against the simulated array on its own
// address: the file read from a real FTP server (pyftpdlib, port 21) and from a scripted one that sends
// it in pieces, the write flow, the members filled over the WebSocket within the deadline, the clock
// and the settings over CGI.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>

#include <future>

#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/HylQvrCommandAdapter.h"
#include "qtcommon/devicelink/QvrDeviceController.h"
#include "support/FtpScriptedPeer.h"
#include "support/LogCapture.h"
#include "support/SimDevice.h"
#include "support/ThreadQuiesce.h"

namespace {

// Runs the array's adapter by itself and inside its controller, against a simulated device whose
// FTP root is a temporary folder. A status check goes in steps: the job file is fetched, its
// serial list becomes the member devices, a WebSocket brings their records, and the settings are
// reported once the list is filled. A deadline starts with the member list and ends the check if a
// member stays silent. Client and simulator share the test's event loop, so results are awaited
// with the QTRY macros; an absent signal or request is checked after a fixed wait.
const QByteArray kConfig = "$AUX_PIN=0\r\n"
                           "$LOG_START_TIME=0\r\n"
                           "$FFT_SAMPLE_RATE=64000\r\n"
                           "$FFT_REF_LEVEL=-120\r\n"
                           "$WAVE_SAMPLE_RATE=128000\r\n"
                           "$WAVE_GAIN=3\r\n"
                           "$ARRAY_SERIALS=101,102\r\n";

// One simulated array with its own FTP root. The order of the two members matters: dev is
// destroyed before root, so the folder outlives the server that reads from it.
struct ArraySite
{
    QTemporaryDir root;
    // Held by pointer so that a test can shut the device down early; writeFlowFailures does so to
    // free port 21 on the address for its own peers.
    std::unique_ptr<SimDevice> dev;

    ArraySite(const char *address, uint16_t serial, const QByteArray &config, bool withFile = true)
    {
        // The folder is made even when withFile is false, so the missing file is then the one
        // difference from a normal site.
        QDir(root.path()).mkpath(QStringLiteral("Config"));
        if (withFile) {
            QFile f(root.path() + QStringLiteral("/Config/JOBSETUP.CFG"));
            f.open(QIODevice::WriteOnly);
            f.write(config);
        }
        SimDeviceConfig cfg;
        cfg.address = QHostAddress(QLatin1String(address));
        cfg.identity.devType = 16;
        cfg.identity.serial = serial;
        cfg.discovery = false;
        cfg.ftpRoot = root.path();
        SimQvrMember a;
        a.serial = 101;
        a.channel = 1;
        a.sensitivity = -171;
        // The second member copies the first and differs in serial, channel and sensitivity. The
        // two sensitivities must stay different, because the tests tell from them which member the
        // array took its value from.
        SimQvrMember b = a;
        b.serial = 102;
        b.channel = 2;
        b.sensitivity = -168;
        cfg.qvrMembers = {a, b};
        dev = std::make_unique<SimDevice>(cfg);
        dev->qvrWeb()->setPeriodMs(0);
    }
    // Reads the file straight from the FTP root, past the adapter, so it shows what an upload
    // really left there. A missing file gives an empty array, which writeFlowFailures relies on.
    QByteArray remoteFile() const
    {
        QFile f(root.path() + QStringLiteral("/Config/JOBSETUP.CFG"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Takes the address from the running device, so call it before dev is reset.
    KvlNetHostInfo hostInfo() const
    {
        return KvlNetHostInfo(KvlIpAddr(dev->config().address.toString().toStdString()));
    }
};

// The serial has to match the one given to the site, since replies are matched by serial. The tag
// map starts empty, so settings found in the device later came from the check.
std::shared_ptr<QvrDevice> arrayDevice(const ArraySite &site, uint16_t serial)
{
    return std::make_shared<QvrDevice>(serial, HylDeviceType(16), site.hostInfo(), HylJobTagMap());
}

// Keeps order and repeats, so a comparison with the result also checks the order of the members
// and that doubles were removed.
QList<int> serials(const std::vector<HylDeviceId> &ids)
{
    QList<int> out;
    for (const HylDeviceId &id : ids)
        out.append(id.serialNo());
    return out;
}

} // namespace

// QtTest runs the slots in the order declared and feeds readsConfigurationText from the function
// of the same name ending in _data. The tests that use the network listen on different loopback
// addresses.
class TestQvrController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kvlQuiesceThreadsAtExit(); }
    void readsConfigurationText_data();
    void readsConfigurationText();
    void fileInPiecesGivesTheWholeList();
    void membersFilledThenSettingsReported();
    void silentMemberEndsAtTheDeadline();
    void fileWithoutMembers();
    void clockResetAndSettingsOverCgi();
    void writeFlowMergesAndUploads();
    void writeFlowFailures();
};

// In these rows a gain of 0 and a start time of -1 are what the settings return when the text sets
// neither.
void TestQvrController::readsConfigurationText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("members");
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("startTime");
    QTest::newRow("repeated serial") << QByteArray("$ARRAY_SERIALS=101,102,101\n") << QList<int>{101, 102}
                                     << 0 << -1;
    // A comma at the end adds nothing, whereas the next row shows that an empty piece between two
    // commas does count, as serial 0.
    QTest::newRow("final comma") << QByteArray("$ARRAY_SERIALS=101,102,\r\n") << QList<int>{101, 102} << 0
                                 << -1;
    QTest::newRow("empty piece is serial 0")
        << QByteArray("$ARRAY_SERIALS=101,,102") << QList<int>{101, 0, 102} << 0 << -1;
    // Serials are cut to 16 bits: 65637 - 65536 = 101, with the blanks around it ignored. 7x reads
    // as 0, and the last number, too large for an int, adds no third entry because it also reads
    // as 0, which the list already holds.
    QTest::newRow("not a number") << QByteArray("$ARRAY_SERIALS=7x, 65637 ,99999999999\n")
                                  << QList<int>{0, 101} << 0 << -1;
    // Neither a key without an equals sign nor one with nothing after it gives a member, not even
    // serial 0.
    QTest::newRow("key alone") << QByteArray("$ARRAY_SERIALS\n$ARRAY_SERIALS=\n") << QList<int>() << 0 << -1;
    // The key is compared up to the equals sign without trimming, so the blank makes it an unknown
    // key and the gain stays at 0.
    QTest::newRow("blank before =") << QByteArray("$WAVE_GAIN =10\n") << QList<int>() << 0 << -1;
    QTest::newRow("gain") << QByteArray("$WAVE_GAIN=10\r\n") << QList<int>() << 10 << -1;
    // Both keys feed the same start time, and the 7 from the second line replaces the 5.
    QTest::newRow("later key wins") << QByteArray("$LOG_START_TIME=5\n$ARRAY_LOG_START_TIME=7\n")
                                    << QList<int>() << 0 << 7;
    QTest::newRow("unknown and bad lines")
        << QByteArray("no equals\n$NOT_A_KEY=5\n$WAVE_GAIN=abc\n") << QList<int>() << 0 << -1;
}

// Feeds the adapter by hand, with no network: takeConfigBytes collects and finishConfigRead turns
// the collected text into members and settings.
void TestQvrController::readsConfigurationText()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, members);
    QFETCH(int, gain);
    QFETCH(int, startTime);
    HylQvrCommandAdapter adapter;
    // Set before the read, because the members built from the list take it as their host number,
    // checked below.
    adapter.setSerial(700);
    QSignalSpy read(&adapter, &HylQvrCommandAdapter::signalQvrConfigRead);
    // Delivered byte by byte: only the end of the get reads the file.
    for (char c : text)
        adapter.takeConfigBytes(QByteArray(1, c));
    // Even the line ends inside the text have not started a read.
    QCOMPARE(read.count(), 0);
    adapter.finishConfigRead(false);
    QCOMPARE(read.count(), 1);
    // True marks a list read from the file; the list built from the array status over HTTP reports
    // false.
    QCOMPARE(read.at(0).at(0).toBool(), true);
    QCOMPARE(serials(adapter.devIdList()), members);
    // There is one device object for each id, serial 0 included.
    QCOMPARE(adapter.hylDeviceList().size(), size_t(members.size()));
    for (const HylDeviceId &id : adapter.devIdList()) {
        QCOMPARE(int(id.devType()), 15);
        QCOMPARE(id.hostDevNo(), uint16_t(700));
    }
    QCOMPARE(int(adapter.jobSettings().wavGain()), gain);
    QCOMPARE(adapter.jobSettings().wavLogStartTime(), startTime);

    // A failed get reads nothing.
    HylQvrCommandAdapter failed;
    QSignalSpy none(&failed, &HylQvrCommandAdapter::signalQvrConfigRead);
    // The same text that was accepted above, so the error flag alone is what stops the read.
    failed.takeConfigBytes(text);
    failed.finishConfigRead(true);
    QCOMPARE(none.count(), 0);
    QVERIFY(failed.devIdList().empty());
}

void TestQvrController::fileInPiecesGivesTheWholeList()
{
    FtpScriptedPeer peer;
    QVERIFY(peer.listen(QHostAddress(QStringLiteral("127.0.0.171")), 21));
    // The 68 bytes go out as 30, 30 and 8. The first cut falls after "$ARRAY" and the second after
    // "$WAVE", inside the keys, so reading the pieces one at a time would lose both the serials
    // and the gain.
    const QByteArray text = "$WAVE_SAMPLE_RATE=96000\n$ARRAY_SERIALS=101,102,103,104\n$WAVE_GAIN=4\n";
    peer.files.insert("/Config/JOBSETUP.CFG", text);
    peer.dataChunkBytes = 30; // the serial list is cut between two pieces
    peer.pauseMs = 60;

    HylQvrCommandAdapter adapter;
    adapter.setSerial(700);
    // The file read needs the address but no network access manager, unlike the CGI requests.
    adapter.setNetHostInfo(KvlNetHostInfo(KvlIpAddr("127.0.0.171")));
    QSignalSpy read(&adapter, &HylQvrCommandAdapter::signalQvrConfigRead);
    adapter.getFtpQvrFileConfig();
    // The wait also runs the event loop that the scripted peer needs in order to answer.
    QTRY_COMPARE(read.count(), 1);
    QCOMPARE(serials(adapter.devIdList()), (QList<int>{101, 102, 103, 104}));
    QCOMPARE(uint32_t(adapter.jobSettings().wavRate()), 96000u);
    QCOMPARE(int(adapter.jobSettings().wavGain()), 4);
    QVERIFY(peer.verbsReceived().contains("RETR"));
    QVERIFY(peer.verbsReceived().contains("USER"));
}

// Follows a complete check from the file to the filled members, then uses the same controller to
// show what the CGI switch lets through.
void TestQvrController::membersFilledThenSettingsReported()
{
    ArraySite site("127.0.0.172", 700, kConfig);
    QVERIFY2(site.dev->isReady(), qPrintable(site.dev->errorString()));
    const std::shared_ptr<QvrDevice> device = arrayDevice(site, 700);
    // The factory chooses the controller class from the device, so the cast below fails if type 16
    // no longer leads to the array's controller.
    const auto controller = KvlDeviceController::createController(device, HYL_CONNTYPE_TCP);
    auto *qvr = qobject_cast<QvrDeviceController *>(controller.get());
    QVERIFY(qvr);
    // A new controller has no adapter yet. It comes into being on demand: fileWithoutMembers
    // obtains one through qvrAdapter before any check.
    QVERIFY(!qvr->hasAdapter());
    QNetworkAccessManager nam;

    // Both signals write into one list, because separate spies would give the counts but not show
    // that the settings come before the enquiry response.
    QList<QString> order;
    connect(qvr, &KvlDeviceController::jobSettingsChanged, this,
            [&] { order << QStringLiteral("settings"); });
    connect(qvr, &KvlDeviceController::enquireResponse, this, [&](KvlDevice, bool update) {
        order << (update ? QStringLiteral("enquire true") : QStringLiteral("enquire false"));
    });
    QSignalSpy channelOpen(qvr, &KvlDeviceController::channelOpen);
    QSignalSpy error(qvr, &QvrDeviceController::signalQVRErrorStream);
    qvr->checkStatus(&nam);
    QTRY_COMPARE(order, (QList<QString>{QStringLiteral("settings"), QStringLiteral("enquire true")}));
    QCOMPARE(error.count(), 0);
    QCOMPARE(channelOpen.count(), 1);
    // Filling the last member stops the deadline, so no late error can follow a successful check.
    QVERIFY(!qvr->isMemberDeadlineRunning());
    // 1000 is the WebSocket code for a normal closure. HTTP requests pause while the socket is
    // open, so the adapter must report the network enabled again afterwards.
    QTRY_COMPARE(site.dev->qvrWeb()->closeCodes(), QList<int>{1000});
    QVERIFY(qvr->qvrAdapter()->isNetWorkEnabled());

    // The array device holds its members, filled, and took the file's settings.
    QCOMPARE(device->devList()->size(), size_t(2));
    // With both members filled the array reports -168, the value of the second;
    // silentMemberEndsAtTheDeadline gets -171 when the first alone is filled.
    QCOMPARE(device->devList()->at(1)->sensitivity(), -168.0f);
    QCOMPARE(device->sensitivity(), -168.0f);
    // The rates come from the members' records, the rest from the file.
    QCOMPARE(uint32_t(device->jobSettings().wavRate()), 64000u);
    // kConfig asks for a wave rate of 128000, so the 64000 above cannot have come from the file,
    // while this gain of 3 is the file's own.
    QCOMPARE(int(device->jobSettings().wavGain()), 3);
    QCOMPARE(device->jobSettings().fftRef(), -120);

    // The start-up enquiry goes over CGI while the link is on, and not when it is off.
    const int before = int(site.dev->qvrHttp()->requests().size());
    // No manager is passed here: the request uses the one handed to checkStatus, which therefore
    // has to stay alive.
    controller->startUpProc();
    QTRY_COMPARE(int(site.dev->qvrHttp()->requests().size()), before + 1);
    QCOMPARE(site.dev->qvrHttp()->requests().last().path, QStringLiteral("/cgi-bin/DataCollection.cgi"));
    // Switching CGI off must hold back both the enquiry and the clock request, so after the wait
    // the count is still before + 1.
    qvr->setEnabledQvrCgiCon(false);
    controller->startUpProc();
    qvr->sendSetQvrTime(0, &nam);
    QTest::qWait(300);
    QCOMPARE(int(site.dev->qvrHttp()->requests().size()), before + 1);
}

// The file names 101 and 102 but the device sends records for 101 alone, so the list can never be
// completed and the deadline has to end the check.
void TestQvrController::silentMemberEndsAtTheDeadline()
{
    ArraySite site("127.0.0.173", 700, kConfig);
    QVERIFY2(site.dev->isReady(), qPrintable(site.dev->errorString()));
    SimQvrMember only;
    only.serial = 101;
    only.sensitivity = -171;
    site.dev->qvrWeb()->setMembers({only});
    const std::shared_ptr<QvrDevice> device = arrayDevice(site, 700);
    QvrDeviceController controller(device, HYL_CONNTYPE_TCP);
    QSignalSpy error(&controller, &QvrDeviceController::signalQVRErrorStream);
    QSignalSpy settings(&controller, &KvlDeviceController::jobSettingsChanged);
    QNetworkAccessManager nam;

    controller.checkStatus(&nam);
    QTRY_VERIFY(controller.isMemberDeadlineRunning());
    // The limit has to stay above kMemberDeadlineMs, or the wait gives up before the controller
    // does.
    QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 6000);
    // Settings are not reported for a list that is only partly filled.
    QCOMPARE(settings.count(), 0);
    // The filled member keeps its details and lends the array its sensitivity.
    QCOMPARE(device->sensitivity(), -171.0f);
    QCOMPARE(device->devList()->size(), size_t(2));
    QCOMPARE(device->devList()->at(0)->sensitivity(), -171.0f);
    QCOMPARE(device->devList()->at(1)->sensitivity(), 0.0f);
    // Running out of time also closes the WebSocket, which leaves the adapter ready for the checks
    // that follow.
    QVERIFY(controller.qvrAdapter()->isUnConnected());

    // Two checks in a row: one deadline, one report.
    controller.checkStatus(&nam);
    // The error count goes from 1 to 2, not 3: the second check must not leave the first one's
    // deadline running beside its own.
    controller.checkStatus(&nam);
    QTRY_COMPARE_WITH_TIMEOUT(error.count(), 2, 6000);
    QTest::qWait(QvrDeviceController::kMemberDeadlineMs); // a second deadline would have run out
    QCOMPARE(error.count(), 2);
    QCOMPARE(settings.count(), 0);

    // closeAll through the base stops a running deadline.
    controller.qvrAdapter()->takeConfigBytes("$ARRAY_SERIALS=101\n");
    // Ending a get by hand takes the same path as a finished download, so the deadline is already
    // running when this call returns and no FTP transfer is needed.
    controller.qvrAdapter()->finishConfigRead(false);
    QVERIFY(controller.isMemberDeadlineRunning());
    static_cast<KvlDeviceController &>(controller).closeAll();
    QVERIFY(!controller.isMemberDeadlineRunning());
}

// Separates two outcomes: a file that was read but names no members reports signalQVRnoArray,
// while a file that could not be read reports nothing.
void TestQvrController::fileWithoutMembers()
{
    ArraySite site("127.0.0.174", 700, "$WAVE_GAIN=1\n");
    QVERIFY2(site.dev->isReady(), qPrintable(site.dev->errorString()));
    const std::shared_ptr<QvrDevice> device = arrayDevice(site, 700);
    QvrDeviceController controller(device, HYL_CONNTYPE_TCP);
    QSignalSpy noArray(&controller, &QvrDeviceController::signalQVRnoArray);
    QNetworkAccessManager nam;
    controller.checkStatus(&nam);
    QTRY_COMPARE(noArray.count(), 1);
    QTest::qWait(300);
    QCOMPARE(site.dev->qvrWeb()->connectionCount(), 0);
    QVERIFY(!controller.isMemberDeadlineRunning());

    // Without members nothing is written to the device.
    const auto status = device->configStat();
    // Compare clockResetAndSettingsOverCgi, where the same call with members sets the
    // configuration state to 1 and sends a request.
    controller.sendJobSetup(HylJobTagMap(), false);
    QCOMPARE(device->configStat(), status);
    QTest::qWait(200);
    // The total is 0, so the status check before it made no HTTP request either.
    QCOMPARE(site.dev->qvrHttp()->requests().size(), 0);

    // A file that cannot be read gives nothing at all.
    ArraySite empty("127.0.0.175", 701, QByteArray(), false);
    QVERIFY2(empty.dev->isReady(), qPrintable(empty.dev->errorString()));
    QvrDeviceController other(arrayDevice(empty, 701), HYL_CONNTYPE_TCP);
    QSignalSpy otherNoArray(&other, &QvrDeviceController::signalQVRnoArray);
    // Asking for the adapter here creates it before the check, so the spy cannot miss an early
    // signal.
    QSignalSpy otherRead(other.qvrAdapter(), &HylQvrCommandAdapter::signalQvrConfigRead);
    other.checkStatus(&nam);
    QTest::qWait(1000);
    QCOMPARE(otherRead.count(), 0);
    QCOMPARE(otherNoArray.count(), 0);
}

void TestQvrController::clockResetAndSettingsOverCgi()
{
    ArraySite site("127.0.0.176", 700, kConfig);
    QVERIFY2(site.dev->isReady(), qPrintable(site.dev->errorString()));
    const std::shared_ptr<QvrDevice> device = arrayDevice(site, 700);
    QvrDeviceController controller(device, HYL_CONNTYPE_TCP);
    QSignalSpy time(&controller, &QvrDeviceController::signalQvrTime);
    QSignalSpy changed(&controller, &KvlDeviceController::timeChanged);
    QSignalSpy reset(&controller, &QvrDeviceController::signalResetQVR);

    // A clock reply with another serial is still passed on as signalQvrTime, but leaves the
    // device's own time alone.
    controller.handleQvrTime(701, 1700000000);
    QCOMPARE(time.count(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(device->timeUtc(), 0);
    // The serial is compared in 16 bits: 700 + 65536 = 66236, which is cut back to 700 and so
    // counts as this device.
    controller.handleQvrTime(700 + 65536, 1700000005);
    QCOMPARE(device->timeUtc(), 1700000005);
    QCOMPARE(changed.count(), 1);

    // Unlike a clock reply, a reset for another serial is not passed on at all.
    controller.handleResetQVR(HylDeviceId(HylDeviceType(16), 701));
    QCOMPARE(reset.count(), 0);
    controller.handleResetQVR(HylDeviceId(HylDeviceType(16), 700));
    QCOMPARE(reset.count(), 1);

    // The clock over CGI with the manager handed in, once the check has given the adapter the device's
    // address and serial; the reply sets the device's time.
    QNetworkAccessManager nam;
    controller.checkStatus(&nam);
    QTRY_COMPARE(device->devList()->size(), size_t(2));
    controller.sendSetQvrTime(1700000100, &nam);
    QTRY_COMPARE(changed.count(), 2);
    // A lower bound, since the device's clock may have moved on by the time it answers.
    QVERIFY(device->timeUtc() >= 1700000100);
    QCOMPARE(site.dev->qvrHttp()->requests().last().query,
             QStringLiteral("data={\"action\":\"synctime\",\"newtime\":1700000100}"));

    // With members the tags go over CGI and the configuration counts as sent.
    HylJobSettings s;
    s.setWavGain(2);
    const int before = int(site.dev->qvrHttp()->requests().size());
    controller.sendJobSetup(s.map(), true);
    // Checked before waiting for the request: the state changes when the settings are handed over,
    // not when the device answers.
    QCOMPARE(int(device->configStat()), 1);
    QTRY_COMPARE(int(site.dev->qvrHttp()->requests().size()), before + 1);
    // The comma in the pattern keeps a gain such as 20 from matching.
    QVERIFY(site.dev->qvrHttp()->requests().last().query.contains(QStringLiteral("\"wavGain\":2,")));
}

// The write flow downloads the file, merges the new values into a local copy, uploads it and then
// asks for a reset.
void TestQvrController::writeFlowMergesAndUploads()
{
    const QByteArray original
        = "; array set-up\n$WAVE_GAIN=3\n$FFT_REF_LEVEL=-120\n\n$ARRAY_SERIALS=101,102\n";
    ArraySite site("127.0.0.177", 700, original);
    QVERIFY2(site.dev->isReady(), qPrintable(site.dev->errorString()));
    HylQvrCommandAdapter adapter;
    adapter.setSerial(700);
    adapter.setNetHostInfo(site.hostInfo());
    QSignalSpy read(&adapter, &HylQvrCommandAdapter::signalQvrConfigRead);
    adapter.getFtpQvrFileConfig();
    // The read is finished first, so the adapter already holds both members when it writes; their
    // serials must come through unchanged.
    QTRY_COMPARE(read.count(), 1);

    QSignalSpy reset(&adapter, &HylQvrCommandAdapter::signalResetQVR);
    HylJobSettings s;
    s.setFftRef(-130);
    s.setWavGain(5);
    s.setWavLogStartTime(100);
    s.setDutyCyclePeriod(600);
    adapter.ftpWriteConfig(s.map());
    // No wait is needed, because ftpWriteConfig returns when the whole flow is over. It can block
    // here since the real FTP server does not depend on this thread's event loop.
    QCOMPARE(reset.count(), 1);
    // The id carries type, serial and address, and the controller's handleResetQVR compares the
    // serial with its own device before passing the reset on.
    const auto id = reset.at(0).at(0).value<HylDeviceId>();
    QCOMPARE(int(id.devType()), 16);
    QCOMPARE(id.serialNo(), uint16_t(700));
    QCOMPARE(id.netHostInfo().ipAddress().toString(), std::string("127.0.0.177"));

    // The local copy under the application data folder, named after the address.
    const QString copy = adapter.configCopyPath();
    // The dots of the address become underscores, so copies from different devices do not
    // overwrite one another.
    QCOMPARE(copy, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                       + QStringLiteral("/127_0_0_177___JOBSETUP.CFG"));
    QVERIFY(QFile::exists(copy));

    // Kept lines keep their place with new values; the other keys follow in index order.
    QList<QByteArray> lines = site.remoteFile().split('\n');
    // Trimming makes the comparisons independent of whether lines end in CR LF or LF.
    for (QByteArray &line : lines)
        line = line.trimmed();
    // value gives an empty array past the end, so a short file fails the comparison instead of
    // reading out of range.
    QCOMPARE(lines.value(0), QByteArray("; array set-up"));
    QCOMPARE(lines.value(1), QByteArray("$WAVE_GAIN=5"));
    QCOMPARE(lines.value(2), QByteArray("$FFT_REF_LEVEL=-130"));
    QVERIFY(lines.contains("$ARRAY_SERIALS=101,102"));
    // The one start time of 100 is written under both of its keys, so a reader of either finds the
    // same value.
    QVERIFY(lines.contains("$LOG_START_TIME=100"));
    QVERIFY(lines.contains("$ARRAY_LOG_START_TIME=100"));
    QVERIFY(lines.contains("$ARRAY_DUTY_CYCLE_TIME=600"));
    // Neither the device type nor the FFT log length below was set in s: the flow writes these
    // keys with values of its own.
    QVERIFY(lines.contains("$ARRAY_DEV_TYPE=16"));
    QVERIFY(lines.contains("$FFT_LOG_LENGTH=1"));
    // Walks the keys in index order and requires each one's line to come after the previous one's.
    // A missing key leaves at at -1, which is never greater than last, so it fails the same check.
    int last = -1;
    for (const auto &[index, key] : HylQvrCommandAdapter::cfgKeys()) {
        // These three were in the original file and kept their old places, so they are outside the
        // order of the added keys.
        if (key == "$WAVE_GAIN" || key == "$FFT_REF_LEVEL" || key == "$ARRAY_SERIALS")
            continue;
        int at = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QByteArray::fromStdString(key) + "="))
                at = i;
        QVERIFY2(at > last, key.c_str());
        last = at;
    }
}

// Stops the flow at the download, at the upload and at a silent server; in all three cases no
// reset may be asked for, as the device has no new file to load.
void TestQvrController::writeFlowFailures()
{
    // No file on the device: the download fails and no reset is asked for.
    ArraySite site("127.0.0.178", 700, QByteArray(), false);
    QVERIFY2(site.dev->isReady(), qPrintable(site.dev->errorString()));
    HylQvrCommandAdapter adapter;
    adapter.setSerial(700);
    adapter.setNetHostInfo(site.hostInfo());
    QSignalSpy reset(&adapter, &HylQvrCommandAdapter::signalResetQVR);
    {
        LogCapture log;
        adapter.ftpWriteConfig(HylJobTagMap());
        QVERIFY(
            log.text().find("Error of the file QVR CONFIG loading: " + adapter.configCopyPath().toStdString())
            != std::string::npos);
    }
    QCOMPARE(reset.count(), 0);
    QVERIFY(site.remoteFile().isEmpty());

    // The device refuses the upload; and a device that accepts the connection and then says nothing
    // ends the flow at the stall limit. The flow blocks its thread, so it runs beside the test's peers.
    site.dev.reset();
    // The worker thread blocks in the flow while the QTRY loop here keeps the peer answering;
    // called directly, the flow would wait for a peer that cannot run. If the limit passes, the
    // future's destructor still waits for the thread, so the adapter is not used from two threads
    // afterwards.
    auto runWrite = [](HylQvrCommandAdapter &a) {
        std::future<void> done = std::async(std::launch::async, [&a] { a.ftpWriteConfig(HylJobTagMap()); });
        QTRY_VERIFY_WITH_TIMEOUT(done.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 15000);
    };
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen(QHostAddress(QStringLiteral("127.0.0.178")), 21));
        // Registered under the bare file name, where the plain read in
        // fileInPiecesGivesTheWholeList uses the full path.
        peer.files.insert("JOBSETUP.CFG", "$ARRAY_SERIALS=101\n");
        peer.replies.insert("STOR", "553 Could not create file.\r\n");
        runWrite(adapter);
        // Shows that the download succeeded and the flow reached the upload; without it, a reset
        // count of 0 could come from an earlier failure.
        QVERIFY(peer.verbsReceived().contains("STOR"));
        QCOMPARE(reset.count(), 0);
    }
    {
        // The connection is accepted but nobody sends the FTP greeting. The scripted peer's scope
        // has to end first, as both listen on the same address and port.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.178")), 21));
        // Shortened before the flow starts, so that the stall ends well within the 10 seconds
        // allowed below.
        adapter.setFtpTimeouts(500, 1);
        QElapsedTimer clock;
        clock.start();
        runWrite(adapter);
        QVERIFY(silent.hasPendingConnections() || silent.isListening());
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(reset.count(), 0);
    }
}

QTEST_MAIN(TestQvrController)
#include "tst_qvrcontroller.moc"
