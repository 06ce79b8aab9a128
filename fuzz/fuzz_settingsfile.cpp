// Settings files as the program writes them back: any bytes are read as a job or options file, and the
// values the program would hold are merged into its lines. Nothing changed: the file comes back byte for
// byte, also where every group is written whole. One value edited and keys added: the file read back holds
// exactly that, every other value as it was. Keys of a group written whole left out: they are gone, and
// nothing else is, but a key held as the program could not read it. Two option bytes come first: which key
// is edited, and what it is set to. All of it in memory.
// kvl-fuzz: links KvlQtCommon KvlCommon Qt6::Core
//
// Stacks are taken by frame pointers and not kept with the allocations, as for the job file target: a
// failing input replays with full stacks under the tests' settings.
// kvl-fuzz: asan fast_unwind_on_malloc=1:malloc_context_size=0:quarantine_size_mb=4
// kvl-fuzz: asan allocator_release_to_os_interval_ms=-1:max_malloc_fill_size=0

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzSeeds.h"
#include "qtcommon/settings/KvlSettingsFile.h"
#include "qtcommon/settings/KvlSettingsMap.h"

namespace {

using Values = KvlSettingsFile::Values;

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_settingsfile: %s\n", what);
        std::abort();
    }
}

// What the program may set a value to: texts with every character the writer quotes or escapes, lists,
// numbers, flags and bytes.
QVariant newValue(unsigned kind)
{
    switch (kind % 13) {
    case 0:
        return QStringLiteral("edited");
    case 1:
        return QString();
    case 2:
        return QStringLiteral(" spaced , list ; \"quoted\" \\ back = ");
    case 3:
        return QStringLiteral("\u00e9 \u00fc\ttab \U0001F41F");
    case 4:
        return QStringList{QStringLiteral("a"), QStringLiteral("b c")};
    case 5:
        return 42;
    case 6:
        return true;
    case 7:
        return QStringLiteral("line\nbreak\r\n");
    case 8:
        return QStringList{};
    case 9:
        return QByteArray("\0\1 raw", 6);
    case 10:
        return QStringLiteral("@at start");
    case 11:
        return QStringLiteral("#not a comment");
    default:
        return QStringLiteral(";semi");
    }
}

// The same value as the file gives it back: written and read as the settings file writes and reads it.
QVariant asRead(const QVariant &value)
{
    return KvlSettingsFile::decodeValue(KvlSettingsFile::encodeValue(value));
}

bool same(const QVariant &a, const QVariant &b)
{
    return a == b || KvlSettingsFile::encodeValue(a) == KvlSettingsFile::encodeValue(b);
}

bool sameValues(const Values &a, const Values &b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.cbegin(), y = b.cbegin(); x != a.cend(); ++x, ++y) {
        if (x.key() != y.key() || !same(x.value(), y.value()))
            return false;
    }
    return true;
}

// A copy of the values that shares nothing with them: the writer takes values it was handed back
// unchanged as a whole, and would not look at their lines at all.
Values copyOf(const Values &values)
{
    Values copy;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        copy.append(it.key(), it.value());
    return copy;
}

QString groupOf(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? QString() : key.first(slash);
}

// The file the merged text makes, as the program reads it.
Values readBack(const QByteArray &bytes)
{
    return KvlSettingsMap(KvlSettingsFile::fromBytes(bytes, QStringLiteral("/fuzz/settings.ini")).values())
        .values();
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    const std::string job
        = "[General]\r\nversion=2\r\n\r\n[Channels]\r\nChannel1=4321\r\nChannel2=7\r\n"
          "[JobDetails]\r\nJobName=\"North, array\"\r\nNotes=a\\tb\\\\c ; comment\r\n"
          "Sites=one, two,three\r\n[Retrieving]\r\nretrieveEndDt=@DateTime(\\0\\0\\0\\x10\\0)\r\n"
          "[Triggers]\r\nsub\\key=1\r\nsub/other=%24T\r\n";
    const std::string odd
        = "top=1\n; a comment\n[/Odd]\nk=4321x\n[Odd/]\nn=3\n[G]\na//b=x\nraw=@ByteArray(\\0)\n"
          "list=@Variant(\\0\\0\\0\\x7f)\nempty=\n[G]\nagain=1\nk=first\nk=second\nno equals\n";
    std::vector<KvlFuzzSeed> seeds;
    for (const std::string &text : {job, odd}) {
        for (uint8_t kind : {0, 2, 4, 9})
            seeds.push_back(kvlFuzzSeedAfter(uint8_t(kind * 7 + 3), kind, text));
    }
    // A file in UTF-16 with its byte-order mark, which is written back so.
    const QString text = QString::fromStdString(job);
    QByteArray utf16("\xff\xfe", 2);
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    seeds.push_back(kvlFuzzSeedAfter(5, 1, utf16));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzQtApplication("fuzz_settingsfile");
    if (size < 2)
        return 0;
    const unsigned which = data[0];
    const unsigned kind = data[1];
    const QByteArray input
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    KvlSettingsFile file = KvlSettingsFile::fromBytes(input, QStringLiteral("/fuzz/settings.ini"));
    if (file.refused())
        return 0;
    // What the program reads: the keys as paths, as the records reach them.
    const Values read = KvlSettingsMap(file.values()).values();
    file.setBaseline(read);

    QStringList groups;
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        groups << groupOf(it.key());
    groups.removeDuplicates();

    // Nothing changed, every group written whole: the same bytes.
    check(file.merged(copyOf(read), true, groups) == file.bytes(), "saved unchanged, other bytes");

    // One value edited, a key added to its group and one to a group of its own. A key the file gives as empty
    // (a line "=x") is none the program can write.
    QString edited = read.isEmpty() ? QString() : (read.cbegin() + (which % read.size())).key();
    if (edited.isEmpty())
        edited = QStringLiteral("Group/key");
    const QVariant value = newValue(kind);
    KvlSettingsMap program(copyOf(read));
    program.setValue(edited, value);
    const QString group = groupOf(edited);
    const QString added
        = group.isEmpty() ? QStringLiteral("fuzzAdded") : group + QStringLiteral("/fuzzAdded");
    program.setValue(added, value);
    program.setValue(QStringLiteral("FuzzNewGroup/key"), value);
    Values expected = copyOf(program.values());
    // A value equal to the one read (true for "1") is no change: the line keeps the form the user gave it.
    for (const QString &key : {edited, added, QStringLiteral("FuzzNewGroup/key")}) {
        const QString path = KvlSettingsMap::keyPath(key);
        const auto before = read.find(path);
        expected.insert(path, before != read.cend() && *before == value ? *before : asRead(value));
    }
    check(sameValues(readBack(file.merged(program.values(), true, {})), expected),
          "one value edited, another read back");

    // The edited key's group written whole, every second key of it left out (an empty key is none the program
    // writes, and stays).
    Values fewer = copyOf(read);
    bool skip = false;
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (groupOf(it.key()) == group && !it.key().isEmpty() && !file.isHeld(it.key()) && (skip = !skip))
            fewer.remove(it.key());
    }
    check(sameValues(readBack(file.merged(fewer, true, {group})), fewer),
          "keys of a group written whole left out, another file read back");

    // The same with the edited key held (a value the program could not read) and left out too: its line
    // stays as it stands.
    if (read.contains(edited)) {
        KvlSettingsFile holding = file;
        holding.hold(edited, QStringLiteral("held"));
        Values expectedHeld = fewer;
        fewer.remove(edited);
        expectedHeld.insert(edited, read.value(edited));
        check(sameValues(readBack(holding.merged(fewer, true, {group})), expectedHeld),
              "a held key left out of a group written whole, another file read back");
    }
    return 0;
}
