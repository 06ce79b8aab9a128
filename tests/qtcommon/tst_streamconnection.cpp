#include <QtTest>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "support/SimStreamPeer.h"
#include "support/StreamEncoder.h"

namespace {

const HylDeviceId kDevice(HylDeviceType(5), 1234);

// Each test has a device address of its own, so that no two tests meet on a port.
QString address(int n)
{
    return QStringLiteral("127.0.35.%1").arg(n);
}

SimStreamConfig config(SimStreamKind kind)
{
    SimStreamConfig c;
    c.kind = kind;
    c.sampleRate = 8000;
    c.bits = 16;
    return c;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

std::unique_ptr<HylStreamAdapter> adapterFor(const SimStreamPeer &peer, HylStreamType type,
                                             int aliveCheckMs = 1000)
{
    return std::make_unique<HylStreamAdapter>(type, peer.port(), peer.address().toString(), kDevice,
                                              aliveCheckMs, true);
}

// The adapter connected to its peer and streaming.
bool startStreaming(HylStreamAdapter &adapter, SimStreamPeer &peer)
{
    QSignalSpy started(&adapter, &HylStreamAdapter::streamStarted);
    adapter.startStream();
    return QTest::qWaitFor([&] { return started.count() == 1 && peer.isStreaming(); });
}

} // namespace

class TestStreamConnection : public QObject
{
    Q_OBJECT
private slots:
    void startMessage_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("continuous") << 0 << 0 << hex("332a000400000000");
        QTest::newRow("59 s: one minute") << 59 << 0 << hex("332a000400010000");
        QTest::newRow("60 s") << 60 << 0 << hex("332a000400010000");
        QTest::newRow("119 s") << 119 << 0 << hex("332a000400010000");
        QTest::newRow("120 s") << 120 << 0 << hex("332a000400020000");
        QTest::newRow("15360 s: big-endian minutes") << 15360 << 0 << hex("332a000401000000");
        QTest::newRow("sensor flags") << 0 << 0x1B << hex("332a00040000001b");
    }
    void startMessage()
    {
        QFETCH(int, duration);
        QFETCH(int, flags);
        QFETCH(QByteArray, message);
        HylStreamAdapter adapter(HylStreamSensor, 51681, kDevice, 1000, false);
        adapter.setDuration(uint16_t(duration));
        adapter.setReqData(uint16_t(flags));
        QCOMPARE(adapter.createStartMsg(), message);
        QCOMPARE(HylStreamAdapter::stopStreamMsg, hex("342a0000"));
    }

    void streamTypeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1 << 0 << "Waveform";
        QTest::newRow("2") << 2 << 0 << "Spectrum";
        QTest::newRow("3 without flags") << 3 << 0 << "Sensor";
        QTest::newRow("3 with 0x1B")
            << 3 << 0x1B << "Sensor_Temperature_Humidity_Triggers_Time_Battery_Accelerometer_Magnetometer";
        QTest::newRow("3 with 0x04") << 3 << 0x04 << "Sensor_Time_Synchronization";
        QTest::newRow("4") << 4 << 0 << "RawWave";
        QTest::newRow("5") << 5 << 0 << "Epoch";
        QTest::newRow("16") << 16 << 0 << "WaveformScan";
        QTest::newRow("17") << 17 << 0 << "SpectrumScan";
        QTest::newRow("18") << 18 << 0 << "SensorScan";
        QTest::newRow("32") << 32 << 0 << "WaveformFile";
        QTest::newRow("33") << 33 << 0 << "SpectrumFile";
        QTest::newRow("6") << 6 << 0 << "Unknown";
    }
    void streamTypeNames()
    {
        QFETCH(int, type);
        QFETCH(int, flags);
        QFETCH(QString, name);
        HylStreamAdapter adapter(HylStreamType(type), 51678, kDevice, 1000, false);
        adapter.setReqData(uint16_t(flags));
        QCOMPARE(adapter.strStreamType(), name);
    }

    // Spectrum streams may stay silent for two spectrum update periods: accumulations x 512 / rate.
    void silenceLimit_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("accum");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("limit");
        QTest::newRow("spectrum, 10 accumulations") << 2 << 10 << 512000 << 2;
        QTest::newRow("spectrum, 2000 accumulations") << 2 << 2000 << 512000 << 4;
        QTest::newRow("scan spectrum, 2000 accumulations") << 17 << 2000 << 512000 << 4;
        QTest::newRow("waveform") << 1 << 2000 << 512000 << 2;
    }
    void silenceLimit()
    {
        QFETCH(int, type);
        QFETCH(int, accum);
        QFETCH(int, rate);
        QFETCH(int, limit);
        HylStreamAdapter adapter(HylStreamType(type), 51679, kDevice, 1000, false);
        HylDevice device(kDevice.serialNo(), kDevice.devType(), KvlNetHostInfo(), HylJobTagMap());
        HylJobSettings job(HylJobTagMap{});
        job.setFftAccum(uint32_t(accum));
        job.setFftRate(SampRate(rate));
        device.setJobSettings(job);
        adapter.updateDeviceInfo(device);
        QCOMPARE(adapter.aliveLimitSecs(), limit);
    }

    void withoutSocketStartAndStopDoNothing()
    {
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDevice, 1000, false);
        QSignalSpy stopped(&adapter, &HylStreamAdapter::streamStopped);
        QSignalSpy started(&adapter, &HylStreamAdapter::streamStarted);
        adapter.startStream();
        adapter.stopStream();
        adapter.disconnectStream();
        QCOMPARE(stopped.count() + started.count(), 0);
        QVERIFY(!adapter.isStreaming());
    }

    void startStopAndStartAgainOnOneConnection()
    {
        SimStreamPeer peer(QHostAddress(address(1)), config(SimStreamKind::Wav));
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        auto adapter = adapterFor(peer, HylStreamWaveform);
        QSignalSpy connected(adapter.get(), &HylStreamAdapter::streamConnected);
        QSignalSpy started(adapter.get(), &HylStreamAdapter::streamStarted);
        QSignalSpy stopped(adapter.get(), &HylStreamAdapter::streamStopped);
        QSignalSpy data(adapter.get(), &HylStreamAdapter::streamDataReady);
        adapter->connectStream();
        QTRY_COMPARE(connected.count(), 1);
        QVERIFY(!adapter->isStreaming());

        adapter->startStream();
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(0).toBool(), false);
        QTRY_VERIFY(data.count() > 0);
        QTRY_COMPARE(peer.controlMessages().size(), 1);
        QCOMPARE(peer.controlMessages().at(0).raw, hex("332a000400000000"));
        // Asked from another thread, as the job controller and the sensors plug-in do.
        std::atomic<bool> fromOtherThread{false};
        std::thread([&] { fromOtherThread = adapter->isStreaming(); }).join();
        QVERIFY(fromOtherThread);

        adapter->stopStream();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!adapter->isStreaming());
        QTRY_COMPARE(peer.controlMessages().size(), 2);
        QCOMPARE(peer.controlMessages().at(1).raw, hex("342a0000"));

        adapter->startStream(); // the connection stayed open: a new start message on it
        QTRY_COMPARE(peer.controlMessages().size(), 3);
        QVERIFY(peer.controlMessages().at(2).isStart);
        QCOMPARE(peer.connectionCount(), 1);
    }

    void startBeforeConnectionIsCarriedOutOnConnection()
    {
        SimStreamPeer peer(QHostAddress(address(2)), config(SimStreamKind::Fft));
        auto adapter = adapterFor(peer, HylStreamSpectrum);
        QSignalSpy started(adapter.get(), &HylStreamAdapter::streamStarted);
        adapter->startStream();
        QCOMPARE(started.count(), 0); // nothing written before the connection is up
        QTRY_COMPARE(started.count(), 1);
        QTRY_COMPARE(peer.controlMessages().size(), 1);
        QVERIFY(peer.controlMessages().at(0).isStart);
        QTRY_VERIFY(adapter->isStreaming());
    }

    void startForAnotherDeviceOrWhileStreamingDoesNothing()
    {
        SimStreamPeer peer(QHostAddress(address(3)), config(SimStreamKind::Wav));
        auto adapter = adapterFor(peer, HylStreamWaveform);
        adapter->startStreamDevId(HylDeviceId(HylDeviceType(5), 999), 0);
        adapter->startStreamDevId(kDevice, 0);
        QTRY_VERIFY(adapter->isStreaming());
        adapter->startStreamDevId(kDevice, 0);
        adapter->stopStreamDevId(HylDeviceId(HylDeviceType(5), 999));
        QVERIFY(adapter->isStreaming());
        adapter->stopStreamDevId(kDevice);
        QTRY_COMPARE(peer.controlMessages().size(), 2);
        QVERIFY(peer.controlMessages().at(0).isStart);
        QVERIFY(!peer.controlMessages().at(1).isStart); // no second start came in between
        QCOMPARE(peer.connectionCount(), 1);
    }

    void delayedStartWithoutDeviceReportsFailure()
    {
        // Nothing listens on this address.
        HylStreamAdapter adapter(HylStreamWaveform, 51678, address(9), kDevice, 1000, true);
        QSignalSpy failed(&adapter, &HylStreamAdapter::streamErrorMsg);
        QStringList order;
        connect(&adapter, &HylStreamAdapter::streamDisconnected, this, [&] { order << "disconnected"; });
        connect(&adapter, &HylStreamAdapter::socketError, this, [&] { order << "socketError"; });
        adapter.delayConnectStream(0, true);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Streaming start failed: Waveform, ")
                                                    + QString::fromStdString(kDevice.friendlyName()));
        // An error while not streaming: the disconnection first, then the error itself.
        QCOMPARE(order.mid(0, 2), QStringList({"disconnected", "socketError"}));
    }

    // The liveness check is driven by hand with a clock of the test's own: no waiting for seconds. The
    // device sends a known run and falls silent, so that no bytes wait when the check runs.
    void silentStreamIsRestartedOnItsConnection()
    {
        SimStreamConfig c = config(SimStreamKind::Wav);
        c.maxSamples = 1600; // two frames
        SimStreamPeer peer(QHostAddress(address(4)), c);
        auto adapter = adapterFor(peer, HylStreamWaveform);
        int64_t now = 1700000000000;
        adapter->setMsecsClock([&now] { return now; });
        QSignalSpy started(adapter.get(), &HylStreamAdapter::streamStarted);
        QSignalSpy silent(adapter.get(), &HylStreamAdapter::streamSilent);
        QSignalSpy data(adapter.get(), &HylStreamAdapter::streamDataReady);
        QVERIFY(startStreaming(*adapter, peer));
        QTRY_COMPARE(data.count(), 2);

        now += 2000; // silent for exactly the limit: still healthy
        adapter->streamAliveTimeOut();
        QCOMPARE(started.count(), 1);
        QCOMPARE(silent.count(), 0);

        now += 1; // silent for a millisecond longer than the limit
        adapter->streamAliveTimeOut();
        QCOMPARE(started.count(), 2);
        QCOMPARE(started.at(1).at(0).toBool(), true);
        QCOMPARE(silent.count(), 1);
        QCOMPARE(silent.at(0).at(0).toBool(), false); // its connection is still there
        QTRY_COMPARE(peer.controlMessages().size(), 2);
        QVERIFY(peer.controlMessages().at(1).isStart);
        QCOMPARE(peer.connectionCount(), 1);

        adapter->startStream(); // no liveness check in between: the flag was cleared
        QCOMPARE(started.at(2).at(0).toBool(), false);
    }

    // The adapter's thread held up past the limit (not scheduled on a loaded machine) while the device
    // keeps sending: the liveness check that falls due then runs before the socket's read notice, and
    // must find the bytes waiting, not call the stream silent and start it again. The check is queued
    // behind the hold, so that it comes first, as a late timer's does.
    void readerHeldUpPastTheLimitWhileDataComeIsNotRestarted()
    {
        SimStreamPeer peer(QHostAddress(address(24)), config(SimStreamKind::Wav));
        auto *adapter = adapterFor(peer, HylStreamWaveform).release();
        std::atomic<int64_t> now{1700000000000};
        adapter->setMsecsClock([&now] { return now.load(); });
        int frames = 0, silent = 0, starts = 0;
        QObject context;
        connect(adapter, &HylStreamAdapter::streamDataReady, &context, [&] { ++frames; });
        connect(adapter, &HylStreamAdapter::streamSilent, &context, [&] { ++silent; });
        connect(adapter, &HylStreamAdapter::streamStarted, &context, [&] { ++starts; });
        QThread thread;
        const auto end = qScopeGuard([&thread] {
            thread.quit();
            thread.wait();
        });
        adapter->moveToThread(&thread);
        connect(&thread, &QThread::finished, adapter, &QObject::deleteLater);
        thread.start();
        QMetaObject::invokeMethod(adapter, &HylStreamAdapter::startStream, Qt::QueuedConnection);
        QTRY_VERIFY(frames > 0 && starts == 1);

        QSemaphore holding, release;
        QMetaObject::invokeMethod(adapter, [&] {
            holding.release();
            release.acquire();
        });
        QVERIFY(holding.tryAcquire(1, 10000));
        const int sent = peer.framesSent();
        QTRY_VERIFY(peer.framesSent() >= sent + 5); // half a second of frames waits in the socket
        now += 3000;                                // and the clock is past the limit
        QMetaObject::invokeMethod(adapter, &HylStreamAdapter::streamAliveTimeOut, Qt::QueuedConnection);
        std::atomic<bool> checked{false};
        QMetaObject::invokeMethod(adapter, [&] { checked = true; });
        release.release();
        QTRY_VERIFY(checked.load());
        const int after = frames;
        QTRY_VERIFY(frames > after + 2); // what the check's signals queued has come by now
        QCOMPARE(silent, 0);
        QCOMPARE(starts, 1);
        QCOMPARE(peer.controlMessages().size(), 1);
    }

    void streamWithoutDataYetIsLeftAlone()
    {
        SimStreamPeer peer(QHostAddress(address(5)), config(SimStreamKind::Wav));
        peer.addFault({SimFault::Silent});
        auto adapter = adapterFor(peer, HylStreamWaveform);
        int64_t now = 1700000000000;
        adapter->setMsecsClock([&now] { return now; });
        QSignalSpy started(adapter.get(), &HylStreamAdapter::streamStarted);
        QVERIFY(startStreaming(*adapter, peer));
        now += 100000;
        adapter->streamAliveTimeOut();
        QCOMPARE(started.count(), 1);
    }

    // The new connection is started once: the start sent when it connects is the one the liveness check
    // asked for, and a second would make the device begin its stream anew after its first samples, which
    // the WAV logger then takes for a second sent again and leaves out.
    void droppedConnectionIsReconnectedAndRestarted()
    {
        SimStreamPeer peer(QHostAddress(address(6)), config(SimStreamKind::Wav));
        auto adapter = adapterFor(peer, HylStreamWaveform, 200);
        QSignalSpy errors(adapter.get(), &HylStreamAdapter::socketError);
        QSignalSpy silent(adapter.get(), &HylStreamAdapter::streamSilent);
        QSignalSpy data(adapter.get(), &HylStreamAdapter::streamDataReady);
        QVERIFY(startStreaming(*adapter, peer));
        peer.disconnectClients();
        QTRY_COMPARE(errors.count(), 2); // an error while streaming is reported twice
        QTRY_VERIFY(peer.connectionCount() >= 2);
        // Asked again for a connection gone, not for a stream gone silent on it.
        QVERIFY(!silent.isEmpty());
        for (const QList<QVariant> &asked : std::as_const(silent))
            QCOMPARE(asked.at(0).toBool(), true);
        QTRY_VERIFY(peer.controlMessages().size() >= 2);
        QVERIFY(peer.controlMessages().last().isStart);
        QTRY_VERIFY(adapter->isStreaming());
        // Half a second of the new connection's samples: well after any start still pending at its
        // connection would have been sent.
        data.clear();
        QTRY_VERIFY_WITH_TIMEOUT(data.count() >= 5, 10000);
        const QList<SimStreamControl> messages = peer.controlMessages();
        QCOMPARE(std::count_if(messages.begin(), messages.end(),
                               [](const SimStreamControl &m) { return m.isStart; }),
                 2);
    }

    // A device that refuses connections is asked again once per liveness period, not in a tight loop.
    void refusingDeviceIsNotAskedInATightLoop()
    {
        SimStreamPeer peer(QHostAddress(address(7)), config(SimStreamKind::Wav));
        const int periodMs = 300;
        auto adapter = adapterFor(peer, HylStreamWaveform, periodMs);
        QVERIFY(startStreaming(*adapter, peer));
        QSignalSpy errors(adapter.get(), &HylStreamAdapter::socketError);
        peer.addFault({SimFault::Refuse});
        QElapsedTimer clock;
        clock.start();
        peer.disconnectClients();
        // The drop and then three refused attempts, two reports each.
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 8, 20000);
        QVERIFY2(clock.elapsed() >= periodMs, qPrintable(QString::number(clock.elapsed())));
    }

    // Junk on the stream costs only itself: one message per episode, the frames read on, and the stream
    // not restarted however often junk comes while whole frames do. The episode clock is the test's own.
    void junkIsReportedOncePerEpisodeAndTheStreamReadOn()
    {
        SimStreamPeer peer(QHostAddress(address(22)), config(SimStreamKind::Wav));
        auto adapter = adapterFor(peer, HylStreamWaveform);
        int64_t now = 1700000000000;
        adapter->setMsecsClock([&now] { return now; });
        QSignalSpy messages(adapter.get(), &HylStreamAdapter::streamErrorMsg);
        QSignalSpy data(adapter.get(), &HylStreamAdapter::streamDataReady);
        SimFault junk{SimFault::Garbage, '1', 6};
        junk.bytes = QByteArray("1*\x01\x00zz", 6);
        peer.addFault(junk);
        QVERIFY(startStreaming(*adapter, peer));
        QTRY_VERIFY(data.count() >= 12);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(
            messages.first().at(0).toString(),
            QString::fromStdString(kDevice.friendlyName())
                + QStringLiteral(": unreadable data on the Waveform stream skipped; recording goes on from "
                                 "the next whole frame."));
        QCOMPARE(peer.controlMessages().size(), 1);

        now += (HylStreamAdapter::kJunkEpisodeSecs + 1) * 1000;
        junk.times = 1;
        peer.addFault(junk);
        QTRY_COMPARE(messages.count(), 2);
        QCOMPARE(peer.controlMessages().size(), 1);
    }

    // A stream that yields no whole frame (every data frame cut) is restarted once the liveness limit has
    // passed, as a silent one is.
    void streamOfNoWholeFrameIsRestarted()
    {
        SimStreamPeer peer(QHostAddress(address(23)), config(SimStreamKind::Wav));
        auto adapter = adapterFor(peer, HylStreamWaveform);
        int64_t now = 1700000000000;
        adapter->setMsecsClock([&now] { return now; });
        QSignalSpy started(adapter.get(), &HylStreamAdapter::streamStarted);
        QSignalSpy messages(adapter.get(), &HylStreamAdapter::streamErrorMsg);
        QSignalSpy data(adapter.get(), &HylStreamAdapter::streamDataReady);
        peer.addFault({SimFault::Cut, '1', 1000000, 40});
        QVERIFY(startStreaming(*adapter, peer));
        QTRY_COMPARE(messages.count(), 1);
        QTRY_VERIFY(peer.framesSent() >= 6);

        now += 2000; // the limit itself: not yet
        adapter->streamAliveTimeOut();
        QCOMPARE(started.count(), 1);
        now += 1;
        adapter->streamAliveTimeOut();
        QCOMPARE(started.count(), 2);
        QTRY_COMPARE(peer.controlMessages().size(), 2);
        QVERIFY(peer.controlMessages().at(1).isStart);
        QCOMPARE(data.count(), 0);
    }

    void notificationsOnALiveConnection_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("stopped");
        QTest::addColumn<bool>("closed");
        QTest::newRow("2 stream timeout: nothing") << 2 << 0 << false;
        QTest::newRow("3 stream is stopped: closed quietly") << 3 << 0 << true;
        QTest::newRow("5 device is logging: stopped and closed") << 5 << 1 << true;
    }
    void notificationsOnALiveConnection()
    {
        QFETCH(int, code);
        QFETCH(int, stopped);
        QFETCH(bool, closed);
        SimStreamPeer peer(QHostAddress(address(10 + code)), config(SimStreamKind::Wav));
        auto adapter = adapterFor(peer, HylStreamWaveform);
        QSignalSpy notified(adapter.get(), &HylStreamAdapter::streamNotify);
        QSignalSpy stops(adapter.get(), &HylStreamAdapter::streamStopped);
        QSignalSpy errors(adapter.get(), &HylStreamAdapter::socketError);
        QVERIFY(startStreaming(*adapter, peer));
        peer.sendNotify(uint32_t(code));
        QTRY_COMPARE(notified.count(), 1);
        QCOMPARE(stops.count(), stopped);
        QCOMPARE(adapter->isStreaming(), !closed);
        if (closed) {
            QTRY_VERIFY(!peer.hasClient());
            QCOMPARE(peer.connectionCount(), 1);
        }
    }

    // A refusal closes the stream and the job retries it: a liveness check that fell due meanwhile (a
    // thread held up while its timer ran out) starts nothing beside it.
    void refusedStreamIsNotStartedByALivenessCheckAlreadyDue()
    {
        SimStreamPeer peer(QHostAddress(address(20)), config(SimStreamKind::Wav));
        auto adapter = adapterFor(peer, HylStreamWaveform, 1);
        QSignalSpy started(adapter.get(), &HylStreamAdapter::streamStarted);
        QSignalSpy stops(adapter.get(), &HylStreamAdapter::streamStopped);
        QVERIFY(startStreaming(*adapter, peer));
        const StreamEncoder::Bytes busy = StreamEncoder::frame('0', StreamEncoder::notify(1));
        adapter->takeReceived(busy.data(), busy.size());
        QCOMPARE(stops.count(), 1);
        QThread::msleep(20);
        QTest::qWait(500);
        QCOMPARE(started.count(), 1);
        QCOMPARE(peer.connectionCount(), 1);
        QCOMPARE(peer.controlMessages().size(), 1);
    }

    void shortSensorStreamIsStoppedByTheAdapter()
    {
        SimStreamConfig c = config(SimStreamKind::Sensor);
        c.statusPeriodMs = 100;
        SimStreamPeer peer(QHostAddress(address(20)), c);
        auto adapter = adapterFor(peer, HylStreamSensor);
        adapter->setReqData(0x1B);
        adapter->setDuration(1);
        QSignalSpy status(adapter.get(), &HylStreamAdapter::streamStatusData);
        QSignalSpy stopped(adapter.get(), &HylStreamAdapter::streamStopped);
        QVERIFY(startStreaming(*adapter, peer));
        QCOMPARE(peer.controlMessages().at(0).raw, hex("332a00040001001b"));
        QTRY_VERIFY(status.count() > 0);
        QTRY_COMPARE(stopped.count(), 1);
        QTRY_COMPARE(peer.controlMessages().size(), 2);
        QVERIFY(!peer.controlMessages().at(1).isStart);
    }

    // A full-rate waveform stream's reads are decoded together: every sample is handed on once and in
    // order, the last ones too when the frames stop with nothing after them, or when the stream is stopped,
    // and the reads go on round the end of the adapter's ring (3 MiB: 1.5 s of 24-bit samples).
    void fullRateWaveformIsHandedOnWholeInOrder_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("host");
        QTest::newRow("frames stop") << false << 768000 << 30;
        QTest::newRow("stream stopped") << true << 0 << 31;
        QTest::newRow("ring wraps round") << false << 1536000 << 32;
    }
    void fullRateWaveformIsHandedOnWholeInOrder()
    {
        QFETCH(bool, stopped);
        QFETCH(int, samples);
        QFETCH(int, host);
        SimStreamConfig c = config(SimStreamKind::Wav);
        c.sampleRate = 512000;
        c.bits = 24;
        c.maxSamples = uint64_t(samples);
        SimStreamPeer peer(QHostAddress(address(host)), c);
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        auto adapter = adapterFor(peer, HylStreamWaveform);
        qint64 next = 0;
        bool inOrder = true;
        QObject context;
        connect(adapter.get(), &HylStreamAdapter::streamDataReady, &context,
                [&](const std::shared_ptr<HylStreamDataPayload> &payload, const HylDeviceId &) {
                    const auto key = payload->eventKey();
                    const auto chunk = payload->data();
                    inOrder = inOrder && key && chunk
                              && qint64(key->seqNum()) + qint64(chunk->sampleNum()) == next;
                    next += chunk ? qint64(chunk->numSamples()) : 0;
                });
        QVERIFY(startStreaming(*adapter, peer));
        if (stopped) {
            QTRY_VERIFY_WITH_TIMEOUT(peer.samplesSent() >= 384000, 10000);
            adapter->stopStream();
            QTRY_VERIFY(!peer.isStreaming());
        }
        QTRY_COMPARE_WITH_TIMEOUT(next, stopped ? peer.samplesSent() : qint64(c.maxSamples), 10000);
        QVERIFY(inOrder);
    }

    // The timed stop runs only for a sensor stream that still asks for 1 to 59 s when it falls due.
    void timedStopCheck()
    {
        HylStreamAdapter keeps(HylStreamSensor, 51681, address(21), kDevice, 1000, true);
        HylStreamAdapter stops(HylStreamSensor, 51681, address(21), kDevice, 1000, true);
        keeps.setDuration(0);
        stops.setDuration(30);
        QSignalSpy kept(&keeps, &HylStreamAdapter::streamStopped);
        QSignalSpy stopped(&stops, &HylStreamAdapter::streamStopped);
        keeps.setTimeToStopStream(1);
        stops.setTimeToStopStream(1); // falls due after the first one
        QTRY_COMPARE(stopped.count(), 1);
        QCOMPARE(kept.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStreamConnection)
#include "tst_streamconnection.moc"
