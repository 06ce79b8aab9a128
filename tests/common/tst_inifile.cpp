// INI files: the line parser, documents read from files, new files generated, and documents merged into the
// files that already hold them (the triggers file and the array kind's job configuration live this way).
#include <QtTest>

#include "common/KvlIniFile.h"

#include <QTemporaryDir>

#include <fstream>
#include <iterator>

using namespace std::string_literals;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Binary mode keeps CR and LF as they are on disk, which the byte-for-byte comparisons need. A
// file that cannot be opened gives an empty string, just like an empty file.
std::string slurp(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The length comes from the string and not from a terminator, so embedded
// NUL bytes reach the file too.
void spit(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// Each call overwrites the same in.ini, so one data row never sees the bytes of another.
KvlIniDocument readText(const QTemporaryDir &dir, const std::string &bytes)
{
    const std::filesystem::path path = dir.filePath("in.ini").toStdString();
    spit(path, bytes);
    KvlIniDocument document;
    KvlIniFileReader reader(path);
    reader.read(document);
    return document;
}

// "section|key=value" for every entry, in order; an empty section as "section|".
QStringList flatten(const KvlIniDocument &document)
{
    // The list follows the document's iteration order, so comparing two flattened documents checks
    // the order of sections and keys as well as their values.
    QStringList out;
    for (const auto &[name, section] : document) {
        // Without this line an empty section would leave no entry and could not be told from a
        // missing one.
        if (section.empty())
            out << QString::fromStdString(name + "|");
        for (const auto &[key, value] : section) {
            std::string line = name;
            line.append("|").append(key).append("=").append(value);
            out << QString::fromStdString(line);
        }
    }
    return out;
}

// Merges the document into a file holding the given bytes and returns what the file then holds.
std::string merged(const QTemporaryDir &dir, const std::string &before, const KvlIniDocument &document)
{
    const std::filesystem::path path = dir.filePath("merge.ini").toStdString();
    spit(path, before);
    KvlIniFileWriter writer(path);
    // No expected text in the tables equals this marker, so a failed write shows up as a mismatch
    // in the caller's comparison.
    if (!writer.write(document))
        return "<write failed>";
    return slurp(path);
}

} // namespace

// Lets the data tables carry std::string columns. The macro has to stand at global scope and
// before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(std::string)

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void parseLine_data();
    void parseLine();
    void replaceAll();
    void readsDocuments_data();
    void readsDocuments();
    void keptLinesLeaveUnknownLinesOut();
    void generatesNewFiles_data();
    void generatesNewFiles();
    void generatedFilesReadBack();
    void mergesIntoExistingFiles_data();
    void mergesIntoExistingFiles();
    void failuresLeaveTheFileAlone();

private:
    // Shared by all tests and removed with the test object. Tests stay independent because each
    // writes its own file name or overwrites the file first; none.ini and the folder
    // no/such/folder must never be created here.
    QTemporaryDir m_dir;
};

// For a header the section name arrives in the key column and the value is empty. Blank, comment
// and unknown lines leave both strings empty.
void TestIniFile::parseLine_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<std::string>("key");
    QTest::addColumn<std::string>("value");
    QTest::newRow("blank") << std::string(" \t\v\f\r ") << int(KvlIniLineNone) << std::string()
                           << std::string();
    // The comment sign decides before the '=' is looked at, otherwise this would be the pair "# a"
    // and "b".
    QTest::newRow("hash comment") << std::string("  # a=b") << int(KvlIniLineComment) << std::string()
                                  << std::string();
    QTest::newRow("semicolon comment")
        << std::string(";x") << int(KvlIniLineComment) << std::string() << std::string();
    QTest::newRow("header") << std::string(" [ Net ] ") << int(KvlIniLineSection) << std::string("Net")
                            << std::string();
    QTest::newRow("header, comment after")
        << std::string("[s] ; c") << int(KvlIniLineSection) << std::string("s") << std::string();
    // The name runs to the last closing bracket, so a bracket inside it survives.
    QTest::newRow("header, last bracket")
        << std::string("[a]b]") << int(KvlIniLineSection) << std::string("a]b") << std::string();
    // The comment is cut first, which leaves "[x=1". With no closing bracket it is no header any
    // more, and the '=' makes it a pair with the key "[x".
    QTest::newRow("bracket cut by a comment, with =")
        << std::string("[x=1;]") << int(KvlIniLineKeyValue) << std::string("[x") << std::string("1");
    // After the cut only "[x" is left, which has neither a closing bracket nor an '='.
    QTest::newRow("bracket cut by a comment, no =")
        << std::string("[x;]") << int(KvlIniLineUnknown) << std::string() << std::string();
    // Spaces around key and value go, while those inside the value stay.
    QTest::newRow("key value, trimmed") << std::string("  Gain  =  12 dB ") << int(KvlIniLineKeyValue)
                                        << std::string("Gain") << std::string("12 dB");
    // The line reads a\=b=c. The split is at the first '=' without a backslash, and the key loses
    // its escape.
    QTest::newRow("escaped = in key")
        << std::string("a\\=b=c") << int(KvlIniLineKeyValue) << std::string("a=b") << std::string("c");
    // Escapes are undone in keys only: the split is at the first '=', and the rest is taken as it
    // stands.
    QTest::newRow("escape kept in value")
        << std::string("k=x\\=y") << int(KvlIniLineKeyValue) << std::string("k") << std::string("x\\=y");
    QTest::newRow("empty key") << std::string("=v") << int(KvlIniLineKeyValue) << std::string()
                               << std::string("v");
    QTest::newRow("only escaped =") << std::string("a\\=b") << int(KvlIniLineUnknown) << std::string()
                                    << std::string();
    QTest::newRow("no =") << std::string("plain words") << int(KvlIniLineUnknown) << std::string()
                          << std::string();
}

void TestIniFile::parseLine()
{
    QFETCH(std::string, line);
    QFETCH(int, kind);
    QFETCH(std::string, key);
    QFETCH(std::string, value);
    // Old contents in the pair prove that parseLine clears both strings even for kinds of line
    // that carry no text.
    std::pair<std::string, std::string> out{"stale", "stale"};
    QCOMPARE(int(KvlIniParser::parseLine(line, out)), kind);
    QCOMPARE(out.first, key);
    QCOMPARE(out.second, value);
}

void TestIniFile::replaceAll()
{
    std::string text = "aaa";
    // Inserted text is not searched again: three letters become six, where a rescan would find new
    // matches forever.
    KvlIniParser::replaceAll(text, "a", "aa");
    QCOMPARE(text, std::string("aaaaaa"));
    // An empty search text matches at every position, so it has to leave the string unchanged.
    KvlIniParser::replaceAll(text, "", "x");
    QCOMPARE(text, std::string("aaaaaa"));
}

void TestIniFile::readsDocuments_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("empty file") << std::string() << QStringList();
    // Keys ahead of the first header belong to the section named "*".
    QTest::newRow("global keys only") << std::string("a=1\r\nb=2\r\n") << QStringList({"*|a=1", "*|b=2"});
    QTest::newRow("repeated key: first place, last value")
        << std::string("a=1\nb=2\na=3") << QStringList({"*|a=3", "*|b=2"});
    // The second [s] adds y to the existing section, which keeps its place ahead of t, and t is
    // kept although it has no keys.
    QTest::newRow("repeated header continues the section")
        << std::string("[s]\nx=1\n[t]\n[s]\ny=2") << QStringList({"s|x=1", "s|y=2", "t|"});
    // The s suffix makes a std::string of the full literal. Passed as a plain char pointer it
    // would end at the NUL, and the bytes after it would never be tested.
    QTest::newRow("byte-order mark, CR and NUL dropped")
        << "\xEF\xBB\xBFk=v\r\n[s]\r\nx=1\0\r\n"s << QStringList({"*|k=v", "s|x=1"});
}

void TestIniFile::readsDocuments()
{
    QFETCH(std::string, bytes);
    QFETCH(QStringList, entries);
    QCOMPARE(flatten(readText(m_dir, bytes)), entries);
}

void TestIniFile::keptLinesLeaveUnknownLinesOut()
{
    const std::filesystem::path path = m_dir.filePath("kept.ini").toStdString();
    spit(path, "\xEF\xBB\xBF; c\r\n  k = v \r\nnonsense\r\n[s]\r\n");
    // The second argument makes the reader keep the lines it has read, for lines() to return.
    KvlIniFileReader reader(path, true);
    KvlIniDocument document;
    QVERIFY(reader.read(document));
    QVERIFY(reader.hadBom());
    // Kept lines lose the byte-order mark and the CR but not their spaces. The line that fits no
    // kind is left out, and the final break yields one last empty line.
    QCOMPARE(*reader.lines(), std::vector<std::string>({"; c", "  k = v ", "[s]", ""}));

    KvlIniFileReader missing(m_dir.filePath("none.ini").toStdString());
    QVERIFY(!missing.read(document));

    // A folder exists but cannot be opened as a file, so both isOpen() and read() have to report
    // it.
    KvlIniFileReader folder(m_dir.path().toStdString());
    QVERIFY(!folder.isOpen());
    QVERIFY(!folder.read(document));
}

// Every row shows the global pairs first and then section s with the key k=x, which the test adds
// itself. The file starts with a line break and ends without one.
void TestIniFile::generatesNewFiles_data()
{
    QTest::addColumn<Pairs>("global");
    QTest::addColumn<bool>("pretty");
    QTest::addColumn<std::string>("bytes");
    // The value " 2 " is written trimmed, and the '=' inside the key k=x gets a backslash so that
    // reading does not split there.
    QTest::newRow("global section, no header, leading break")
        << Pairs{{"a", "1"}, {"b", " 2 "}} << false << std::string("\r\na=1\r\nb=2\r\n[s]\r\nk\\=x=v");
    // Pretty printing puts spaces around '=' and an empty line before the header.
    QTest::newRow("pretty") << Pairs{{"a", "1"}} << true << std::string("\r\na = 1\r\n\r\n[s]\r\nk\\=x = v");
    // A key that starts with '#' is written alone as a comment line and its value is dropped. The
    // entry "*1" with a line break as value becomes an empty line.
    QTest::newRow("comment and blank-line entries")
        << Pairs{{"# Triggers", "ignored"}, {"*1", "\n"}, {"t", "5"}} << false
        << std::string("\r\n# Triggers\r\n\r\nt=5\r\n[s]\r\nk\\=x=v");
    // CR and LF each turn into one space, hence the two spaces between the words. A raw break
    // would start a new line when the file is read.
    QTest::newRow("line breaks inside a value stay on its line")
        << Pairs{{"name", "one\r\ntwo"}} << false << std::string("\r\nname=one  two\r\n[s]\r\nk\\=x=v");
}

void TestIniFile::generatesNewFiles()
{
    QFETCH(Pairs, global);
    QFETCH(bool, pretty);
    QFETCH(std::string, bytes);
    KvlIniDocument document;
    for (const auto &[key, value] : global)
        document["*"][key] = value;
    document["s"]["k=x"] = "v";
    const std::filesystem::path path = m_dir.filePath("new.ini").toStdString();
    // Longer than needed on purpose: any of it left in the result would show that the file was not
    // truncated.
    spit(path, "old contents that must go");
    KvlIniGenerator generator(path);
    generator.setPrettyPrint(pretty);
    QVERIFY(generator.generate(document));
    QCOMPARE(slurp(path), bytes);

    // An empty document gives an empty file, without even the leading line break, and clears what
    // the first generator wrote.
    KvlIniGenerator empty(path);
    QVERIFY(empty.generate(KvlIniDocument()));
    QCOMPARE(slurp(path), std::string());
}

// Each generated file reads back as the document it was made from.
void TestIniFile::generatedFilesReadBack()
{
    KvlIniDocument document;
    // Created before "*", so the global section is not the first one and its keys must not end up
    // in this section on reading.
    document["first"]["x"] = "1";
    document["*"]["late global"] = "2";
    // Written plainly, the closing backslash would escape the '=' that follows the key.
    document["*"]["ends in \\"] = "3";
    document["*"]["a=b"] = "c\\=d";
    // The bare index creates a section without keys, which has to survive as well.
    document["empty"];
    const std::filesystem::path path = m_dir.filePath("roundtrip.ini").toStdString();
    KvlIniGenerator generator(path);
    QVERIFY(generator.generate(document));
    KvlIniDocument back;
    KvlIniFileReader reader(path);
    QVERIFY(reader.read(back));
    QCOMPARE(flatten(back), flatten(document));
}

void TestIniFile::mergesIntoExistingFiles_data()
{
    QTest::addColumn<std::string>("before");
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<std::string>("after");

    // The sample mixes what a merge must not disturb: a byte-order mark, comments, empty lines and
    // a key written with spaces around its '='.
    const std::string file
        = "\xEF\xBB\xBF; settings\r\na=1\r\n\r\n[s]\r\n# note\r\nx = 1\r\ny=2\r\n\r\n[t]\r\nz=3\r\n";
    // x = 1 keeps its spaces, because a line whose value is unchanged is not rewritten.
    QTest::newRow("nothing changed: every byte stays")
        << file << QStringList({"*|a=1", "s|x=1", "s|y=2", "t|z=3"}) << file;
    // Only the value is exchanged: the spaces around '=' in the x line remain.
    QTest::newRow("changed value rewritten in place")
        << file << QStringList({"*|a=1", "s|x=9", "s|y=2", "t|z=3"})
        << std::string(
               "\xEF\xBB\xBF; settings\r\na=1\r\n\r\n[s]\r\n# note\r\nx = 9\r\ny=2\r\n\r\n[t]\r\nz=3\r\n");
    // The comment of a dropped section stays, and so does its second empty line.
    QTest::newRow("dropped section: header, keys and first empty line go")
        << std::string("[s]\r\n\r\n# kept\r\nx=1\r\n\r\n[t]\r\nz=3") << QStringList({"t|z=3"})
        << std::string("# kept\r\n\r\n[t]\r\nz=3");
    // n=5 goes right behind x=1, not behind the trailing comment.
    QTest::newRow("new key after the section's last key line")
        << std::string("[s]\r\nx=1\r\n; tail\r\n[t]\r\nz=3") << QStringList({"s|x=1", "s|n=5", "t|z=3"})
        << std::string("[s]\r\nx=1\r\nn=5\r\n; tail\r\n[t]\r\nz=3");
    // The line break that ended the file still ends it after the insertion.
    QTest::newRow("new key in the last section")
        << std::string("[s]\r\nx=1\r\n") << QStringList({"s|x=1", "s|n=5"})
        << std::string("[s]\r\nx=1\r\nn=5\r\n");
    // The last line had no break, so one is added before the new header, and the file again ends
    // without one.
    QTest::newRow("new section at the end") << std::string("[s]\r\nx=1") << QStringList({"s|x=1", "u|w=4"})
                                            << std::string("[s]\r\nx=1\r\n[u]\r\nw=4");
    // Unlike the generator's output, global keys merged into an empty file get a [*] header.
    QTest::newRow("empty file: every section, the global one under a header")
        << std::string() << QStringList({"*|a=1", "s|x=1"}) << std::string("[*]\r\na=1\r\n[s]\r\nx=1");
    // The triggers file keeps its whole list in the global section: a trigger added to it must be written.
    QTest::newRow("new key of an existing global section")
        << std::string("# Triggers\r\nt1=5\r\nt2=6\r\n\r\n[s]\r\nx=1")
        << QStringList({"*|t1=5", "*|t2=6", "*|t3=7", "s|x=1"})
        << std::string("# Triggers\r\nt1=5\r\nt2=6\r\nt3=7\r\n\r\n[s]\r\nx=1");
    // The line old=1 goes but the empty line after it stays, so new=2 lands between that line and
    // [s].
    QTest::newRow("global keys all replaced: new ones before the first header")
        << std::string("old=1\r\n\r\n[s]\r\nx=1") << QStringList({"*|new=2", "s|x=1"})
        << std::string("\r\nnew=2\r\n[s]\r\nx=1");
    // Both lines are kept and both get 3, so the result does not depend on which one a reader lets
    // win.
    QTest::newRow("repeated key line: every one takes the value")
        << std::string("k=1\r\nk=2") << QStringList({"*|k=3"}) << std::string("k=3\r\nk=3");
    // A mark that opens a file is dropped on reading: a key whose bytes begin like one keeps them behind
    // a mark of its own.
    QTest::newRow("new global key beginning like a byte-order mark")
        << std::string("old=1\r\n[s]\r\nx=1")
        << QStringList({QString::fromUtf8("*|\xEF\xBB\xBF;k=1"), "s|x=1"})
        << std::string("\xEF\xBB\xBF\xEF\xBB\xBF;k=1\r\n[s]\r\nx=1");
    QTest::newRow("value with a line break stays on its line")
        << std::string("k=1") << QStringList({"*|k=a\nb"}) << std::string("k=a b");
}

void TestIniFile::mergesIntoExistingFiles()
{
    QFETCH(std::string, before);
    QFETCH(QStringList, document);
    QFETCH(std::string, after);
    KvlIniDocument ours;
    for (const QString &entry : document) {
        const QString name = entry.section('|', 0, 0);
        // Everything after the first '|' is the pair. The key ends at the first '=' and later ones
        // stay in the value, so these rows cannot express a key that contains '='. An entry
        // without a pair would add an empty key, not an empty section.
        const QString pair = entry.section('|', 1);
        ours[name.toStdString()][pair.section('=', 0, 0).toStdString()] = pair.section('=', 1).toStdString();
    }
    QCOMPARE(merged(m_dir, before, ours), after);
}

void TestIniFile::failuresLeaveTheFileAlone()
{
    KvlIniDocument document;
    document["*"]["k"] = "v";
    KvlIniFileWriter toFolder(m_dir.path().toStdString());
    QVERIFY(!toFolder.write(document));
    // Missing parent folders are not created. Both the generator and the writer report this
    // through their return value.
    KvlIniGenerator nowhere(m_dir.filePath("no/such/folder/x.ini").toStdString());
    QVERIFY(!nowhere.generate(document));
    KvlIniFileWriter nowhereEither(m_dir.filePath("no/such/folder/x.ini").toStdString());
    QVERIFY(!nowhereEither.write(document));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
