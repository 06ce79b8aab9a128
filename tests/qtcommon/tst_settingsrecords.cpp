/*
 * Checks that settings records take their values from INI text by fixed rules, and that what they
 * save reads back the same. Most tests hand a short text to ini(), load a record from one group of
 * it and compare the getters, while the round trips save into a map first and load from that. Two
 * tables made for the tests, readTable() and fieldTable(), exercise the reading rules apart from
 * the real records: the first keeps 64-bit values as converted, the second narrows them to fields
 * of several widths. Slots with a _data partner run once per row of it. The tables are shared but
 * constant, and each slot builds its own records and maps, so the slots can run in any order.
 */
#include <QtTest>

#include <limits>
#include <memory>

#include "qtcommon/settings/CClickDetectSettings.h"
#include "qtcommon/settings/CIRFilterPar.h"
#include "qtcommon/settings/CImpDetectSettings.h"
#include "qtcommon/settings/CLogSettings.h"
#include "qtcommon/settings/CSELSettings.h"
#include "support/SettingsText.h"

// One field of each kind that the builders of a table declare.
struct Fields
{
    // All fields start at 5, a value that is neither 0 (what a missing plain number reads as) nor
    // 7 (the replacement in the "least" row of fieldTable()). A test can therefore tell a field
    // that was left alone from one that was reset or replaced.
    uint16_t u16 = 5;
    int16_t s16 = 5;
    int32_t s32 = 5;
    uint32_t u32Int = 5;
    uint32_t u32UInt = 5;
    uint16_t present = 5;
    uint16_t least = 5;
    HylLogMode mode = HylLogMode(5);

    // Lets a data row name a field by its key text. Widening to qint64 holds the full range of
    // both int32_t and uint32_t, so -1 and 4294967295 stay distinct in a comparison. An unknown
    // key gives -99, which no row expects, so a misspelt key fails the test.
    qint64 value(const QByteArray &key) const
    {
        // Built anew on each call, so it shows the fields as they are now. A field added to the
        // struct needs an entry here before a test can compare it.
        const QHash<QByteArray, qint64> values{{"u16", u16},       {"s16", s16},         {"s32", s32},
                                               {"u32Int", u32Int}, {"u32UInt", u32UInt}, {"present", present},
                                               {"least", least},   {"mode", mode}};
        return values.value(key, -99);
    }
};
// Needed to pass a whole Fields through a data column: addColumn<Fields>() and QFETCH carry it
// inside a QVariant. The macro must stand at namespace scope, after the struct is complete.
Q_DECLARE_METATYPE(Fields)

// Settings records on INI files written by the tests, as a job file would hold them.
class TestSettingsRecords : public QObject
{
    Q_OBJECT
private:
    // The settings of a file holding exactly `text`.
    static std::unique_ptr<KvlSettingsMap> ini(const QByteArray &text) { return settingsFromText(text); }

    // The expected folder comes from the same function the settings use; defaultOutputFolder()
    // pins that function to a literal path, so the other tests can rely on it.
    static QString defaultDir() { return KvlSettings::defaultOutputDir(); }

    // One key of each way a table reads numbers and flags; -7 marks a number left as it was.
    struct Read
    {
        // No row of numberAndFlagTexts_data() holds -7, so finding it after a load means that the
        // setter was not called or was given the old value.
        qint64 i = -7, u = -7, ifNotEmpty = -7, ifPresent = -7;
        bool flag = false;
    };
    // Built once, on first use, and shared by the tests. Its keys are written out by hand instead
    // of with the number builders, so no range check of a narrow field takes part and the bare
    // conversion of each KvlRead kind can be seen.
    static const KvlSettingsTable<Read> &readTable()
    {
        using T = KvlSettingsTable<Read>;
        // Makes a key from a pointer to a member. The getter and the setter copy that pointer,
        // because they live on in the table long after this lambda has returned.
        const auto number = [](int index, const char *name, KvlRead read, qint64 Read::*field) {
            return T::Key{index,
                          QString::fromLatin1(name),
                          KvlStored::Int,
                          read,
                          [field](const Read &r) { return QVariant(r.*field); },
                          [field](Read &r, const QVariant &v) {
                              // Keeps all 64 bits the variant offers, so whatever narrowing a test
                              // sees was done by the table's read and not by this assignment.
                              r.*field = v.toLongLong();
                          }};
        };
        // The position of each entry equals its index, 0 to 4. numberAndFlagTexts() also counts on
        // this order, since it lists the expected notes as i, u, n, p, f.
        static const T table({number(0, "i", KvlRead::Int, &Read::i), number(1, "u", KvlRead::UInt, &Read::u),
                              number(2, "n", KvlRead::IntIfNotEmpty, &Read::ifNotEmpty),
                              number(3, "p", KvlRead::IntIfPresent, &Read::ifPresent),
                              T::Key{4, QStringLiteral("f"), KvlStored::Bool, KvlRead::Bool,
                                     [](const Read &r) { return QVariant(r.flag); },
                                     [](Read &r, const QVariant &v) {
                                         r.flag = v.toBool();
                                     }}});
        return table;
    }

private:
    // The counterpart of readTable() with the typed builders, which check a number against the
    // type of its field. Some rows store in one signedness and read in the other on purpose: s16
    // and s32 are stored as UInt but read as Int, so a -1 may stand in a file as 4294967295 and
    // must still come back as -1.
    static const KvlSettingsTable<Fields> &fieldTable()
    {
        using T = KvlSettingsTable<Fields>;
        // In the "least" row the last two arguments are the smallest accepted value, 1, and the
        // replacement, 7. The replacement differs from the field's start value 5, so a replaced
        // field can't be mistaken for an untouched one.
        static const T table({
            T::number<uint16_t>(0, "u16", KvlStored::Int, KvlRead::Int, &Fields::u16,
                                [](Fields &f, uint16_t v) { f.u16 = v; }),
            T::number<int16_t>(1, "s16", KvlStored::UInt, KvlRead::Int, &Fields::s16,
                               [](Fields &f, int16_t v) { f.s16 = v; }),
            T::number<int32_t>(2, "s32", KvlStored::UInt, KvlRead::Int, &Fields::s32,
                               [](Fields &f, int32_t v) { f.s32 = v; }),
            T::number<uint32_t>(3, "u32Int", KvlStored::Int, KvlRead::Int, &Fields::u32Int,
                                [](Fields &f, uint32_t v) { f.u32Int = v; }),
            T::number<uint32_t>(4, "u32UInt", KvlStored::UInt, KvlRead::UInt, &Fields::u32UInt,
                                [](Fields &f, uint32_t v) { f.u32UInt = v; }),
            T::number<uint16_t>(5, "present", KvlStored::Int, KvlRead::IntIfPresent, &Fields::present,
                                [](Fields &f, uint16_t v) { f.present = v; }),
            T::atLeast<uint16_t>(
                6, "least", KvlStored::Int, KvlRead::Int, &Fields::least,
                [](Fields &f, uint16_t v) { f.least = v; }, 1, 7),
            T::number<HylLogMode>(7, "mode", KvlStored::UInt, KvlRead::Int, &Fields::mode,
                                  [](Fields &f, HylLogMode v) { f.mode = v; }),
        });
        return table;
    }

private slots:
    // No load happens here: the eight folders are read from freshly constructed records, which
    // shows that the constructors already fill them in.
    void defaultOutputFolder()
    {
        // The Documents folder differs by platform and user, so it is asked for at run time and
        // just the part below it is fixed.
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(defaultDir(), docs + QStringLiteral("/Kelvane/qtcommon_tst_settingsrecords"));
        CLogSettings log;
        for (const QString &dir :
             {log.wavOutputDir(), log.fftOutputDir(), log.screenshotDir(), log.accMagOutputDir(),
              log.batteryDir(), CImpDetectSettings().impulseOutputDir(),
              CClickDetectSettings().clickOutputDir(), CSELSettings().soundExposureOutputDir()})
            QCOMPARE(dir, defaultDir());
    }

    void absentOrOtherCaseGroupChangesNothing()
    {
        // The key exists, but under another group and under a group of another letter case.
        auto s
            = ini("[impulsedetection]\nImpulsePrefix=Wrong\nimpSELThresh=5\n[Other]\nImpulsePrefix=Wrong\n");
        CImpDetectSettings imp;
        // "Mine" is neither the default nor the "Wrong" of the file, so it survives only if the
        // load writes nothing at all.
        imp.setImpulsePrefix(QStringLiteral("Mine"));
        imp.load(s.get(), QStringLiteral("ImpulseDetection"));
        QCOMPARE(imp.impulsePrefix(), QStringLiteral("Mine"));
        // The file's 5 would be a valid threshold, as values from 1 up are taken. Still reading
        // 160 shows that the lower-case group was not matched.
        QCOMPARE(imp.impSELThresh(), 160);
        QCOMPARE(imp.logImpulseLength(), uint16_t(1000));
        // A group that exists but lacks this key gives false, as impulseGroupWithOnlyThePrefix()
        // shows. True here means that an absent group ends the load before missing keys are given
        // their values.
        QVERIFY(imp.isImpHistory());

        CSELSettings sel;
        // Set through the member, so the value goes in without passing through a load; an absent
        // group must leave it as it stands.
        sel.m_timeInterval = 42;
        sel.load(s.get(), QStringLiteral("SELSettings"));
        QCOMPARE(sel.timeInterval(), 42);
    }

    // Pins the size of each table and the name at some positions. Adding, removing or moving a key
    // changes what is compared here, so this test has to be updated together with the table.
    void keyTablesAreComplete()
    {
        QCOMPARE(CLogSettings::keys().size(), 21);
        // Names are checked near or at the end of a table, where an entry slipped in or lost
        // further up shows as a shift.
        QCOMPARE(CLogSettings::keys().keyName(19), QStringLiteral("logBatteryLength"));
        QCOMPARE(CImpDetectSettings::keys().size(), 15);
        QCOMPARE(CImpDetectSettings::keys().keyName(7), QStringLiteral("impSELThresh"));
        QCOMPARE(CClickDetectSettings::keys().size(), 5);
        QCOMPARE(CSELSettings::keys().size(), 12);
        // The last of the 12 keys is the nested filter group and not a plain value, which is why
        // soundExposureRoundTripWithNestedFilter() counts 11 keys and one group. The spelling is
        // part of the file format and must stay.
        QCOMPARE(CSELSettings::keys().keyName(11), QStringLiteral("SEIRFiler"));
        QCOMPARE(CIRFilterPar::keys().size(), 15);
        QCOMPARE(CIRFilterPar::keys().keyName(12), QStringLiteral("SEcutOffFreq"));
        // The 15 keys have indexes 0 to 14, so 15 is one past the end and must give an empty name
        // instead of reading outside the table.
        QCOMPARE(CIRFilterPar::keys().keyName(15), QString());
    }

    // --- local logging ------------------------------------------------------------------------

    void logSettingsWithoutGroup()
    {
        // The local logging record treats an absent group differently from the impulse and SEL
        // records: it still applies the rules for missing keys. Texts stay as they were, the mode
        // falls to 0, and lengths and periods get their replacements.
        auto s = ini("[Other]\nx=1\n");
        CLogSettings log;
        log.setFftComment(QStringLiteral("kept"));
        // The mode, the WAV length and the battery length are set away from the values expected
        // below, so the comparisons show that the load really wrote them.
        log.setLogWAVEMode(HylLogMode(1));
        log.setLogWAVELength(30);
        log.setLogBatteryLength(77);
        log.load(s.get(), QStringLiteral("LogLocalData"));
        QCOMPARE(log.fftComment(), QStringLiteral("kept"));
        QCOMPARE(log.wavPrefix(), QStringLiteral("TNW"));
        QCOMPARE(log.wavOutputDir(), defaultDir());
        QCOMPARE(log.logWAVEMode(), HylLogMode(0));
        QCOMPARE(log.logWAVELength(), 1);
        QCOMPARE(log.logFftLength(), 1);
        // The 77 set above is gone: a missing battery length gives 360, and a missing interval
        // gives 10.
        QCOMPARE(log.logBatteryLength(), 360);
        QCOMPARE(log.logBatteryInterv(), 10);
        // Used later as a file length (× 60 s, split by modulo) and a timer period: never 0.
        QCOMPARE(log.logAccMagLength(), 1);
        QCOMPARE(log.screenshotTime(), 1);
    }

    // Each row stores one text under one key of a subgroup and names the number the getter must
    // return. Zero, negative, damaged and too large values are meant to end up at the same
    // replacement that a missing key gets, which is 1 for most lengths and times, 360 for the
    // battery length and 10 for its interval.
    void logSettingsNumbers_data()
    {
        QTest::addColumn<QByteArray>("subGroup");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");

        QTest::newRow("WAV length 0")
            << QByteArray("LogPathData") << QByteArray("LogWAVELength") << QByteArray("0") << 1;
        QTest::newRow("WAV length -5")
            << QByteArray("LogPathData") << QByteArray("LogWAVELength") << QByteArray("-5") << 1;
        QTest::newRow("WAV length 30")
            << QByteArray("LogPathData") << QByteArray("LogWAVELength") << QByteArray("30") << 30;
        // 65536 is 2^16, so cutting it to 16 bits would leave 0, a length the record must not hand
        // out. It gives 1, whether seen as out of range or as less than 1.
        QTest::newRow("WAV length 65536 (0 in 16 bits)")
            << QByteArray("LogPathData") << QByteArray("LogWAVELength") << QByteArray("65536") << 1;
        QTest::newRow("FFT length not a number")
            << QByteArray("LogPathData") << QByteArray("LogFftLength") << QByteArray("ten") << 1;
        // Beyond 16 bits: not its low bits (4464), but what a missing key gives.
        QTest::newRow("FFT length 70000")
            << QByteArray("LogPathData") << QByteArray("LogFftLength") << QByteArray("70000") << 1;
        // The mode has no lower limit of 1, so a number beyond its 16 bits reads as 0, just as a
        // missing mode does.
        QTest::newRow("mode 70000") << QByteArray("LogPathData") << QByteArray("LogWAVEMode")
                                    << QByteArray("70000") << 0;
        QTest::newRow("battery length 0")
            << QByteArray("Battery") << QByteArray("logBatteryLength") << QByteArray("0") << 360;
        QTest::newRow("battery length 200")
            << QByteArray("Battery") << QByteArray("logBatteryLength") << QByteArray("200") << 200;
        QTest::newRow("battery interval -1")
            << QByteArray("Battery") << QByteArray("logBatteryInterv") << QByteArray("-1") << 10;
        QTest::newRow("acc/mag length 0")
            << QByteArray("AccelrMagntr") << QByteArray("logAccMagLength") << QByteArray("0") << 1;
        QTest::newRow("acc/mag length 15")
            << QByteArray("AccelrMagntr") << QByteArray("logAccMagLength") << QByteArray("15") << 15;
        QTest::newRow("screenshot time -2")
            << QByteArray("Screenshot") << QByteArray("screenshotTime") << QByteArray("-2") << 1;
        QTest::newRow("screenshot time 5")
            << QByteArray("Screenshot") << QByteArray("screenshotTime") << QByteArray("5") << 5;
    }

    void logSettingsNumbers()
    {
        QFETCH(QByteArray, subGroup);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        // In INI text a backslash separates a subgroup from its key, so the row for the WAV length
        // becomes LogPathData\LogWAVELength=30 and is found as LogPathData/LogWAVELength inside
        // the group.
        auto s = ini("[LogLocalData]\n" + subGroup + "\\" + key + "=" + stored + "\n");
        CLogSettings log;
        log.load(s.get(), QStringLiteral("LogLocalData"));
        // Maps the stored key names to the getters, so one test body serves all the rows. A key
        // that is not listed would read as 0 from the hash, so a row for a new key needs its
        // getter added here.
        const QHash<QByteArray, int> got{
            {"LogWAVELength", log.logWAVELength()},       {"LogFftLength", log.logFftLength()},
            {"LogWAVEMode", log.logWAVEMode()},           {"logBatteryLength", log.logBatteryLength()},
            {"logBatteryInterv", log.logBatteryInterv()}, {"logAccMagLength", log.logAccMagLength()},
            {"screenshotTime", log.screenshotTime()}};
        QCOMPARE(got.value(key), expected);
    }

    // An empty text counts as no text: the comment keeps "before", while a text with content
    // replaces what was there.
    void logSettingsTexts()
    {
        CLogSettings log;
        log.setFftComment(QStringLiteral("before"));
        // The map returned by ini() is a temporary that lives until the end of this full
        // statement, so the raw pointer from get() stays valid for the whole load. Storing that
        // pointer for a later statement would leave it dangling.
        log.load(ini("[LogLocalData]\nLogPathData\\FftComment=\nLogPathData\\WavPrefix=REC\n").get(),
                 QStringLiteral("LogLocalData"));
        QCOMPARE(log.fftComment(), QStringLiteral("before"));
        QCOMPARE(log.wavPrefix(), QStringLiteral("REC"));
        log.load(ini("[LogLocalData]\nLogPathData\\FftComment=after\n").get(),
                 QStringLiteral("LogLocalData"));
        QCOMPARE(log.fftComment(), QStringLiteral("after"));
    }

    // Checks the layout that other readers of the file depend on, then loads it back. Nothing is
    // turned into INI text here: save and load work on the same map in memory.
    void logSettingsSaveLayoutRoundTripAndEquality()
    {
        CLogSettings log;
        log.setWavOutputDir(QStringLiteral("/data/wav"));
        log.setFftComment(QStringLiteral("comment, with comma"));
        log.setLogFftMode(HylLogMode(1));
        log.setWavTimeLog(HylLogMode(1));
        log.setLogWAVELength(10);
        log.setScreenshotTime(3);
        log.setLogAccMagLength(20);
        log.setLogBatteryInterv(7);
        log.setBatteryDir(QStringLiteral("/data/battery"));

        KvlSettingsMap s;
        log.save(&s, QStringLiteral("LogLocalData"));
        s.beginGroup(QStringLiteral("LogLocalData"));
        // The list is compared in order, and the names are expected sorted, not in the order in
        // which the record saves them.
        QCOMPARE(s.childGroups(), (QStringList{"AccelrMagntr", "Battery", "LogPathData", "Screenshot"}));
        // Every key of this record sits in a subgroup, so the group itself holds none.
        QCOMPARE(s.childKeys(), QStringList());
        // The counts add up to 11 + 3 + 3 + 4 = 21, the size of CLogSettings::keys(), so each key
        // of the table is written exactly once. A new key changes both places.
        const QList<QPair<QString, int>> counts{
            {"LogPathData", 11}, {"Screenshot", 3}, {"AccelrMagntr", 3}, {"Battery", 4}};
        for (const auto &c : counts) {
            s.beginGroup(c.first);
            QCOMPARE(s.childKeys().size(), c.second);
            s.endGroup();
        }
        // The group must be closed before the load, which names LogLocalData itself; left open,
        // the name would be looked up inside the group of the same name.
        s.endGroup();

        CLogSettings back;
        back.load(&s, QStringLiteral("LogLocalData"));
        QVERIFY(back == log);
        CLogSettings copy(back);
        QVERIFY(copy == log);
        // One changed number, 7 to 8, has to be enough to make the records unequal. The assignment
        // below then has a real difference to undo.
        copy.setLogBatteryInterv(8);
        QVERIFY(copy != log);
        copy = log;
        QVERIFY(copy == log);
    }

    // --- impulse and click detection ---------------------------------------------------------

    void impulseGroupWithOnlyThePrefix()
    {
        // Here the group exists, so missing keys are read by their own rules instead of being
        // skipped as in absentOrOtherCaseGroupChangesNothing(). Each getter shows which rule its
        // key follows.
        CImpDetectSettings imp;
        imp.load(ini("[ImpulseDetection]\nImpulsePrefix=Imp2\n").get(), QStringLiteral("ImpulseDetection"));
        QCOMPARE(imp.impulsePrefix(), QStringLiteral("Imp2"));
        QCOMPARE(imp.impulseOutputDir(), defaultDir());
        QCOMPARE(imp.impulseComment(), QString());
        QCOMPARE(imp.logImpulseMode(), HylLogMode(0));
        // Plain numbers have no fallback of their own, so without a stored value they become 0.
        QCOMPARE(imp.impDetectThresh(), 0);
        QCOMPARE(imp.impResetThresh(), 0);
        QCOMPARE(imp.impSPLBandThresh(), 0);
        QCOMPARE(imp.impAmbientLvl(), 0);
        QCOMPARE(imp.maxImpTime(), 0);
        QCOMPARE(imp.impUseAmbientLvl(), false);
        // These three do not fall to 0 when their keys are missing, unlike the plain numbers
        // above: they give the same 160, 10 and 50 that a new record is expected to have after
        // this load.
        QCOMPARE(imp.impSELThresh(), 160);
        QCOMPARE(imp.impPreDetect(), 10);
        QCOMPARE(imp.impPostDetect(), 50);
        // A fresh record has the history switched on, yet a missing flag reads as false, so
        // loading an existing group without this key turns it off.
        QCOMPARE(imp.isImpHistory(), false);
        // The log length sizes the impulse log's files: a missing one falls back to the default.
        QCOMPARE(imp.logImpulseLength(), uint16_t(1000));
    }

    // Each row writes a single line, so the two columns that don't belong to its key show the
    // values for missing keys: 160, 10 and 1000.
    void impulseNumbers_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("selThresh");
        QTest::addColumn<int>("preDetect");
        QTest::addColumn<int>("length");
        QTest::newRow("SEL threshold -5") << QByteArray("impSELThresh=-5") << 160 << 10 << 1000;
        // The SEL threshold must be at least 1. This row and the next sit on either side of that
        // limit: 0 gives 160, and 1 is taken as it is.
        QTest::newRow("SEL threshold 0") << QByteArray("impSELThresh=0") << 160 << 10 << 1000;
        QTest::newRow("SEL threshold 1") << QByteArray("impSELThresh=1") << 1 << 10 << 1000;
        // The pre-detect time separates three cases. An empty text leaves the 10, a stored 0 is a
        // proper value and is taken, and a text that is no number reads as 0.
        QTest::newRow("pre-detect empty") << QByteArray("impPreDetect=") << 160 << 10 << 1000;
        QTest::newRow("pre-detect 0") << QByteArray("impPreDetect=0") << 160 << 0 << 1000;
        QTest::newRow("pre-detect damaged") << QByteArray("impPreDetect=x1") << 160 << 0 << 1000;
        QTest::newRow("length 70000") << QByteArray("LogImpulseLength=70000") << 160 << 10 << 1000;
        // 4294967301 is 2^32 + 5. Keeping the low 32 bits would give 5; expecting 10 shows that
        // the number is refused and the old value stays.
        QTest::newRow("pre-detect beyond 32 bits")
            << QByteArray("impPreDetect=4294967301") << 160 << 10 << 1000;
        QTest::newRow("length 65536") << QByteArray("LogImpulseLength=65536") << 160 << 10 << 1000;
        // As an unsigned 16-bit number -1 would turn into 65535, a length that looks valid. It has
        // to fall back to 1000 instead.
        QTest::newRow("length -1") << QByteArray("LogImpulseLength=-1") << 160 << 10 << 1000;
    }

    void impulseNumbers()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, selThresh);
        QFETCH(int, preDetect);
        QFETCH(int, length);
        CImpDetectSettings imp;
        imp.load(ini("[ImpulseDetection]\n" + line + "\n").get(), QStringLiteral("ImpulseDetection"));
        QCOMPARE(imp.impSELThresh(), selThresh);
        QCOMPARE(imp.impPreDetect(), preDetect);
        QCOMPARE(int(imp.logImpulseLength()), length);
    }

    // The values are picked to differ from those of a new record, above all the history flag (true
    // when new) and the pre-detect time (10 when new). A field that save, load or a copy forgot
    // would show its default again.
    void impulseRoundTripAndCopies()
    {
        CImpDetectSettings imp;
        imp.setImpHistory(false);
        imp.setImpulseComment(QStringLiteral("night run"));
        imp.setLogImpulseMode(HylLogMode(1));
        imp.setLogImpulseLength(250);
        imp.setImpDetectThresh(25);
        imp.setImpPreDetect(0);
        imp.setImpUseAmbientLvl(true);
        imp.setMaxImpTime(300);
        auto s = ini("");
        imp.save(s.get(), QStringLiteral("ImpulseDetection"));
        s->beginGroup(QStringLiteral("ImpulseDetection"));
        // All 15 keys of the table lie directly in the group, with no subgroups as in the logging
        // record.
        QCOMPARE(s->childKeys().size(), 15);
        s->endGroup();

        CImpDetectSettings back;
        back.load(s.get(), QStringLiteral("ImpulseDetection"));
        // Runs the same checks on the loaded record and on a copy of it, so a field missing from
        // the copy constructor would show. The list itself holds copies of what is named in it.
        for (const CImpDetectSettings &r : {back, CImpDetectSettings(back)}) {
            QCOMPARE(r.isImpHistory(), false);
            QCOMPARE(r.impulseComment(), QStringLiteral("night run"));
            QCOMPARE(r.logImpulseMode(), HylLogMode(1));
            QCOMPARE(r.logImpulseLength(), uint16_t(250));
            QCOMPARE(r.impDetectThresh(), 25);
            QCOMPARE(r.impPreDetect(), 0);
            QCOMPARE(r.impUseAmbientLvl(), true);
            QCOMPARE(r.maxImpTime(), 300);
            QCOMPARE(r.bands().size(), size_t(40));
        }
        // Constructed first and assigned afterwards, so the assignment operator runs and not the
        // copy constructor. The new record starts with the history on, so false proves that the
        // flag was carried over.
        CImpDetectSettings assigned;
        assigned = back;
        QCOMPARE(assigned.isImpHistory(), false);
    }

    // One record goes through two loads and a save, which shows what a load resets and what it
    // leaves. The comment "kept" passes through all of it, first against an empty text and then
    // against a missing key.
    void clickSettings()
    {
        CClickDetectSettings click;
        click.setClickComment(QStringLiteral("kept"));
        // Three rules in one text: a number beyond 16 bits, an empty text and a plain mode. The
        // prefix is missing, so it keeps its default.
        click.load(ini("[ClickDetection]\nLogClickLength=70000\nClickComment=\nLogClickMode=1\n").get(),
                   QStringLiteral("ClickDetection"));
        // Beyond 16 bits: the length a missing key gives, not the low bits (4464).
        QCOMPARE(click.logClickLength(), uint16_t(1000));
        QCOMPARE(click.clickComment(), QStringLiteral("kept"));
        QCOMPARE(click.clickPrefix(), QStringLiteral("Click"));
        QCOMPARE(click.logClickMode(), HylLogMode(1));

        click.load(ini("[ClickDetection]\nLogClickLength=0\n").get(), QStringLiteral("ClickDetection"));
        QCOMPARE(click.logClickLength(), uint16_t(1000));
        // The first load set the mode to 1. This text has no mode key, so it goes back to 0:
        // values of an earlier load don't linger for plain numbers.
        QCOMPARE(click.logClickMode(), HylLogMode(0));

        click.setClickPrefix(QStringLiteral("Clk"));
        click.setLogClickLength(12);
        auto s = ini("");
        click.save(s.get(), QStringLiteral("ClickDetection"));
        CClickDetectSettings back;
        back.load(s.get(), QStringLiteral("ClickDetection"));
        QCOMPARE(back.clickPrefix(), QStringLiteral("Clk"));
        QCOMPARE(back.logClickLength(), uint16_t(12));
        QCOMPARE(back.clickComment(), QStringLiteral("kept"));
    }

    // --- filter and sound exposure -----------------------------------------------------------

    void filterScalingAndPrefix()
    {
        // Covers how the filter turns its fractions into whole numbers for the file, and how the
        // name passed as the last argument picks the key names: "AudioIrFilter" puts "Audio" in
        // front of each name checked here, while "SELSettings" leaves the names bare.
        auto s = ini("");
        CIRFilterPar def;
        def.save(s.get(), QStringLiteral("AudioIrFilter"), QStringLiteral("AudioIrFilter"));
        s->beginGroup(QStringLiteral("AudioIrFilter"));
        QCOMPARE(s->value("AudioFilterCutOffFreq").toInt(), 10);
        QCOMPARE(s->value("AudioFilterCenterFreq").toInt(), 50);
        QCOMPARE(s->value("AudioFilterPassBandRipple").toInt(), 10);
        // The attenuation is stored in tenths, so 80.0 becomes 800. The cut-off is stored in
        // hundredths, as the 0.125 further down shows, so the 10 above stands for 0.1.
        QCOMPARE(s->value("AudioFilterStopBandAtten").toInt(), 800);
        QCOMPARE(s->value("AudioFilterCoefScaleFactor").toInt(), 20);
        QCOMPARE(s->value("AudioDecRateCros").toInt(), 1);
        QCOMPARE(s->childKeys().size(), 15);
        // The bare name must not turn up beside the prefixed one, or two users of the same filter
        // type would find each other's keys.
        QVERIFY(!s->contains(QStringLiteral("FilterOrder")));
        s->endGroup();

        CIRFilterPar back;
        back.setDefault();
        // Moved away from the default so that equality with `def` can come only from the load.
        back.normCutOffFreq = 0.4f;
        back.load(s.get(), QStringLiteral("AudioIrFilter"), QStringLiteral("AudioIrFilter"));
        QVERIFY(back == def);
        QCOMPARE(back.stopBandAtten, 80.0f);

        CIRFilterPar odd;
        odd.normCutOffFreq = 0.125f;
        odd.passBandRipple = 0.25f;
        odd.order = 6;
        odd.save(s.get(), QStringLiteral("Nested"), QStringLiteral("SELSettings"));
        s->beginGroup(QStringLiteral("Nested"));
        // Saving rounds to the stored step, with a half going up: 0.125 × 100 = 12.5 is written as
        // 13, and the ripple 0.25 × 10 = 2.5 as 3.
        QCOMPARE(s->value("FilterCutOffFreq").toInt(), 13);
        QCOMPARE(s->value("FilterPassBandRipple").toInt(), 3);
        QCOMPARE(s->value("FilterOrder").toInt(), 6);
        QVERIFY(!s->contains(QStringLiteral("AudioFilterOrder")));
        s->endGroup();
        CIRFilterPar oddBack;
        oddBack.load(s.get(), QStringLiteral("Nested"), QStringLiteral("SELSettings"));
        // The rounding is not undone by loading: 13 / 100 gives 0.13 and 3 / 10 gives 0.3, so a
        // fraction finer than the step does not survive a round trip. The order is stored unscaled
        // and comes back exactly.
        QCOMPARE(oddBack.normCutOffFreq, 0.13f);
        QCOMPARE(oddBack.passBandRipple, 0.3f);
        QCOMPARE(oddBack.order, 6u);
    }

    // Each body holds several lines of one group. The rows test the cut-off around its lower limit
    // of 20, the flag stored as a number, and the order.
    void filterLoadRules_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("seCutOff");
        QTest::addColumn<bool>("decRateCros");
        QTest::addColumn<uint>("order");
        // A cut-off below 20 is raised to 20, so 5 and 19 give the same result and 21 passes
        // unchanged. The flag stored as 2 reads as true: any nonzero number would do for a
        // QVariant conversion.
        QTest::newRow("cut-off 5") << QByteArray("SEcutOffFreq=5\nDecRateCros=2\nFilterOrder=4") << 20 << true
                                   << 4u;
        QTest::newRow("cut-off 19") << QByteArray("SEcutOffFreq=19\nDecRateCros=0\nFilterOrder=4") << 20
                                    << false << 4u;
        QTest::newRow("cut-off 21") << QByteArray("SEcutOffFreq=21\nDecRateCros=1\nFilterOrder=8") << 21
                                    << true << 8u;
        // The unrelated key makes the group exist, so the filter is read and each of its keys
        // counts as missing.
        QTest::newRow("empty group") << QByteArray("Unrelated=1") << 20 << false << 0u;
        // The order is unsigned, so a converted -4 would be a huge number. It must read as 0, and
        // the text "yes" is no flag and reads as false.
        QTest::newRow("damaged") << QByteArray("SEcutOffFreq=abc\nDecRateCros=yes\nFilterOrder=-4") << 20
                                 << false << 0u;
    }

    void filterLoadRules()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, seCutOff);
        QFETCH(bool, decRateCros);
        QFETCH(uint, order);
        CIRFilterPar f;
        f.load(ini("[F]\n" + body + "\n").get(), QStringLiteral("F"), QStringLiteral("SELSettings"));
        QCOMPARE(f.cutOffFreq(), seCutOff);
        QCOMPARE(f.decRateCros, decRateCros);
        QCOMPARE(f.order, order);
    }

    // Every key of a record's table reads a text as QVariant converts it (the low bits of a number beyond
    // the field's type), and notes what is not a number or a flag.
    void numberAndFlagTexts_data()
    {
        // The bool columns say whether the signed, unsigned and flag reads accept the text without
        // a note. They say nothing about the value, which the test works out from QVariant itself.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("signedRead");
        QTest::addColumn<bool>("unsignedRead");
        QTest::addColumn<bool>("flagRead");
        QTest::newRow("empty") << QByteArray() << true << true << true;
        QTest::newRow("12") << QByteArray("12") << true << true << false;
        QTest::newRow("spaces and sign") << QByteArray(" +12 ") << true << true << false;
        QTest::newRow("-1") << QByteArray("-1") << true << false << false;
        QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << true << true << false;
        // 4294967298 is 2^32 + 2 and yet is accepted by both number reads: these keys are not tied
        // to a field's range. numbersBeyondTheirField() covers the keys that are.
        QTest::newRow("beyond unsigned 32 bits") << QByteArray("4294967298") << true << true << false;
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << false << false << false;
        QTest::newRow("digits then text") << QByteArray("12abc") << false << false << false;
        QTest::newRow("exponent") << QByteArray("1e3") << false << false << false;
        QTest::newRow("0") << QByteArray("0") << true << true << true;
        QTest::newRow("1") << QByteArray("1") << true << true << true;
        QTest::newRow("TRUE") << QByteArray("TRUE") << false << false << true;
        // Case and surrounding white space, a tab included, do not matter for a flag.
        QTest::newRow("fAlSe, spaced") << QByteArray("  fAlSe\t") << false << false << true;
        QTest::newRow("tru") << QByteArray("tru") << false << false << false;
        QTest::newRow("trues") << QByteArray("trues") << false << false << false;
        // The bytes C5 BF are the UTF-8 form of the long s, which Unicode case folding turns into
        // a plain s. A comparison that folds case fully would take this for "false", so the row
        // demands a plain one. The literal is split because the e would otherwise be read as a
        // further hex digit of \xBF.
        QTest::newRow("long s") << QByteArray("fal\xC5\xBF"
                                              "e")
                                << false << false << false;
        QTest::newRow("yes") << QByteArray("yes") << false << false << false;
    }

    void numberAndFlagTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, signedRead);
        QFETCH(bool, unsignedRead);
        QFETCH(bool, flagRead);
        // The same text goes under all five keys, so one load shows how each kind of read treats
        // it.
        QByteArray body = "[G]\n";
        for (const char *key : {"i", "u", "n", "p", "f"})
            body += key + ("=" + text + "\n");
        auto s = ini(body);
        Read read;
        QVERIFY(readTable().load(read, s.get(), QStringLiteral("G")));
        // The expected values come from converting the stored variant directly, so the table is
        // held to QVariant's own result, odd texts included.
        const QVariant stored = s->value(QStringLiteral("G/i"));
        QCOMPARE(read.i, qint64(stored.toInt()));
        QCOMPARE(read.u, qint64(stored.toUInt()));
        // The two conditional reads part ways on an empty text: the one that needs content leaves
        // -7, while the one that needs the key alone reads it as 0.
        QCOMPARE(read.ifNotEmpty, stored.toString().isEmpty() ? -7 : qint64(stored.toInt()));
        QCOMPARE(read.ifPresent, qint64(stored.toInt()));
        QCOMPARE(read.flag, stored.toBool());
        QStringList noted;
        for (const KvlSettingsMap::Note &note : s->notes())
            noted << note.key;
        // Built in the order of the table, i, u, n, p, f, since the lists are compared in order.
        // The keys n and p are signed reads too and so share the verdict of i.
        QStringList expected;
        if (!signedRead)
            expected << QStringLiteral("G/i");
        if (!unsignedRead)
            expected << QStringLiteral("G/u");
        if (!signedRead)
            expected << QStringLiteral("G/n") << QStringLiteral("G/p");
        if (!flagRead)
            expected << QStringLiteral("G/f");
        QCOMPARE(noted, expected);
    }

    // A number beyond the field of a key that the builders make is not taken: it reads as a missing key
    // (0, the replacement of a key that must be at least 1, or the value as it was where only a value that
    // is there is read), and is noted. What the writer writes for a value of the field reads as that value.
    void numbersBeyondTheirField_data()
    {
        // The last column holds the full text of the expected note, or an empty string where the
        // value must be taken without one.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("problem");
        // The templates spell out the range of each field type; %1 stands for the key. The signed
        // ones name their key directly, since a single field of each such type exists.
        const QString of16 = QStringLiteral("[G] %1 is not a number from 0 to 65535");
        const QString ofSigned16 = QStringLiteral("[G] s16 is not a number from -32768 to 32767");
        const QString ofSigned32 = QStringLiteral("[G] s32 is not a number from -2147483648 to 2147483647");
        const QString ofUnsigned32 = QStringLiteral("[G] %1 is not a number from 0 to 4294967295");
        QTest::newRow("16 bits, greatest")
            << QByteArray("u16") << QByteArray("65535") << qint64(65535) << QString();
        QTest::newRow("16 bits, 70000")
            << QByteArray("u16") << QByteArray("70000") << qint64(0) << of16.arg("u16");
        QTest::newRow("16 bits, 65536")
            << QByteArray("u16") << QByteArray("65536") << qint64(0) << of16.arg("u16");
        QTest::newRow("16 bits, -1") << QByteArray("u16") << QByteArray("-1") << qint64(0) << of16.arg("u16");
        // 4294967297 is 2^32 + 1, whose low bits are 1, a number that would fit the field.
        // Expecting 0 shows that the range is checked before anything is cut off.
        QTest::newRow("16 bits, beyond 32")
            << QByteArray("u16") << QByteArray("4294967297") << qint64(0) << of16.arg("u16");
        QTest::newRow("enum of 16 bits, 70000")
            << QByteArray("mode") << QByteArray("70000") << qint64(0) << of16.arg("mode");
        QTest::newRow("signed 16 bits, least")
            << QByteArray("s16") << QByteArray("-32768") << qint64(-32768) << QString();
        QTest::newRow("signed 16 bits, 32768")
            << QByteArray("s16") << QByteArray("32768") << qint64(0) << ofSigned16;
        // 4294967295 is the unsigned 32-bit form of -1, which is what a key stored as UInt writes
        // for it. It has to be read as -1, not refused as beyond 16 bits.
        QTest::newRow("signed 16 bits written unsigned")
            << QByteArray("s16") << QByteArray("4294967295") << qint64(-1) << QString();
        // 4294901760 is 2^32 - 65536, so its signed form is -65536. That lies below -32768, and
        // the number is refused even after being taken as signed.
        QTest::newRow("signed 16 bits, unsigned form beyond")
            << QByteArray("s16") << QByteArray("4294901760") << qint64(0) << ofSigned16;
        QTest::newRow("signed 32 bits written unsigned")
            << QByteArray("s32") << QByteArray("2147483648") << qint64(-2147483648LL) << QString();
        QTest::newRow("signed 32 bits, beyond")
            << QByteArray("s32") << QByteArray("99999999999") << qint64(0) << ofSigned32;
        QTest::newRow("signed 32 bits, beyond below")
            << QByteArray("s32") << QByteArray("-2147483649") << qint64(0) << ofSigned32;
        // The reverse of the signed rows: u32Int is stored as Int, so its greatest value may stand
        // in the file as -1 and must come back as 4294967295.
        QTest::newRow("unsigned 32 bits written signed")
            << QByteArray("u32Int") << QByteArray("-1") << qint64(4294967295LL) << QString();
        QTest::newRow("unsigned 32 bits, greatest")
            << QByteArray("u32Int") << QByteArray("4294967295") << qint64(4294967295LL) << QString();
        QTest::newRow("unsigned 32 bits, 2^32")
            << QByteArray("u32Int") << QByteArray("4294967296") << qint64(0) << ofUnsigned32.arg("u32Int");
        QTest::newRow("unsigned 32 bits read unsigned, 2^32")
            << QByteArray("u32UInt") << QByteArray("4294967296") << qint64(0) << ofUnsigned32.arg("u32UInt");
        // This is 2^64 - 1, which does not fit a signed 64-bit number. A check made in signed
        // arithmetic would see -1, so the row guards the upper end of the unsigned read.
        QTest::newRow("unsigned 32 bits read unsigned, beyond 64 bits signed")
            << QByteArray("u32UInt") << QByteArray("18446744073709551615") << qint64(0)
            << ofUnsigned32.arg("u32UInt");
        // A key read when present keeps the value it had, here the 5 from Fields, where a plain
        // key would drop to 0.
        QTest::newRow("read when present, 70000")
            << QByteArray("present") << QByteArray("70000") << qint64(5) << of16.arg("present");
        // A number out of range gets the same replacement, 7, as one below the minimum would.
        QTest::newRow("at least 1, 70000")
            << QByteArray("least") << QByteArray("70000") << qint64(7) << of16.arg("least");
        QTest::newRow("at least 1, 65536")
            << QByteArray("least") << QByteArray("65536") << qint64(7) << of16.arg("least");
        QTest::newRow("at least 1, 9") << QByteArray("least") << QByteArray("9") << qint64(9) << QString();
    }

    void numbersBeyondTheirField()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, text);
        QFETCH(qint64, value);
        QFETCH(QString, problem);
        auto s = ini("[G]\n" + key + "=" + text + "\n");
        // Every field starts at 5 and no row stores 5, so a result of 0 or 7 was written by the
        // load.
        Fields fields;
        QVERIFY(fieldTable().load(fields, s.get(), QStringLiteral("G")));
        QCOMPARE(fields.value(key), value);
        QStringList problems;
        for (const KvlSettingsMap::Note &note : s->notes()) {
            problems << note.problem;
            // Kept: a save writes the line back as it stands.
            QCOMPARE(note.key, QStringLiteral("G/") + QString::fromLatin1(key));
        }
        // Compares the whole list, so a second note for the same line would fail as well as a
        // missing one.
        QCOMPARE(problems, problem.isEmpty() ? QStringList() : QStringList{problem});
    }

    // Every value of each field comes back as it was written, read from the settings as written and from the
    // text of the file they make: none is noted.
    void writtenNumbersReadBack_data()
    {
        // Whole records are used as rows, so each load and save covers all eight fields together.
        QTest::addColumn<Fields>("written");
        Fields least;
        least.u16 = 0;
        least.s16 = std::numeric_limits<int16_t>::min();
        least.s32 = std::numeric_limits<int32_t>::min();
        least.u32Int = 0;
        least.u32UInt = 0;
        least.present = 0;
        // The smallest value this key accepts. A 0 would be replaced by 7 on reading and could not
        // come back as written.
        least.least = 1;
        least.mode = HylLogMode(0);
        QTest::newRow("least") << least;
        Fields greatest;
        greatest.u16 = std::numeric_limits<uint16_t>::max();
        greatest.s16 = std::numeric_limits<int16_t>::max();
        greatest.s32 = std::numeric_limits<int32_t>::max();
        greatest.u32Int = std::numeric_limits<uint32_t>::max();
        greatest.u32UInt = std::numeric_limits<uint32_t>::max();
        greatest.present = std::numeric_limits<uint16_t>::max();
        greatest.least = std::numeric_limits<uint16_t>::max();
        greatest.mode = HylLogMode(std::numeric_limits<uint16_t>::max());
        QTest::newRow("greatest") << greatest;
        Fields minusOne = greatest;
        minusOne.s16 = -1;
        minusOne.s32 = -1;
        // 2^31, one past the greatest int32_t and so the first value whose signed form is
        // negative. The cast comes before the addition, because adding 1 to the signed maximum
        // would overflow.
        minusOne.u32Int = uint32_t(std::numeric_limits<int32_t>::max()) + 1;
        QTest::newRow("-1 and 2^31") << minusOne;
    }

    void writtenNumbersReadBack()
    {
        QFETCH(Fields, written);
        KvlSettingsMap saved;
        fieldTable().save(written, &saved, QStringLiteral("G"));
        // Makes the text of a file from the saved values. Numbers that were typed variants in the
        // map become plain text on this way, which is the form a later load meets.
        const QByteArray text = KvlSettingsFile().merged(saved.values(), false, {});
        auto fromText = ini(text);
        // Loads from the map as saved and from the text parsed anew, since the reads have to cope
        // with typed numbers as well as with text.
        for (KvlSettingsMap *s : {&saved, fromText.get()}) {
            Fields back;
            back.present = 5;
            QVERIFY(fieldTable().load(back, s, QStringLiteral("G")));
            for (const QByteArray key :
                 {"u16", "s16", "s32", "u32Int", "u32UInt", "present", "least", "mode"})
                QCOMPARE(back.value(key), written.value(key));
            // A note here would mean that the writer produced something the reader objects to. The
            // text is given as the message, so a failure shows the file at fault.
            QVERIFY2(s->notes().isEmpty(), text.constData());
        }
    }

    void missingKeysRead()
    {
        // Flags and plain numbers read as false and 0; the reads that take a value only when there is one
        // leave what was there; nothing is noted.
        auto s = ini("[G]\nother=1\n");
        Read read;
        // The flag starts as false in Read, so it is set first; otherwise the comparison below
        // could not tell a reset from no action.
        read.flag = true;
        // The load reports true although none of its keys is there: the group exists through the
        // unrelated key, and that is enough.
        QVERIFY(readTable().load(read, s.get(), QStringLiteral("G")));
        QCOMPARE(read.i, 0);
        QCOMPARE(read.u, 0);
        QCOMPARE(read.ifNotEmpty, -7);
        QCOMPARE(read.ifPresent, -7);
        QCOMPARE(read.flag, false);
        QVERIFY(s->notes().isEmpty());
    }

    // Three loads into one record walk through the limits. The first uses values outside them, the
    // second the zero and 16-bit cases, the third values that are taken unchanged.
    void soundExposureLoadRules()
    {
        CSELSettings sel;
        sel.setSEPrefix(QStringLiteral("kept"));
        sel.load(ini("[SELSettings]\nSEtimeInterval=150\nSEMaxKeepInterv=500\nSELThreshold=0\nSEPkThresh=-3\n"
                     "SEPrefix=\nSEtimeWindow=-7\nLogSELength=0\n")
                     .get(),
                 QStringLiteral("SELSettings"));
        // Too large values are cut to the upper limit, 150 to 100 and 500 to 300, while thresholds
        // below 1 are replaced by 160.
        QCOMPARE(sel.timeInterval(), 100);
        QCOMPARE(sel.maxKeepInterv(), 300);
        QCOMPARE(sel.SELThreshold(), 160);
        QCOMPARE(sel.pkThresh(), 160);
        QCOMPARE(sel.SEPrefix(), QStringLiteral("kept"));
        // The time window has no limits on loading, so a negative number passes as it is.
        QCOMPARE(sel.timeWindow(), -7);
        QCOMPARE(sel.isInfinitKeepInterv(), false);
        QCOMPARE(sel.m_timeWindowUnits, 0);
        // The SEL logger splits files by this length and the statistics divide by the interval.
        QCOMPARE(sel.logSELength(), uint16_t(1));
        sel.load(ini("[SELSettings]\nSEtimeInterval=0\nLogSELength=65536\n").get(),
                 QStringLiteral("SELSettings"));
        // A zero interval gives 10, but that is a replacement and not a lower limit: the third
        // load shows that 4 is accepted.
        QCOMPARE(sel.timeInterval(), 10);
        QCOMPARE(sel.logSELength(), uint16_t(1));
        sel.load(ini("[SELSettings]\nSEtimeInterval=4\nLogSELength=15\n").get(),
                 QStringLiteral("SELSettings"));
        QCOMPARE(sel.timeInterval(), 4);
        QCOMPARE(sel.logSELength(), uint16_t(15));
    }

    // The SEL record contains a filter, which is saved as a group inside the record's own group.
    // The test checks that layout, the loaded result and a copy, and then a file without the
    // nested group.
    void soundExposureRoundTripWithNestedFilter()
    {
        CSELSettings sel;
        sel.setSoundExposureOutputDir(QStringLiteral("/data/sel"));
        sel.setSEPrefix(QStringLiteral("SE"));
        sel.setLogSoundExposureMode(HylLogMode(1));
        sel.setLogSELength(30);
        sel.setSELThreshold(150);
        sel.m_timeWindow = 60;
        // IRFilterPar() gives access to the record's own filter, so these assignments change what
        // the save below writes.
        sel.IRFilterPar().seCutOffFreq = 40;
        sel.IRFilterPar().normCutOffFreq = 0.25f;
        sel.IRFilterPar().irType = 2;

        auto s = ini("");
        sel.save(s.get(), QStringLiteral("SELSettings"));
        s->beginGroup(QStringLiteral("SELSettings"));
        // The filter is the one subgroup; together with the 11 plain keys it makes up the 12
        // entries of CSELSettings::keys().
        QCOMPARE(s->childGroups(), QStringList{QStringLiteral("SEIRFiler")});
        QCOMPARE(s->childKeys().size(), 11);
        QCOMPARE(s->value("SEIRFiler/SEcutOffFreq").toInt(), 40);
        s->endGroup();

        CSELSettings back;
        back.load(s.get(), QStringLiteral("SELSettings"));
        // The casts select the comparison of the base type, so this line covers the values held in
        // SSELSettings. The filter and the texts are checked on their own.
        QVERIFY(static_cast<const SSELSettings &>(back) == static_cast<const SSELSettings &>(sel));
        QCOMPARE(back.IRFilterPar().irType, 2);
        const CSELSettings copy(back);
        QCOMPARE(copy.soundExposureOutputDir(), QStringLiteral("/data/sel"));
        QCOMPARE(copy.SEPrefix(), QStringLiteral("SE"));
        QCOMPARE(copy.logSoundExposureMode(), HylLogMode(1));
        QCOMPARE(copy.logSELength(), uint16_t(30));
        QCOMPARE(copy.SELThreshold(), 150);

        // Without the nested group the record's filter stays as it was.
        CSELSettings noFilter;
        // 33 lies above the limit of 20 and differs from the value a missing cut-off key gives, so
        // it shows that the nested filter was not read at all.
        noFilter.IRFilterPar().seCutOffFreq = 33;
        noFilter.load(ini("[SELSettings]\nSEtimeWindow=5\n").get(), QStringLiteral("SELSettings"));
        QCOMPARE(noFilter.IRFilterPar().cutOffFreq(), 33);
        QCOMPARE(noFilter.IRFilterPar().irType, 1);
        QCOMPARE(noFilter.timeWindow(), 5);
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file
// included after it is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSettingsRecords)
#include "tst_settingsrecords.moc"
