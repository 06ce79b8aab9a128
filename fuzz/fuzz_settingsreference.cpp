// Settings files read as QSettings reads them: each input that QSettings and the settings reader both read
// as INI text is read by both, and the program must find the same keys holding the same values. QSettings
// is the reference the reader is built to follow (the job and options files were QSettings' files), so a
// difference is a value the program reads otherwise than the file says.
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
// A list of texts is the same list whether it comes as texts or as variants that are texts.
//
// Allocation stacks are taken by frame pointers and not kept, as for the job file target; a failing input
// replays with full stacks under the tests' settings. Every access is still checked.
// kvl-fuzz: asan fast_unwind_on_malloc=1:malloc_context_size=0:quarantine_size_mb=4
#include <QFile>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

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
    return {KvlFuzzSeed(job.begin(), job.end()), KvlFuzzSeed(odd.begin(), odd.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzQtApplication("fuzz_settingsreference");
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!readAlike(input))
        return 0;
    // A file of its own for each input: QSettings keeps the files it read, and would not read one again
    // that changed within the same second at the same size.
    static int inputs = 0;
    const QString path = kvlFuzzFolder() + QStringLiteral("/reference-%1.ini").arg(++inputs);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            fail(QStringLiteral("%1 could not be written").arg(path));
    }
    const QSettings reference(path, QSettings::IniFormat);
    QStringList theirs = reference.allKeys();
    QFile::remove(path);
    for (const QString &key : std::as_const(theirs)) {
        if (KvlSettingsMap::keyPath(key) != key)
            return 0;
    }
    const KvlSettingsMap read(KvlSettingsFile::fromBytes(input, path).values());
    QStringList ours = read.allKeys();
    theirs.removeAll(QString());
    ours.removeAll(QString());
    theirs.sort();
    ours.sort();
    if (ours != theirs)
        fail(QStringLiteral("keys %1, QSettings reads %2").arg(ours.join(u'|'), theirs.join(u'|')));
    for (const QString &key : std::as_const(theirs)) {
        const QVariant value = read.value(key);
        const QVariant expected = reference.value(key);
        const bool texts = value.typeId() == QMetaType::QStringList
                           && expected.typeId() == QMetaType::QVariantList
                           && value.toStringList() == expected.toStringList();
        if (value != expected && !texts)
            fail(
                QStringLiteral("%1 reads as %2, QSettings reads %3").arg(key, shown(value), shown(expected)));
    }
    return 0;
}
