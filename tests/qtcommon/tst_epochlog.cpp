/*
 * Checks how trigger activity records are parsed from a device's text line and rendered as log
 * lines, and how the epoch logger puts such lines into files. The first half works on
 * SActiveTrigger alone: fixed lines, malformed and random ones, then tables of expected output.
 * The second half feeds records to a KvlEpochLogger working in a temporary folder and compares its
 * path, its signals and the file contents. Records carry fixed times wherever a file name or a
 * whole line is compared, so the results do not depend on the clock.
 */
#include <QtTest>

#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <random>

#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/SActiveTrigger.h"

namespace {

// The text is first read as local time; setTimeZone then keeps the clock reading and changes only
// the zone. "2025-03-01 10:00:00" thus means 10:00 UTC whatever zone the machine is in.
qint64 utc(const char *text)
{
    QDateTime dt = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    dt.setTimeZone(QTimeZone::utc());
    return dt.toSecsSinceEpoch();
}

// In these tests trigType 0 stands for a program record, logged as P, and 1 for a device record.
// The default serial 1234 reappears in the expected lines and file names.
SActiveTrigger record(qint64 time, uint8_t state, int trigType, uint16_t serial = 1234)
{
    SActiveTrigger r;
    r.time = time;
    r.state = state;
    r.trigType = TrigType(trigType);
    r.devId = HylDeviceId(HylDeviceType(0), serial);
    return r;
}

// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Trigger activity records (texts, log lines, the parser of a device's epoch line) and the epoch logger.
class TestEpochLog : public QObject
{
    Q_OBJECT
private slots:
    // The position in the list is the state number, so the 17 entries cover states 0 to 16. State
    // 16 and the extreme 255 both expect the fallback text, which shows that numbers past the
    // known ones do not run off a table.
    void stateTexts()
    {
        const QStringList expected{"Inactive",
                                   "Pre-Event",
                                   "Started",
                                   "Trigger's message",
                                   "Active",
                                   "Post-Event",
                                   "Ended",
                                   "Active",
                                   "Trigger's message",
                                   "Streaming is Started",
                                   "WAV Streaming is Started",
                                   "FFT Streaming is Started",
                                   "File WAV Streaming is Started",
                                   "File FFT Streaming is Started",
                                   "Streaming is Stopped",
                                   "File Streaming is Stopped",
                                   "Trigger's message"};
        for (int s = 0; s < expected.size(); ++s) {
            SActiveTrigger r;
            r.state = uint8_t(s);
            QCOMPARE(r.mes(true), expected.at(s));
        }
        QCOMPARE(SActiveTrigger::stateText(255), QStringLiteral("Trigger's message"));
        // The lookup by name succeeds only for a type already registered under exactly this name.
        // It has to come before qMetaTypeId, which registers the type itself when used.
        QVERIFY(QMetaType::fromName("SActiveTrigger").isValid());
        QCOMPARE(QMetaType::fromName("SActiveTrigger").id(), qMetaTypeId<SActiveTrigger>());
    }

    void parsesDeviceLines()
    {
        // The six comma-separated fields are time, serial, trigger number, sequence number, band
        // with threshold, and duration. The sign in the band field picks the test type: > gives 5,
        // and < gives 6 in the next case. A Seq line counts as a start, state 2.
        const SActiveTrigger seq(
            QStringLiteral("2025-03-01 10:00:00, SN1234, Epoch 2, Seq 17, 10-2000 > 120dB, 5s"), TrigType(1));
        QCOMPARE(int(seq.trigType), 1);
        QCOMPARE(seq.time, utc("2025-03-01 10:00:00"));
        QCOMPARE(seq.devId.serialNo(), uint16_t(1234));
        QCOMPARE(seq.trigger.trigNum(), uint8_t(2));
        QCOMPARE(seq.seqNum, 17u);
        QCOMPARE(seq.trigger.minFreq(), 10u);
        QCOMPARE(seq.trigger.maxFreq(), 2000u);
        QCOMPARE(int(seq.trigger.testType()), 5);
        QCOMPARE(seq.trigger.threshold(), int16_t(120));
        QCOMPARE(seq.trigger.duration(), uint16_t(5));
        QCOMPARE(int(seq.state), 2);
        QCOMPARE(int(seq.trigger.eventTrg().regime), 2);
        QCOMPARE(int(seq.trigger.eventTrg().flag), 1);
        QCOMPARE(seq.logMes(25, 1, 4),
                 QStringLiteral("2025-03-01 10:00:00, U, 1234, E, 2, Started, S, 17, 10-2000 Hz,  > 120 uPa, "
                                "Duration (sec): 5\n"));

        // Built from a QByteArray this time, so the second constructor is covered along with the <
        // sign.
        const SActiveTrigger below(
            QByteArray("2025-03-01 10:00:00, SN1234, Epoch 2, Seq 18, 10-2000 < 95dB, 5s"), TrigType(1));
        QCOMPARE(int(below.trigger.testType()), 6);
        QCOMPARE(below.trigger.threshold(), int16_t(95));

        // An Ended line is complete with four fields; it has no band or duration, and its log line
        // stops after the state.
        const SActiveTrigger ended(QStringLiteral("2025-03-01 10:00:09, SN1234, Epoch 2, Ended"),
                                   TrigType(1));
        QCOMPARE(int(ended.state), 6);
        QCOMPARE(int(ended.trigType), 1);
        QCOMPARE(ended.logMes(25, 1, 4), QStringLiteral("2025-03-01 10:00:09, U, 1234, E, 2, Ended\n"));
    }

    // The rows differ in how far parsing gets. Too few fields or a wrong epoch word leaves the
    // record blank, while a fault from the fourth field on keeps the time, serial and trigger
    // number already read.
    void rejectsOtherLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("keepsHead"); // time, serial and trigger number still read
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("three fields") << QStringLiteral("2025-03-01 10:00:00, SN1, Epoch 2") << false;
        // The word Epoch is matched with its case, so this line fails before its serial is kept.
        QTest::newRow("lower-case epoch")
            << QStringLiteral("2025-03-01 10:00:00, SN1234, epoch 2, Ended") << false;
        // Seq needs the band and duration fields as well, six in all, so four and five fields are
        // both refused. With Ended in the fourth place, four would do.
        QTest::newRow("Seq with four fields")
            << QStringLiteral("2025-03-01 10:00:00, SN1234, Epoch 2, Seq 17") << true;
        QTest::newRow("Seq with five fields")
            << QStringLiteral("2025-03-01 10:00:00, SN1234, Epoch 2, Seq 17, x") << true;
        QTest::newRow("neither Seq nor Ended")
            << QStringLiteral("2025-03-01 10:00:00, SN1234, Epoch 2, Hello") << true;
    }

    void rejectsOtherLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, keepsHead);
        const SActiveTrigger r(line, TrigType(1));
        // A refused line turns the type passed in, 1, into 2, which is how a caller can tell that
        // the record is no trigger record.
        QCOMPARE(int(r.trigType), 2);
        QCOMPARE(int(r.trigger.eventTrg().regime), 0);
        QCOMPARE(r.devId.serialNo(), uint16_t(keepsHead ? 1234 : 0));
        QCOMPARE(int(r.trigger.trigNum()), keepsHead ? 2 : 0);
        QCOMPARE(r.time, keepsHead ? utc("2025-03-01 10:00:00") : 0);
    }

    // These lines have enough commas to get past a count of fields but hold parts that are empty,
    // too long or not numbers. The serial is expected to be the number after SN if that is all
    // digits and fits 16 bits, and 0 otherwise.
    void malformedLinesNeverReadOutside_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("serial");
        QTest::newRow("no digits anywhere") << QStringLiteral("x, SN, Epoch, Seq, band, dur") << 0;
        QTest::newRow("band without dash") << QStringLiteral("bad, SN7, Epoch 1, Seq 3, 100, 5s") << 7;
        // The two commas and the trailing space still make six fields, so the empty band field
        // does reach the code that reads it.
        QTest::newRow("short band field") << QStringLiteral("bad, SN7, Epoch 1, Seq 3,, ") << 7;
        QTest::newRow("huge numbers")
            << QStringLiteral("t, SN99999999999999, Epoch 9999999999, Seq 99999999999999999999999, "
                              "1-99999999999 > 99999999999dB, 9999999999s")
            << 0;
        // Must give 0 and neither 12 nor 1234: one foreign character spoils the whole serial. The
        // serial becomes part of a file name, so no piece of a path may come through.
        QTest::newRow("path in the serial") << QStringLiteral("t, SN12/../../34, Epoch 1, Ended") << 0;
        // Arabic-Indic digits count as digits in Unicode, so a plain isDigit test would let them
        // through; only 0 to 9 may count.
        QTest::newRow("other digits") << QStringLiteral("t, SN\u0661\u0662, Epoch 1, Ended") << 0;
        QTest::newRow("commas only") << QStringLiteral(",,,,,,,,") << 0;
    }

    void malformedLinesNeverReadOutside()
    {
        QFETCH(QString, line);
        QFETCH(int, serial);
        const SActiveTrigger r(line, TrigType(1));
        QCOMPARE(int(r.devId.serialNo()), serial);
        // A record made from a bad line must still be printable, whatever its fields hold.
        QVERIFY(!r.logMes(25, 1, 4).isEmpty());
    }

    void randomLinesEndQuietly()
    {
        // The fixed seed yields the same 3000 lines on each run, so a failing line can be
        // reproduced.
        std::mt19937 gen(20250301);
        const QByteArray alphabet("0123456789,- <>SeqEndedEpochSN:dBs\t\xc3\xa9");
        for (int i = 0; i < 3000; ++i) {
            QByteArray line;
            const int n = int(gen() % 90);
            // About one character in seven is an arbitrary byte, zero bytes and broken UTF-8
            // included; the others come from the alphabet, so that pieces of real lines turn up
            // often.
            for (int k = 0; k < n; ++k)
                line += (gen() % 7 == 0) ? char(gen() % 256) : alphabet.at(int(gen() % alphabet.size()));
            // About half of the lines get a valid beginning. Without it nearly all of them would
            // be refused at the first fields, and the code for the band and duration would hardly
            // be reached.
            if (gen() % 2)
                line.prepend("2025-03-01 10:00:00, SN1, Epoch 2, Seq ");
            const SActiveTrigger r(line, TrigType(1));
            QVERIFY(r.trigType == 1 || r.trigType == 2);
        }
    }

    // Each row gives type, state, trigger number, update rate, detection count and the resulting
    // text; the other values are the same for all rows and set in logLines.
    void logLines_data()
    {
        QTest::addColumn<int>("trigType");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("trigNum");
        QTest::addColumn<int>("updateRate");
        QTest::addColumn<uint>("detCount");
        QTest::addColumn<QString>("line");
        const QString t = QStringLiteral("2025-03-01 11:00:00");
        QTest::newRow("stream stopped")
            << 0 << 14 << 0 << 25 << 0u << t + ", P, 1234, , , Streaming is Stopped\n";
        QTest::newRow("device stream started")
            << 1 << 10 << 0 << 25 << 0u << t + ", D, 1234, , , WAV Streaming is Started\n";
        // State 12 gives two lines, a banner for the file, whose name is empty here, and then the
        // state line, each with its own time.
        QTest::newRow("file replay without name")
            << 0 << 12 << 0 << 25 << 0u
            << t + ", P, 1234, , ,  *************** File:  *************** \n" + t
                   + ", P, 1234, , , File WAV Streaming is Started\n";
        // Program triggers are printed counting from 1, so number 0 appears as E, 1. The duration
        // shown depends on the state: 2 is the pre-trigger here, 9 the event hold after the event,
        // and 5 the plain duration while active. Three detections of four expected make 75%.
        QTest::newRow("program trigger 0, pre-event, 3 of 4")
            << 0 << 1 << 0 << 25 << 3u
            << t + ", P, 1234, E, 1, Pre-Event, S, 17, 10-2000 Hz,  > 120 uPa, Duration (sec): 2, 75%\n";
        QTest::newRow("program post-event, update 100 drops the percentage")
            << 0 << 5 << 2 << 100 << 3u
            << t + ", P, 1234, E, 3, Post-Event, S, 17, 10-2000 Hz,  > 120 uPa, Duration (sec): 9\n";
        // With no detections the percentage is left off, although the update rate of 25 would
        // allow it; 0% is not printed.
        QTest::newRow("program active, no detections")
            << 0 << 4 << 2 << 25 << 0u << t + ", P, 1234, E, 3, Active, S, 17, Duration (sec): 5\n";
        QTest::newRow("program ended, 1 of 4")
            << 0 << 6 << 2 << 25 << 1u << t + ", P, 1234, E, 3, Ended, S, 17, 25%\n";
        // Device triggers keep their number as it is, so 0 stays 0 here, unlike in the program
        // rows.
        QTest::newRow("device trigger 0 active") << 1 << 4 << 0 << 25 << 0u << t + ", U, 1234, E, 0\n";
        QTest::newRow("not a trigger record") << 2 << 2 << 1 << 25 << 0u << t + ", U, 1234, E, 1\n";
    }

    void logLines()
    {
        QFETCH(int, trigType);
        QFETCH(int, state);
        QFETCH(int, trigNum);
        QFETCH(int, updateRate);
        QFETCH(uint, detCount);
        QFETCH(QString, line);
        // The record's own time can stay 0, because the logMes overload used below takes the time
        // to print as an argument.
        SActiveTrigger r = record(0, uint8_t(state), trigType);
        r.seqNum = 17;
        r.detCount = detCount;
        r.trigger.setTrigNum(uint8_t(trigNum));
        r.trigger.setMinFreq(10);
        r.trigger.setMaxFreq(2000);
        r.trigger.setThreshold(120);
        r.trigger.setDuration(5);
        r.trigger.setPreTrigger(2);
        r.trigger.setEventHold(9);
        const QDateTime dt(QDate(2025, 3, 1), QTime(11, 0), QTimeZone::utc());
        QCOMPARE(r.logMes(dt, updateRate, 1, 4), line);
    }

    void percentageFormat()
    {
        SActiveTrigger r = record(0, 2, 0);
        r.detCount = 1;
        const QDateTime dt(QDate(2025, 3, 1), QTime(11, 0), QTimeZone::utc());
        // One of three is 33.3333%, six significant digits. The lines below set the update rate,
        // the third argument and the expected count to 0 in turn; each drops the percentage, and
        // the last one also avoids a division by zero.
        QVERIFY(r.logMes(dt, 25, 1, 3).endsWith(QStringLiteral(", 33.3333%\n")));
        QVERIFY(!r.logMes(dt, 0, 1, 3).contains(QLatin1Char('%')));
        QVERIFY(!r.logMes(dt, 25, 0, 3).contains(QLatin1Char('%')));
        QVERIFY(!r.logMes(dt, 25, 1, 0).contains(QLatin1Char('%')));
    }

    void programRecordsInUtcDeviceRecordsInLocalTime()
    {
        const QByteArray oldTz = qgetenv("TZ");
        // In POSIX notation the sign is reversed: JST-9 is nine hours ahead of UTC, so 10:00 UTC
        // is 19:00 local time. tzset makes the C library take up the changed variable.
        qputenv("TZ", "JST-9");
        tzset();
        const SActiveTrigger program = record(utc("2025-03-01 10:00:00"), 14, 0);
        const SActiveTrigger device = record(utc("2025-03-01 10:00:00"), 14, 1);
        const QString p = program.logMes(25, 1, 4);
        const QString d = device.logMes(25, 1, 4);
        // The zone is put back before anything is checked, because a failing QVERIFY returns at
        // once and would leave the changed zone to the tests that follow.
        qputenv("TZ", oldTz);
        tzset();
        QVERIFY2(p.startsWith(QStringLiteral("2025-03-01 10:00:00")), qPrintable(p));
        QVERIFY2(d.startsWith(QStringLiteral("2025-03-01 19:00:00")), qPrintable(d));
    }

    void copiesCarryTheTrigger()
    {
        SActiveTrigger a(QStringLiteral("2025-03-01 10:00:00, SN1234, Epoch 2, Seq 17, 10-2000 < 120dB, 5s"),
                         TrigType(1));
        a.text = QStringLiteral("file.wav");
        SActiveTrigger b;
        b = a;
        const SActiveTrigger c(a);
        // The braced list copies b and c once more, so the values checked have passed through the
        // copy constructor in both cases.
        for (const SActiveTrigger &r : {b, c}) {
            QCOMPARE(r.trigger.maxFreq(), 2000u);
            QCOMPARE(int(r.trigger.testType()), 6);
            QCOMPARE(int(r.trigger.eventTrg().regime), 2);
            QCOMPARE(r.text, QStringLiteral("file.wav"));
            QCOMPARE(r.seqNum, 17u);
        }
    }

    // --- epoch logger ------------------------------------------------------------------------

    void loggerFiltersAndDayFiles()
    {
        QTemporaryDir dir;
        KvlEpochLogger log(0, dir.path(), 25);
        // Turns on program records only, which is why the device record further down leaves the
        // path empty.
        log.setLogProgMode(HylLogMode(1));
        QVERIFY(log.logPath().isEmpty());
        QSignalSpy failed(&log, &KvlEpochLogger::loggingFailed);

        log.handleTrigActive(record(utc("2025-03-01 10:00:00"), 14, 0)); // a stop never opens a file
        QVERIFY(log.logPath().isEmpty());
        log.handleTrigActive(record(utc("2025-03-01 10:00:00"), 6, 1)); // device logging is off
        QVERIFY(log.logPath().isEmpty());
        // The first record that may open a file also names it: the prefix, the serial and the
        // record's own time, 10:00:01, not the time of the clock.
        log.handleTrigActive(record(utc("2025-03-01 10:00:01"), 10, 0));
        const QString first = dir.filePath(QStringLiteral("TNEpoch__1234_20250301_100001.txt"));
        QCOMPARE(log.logPath(), first);
        log.handleTrigActive(record(utc("2025-03-01 10:00:02"), 3, 0)); // trigger's message: never logged
        log.handleTrigActive(record(utc("2025-03-01 10:00:03"), 14, 0));
        log.handleTrigActive(record(utc("2025-03-01 10:00:04"), 14, 0)); // repeated stop dropped
        log.handleTrigActive(record(utc("2025-03-02 09:00:00"), 9, 0));  // next day, same open file
        // Three of the five records sent since the file was opened are in it. The day is looked at
        // only when a file is opened, so the record of 2 March still goes into the file of 1
        // March.
        QCOMPARE(readAll(first), QByteArray("2025-03-01 10:00:01, P, 1234, , , WAV Streaming is Started\n"
                                            "2025-03-01 10:00:03, P, 1234, , , Streaming is Stopped\n"
                                            "2025-03-02 09:00:00, P, 1234, , , Streaming is Started\n"));

        QSignalSpy stopped(&log, &KvlEpochLogger::loggingStopped);
        // The closing line is expected to carry serial 1234, so the logger's own device is set
        // before the stop.
        log.setDevId(HylDeviceId(HylDeviceType(0), 1234));
        log.stopLogging();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(log.logPath().isEmpty());
        QVERIFY(readAll(first).endsWith(", P, 1234, , , Logging Finished\n"));

        // After a stop the second day starts its own file; the first day's file is found again.
        log.handleTrigActive(record(utc("2025-03-02 09:30:00"), 9, 0));
        QCOMPARE(log.logPath(), dir.filePath(QStringLiteral("TNEpoch__1234_20250302_093000.txt")));
        log.stopLogging();
        // The day decides and not the hour: a record of 23:00 finds the file begun at 10:00:01
        // that day and reopens it instead of starting another.
        log.handleTrigActive(record(utc("2025-03-01 23:00:00"), 9, 0));
        QCOMPARE(log.logPath(), first);
        log.stopLogging();
        QCOMPARE(failed.count(), 0);
    }

    // An existing file is taken up if prefix, serial 77 and day agree. Neither its time of 08:00
    // against the record's 12:00 nor the capitals of its extension stand in the way.
    void loggerAppendsToUpperCaseDayFile()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("Ep_77_20250301_080000.TXT"));
        {
            // The inner block closes the file, and so writes out the buffered text, before the
            // logger opens it.
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier\n");
        }
        KvlEpochLogger log(0, dir.path(), 25);
        log.setFilePrefix(QStringLiteral("Ep"));
        log.setLogDevMode(HylLogMode(1));
        log.handleTrigActive(record(utc("2025-03-01 12:00:00"), 6, 1, 77));
        QCOMPARE(log.logPath(), existing);
        QCOMPARE(readAll(existing), QByteArray("earlier\n2025-03-01 12:00:00, U, 77, E, 0, Ended\n"));
    }

    void loggerStartAndMeasuredDuration()
    {
        QTemporaryDir dir;
        KvlEpochLogger log(0, dir.path(), 25);
        log.setMeasEventDur(5);
        // The expected updates are duration times 100 over the update rate: 5 * 100 / 25 = 20. A
        // duration of 0 is then ignored and leaves the 20 in place.
        QCOMPARE(log.expUpdates(), 20);
        log.setMeasEventDur(0);
        QCOMPARE(log.expUpdates(), 20);
        // Durations whose hundredfold exceeds an int neither overflow nor wrap.
        log.setMeasEventDur(30000000);
        // 30000000 * 100 is 3000000000, more than an int holds, so the product needs a wider type
        // before the division by 25 brings it back into range. With a rate of 1 nothing brings it
        // back, and the result is capped at the largest int.
        QCOMPARE(log.expUpdates(), 120000000);
        KvlEpochLogger fast(0, dir.path(), 1);
        fast.setMeasEventDur(std::numeric_limits<int>::max());
        QCOMPARE(fast.expUpdates(), std::numeric_limits<int>::max());

        QSignalSpy started(&log, &KvlEpochLogger::loggingStarted);
        log.startLogging(); // device logging off: nothing at all
        QCOMPARE(started.count(), 0);
        QVERIFY(QDir(dir.path()).isEmpty());

        log.setLogDevMode(HylLogMode(1));
        log.setDevId(HylDeviceId(HylDeviceType(0), 55));
        log.startLogging();
        QCOMPARE(started.count(), 1);
        // startLogging writes its line and closes the file again, so there is a file in the folder
        // although the path is empty.
        QVERIFY(log.logPath().isEmpty());
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().startsWith(QStringLiteral("TNEpoch__55_")));
        // The next record reopens that day's file and appends.
        SActiveTrigger now = record(QDateTime::currentSecsSinceEpoch(), 6, 1, 55);
        log.handleTrigActive(now);
        const QByteArray text = readAll(dir.filePath(files.first()));
        QVERIFY2(text.contains(", P, Logging Started\n"), text.constData());
        QVERIFY(text.endsWith(", U, 55, E, 0, Ended\n"));
    }

    void loggerReportsOpenFailures()
    {
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath(QStringLiteral("plain"));
        // Leaves an empty ordinary file. No folder can be made beneath a file, so opening the log
        // fails whatever rights the user running the test has.
        QFile(notAFolder).open(QIODevice::WriteOnly);
        KvlEpochLogger log(0, notAFolder + QStringLiteral("/sub"), 25);
        log.setLogProgMode(HylLogMode(1));
        QSignalSpy failed(&log, &KvlEpochLogger::loggingFailed);
        QSignalSpy stopped(&log, &KvlEpochLogger::loggingStopped);
        log.handleTrigActive(record(utc("2025-03-01 10:00:00"), 9, 0));
        // A failure does not switch the logger off: the next record tries to open a file again, so
        // both signals are counted twice.
        log.handleTrigActive(record(utc("2025-03-01 10:00:01"), 10, 0)); // tried again
        QCOMPARE(failed.count(), 2);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral(
                     "Please ensure that there is space on the disk and that you have permission to write "
                     "to the destination directory."));
        QCOMPARE(stopped.count(), 2);
        QVERIFY(log.logPath().isEmpty());
    }

    void loggerReportsWriteFailures()
    {
        // A file-size limit of a few bytes makes the first line's write fail, as a full disk would.
        QTemporaryDir dir;
        KvlEpochLogger log(0, dir.path(), 25);
        log.setLogProgMode(HylLogMode(1));
        QSignalSpy failed(&log, &KvlEpochLogger::loggingFailed);
        QSignalSpy stopped(&log, &KvlEpochLogger::loggingStopped);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the limit raises SIGXFSZ, which by default ends the process. It is ignored
        // before the limit is lowered, so that the write returns an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = old;
        // Eight bytes are fewer than the first line needs. Only the soft limit is lowered, since a
        // process without privileges could not raise a lowered hard limit again.
        tiny.rlim_cur = 8;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        log.handleTrigActive(record(utc("2025-03-01 10:00:00"), 9, 0));
        // Limit and handler apply to the whole process, so both are restored before the checks,
        // which may return early and which write output of their own.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(stopped.count(), 1);
        QVERIFY(log.logPath().isEmpty());
    }

    void deviceLinesStayInTheLogFolderAndDestructionCloses()
    {
        QTemporaryDir dir;
        // The log folder lies one level below the temporary folder, so that a file written a level
        // too high would be found by the listing of dir.path() at the end.
        const QString folder = dir.filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(folder));
        {
            // The logger lives in a block of its own: its destructor has to write the closing line
            // before the file is read below.
            KvlEpochLogger log(0, folder, 25);
            log.setLogDevMode(HylLogMode(1));
            log.handleTrigActive(SActiveTrigger(
                QStringLiteral("2025-03-01 10:00:00, SN../../../x/12, Epoch 1, Ended"), TrigType(1)));
            QCOMPARE(QFileInfo(log.logPath()).absolutePath(), QFileInfo(folder).absoluteFilePath());
        }
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        QVERIFY(readAll(folder + QLatin1Char('/') + files.first()).endsWith(", , , Logging Finished\n"));
    }

    // Destruction is a stop: loggingStopped also when no file was ever opened.
    void destructionReportsTheStop_data()
    {
        QTest::addColumn<bool>("fileOpen");
        QTest::newRow("file open") << true;
        QTest::newRow("no file open") << false;
    }

    void destructionReportsTheStop()
    {
        QFETCH(bool, fileOpen);
        QTemporaryDir dir;
        int stopped = 0;
        // Both the counter and the watcher are declared outside the block, so they are still alive
        // when the logger signals from its destructor.
        QObject watcher;
        {
            KvlEpochLogger log(0, dir.path(), 25);
            log.setLogProgMode(HylLogMode(1));
            if (fileOpen)
                log.handleTrigActive(record(utc("2025-03-01 10:00:00"), 9, 0));
            QCOMPARE(log.logPath().isEmpty(), !fileOpen);
            // Connected after the record was handled, so what is counted is the stop at
            // destruction and nothing earlier.
            connect(&log, &KvlEpochLogger::loggingStopped, &watcher, [&stopped] { ++stopped; });
        }
        QCOMPARE(stopped, 1);
        // Without an open file the destructor signals the stop but must not create a file just for
        // a closing line.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), fileOpen ? 1 : 0);
    }

    void stopStreamingClosesShortlyAfter()
    {
        QTemporaryDir dir;
        KvlEpochLogger log(0, dir.path(), 25);
        log.setLogProgMode(HylLogMode(1));
        log.handleTrigActive(record(utc("2025-03-01 10:00:00"), 9, 0));
        QSignalSpy stopped(&log, &KvlEpochLogger::loggingStopped);
        // Returns with the file still open; the close follows from the event loop. Whoever needs
        // the finished file has to wait for loggingStopped.
        log.stopStreaming();
        QVERIFY(!log.logPath().isEmpty());
        QVERIFY(stopped.wait(2000));
        QVERIFY(log.logPath().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEpochLog)
#include "tst_epochlog.moc"
