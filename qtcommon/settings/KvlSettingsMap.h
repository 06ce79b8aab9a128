#pragma once

// The values of a settings file held in memory, reached by group and key as QSettings reaches them
// (beginGroup, value, setValue, childKeys...): what the settings records read and write. KvlSettingsFile
// reads a file into such values and merges them back into its lines; nothing here touches a disk, posts an
// event or takes a lock, so a job is read and written in memory as fast as its values can be looked up.
//
// Keys are paths as QSettings names them ("Group/sub/key", case-sensitive), slashes at either end or
// doubled taken out. The readers note here the keys whose values they could not read (see
// KvlSettings::noteUnreadable); KvlSettingsFile::holdNoted then keeps those lines as they stand.
//
// A plain value: copying it shares the values until one of the copies writes. One thread at a time. The keys
// that setValue adds are carved out of blocks of memory of their own (KvlStringArena), and the child keys
// handed out share the strings of the keys they end: a job's keys are written without an allocation each.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <span>
#include <utility>
#include <vector>

#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsValues.h"

class KVLQTCOMMON_EXPORT KvlSettingsMap
{
public:
    using Values = KvlSettingsValues;
    // A key path and what could not be read there; an empty key only tells (its line is not held).
    struct Note
    {
        QString key;
        QString problem;
    };

    // label names the file in the readers' warning lines ("Job file /x/LastJob.ini").
    explicit KvlSettingsMap(Values values = {}, QString label = {});

    // Groups nest; keys and groups below are relative to the current one.
    void beginGroup(const QString &group);
    void endGroup();
    QString group() const;

    QVariant value(const QString &key, const QVariant &defaultValue = {}) const;
    // Where the key's value is held, nullptr when it is not there: read where it stands, not copied. Valid
    // while the values stay as they are.
    const QVariant *find(const QString &key) const;
    // For each of the names, where the current group holds the value of the name behind `prefix` (nullptr
    // when it does not): names given in key order (QString's, equal ones side by side, none with a slash).
    // The group's keys are walked once beside them rather than searched for each name.
    void findEach(QStringView prefix, std::span<const QString> names, const QVariant **values) const;
    bool contains(const QString &key) const;
    // Whether a key lies below the group.
    bool containsGroup(const QString &group) const;
    // Whether any key lies below the current group (at the top: whether there is any key at all).
    bool holdsKeys() const;
    void setValue(const QString &key, const QVariant &value) { setValue(key, QVariant(value)); }
    // A value made for the key is kept as it is, not copied.
    void setValue(const QString &key, QVariant &&value);
    // The key and every key below it; an empty key removes the current group whole.
    void remove(const QString &key);
    // Keys and groups directly below the current group, and every key below it, sorted.
    QStringList childKeys() const;
    QStringList childGroups() const;
    QStringList allKeys() const;

    const Values &values() const { return m_values; }
    // Entries the values are to hold, to reserve their room at once.
    void reserve(qsizetype entries) { m_values.reserve(entries); }

    // Keys QSettings would have written otherwise (slashes at either end or doubled, as in a hand-made "[/G]"
    // or "a//b"), each with the path it is read as, in key order. Where the path is a key already, or an
    // earlier one of these holds it, the path given is empty: that key's value is not read. Most files have
    // none.
    static QList<std::pair<QString, QString>> oddKeyPaths(const Values &values);
    // The path a key or group name is read as: itself, but for such keys.
    static QString keyPath(const QString &key);

    // Whether a reader looked the key (a path) up (value, find, findEach, contains) and found it there: the
    // keys the program took in, as long as nothing was written since.
    bool lookedUp(const QString &path) const;

    const QString &label() const { return m_label; }
    const QList<Note> &notes() const { return m_notes; }
    void addNote(const QString &key, const QString &problem) { m_notes.append({key, problem}); }

private:
    // The path of a key below the current group, built in a buffer reused from lookup to lookup.
    const QString &lookupPath(const QString &key) const;
    Values::const_iterator firstBelow() const;
    void noteLookUp(Values::const_iterator found) const;

    Values m_values;
    QString m_label;
    QString m_prefix;              // "Group/sub/", or empty at the top
    QList<qsizetype> m_groupStack; // the prefix's length before each open group
    mutable QString m_lookup;
    QList<Note> m_notes;
    KvlStringArena m_keys;
    mutable std::vector<bool> m_lookedUp; // by entry, in key order; cleared by a write
};
