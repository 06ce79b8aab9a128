// The device controller's life: its adapter thread, the command channel over TCP (a simulated device
// on 127.0.0.42:50000, nothing on 127.0.0.43) and over a socat pty pair, the device clock and the end of
// the controller.
#include <QtTest>

#include <QPointer>
#include <QThread>
#include <QtEndian>

#include <memory>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "support/SimControlPeer.h"
#include "support/SimPtyPair.h"

namespace {

const char kDevice[] = "127.0.0.42";
const char kNobody[] = "127.0.0.43";

std::shared_ptr<HylDevice> hydrophone(const char *address, HylDeviceType type = HYL_DEV_HYDREL_HF)
{
    return std::make_shared<HylDevice>(uint16_t(1234), type, KvlNetHostInfo(KvlIpAddr(address)),
                                       HylJobTagMap());
}

// Reaches the adapter that the controller keeps to itself.
class Probe : public KvlDeviceController
{
public:
    using KvlDeviceController::KvlDeviceController;
    using KvlDeviceController::m_adapter;
};

// A controller whose computer clock the test sets.
class Clocked : public KvlDeviceController
{
public:
    using KvlDeviceController::KvlDeviceController;
    int64_t now = 0;

protected:
    int64_t currentTimeUtc() const override { return now; }
};

// What the controller reports about its channel, in order, with the thread each report came in.
struct ChannelLog
{
    explicit ChannelLog(KvlDeviceController &c)
    {
        QObject::connect(&c, &KvlDeviceController::channelOpen, &context,
                         [this](HylDeviceId id, HylChannel ch) {
                             events += 'O';
                             ids.push_back(id);
                             channels.push_back(ch);
                             threads.push_back(QThread::currentThread());
                         });
        QObject::connect(&c, &KvlDeviceController::channelClosed, &context,
                         [this](HylDeviceId id, HylChannel ch) {
                             events += 'C';
                             ids.push_back(id);
                             channels.push_back(ch);
                         });
        QObject::connect(&c, &KvlDeviceController::error, &context, [this](HylControlError err, int serr) {
            errors.push_back({int(err), serr});
            threads.push_back(QThread::currentThread());
        });
    }
    QObject context;
    QByteArray events;
    std::vector<HylDeviceId> ids;
    std::vector<HylChannel> channels;
    std::vector<std::pair<int, int>> errors;
    std::vector<QThread *> threads;
};

} // namespace

class TestDeviceController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimControlPeer> m_device;

private slots:
    void init()
    {
        m_device = std::make_unique<SimControlPeer>(QHostAddress(kDevice));
        QVERIFY2(m_device->isListening(), qPrintable(m_device->errorString()));
    }
    void cleanup() { m_device.reset(); }

    // Only the command channel opens and closes; the epoch channel is not the controller's.
    void commandChannel()
    {
        KvlDeviceController controller(hydrophone(kDevice), HYL_CONNTYPE_TCP);
        ChannelLog log(controller);
        QVERIFY(controller.hasAdapter());
        QVERIFY(!controller.isCmdChanOpen());

        controller.openChannel(HYL_CHAN_EPOCH);
        controller.openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("O"));
        QCOMPARE(log.channels.front(), HYL_CHAN_COMMAND);
        QVERIFY(log.ids.front() == controller.device()->deviceId());
        QCOMPARE(log.threads.front(), QThread::currentThread());
        QCOMPARE(controller.device()->cncPortStatus(), HYL_CONN_CONNECTED);
        QVERIFY(controller.isCmdChanOpen());
        QTRY_COMPARE(m_device->connectionCount(), 1);

        controller.closeChannel(HYL_CHAN_EPOCH);
        controller.closeChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("OC"));
        QCOMPARE(log.channels.back(), HYL_CHAN_COMMAND);
        QCOMPARE(controller.device()->cncPortStatus(), HYL_CONN_AVAILABLE);
        QVERIFY(!controller.isCmdChanOpen());
        QVERIFY(log.errors.empty());
        QCOMPARE(m_device->connectionCount(), 1);
    }

    // Transport failures reach the controller's owner in the owner's thread.
    void errorRelayed()
    {
        KvlDeviceController controller(hydrophone(kNobody), HYL_CONNTYPE_TCP);
        ChannelLog log(controller);
        controller.openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(int(log.errors.size()), 1);
        QCOMPARE(log.errors.front(),
                 std::make_pair(int(HYL_CTL_NOT_CONNECTED), int(QAbstractSocket::ConnectionRefusedError)));
        QCOMPARE(log.threads.front(), QThread::currentThread());
        QVERIFY(log.events.isEmpty());
    }

    void serialChannel()
    {
        SimPtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.output()));
        auto device = SimControlPeer::onSerialPort(pty.devicePath());
        KvlDeviceController controller(hydrophone(kDevice), HYL_CONNTYPE_SERIAL);
        ChannelLog log(controller);
        int enquiries = 0;
        QObject::connect(&controller, &KvlDeviceController::enquireResponse, &log.context,
                         [&](const KvlDevice &d, bool) { enquiries += d.serial() == 1234 ? 1 : 100; });
        controller.setSerialPortName(pty.hostPath());
        controller.setBaudRate(115200);
        controller.openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("O"));
        controller.sendEnquire();
        QTRY_COMPARE(enquiries, 1);
        QCOMPARE(device->framesWithCode('E').size(), 1);
        controller.closeChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("OC"));
    }

    // The Qvr kind sets up its own link: no adapter, no thread, nothing sent.
    void qvrKindHasNoAdapter()
    {
        Probe controller(hydrophone(kDevice, HYL_DEV_QVR), HYL_CONNTYPE_TCP);
        QVERIFY(!controller.hasAdapter());
        QVERIFY(!controller.m_adapter);
        ChannelLog log(controller);
        controller.openChannel(HYL_CHAN_COMMAND);
        controller.sendEnquire();
        controller.startUpProc();
        controller.closeChannel(HYL_CHAN_COMMAND);
        controller.closeAll();
        QCoreApplication::processEvents();
        QVERIFY(log.events.isEmpty());
        QCOMPARE(m_device->connectionCount(), 0);
    }

    // The clock runs from the first set-time answer, one second per tick, until closeAll.
    void deviceClock()
    {
        m_device->setClock(1700000000);
        KvlDeviceController controller(hydrophone(kDevice), HYL_CONNTYPE_TCP);
        ChannelLog log(controller);
        std::vector<int32_t> times;
        QObject::connect(&controller, &KvlDeviceController::timeChanged, &log.context,
                         [&](const KvlDevice &d) { times.push_back(d.timeUtc()); });
        controller.openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("O"));
        QVERIFY(!controller.isClockRunning());
        controller.sendSetTime(-1);
        QTRY_VERIFY(!times.empty());
        // The simulated device's clock runs on from where it was set.
        QVERIFY(times.front() >= 1700000000 && times.front() <= 1700000002);
        QVERIFY(controller.isClockRunning());
        QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 3, 10000);
        for (size_t i = 1; i < times.size(); ++i)
            QCOMPARE(times[i], times[i - 1] + 1);
        QCOMPARE(controller.deviceTimeUtc(), QDateTime::fromSecsSinceEpoch(times.back(), Qt::UTC));

        controller.closeAll();
        QVERIFY(!controller.isClockRunning());
        QTRY_COMPARE(log.events, QByteArray("OC"));
    }

    // A set-time answer that fails its CRC is dropped by the reader and the command is sent again, at
    // most three times in a row; each resend and its outcome are told.
    void corruptAnswerIsAskedForAgain_data()
    {
        QTest::addColumn<int>("spoilt");   // answers the device sends with a bad CRC
        QTest::addColumn<int>("requests"); // set-time requests it receives
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("last"); // the last text told
        QTest::newRow("one spoilt answer")
            << 1 << 2 << true << "command 'A' answered correctly after it was sent again";
        QTest::newRow("every answer spoilt")
            << 5 << 4 << false
            << "the answer to command 'A' failed its CRC check 4 times; the command is not sent again";
    }
    void corruptAnswerIsAskedForAgain()
    {
        QFETCH(int, spoilt);
        QFETCH(int, requests);
        QFETCH(bool, answered);
        QFETCH(QString, last);
        m_device->setClock(1700000000);
        m_device->addFault({SimFault::BadCrc, 'A', spoilt});
        KvlDeviceController controller(hydrophone(kDevice), HYL_CONNTYPE_TCP);
        ChannelLog log(controller);
        QStringList told;
        QObject::connect(&controller, &KvlDeviceController::signalErrorMes, &log.context,
                         [&told](const std::string &text) { told << QString::fromStdString(text); });
        // The good outcome comes on a signal of its own, so that it is not shown as an error.
        QStringList recovered;
        QObject::connect(&controller, &KvlDeviceController::signalRecoveredMes, &log.context,
                         [&told, &recovered](const std::string &text) {
                             told << QString::fromStdString(text);
                             recovered << QString::fromStdString(text);
                         });
        int times = 0;
        QObject::connect(&controller, &KvlDeviceController::timeChanged, &log.context, [&times] { ++times; });
        controller.openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("O"));

        controller.sendSetTime(-1);
        QTRY_VERIFY(!told.isEmpty() && told.last() == last);
        QCOMPARE(told.first(),
                 "the answer to command 'A' failed its CRC check; sending the command again (1 of 3)");
        QCOMPARE(m_device->framesWithCode('A').size(), requests);
        QCOMPARE(times > 0, answered);
        QCOMPARE(recovered, answered ? QStringList{last} : QStringList());
        QTest::qWait(100);
        QCOMPARE(m_device->framesWithCode('A').size(), requests);
    }

    // Only a request that reads is sent again after a spoilt answer; a command that changes the device
    // went through when its answer came, so it is told and left.
    void onlyReadsAreSentAgain_data()
    {
        QTest::addColumn<char>("code");
        QTest::addColumn<int>("requests"); // requests of the code the device receives
        QTest::addColumn<QString>("last"); // the last text told
        const auto again = [](char c) {
            return QStringLiteral("command '%1' answered correctly after it was sent again").arg(c);
        };
        const auto left = [](char c) {
            return QStringLiteral("the answer to command '%1' failed its CRC check and was dropped; the "
                                  "command is not sent again")
                .arg(c);
        };
        QTest::newRow("enquiry") << 'E' << 2 << again('E');
        QTest::newRow("job set-up enquiry") << 'F' << 2 << again('F');
        QTest::newRow("trigger enquiry") << 'R' << 2 << again('R');
        QTest::newRow("time-sync enquiry") << '[' << 2 << again('[');
        QTest::newRow("job set-up") << 'D' << 1 << left('D');
        QTest::newRow("reset") << 'Y' << 1 << left('Y');
    }
    void onlyReadsAreSentAgain()
    {
        QFETCH(char, code);
        QFETCH(int, requests);
        QFETCH(QString, last);
        m_device->addFault({SimFault::BadCrc, code, 1});
        KvlDeviceController controller(hydrophone(kDevice), HYL_CONNTYPE_TCP);
        ChannelLog log(controller);
        QStringList told;
        for (auto signal : {&KvlDeviceController::signalErrorMes, &KvlDeviceController::signalRecoveredMes})
            QObject::connect(&controller, signal, &log.context,
                             [&told](const std::string &text) { told << QString::fromStdString(text); });
        controller.openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("O"));

        switch (code) {
        case 'E':
            controller.sendEnquire();
            break;
        case 'F':
            controller.enquireJobSetup();
            break;
        case 'R':
            controller.enquireTriggers();
            break;
        case '[':
            controller.enquireTimeSync();
            break;
        case 'D':
            controller.sendJobSetup(HylJobTagMap(), false);
            break;
        case 'Y':
            controller.resetDevice();
            break;
        }
        QTRY_VERIFY(told.contains(last));
        QCOMPARE(m_device->framesWithCode(code).size(), requests);
        QTest::qWait(100);
        QCOMPARE(m_device->framesWithCode(code).size(), requests);
    }

    // A set time whose answer came spoilt is built again for the moment it goes out again: the time
    // asked for moves on by the seconds since the first request.
    void setTimeSentAgainIsBuiltAnew()
    {
        m_device->setClock(1600000000);
        m_device->addFault({SimFault::BadCrc, 'A', 1});
        Clocked controller(hydrophone(kDevice), HYL_CONNTYPE_TCP);
        ChannelLog log(controller);
        controller.openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("O"));

        controller.now = 1700000000;
        controller.sendSetTime(1700000000);
        // The spoilt answer is handled in this thread's event loop, after this.
        controller.now = 1700000007;
        QTRY_COMPARE(m_device->framesWithCode('A').size(), 2);
        const auto timeOf = [](const SimFrame &frame) {
            return qFromLittleEndian<qint32>(frame.payload.constData());
        };
        QCOMPARE(timeOf(m_device->framesWithCode('A').at(0)), 1700000000);
        QCOMPARE(timeOf(m_device->framesWithCode('A').at(1)), 1700000007);
        // The device's clock, as its answer tells it, counts on from the time set.
        QTRY_VERIFY(controller.device()->timeUtc() >= 1700000007);
    }

    // Once the base connections are cut no answer reaches the controller, though commands still go out.
    void noAnswerAfterDisconnect()
    {
        Probe controller(hydrophone(kDevice), HYL_CONNTYPE_TCP);
        ChannelLog log(controller);
        controller.openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("O"));
        int controllerAnswers = 0;
        int adapterAnswers = 0;
        QObject::connect(&controller, &KvlDeviceController::enquireResponse, &log.context,
                         [&] { ++controllerAnswers; });
        QObject::connect(controller.m_adapter, &HylCommandAdapter::commandResponse, &log.context,
                         [&] { ++adapterAnswers; });
        controller.sendEnquire();
        QTRY_COMPARE(controllerAnswers, 1);
        QTRY_COMPARE(adapterAnswers, 1);

        controller.disConnectBaseConnections();
        controller.sendEnquire();
        QTRY_COMPARE(adapterAnswers, 2);
        QCoreApplication::processEvents();
        QCOMPARE(controllerAnswers, 1);
        QCOMPARE(m_device->framesWithCode('E').size(), 2);
    }

    // Destroying the controller ends the adapter thread, which takes the adapter with it.
    void destruction()
    {
        auto controller = std::make_unique<Probe>(hydrophone(kDevice), HYL_CONNTYPE_TCP);
        ChannelLog log(*controller);
        controller->openChannel(HYL_CHAN_COMMAND);
        QTRY_COMPARE(log.events, QByteArray("O"));
        QPointer<HylCommandAdapter> adapter = controller->m_adapter;
        QThread *adapterThread = adapter->thread();
        QVERIFY(adapterThread != QThread::currentThread());
        QVERIFY(adapterThread->isRunning());
        QSignalSpy threadEnded(adapterThread, &QThread::finished);
        controller->sendEnquire();
        controller.reset();
        QCOMPARE(threadEnded.count(), 1);
        QVERIFY(adapter.isNull());
        QTRY_VERIFY(!m_device->hasClient());
    }
};

QTEST_GUILESS_MAIN(TestDeviceController)
#include "tst_devicecontroller.moc"
