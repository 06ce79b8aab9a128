#include <QtTest>

#include <QSemaphore>
#include <QThread>

#include <atomic>

#include "qtcommon/devicelink/KvlThreadEnd.h"

// A worker thread is quit behind what it was handed: a queued stop or deletion posted to one of its
// workers runs before the thread ends, also when the thread is just started and its event loop not yet
// running. A thread that is not running is ended at once.

namespace {

// A thread just started makes its event dispatcher and enters its loop a moment later: each round posts
// its call within that moment, most rounds before the dispatcher is there.
constexpr int kRounds = 50;
constexpr qint64 kWaitMs = 10000;

enum class Start { JustStarted, LoopRunning };

} // namespace

Q_DECLARE_METATYPE(Start)

class TestThreadEnd : public QObject
{
    Q_OBJECT

private slots:
    void handedWorkRunsBeforeTheEnd_data()
    {
        QTest::addColumn<Start>("start");
        QTest::newRow("just started") << Start::JustStarted;
        QTest::newRow("loop running") << Start::LoopRunning;
    }

    void handedWorkRunsBeforeTheEnd()
    {
        QFETCH(Start, start);
        for (int round = 0; round < kRounds; ++round) {
            QThread thread;
            auto *worker = new QObject;
            worker->moveToThread(&thread);
            std::atomic<bool> ran{false};
            std::atomic<bool> deleted{false};
            connect(
                worker, &QObject::destroyed, worker, [&deleted] { deleted = true; }, Qt::DirectConnection);
            thread.start();
            if (start == Start::LoopRunning) {
                QSemaphore looping;
                QMetaObject::invokeMethod(
                    worker, [&looping] { looping.release(); }, Qt::QueuedConnection);
                QVERIFY(looping.tryAcquire(1, int(kWaitMs)));
            }
            // A queued call as the chains hand their workers a stop, and a deletion that is no deleteLater.
            QMetaObject::invokeMethod(
                worker, [&ran] { ran = true; }, Qt::QueuedConnection);
            QMetaObject::invokeMethod(
                worker, [worker] { delete worker; }, Qt::QueuedConnection);
            QVERIFY(kvlQuitThreadAndWait(&thread, kWaitMs));
            QVERIFY(thread.isFinished());
            QVERIFY2(ran, qPrintable(QStringLiteral("round %1: the queued call was dropped").arg(round)));
            QVERIFY2(deleted, qPrintable(QStringLiteral("round %1: the worker was left behind").arg(round)));
        }
    }

    void threadNotRunningIsEndedAtOnce()
    {
        QVERIFY(kvlQuitThreadAndWait(nullptr, 0));
        QThread never;
        QVERIFY(kvlQuitThreadAndWait(&never, 0));
        QThread ended;
        ended.start();
        ended.quit();
        QVERIFY(ended.wait(kWaitMs));
        QVERIFY(kvlQuitThreadAndWait(&ended, 0));
    }
};

QTEST_GUILESS_MAIN(TestThreadEnd)
#include "tst_threadend.moc"
