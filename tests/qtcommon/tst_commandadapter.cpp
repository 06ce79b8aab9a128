// The command channel against a simulated device on 127.0.0.41:50000 and on a socat pty pair. The
// adapter lives in the test's thread here, as the serial port checker uses it; reads that must arrive
// with exact boundaries are fed through the adapter's read seam.
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "hyiface/protocol/HylJobSetupCmd.h"
#include "hyiface/protocol/HylSetTimeCmd.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtcommon/devicelink/HylCommandAdapter.h"
#include "support/ControlEncoder.h"
#include "support/DataCollectEncoder.h"
#include "support/LogCapture.h"
#include "support/SimControlPeer.h"
#include "support/SimPtyPair.h"

using PayloadFactory = std::function<std::shared_ptr<HylControlMsgPayload>()>;
Q_DECLARE_METATYPE(PayloadFactory)

namespace {

const char kDevice[] = "127.0.0.41";
const char kWrongRequest[] = "Incorrect response from device because of wrong request.";

QByteArray bytesOf(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

QByteArray enquiryAnswer(uint16_t serial)
{
    ControlEncoder::Enquiry e;
    e.serial = serial;
    e.firmwareVer = "1.0.0";
    e.buildDate = "Dec 01 2026 12:00";
    e.devType = 5;
    e.record = ControlEncoder::hfRecord(ControlEncoder::HFRecord());
    return ControlEncoder::frame('E', ControlEncoder::enquiryPayload(e));
}

QByteArray setTimeAnswer(int32_t time)
{
    return ControlEncoder::frame('A', ControlEncoder::setTimePayload(time));
}

QByteArray collectAnswer(int16_t humidity, bool nextAtOnce = false)
{
    DataCollectEncoder answer;
    answer.humidity(humidity);
    if (nextAtOnce)
        answer.nextAtOnce();
    return bytesOf(answer.frame());
}

void feed(HylCommandAdapter &adapter, const QByteArray &read)
{
    adapter.processReceived(reinterpret_cast<const uint8_t *>(read.constData()), uint64_t(read.size()));
}

// Everything the adapter reports, in order.
struct Recorder
{
    explicit Recorder(HylCommandAdapter &adapter)
    {
        QObject::connect(&adapter, &HylCommandAdapter::commandResponse, &context,
                         [this](std::shared_ptr<const HylControlMsgPayload> p) { answers.push_back(p); });
        QObject::connect(&adapter, &HylCommandAdapter::signalErrorResponse, &context,
                         [this](std::string text) { errorTexts.push_back(text); });
        QObject::connect(&adapter, &HylCommandAdapter::error, &context,
                         [this](HylControlError err, int) { errors.push_back(int(err)); });
        QObject::connect(&adapter, &HylCommandAdapter::connectionOpen, &context, [this] { ++opened; });
        QObject::connect(&adapter, &HylCommandAdapter::connectionClosed, &context, [this] { ++closed; });
    }
    QByteArray codes() const
    {
        QByteArray out;
        for (const auto &a : answers)
            out += char(a->commandCode());
        return out;
    }
    // The wave blocks of the data-collect answers, in order: each one's number and, asked for, its size.
    QList<int> waveBlocks(bool withSizes) const
    {
        QList<int> out;
        for (const auto &answer : answers)
            if (const auto collected = std::dynamic_pointer_cast<const HylDataCollectCmd>(answer))
                if (const auto wave
                    = std::dynamic_pointer_cast<const DataCollWavChunk>(collected->getChunk(DataCollWave))) {
                    out << int(wave->seqNum());
                    if (withSizes)
                        out << int(wave->numBytes());
                }
        return out;
    }
    // Cuts the connections when the recorder goes, also before its adapter.
    QObject context;
    std::vector<std::shared_ptr<const HylControlMsgPayload>> answers;
    std::vector<std::string> errorTexts;
    std::vector<int> errors;
    int opened = 0;
    int closed = 0;
};

std::unique_ptr<HylCommandAdapter> tcpAdapter()
{
    auto adapter = std::make_unique<HylCommandAdapter>(HYL_CONNTYPE_TCP);
    adapter->setIpAddr(KvlIpAddr(kDevice));
    return adapter;
}

// A collect-humidity answer whose humidity tells the answers apart.
int16_t humidityOf(const std::shared_ptr<const HylControlMsgPayload> &p)
{
    const auto collected = std::dynamic_pointer_cast<const HylDataCollectCmd>(p);
    if (!collected)
        return -1;
    const auto chunk
        = std::dynamic_pointer_cast<DataCollHumidityChunk>(collected->getChunk(DataCollHumidity));
    return chunk ? int16_t(std::lround(chunk->humidity() * 10.0f)) : int16_t(-2);
}

} // namespace

class TestCommandAdapter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimControlPeer> m_device;

    // A TCP adapter asked to connect to the simulated device; the test waits for rec->opened.
    struct Channel
    {
        std::unique_ptr<HylCommandAdapter> adapter;
        std::unique_ptr<Recorder> rec;
    };
    static Channel openChannel()
    {
        Channel ch{tcpAdapter(), nullptr};
        ch.rec = std::make_unique<Recorder>(*ch.adapter);
        ch.adapter->openConnection();
        return ch;
    }

private slots:
    void init()
    {
        m_device = std::make_unique<SimControlPeer>(QHostAddress(kDevice));
        QVERIFY2(m_device->isListening(), qPrintable(m_device->errorString()));
    }
    void cleanup() { m_device.reset(); }

    void frameBytes_data()
    {
        QTest::addColumn<PayloadFactory>("payload");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("enquiry E") << PayloadFactory([] { return std::make_shared<HylEnquireCmd>(); })
                                   << QByteArray::fromHex("2A4500 0019CD");
        QTest::newRow("trigger enquiry R")
            << PayloadFactory([] { return std::make_shared<HylMsgPayload>('R'); })
            << QByteArray::fromHex("2A52 0000 A9C9");
        QTest::newRow("time-sync enquiry [")
            << PayloadFactory([] { return std::make_shared<HylMsgPayload>('['); })
            << QByteArray::fromHex("2A5B0000 79CB");
        QTest::newRow("password reset V, a frame in a frame")
            << PayloadFactory([] { return std::make_shared<HylMsgPayload>('V'); })
            << QByteArray::fromHex("2A560600 2A560000E808 76C3");
        QTest::newRow("clear triggers U, a frame in a frame")
            << PayloadFactory([] { return std::make_shared<HylMsgPayload>('U'); })
            << QByteArray::fromHex("2A550600 2A5500001808 6233");
    }
    void frameBytes()
    {
        QFETCH(PayloadFactory, payload);
        QFETCH(QByteArray, wire);
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        QVERIFY(adapter->isConnected());
        QVERIFY(adapter->sendCommand(payload()));
        QTRY_COMPARE(m_device->frames().size(), 1);
        QCOMPARE(m_device->frames().first().raw.toHex(' '), wire.toHex(' '));
        QVERIFY(rec->errors.empty());
    }

    // A job set-up larger than the small commands' 1024 bytes goes out whole; one that no control frame
    // can carry is refused with a write error and nothing reaches the device.
    void jobSetupSize()
    {
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        auto setupWith = [](size_t serials) {
            HylJobTagMap map;
            map[ARRAY_SERIALS] = std::make_shared<GtnDeviceListTag>(std::vector<uint16_t>(serials, 7));
            map[JobTagKey(14)] = HylJobSettingsTag::fromString("$WAVE_SAMPLE_RATE=64000");
            return std::make_shared<HylJobSetupCmd>(map, HylJobSetupCmd::tagBasedSetup);
        };
        QVERIFY(adapter->sendCommand(setupWith(1000)));
        QTRY_COMPARE(m_device->framesWithCode('D').size(), 1);
        const SimFrame big = m_device->framesWithCode('D').first();
        QVERIFY(big.crcOk);
        QVERIFY(big.raw.size() > 2000);

        QVERIFY(!adapter->sendCommand(setupWith(40000)));
        QCOMPARE(rec->errors, std::vector<int>{HYL_CTL_SOCKET_WRITE_ERROR});
        QVERIFY(adapter->sendCommand(std::make_shared<HylEnquireCmd>()));
        QTRY_COMPARE(m_device->frames().size(), 2);
        QCOMPARE(m_device->frames().at(1).code, 'E');
    }

    // Reads cut anywhere: a frame is emitted once, after the read that completes it, also when the first
    // read held four or more of its payload bytes; frames sharing a read come out in order from that read.
    void reassembly_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<int>>("emittedAfter");
        QTest::addColumn<QByteArray>("codes");
        const QByteArray e = enquiryAnswer(1234);
        const QByteArray a = setTimeAnswer(1700000000);
        QTest::newRow("header and 2 payload bytes, then the rest")
            << QList<QByteArray>{e.left(6), e.mid(6)} << QList<int>{0, 1} << QByteArray("E");
        QTest::newRow("header and 3 payload bytes, then the rest")
            << QList<QByteArray>{e.left(7), e.mid(7)} << QList<int>{0, 1} << QByteArray("E");
        QTest::newRow("header and 10 payload bytes, then the rest")
            << QList<QByteArray>{e.left(14), e.mid(14)} << QList<int>{0, 1} << QByteArray("E");
        QTest::newRow("all but the CRC, then the CRC")
            << QList<QByteArray>{e.left(e.size() - 2), e.right(2)} << QList<int>{0, 1} << QByteArray("E");
        QTest::newRow("inside the header")
            << QList<QByteArray>{e.left(2), e.mid(2)} << QList<int>{0, 1} << QByteArray("E");
        QTest::newRow("two frames in one read")
            << QList<QByteArray>{e + a} << QList<int>{2} << QByteArray("EA");
        QTest::newRow("a frame and the head of the next")
            << QList<QByteArray>{e + a.left(5), a.mid(5)} << QList<int>{1, 2} << QByteArray("EA");
        QTest::newRow("noise before a frame")
            << QList<QByteArray>{"xy\x01z" + a} << QList<int>{1} << QByteArray("A");
        QTest::newRow("bad CRC, then a good frame")
            << QList<QByteArray>{ControlEncoder::frameWithCrc('A', ControlEncoder::setTimePayload(5), 0x1234),
                                 a}
            << QList<int>{0, 1} << QByteArray("A");
    }
    void reassembly()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<int>, emittedAfter);
        QFETCH(QByteArray, codes);
        for (const bool scanMode : {true, false}) {
            HylCommandAdapter adapter(HYL_CONNTYPE_TCP);
            Recorder rec(adapter);
            if (!scanMode)
                adapter.setDataScanConf(0, 0);
            for (int i = 0; i < reads.size(); ++i) {
                feed(adapter, reads.at(i));
                QCOMPARE(int(rec.answers.size()), emittedAfter.at(i));
            }
            QCOMPARE(rec.codes(), codes);
            QVERIFY(rec.errorTexts.empty());
        }
    }

    // The device's own writes split or doubled arrive as whole answers.
    void answersSplitByTheDevice()
    {
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        m_device->addFault({SimFault::Split, 'E', 1, 10});
        m_device->addFault({SimFault::TwoFrames, 'A', 1, 0, setTimeAnswer(42)});
        adapter->sendCommand(std::make_shared<HylEnquireCmd>());
        adapter->sendCommand(std::make_shared<HylSetTimeCmd>(-1));
        QTRY_COMPARE(rec->codes(), QByteArray("EAA"));
        QCOMPARE(std::dynamic_pointer_cast<const HylEnquireCmd>(rec->answers.at(0))->serial(), 1234);
        QCOMPARE(std::dynamic_pointer_cast<const HylSetTimeCmd>(rec->answers.at(2))->time(), 42);
    }

    void errorAnswers()
    {
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        LogCapture log;
        auto trigger = std::make_shared<HylTrigger_5_6>();
        trigger->setTrigNum(1);

        // A trigger answer of a kind no reader knows has no payload.
        m_device->addFault({SimFault::Undecodable, 'S', 1, 0, QByteArray("\x00\x09\x00", 3)});
        adapter->sendCommand(trigger);
        QTRY_COMPARE(int(rec->errorTexts.size()), 1);
        QCOMPARE(rec->errorTexts.front(), std::string(kWrongRequest));
        QVERIFY(rec->answers.empty());
        QVERIFY(QString::fromStdString(log.text())
                    .contains("nullptr == spPayload: void HylCommandAdapter::readStream()"));

        // A trigger the device refuses: its error text and the answer itself.
        m_device->setTriggerError(2);
        adapter->sendCommand(trigger);
        QTRY_COMPARE(int(rec->answers.size()), 1);
        QCOMPARE(int(rec->errorTexts.size()), 2);
        const auto refused = std::dynamic_pointer_cast<const HylTrigger>(rec->answers.front());
        QVERIFY(refused);
        QVERIFY(!refused->errorMes(true).empty());
        QCOMPARE(rec->errorTexts.back(), refused->errorMes(true));
        QCOMPARE(int(rec->errorTexts.size()), 2);
    }

    void sendWhileConnecting()
    {
        auto adapter = tcpAdapter();
        Recorder rec(*adapter);
        adapter->openConnection();
        QVERIFY(!adapter->isConnected());
        QVERIFY(!adapter->sendCommand(std::make_shared<HylEnquireCmd>()));
        QVERIFY(rec.errors.empty());
        QTRY_COMPARE(rec.opened, 1);
    }

    // Failed sends count: the seventh reconnects; the count survives the reconnection, so the next
    // failure after it reconnects at once, until a set-time command goes out over the open channel.
    void reconnectAfterFailedSends()
    {
        auto adapter = tcpAdapter();
        Recorder rec(*adapter);
        auto sendFailing = [&] {
            return adapter->sendCommand(std::make_shared<HylEnquireCmd>());
        };
        for (int i = 0; i < 6; ++i)
            QVERIFY(!sendFailing());
        QCOMPARE(rec.errors, std::vector<int>(6, HYL_CTL_NOT_CONNECTED));
        QVERIFY(!sendFailing());
        QCOMPARE(rec.errors.back(), int(HYL_CTL_NOT_CONNECTED_TIMEOUT));
        QTRY_COMPARE(rec.opened, 1);
        QTRY_COMPARE(m_device->connectionCount(), 1);

        adapter->closeConnection();
        QTRY_COMPARE(rec.closed, 1);
        rec.errors.clear();
        QVERIFY(!sendFailing());
        QCOMPARE(rec.errors, (std::vector<int>{HYL_CTL_NOT_CONNECTED, HYL_CTL_NOT_CONNECTED_TIMEOUT}));
        QTRY_COMPARE(rec.opened, 2);

        QVERIFY(adapter->sendCommand(std::make_shared<HylSetTimeCmd>(-1)));
        adapter->closeConnection();
        QTRY_COMPARE(rec.closed, 2);
        rec.errors.clear();
        for (int i = 0; i < 6; ++i)
            QVERIFY(!sendFailing());
        QCOMPARE(rec.errors, std::vector<int>(6, HYL_CTL_NOT_CONNECTED));
        QVERIFY(!sendFailing());
        QCOMPARE(rec.errors.back(), int(HYL_CTL_NOT_CONNECTED_TIMEOUT));
        QTRY_COMPARE(rec.opened, 3);
        QTRY_COMPARE(m_device->connectionCount(), 3);
    }

    void serialLink()
    {
        SimPtyPair pty;
        QVERIFY2(pty.start(), qPrintable(pty.output()));
        auto device = SimControlPeer::onSerialPort(pty.devicePath());
        HylCommandAdapter adapter(HYL_CONNTYPE_SERIAL);
        Recorder rec(adapter);
        adapter.setSerialPortName(pty.hostPath());

        // Sends over the closed port fail; the seventh closes and reopens it.
        for (int i = 0; i < 6; ++i)
            QVERIFY(!adapter.sendCommand(std::make_shared<HylEnquireCmd>()));
        QCOMPARE(rec.errors, std::vector<int>(6, HYL_CTL_NOT_CONNECTED));
        QCOMPARE(rec.opened, 0);
        QVERIFY(!adapter.sendCommand(std::make_shared<HylEnquireCmd>()));
        QCOMPARE(rec.errors.back(), int(HYL_CTL_NOT_CONNECTED_TIMEOUT));
        QCOMPARE(rec.opened, 1);
        QVERIFY(adapter.isConnected());

        QVERIFY(adapter.sendCommand(std::make_shared<HylEnquireCmd>()));
        QTRY_COMPARE(rec.codes(), QByteArray("E"));
        QCOMPARE(std::dynamic_pointer_cast<const HylEnquireCmd>(rec.answers.front())->serial(), 1234);
        QCOMPARE(device->framesWithCode('E').size(), 1);
        // Asked to open the port it has open, the channel keeps it and the answer under way.
        const size_t errorsBefore = rec.errors.size();
        const QByteArray time = setTimeAnswer(3);
        feed(adapter, time.left(5));
        adapter.openSerConnection(pty.hostPath(), 115200);
        feed(adapter, time.mid(5));
        QCOMPARE(rec.codes(), QByteArray("EA"));
        QCOMPARE(rec.opened, 1);
        QCOMPARE(rec.errors.size(), errorsBefore);
        adapter.closeConnection();
        QVERIFY(!adapter.isConnected());
    }

    // A port that cannot be opened is reported once, as a serial port error, and never as open.
    void serialPortThatCannotOpen()
    {
        LogCapture log;
        HylCommandAdapter adapter(HYL_CONNTYPE_SERIAL);
        Recorder rec(adapter);
        const QString name = QStringLiteral("/nonexistent/kvl-tty");
        adapter.openSerConnection(name, 115200);
        QCOMPARE(rec.errors, std::vector<int>{HYL_CTL_SERIAL_PORT_ERROR});
        QCOMPARE(rec.opened, 0);
        QVERIFY(!adapter.isConnected());
        QVERIFY(QString::fromStdString(log.text())
                    .contains("Serial port error on " + name + " DeviceNotFoundError"));

        rec.errors.clear();
        for (int i = 0; i < 7; ++i)
            QVERIFY(!adapter.sendCommand(std::make_shared<HylEnquireCmd>()));
        QCOMPARE(rec.errors, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, HYL_CTL_NOT_CONNECTED_TIMEOUT,
                                               HYL_CTL_SERIAL_PORT_ERROR}));
        QCOMPARE(rec.opened, 0);
    }

    // A channel whose owner opens the port again on its own schedule leaves a port that is gone alone:
    // failed requests neither open it nor count towards opening it, and polling stops while it is
    // closed. Once the owner has opened it, the first answer starts the polls again.
    void serialPortLeftToItsOwner()
    {
        SimPtyPair pty;
        LogCapture log;
        HylCommandAdapter adapter(HYL_CONNTYPE_SERIAL);
        QVERIFY(adapter.reopensPortOnItsOwn());
        adapter.setReopensPortOnItsOwn(false);
        Recorder rec(adapter);
        adapter.setSerialPortName(pty.hostPath());
        for (int i = 0; i < 20; ++i)
            QVERIFY(!adapter.sendCommand(std::make_shared<HylEnquireCmd>()));
        QCOMPARE(rec.errors, std::vector<int>(20, HYL_CTL_NOT_CONNECTED));
        adapter.setDataScanConf(20, 0x10);
        QVERIFY(adapter.isScanTimerActive());
        QTRY_VERIFY(!adapter.isScanTimerActive());
        QCOMPARE(rec.errors.size(), size_t(20));
        QCOMPARE(rec.opened, 0);
        QVERIFY(!log.has(KvlLogLevel::Debug, "control", "opening port"));

        QVERIFY2(pty.start(), qPrintable(pty.output()));
        auto device = SimControlPeer::onSerialPort(pty.devicePath());
        adapter.openSerConnection(pty.hostPath(), 115200);
        QCOMPARE(rec.opened, 1);
        QVERIFY(adapter.sendCommand(std::make_shared<HylEnquireCmd>()));
        QTRY_VERIFY(device->framesWithCode('C').size() >= 2);
        adapter.setDataScanConf(0, 0);
        adapter.closeConnection();
    }

    void scanTimer()
    {
        HylCommandAdapter adapter(HYL_CONNTYPE_TCP);
        QVERIFY(adapter.isCollectingData());
        QVERIFY(!adapter.isScanTimerActive());
        adapter.setDataScanConf(250, 0x10);
        QVERIFY(adapter.isScanTimerActive());
        // The same period again stops the timer until data arrives.
        adapter.setDataScanConf(250, 0x10);
        QVERIFY(!adapter.isScanTimerActive());
        feed(adapter, setTimeAnswer(1));
        QVERIFY(adapter.isScanTimerActive());
        // A data-collect answer that is only staged restarts it too.
        adapter.setDataScanConf(250, 0x10);
        feed(adapter, collectAnswer(1));
        QVERIFY(adapter.isScanTimerActive());
        adapter.setDataScanConf(0, 0);
        QVERIFY(!adapter.isCollectingData());
        feed(adapter, setTimeAnswer(1));
        QVERIFY(!adapter.isScanTimerActive());
    }

    // In scan mode requests go out every period once a mask is set, and the answers come back.
    void scanRequests()
    {
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        adapter->scanData();
        QVERIFY(adapter->sendCommand(std::make_shared<HylEnquireCmd>()));
        QTRY_COMPARE(m_device->frames().size(), 1);
        QCOMPARE(m_device->frames().first().code, 'E');

        // As a controller starts a collection: the new period stops the running timer, the first request
        // goes out at once and its answer starts the timer again.
        adapter->setDataScanConf(250, 0x12);
        adapter->scanData();
        QTRY_VERIFY(m_device->framesWithCode('C').size() >= 3);
        QCOMPARE(m_device->framesWithCode('C').first().payload, QByteArray("\x12"));
        QTRY_VERIFY(!rec->answers.empty() && rec->answers.back()->commandCode() == 'C');
        adapter->setDataScanConf(0, 0);
    }

    // A data-collect answer is staged until the next read that starts another one; an answer asking
    // for more (bit 0x80) sends the next request as soon as it is handed on.
    void dataCollectOneReadLate()
    {
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        m_device->addFault({SimFault::Silent, 'C', -1});
        adapter->setDataScanConf(60000, 0x30);

        feed(*adapter, collectAnswer(11, true));
        QVERIFY(rec->answers.empty());
        feed(*adapter, collectAnswer(12));
        QCOMPARE(rec->codes(), QByteArray("C"));
        QCOMPARE(humidityOf(rec->answers.at(0)), 11);
        QTRY_COMPARE(m_device->framesWithCode('C').size(), 1);
        QCOMPARE(m_device->framesWithCode('C').first().payload, QByteArray("\x30"));

        feed(*adapter, setTimeAnswer(5));
        QCOMPARE(rec->codes(), QByteArray("CA"));
        feed(*adapter, collectAnswer(13));
        QCOMPARE(rec->codes(), QByteArray("CAC"));
        QCOMPARE(humidityOf(rec->answers.at(2)), 12);

        // Leaving scan mode hands on the answer still staged; outside it answers come out at once.
        adapter->setDataScanConf(0, 0);
        QCOMPARE(rec->codes(), QByteArray("CACC"));
        QCOMPARE(humidityOf(rec->answers.at(3)), 13);
        feed(*adapter, collectAnswer(14));
        QCOMPARE(rec->codes(), QByteArray("CACCC"));
        QCOMPARE(humidityOf(rec->answers.at(4)), 14);
    }

    // A data-collect answer that arrives behind another answer in one read is read at once, but never
    // ahead of an earlier one still staged: the answers of a collection keep the order they came in,
    // whatever the reads' boundaries (a busy computer reads several answers at a time).
    void dataCollectAnswersKeepTheirOrder()
    {
        HylCommandAdapter adapter(HYL_CONNTYPE_TCP);
        Recorder rec(adapter);
        adapter.setDataScanConf(60000, 0x30);
        const auto collected = [&rec] {
            QList<int> out;
            for (const auto &answer : rec.answers)
                if (answer->commandCode() == 'C')
                    out << humidityOf(answer);
            return out;
        };

        feed(adapter, collectAnswer(11));
        feed(adapter, setTimeAnswer(5) + collectAnswer(12));
        QCOMPARE(collected(), QList<int>({11, 12}));
        // One staged, the next begun behind an enquiry answer and ended in a read of its own.
        feed(adapter, collectAnswer(13));
        const QByteArray fourteen = collectAnswer(14);
        feed(adapter, enquiryAnswer(7) + fourteen.left(5));
        feed(adapter, fourteen.mid(5));
        QCOMPARE(collected(), QList<int>({11, 12, 13, 14}));
        QCOMPARE(rec.codes(), QByteArray("ACCECC"));
        adapter.setDataScanConf(0, 0);
    }

    // An answer under way on an open channel is read whole across an open request for the channel and
    // the start and end of a collection.
    void answerUnderWayOutlivesRequests()
    {
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        adapter->setDataScanConf(0, 0);
        const QByteArray enquiry = enquiryAnswer(77);
        feed(*adapter, enquiry.left(10));
        adapter->openIpConnection(QString());
        adapter->openConnection();
        adapter->setDataScanConf(60000, 0);
        feed(*adapter, enquiry.mid(10));
        QCOMPARE(rec->codes(), QByteArray("E"));
        const QByteArray time = setTimeAnswer(9);
        feed(*adapter, time.left(7));
        adapter->setDataScanConf(0, 0);
        feed(*adapter, time.mid(7));
        QCOMPARE(rec->codes(), QByteArray("EA"));
        QCOMPARE(rec->opened, 1);
        QVERIFY(rec->errors.empty());
    }

    // A read may begin inside an answer with a sample byte that is a "*", whatever follows it (a busy
    // computer reads a serial link in pieces): the answer is read whole, and neither it nor the answers
    // behind it are lost or reordered.
    void readBeginningInsideAnAnswerWithAStar_data()
    {
        QTest::addColumn<char>("after");
        QTest::newRow("no answer's code") << 'k';
        QTest::newRow("an answer's code") << 'E';
        QTest::newRow("the data-collect code") << 'C';
    }
    void readBeginningInsideAnAnswerWithAStar()
    {
        QFETCH(char, after);
        HylCommandAdapter adapter(HYL_CONNTYPE_TCP);
        Recorder rec(adapter);
        adapter.setDataScanConf(60000, 0x20);
        // Samples that hold a frame's start: "*", a code and a length of 32767.
        const QByteArray falseStart = QByteArray("*") + after + "\xFF\x7F";
        const auto block = [&falseStart](uint16_t seq) {
            DcWaveBlock wave;
            wave.seqNum = seq;
            wave.samples.assign(600, 0x11);
            std::copy(falseStart.cbegin(), falseStart.cend(), wave.samples.begin() + 300);
            return bytesOf(DataCollectEncoder().wave(wave).frame());
        };
        const QByteArray second = block(2);
        const qsizetype cut = second.indexOf(falseStart);
        QVERIFY(cut > 0);
        feed(adapter, block(1));
        feed(adapter, second.left(cut));
        feed(adapter, second.mid(cut) + setTimeAnswer(5));
        feed(adapter, block(3));
        feed(adapter, block(4));
        adapter.setDataScanConf(0, 0);
        QCOMPARE(rec.codes(), QByteArray("CCACC"));
        const QList<int> blocks = rec.waveBlocks(true);
        QCOMPARE(blocks, QList<int>({1, 600, 2, 600, 3, 600, 4, 600}));
    }

    // The largest answer a control frame can carry (65541 bytes) is staged whole, arriving in pieces.
    void largestDataCollectAnswer()
    {
        HylCommandAdapter adapter(HYL_CONNTYPE_TCP);
        Recorder rec(adapter);
        adapter.setDataScanConf(60000, 0x20);
        DcWaveBlock wave;
        wave.samples.assign(65000, 0x11);
        const int spare = 65535 - int(DataCollectEncoder().wave(wave).payload().size());
        wave.samples.resize(65000 + size_t(spare / 3 * 3), 0x11);
        const QByteArray big = bytesOf(DataCollectEncoder().wave(wave).frame());
        QVERIFY(big.size() > 65536);
        for (qsizetype at = 0; at < big.size(); at += 4000)
            feed(adapter, big.mid(at, 4000));
        QVERIFY(rec.answers.empty());
        feed(adapter, collectAnswer(1));
        QCOMPARE(rec.codes(), QByteArray("C"));
        const auto answer = std::dynamic_pointer_cast<const HylDataCollectCmd>(rec.answers.front());
        QVERIFY(answer->getChunk(DataCollWave));
        adapter.setDataScanConf(0, 0);
    }

    // A computer that fell behind reads many answers at once, more bytes than the largest answer: every
    // one of them is handed on, in order.
    void manyDataCollectAnswersInOneRead()
    {
        HylCommandAdapter adapter(HYL_CONNTYPE_TCP);
        Recorder rec(adapter);
        adapter.setDataScanConf(60000, 0x20);
        constexpr int kAnswers = 40; // about 120 KB
        QByteArray read;
        for (int seq = 0; seq < kAnswers; ++seq) {
            DcWaveBlock wave;
            wave.seqNum = uint16_t(seq);
            wave.samples.assign(3000, uint8_t(seq));
            read += bytesOf(DataCollectEncoder().wave(wave).frame());
        }
        QVERIFY(read.size() > 65541);
        feed(adapter, read);
        adapter.setDataScanConf(0, 0);
        const QList<int> blocks = rec.waveBlocks(false);
        QList<int> all;
        for (int seq = 0; seq < kAnswers; ++seq)
            all << seq;
        QCOMPARE(blocks, all);
    }

    // The stage holds one answer, no more than the largest frame: whatever the reads' boundaries, no
    // bytes that begin another frame are staged behind a whole answer, so answers near the largest
    // size each arrive whole and in order. "C" is a wave answer of the size given, "A" an ordinary
    // answer and "x" two bytes of noise between frames; a read ends at each cut (stream offsets).
    void answersNearTheLargestAcrossReads_data()
    {
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QList<int>>("cuts");
        const int big = int(HylControlMessage::maxFrameSize);
        const int near = big - 40;
        for (int k = 1; k <= 6; ++k)
            QTest::addRow("two largest, read ends %d into the second", k)
                << QByteArray("CC") << QList<int>{big, big} << QList<int>{big + k};
        QTest::newRow("two largest, first in two reads, second begun at the end")
            << QByteArray("CC") << QList<int>{big, big} << QList<int>{1000, big + 3};
        QTest::newRow("two largest in one read") << QByteArray("CC") << QList<int>{big, big} << QList<int>{};
        QTest::newRow("three, each read ends inside the next one's start")
            << QByteArray("CCC") << QList<int>{big, near, big} << QList<int>{big + 2, big + near + 5};
        QTest::newRow("three, a read with the first's rest, the second, the third's start")
            << QByteArray("CCC") << QList<int>{big, big, near} << QList<int>{100, 2 * big + 1};
        QTest::newRow("three, the third's start alone")
            << QByteArray("CCC") << QList<int>{near, big, big}
            << QList<int>{near + big, near + big + 1, near + big + 4};
        QTest::newRow("three in one read") << QByteArray("CCC") << QList<int>{big, near, big} << QList<int>{};
        QTest::newRow("an ordinary answer behind the largest in its read")
            << QByteArray("CAC") << QList<int>{big, 0, big} << QList<int>{big + 14};
        QTest::newRow("an ordinary answer begun behind the largest")
            << QByteArray("CAC") << QList<int>{big, 0, big} << QList<int>{big + 3};
        QTest::newRow("noise behind the largest")
            << QByteArray("CxC") << QList<int>{big, 0, big} << QList<int>{};
        QTest::newRow("noise ending a read behind the largest")
            << QByteArray("CxC") << QList<int>{big, 0, big} << QList<int>{big + 1, big + 2};
    }
    void answersNearTheLargestAcrossReads()
    {
        QFETCH(QByteArray, kinds);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, cuts);
        HylCommandAdapter adapter(HYL_CONNTYPE_TCP);
        Recorder rec(adapter);
        QSignalSpy corrupt(&adapter, &HylCommandAdapter::answerCorrupt);
        adapter.setDataScanConf(60000, 0x20);

        const int emptyWave = int(DataCollectEncoder().wave(DcWaveBlock()).frame().size());
        QByteArray stream;
        QList<int> sentBlocks; // sequence number, sample bytes
        QByteArray sentCodes;
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            if (kinds.at(i) == 'C') {
                DcWaveBlock wave;
                wave.seqNum = uint16_t(i + 1);
                const int sampleBytes = (sizes.at(i) - emptyWave) / 3 * 3;
                wave.samples.assign(size_t(sampleBytes), uint8_t(0x40 + i));
                const QByteArray frame = bytesOf(DataCollectEncoder().wave(wave).frame());
                QVERIFY(frame.size() > sizes.at(i) - 3 && frame.size() <= sizes.at(i));
                stream += frame;
                sentBlocks << int(i + 1) << int(wave.samples.size());
                sentCodes += 'C';
            } else if (kinds.at(i) == 'A') {
                stream += setTimeAnswer(int32_t(i));
                sentCodes += 'A';
            } else {
                stream += "xx";
            }
        }
        int from = 0;
        for (const int cut : cuts) {
            feed(adapter, stream.mid(from, cut - from));
            from = cut;
        }
        feed(adapter, stream.mid(from));
        adapter.setDataScanConf(0, 0);

        const QList<int> blocks = rec.waveBlocks(true);
        QCOMPARE(blocks, sentBlocks);
        QCOMPARE(rec.codes(), sentCodes);
        QCOMPARE(corrupt.count(), 0);
    }

    // A data-collect answer under way when scan mode is left is read on whole, as any other answer, and
    // the answers behind it are read as they come.
    void dataCollectAnswerUnderWayWhenScanModeIsLeft()
    {
        HylCommandAdapter adapter(HYL_CONNTYPE_TCP);
        Recorder rec(adapter);
        adapter.setDataScanConf(60000, 0x20);
        const auto block = [](uint16_t seq) {
            DcWaveBlock wave;
            wave.seqNum = seq;
            wave.samples.assign(600, uint8_t(seq));
            return bytesOf(DataCollectEncoder().wave(wave).frame());
        };
        const QByteArray second = block(2);
        feed(adapter, block(1));
        feed(adapter, second.left(100));
        adapter.setDataScanConf(0, 0);
        feed(adapter, second.mid(100) + setTimeAnswer(5) + block(3));
        QCOMPARE(rec.codes(), QByteArray("CCAC"));
        const QList<int> blocks = rec.waveBlocks(true);
        QCOMPARE(blocks, QList<int>({1, 600, 2, 600, 3, 600}));
    }

    // Outside scan mode the channel goes on reading, however much arrives.
    void manyAnswersOutsideScanMode()
    {
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        adapter->setDataScanConf(0, 0);
        const int count = 1000; // about 80 KiB of enquiry answers
        for (int i = 0; i < count; ++i)
            QVERIFY(adapter->sendCommand(std::make_shared<HylEnquireCmd>()));
        QTRY_COMPARE_WITH_TIMEOUT(int(rec->answers.size()), count, 20000);
        QCOMPARE(rec->codes(), QByteArray(count, 'E'));
    }

    void keepConnectionOff()
    {
        Channel ch = openChannel();
        HylCommandAdapter *adapter = ch.adapter.get();
        Recorder *rec = ch.rec.get();
        QTRY_COMPARE(rec->opened, 1);
        adapter->setKeepConnection(false);
        adapter->sendCommand(std::make_shared<HylEnquireCmd>());
        QTRY_COMPARE(rec->closed, 1);
        QCOMPARE(rec->codes(), QByteArray("E"));
        QVERIFY(!adapter->isConnected());
    }
};

QTEST_GUILESS_MAIN(TestCommandAdapter)
#include "tst_commandadapter.moc"
