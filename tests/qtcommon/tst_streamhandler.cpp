/*
 * Checks that a stream consumer can be found and fed through an interface that does not derive
 * from QObject. The interface must be reachable from a plain QObject pointer, the payload types
 * must be known to the meta-type system by name, and a payload emitted in one thread must arrive
 * in another as the same object. The consumer records payload, sender and thread, and the test
 * compares these records with what was emitted.
 */
#include <QtTest>

#include <QThread>

#include "qtcommon/devicelink/IStreamHandler.h"

namespace {

// A consumer as the processors are written: a QObject that lists the interface.
class Consumer
    : public QObject
    , public IStreamHandler
{
    Q_OBJECT
    Q_INTERFACES(IStreamHandler)
public:
    void handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) override {}
    void handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId) override
    {
        // Keeps the shared pointer and not a copy of the payload, so the test can compare
        // addresses.
        received = payload;
        receivedFrom = devId;
        thread = QThread::currentThread();
    }
    void handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) override {}
    void handleStreamDataLost(HylDeviceId) override {}
    void handleStreamStatusData(std::shared_ptr<HylStatusDataPayload>, HylDeviceId) override {}
    void resetData() override {}

    std::shared_ptr<HylStreamDataPayload> received;
    HylDeviceId receivedFrom;
    QThread *thread = nullptr;
};

class Producer : public QObject
{
    Q_OBJECT
signals:
    void streamDataReady(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId);
};

} // namespace

class TestStreamHandler : public QObject
{
    Q_OBJECT
private slots:
    void castsToTheInterfacePartOnlyWhenListed()
    {
        Consumer consumer;
        QObject *object = &consumer;
        IStreamHandler *handler = qobject_cast<IStreamHandler *>(object);
        QCOMPARE(handler, static_cast<IStreamHandler *>(&consumer));
        // The interface is the second base, so its address differs from the object's; the cast has
        // to return the adjusted pointer. It is found by class name and by interface id.
        QCOMPARE(object->qt_metacast("IStreamHandler"), static_cast<void *>(handler));
        QCOMPARE(object->qt_metacast("com.kvl.IStreamHandler"), static_cast<void *>(handler));

        QObject plain;
        QVERIFY(!qobject_cast<IStreamHandler *>(&plain));
    }

    void payloadTypesAreKnownByName()
    {
        for (const char *name :
             {"HylDeviceId", "std::shared_ptr<HylStreamEventHeaderPayload>",
              "std::shared_ptr<HylStreamDataPayload>", "std::shared_ptr<HylStreamNotifyPayload>",
              "std::shared_ptr<HylStatusDataPayload>"})
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
    }

    void queuedConnectionDeliversTheSamePayloadInTheConsumersThread()
    {
        QThread worker;
        worker.start();
        Consumer consumer;
        consumer.moveToThread(&worker);
        Producer producer;
        IStreamHandler *handler = &consumer;
        // The consumer is the context object, so the queued lambda runs in the worker's event loop
        // and not in the emitting thread.
        connect(
            &producer, &Producer::streamDataReady, &consumer,
            [handler](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId id) {
                handler->handleStreamData(p, id);
            },
            Qt::QueuedConnection);

        // The payload can be empty, since just its identity is compared.
        auto payload = std::make_shared<HylStreamDataPayload>(nullptr, nullptr);
        const HylDeviceId device(HylDeviceType(5), 4321);
        emit producer.streamDataReady(payload, device);
        // The consumer's members are its thread's: they are read once that thread has ended, its quit
        // queued behind the payload.
        QMetaObject::invokeMethod(
            &consumer, [&worker] { worker.quit(); }, Qt::QueuedConnection);
        // Returns false after five seconds, so a lost event fails the test and does not hang it.
        QVERIFY(worker.wait(5000));
        QCOMPARE(consumer.received.get(), payload.get());
        QVERIFY(consumer.receivedFrom == device);
        QCOMPARE(consumer.thread, &worker);
    }
};

QTEST_GUILESS_MAIN(TestStreamHandler)
#include "tst_streamhandler.moc"
