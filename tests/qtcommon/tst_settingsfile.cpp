// Settings files read and merged back line by line: values decoded and encoded as QSettings' INI form does
// (QSettings itself is the reference), lines kept byte for byte, held keys, UTF-16, and the save's backup.
#include <QtTest>

#include <QDateTime>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <random>

#include "qtcommon/settings/KvlSettingsFile.h"
#include "qtcommon/settings/KvlSettingsTable.h"
#include "support/FullDisk.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void readsAsQSettings_data();
    void readsAsQSettings();
    void groupHeadersReadAsQSettings_data();
    void groupHeadersReadAsQSettings();
    void streamsOfOtherKindsReadAsTheirText_data();
    void streamsOfOtherKindsReadAsTheirText();
    void writesAsQSettings_data();
    void writesAsQSettings();
    void byteOrderMarkCharacterReadsBack_data();
    void byteOrderMarkCharacterReadsBack();
    void writesKeysAsQSettings_data();
    void writesKeysAsQSettings();
    void mergeKeepsWhatDidNotChange();
    void newKeysGoWhereTheirGroupStands_data();
    void newKeysGoWhereTheirGroupStands();
    void baselineAndHeldKeys();
    void keysNotTakenInStayInGroupsWrittenWhole();
    void keysNotTakenInAreNamed();
    void groupWrittenWholeAsReadKeepsItsLines();
    void oddKeysAreWrittenWhereTheyStand_data();
    void oddKeysAreWrittenWhereTheyStand();
    void utf16();
    void savedTextIsReadInItsEncoding_data();
    void savedTextIsReadInItsEncoding();
    void saveKeepsOneBackup();
    void fullDiskLeavesTheFileAndItsBackup();
    void mapReachesKeysAsQSettings();
    void groupWalkFindsWhatEachLookUpFinds_data();
    void groupWalkFindsWhatEachLookUpFinds();
    void valuesActAsASortedMap();
    void fewSortedKeysBeforeKeysInOrder_data();
    void fewSortedKeysBeforeKeysInOrder();
    void sortingRunsIsAStableSort_data();
    void sortingRunsIsAStableSort();
    void arenaStringsAreStringsOfTheirOwn();
    void repeatedKeysReadAsTheirLastLine();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestSettingsFile::readsAsQSettings_data()
{
    QTest::addColumn<QByteArray>("value");
    // Where the line ends differently: QSettings goes on reading the next line into the value. And a plain
    // value (no quote, escape or comma), decoded on its own as QString::fromUtf8 decodes it: a sequence cut
    // off at its end reads as U+FFFD, which QSettings drops.
    QTest::addColumn<QString>("notAsQSettings");
    QTest::newRow("plain") << QByteArray("hello world") << QString();
    QTest::newRow("spaces around") << QByteArray("   padded  \t") << QString();
    QTest::newRow("number") << QByteArray("4321x") << QString();
    QTest::newRow("quoted with separators") << QByteArray("\"a;b,c=d\"  ") << QString();
    QTest::newRow("comment after") << QByteArray("x ; comment") << QString();
    QTest::newRow("list") << QByteArray("a, b ,c") << QString();
    QTest::newRow("quoted list items") << QByteArray("\" a \", \"b,c\"") << QString();
    QTest::newRow("escapes") << QByteArray("\\t\\n\\\\\\\"\\x41\\101\\q end") << QString();
    QTest::newRow("hex escape at end") << QByteArray("ab\\x4") << QString();
    QTest::newRow("backslash at end") << QByteArray("ab\\") << QStringLiteral("ab");
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << QString();
    QTest::newRow("not utf-8") << QByteArray("ab\xff\xfe\x01") << QString();
    QTest::newRow("utf-8 cut off") << QByteArray("ab\xe2\x82") << QString::fromUtf8("ab\xe2\x82");
    QTest::newRow("utf-8 surrogate") << QByteArray("\xed\xa0\x80x") << QString();
    QTest::newRow("overlong utf-8") << QByteArray("\xc0\xafx") << QString();
    QTest::newRow("byte-order mark first") << QByteArray("\xef\xbb\xbfx") << QString();
    QTest::newRow("byte-order mark after an escape") << QByteArray("\\xf\xef\xbb\xbftm") << QString();
    QTest::newRow("byte-order mark after a quote") << QByteArray("\"a\"\xef\xbb\xbftm") << QString();
    // Dropped first: what follows is read as the value's start.
    QTest::newRow("byte-order mark before at-at") << QByteArray("\xef\xbb\xbf@@x") << QString();
    QTest::newRow("byte-order mark before a byte array")
        << QByteArray("\xef\xbb\xbf@ByteArray(xyz)") << QString();
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QString();
    QTest::newRow("at-at") << QByteArray("@@x") << QString();
    // Written for a list item that begins with '@': read back without the first one.
    QTest::newRow("list with an at-at item") << QByteArray("a, @@b") << QString();
    QTest::newRow("invalid") << QByteArray("@Invalid()") << QString();
    QTest::newRow("byte array") << QByteArray("@ByteArray(xyz)") << QString();
    QTest::newRow("date time") << QByteArray(
        "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x15\\x1\\x87\\xfb\\xa8\\0)")
                               << QString();
    QTest::newRow("old variant") << QByteArray("@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0\\x5)") << QString();
    QTest::newRow("unterminated quote") << QByteArray("\"open") << QStringLiteral("open");
    // Only spaces and tabs come off a value's start: a vertical tab or a form feed is its first character.
    QTest::newRow("vertical tab first") << QByteArray("\vx") << QString();
    QTest::newRow("form feed after blanks") << QByteArray(" \t\fx") << QString();
    QTest::newRow("vertical tab before a list") << QByteArray("\v,") << QString();
    QTest::newRow("vertical tab last") << QByteArray("x\v") << QString();
    QTest::newRow("form feed alone") << QByteArray("\f") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

// What the records read is what QSettings would have given them.
void TestSettingsFile::readsAsQSettings()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, notAsQSettings);
    const QByteArray text = "[G]\nk=" + value + "\nnext=1\n";
    QVERIFY(writeFile(path("in.ini"), text));
    const QVariant expected = QSettings(path("in.ini"), QSettings::IniFormat).value("G/k");
    const KvlSettingsFile file = KvlSettingsFile::fromBytes(text, path("in.ini"));
    QCOMPARE(file.values().value("G/k"), notAsQSettings.isNull() ? expected : QVariant(notAsQSettings));
    QCOMPARE(file.values().value("G/next"), QVariant(QStringLiteral("1")));
    // The same as a last line without a break, in bytes only referred to that end right after it: the line
    // is read up to the end of the text and not beyond.
    const QByteArray last = "[G]\nnext=1\nk=" + value;
    const std::vector<char> exact(last.begin(), last.end());
    const KvlSettingsFile atEnd = KvlSettingsFile::fromBytes(
        QByteArray::fromRawData(exact.data(), qsizetype(exact.size())), path("in.ini"));
    QCOMPARE(atEnd.values().value("G/k"), file.values().value("G/k"));

    // Written over, the line reads as what was written: nothing of the old value stays before the new one.
    KvlSettingsFile::Values edited = file.values();
    edited["G/k"] = QStringLiteral("new");
    const KvlSettingsFile again = KvlSettingsFile::fromBytes(file.merged(edited, false, {}), path("in.ini"));
    QCOMPARE(again.values().value("G/k"), QVariant(QStringLiteral("new")));
    // And written over with the value less a vertical tab or form feed around it ("x" for "x\v"), which is
    // another value: the line is rewritten, not taken for one that says it already.
    const QString read = file.values().value("G/k").toString();
    if (file.values().value("G/k").typeId() == QMetaType::QString && read.trimmed() != read) {
        edited["G/k"] = read.trimmed();
        const KvlSettingsFile trimmed
            = KvlSettingsFile::fromBytes(file.merged(edited, false, {}), path("in.ini"));
        QCOMPARE(trimmed.values().value("G/k"), edited.value("G/k"));
    }
}

void TestSettingsFile::groupHeadersReadAsQSettings_data()
{
    QTest::addColumn<QByteArray>("header");
    // Whether the line is named among what could not be read (as the status line tells the user).
    QTest::addColumn<bool>("named");
    QTest::newRow("plain") << QByteArray("[G]") << false;
    QTest::newRow("spaces inside") << QByteArray("[ G ]") << false;
    QTest::newRow("comment after") << QByteArray("[G] ; the north array") << false;
    // A ';' outside quotes begins a comment there too: the header is cut short, and its "]" is gone.
    QTest::newRow("comment inside") << QByteArray("[G ; the north array]") << true;
    QTest::newRow("semicolon inside") << QByteArray("[G;x]") << true;
    QTest::newRow("semicolon without a close") << QByteArray("[G;x") << true;
    QTest::newRow("quoted semicolon") << QByteArray("[\"G;x\"]") << false;
    QTest::newRow("escaped semicolon") << QByteArray("[G\\;x]") << false;
    QTest::newRow("no close") << QByteArray("[G") << true;
    QTest::newRow("tab before") << QByteArray("\t[G]") << false;
    // Only spaces and tabs may stand before a header: after a vertical tab or a form feed the line is a
    // key's, here one without a value, which is no entry.
    QTest::newRow("vertical tab before") << QByteArray("\v[G]") << true;
    QTest::newRow("form feed before") << QByteArray("\f[G]") << true;
    QTest::newRow("form feed before a key") << QByteArray("\f[G]=v") << false;
}

// A hand-edited header names the group QSettings reads there, so that the keys below it are found where the
// program looks for them.
void TestSettingsFile::groupHeadersReadAsQSettings()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, named);
    const QByteArray text = "top=0\n" + header + "\nk=1\n[H]\nm=2\n";
    QVERIFY(writeFile(path("in.ini"), text));
    QSettings reference(path("in.ini"), QSettings::IniFormat);
    const KvlSettingsFile file = KvlSettingsFile::fromBytes(text, path("in.ini"));
    const KvlSettingsMap map(file.values());
    QCOMPARE(map.allKeys(), reference.allKeys());
    for (const QString &key : reference.allKeys())
        QCOMPARE(map.value(key), reference.value(key));
    QCOMPARE(file.problems().join(u'|').contains(QStringLiteral("line 2 ")), named);
    // Kept as it stands.
    QCOMPARE(file.merged(file.values(), false, {}), text);
}

// Values kept in a stream of a kind no settings hold, or that cannot be read, read as their text, which no
// record takes for a number, flag or date; the line's neighbours read as before. A list or map claiming two
// billion items must not reserve room for them, and a picture must not need a GUI.
void TestSettingsFile::streamsOfOtherKindsReadAsTheirText_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("list of two billion") << QByteArray("@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
    QTest::newRow("map of two billion") << QByteArray("@Variant(\\0\\0\\0\\b\\x7f\\xff\\xff\\xff)");
    QTest::newRow("date and time that is a list")
        << QByteArray("@DateTime(\\0\\0\\0\\t\\0\\x7f\\xff\\xff\\xff)");
    QTest::newRow("bitmap") << QByteArray("@Variant(\\0\\0\\0I\\0\\0\\0\\0)");
    QTest::newRow("date and time that is a bitmap")
        << QByteArray("@DateTime(\\0\\0\\x10\\x9\\0\\0\\0\\0\\0)");
    QTest::newRow("unknown type") << QByteArray("@Variant(\\0\\0\\x1\\0\\0\\0\\0\\0)");
    QTest::newRow("date and time cut short") << QByteArray("@DateTime(\\0\\0\\0\\x10\\0\\0\\0)");
    QTest::newRow("number cut short") << QByteArray("@Variant(\\0\\0\\0\\x2\\0)");
    QTest::newRow("no type") << QByteArray("@Variant(\\0)");
    QTest::newRow("bytes claiming two gigabytes")
        << QByteArray("@Variant(\\0\\0\\0\\f\\x7f\\xff\\xff\\xfex)");
    QTest::newRow("text claiming two gigabytes") << QByteArray("@Variant(\\0\\0\\0\\n\\x7f\\xff\\xff\\xfex)");
    // A zone's name is the name of a file the zone is read from.
    QTest::newRow("date and time in a zone that is a path") << QByteArray(
        "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x15\\x1\\x87\\xfb\\xa8\\x3\\0\\0\\0\\xe"
        "\\0.\\0.\\0/\\0.\\0.\\0/\\0x)");
    QTest::newRow("date and time in a zone cut short") << QByteArray(
        "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x15\\x1\\x87\\xfb\\xa8\\x3\\0\\0\\0\\f)");
    // Local time, UTC, an offset and a zone are 0 to 3: another number made a date and time that claimed a
    // zone it did not have, and was written as one that reads back as no date at all.
    QTest::newRow("date and time told as 4")
        << QByteArray("@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x15\\x1\\x87\\xfb\\xa8\\x4)");
    QTest::newRow("date and time told as '?'")
        << QByteArray("@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x15\\x1\\x87\\xfb\\xa8?x1)");
    QTest::newRow("date and time told as -1")
        << QByteArray("@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\x15\\x1\\x87\\xfb\\xa8\\xff)");
}

void TestSettingsFile::streamsOfOtherKindsReadAsTheirText()
{
    QFETCH(QByteArray, value);
    const QByteArray text = "[G]\nk=" + value + "\nnext=1\n";
    const KvlSettingsFile file = KvlSettingsFile::fromBytes(text, path("in.ini"));
    const QVariant read = file.values().value("G/k");
    QCOMPARE(read.metaType().id(), QMetaType::QString);
    QVERIFY(read.toString().startsWith(QLatin1String(value.left(value.indexOf('(') + 1))));
    QVERIFY(read.toString().endsWith(u')'));
    QCOMPARE(file.values().value("G/next"), QVariant(QStringLiteral("1")));
}

void TestSettingsFile::writesAsQSettings_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("int") << QVariant(-42);
    QTest::newRow("uint") << QVariant(4000000000u);
    QTest::newRow("long long") << QVariant(qlonglong(-5000000000));
    QTest::newRow("unsigned long long") << QVariant(qulonglong(18000000000000000000u));
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("double") << QVariant(0.1);
    QTest::newRow("text") << QVariant(QStringLiteral("plain text"));
    QTest::newRow("text to quote") << QVariant(QStringLiteral(" a;b,c=d \"q\" \\ "));
    QTest::newRow("controls") << QVariant(QString::fromUtf8("\t\n\r\x01"
                                                            "1\x7f"));
    QTest::newRow("zero then digit") << QVariant(QString(QChar(0)) + QStringLiteral("12"));
    QTest::newRow("unicode") << QVariant(QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8c\x8a"));
    QTest::newRow("at sign") << QVariant(QStringLiteral("@foo"));
    QTest::newRow("list") << QVariant(QStringList{QStringLiteral("/a b.wav"), QStringLiteral("c,d")});
    QTest::newRow("list of one") << QVariant(QStringList{QStringLiteral("x")});
    QTest::newRow("list of items beginning with '@'")
        << QVariant(QStringList{QStringLiteral("@a"), QStringLiteral("@@b"), QStringLiteral("c")});
    QTest::newRow("empty list") << QVariant(QStringList());
    QTest::newRow("date time") << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    QTest::newRow("byte array") << QVariant(QByteArray("\x01xy", 3));
    QTest::newRow("invalid") << QVariant();
}

// A value written anew is written as QSettings writes it, and QSettings reads it back as it was.
void TestSettingsFile::writesAsQSettings()
{
    QFETCH(QVariant, value);
    {
        QSettings reference(path("ref.ini"), QSettings::IniFormat);
        reference.setValue("G/k", value);
    }
    const QByteArray reference = readFile(path("ref.ini"));
    const QByteArray ours = KvlSettingsFile().merged({{"G/k", value}}, false, {});
    QCOMPARE(ours, reference);
    QVERIFY(writeFile(path("ours.ini"), ours));
    QCOMPARE(KvlSettingsFile::fromBytes(ours, QString()).values().value("G/k"),
             QSettings(path("ours.ini"), QSettings::IniFormat).value("G/k"));
}

// A zero-width no-break space, the byte-order mark's character, is dropped by QSettings' reader where it
// begins the value or follows the escape of a control character: written as QSettings writes it (as it
// stands), a value lost it at the next read. It is written as an escape, which both readers read as the
// character.
void TestSettingsFile::byteOrderMarkCharacterReadsBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("after a control") << QStringLiteral("\x0f\ufefftm");
    QTest::newRow("after a quote") << QStringLiteral("\"q\"\ufeff");
    QTest::newRow("after a tab, before a hex digit") << QStringLiteral("\t\ufeffa");
    QTest::newRow("first") << QStringLiteral("\ufeffx");
    QTest::newRow("in a quoted text") << QStringLiteral("a,\ufeffb");
}

void TestSettingsFile::byteOrderMarkCharacterReadsBack()
{
    QFETCH(QString, value);
    const QByteArray ours = KvlSettingsFile().merged({{"G/k", value}}, false, {});
    QCOMPARE(KvlSettingsFile::fromBytes(ours, QString()).values().value("G/k"), QVariant(value));
    QVERIFY(writeFile(path("ours.ini"), ours));
    QCOMPARE(QSettings(path("ours.ini"), QSettings::IniFormat).value("G/k"), QVariant(value));
}

void TestSettingsFile::writesKeysAsQSettings_data()
{
    QTest::addColumn<QString>("key");
    // Plain keys are written as they stand; any other character sends the whole key the long way.
    QTest::newRow("plain") << QStringLiteral("G/Az_09-.k");
    QTest::newRow("nested") << QStringLiteral("G/sub/deeper/k");
    QTest::newRow("top level") << QStringLiteral("k");
    QTest::newRow("space") << QStringLiteral("G/a b");
    QTest::newRow("percent and tilde") << QStringLiteral("G/100%~");
    QTest::newRow("controls") << (QStringLiteral("G/a") + QChar(0) + QChar(0x7f) + QChar(u'\t'));
    // Beyond ASCII, also where the low bits alone would be a plain character ('i', '-').
    QTest::newRow("latin-1") << QStringLiteral("G/caf\u00e9");
    QTest::newRow("wide") << QStringLiteral("G/\u4e2d");
    QTest::newRow("group of its own") << QStringLiteral("Gr\u00e9/k");
    QTest::newRow("group with a space") << QStringLiteral("My Group/k");
}

// A key written anew, and its group's header, are escaped as QSettings escapes them.
void TestSettingsFile::writesKeysAsQSettings()
{
    QFETCH(QString, key);
    {
        QSettings reference(path("ref.ini"), QSettings::IniFormat);
        reference.setValue(key, 1);
    }
    QCOMPARE(KvlSettingsFile().merged({{key, 1}}, false, {}), readFile(path("ref.ini")));
}

// Unchanged lines keep their bytes; a changed value is rewritten in place; new keys go after their group's
// last key, new groups to the end; a group written whole loses the keys no longer written.
void TestSettingsFile::mergeKeepsWhatDidNotChange()
{
    const QByteArray text = "; hand-edited\r\n"
                            "[Job]\r\n"
                            "name = \"North, site 2\"   \r\n"
                            "count=05\r\n"
                            "junk line without separator\r\n"
                            "utc=true\r\n"
                            "\r\n"
                            "[Channels]\r\n"
                            "Channel1=101\r\n"
                            "Channel2=102\r\n"
                            "[Other]\r\n"
                            "mine=kept";
    const KvlSettingsFile file = KvlSettingsFile::fromBytes(text, "job.ini");
    QCOMPARE(file.problems(), QStringList{"line 5 (no key or group)"});
    KvlSettingsFile::Values values = file.values();
    values["Job/utc"] = false;
    values["Job/added"] = QStringLiteral("new");
    values.remove("Channels/Channel2");
    values["Fresh/key"] = 1;
    const QByteArray merged = file.merged(values, false, {"Channels"});
    QCOMPARE(merged, QByteArray("; hand-edited\r\n"
                                "[Job]\r\n"
                                "name = \"North, site 2\"   \r\n"
                                "count=05\r\n"
                                "junk line without separator\r\n"
                                "utc=false\r\n"
                                "added=new\r\n"
                                "\r\n"
                                "[Channels]\r\n"
                                "Channel1=101\r\n"
                                "[Other]\r\n"
                                "mine=kept\r\n"
                                "\r\n"
                                "[Fresh]\r\n"
                                "key=1"));
    // The same values give back the same bytes.
    QCOMPARE(file.merged(file.values(), false, {"Channels"}), text);
}

void TestSettingsFile::newKeysGoWhereTheirGroupStands_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("expected");
    // The general section's keys come before and after the group's by name.
    QTest::newRow("after the general section's keys")
        << QByteArray("k=1\n[G]\nn=1\n") << QStringList{"a", "G/m", "z"}
        << QByteArray("k=1\na=1\nz=1\n[G]\nn=1\nm=1\n");
    QTest::newRow("general keys first where the file has none")
        << QByteArray("[G]\nk=1\n") << QStringList{"b"} << QByteArray("b=1\n[G]\nk=1\n");
    QTest::newRow("after a [General] header's keys")
        << QByteArray("[G]\nk=1\n[General]\na=1\n[H]\n") << QStringList{"b"}
        << QByteArray("[G]\nk=1\n[General]\na=1\nb=1\n[H]\n");
    QTest::newRow("after the last key of a group that comes twice")
        << QByteArray("[G]\nk=1\n[H]\nh=1\n[G]\nm=1\n[I]\ni=1\n") << QStringList{"G/n", "H/j"}
        << QByteArray("[G]\nk=1\n[H]\nh=1\nj=1\n[G]\nm=1\nn=1\n[I]\ni=1\n");
    QTest::newRow("a later header without keys counts for less")
        << QByteArray("[G]\nk=1\n[H]\n[G]\n") << QStringList{"G/n"}
        << QByteArray("[G]\nk=1\nn=1\n[H]\n[G]\n");
    QTest::newRow("after a header without keys")
        << QByteArray("[G]\n[H]\nh=1") << QStringList{"G/n", "G/sub/x"}
        << QByteArray("[G]\nn=1\nsub\\x=1\n[H]\nh=1");
    // "A.b/y" comes before "A/x": groups in the order of their first key, not of their names.
    QTest::newRow("new groups at the end") << QByteArray("[G]\nk=1\n") << QStringList{"A/x", "A.b/y", "A/z"}
                                           << QByteArray("[G]\nk=1\n\n[A.b]\ny=1\n\n[A]\nx=1\nz=1\n");
    QTest::newRow("empty file") << QByteArray() << QStringList{"G/k", "b", "general/x"}
                                << QByteArray("[General]\nb=1\n\n[G]\nk=1\n\n[%general]\nx=1\n");
}

// A key the file lacks goes after the last line of its group's last section (a key line, else the header),
// a key of the general section before the first header; groups the file lacks follow at its end.
void TestSettingsFile::newKeysGoWhereTheirGroupStands()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, expected);
    const KvlSettingsFile file = KvlSettingsFile::fromBytes(text, "f.ini");
    KvlSettingsFile::Values values = file.values();
    for (const QString &key : keys)
        values.insert(key, 1);
    QCOMPARE(file.merged(values, false, {}), expected);
    // The same as the values the program would have written right after reading: the file unchanged.
    KvlSettingsFile withBaseline = file;
    withBaseline.setBaseline(values);
    QCOMPARE(withBaseline.merged(withBaseline.baseline(), true, {}), expected);
}

// A value the program read and did not change keeps its line, however it was written; a key noted as
// unreadable keeps its line also where its group is written whole.
void TestSettingsFile::baselineAndHeldKeys()
{
    const QByteArray text = "[G]\nn= 7\nbad=4321x\nname=caf\xff\n[W]\nkept=typo!\ngone=1\n";
    KvlSettingsFile file = KvlSettingsFile::fromBytes(text, "f.ini");
    QVERIFY(file.problems().contains("[G] name is no UTF-8 text"));
    KvlSettingsMap settings(file.values(), "Test file f.ini");
    LogCapture log;
    settings.beginGroup("G");
    KvlSettings::noteUnreadable(&settings, "bad", settings.value("bad").toString(), "a number", "0");
    settings.endGroup();
    settings.beginGroup("W");
    KvlSettings::keepUnread(&settings, "kept");
    settings.endGroup();
    QVERIFY2(
        QString::fromStdString(log.text()).contains("Test file f.ini: [G] bad=\"4321x\" is not a number"),
        log.text().c_str());
    file.holdNoted(settings);
    QCOMPARE(file.problems().last(), QStringLiteral("[G] bad is not a number"));
    QVERIFY(file.isHeld("W/kept") && file.isHeld("G/bad"));

    // What the program makes of the file: 7, 0 for the typo, the name with U+FFFD.
    const KvlSettingsFile::Values read
        = {{"G/n", 7}, {"G/bad", 0}, {"G/name", file.values().value("G/name")}};
    file.setBaseline(read);
    QCOMPARE(file.merged(read, true, {"W"}),
             QByteArray("[G]\nn= 7\nbad=4321x\nname=caf\xff\n[W]\nkept=typo!\n"));
    // Edited values are written; without the baseline, values that read otherwise are written too.
    KvlSettingsFile::Values edited = read;
    edited["G/bad"] = 12;
    QCOMPARE(file.merged(edited, true, {"W"}),
             QByteArray("[G]\nn= 7\nbad=12\nname=caf\xff\n[W]\nkept=typo!\n"));
    QCOMPARE(file.merged(read, false, {}),
             QByteArray("[G]\nn= 7\nbad=0\nname=caf\xef\xbf\xbd\n[W]\nkept=typo!\ngone=1\n"));
}

// Keys of a group written whole that the program did not take in when it read the file (one no reader looked
// up, "/odd" read as "W/odd") stay, also after a save; one the program comes to write is its own from then
// on, and goes once the program leaves it out. A key a reader looked up but the program does not write goes.
void TestSettingsFile::keysNotTakenInStayInGroupsWrittenWhole()
{
    const QString file = path("f.ini");
    const QByteArray text = "[W]\na=1\nmine=2\n/odd=3\nold=6\n[G]\nb=4\n";
    QVERIFY(KvlSettingsFile::save(file, text));
    KvlSettingsFile read = KvlSettingsFile::open(file);
    KvlSettingsMap settings(read.values());
    settings.beginGroup("W");
    QCOMPARE(settings.value("a"), QVariant("1"));
    QCOMPARE(settings.value("old"), QVariant("6"));
    settings.endGroup();
    QVERIFY(settings.lookedUp("W/old") && !settings.lookedUp("W/mine") && !settings.lookedUp("G/b"));
    const KvlSettingsFile::Values taken = {{"W/a", "1"}, {"G/b", "4"}};
    read.setBaseline(taken);
    // Without them kept, the group written whole loses them.
    QCOMPARE(read.merged(taken, true, {"W"}), QByteArray("[W]\na=1\n[G]\nb=4\n"));
    read.keepUnwritten(taken, {"W"}, settings);
    const QByteArray kept = "[W]\na=1\nmine=2\n/odd=3\n[G]\nb=4\n";
    QCOMPARE(read.merged(taken, true, {"W"}), kept);
    QVERIFY(read.problems().isEmpty());

    KvlSettingsFile::Values edited = taken;
    edited["W/mine"] = "5";
    QVERIFY(read.write(file, edited, {"W"}));
    QCOMPARE(readFile(file), QByteArray("[W]\na=1\nmine=5\n/odd=3\n[G]\nb=4\n"));
    QVERIFY(read.write(file, taken, {"W"}));
    QCOMPARE(readFile(file), QByteArray("[W]\na=1\n/odd=3\n[G]\nb=4\n"));
}

// In a group the program writes (the general section among them), a key it neither writes nor looked up is a
// misspelt name or damage: named, a group's keys in one item, and its line stays. Not a key of a group the
// program does not write, one it read, one already named as unreadable, nor those left to others.
void TestSettingsFile::keysNotTakenInAreNamed()
{
    const QByteArray text
        = "top=1\ntpo=2\n[G]\na=1\nb=2\n/odd=3\nread=4\n/seen=6\nbad=x\n[H]\nc=5\n[W]\nw=1\n"
          "ww=2\n[O]\no=1\nop=2\n";
    KvlSettingsFile file = KvlSettingsFile::fromBytes(text, "f.ini");
    KvlSettingsMap settings(file.values());
    settings.beginGroup("G");
    QCOMPARE(settings.value("read"), QVariant("4"));
    QCOMPARE(settings.value("seen"), QVariant("6"));
    KvlSettings::noteUnreadable(&settings, "bad", "x", "a number", "0");
    settings.endGroup();
    file.holdNoted(settings);
    const KvlSettingsFile::Values written
        = {{"G/a", "1"}, {"G/bad", "0"}, {"O/o", "1"}, {"W/w", "1"}, {"top", "1"}};
    file.nameUnread(written, settings, {"W"}, {"O/op"});
    QCOMPARE(file.problems(), QStringList({"[G] bad is not a number", "tpo was not taken in",
                                           "[G] b, odd were not taken in"}));
    file.setBaseline(written);
    QCOMPARE(file.merged(written, true, {}), text);

    // Given the groups the program may write, a key of any other group (a misspelt group's name) is named
    // too, though nothing is written there; a known group left unwritten, and the general section, are not.
    KvlSettingsFile misspelt
        = KvlSettingsFile::fromBytes("top=1\n[G]\na=1\n[H]\nc=5\n[Gx]\na=2\nb=3\n[Hx/sub]\nd=4\n", "f.ini");
    misspelt.nameUnread({{"G/a", "1"}}, KvlSettingsMap(misspelt.values()), {}, {}, {"G", "H"});
    QCOMPARE(misspelt.problems(),
             QStringList({"[Gx] a, b were not taken in", "[Hx] sub/d was not taken in"}));

    // Nothing left out, nothing named.
    KvlSettingsFile whole = KvlSettingsFile::fromBytes("[G]\na=1\n", "f.ini");
    whole.nameUnread({{"G/a", "1"}}, KvlSettingsMap(whole.values()), {});
    QVERIFY(whole.problems().isEmpty());
}

// A line of a group written whole that reads otherwise than the program's value for it (an empty address
// the program reads as 0.0.0.0) stays while the group holds what the program read; once the group changed,
// its keys may name other items (numbered anew), and such a line says what the program holds.
void TestSettingsFile::groupWrittenWholeAsReadKeepsItsLines()
{
    KvlSettingsFile file = KvlSettingsFile::fromBytes("[G]\nx=1\n[W]\nip=\nn=2\n", "f.ini");
    const KvlSettingsFile::Values read = {{"G/x", "1"}, {"W/ip", "0.0.0.0"}, {"W/n", "2"}};
    file.setBaseline(read);
    QCOMPARE(file.merged(read, true, {"W"}), QByteArray("[G]\nx=1\n[W]\nip=\nn=2\n"));
    KvlSettingsFile::Values edited = read;
    edited["G/x"] = "5";
    QCOMPARE(file.merged(edited, true, {"W"}), QByteArray("[G]\nx=5\n[W]\nip=\nn=2\n"));
    edited["W/n"] = "3";
    QCOMPARE(file.merged(edited, true, {"W"}), QByteArray("[G]\nx=5\n[W]\nip=0.0.0.0\nn=3\n"));
}

void TestSettingsFile::oddKeysAreWrittenWhereTheyStand_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariantMap>("read");
    QTest::addColumn<QVariantMap>("written");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("whole");
    QTest::addColumn<QByteArray>("expected");
    const QVariantMap one{{"G/k", 1}};
    QTest::newRow("unchanged") << QByteArray("[/G]\nk=1\n") << one << one << QStringList() << QStringList()
                               << QByteArray("[/G]\nk=1\n");
    QTest::newRow("edited") << QByteArray("[/G]\nk=1\n") << one << QVariantMap{{"G/k", 2}} << QStringList()
                            << QStringList() << QByteArray("[/G]\nk=2\n");
    QTest::newRow("a doubled slash in the key")
        << QByteArray("[G]\nsub\\\\k=1\n") << QVariantMap{{"G/sub/k", 1}} << QVariantMap{{"G/sub/k", 2}}
        << QStringList() << QStringList() << QByteArray("[G]\nsub\\\\k=2\n");
    QTest::newRow("a new key of its group")
        << QByteArray("[G/]\nk=1\n") << one << QVariantMap{{"G/k", 1}, {"G/n", 3}} << QStringList()
        << QStringList() << QByteArray("[G/]\nk=1\nn=3\n");
    // The path is a key of its own already: that key is the one read and written.
    QTest::newRow("a path another key holds")
        << QByteArray("[G]\nk=1\n[/G]\nk=5\n") << one << QVariantMap{{"G/k", 2}} << QStringList()
        << QStringList() << QByteArray("[G]\nk=2\n[/G]\nk=5\n");
    QTest::newRow("held in a group written whole")
        << QByteArray("[/G]\nk=4321x\nold=1\n") << QVariantMap{{"G/k", 0}} << QVariantMap{{"G/k", 0}}
        << QStringList{"G/k"} << QStringList{"G"} << QByteArray("[/G]\nk=4321x\n");
    // A line read as no key is none the program writes: a group written whole keeps it as it stands. One read
    // as a key that another line holds goes with that key, and stays while it is written.
    QTest::newRow("a path another key holds, group written whole")
        << QByteArray("[G]\nk=1\n[/G]\nk=5\nold=1\n") << QVariantMap{{"G/k", 1}, {"G/old", 1}} << one
        << QStringList() << QStringList{"G"} << QByteArray("[G]\nk=1\n[/G]\nk=5\n");
    QTest::newRow("no key, group written whole")
        << QByteArray("[G]\n/=x\nk=1\nold=1\n") << QVariantMap{{"G/k", 1}, {"G/old", 1}} << one
        << QStringList() << QStringList{"G"} << QByteArray("[G]\n/=x\nk=1\n");
    QTest::newRow("no key, general section written whole")
        << QByteArray("d=\r/=\r") << QVariantMap{{"d", 1}} << QVariantMap{{"d", 2}} << QStringList()
        << QStringList{""} << QByteArray("d=2\r/=\r");
    QTest::newRow("a key left out, with its line in another form")
        << QByteArray("/k=5\nk=1\nj=1\n") << QVariantMap{{"k", 1}, {"j", 1}} << QVariantMap{{"j", 1}}
        << QStringList() << QStringList{""} << QByteArray("j=1\n");
    QTest::newRow("a path another key holds, every group written whole")
        << QByteArray("[G]\nk=1\n[/G]\nk=5\n") << one << one << QStringList() << QStringList{"", "G"}
        << QByteArray("[G]\nk=1\n[/G]\nk=5\n");
}

// A hand-made file's keys with slashes at either end or doubled are read as their path (see
// mapReachesKeysAsQSettings): written back, the path's value goes into the line it was read from, not into
// a second key of the same path after it, which would be the one read next time.
void TestSettingsFile::oddKeysAreWrittenWhereTheyStand()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariantMap, read);
    QFETCH(QVariantMap, written);
    QFETCH(QStringList, held);
    QFETCH(QStringList, whole);
    QFETCH(QByteArray, expected);
    const auto values = [](const QVariantMap &map) {
        KvlSettingsFile::Values out;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), it.value());
        return out;
    };
    KvlSettingsFile file = KvlSettingsFile::fromBytes(text, "f.ini");
    for (const QString &key : held)
        file.hold(key, {});
    file.setBaseline(values(read));
    const QByteArray merged = file.merged(values(written), true, whole);
    QCOMPARE(merged, expected);
    // Read again, the file holds what was written.
    const KvlSettingsMap again(KvlSettingsFile::fromBytes(merged, "f.ini").values());
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        if (!held.contains(it.key()))
            QCOMPARE(again.value(it.key()), QVariant(QString::number(it.value().toInt())));
    }
}

void TestSettingsFile::utf16()
{
    const QString text = QString::fromUtf8("[Job]\r\nname=caf\xc3\xa9\r\ncount=3\r\n");
    QStringEncoder le(QStringEncoder::Utf16LE);
    const QByteArray bytes = "\xFF\xFE" + QByteArray(le.encode(text));
    KvlSettingsFile file = KvlSettingsFile::fromBytes(bytes, path("u16.ini"));
    QVERIFY(!file.refused());
    QCOMPARE(file.values().value("Job/name").toString(), QString::fromUtf8("caf\xc3\xa9"));
    QCOMPARE(file.problems(), QStringList{"UTF-16 text (read, and kept so)"});
    KvlSettingsFile::Values values = file.values();
    QCOMPARE(file.merged(values, false, {}), bytes);
    values["Job/count"] = 4;
    QStringEncoder le2(QStringEncoder::Utf16LE);
    QCOMPARE(file.merged(values, false, {}),
             "\xFF\xFE"
                 + QByteArray(le2.encode(QString::fromUtf8("[Job]\r\nname=caf\xc3\xa9\r\ncount=4\r\n"))));

    // Without a byte-order mark, in either byte order: read, and written back without one. Zero bytes alone
    // are no such text.
    for (const auto order : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
        QStringEncoder encoder(order);
        const QByteArray bare = encoder.encode(text);
        KvlSettingsFile unmarked = KvlSettingsFile::fromBytes(bare, path("bare.ini"));
        QCOMPARE(unmarked.problems(),
                 QStringList{"UTF-16 text without a byte-order mark (read, and kept so)"});
        QCOMPARE(unmarked.values().value("Job/count").toString(), QStringLiteral("3"));
        QCOMPARE(unmarked.merged(unmarked.values(), false, {}), bare);
        // A value beyond Latin-1 among the first characters would leave no zero byte where the reader looks
        // for one: such a file gets the mark, and reads back as written.
        KvlSettingsFile::Values named = unmarked.values();
        named["Job/name"] = QString::fromUtf8("\xe2\x82\xac 5 \xf0\x9f\x90\x9f");
        const QByteArray marked = unmarked.merged(named, false, {});
        QCOMPARE(marked.left(2),
                 order == QStringEncoder::Utf16LE ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF"));
        const KvlSettingsFile again = KvlSettingsFile::fromBytes(marked, path("bare.ini"));
        QCOMPARE(again.problems(), QStringList{"UTF-16 text (read, and kept so)"});
        QCOMPARE(again.values().value("Job/name"), named.value("Job/name"));
        QCOMPARE(again.values().value("Job/count").toString(), QStringLiteral("3"));
        // Text of zero bytes where they are looked for stays without one, also once it is changed.
        named["Job/name"] = QStringLiteral("cafe");
        QCOMPARE(unmarked.merged(named, false, {}),
                 QByteArray(encoder.encode(QString(text).replace(u'\u00e9', u'e'))));
    }
    QVERIFY(!KvlSettingsFile::fromBytes(QByteArray(64, '\0'), path("zeros.ini"))
                 .problems()
                 .join(u' ')
                 .contains("UTF-16"));

    // UTF-16 that does not read back as it stands (a lone surrogate, an odd length) is not read, and a save
    // does not replace it.
    for (const QByteArray &broken :
         {QByteArray("\xFF\xFE[\0G\0]\0\x00\xD8", 10), QByteArray("\xFF\xFE[\0G\0]", 7)}) {
        QVERIFY(writeFile(path("broken.ini"), broken));
        KvlSettingsFile refused = KvlSettingsFile::open(path("broken.ini"));
        QVERIFY(refused.refused());
        QVERIFY(refused.values().isEmpty());
        QString error;
        QVERIFY(!KvlSettingsFile().write(path("broken.ini"), {{"G/k", 1}}, {}, &error));
        QVERIFY2(error.contains("UTF-16"), qPrintable(error));
        QCOMPARE(readFile(path("broken.ini")), broken);
    }
}

void TestSettingsFile::savedTextIsReadInItsEncoding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariantMap>("written");
    QTest::addColumn<QStringList>("whole");
    QTest::addColumn<QByteArray>("expected");
    // Lines of bytes that are no UTF-8 come first once the line before them is gone: they begin as a mark of
    // UTF-16 or as UTF-16 text does, and the file keeps the mark of UTF-8 ahead of them.
    QTest::newRow("a mark of UTF-16 comes first") << QByteArray("k=\n\xFE\xFF=\n") << QVariantMap()
                                                  << QStringList{""} << QByteArray("\xEF\xBB\xBF\xFE\xFF=\n");
    QTest::newRow("text as UTF-16 comes first")
        << QByteArray("k=1\na\0b\0c\0=\0\n", 13) << QVariantMap() << QStringList{""}
        << QByteArray("\xEF\xBB\xBF"
                      "a\0b\0c\0=\0\n",
                      12);
    QTest::newRow("a mark of UTF-8 comes first")
        << QByteArray("k=\n\xEF\xBB\xBFx=1\n") << QVariantMap() << QStringList{""}
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx=1\n");
    QTest::newRow("a changed value") << QByteArray("k=1\n\xFE\xFF=\n") << QVariantMap{{"k", 2}}
                                     << QStringList() << QByteArray("k=2\n\xFE\xFF=\n");
}

// A file is read as UTF-16 or UTF-8 by its first bytes: what a save writes first must tell the same.
void TestSettingsFile::savedTextIsReadInItsEncoding()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariantMap, written);
    QFETCH(QStringList, whole);
    QFETCH(QByteArray, expected);
    // The file's values but "k", which the general section written whole leaves out, and those written.
    KvlSettingsFile file = KvlSettingsFile::fromBytes(text, "f.ini");
    KvlSettingsFile::Values values = file.values();
    values.remove(QStringLiteral("k"));
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        values.insert(it.key(), it.value());
    file.setBaseline(file.values());
    const QByteArray merged = file.merged(values, true, whole);
    QCOMPARE(merged, expected);
    // Read again, the file holds what was written, and nothing else.
    const KvlSettingsFile again = KvlSettingsFile::fromBytes(merged, "f.ini");
    QVERIFY(!again.problems().join(u' ').contains("UTF-16"));
    QCOMPARE(again.values().size(), values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        QCOMPARE(again.values().value(it.key()).toString(), it.value().toString());
}

void TestSettingsFile::saveKeepsOneBackup()
{
    const QString file = path("LastJob.ini");
    QVERIFY(KvlSettingsFile::save(file, "first"));
    QVERIFY(!QFileInfo::exists(file + ".bak"));
    QVERIFY(KvlSettingsFile::save(file, "second"));
    QCOMPARE(readFile(file + ".bak"), QByteArray("first"));
    QVERIFY(KvlSettingsFile::save(file, "third"));
    QCOMPARE(readFile(file + ".bak"), QByteArray("second"));
    // The same bytes again write nothing: the backup still holds the one before.
    QVERIFY(KvlSettingsFile::save(file, "third"));
    QCOMPARE(readFile(file + ".bak"), QByteArray("second"));
    // No temporary files are left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"LastJob.ini", "LastJob.ini.bak"}));

    // A failed save leaves the file as it was and says why.
    QString error;
    QVERIFY(!KvlSettingsFile::save(path("no/such/folder/x.ini"), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QDir().mkpath(path("folder.ini")));
    QVERIFY(!KvlSettingsFile::save(path("folder.ini"), "x", &error));
    QVERIFY(error.contains("is not a file"));
    QCOMPARE(readFile(file), QByteArray("third"));

    // A file the user made private stays so, and so does its backup, also one that was there before; a file
    // reached through a link is written where the link leads.
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto permissions = [](const QString &name) {
        return QFileInfo(name).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser);
    };
    QVERIFY(QFile::setPermissions(file, owner));
    QVERIFY(KvlSettingsFile::save(file, "fourth"));
    QCOMPARE(permissions(file), owner);
    QCOMPARE(permissions(file + ".bak"), owner);
    QVERIFY(QDir().mkpath(path("real")));
    QVERIFY(KvlSettingsFile::save(path("real/job.ini"), "linked"));
    QVERIFY(QFile::setPermissions(path("real/job.ini"), owner));
    QVERIFY(QFile::link(path("real/job.ini"), path("link.ini")));
    QVERIFY(KvlSettingsFile::save(path("link.ini"), "through the link"));
    QVERIFY(QFileInfo(path("link.ini")).isSymLink());
    QCOMPARE(readFile(path("real/job.ini")), QByteArray("through the link"));
    QCOMPARE(readFile(path("link.ini.bak")), QByteArray("linked"));
    QCOMPARE(permissions(path("link.ini.bak")), owner);
}

// A disk that fills up under a save (the text larger than what still fits): the save says so, and the file
// and its backup stay as they were, with no temporary file left.
void TestSettingsFile::fullDiskLeavesTheFileAndItsBackup()
{
    const QString file = path("LastJob.ini");
    QVERIFY(KvlSettingsFile::save(file, "first"));
    QVERIFY(KvlSettingsFile::save(file, "second"));
    QString error;
    for (const qsizetype size : {qsizetype(64), qsizetype(100000)}) {
        FullDisk full(16);
        QVERIFY(full.isActive());
        const bool saved = KvlSettingsFile::save(file, QByteArray(size, 'x'), &error);
        full.release();
        QVERIFY(!saved);
        QVERIFY2(error.startsWith(file + " could not be written: "), qPrintable(error));
        QCOMPARE(readFile(file), QByteArray("second"));
        QCOMPARE(readFile(file + ".bak"), QByteArray("first"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"LastJob.ini", "LastJob.ini.bak"}));
    }
    // The backup itself does not fit: nothing changes either.
    QVERIFY(KvlSettingsFile::save(file, QByteArray(64, 'y')));
    FullDisk full(16);
    const bool saved = KvlSettingsFile::save(file, "third", &error);
    full.release();
    QVERIFY(!saved);
    QVERIFY2(error.startsWith(file + ".bak could not be written: "), qPrintable(error));
    QCOMPARE(readFile(file), QByteArray(64, 'y'));
    QCOMPARE(readFile(file + ".bak"), QByteArray("second"));
}

// The records reach the values in memory by group and key as they would reach them through QSettings.
void TestSettingsFile::mapReachesKeysAsQSettings()
{
    const KvlSettingsFile::Values values = {{"top", 1},     {"G/a", 2}, {"G/a-/x", 3}, {"G/a/x", 4},
                                            {"G/a/y/z", 5}, {"G/b", 6}, {"G0", 7},     {"H/k", 8}};
    QSettings reference(path("ref.ini"), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        reference.setValue(it.key(), it.value());
    KvlSettingsMap map(values);
    const auto compare = [&](const QString &group) {
        reference.beginGroup(group);
        map.beginGroup(group);
        QCOMPARE(map.group(), reference.group());
        QCOMPARE(map.childKeys(), reference.childKeys());
        QCOMPARE(map.childGroups(), reference.childGroups());
        QCOMPARE(map.allKeys(), reference.allKeys());
        QCOMPARE(map.contains("a"), reference.contains("a"));
        QCOMPARE(map.value("a", -1), reference.value("a", -1));
        map.endGroup();
        reference.endGroup();
    };
    for (const QString &group : {QString(), QStringLiteral("G"), QStringLiteral("G/a"),
                                 QStringLiteral("/G//a/"), QStringLiteral("none")})
        compare(group);

    // Removing a key takes what lies below it; an empty key, the group.
    const auto remove = [&](const QString &group, const char *key) {
        if (!group.isEmpty()) {
            reference.beginGroup(group);
            map.beginGroup(group);
        }
        reference.remove(key);
        map.remove(key);
        if (!group.isEmpty()) {
            map.endGroup();
            reference.endGroup();
        }
    };
    remove("G", "a");
    remove("H", "");
    QCOMPARE(map.allKeys(), reference.allKeys());
    // The same among keys written since, not yet sorted in (a record clears its group before it writes it).
    for (const char *key : {"H/k", "G/b/c", "A", "G/c", "G0/z", "G/b-"}) {
        reference.setValue(key, 10);
        map.setValue(key, 10);
    }
    remove("G", "b");
    remove("", "H");
    QCOMPARE(map.allKeys(), reference.allKeys());
    map.setValue("Z", 11);
    remove("", "");
    QVERIFY(map.allKeys().isEmpty());
    map.setValue("/N//k/", 9);
    QCOMPARE(map.values().value("N/k"), QVariant(9));
    QVERIFY(map.containsGroup("N") && !map.containsGroup("H"));

    // Keys of a hand-made file with slashes at either end or doubled are read as their path; a path that is
    // a key already keeps that key's value, and of several such keys of one path the first in key order
    // holds.
    const KvlSettingsMap odd(KvlSettingsFile::Values{{"/a", 1},
                                                     {"a", 2},
                                                     {"//b", 3},
                                                     {"b/", 4},
                                                     {"/", 5},
                                                     {"c//d", 6},
                                                     {"c/d/", 7},
                                                     {"x", 8},
                                                     {"/y/", 9},
                                                     // Characters with a byte that a slash has.
                                                     {QStringLiteral("\u2F2F//e"), 10},
                                                     {QStringLiteral("f\u012F/"), 11},
                                                     {QStringLiteral("g/\u2F00"), 12}});
    QCOMPARE(odd.values(), KvlSettingsFile::Values({{"a", 2},
                                                    {"b", 3},
                                                    {"c/d", 6},
                                                    {QStringLiteral("f\u012F"), 11},
                                                    {QStringLiteral("g/\u2F00"), 12},
                                                    {"x", 8},
                                                    {"y", 9},
                                                    {QStringLiteral("\u2F2F/e"), 10}}));
}

// A record's keys are found in one walk of its group beside their sorted names: each name finds the value one
// look-up of its own finds, at the group's edges, behind a prefix, among a sub-group's keys and names that
// repeat.
void TestSettingsFile::groupWalkFindsWhatEachLookUpFinds_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("group") << "G"
                           << "" << QStringList{"", "A", "a", "a", "a-", "a0", "b", "c", "x", "zz"};
    QTest::newRow("behind a prefix") << "G"
                                     << "Audio" << QStringList{"", "A", "a", "b", "b", "o", "zz"};
    QTest::newRow("top level") << ""
                               << "" << QStringList{"A", "G", "G0", "H", "top", "zz"};
    QTest::newRow("sub-group") << "G/a"
                               << "" << QStringList{"x", "y", "z"};
    QTest::newRow("group not there") << "F"
                                     << "" << QStringList{"a", "b"};
    QTest::newRow("last group") << "H"
                                << "" << QStringList{"", "j", "k", "l"};
}

void TestSettingsFile::groupWalkFindsWhatEachLookUpFinds()
{
    QFETCH(QString, group);
    QFETCH(QString, prefix);
    QFETCH(QStringList, names);
    KvlSettingsMap map(KvlSettingsFile::Values{{"top", 1},
                                               {"G/a", 2},
                                               {"G/a-/x", 3},
                                               {"G/a/x", 4},
                                               {"G/a/y/z", 5},
                                               {"G/b", 6},
                                               {"G0", 7},
                                               {"H/k", 8},
                                               {"G/Aud", 9},
                                               {"G/Audio", 10},
                                               {"G/Audioa", 11},
                                               {"G/AudioB", 12},
                                               {"G/Audiob", 13},
                                               {"G/Audio/a", 14},
                                               {"G/Audiozz", 15}});
    // Written since, to be sorted in by the walk's look-up.
    map.setValue("G/a0", 16);
    map.setValue("A", 17);
    map.beginGroup(group);
    std::vector<const QVariant *> walked(std::size_t(names.size()));
    map.findEach(prefix, std::span<const QString>(names.cbegin(), names.cend()), walked.data());
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY2(walked[std::size_t(i)] == map.find(prefix + names[i]), qPrintable(prefix + names[i]));
}

// The values are one sorted array whose appended entries are sorted in when read: whatever the order of the
// writes, they read as a QMap given the same writes reads, and a copy keeps what it held.
void TestSettingsFile::valuesActAsASortedMap()
{
    KvlSettingsValues values;
    QMap<QString, QVariant> reference;
    QList<std::pair<KvlSettingsValues, QMap<QString, QVariant>>> copies;
    const auto same = [](const KvlSettingsValues &ours, const QMap<QString, QVariant> &theirs) {
        QStringList keys;
        QVariantList items;
        for (auto it = ours.cbegin(); it != ours.cend(); ++it) {
            keys << it.key();
            items << it.value();
        }
        // Looked up one by one too, hopping from group to group, and keys that are not there; the same group
        // first as last, so that what a lookup found before the values changed is not taken as still true.
        const QStringList around = {"g/k", "g/b", "g/", "g/sub", "g-/a", "zz/k", "b/x/y", "g/a"};
        bool found = true;
        for (const QString &key : around + theirs.keys() + around) {
            found = found && ours.value(key, -1) == theirs.value(key, -1)
                    && ours.contains(key) == theirs.contains(key);
        }
        return found && keys == theirs.keys() && items == theirs.values() && ours.size() == theirs.size();
    };
    // Appended in order, out of order, again (the later write holds), and over keys already sorted in; keys
    // of groups, nested, and of groups whose names begin alike.
    const QStringList writes = {"b",  "d",   "c", "g/k", "a", "g-/k", "c",       "b/x", "g/a",
                                "b-", "h/k", "e", "a",   "b", "g/k",  "g/sub/k", "g/0"};
    int n = 0;
    for (const QString &key : writes) {
        const QVariant value(++n);
        values.append(key, value);
        reference.insert(key, value);
        if (n % 3 == 0)
            copies.append({values, reference});
    }
    QVERIFY(same(values, reference));
    values.insert("c", "text");
    reference.insert("c", "text");
    values["f"] = 12;
    reference["f"] = 12;
    QCOMPARE(values.remove(QStringLiteral("b/x")) + values.remove(QStringLiteral("zz")), 1);
    reference.remove("b/x");
    values.append("0", 0);
    reference.insert("0", 0);
    QVERIFY(same(values, reference));
    QCOMPARE(values.value(u"c"), QVariant("text"));
    QCOMPARE(values.value(u"none", -1), QVariant(-1));
    QCOMPARE(values.lowerBound(u"b0").key(), QStringLiteral("c"));
    const auto from = values.lowerBound(u"b");
    values.erase(from, values.lowerBound(u"c"));
    reference.remove("b");
    reference.remove("b-");
    QVERIFY(same(values, reference));
    for (const auto &[copy, then] : std::as_const(copies))
        QVERIFY(same(copy, then));
    KvlSettingsValues equal = {{"0", 0}, {"a", 9}};
    QVERIFY(equal != values);
    equal = values;
    QVERIFY(equal == values);
    equal.insert("a", 100);
    QVERIFY(equal != values && values.value(u"a") == reference.value("a"));
}

// A file's general section comes first and its keys sort among the groups that follow: a few keys in order
// and then many in order are sorted as any others, a key written twice held by its last write.
void TestSettingsFile::fewSortedKeysBeforeKeysInOrder_data()
{
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("among the rest") << QStringList{"S/x", "Sync", "A/a", "A/b", "Sa", "T/a"};
    QTest::newRow("after the rest") << QStringList{"x", "y", "a", "b/c"};
    QTest::newRow("the first of the rest") << QStringList{"b", "a", "c"};
    QTest::newRow("one of them again") << QStringList{"b", "d", "a", "b", "c"};
    QTest::newRow("rest not in order") << QStringList{"b", "d", "a", "c", "c"};
    QTest::newRow("many") << QStringList{"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "a", "z"};
}

void TestSettingsFile::fewSortedKeysBeforeKeysInOrder()
{
    QFETCH(QStringList, writes);
    KvlSettingsValues values;
    QMap<QString, QVariant> reference;
    for (int i = 0; i < writes.size(); ++i) {
        values.append(writes.at(i), i);
        reference.insert(writes.at(i), i);
    }
    const auto replaced = values.sortReplacing();
    QCOMPARE(qsizetype(replaced.size()), writes.size() - reference.size());
    QStringList keys;
    QVariantList items;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        keys << it.key();
        items << it.value();
    }
    QCOMPARE(keys, reference.keys());
    QCOMPARE(items, reference.values());
    for (const QString &key : std::as_const(writes))
        QCOMPARE(values.value(key), reference.value(key));
}

// Runs already in order merged as std::stable_sort would sort them: equal items stay in the order they came,
// whether a run is a few items beside a long one (merged by binary search) or of a length like its own.
void TestSettingsFile::sortingRunsIsAStableSort_data()
{
    QTest::addColumn<QList<int>>("runLengths");
    QTest::newRow("a few before many") << QList<int>{2, 200};
    QTest::newRow("many before a few") << QList<int>{200, 3};
    QTest::newRow("one among many") << QList<int>{150, 1, 150};
    QTest::newRow("alike") << QList<int>{40, 35, 50, 45};
    QTest::newRow("short and long by turns") << QList<int>{1, 90, 2, 60, 4, 300, 1};
}

void TestSettingsFile::sortingRunsIsAStableSort()
{
    QFETCH(QList<int>, runLengths);
    // Keys from a small range, so that many are equal; the second of each pair is the place it came in.
    std::mt19937 random(7);
    std::vector<std::pair<int, int>> items;
    for (const int length : runLengths) {
        std::vector<int> run(std::size_t(length), 0);
        for (int &key : run)
            key = int(random() % 40);
        std::sort(run.begin(), run.end());
        for (const int key : run)
            items.emplace_back(key, int(items.size()));
    }
    const auto byKey = [](const auto &a, const auto &b) {
        return a.first < b.first;
    };
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), byKey);
    kvlSortRuns(items, byKey);
    QCOMPARE(items, expected);
}

// Strings carved out of one block: each stays valid, null-terminated and unchanged by the others after the
// arena is gone, whether changed while shared or alone.
void TestSettingsFile::arenaStringsAreStringsOfTheirOwn()
{
    QStringList strings;
    {
        KvlStringArena arena(4);
        // The long one takes a second block.
        strings << arena.add(u"abc") << arena.addUtf8("caf\xc3\xa9") << arena.add(QString(9000, u'x'))
                << arena.addUtf8("") << arena.add(u"last");
    }
    const QStringList expected = {"abc", QString::fromUtf8("caf\xc3\xa9"), QString(9000, u'x'), "", "last"};
    QCOMPARE(strings, expected);
    QVERIFY(!strings.at(3).isNull());
    for (const QString &s : std::as_const(strings))
        QVERIFY(s.utf16()[s.size()] == 0);
    QString shared = strings.at(0);
    shared += u"def";
    strings[1].append(u'!');
    strings[4].prepend(u'-');
    QCOMPARE(strings.at(0), QStringLiteral("abc"));
    QCOMPARE(shared, QStringLiteral("abcdef"));
    QCOMPARE(strings,
             QStringList({"abc", QString::fromUtf8("caf\xc3\xa9!"), QString(9000, u'x'), "", "-last"}));
    // Alone in its block, a string grows where the others were.
    strings.clear();
    {
        KvlStringArena arena;
        strings << arena.add(u"one") << arena.add(u"two");
    }
    QString alone = strings.at(0);
    strings.clear();
    alone += QStringLiteral("+more");
    QCOMPARE(alone, QStringLiteral("one+more"));
}

// A key written more than once reads as its last line, which is the line a changed value rewrites; the
// problems are named in the order of the lines.
void TestSettingsFile::repeatedKeysReadAsTheirLastLine()
{
    const QByteArray text = "[G]\na=1\nb=x\xff\na=2\n[H]\nc=1\n[G]\na=3\nb=4\n";
    const KvlSettingsFile file = KvlSettingsFile::fromBytes(text, "f.ini");
    QCOMPARE(file.values().value("G/a"), QVariant("3"));
    QCOMPARE(file.values().value("G/b"), QVariant("4"));
    QCOMPARE(file.values().size(), 3);
    QCOMPARE(file.problems(),
             QStringList({"[G] b is no UTF-8 text", "[G] a appears more than once",
                          "group [G] appears more than once", "[G] b appears more than once"}));
    KvlSettingsFile::Values values = file.values();
    QCOMPARE(file.merged(values, false, {}), text);
    values.insert("G/a", 5);
    values.insert("H/new", "n");
    QCOMPARE(file.merged(values, false, {}),
             QByteArray("[G]\na=1\nb=x\xff\na=2\n[H]\nc=1\nnew=n\n[G]\na=5\nb=4\n"));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
