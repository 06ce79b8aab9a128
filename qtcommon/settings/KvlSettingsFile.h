#pragma once

// Settings files in QSettings' INI form (the job file, its per-instance companion, the program settings
// file), read and written so that nothing the program did not change is lost. QSettings rewrites the whole
// file from what it understood: a value it could not read would come back as the program's default, bytes
// that are no UTF-8 as U+FFFD, a file in UTF-16 as nothing at all.
//
// Reading keeps the file's bytes and its lines. Values are decoded as QSettings decodes them, with one
// difference: a line ends at its line break, even inside quotes or after a closing backslash, so that a
// stray quote or backslash costs its own value and not the lines after it. The records read and write the
// values through a KvlSettingsMap, which also collects the readers' notes about values they could not read
// (KvlSettings::noteUnreadable).
//
// Writing merges the values the program holds into the file's lines: a line whose value did not change keeps
// its bytes (line break, spacing, quoting, bytes that are no UTF-8); a changed value is rewritten in place;
// new keys go after their group's last key and new groups to the end; lines that are no entries stay where
// they are. A file opened by a byte-order mark of UTF-8 or UTF-16 is written back in the same form. save()
// keeps the previous file as "<name>.bak" and replaces the file only once the new text is completely written.
//
// Plain values; each object is used on one thread at a time.

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"

class KVLQTCOMMON_EXPORT KvlSettingsFile
{
public:
    // Key paths as QSettings names them ("Group/key"; keys of the general section without a group).
    using Values = KvlSettingsMap::Values;

    KvlSettingsFile() = default;
    // The file at the path. exists() is false when there is no regular file there or it cannot be read.
    static KvlSettingsFile open(const QString &path);
    // A file that is not there, named by the path, as open() finds one: nothing is looked for on the disk.
    static KvlSettingsFile absent(const QString &path);
    // The same from bytes already in memory, named by the path.
    static KvlSettingsFile fromBytes(const QByteArray &bytes, const QString &path);

    QString path() const { return m_path; }
    bool exists() const { return m_exists; }
    // In an encoding it cannot read back unchanged (UTF-16 that is no valid UTF-16): no values, and a save
    // over it refuses.
    bool refused() const { return m_refused; }
    const QByteArray &bytes() const { return m_bytes; }
    // The file as UTF-8 text, without a byte-order mark (bytes that are no UTF-8 as they stand): what its
    // lines are parts of. Empty for a refused file.
    const QByteArray &text() const { return m_text; }
    // UTF-8 text in this file's encoding, with its byte-order mark when it had one: as a save writes it.
    QByteArray encoded(const QByteArray &utf8) const;
    const Values &values() const { return m_values; }
    // What could not be read, in the file's order and then as the readers noted it: "line 3", "[Channels]
    // Channel1", "UTF-16 text"... Each item once.
    const QStringList &problems() const { return m_problems; }
    // Whether a problem (also behind a file's name) only tells that the file was read whole from UTF-16,
    // which a save keeps: not something that could not be read, and to be shown as what happened.
    static bool isReadWholeNotice(QStringView problem);

    // A key the program could not read: its line is written back as it stands, also where the program
    // writes the key's group whole. The problem text is added once.
    void hold(const QString &key, const QString &problem);
    bool isHeld(const QString &key) const { return m_held.contains(key); }
    // Holds the keys that readers noted as unreadable on the settings they read.
    void holdNoted(const KvlSettingsMap &settings);
    // Keeps, without naming them, the lines of the keys of groups written whole that the values (what the
    // program writes right after reading this file) leave out and that no reader of the settings read from
    // this file looked up: keys the program did not take in (one it does not know, a channel's key without
    // the channel's serial number, the job's tags while no channel could be read) are the user's, and stay
    // until the program writes one of them itself.
    void keepUnwritten(const Values &values, const QStringList &wholeGroups, const KvlSettingsMap &read);
    // Names, among the problems, the keys of these groups that keepUnwritten() kept, a group's keys in one
    // item: in a group that is the program's own, a key it neither writes nor read is a typo or damage (a
    // channel's keys without its serial number, a misspelt name), whose value the program went without.
    void nameUnwritten(const QStringList &groups);
    // Names, among the problems, the keys of the groups the values write (the general section's among them)
    // that the values leave out and that no reader of the settings read from this file looked up: in a group
    // the program writes, a key it neither writes nor reads is a misspelt name or damage, whose value the
    // program went without. Their lines stay as they stand. Left out: the keys of `otherGroups` (the groups
    // written whole, which nameUnwritten() names) and the paths in `otherKeys` (what another running copy of
    // the program reads). Where `knownGroups` names every group the program may write, a group outside them
    // (a misspelt group's name) is named too, though the values write nothing there.
    void nameUnread(const Values &values, const KvlSettingsMap &read, const QStringList &otherGroups,
                    const QStringList &otherKeys = {}, const QStringList &knownGroups = {});

    // Names, among the problems, the groups the values write that this file holds no key of, in one item
    // ("group [Retrieving] is missing", "groups [A], [B], [C] and 4 more are missing"). Nothing for a
    // file without a single value (an empty one says so already).
    void nameMissingGroups(const Values &values);

    // New keys are written as they are, not escaped as QSettings escapes them: for INI files of other
    // writers, whose keys ("$T1_TYPE") QSettings would write otherwise ("%24T1_TYPE").
    void setPlainKeys(bool plain) { m_plainKeys = plain; }

    // What the program would have written right after reading this file: a key whose value still equals it,
    // and whose line still reads as that value (or is held), keeps its line as it stands.
    void setBaseline(const Values &values);
    const Values &baseline() const { return m_baseline; }

    // The text to write: the values merged into this file's lines (see the header comment). With
    // useBaseline, the baseline applies (see setBaseline); wholeGroups are groups the program writes whole,
    // so that keys it no longer writes there go (held keys stay).
    QByteArray merged(const Values &values, bool useBaseline, const QStringList &wholeGroups) const;

    // Writes the values to the path, merged into the file that stands there: when that is still this file,
    // as read (same path, same bytes), with its baseline and held keys; otherwise as found there. A file that
    // would be refused is not overwritten. On success this object becomes the file as written, with the
    // values as its baseline; false with the reason in error otherwise.
    bool write(const QString &path, const Values &values, const QStringList &wholeGroups = {},
               QString *error = nullptr);

    // Writes the bytes at the path (its folder must exist) through a temporary file renamed into place once
    // completely written (a full disk included), keeping a previous file of other bytes as path + ".bak" (one
    // generation). Nothing is written when the file already holds these bytes. False, with the reason in
    // error, when anything failed; the previous file and its backup then stand unchanged.
    static bool save(const QString &path, const QByteArray &bytes, QString *error = nullptr);
    static QString backupPath(const QString &path) { return path + QStringLiteral(".bak"); }

    // A name as the bytes of a file hold it, as problems show it: bytes that are no UTF-8 or no text
    // escaped ("\xff", "\x01").
    static QString shownText(QByteArrayView bytes);

    // One value's text as QSettings writes and reads it.
    static QVariant decodeValue(QByteArrayView text);
    static QByteArray encodeValue(const QVariant &value);

private:
    struct Line
    {
        enum Kind { Blank, Comment, Section, Entry, Other };
        qsizetype start = 0;       // where the line begins in m_text
        qsizetype length = 0;      // without its line break
        qsizetype breakLength = 0; // "\n", "\r\n", "\r", or none for a last line without one
        Kind kind = Other;
        QString key;              // Entry: the key path; Section: the group ("" for the general section)
        qsizetype valueStart = 0; // Entry: where the value's text begins, in the line
        qsizetype valueEnd = 0;   // Entry: where it ends (a comment after it excluded)
        bool last = true;         // Entry: the last line of its key, the one that counts
    };
    // UTF-16 without a byte-order mark is written back without one, as long as its first characters still
    // tell it as UTF-16 (see encoded()).
    enum class Encoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Utf16LENoBom, Utf16BENoBom };

    // How a file of these bytes is read: by its byte-order mark, or as UTF-16 by its first characters.
    static Encoding encodingOf(QByteArrayView bytes);

    QByteArrayView text(const Line &line) const
    {
        return QByteArrayView(m_text).sliced(line.start, line.length);
    }
    QByteArrayView lineBreak(const Line &line) const
    {
        return QByteArrayView(m_text).sliced(line.start + line.length, line.breakLength);
    }
    void parse(const QByteArray &utf8);
    void addProblem(const QString &problem);
    // "[Group] a, b, c and 2 more were not taken in" (the first keys, and how many in all); "a was not taken
    // in" in the general section
    void nameNotTakenIn(QStringView group, const QStringList &first, qsizetype total);
    // The keys of lines that are read as another path ("[/G]" + "k" as "G/k"), with that path: found once, as
    // the file is read (a load and a save look them up some three times).
    const QHash<QString, QString> &pathsOfOddKeys() const { return m_oddPaths; }
    // Whether a save of the values leaves out the line of a key read as the path, which the values lack.
    bool dropsLine(const QString &path, const Values &values, const QStringList &wholeGroups) const;
    QByteArrayView rawValue(const Line &line) const;

    QString m_path;
    QByteArray m_bytes;
    bool m_exists = false;
    bool m_refused = false;
    Encoding m_encoding = Encoding::Utf8;
    bool m_plainKeys = false;
    QByteArray m_text; // the file as UTF-8 text, which the lines are parts of
    std::vector<Line> m_lines;
    Values m_values;
    QHash<QString, QString> m_oddPaths; // see pathsOfOddKeys()
    // Keys and groups whose bytes are no UTF-8, as read (U+FFFD for such a byte) and as problems show them
    // ("\xff" for such a byte).
    QHash<QString, QString> m_shownNames;
    // The key paths of those, as read and as shown: names that read alike ("\xe3" and "\x80" both as U+FFFD)
    // are told apart by the line they stand on.
    QHash<QString, QString> m_shownPaths;
    QStringList m_problems;
    QSet<QString> m_held;
    QSet<QString> m_unwritten; // see keepUnwritten()
    Values m_baseline;
    bool m_hasBaseline = false;
};
