// Settings files read and written as QSettings reads them: each input that QSettings and the settings reader
// both read as INI text is read by both, and the program must find the same keys holding the same values.
// Then one value is edited and a key added in a group of its own, as a save writes them into the file's
// lines (two bytes before the text say which key and which value): QSettings must read the edit there, and
// every other key as before. QSettings is the reference the reader and writer are built to follow (the job
// and options files were QSettings' files), so a difference is a value the program reads otherwise than the
// file says, or a save that says something else than the program meant.
// kvl-fuzz: links KvlQtCommon KvlCommon Qt6::Core
//
// Left out, where the reader differs on purpose or QSettings reads no text:
// - UTF-16, bytes that are no UTF-8 and zero bytes (QSettings reads UTF-8 alone, and drops what it cannot
//   decode; the reader keeps such bytes as they stand);
// - a line whose quotes are left open or that ends in a backslash: QSettings reads the next line into it,
//   the reader ends every line at its break, so that a stray quote costs only its own value;
// - values kept in a stream ("@Variant(...)", "@DateTime(...)"): a damaged one reads as its text, where
//   QSettings reads a value of a kind no setting holds, or none;
// - a file that begins with a byte-order mark: QSettings keeps the space after it in the first key;
// - keys that are no paths (slashes at either end or doubled), which the reader takes as their path, and
//   an empty key, which no setting has.
// A list of texts is the same list whether it comes as texts or as variants that are texts. A number or a
// flag written where the line already reads as it ("1" for true) keeps the line, which QSettings reads as
// that value too.
//
// Allocation stacks are taken by frame pointers and not kept, as for the job file target; a failing input
// replays with full stacks under the tests' settings. Every access is still checked.
// kvl-fuzz: asan fast_unwind_on_malloc=1:malloc_context_size=0:quarantine_size_mb=4
#include <QFile>
#include <QMap>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzSeeds.h"
#include "qtcommon/settings/KvlSettingsFile.h"
#include "qtcommon/settings/KvlSettingsMap.h"

namespace {

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "fuzz_settingsreference: %s\n", qPrintable(what));
    std::abort();
}

// Whether both readers are meant to read the text alike (see above).
bool readAlike(QByteArrayView text)
{
    if (text.startsWith("\xef\xbb\xbf") || !text.isValidUtf8() || text.contains('\0')
        || text.contains("@Variant(") || text.contains("@DateTime("))
        return false;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArrayView line = text.sliced(start, end - start);
        bool inQuotes = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i] == '\\')
                ++i;
            else if (line[i] == '"')
                inQuotes = !inQuotes;
        }
        if (inQuotes || line.endsWith('\\'))
            return false;
        start = end + 1;
    }
    return true;
}

QString shown(const QVariant &value)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(value.typeName()), value.toString());
}

bool sameValue(const QVariant &ours, const QVariant &expected)
{
    const bool texts = ours.typeId() == QMetaType::QStringList && expected.typeId() == QMetaType::QVariantList
                       && ours.toStringList() == expected.toStringList();
    return ours == expected || texts;
}

// The keys QSettings reads in the text, with their values; none when one of them is no path. A file of its
// own for each text: QSettings keeps the files it read, and would not read one again that changed within the
// same second at the same size. One QSettings is open at a time: with a second one open on another file,
// Qt 6.4 did not find some keys of the general section ("a/b") there.
std::optional<QMap<QString, QVariant>> readByQSettings(const QByteArray &text)
{
    static int files = 0;
    const QString path = kvlFuzzFolder() + QStringLiteral("/reference-%1.ini").arg(++files);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            fail(QStringLiteral("%1 could not be written").arg(path));
    }
    std::optional<QMap<QString, QVariant>> values(std::in_place);
    {
        const QSettings reference(path, QSettings::IniFormat);
        for (const QString &key : reference.allKeys()) {
            if (KvlSettingsMap::keyPath(key) != key) {
                values.reset();
                break;
            }
            if (!key.isEmpty())
                values->insert(key, reference.value(key));
        }
    }
    QFile::remove(path);
    return values;
}

// What an edit writes: texts the writer quotes or escapes, lists, a number, a flag and bytes.
const QVariant &editedValue(unsigned which)
{
    static const QVariant values[]
        = {QStringLiteral("plain"),
           QStringLiteral(" spaces around "),
           QStringLiteral("a;b=c"),
           QStringLiteral("\"quoted\""),
           QStringLiteral("@at"),
           QStringLiteral("@@"),
           QStringLiteral("a,b"),
           QStringList{QStringLiteral("a"), QStringLiteral("@b"), QStringLiteral(" c ")},
           QString(QChar(0xfeff)) + QStringLiteral("@x"),
           QStringLiteral("tab\there"),
           QStringLiteral("two\nlines"),
           QString(),
           QStringLiteral("\\"),
           QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"),
           QStringLiteral("%41"),
           QStringLiteral("[G]"),
           QVariant(42),
           QVariant(true),
           QVariant(QByteArray("bytes\x01\xff", 7))};
    return values[which % std::size(values)];
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    const std::string job = "[General]\r\nversion=2\r\n\r\n[Channels]\r\nChannel1=4321\r\nChannel2=7\r\n"
                            "[JobDetails]\r\nJobName=\"North, array\"\r\nNotes=a\\tb\\\\c ; comment\r\n"
                            "Sites=one, two,three\r\n[Retrieving]\r\nretrieveFolder=@ByteArray(/data)\r\n"
                            "[Triggers]\r\nsub\\key=1\r\nsub/other=%24T\r\n";
    const std::string odd
        = "top=1\n; a comment\n[G ; north]\nk=4321x\n\v[H]\nn=3\n[%47]\n%U0041=1\nlist=a, @@b, \"c,d\"\n"
          "empty=\n[G]\nagain=1\nk=first\nk=second\nno equals\nmark=\xef\xbb\xbf@@x\n";
    // Two bytes first: the key edited and its value.
    return {kvlFuzzSeedAfter(3, 1, job), kvlFuzzSeedAfter(7, 8, odd)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzQtApplication("fuzz_settingsreference");
    if (size < 2)
        return 0;
    const unsigned whichKey = data[0];
    const QVariant &value = editedValue(data[1]);
    const QByteArray input(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    if (!readAlike(input))
        return 0;
    const auto reference = readByQSettings(input);
    if (!reference)
        return 0;
    const QMap<QString, QVariant> &theirs = *reference;
    KvlSettingsFile file = KvlSettingsFile::fromBytes(input, QStringLiteral("/fuzz/settings.ini"));
    const KvlSettingsMap read(file.values());
    QStringList ours = read.allKeys();
    ours.removeAll(QString());
    ours.sort();
    if (ours != theirs.keys())
        fail(QStringLiteral("keys %1, QSettings reads %2").arg(ours.join(u'|'), theirs.keys().join(u'|')));
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
        if (!sameValue(read.value(it.key()), it.value()))
            fail(QStringLiteral("%1 reads as %2, QSettings reads %3")
                     .arg(it.key(), shown(read.value(it.key())), shown(it.value())));
    }

    // The edit, merged as a save merges it: the file's lines as they stand where nothing changed.
    const QString edited
        = ours.isEmpty() ? QStringLiteral("Group/key") : ours.at(int(whichKey % ours.size()));
    const QString added = QStringLiteral("FuzzNew/key");
    file.setBaseline(read.values());
    KvlSettingsMap program(read.values());
    program.setValue(edited, value);
    program.setValue(added, value);
    const QByteArray saved = file.merged(program.values(), true, {});
    const auto reread = readByQSettings(saved);
    if (!reread)
        fail(QStringLiteral("a key that is no path written"));
    const QMap<QString, QVariant> &after = *reread;
    const bool number = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Bool;
    for (const QString &key : {edited, added}) {
        const QVariant now = after.value(key);
        if (number ? !(now == value) : !sameValue(value, now))
            fail(QStringLiteral("%1 written as %2, QSettings reads %3").arg(key, shown(value), shown(now)));
    }
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
        if (it.key() != edited && !(after.contains(it.key()) && sameValue(after.value(it.key()), it.value())))
            fail(QStringLiteral("%1 was %2, QSettings reads %3 after the edit")
                     .arg(it.key(), shown(it.value()), shown(after.value(it.key()))));
    }
    QStringList expected = theirs.keys() << edited << added;
    expected.removeDuplicates();
    expected.sort();
    if (after.keys() != expected)
        fail(QStringLiteral("keys after the edit: %1").arg(QStringList(after.keys()).join(u'|')));
    return 0;
}
