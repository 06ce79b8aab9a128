// The job's files: job file round trips and the keys it reads back, the per-instance companion, damaged
// hand-edited files, and the triggers file byte for byte.
#include <QtTest>

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "common/KvlMacAddr.h"
#include "common/KvlNetHostInfo.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtgui/job/TarnJob.h"
#include "support/FileLines.h"
#include "support/LogCapture.h"

using FileLines::linesOf;
using FileLines::verifyLinesKept;

namespace {

HylDeviceId device(int type, int serial, const char *ip, const char *alias = "")
{
    KvlNetHostInfo net(KvlIpAddr(ip), KvlIpAddr("255.255.255.0"), KvlIpAddr("10.0.0.1"),
                       KvlIpAddr("10.0.0.2"), KvlMacAddr(), KvlAddressModeStatic);
    std::unique_ptr<KvlMacAddr> mac(
        KvlMacAddr::fromString("00:1a:2b:3c:4d:" + std::to_string(10 + serial % 80)));
    net.setMacAddress(*mac);
    return HylDeviceId(HylDeviceType(type), uint16_t(serial), net, alias);
}

std::shared_ptr<HylTrigger_5_6> trigger(int type, int threshold, uint32_t minHz, uint32_t maxHz)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(type));
    t->setEnabled(1);
    t->setDuration(5);
    t->setEventHold(7);
    t->setMinFreq(minHz);
    t->setMaxFreq(maxHz);
    t->setThreshType(1);
    t->setThreshold(int16_t(threshold));
    t->setEffect(3);
    t->setPreTrigger(2);
    return t;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray block(int n, const QList<qint64> &values)
{
    static const char *const keys[] = {"_TYPE",     "_ACTIVE",   "_DUR",       "_EXTEND", "_MIN_FREQ",
                                       "_MAX_FREQ", "_REF_TYPE", "_THRESHOLD", "_EFFECT", "_PRE_TRIG"};
    QByteArray text = "#Trigger " + QByteArray::number(n) + " settings:\r\n";
    for (int i = 0; i < 10; ++i)
        text += "$T" + QByteArray::number(n) + keys[i] + "=" + QByteArray::number(values.at(i)) + "\r\n";
    return text + "\r\n";
}

QByteArray defaultBlock(int n)
{
    return block(n, {6, 0, 0, 0, 0, 0, 0, 0, 32, 0});
}

// A job file as the program writes it: two channels, a trigger, replay files, a job name.
QByteArray savedJob()
{
    QTemporaryDir dir;
    TarnJob job(false, QString(), 1);
    job.setChannelDevices({device(5, 101, "10.0.0.11", "north"), device(5, 102, "10.0.0.12")});
    job.setTriggers({trigger(5, -20, 10, 2000)});
    job.setReplayFiles({QStringLiteral("/data/a.wav"), QStringLiteral("/data/b b.txt")});
    job.jobDetails().setJobName(QStringLiteral("Survey"));
    job.saveAs(dir.filePath("job.ini"));
    return readAll(dir.filePath("job.ini"));
}

QByteArray replaced(QByteArray text, const QByteArray &what, const QByteArray &with)
{
    const qsizetype at = text.indexOf(what);
    return at < 0 ? QByteArray("<" + what + " not in the fixture>") : text.replace(at, what.size(), with);
}

} // namespace

class TestJobFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void channelsRoundTrip();
    void replayFilesComeBackAsTheyWere();
    void leftOutDevicesStayInTheUsersFile();
    void copiesLeaveTheJobItsFile();
    void readFromBytesAsFromTheFile();
    void secondInstanceKeepsChannelsInItsCompanion();
    void companionPath_data();
    void companionPath();
    void serialControlLeavesChannelsAlone();
    void missingKeys();
    void damagedValuesLoadTheRest();
    void macAddressTexts_data();
    void macAddressTexts();
    void resavingDropsStaleTagsAndKeepsOtherKeys();
    void damagedFilesKeepTheirLines_data();
    void damagedFilesKeepTheirLines();
    void unreadableEncodingIsNeverOverwritten_data();
    void unreadableEncodingIsNeverOverwritten();
    void failedSaveIsReported();
    void newTriggersFileBytes();
    void resavingTriggersNeverGrowsTheFile();
    void loadTriggers_data();
    void loadTriggers();
    void triggerFileFailures();
    void damagedTriggersFilesKeepTheirLines_data();
    void damagedTriggersFilesKeepTheirLines();
    void triggersFileVariantsKeepTheirLines_data();
    void triggersFileVariantsKeepTheirLines();
    void unreadableTriggersFileIsNeverOverwritten();
    void triggersSavedIntoOtherTextGoWhereTheyBelong();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestJobFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestJobFile::channelsRoundTrip()
{
    TarnJob job(false, QString(), 1);
    job.setChannelDevices({device(5, 101, "10.0.0.11", "north"), device(68, 900, "0.0.0.0"),
                           device(5, 102, "10.0.0.12"), device(9, 103, "10.0.0.13", "south buoy")});
    job.setReplayFiles({});
    job.setNoiseFiltTime(30);
    job.setMaxRetrDownloads(3);
    QVERIFY(job.setAddressConnect(QStringLiteral("192.168.1.7")));
    QVERIFY(job.saveAs(path("sub/folder/job.ini")));
    QCOMPARE(job.jobFilePath(), path("sub/folder/job.ini"));

    QSettings raw(path("sub/folder/job.ini"), QSettings::IniFormat);
    raw.beginGroup("Channels");
    // Nine keys a channel; the replayed-file source between the devices uses no number.
    QCOMPARE(raw.childKeys().size(), 27);
    QCOMPARE(raw.value("Channel2").toInt(), 102);
    QCOMPARE(raw.value("DevAlias3").toString(), QStringLiteral("south buoy"));
    QCOMPARE(raw.value("IPAddress1").toString(), QStringLiteral("10.0.0.11"));
    QCOMPARE(raw.value("GateWay1").toString(), QStringLiteral("10.0.0.1"));
    QCOMPARE(raw.value("AddressMode1").toString(), QStringLiteral("2"));
    raw.endGroup();
    QCOMPARE(raw.value("ReplayFiles/replayFile").toString(), QString());

    TarnJob back(false, path("sub/folder/job.ini"), 1);
    QCOMPARE(back.channelDevices().size(), 3);
    const HylDeviceId first = back.channelDevices().at(0);
    QCOMPARE(first.serialNo(), uint16_t(101));
    QCOMPARE(first.alias(), std::string("north"));
    QCOMPARE(first.netHostInfo().ipAddress().toString(), std::string("10.0.0.11"));
    QCOMPARE(first.netHostInfo().subnetMask().toString(), std::string("255.255.255.0"));
    QCOMPARE(first.netHostInfo().dns().toString(), std::string("10.0.0.2"));
    QCOMPARE(first.netHostInfo().macAddress().toString(), std::string("00:1a:2b:3c:4d:31"));
    QCOMPARE(first.netHostInfo().addressMode(), KvlAddressModeStatic);
    QCOMPARE(back.channelDevices().at(2).devType(), HylDeviceType(9));
    QCOMPARE(back.jobSettings().size(), 3);
    QVERIFY(back.replayFiles().isEmpty());
    QCOMPARE(back.noiseFiltTime(), 30);
    QCOMPARE(back.maxRetrDownloads(), 3u);
    QCOMPARE(back.addressConnect().toString(), QStringLiteral("192.168.1.7"));
}

// Devices left out of a job (a job file opened without taking them over) are not the job's: the program's
// own save drops them, a save as read writes them back, numbers and damaged lines as they were, also while
// the job replays files; once the job holds devices of its own, those are what it writes.
void TestJobFile::leftOutDevicesStayInTheUsersFile()
{
    {
        TarnJob saved(false, QString(), 1);
        saved.setChannelDevices({device(5, 101, "10.0.0.11", "north"), device(5, 102, "10.0.0.12")});
        QVERIFY(saved.saveAs(path("opened.ini")));
    }
    writeAll(path("opened.ini"), replaced(readAll(path("opened.ini")), "Channel2=102", "Channel2=70000"));
    const QByteArray opened = readAll(path("opened.ini"));
    TarnJob job(false, path("opened.ini"), 1);
    QCOMPARE(job.channelDevices().size(), 1);
    job.leaveOutChannels();
    QVERIFY(job.channelDevices().isEmpty() && job.jobSettings().isEmpty());
    // The replayed files the job shows as devices are none of its own.
    job.setChannelDevices({device(HYL_DEV_FFT_TXT_FILE, 1234, "0.0.0.0")});
    QVERIFY(job.saveAsRead(path("opened.ini")));
    QCOMPARE(readAll(path("opened.ini")), opened);
    QVERIFY(job.saveAs(path("own.ini")));
    QVERIFY(!QSettings(path("own.ini"), QSettings::IniFormat).contains("Channels/Channel1"));

    job.setChannelDevices({device(5, 103, "10.0.0.13")});
    QVERIFY(job.saveAsRead(path("new.ini")));
    QSettings held(path("new.ini"), QSettings::IniFormat);
    QCOMPARE(held.value("Channels/Channel1").toInt(), 103);
    QVERIFY(!held.contains("Channels/Channel2"));
}

// A copy written elsewhere leaves the job the file it was read from, so that a save over that file still
// keeps its damaged line; over the job's own file a copy is a save, and the next one keeps the line too.
void TestJobFile::copiesLeaveTheJobItsFile()
{
    writeAll(path("opened.ini"), replaced(savedJob(), "Channel2=102", "Channel2=70000"));
    const QByteArray opened = readAll(path("opened.ini"));
    TarnJob job(false, path("opened.ini"), 1);
    QVERIFY(job.saveCopyAs(path("copy.ini")));
    QCOMPARE(job.jobFilePath(), path("opened.ini"));
    QCOMPARE(QSettings(path("copy.ini"), QSettings::IniFormat).value("JobDetails/JobName").toString(),
             QStringLiteral("Survey"));
    QVERIFY(job.saveAs(path("opened.ini")));
    QCOMPARE(readAll(path("opened.ini")), opened);

    for (const QString &name : {QStringLiteral("Bravo"), QStringLiteral("Charlie")}) {
        job.jobDetails().setJobName(name);
        QVERIFY(job.saveCopyAs(path("opened.ini")));
    }
    QCOMPARE(readAll(path("opened.ini")), replaced(opened, "JobName=Survey", "JobName=Charlie"));
}

// Names the writer quotes or marks: an item beginning with '@' is written as "@@...", and read back as it
// was, at every save, not with one '@' more each time.
void TestJobFile::replayFilesComeBackAsTheyWere()
{
    const QStringList files{QStringLiteral("@home/a.wav"), QStringLiteral("/data/@b.wav"),
                            QStringLiteral("@@c"), QStringLiteral("d, e.wav"), QStringLiteral("@Invalid()")};
    TarnJob job(false, QString(), 1);
    job.setReplayFiles(files);
    QVERIFY(job.saveAs(path("job.ini")));
    TarnJob back(false, path("job.ini"), 1);
    QCOMPARE(back.replayFiles(), files);
    QVERIFY(back.saveAs(path("other.ini")));
    QCOMPARE(TarnJob(false, path("other.ini"), 1).replayFiles(), files);
    QCOMPARE(readAll(path("other.ini")), readAll(path("job.ini")));
}

// The file's bytes, read as the program reads the file at start: the signal power follows a single channel
// (the file says otherwise here), and what the job would write is what it read, not an edit.
void TestJobFile::readFromBytesAsFromTheFile()
{
    TarnJob written(false, QString(), 1);
    written.setChannelDevices({device(5, 101, "10.0.0.11")});
    written.signPowerSet().setEnabled(false);
    QVERIFY(written.saveAs(path("job.ini")));
    const QByteArray file = readAll(path("job.ini"));
    QVERIFY(linesOf(file).contains("Enabled=false"));

    TarnJob read(false, path("job.ini"), 1);
    TarnJob fromBytes(false, QString(), 1);
    fromBytes.loadFromBytes(file, path("job.ini"));
    QVERIFY(read.signPowerSet().isEnabled());
    QVERIFY(fromBytes.signPowerSet().isEnabled());
    QCOMPARE(fromBytes.jobFile().baseline(), read.jobFile().baseline());
    QCOMPARE(fromBytes.bytesToSave(path("job.ini")), file);
}

void TestJobFile::secondInstanceKeepsChannelsInItsCompanion()
{
    TarnJob job(false, QString(), 2);
    job.setChannelDevices({device(5, 101, "10.0.0.11"), device(5, 102, "10.0.0.12")});
    job.srvStreamSettings().setUDPServerPort(50123);
    QVERIFY(job.saveAs(path("LastJob.ini")));

    QSettings jobFile(path("LastJob.ini"), QSettings::IniFormat);
    QVERIFY(!jobFile.childGroups().contains("Channels"));
    QVERIFY(!jobFile.contains("ProgServerStream/UDPServerPort"));
    QCOMPARE(QSettings(path("LastJob_inst2.ini"), QSettings::IniFormat)
                 .value("ProgServerStream/UDPServerPort")
                 .toInt(),
             50123);
    QSettings companion(path("LastJob_inst2.ini"), QSettings::IniFormat);
    QCOMPARE(companion.value("Channels/Channel2").toInt(), 102);

    TarnJob back(false, path("LastJob.ini"), 2);
    QCOMPARE(back.channelDevices().size(), 2);
    QCOMPARE(back.srvStreamSettings().UDPServerPort(), 50123);
    // From the job file's bytes the companion is read from the disk as well, unless it is to be taken as
    // absent: then the job is that of a copy whose companion is not there.
    const QByteArray bytes = readAll(path("LastJob.ini"));
    TarnJob fromBytes(false, QString(), 2);
    fromBytes.loadFromBytes(bytes, path("LastJob.ini"));
    QCOMPARE(fromBytes.channelDevices(), back.channelDevices());
    fromBytes.loadFromBytes(bytes, path("LastJob.ini"), TarnJob::Companion::Absent);
    QVERIFY(fromBytes.channelDevices().isEmpty());
    QCOMPARE(fromBytes.jobFile().path(), path("LastJob.ini"));

    // The first copy's file, read by a second one: the channels and the port there are the first copy's, not
    // keys the second one could not read.
    TarnJob first(false, QString(), 1);
    first.setChannelDevices({device(5, 103, "10.0.0.13")});
    QVERIFY(first.saveAs(path("First.ini")));
    const TarnJob second(false, path("First.ini"), 2);
    QVERIFY2(second.fileProblems().isEmpty(), qPrintable(second.fileProblems().join(u'\n')));

    QVERIFY(QFile::remove(path("LastJob_inst2.ini")));
    QSignalSpy loaded(&back, &TarnJob::jobLoaded);
    back.loadFrom(path("LastJob.ini"));
    QCOMPARE(loaded.count(), 1);
    QVERIFY(back.channelDevices().isEmpty());
}

void TestJobFile::companionPath_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("instance");
    QTest::addColumn<QString>("companion");
    QTest::newRow("last job") << "/jobs/LastJob.ini" << 2 << "/jobs/LastJob_inst2.ini";
    QTest::newRow("dots in the name") << "/jobs/a.b.ini" << 2 << "/jobs/a_inst2.ini";
    QTest::newRow("third copy") << "/x/job.cfg.ini" << 3 << "/x/job_inst3.ini";
}

void TestJobFile::companionPath()
{
    QFETCH(QString, file);
    QFETCH(int, instance);
    QFETCH(QString, companion);
    TarnJob job(false, QString(), instance);
    QCOMPARE(job.getInstancePath(file), companion);
}

void TestJobFile::serialControlLeavesChannelsAlone()
{
    writeAll(path("job.ini"), "[Channels]\nChannel1=77\nDeviceType1=5\nIPAddress1=1.2.3.4\nSubnetMask1=\n"
                              "GateWay1=\nMACAddress1=\nDNS1=\nAddressMode1=1\nDevAlias1=old\n");
    TarnJob job(false, QString(), 1);
    job.setControlType(TarnJobCtrlSerial);
    job.setChannelDevices({device(5, 101, "10.0.0.11")});
    QVERIFY(job.saveAs(path("job.ini")));
    QSettings raw(path("job.ini"), QSettings::IniFormat);
    QCOMPARE(raw.value("Channels/Channel1").toInt(), 77);
    QCOMPARE(raw.value("Channels/DevAlias1").toString(), QStringLiteral("old"));
    QCOMPARE(raw.value("JobCtrl/CtrlType").toInt(), 2);

    // Also when the job read them as its channels and then went over to serial ports.
    writeAll(
        path("net.ini"),
        "[JobCtrl]\nCtrlType=0\n[Channels]\nChannel1=77\nDeviceType1=5\nIPAddress1=1.2.3.4\nDevAlias1=old\n");
    TarnJob loaded(false, path("net.ini"), 1);
    QCOMPARE(loaded.channelDevices().size(), 1);
    loaded.setControlType(TarnJobCtrlSerial);
    QVERIFY(loaded.saveAs(path("net.ini")));
    const QByteArray saved = readAll(path("net.ini"));
    QVERIFY(saved.contains("[JobCtrl]\nCtrlType=2\n"));
    QVERIFY(saved.contains("\n[Channels]\nChannel1=77\nDeviceType1=5\nIPAddress1=1.2.3.4\nDevAlias1=old\n"));
}

void TestJobFile::missingKeys()
{
    writeAll(path("job.ini"), "[Channels]\nChannel1=5\nDeviceType1=5\nIPAddress1=10.1.1.1\nSubnetMask1=x\n"
                              "GateWay1=\nMACAddress1=00:01:02:03:04:05\n[NoiseFilter]\nnoiseFilterTime=5\n");
    TarnJob job(false, path("job.ini"), 1);
    QCOMPARE(job.channelDevices().size(), 1);
    QCOMPARE(job.noiseFiltTime(), 20);
    QCOMPARE(job.maxRetrDownloads(), 0u);
    QCOMPARE(job.startRetrieve(), QDate::currentDate().startOfDay());
    QCOMPARE(job.endRetrieve(), QDate::currentDate().startOfDay());
    // No "StreamRegime": 0 for every device, not the default 1.
    QCOMPARE(int(job.regComStream()), 0);
    QCOMPARE(int(job.regStream(job.channelDevices().at(0))), 0);
    QVERIFY(job.addressConnect().isNull());
    QCOMPARE(job.controlType(), TarnJobCtrlNetwork);

    // A file that is not there changes nothing and says nothing.
    QSignalSpy loaded(&job, &TarnJob::jobLoaded);
    job.loadFrom(path("absent.ini"));
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(job.jobFilePath(), path("job.ini"));
}

// "LastJob.ini" is read at start-up: nothing in it may end the program, and one bad value costs only itself.
void TestJobFile::damagedValuesLoadTheRest()
{
    const QByteArray text
        = "[JobCtrl]\nCtrlType=zero\nFFTMode=2\n[Channels]\nChannel1=5\nDeviceType1=5\n"
          "IPAddress1=10.1.1.300\nSubnetMask1=\nGateWay1=\nMACAddress1=not a mac\nDNS1=\n"
          "AddressMode1=1\nDevAlias1=keeps\nChannel2=6\nDeviceType2=5\nIPAddress2=10.1.1.2\n"
          "SubnetMask2=\nGateWay2=\nDNS2=\nAddressMode2=1\nDevAlias2=\n"
          "[Retrieving]\nretrieveStartDt=yesterday\nmaxRetrDownloads=7\n";
    writeAll(path("job.ini"), text);
    LogCapture log;
    TarnJob job(false, path("job.ini"), 1);
    QCOMPARE(job.channelDevices().size(), 2);
    const HylDeviceId first = job.channelDevices().at(0);
    QCOMPARE(first.alias(), std::string("keeps"));
    QCOMPARE(first.netHostInfo().ipAddress().toInt(), 0u);
    QCOMPARE(first.netHostInfo().macAddress().toString(), std::string("00:00:00:00:00:00"));
    QCOMPARE(job.channelDevices().at(1).netHostInfo().ipAddress().toString(), std::string("10.1.1.2"));
    QCOMPARE(job.maxRetrDownloads(), 7u);
    QCOMPARE(int(job.regComFFTMode()), 2);
    QCOMPARE(job.startRetrieve(), QDate::currentDate().startOfDay());
    const QString lines = QString::fromStdString(log.text());
    QCOMPARE(lines.count('\n'), 4);
    QVERIFY2(lines.contains("[JobCtrl] CtrlType=\"zero\" is not a number; read as 0"), qPrintable(lines));
    QVERIFY(lines.contains("[Channels] MACAddress1=\"not a mac\" is not a MAC address"));
    QVERIFY(lines.contains("[Channels] IPAddress1=\"10.1.1.300\" is not an IPv4 address"));
    QVERIFY(lines.contains("[Retrieving] retrieveStartDt=\"yesterday\" is not a date and time"));
    QVERIFY(lines.contains(path("job.ini")));
    // Loading never writes the file.
    QCOMPARE(readAll(path("job.ini")), text);
}

// A channel's MAC address as a save writes it, and the other texts a hand-edited file may hold as the
// address's reader takes them (leading spaces, a short last octet, anything after six).
void TestJobFile::macAddressTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("read");
    QTest::newRow("as saved") << QByteArray("00:1a:2b:3c:4d:5e") << "00:1a:2b:3c:4d:5e";
    QTest::newRow("upper and mixed case") << QByteArray("0A:1b:2C:3d:4E:FF") << "0a:1b:2c:3d:4e:ff";
    QTest::newRow("short last octet") << QByteArray("00:1a:2b:3c:4d:5") << "00:1a:2b:3c:4d:05";
    QTest::newRow("seven octets") << QByteArray("00:1a:2b:3c:4d:5e:77") << "00:1a:2b:3c:4d:5e";
    QTest::newRow("space before") << QByteArray("\" 00:1a:2b:3c:4d:5e\"") << "00:1a:2b:3c:4d:5e";
    QTest::newRow("dashes") << QByteArray("00-1a-2b-3c-4d-5e") << "00:00:00:00:00:00";
    QTest::newRow("not hex") << QByteArray("00:1a:2b:3c:4d:5g") << "00:1a:2b:3c:4d:05";
    QTest::newRow("colon first") << QByteArray(":00:1a:2b:3c:4d:5") << "00:00:00:00:00:00";
}

void TestJobFile::macAddressTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, read);
    TarnJob job(false, QString(), 1);
    job.loadFromBytes("[Channels]\nChannel1=5\nDeviceType1=5\nIPAddress1=10.0.0.5\nMACAddress1=" + text
                          + "\n",
                      path("job.ini"));
    QCOMPARE(job.channelDevices().size(), 1);
    QCOMPARE(QString::fromStdString(job.channelDevices().at(0).netHostInfo().macAddress().toString()), read);
}

void TestJobFile::resavingDropsStaleTagsAndKeepsOtherKeys()
{
    writeAll(path("job.ini"), "[JobSetupTags]\nStaleTag=5\n[Channels]\nChannel9=1\n[Custom]\nmine=kept\n");
    TarnJob job(false, QString(), 1);
    job.setChannelDevices({device(5, 101, "10.0.0.11")});
    QVERIFY(job.saveAs(path("job.ini")));
    QSettings raw(path("job.ini"), QSettings::IniFormat);
    QVERIFY(!raw.contains("JobSetupTags/StaleTag"));
    QVERIFY(!raw.contains("Channels/Channel9"));
    QCOMPARE(raw.value("Custom/mine").toString(), QStringLiteral("kept"));
}

// Damaged job files, loaded and saved as the program does with "LastJob.ini" at start and close: loading
// never writes; what could not be read is named and costs only itself; saving keeps every line as it stands
// but the value the user edited; the previous file stays as "LastJob.ini.bak".
void TestJobFile::damagedFilesKeepTheirLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("problem");

    const QByteArray job = savedJob();
    QTest::newRow("as written") << job << 2 << QString();
    QTest::newRow("typo in a serial number")
        << replaced(job, "Channel1=101", "Channel1=4321x") << 1 << "[Channels] Channel1 is not a number";
    QTest::newRow("serial number 0") << replaced(job, "Channel1=101", "Channel1=0") << 1
                                     << "[Channels] Channel1 is not a device serial number";
    // A number beyond its field would address another device by its low bits: the channel is not taken.
    QTest::newRow("serial number below 0") << replaced(job, "Channel1=101", "Channel1=-1") << 1
                                           << "[Channels] Channel1 is not a device serial number";
    QTest::newRow("serial number beyond 16 bits") << replaced(job, "Channel1=101", "Channel1=70000") << 1
                                                  << "[Channels] Channel1 is not a device serial number";
    QTest::newRow("device type beyond a byte") << replaced(job, "DeviceType2=5", "DeviceType2=300") << 1
                                               << "[Channels] DeviceType2 is not a device type";
    QTest::newRow("device type below -1") << replaced(job, "DeviceType2=5", "DeviceType2=-5") << 1
                                          << "[Channels] DeviceType2 is not a device type";
    QTest::newRow("control device's serial beyond 16 bits")
        << replaced(job, "CtrlDeviceSerial=0", "CtrlDeviceSerial=65536") << 2
        << "[JobCtrl] CtrlDeviceSerial is not a device serial number";
    // A record's number beyond its field (70000 read as 4464 in 16 bits) reads as a missing one, named.
    QTest::newRow("log length beyond 16 bits")
        << replaced(job, "LogWAVELength=", "LogWAVELength=7000") << 2
        << "[LogLocalData/LogPathData] LogWAVELength is not a number from 0 to 65535";
    QTest::newRow("device setting beyond 32 bits")
        << replaced(job, "\nSyncType=", "\nSyncType=9999999999") << 2
        << "SyncType is not a number from -2147483648 to 2147483647";
    QTest::newRow("empty") << QByteArray() << 0 << "the file is empty.";
    // Bytes that are no text are shown escaped.
    QTest::newRow("control characters in a key")
        << replaced(job, "[JobCtrl]\n", QByteArray("[JobCtrl]\nab\x01\x7f\tcd=1\n")) << 2
        << "[JobCtrl] ab\\x01\\x7f\\x09cd was not taken in";
    // Bytes that are no UTF-8, which read as U+FFFD, are shown as the bytes they are: in a key and a group.
    QTest::newRow("no UTF-8 in a key") << replaced(job, "[JobCtrl]\n",
                                                   QByteArray("[JobCtrl]\nab\xff\xfe\xc3\xa9\xe2\x82"
                                                              "cd=1\n"))
                                       << 2 << "[JobCtrl] ab\\xff\\xfe\u00e9\\xe2\\x82cd was not taken in";
    QTest::newRow("no UTF-8 in a group") << job + "\n[Site\x80]\nDepth=40\n"
                                         << 2 << "[Site\\x80] Depth was not taken in";
    // A group's name is a path: each part of it is shown by its bytes, whichever part the problem names.
    QTest::newRow("no UTF-8 in a group of a group") << job + "\n[Site\x80/Sub]\nDepth=40\n"
                                                    << 2 << "[Site\\x80] Sub/Depth was not taken in";
    QTest::newRow("no UTF-8 in a key's group")
        << replaced(job, "[JobCtrl]\n", "[JobCtrl]\nsub\x80\\Depth=40\n") << 2
        << "[JobCtrl/sub\\x80] Depth is no UTF-8 text";
    // Names of other bytes that read alike (U+FFFD for each) are shown by their own, the group's by its own.
    QTest::newRow("no UTF-8 in a group and its key") << job + "\n[\x80]\n\x81\x82=40\n\x83=1\n"
                                                     << 2 << "[\\x80] \\x83 is no UTF-8 text";
    QTest::newRow("no UTF-8 in a group and another key") << job + "\n[\x80]\n\x81=1\nDepth=40\n"
                                                         << 2 << "[\\x80] Depth, \\x81 were not taken in";
    QTest::newRow("typo in an address") << replaced(job, "IPAddress1=10.0.0.11", "IPAddress1=10.0.0.1l") << 2
                                        << "[Channels] IPAddress1 is not an IPv4 address";
    QTest::newRow("typo in a MAC address")
        << replaced(job, "MACAddress2=00:1a:2b:3c:4d:32", "MACAddress2=00:1a:2b:3c:4d:zz") << 2
        << "[Channels] MACAddress2 is not a MAC address";
    QByteArray date = job;
    const qsizetype start = job.indexOf("retrieveStartDt=");
    date.replace(start, job.indexOf('\n', start) - start, "retrieveStartDt=yesterday");
    QTest::newRow("typo in a date") << date << 2 << "[Retrieving] retrieveStartDt is not a date and time";
    // Kept in a stream as a list that claims two billion values: not room reserved for them.
    date.replace(start, date.indexOf('\n', start) - start,
                 "retrieveStartDt=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
    QTest::newRow("date that is a huge list")
        << date << 2 << "[Retrieving] retrieveStartDt is not a date and time";
    // Told neither as local time, UTC, an offset nor a zone: it claimed a zone it had none of, and a job
    // saved under another name read back with another date.
    date.replace(
        start, date.indexOf('\n', start) - start,
        "retrieveStartDt=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x15\\x1\\x87\\xfb\\xa8?)");
    QTest::newRow("date told in no way")
        << date << 2 << "[Retrieving] retrieveStartDt is not a date and time";
    QTest::newRow("typo in a flag") << replaced(job, "isTimeUTC=false", "isTimeUTC=flase") << 2
                                    << "[JobCtrl] isTimeUTC is not true or false";
    QTest::newRow("typo in a record's number") << replaced(job, "maxRetrDownloads=4", "maxRetrDownloads=4o")
                                               << 2 << "[Retrieving] maxRetrDownloads is not a number";
    QTest::newRow("typo in a trigger") << replaced(job, "trigThreshold0=-20", "trigThreshold0=-2O") << 2
                                       << "[Triggers] trigThreshold0 is not a number";
    // A typo in a key's name, in the groups the job writes whole: the channel, or the trigger's threshold,
    // is read without it; the keys it leaves unread are named.
    QTest::newRow("typo in a channel's key")
        << replaced(job, "Channel1=101", "Chanel1=101") << 1
        << "[Channels] AddressMode1, Chanel1, DNS1 and 6 more were not taken in";
    QTest::newRow("typo in a trigger's key") << replaced(job, "trigThreshold0=-20", "trigThreshld0=-20") << 2
                                             << "[Triggers] trigThreshld0 was not taken in";
    // In the groups the job writes but not whole, a key it neither writes nor reads costs its value as well.
    QTest::newRow("typo in a key of the job's control")
        << replaced(job, "CtrlType=", "CtrlTyqe=") << 2 << "[JobCtrl] CtrlTyqe was not taken in";
    QTest::newRow("typo in a device's key")
        << replaced(job, "\nSyncType=", "\nSyncTyep=") << 2 << "SyncTyep was not taken in";
    // A misspelt group: none of its keys is the job's, and the whole group's values are gone.
    QTest::newRow("typo in a group's name")
        << replaced(job, "[JobCtrl]", "[JobCtlr]") << 2
        << "[JobCtlr] CtrlDeviceSerial, CtrlDeviceType, CtrlType and 6 more were not taken in";
    QTest::newRow("typo in the data server port")
        << replaced(job, "UDPServerPort=54545", "UDPServerPort=5454S") << 2
        << "[ProgServerStream] UDPServerPort is not a port number";
    QTest::newRow("data server port beyond 16 bits")
        << replaced(job, "UDPServerPort=54545", "UDPServerPort=70000") << 2
        << "[ProgServerStream] UDPServerPort is not a port number";
    QTest::newRow("trigger's threshold beyond 16 bits")
        << replaced(job, "trigThreshold0=-20", "trigThreshold0=40000") << 2
        << "[Triggers] trigThreshold0 is not a number from -32768 to 32767";
    QTest::newRow("binary junk in the job name")
        << replaced(job, "JobName=Survey", QByteArray("JobName=Su\x01\xff\"r\0v,ey", 20)) << 2
        << "[JobDetails] JobName is no UTF-8 text";
    // Cut short inside the channels: a channel without its type or address is no device that could be
    // found (type 0 at 0.0.0.0): named, and left out with its lines; the groups after the cut are named once.
    const qsizetype cut = job.indexOf("DevAlias2");
    QTest::newRow("cut short") << job.left(cut + 6) << 0 << "[Channels] DeviceType1, IPAddress1 are missing";
    QTest::newRow("cut short, the groups after it")
        << job.left(cut + 6) << 0 << "groups [ChartsSettings], [ClickDetection], [Connection] and";
    QTest::newRow("cut inside a channel's address")
        << job.left(job.indexOf("IPAddress2") + 4) << 1 << "[Channels] IPAddress2 is missing";
    QTest::newRow("channel without its type")
        << replaced(job, "DeviceType2=5\n", "") << 1 << "[Channels] DeviceType2 is missing";
    QTest::newRow("cut at 60 %") << job.left(job.size() * 6 / 10) << 2 << "are missing";
    const qsizetype retrieving = job.indexOf("[Retrieving]");
    QTest::newRow("a whole group left out")
        << QByteArray(job).remove(retrieving, job.indexOf("\n[", retrieving) + 1 - retrieving) << 2
        << "group [Retrieving] is missing";
    QByteArray zeros = job;
    const qsizetype line = job.indexOf("[ReplayFiles]");
    zeros.replace(line, job.indexOf('\n', line) - line, QByteArray(job.indexOf('\n', line) - line, '\0'));
    QTest::newRow("zero-filled line") << zeros << 2 << "(zero bytes)";
    // A stretch of zeros from inside one line to inside another, as a crash leaves a block of the file: the
    // lines between are gone and the two ends make one line, whose key holds the zeros. Or a zero byte in a
    // text that is UTF-8 all the same. No writer puts a zero byte into a settings file (a text's own is
    // written "\\0"): the line is damaged, and said to be.
    QByteArray zeroBlock = job;
    const qsizetype alias = job.indexOf("DevAlias1");
    zeroBlock.replace(alias + 3, job.indexOf("DevAlias2") + 5 - alias - 3,
                      QByteArray(job.indexOf("DevAlias2") + 5 - alias - 3, '\0'));
    QTest::newRow("zeros across lines") << zeroBlock << 2 << "(zero bytes)";
    // The same after a group's header, which then reads as the header alone.
    QByteArray zeroHeader = job;
    const qsizetype header = job.indexOf("[ReplayFiles]") + 13;
    zeroHeader.replace(header, 16, QByteArray(16, '\0'));
    QTest::newRow("zeros after a group's header") << zeroHeader << 2 << "(zero bytes)";
    QTest::newRow("zero byte in a text")
        << replaced(job, "JobName=Survey", QByteArray("JobName=Sur\0vey", 15)) << 2 << "(zero bytes)";
    QTest::newRow("UTF-16") << FileLines::utf16(job) << 2 << "UTF-16 text (read, and kept so)";
    QTest::newRow("UTF-16 without a byte-order mark")
        << FileLines::utf16(job, false) << 2 << "UTF-16 text without a byte-order mark (read, and kept so)";
    QTest::newRow("CRLF") << QByteArray(job).replace("\n", "\r\n") << 2 << QString();
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + job << 2 << QString();
    QTest::newRow("huge line") << replaced(job, "[JobCtrl]\n",
                                           "[JobCtrl]\n" + QByteArray(1 << 20, 'x') + "\n")
                               << 2 << "(no key or group)";
    QByteArray many = "[Channels]\n";
    for (int n = 1; n <= 2002; ++n) {
        const QByteArray i = QByteArray::number(n);
        many += "AddressMode" + i + "=0\nChannel" + i + "=" + QByteArray::number(1000 + n) + "\nDeviceType"
                + i + "=5\nIPAddress" + i + "=10.1." + QByteArray::number(n / 250) + "."
                + QByteArray::number(n % 250) + "\n";
    }
    const qsizetype channels = job.indexOf("[Channels]");
    QTest::newRow("2,002 channels") << QByteArray(job).replace(
        channels, job.indexOf("\n[", channels + 1) + 1 - channels, many + "\n")
                                    << 2002 << QString();
    QTest::newRow("duplicate groups") << job + "\n[JobCtrl]\nFFTMode=2\n"
                                      << 2 << "group [JobCtrl] appears more than once";
    // In the groups the job writes whole: keys it does not know (a typo in a name), a channel's key without
    // its serial number, and the tags of a job none of whose channels could be read.
    QTest::newRow("keys the job does not take in")
        << replaced(replaced(replaced(job, "[Triggers]\n", "[Triggers]\ntrigTreshold0=-25\n"), "Channel1=101",
                             "Channel1=101\nChanel3=55\nIPAddress7=10.0.0.7"),
                    "[JobCtrl]", "[JobSetupTags]\nAUX_PIN=3\nNO_SUCH_TAG=1\n\n[JobCtrl]")
        << 2 << "[JobSetupTags] NO_SUCH_TAG is not a job setup entry";
    // A trigger in slot 2 rather than 0, and a slot of a kind the program does not load.
    QByteArray slot2 = job;
    for (const char *stem :
         {"trigType", "trigNum", "trigEnabled", "trigDuration", "trigEventHold", "trigMinFreq", "trigMaxFreq",
          "trigThreshType", "trigThreshold", "trigEffect", "preTRigger", "trigTestType"})
        slot2 = replaced(slot2, QByteArray(stem) + "0=", QByteArray(stem) + "2=");
    QTest::newRow("trigger in a later slot") << slot2 << 2 << QString();
    QTest::newRow("slot of another kind")
        << replaced(job, "[Triggers]\n", "[Triggers]\ntrigNum3=7\ntrigType3=4\n") << 2 << QString();
    QTest::newRow("empty address") << replaced(job, "DNS1=10.0.0.2", "DNS1=") << 2 << QString();
    QTest::newRow("tags of channels that cannot be read")
        << replaced(replaced(replaced(job, "Channel1=101", "Channel1=101x"), "Channel2=102", "Channel2=10z"),
                    "[JobCtrl]", "[JobSetupTags]\nAUX_PIN=3\n\n[JobCtrl]")
        << 0 << "[Channels] Channel1 is not a number";
}

void TestJobFile::damagedFilesKeepTheirLines()
{
    QFETCH(QByteArray, file);
    QFETCH(int, channels);
    QFETCH(QString, problem);
    writeAll(path("LastJob.ini"), file);
    LogCapture log;
    TarnJob job(false, path("LastJob.ini"), 1);
    QCOMPARE(readAll(path("LastJob.ini")), file);
    QCOMPARE(job.channelDevices().size(), channels);
    const QString problems = job.fileProblems().join(u'\n');
    if (problem.isEmpty())
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    else
        QVERIFY2(problems.startsWith("LastJob.ini: ") && problems.contains(problem), qPrintable(problems));

    // Saved as it was read: not a line lost; the values the load noted merge into the same bytes.
    const QByteArray unchanged = job.bytesToSaveUnchanged();
    QVERIFY(job.saveAs(path("LastJob.ini")));
    const QByteArray saved = readAll(path("LastJob.ini"));
    verifyLinesKept(file, saved);
    QCOMPARE(unchanged, saved);

    // One value edited: that line changes, no other; the previous file is the backup.
    job.setNoiseFiltTime(45);
    QVERIFY(job.saveAs(path("LastJob.ini")));
    const QByteArray edited = readAll(path("LastJob.ini"));
    verifyLinesKept(file, edited, {"noiseFilterTime"});
    QVERIFY(linesOf(edited).contains("noiseFilterTime=45"));
    QCOMPARE(readAll(path("LastJob.ini.bak")), saved);

    // Read again, it is the same job.
    TarnJob again(false, path("LastJob.ini"), 1);
    QCOMPARE(again.channelDevices(), job.channelDevices());
    QCOMPARE(again.noiseFiltTime(), 45);
    QCOMPARE(again.bytesToSave(path("LastJob.ini")), edited);
    QCOMPARE(again.bytesToSaveUnchanged(), edited);
    QCOMPARE(job.bytesToSaveUnchanged(), edited);

    // Saved under another name, where nothing of the old lines is kept: read back, the same job.
    QVERIFY(job.saveAs(path("Other.ini")));
    TarnJob other(false, path("Other.ini"), 1);
    QCOMPARE(other.jobFile().baseline(), again.jobFile().baseline());
}

// UTF-16 that does not read back as it stands (an odd number of bytes, as a cut-short save leaves it), with a
// byte-order mark or without: the job keeps its defaults, says why, and never writes them over the file.
void TestJobFile::unreadableEncodingIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QString>("problem");
    QTest::newRow("with a byte-order mark")
        << QByteArray("\xFF\xFE") << "UTF-16 text that cannot be read back unchanged (not read)";
    QTest::newRow("without one")
        << QByteArray()
        << "UTF-16 text without a byte-order mark that cannot be read back unchanged (not read)";
}

void TestJobFile::unreadableEncodingIsNeverOverwritten()
{
    QFETCH(QByteArray, mark);
    QFETCH(QString, problem);
    const QByteArray file = (mark + FileLines::utf16(savedJob(), false)).chopped(1);
    writeAll(path("LastJob.ini"), file);
    LogCapture log;
    TarnJob job(false, path("LastJob.ini"), 1);
    QVERIFY(job.channelDevices().isEmpty());
    QCOMPARE(job.fileProblems(), QStringList{"LastJob.ini: " + problem});
    QVERIFY(!job.saveAs(path("LastJob.ini")));
    QVERIFY2(job.saveError().contains("UTF-16"), qPrintable(job.saveError()));
    QCOMPARE(readAll(path("LastJob.ini")), file);
    QVERIFY(!QFileInfo::exists(path("LastJob.ini.bak")));
}

void TestJobFile::failedSaveIsReported()
{
    writeAll(path("blocker"), "a file where a folder should be");
    TarnJob job(false, QString(), 1);
    QVERIFY(!job.saveAs(path("blocker/job.ini")));
}

void TestJobFile::newTriggersFileBytes()
{
    TarnJob job(false, QString(), 1);
    QVERIFY(job.saveTriggers(path("TriggerSetup.cfg"),
                             {trigger(5, -20, 10, 2000), trigger(6, 120, 3000000000u, 4000000000u)}));
    const QByteArray expected = "\r\n" + block(1, {5, 1, 5, 7, 10, 2000, 1, -20, 3, 2})
                                + block(2, {6, 1, 5, 7, -1294967296, -294967296, 1, 120, 3, 2})
                                + defaultBlock(3) + defaultBlock(4) + defaultBlock(5);
    QCOMPARE(readAll(path("TriggerSetup.cfg")), expected.chopped(2));

    HylTriggerList back;
    QVERIFY(job.loadTriggers(path("TriggerSetup.cfg"), &back));
    QCOMPARE(back.size(), size_t(5));
    const auto first = std::dynamic_pointer_cast<HylTrigger_5_6>(back.at(0));
    QCOMPARE(first->threshold(), int16_t(-20));
    QCOMPARE(first->trigNum(), uint8_t(0));
    QVERIFY(*first == *trigger(5, -20, 10, 2000) || first->maxFreq() == 2000u);
    QCOMPARE(std::dynamic_pointer_cast<HylTrigger_5_6>(back.at(1))->minFreq(), 3000000000u);
    const auto last = std::dynamic_pointer_cast<HylTrigger_5_6>(back.at(4));
    QCOMPARE(int(last->testType()), 6);
    QCOMPARE(last->enabled(), uint8_t(0));
    QCOMPARE(last->trigNum(), uint8_t(4));
    QCOMPARE(last->effect(), uint16_t(32));

    // Saving an empty list writes five default blocks.
    QVERIFY(job.saveTriggers(path("empty.cfg"), {}));
    QCOMPARE(readAll(path("empty.cfg")), ("\r\n" + defaultBlock(1) + defaultBlock(2) + defaultBlock(3)
                                          + defaultBlock(4) + defaultBlock(5))
                                             .chopped(2));
}

void TestJobFile::resavingTriggersNeverGrowsTheFile()
{
    TarnJob job(false, QString(), 1);
    const HylTriggerList list = {trigger(5, 90, 10, 20)};
    QVERIFY(job.saveTriggers(path("t.cfg"), list));
    const QByteArray once = readAll(path("t.cfg"));
    QVERIFY(job.saveTriggers(path("t.cfg"), list));
    QVERIFY(job.saveTriggers(path("t.cfg"), list));
    QCOMPARE(readAll(path("t.cfg")), once);
}

void TestJobFile::loadTriggers_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("firstThreshold");

    const QByteArray five
        = block(1, {5, 1, 1, 1, 10, 20, 0, -3, 0, 0}) + block(2, {5, 1, 1, 1, 10, 20, 0, 0, 0, 0})
          + block(3, {6, 1, 1, 1, 10, 20, 0, 0, 0, 0}) + block(4, {6, 0, 1, 1, 10, 20, 0, 0, 0, 0})
          + block(5, {5, 0, 1, 1, 10, 20, 0, 0, 0, 0});
    QTest::newRow("five blocks") << five << QList<int>{0, 1, 2, 3, 4} << -3;
    QByteArray typeFour = five;
    typeFour.replace("$T2_TYPE=5", "$T2_TYPE=4");
    QTest::newRow("block 2 of type 4 is skipped") << typeFour << QList<int>{0, 2, 3, 4} << -3;
    QTest::newRow("seven blocks give five")
        << five + block(6, {5, 1, 1, 1, 1, 2, 0, 0, 0, 0}) + block(7, {5, 1, 1, 1, 1, 2, 0, 0, 0, 0})
        << QList<int>{0, 1, 2, 3, 4} << -3;
    QByteArray trailing = five;
    trailing.replace("$T1_THRESHOLD=-3", "$T1_THRESHOLD=12abc");
    QTest::newRow("digits then text") << trailing << QList<int>{0, 1, 2, 3, 4} << 12;
    QByteArray junk = five;
    junk.replace("$T1_THRESHOLD=-3", "$T1_THRESHOLD=abc");
    QTest::newRow("no number reads 0") << junk << QList<int>{0, 1, 2, 3, 4} << 0;
    QByteArray huge = five;
    huge.replace("$T1_THRESHOLD=-3", "$T1_THRESHOLD=99999999999999999999999");
    QTest::newRow("beyond 32 bits reads 0") << huge << QList<int>{0, 1, 2, 3, 4} << 0;
    QByteArray hugeType = five;
    hugeType.replace("$T1_TYPE=5", "$T1_TYPE=4294967301");
    QTest::newRow("type beyond 32 bits is no trigger") << hugeType << QList<int>{1, 2, 3, 4} << 0;
}

void TestJobFile::loadTriggers()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, numbers);
    QFETCH(int, firstThreshold);
    writeAll(path("in.cfg"), file);
    TarnJob job(false, QString(), 1);
    job.setChannelDevices({device(5, 101, "10.0.0.11")});
    job.setTriggers({trigger(5, 1, 1, 2)});
    HylTriggerList list = {trigger(5, 0, 0, 0)};
    QVERIFY(job.loadTriggers(path("in.cfg"), &list));
    QList<int> got;
    for (const auto &t : list)
        got << std::dynamic_pointer_cast<HylTrigger_5_6>(t)->trigNum();
    QCOMPARE(got, numbers);
    if (!list.empty() && numbers.first() == 0)
        QCOMPARE(int(std::dynamic_pointer_cast<HylTrigger_5_6>(list.front())->threshold()), firstThreshold);
    // The job's own triggers stay; their per-device copies are fresh.
    QCOMPARE(job.triggers().size(), size_t(1));
    QCOMPARE(job.triggersByDevId(job.channelDevices().at(0)).size(), size_t(1));
}

void TestJobFile::triggerFileFailures()
{
    TarnJob job(false, QString(), 1);
    HylTriggerList list = {trigger(5, 0, 0, 0)};
    QVERIFY(!job.saveTriggers(QString(), {}));
    QVERIFY(!job.loadTriggers(QString(), &list));
    QVERIFY(list.empty());
    list = {trigger(5, 0, 0, 0)};
    QVERIFY(!job.loadTriggers(path("absent.cfg"), &list));
    QVERIFY(list.empty());
    // A file that holds no trigger type is no triggers file: empty, other bytes, keys under a header.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("\x7f\x45LF\0\x02\x01junk=\xff\n\n"),
                                    "[Other]\r\n" + block(1, {5, 1, 1, 1, 10, 20, 0, -3, 0, 0})}) {
        writeAll(path("not-triggers.cfg"), bytes);
        list = {trigger(5, 0, 0, 0)};
        QVERIFY(!job.loadTriggers(path("not-triggers.cfg"), &list));
        QVERIFY(list.empty());
        QCOMPARE(job.triggersFileProblems(), QStringList{"no trigger"});
        QCOMPARE(readAll(path("not-triggers.cfg")), bytes);
    }

    // A value that cannot be read costs only itself, and is named.
    QByteArray typo
        = block(1, {5, 1, 1, 1, 10, 20, 0, -3, 0, 0}) + block(2, {6, 1, 1, 1, 10, 20, 0, 7, 0, 0});
    typo.replace("$T1_THRESHOLD=-3", "$T1_THRESHOLD=-3x");
    writeAll(path("typo.cfg"), typo);
    QVERIFY(job.loadTriggers(path("typo.cfg"), &list));
    QCOMPARE(list.size(), size_t(2));
    QCOMPARE(std::dynamic_pointer_cast<HylTrigger_5_6>(list.at(1))->threshold(), int16_t(7));
    QCOMPARE(job.triggersFileProblems(),
             QStringList({"$T1_THRESHOLD is not a number", "triggers 3, 4, 5 are missing"}));

    // A save over a file keeps the previous one as "<name>.bak"; a failed save keeps the old file.
    QVERIFY(job.saveTriggers(path("keep.cfg"), {}));
    QVERIFY(job.saveTriggers(path("keep.cfg"), {trigger(5, 1, 1, 2)}));
    QCOMPARE(readAll(path("keep.cfg.bak")), ("\r\n" + defaultBlock(1) + defaultBlock(2) + defaultBlock(3)
                                             + defaultBlock(4) + defaultBlock(5))
                                                .chopped(2));
    const QByteArray before = readAll(path("keep.cfg"));
    QVERIFY(!job.saveTriggers(path("no/such/folder/keep.cfg"), {}));
    QCOMPARE(readAll(path("keep.cfg")), before);
}

// A triggers file with a value that cannot be read: saving the triggers after an unrelated edit keeps that
// line (or its whole block, when it is the trigger's type) as it stands and changes only the edited one; a
// value the user sets for it is written.
void TestJobFile::damagedTriggersFilesKeepTheirLines_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QByteArray>("fixed");
    QTest::addColumn<QString>("problem");
    const QString notANumber = QStringLiteral(" is not a number");
    QTest::newRow("letter after the digits")
        << QByteArray("$T1_THRESHOLD=-3x") << QByteArray("$T1_THRESHOLD=9") << notANumber;
    QTest::newRow("no number") << QByteArray("$T1_DUR=abc") << QByteArray("$T1_DUR=9") << notANumber;
    QTest::newRow("beyond 32 bits") << QByteArray("$T1_MAX_FREQ=99999999999") << QByteArray("$T1_MAX_FREQ=9")
                                    << notANumber;
    // Beyond what the field holds: its low bits would be another value.
    QTest::newRow("negative duration")
        << QByteArray("$T1_DUR=-5") << QByteArray("$T1_DUR=9") << " is not a number from 0 to 65535";
    QTest::newRow("threshold beyond 16 bits")
        << QByteArray("$T1_THRESHOLD=40000") << QByteArray("$T1_THRESHOLD=9")
        << " is not a number from -32768 to 32767";
    // The block holds no trigger: the others keep their numbers around it; a list that fills every block
    // takes its place.
    QTest::newRow("trigger type") << QByteArray("$T3_TYPE=abc") << QByteArray("$T3_TYPE=6") << notANumber;
    QTest::newRow("trigger type of no trigger")
        << QByteArray("$T3_TYPE=99") << QByteArray("$T3_TYPE=6") << " is not a trigger type (5 or 6)";
    QTest::newRow("trigger type beyond 16 bits")
        << QByteArray("$T3_TYPE=65541") << QByteArray("$T3_TYPE=6") << " is not a number from 0 to 65535";
}

void TestJobFile::damagedTriggersFilesKeepTheirLines()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QByteArray, fixed);
    QFETCH(QString, problem);
    const QByteArray key = damaged.left(damaged.indexOf('='));
    QByteArray file = block(1, {5, 1, 1, 1, 10, 20, 0, -3, 0, 0});
    for (int n = 2; n <= 5; ++n)
        file += block(n, {6, 1, 1, 1, 10, 20, 0, n, 0, 0});
    const qsizetype at = file.indexOf(key + '=');
    file.replace(at, file.indexOf('\r', at) - at, damaged);
    writeAll(path("t.cfg"), file);
    LogCapture log;
    TarnJob job(false, QString(), 1);
    HylTriggerList list;
    QVERIFY(job.loadTriggers(path("t.cfg"), &list));
    QCOMPARE(job.triggersFileProblems(), QStringList{QString::fromLatin1(key) + problem});

    std::dynamic_pointer_cast<HylTrigger_5_6>(list.at(1))->setThreshold(77);
    QVERIFY(job.saveTriggers(path("t.cfg"), list));
    const QByteArray saved = readAll(path("t.cfg"));
    verifyLinesKept(file, saved, {"$T2_THRESHOLD"});
    QVERIFY(linesOf(saved).contains("$T2_THRESHOLD=77"));
    QCOMPARE(readAll(path("t.cfg.bak")), file);
    HylTriggerList again;
    QVERIFY(job.loadTriggers(path("t.cfg"), &again));
    QCOMPARE(again.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        QVERIFY(*std::dynamic_pointer_cast<HylTrigger_5_6>(again.at(i))
                == *std::dynamic_pointer_cast<HylTrigger_5_6>(list.at(i)));
    }

    // The value set anew replaces the damaged one.
    const auto first = std::dynamic_pointer_cast<HylTrigger_5_6>(list.at(0));
    if (key.endsWith("THRESHOLD"))
        first->setThreshold(9);
    else if (key.endsWith("DUR"))
        first->setDuration(9);
    else if (key.endsWith("MAX_FREQ"))
        first->setMaxFreq(9);
    else
        list.push_back(trigger(5, 1, 1, 2));
    QVERIFY(job.saveTriggers(path("t.cfg"), list));
    QVERIFY(linesOf(readAll(path("t.cfg"))).contains(QString::fromLatin1(fixed)));
}

// A triggers file as the program writes it, of five triggers.
QByteArray savedTriggers()
{
    QByteArray text = "\r\n" + block(1, {5, 1, 1, 1, 10, 20, 0, -3, 0, 0});
    for (int n = 2; n <= 5; ++n)
        text += block(n, {6, 1, 1, 1, 10, 20, 0, n, 0, 0});
    return text.chopped(2);
}

// Triggers files in other forms, hand-edited or damaged: loading never writes and names what could not be
// read; a save after one edit keeps every other line as it stands (comments, keys the program does not
// know, line ends, encoding), and the previous file is the backup.
void TestJobFile::triggersFileVariantsKeepTheirLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("triggers");
    QTest::addColumn<QString>("problem");

    const QByteArray saved = savedTriggers();
    QTest::newRow("as written") << saved << 5 << QString();
    QByteArray notes = "; survey of 3 March\r\nOwner=Ann\r\n" + saved;
    notes = replaced(notes, "#Trigger 2 settings:\r\n", "#Trigger 2 settings:\r\n# the loud one\r\n");
    notes = replaced(notes, "$T2_THRESHOLD=2\r\n", "$T2_THRESHOLD=2\r\n$T2_NOTE = calibrated\r\n");
    // Keys the program does not know are the user's, kept, and named by their own names.
    const QString notesUnknown = QStringLiteral("Owner, $T2_NOTE were not taken in");
    QTest::newRow("comments and unknown keys") << notes << 5 << notesUnknown;
    QTest::newRow("keys under a group") << saved + "\r\n[Site]\r\nDepth=40\r\n"
                                        << 5 << "[Site] Depth was not taken in";
    QTest::newRow("key of no block") << replaced(saved, "$T1_DUR=1\r\n", "$T1_DUR=1\r\n$T1_FOO=1\r\n") << 5
                                     << "$T1_FOO was not taken in";
    QTest::newRow("key outside the blocks") << "Foo=1\r\n" + saved << 5 << "Foo was not taken in";
    QTest::newRow("block 0") << "$T0_TYPE=5\r\n" + saved << 5 << "$T0_TYPE was not taken in";
    QTest::newRow("key of bytes that are no UTF-8")
        << replaced(saved, "$T1_DUR=1\r\n", "$T1_DUR=1\r\n$T1_\xe3\x81X=1\r\n") << 5
        << "$T1_\\xe3\\x81X was not taken in";
    QTest::newRow("misspelt key") << replaced(saved, "$T1_EFFECT=0", "$T1_EFECT=0") << 5
                                  << "$T1_EFECT was not taken in";
    // Values out of sense read as a missing key does, and are named.
    QTest::newRow("flag of 2") << replaced(saved, "$T1_ACTIVE=1", "$T1_ACTIVE=2") << 5
                               << "$T1_ACTIVE is not a number from 0 to 1";
    QTest::newRow("band upside down") << replaced(replaced(saved, "$T1_MIN_FREQ=10", "$T1_MIN_FREQ=5000"),
                                                  "$T1_MAX_FREQ=20", "$T1_MAX_FREQ=100")
                                      << 5 << "$T1_MIN_FREQ is above $T1_MAX_FREQ";
    QTest::newRow("cut short within a line") << saved.left(saved.indexOf("$T4_THRESHOLD=") + 8) << 4
                                             << "$T4_THRESHOLD, $T4_EFFECT, $T4_PRE_TRIG are missing";
    QTest::newRow("cut short between blocks")
        << saved.left(saved.indexOf("#Trigger 3")) << 2 << "triggers 3, 4, 5 are missing";
    QTest::newRow("last block left out") << saved.left(saved.indexOf("#Trigger 5")) + "; the end\r\n"
                                         << 4 << "trigger 5 is missing";
    QByteArray zeros = saved;
    const qsizetype line = saved.indexOf("$T3_DUR=");
    zeros.replace(line, saved.indexOf('\r', line) - line, QByteArray(saved.indexOf('\r', line) - line, '\0'));
    QTest::newRow("zero-filled line") << zeros << 5 << "line 29 (zero bytes)";
    QTest::newRow("UTF-16") << FileLines::utf16(notes) << 5 << "UTF-16 text (read, and kept so)";
    QTest::newRow("UTF-16 without a byte-order mark")
        << FileLines::utf16(notes, false) << 5 << "UTF-16 text without a byte-order mark (read, and kept so)";
    QTest::newRow("LF line ends") << QByteArray(notes).replace("\r\n", "\n") << 5 << notesUnknown;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + notes << 5 << notesUnknown;
    QTest::newRow("huge line") << replaced(saved, "#Trigger 2", QByteArray(1 << 20, 'x') + "\r\n#Trigger 2")
                               << 5 << "line 14 (no key or group)";
    QTest::newRow("duplicate block") << saved + "\r\n" + block(2, {5, 1, 9, 9, 30, 40, 0, 8, 0, 0}) << 5
                                     << "$T2_TYPE to $T2_PRE_TRIG appear more than once";
    QTest::newRow("duplicate groups") << saved + "[Site]\r\nDepth=40\r\n[Site]\r\nDepth=41\r\n"
                                      << 5 << "[Site] Depth was not taken in";
    // The program reads five blocks: those beyond are named, and stay.
    QTest::newRow("blocks beyond the fifth") << saved + "\r\n" + block(6, {5, 1, 1, 1, 1, 2, 0, 0, 0, 0})
                                                    + block(7, {5, 1, 1, 1, 1, 2, 0, 0, 0, 0})
                                             << 5 << "triggers 6, 7 were not taken in";
    QTest::newRow("keys of many blocks beyond the fifth")
        << saved + "\r\n$T6_TYPE=1\r\n$T12_DUR=3\r\n$T99999999999_TYPE=5\r\n$T8_NOTE=x\r\n$T5_NOTE=y\r\n"
        << 5 << "triggers 6, 8, 12 and 1 more were not taken in";
}

void TestJobFile::triggersFileVariantsKeepTheirLines()
{
    QFETCH(QByteArray, file);
    QFETCH(int, triggers);
    QFETCH(QString, problem);
    writeAll(path("t.cfg"), file);
    LogCapture log;
    TarnJob job(false, QString(), 1);
    HylTriggerList list;
    QVERIFY(job.loadTriggers(path("t.cfg"), &list));
    QCOMPARE(readAll(path("t.cfg")), file);
    QCOMPARE(int(list.size()), triggers);
    const QString problems = job.triggersFileProblems().join(u'\n');
    if (problem.isEmpty())
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    else
        QVERIFY2(problems.contains(problem), qPrintable(problems));

    // The second trigger edited: its line changes, no other; what was missing is added.
    std::dynamic_pointer_cast<HylTrigger_5_6>(list.at(1))->setThreshold(77);
    QVERIFY(job.saveTriggers(path("t.cfg"), list));
    const QByteArray saved = readAll(path("t.cfg"));
    verifyLinesKept(file, saved, {"$T2_THRESHOLD"});
    QVERIFY(linesOf(saved).contains("$T2_THRESHOLD=77"));
    QCOMPARE(saved.contains("\r\n"), file.contains("\r\n"));
    QCOMPARE(readAll(path("t.cfg.bak")), file);
    HylTriggerList again;
    QVERIFY(job.loadTriggers(path("t.cfg"), &again));
    QCOMPARE(again.size(), std::max(list.size(), std::size_t(5)));
    for (std::size_t i = 0; i < list.size(); ++i) {
        QVERIFY(*std::dynamic_pointer_cast<HylTrigger_5_6>(again.at(i))
                == *std::dynamic_pointer_cast<HylTrigger_5_6>(list.at(i)));
    }
    // Saved once more as read, it stays as it is.
    QVERIFY(job.saveTriggers(path("t.cfg"), again));
    QCOMPARE(readAll(path("t.cfg")), saved);
}

// UTF-16 that does not read back as it stands (an odd number of bytes, as a cut-short save leaves it): not
// read, and a save over it refuses and says why.
void TestJobFile::unreadableTriggersFileIsNeverOverwritten()
{
    const QByteArray file = FileLines::utf16(savedTriggers()).chopped(1);
    writeAll(path("t.cfg"), file);
    LogCapture log;
    TarnJob job(false, QString(), 1);
    HylTriggerList list;
    QVERIFY(!job.loadTriggers(path("t.cfg"), &list));
    QVERIFY(list.empty());
    QCOMPARE(job.triggersFileProblems(),
             QStringList{"UTF-16 text that cannot be read back unchanged (not read)"});
    QVERIFY(!job.saveTriggers(path("t.cfg"), {trigger(5, 1, 1, 2)}));
    QVERIFY2(job.saveError().contains("UTF-16"), qPrintable(job.saveError()));
    QCOMPARE(readAll(path("t.cfg")), file);
    QVERIFY(!QFileInfo::exists(path("t.cfg.bak")));
}

// Blocks that a file there lacks are added whole, with their comment lines, in the order of their numbers:
// before the first block there, after the last one, and before the first section of a file without one.
void TestJobFile::triggersSavedIntoOtherTextGoWhereTheyBelong()
{
    TarnJob job(false, QString(), 1);
    const HylTriggerList list = {trigger(5, -20, 10, 2000)};
    QVERIFY(job.saveTriggers(path("fresh.cfg"), list));
    const QByteArray fresh = readAll(path("fresh.cfg"));

    writeAll(path("third.cfg"), ("\r\n" + block(3, {5, 1, 1, 1, 10, 20, 0, 3, 0, 0})).chopped(2));
    QVERIFY(job.saveTriggers(path("third.cfg"), list));
    QCOMPARE(readAll(path("third.cfg")), fresh);

    const QByteArray notes = "; notes\n";
    const QByteArray site = "[Site]\nDepth=40\n";
    writeAll(path("notes.cfg"), notes + site);
    QVERIFY(job.saveTriggers(path("notes.cfg"), list));
    QCOMPARE(readAll(path("notes.cfg")), notes + QByteArray(fresh).replace("\r\n", "\n") + site);
    writeAll(path("site.cfg"), site);
    QVERIFY(job.saveTriggers(path("site.cfg"), list));
    QCOMPARE(readAll(path("site.cfg")), QByteArray(fresh).replace("\r\n", "\n").mid(1) + "\n" + site);
}

QTEST_GUILESS_MAIN(TestJobFile)
#include "tst_jobfile.moc"
