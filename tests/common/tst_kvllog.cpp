/*
 * Checks how log lines are built, delivered and thinned out, and what KVL_ASSERT does when its
 * condition fails. Lines written with the KVL_ macros go to standard output until a LogCapture
 * takes them over; the innermost capture receives them while it lives. KvlLogLimit decides which
 * occurrences pass, and KvlLogScope applies such a limit and a device name to lines logged within
 * it. The assertion tests use a capture too, since a broken condition is reported as a log line.
 */
#include <QtTest>

#include <iostream>
#include <sstream>
#include <thread>

#include "common/KvlAssert.h"
#include "common/KvlLog.h"
#include "support/LogCapture.h"

namespace {

// Returns 0 for a zero divisor: the macro logs the broken condition and then runs its second
// argument.
int guardedDivide(int a, int b)
{
    KVL_ASSERT(b != 0, return 0);
    return a / b;
}

} // namespace

class TestKvlLog : public QObject
{
    Q_OBJECT
private slots:
    void defaultHandlerPrintsTheLineOnStandardOutput()
    {
        std::ostringstream out;
        std::streambuf *old = std::cout.rdbuf(out.rdbuf());
        KVL_WARNING("stream") << "Unknown message on stream. Code=" << 'Q';
        // The second argument is the device, printed in brackets ahead of the text. Stream
        // manipulators work inside a line: 0x2a prints in hex and 7 in decimal again.
        KVL_WARNING("control", "HY1234")
            << "bad CRC, typeCode: 0x" << std::hex << 0x2a << std::dec << ' ' << 7;
        // A text that already ends in a break does not get a second one.
        KVL_INFO("ftp") << "ends in a break\n";
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave std::cout writing to a destroyed buffer.
        std::cout.rdbuf(old);
        QCOMPARE(out.str(), std::string("Unknown message on stream. Code=Q\n"
                                        "[HY1234] bad CRC, typeCode: 0x2a 7\n"
                                        "ends in a break\n"));
    }

    void captureSeesAreaLevelAndDeviceAndNests()
    {
        LogCapture outer;
        {
            LogCapture inner;
            KVL_DEBUG("duzud", "HY9") << "inner " << 1;
            QCOMPARE(inner.lines().size(), size_t(1));
            const auto line = inner.lines().front();
            QCOMPARE(line.level, KvlLogLevel::Debug);
            QCOMPARE(line.area, std::string("duzud"));
            QCOMPARE(line.device, std::string("HY9"));
            QCOMPARE(line.text, std::string("inner 1"));
            QCOMPARE(inner.text(), std::string("[HY9] inner 1\n"));
        }
        KVL_WARNING("wavlog") << "outer";
        // The inner line is absent here: it went to the inner capture alone, and the outer one
        // took over again when that ended.
        QCOMPARE(outer.text(), std::string("outer\n"));
    }

    void linesFromManyThreadsArriveWhole()
    {
        LogCapture log;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    KVL_WARNING("stream", std::to_string(t)) << "line " << i << " of thread " << t;
            });
        for (auto &thread : threads)
            thread.join();
        const auto lines = log.lines();
        QCOMPARE(lines.size(), size_t(800));
        // The text ends in the thread number and the device is the same number, so a mixed-up line
        // would differ. Comparing one character works only while there are fewer than ten threads.
        for (const auto &line : lines)
            QCOMPARE(line.text.substr(line.text.size() - 1), line.device);
    }

    void limitPassesABurstThenOneInEveryN_data()
    {
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("occurrences");
        QTest::addColumn<QList<int>>("admitted"); // 1-based occurrence numbers
        QTest::addColumn<int>("lastHeldBack");
        QTest::newRow("within the burst") << 3 << 5 << 3 << QList<int>{1, 2, 3} << 0;
        // 1 and 2 are the burst, 3 to 5 are held back, 6 passes, and so on. heldBack() tells how
        // many were skipped before the last admitted one, so it stays 3 although 11 and 12 were
        // held back afterwards.
        QTest::newRow("after the burst") << 2 << 4 << 12 << QList<int>{1, 2, 6, 10} << 3;
        QTest::newRow("every one") << 0 << 1 << 3 << QList<int>{1, 2, 3} << 0;
        QTest::newRow("every zero means every one") << 1 << 0 << 3 << QList<int>{1, 2, 3} << 0;
    }
    void limitPassesABurstThenOneInEveryN()
    {
        QFETCH(int, burst);
        QFETCH(int, every);
        QFETCH(int, occurrences);
        QFETCH(QList<int>, admitted);
        QFETCH(int, lastHeldBack);
        KvlLogLimit limit(burst, every);
        QList<int> got;
        for (int i = 1; i <= occurrences; ++i)
            if (limit.admit())
                got << i;
        QCOMPARE(got, admitted);
        QCOMPARE(limit.heldBack(), uint64_t(lastHeldBack));
        std::ostringstream note;
        note << limit;
        // Nothing is printed when no line was held back, so the note can be appended to every
        // line.
        QCOMPARE(note.str(), lastHeldBack ? " (" + std::to_string(lastHeldBack) + " similar lines not shown)"
                                          : std::string());
    }

    void scopeTagsAndLimitsTheLinesOfEachSiteApart()
    {
        LogCapture log;
        KvlLogLimit limit(2, 3);
        {
            KvlLogScope scope("HY7", &limit);
            for (int i = 0; i < 6; ++i) {
                // With a burst of 2 and one in 3 after it, numbers 0, 1 and 4 pass; 2, 3 and 5 are
                // held back.
                KVL_WARNING("stream") << "repeated " << i;
                // This statement counts on its own, so its first line passes although the one
                // above is being held back. Its explicit device wins over the scope's HY7.
                if (i == 5)
                    KVL_WARNING("stream", "HY8") << "another site";
                KVL_INFO("stream") << "info passes";
            }
        }
        KVL_WARNING("stream") << "outside";
        std::vector<std::string> got;
        for (const auto &line : log.lines())
            if (line.level == KvlLogLevel::Warning)
                got.push_back(KvlLog::format({line.level, line.area, line.device, line.text}));
        QCOMPARE(got, (std::vector<std::string>{"[HY7] repeated 0", "[HY7] repeated 1",
                                                "[HY7] repeated 4 (2 similar lines not shown)",
                                                "[HY8] another site", "outside"}));
        // The 6 are the info lines, one per round, which the limit does not hold back.
        QCOMPARE(log.lines().size(), got.size() + 6);
    }

    void brokenContractLogsFileAndLineAndTakesTheSafePath()
    {
        LogCapture log;
        QCOMPARE(guardedDivide(6, 3), 2);
        QVERIFY(log.lines().empty());
        QCOMPARE(guardedDivide(6, 0), 0);
        const auto lines = log.lines();
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0].level, KvlLogLevel::Critical);
        QCOMPARE(lines[0].area, std::string("contract"));
        // The number is the source line of the KVL_ASSERT in guardedDivide. Adding or removing
        // lines above that macro means changing it here.
        QVERIFY2(lines[0].text.find("tst_kvllog.cpp:15: b != 0") != std::string::npos, lines[0].text.c_str());
    }

    void contractCheckWorksAsOneStatementInLoops()
    {
        LogCapture log;
        int sum = 0;
        // The macro is the whole loop body and its continue must act on this loop: -1 and -2 log
        // one line each.
        for (int i : {1, -1, 2, -2, 3})
            KVL_ASSERT(i > 0, continue);
        // Adds 1 and 2, then breaks at -1 before the addition, so the sum is 3 and the third line
        // is logged.
        for (int i : {1, 2, -1, 4}) {
            KVL_ASSERT(i > 0, break);
            sum += i;
        }
        QCOMPARE(sum, 3);
        QCOMPARE(log.lines().size(), size_t(3));
    }
};

QTEST_GUILESS_MAIN(TestKvlLog)
#include "tst_kvllog.moc"
