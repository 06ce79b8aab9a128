#pragma once

#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"

// How every settings record persists itself. A record declares, once per class, a table of its keys:
// index, key name, the type written into the settings file, how the value is read back, and how to
// get it from and put it into the record. The table then saves and loads any instance under a
// group that the caller chooses. The caller owns the values (a KvlSettingsMap) and decides when and
// where they are written; nothing here reports errors, creates folders or writes files.
//
// Reading never fails: a missing key or a text that is not a number reads as 0, a missing bool as
// false, and QVariant's conversions never throw, so a damaged file cannot end the program. A value that
// is there but does not read as its kind is noted (KvlSettings::noteUnreadable). A text that reads as
// a list (unquoted commas, as QSettings reads them) reads as its items joined by ", ". A value
// that would later be used as a divisor or a period is guarded in the record's own setter lambda.

// What a key is written as.
enum class KvlStored {
    String,
    Int,
    UInt,
    Bool,
    Group, // the key names a nested group that the key's own functions save and load
    None,  // the key has a name but is not written by the table
};

namespace KvlSettings {

// The documents folder, "/Kelvane/" and the base name of the running program, without a trailing
// separator. Looked up at the first call made once the application object is there, and kept for the
// process; neither created nor checked.
KVLQTCOMMON_EXPORT QString defaultOutputDir();

// Notes that the key of the settings' current group holds a value that does not read as what it should be
// ("a number"), and what it reads as instead: a warning line, and a note on the settings that keeps the
// key's line unchanged when the file is written (KvlSettingsFile::holdNoted).
// With keep false, the note only tells (the key's line may come to hold another item's value on a save).
KVLQTCOMMON_EXPORT void noteUnreadable(KvlSettingsMap *settings, const QString &key, const QString &value,
                                       const char *what, const char *readAs, bool keep = true);
// Whether a value reads as what it should: a flag ("true", "false", "1" or "0", in any case) or a whole
// number (a list never). A missing value or an empty text reads (as false or 0, as a missing key does).
KVLQTCOMMON_EXPORT bool readsAsFlag(const QVariant &value);
KVLQTCOMMON_EXPORT bool readsAsInteger(const QVariant &value, bool isUnsigned = false);

// Keeps the key's line unchanged when the file is written, without a warning line: a key of an item that
// could not be read as a whole. With what, the item is named among what could not be read.
KVLQTCOMMON_EXPORT void keepUnread(KvlSettingsMap *settings, const QString &key, const char *what = nullptr);

// Whether the settings' current group has a child group of exactly this name (case-sensitive).
KVLQTCOMMON_EXPORT bool hasChildGroup(KvlSettingsMap *settings, const QString &group);

// The key of a numbered item ("Channel" and 3 as "Channel3"), built in a buffer that keeps its room from key
// to key: a job has some hundred of them, and each would otherwise be a string of its own.
KVLQTCOMMON_EXPORT const QString &numberedKey(QString &buffer, const QString &stem, int number);

// Numbers in the order of their texts, as the keys they end sort ("Channel10" before "Channel2"): numbered
// items written in that order need no sort. Equal numbers keep their order.
KVLQTCOMMON_EXPORT bool keyOrderLess(int a, int b);
KVLQTCOMMON_EXPORT void sortInKeyOrder(std::vector<int> &numbers);
// 0 to count - 1 so.
KVLQTCOMMON_EXPORT std::vector<int> inKeyOrder(int count);

// The low bits of an integer read into a narrower field, as an unsigned 16-bit log mode or length. A value
// from a file is checked first (fitsField): here it is only the form the writer gave a value of the field.
template<typename T>
T lowBits(qint64 value)
{
    if constexpr (std::is_enum_v<T>)
        return static_cast<T>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value));
    else
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(value));
}

// The least and the greatest value a field of type T (an integer or an enum of one) holds.
template<typename T>
constexpr std::pair<qint64, qint64> fieldRange()
{
    if constexpr (std::is_enum_v<T>) {
        return fieldRange<std::underlying_type_t<T>>();
    } else {
        static_assert(sizeof(T) <= sizeof(qint64) && std::is_integral_v<T>);
        const qint64 most = std::numeric_limits<T>::max() > std::numeric_limits<qint64>::max()
                                ? std::numeric_limits<qint64>::max()
                                : qint64(std::numeric_limits<T>::max());
        return {qint64(std::numeric_limits<T>::min()), most};
    }
}

// Whether a number read is a value of a field from least to most, or the form the writer gives one of them
// when it stores it as a 32-bit int (a value beyond 2^31 of an unsigned field comes out negative) or a 32-bit
// unsigned int (-1 of a signed field comes out as 4294967295). Any other number would be read as another
// value of the field (its low bits), and is not taken.
KVLQTCOMMON_EXPORT bool fitsField(qint64 value, qint64 least, qint64 most, KvlStored stored);

// A value read from a file that must be at least `minimum` both as read and after narrowing to T
// (65536 in a 16-bit field would otherwise become 0); below that it becomes `replacement`.
template<typename T>
T atLeast(qint64 read, qint64 minimum, T replacement)
{
    const T narrowed = lowBits<T>(read);
    if (read < minimum || static_cast<qint64>(narrowed) < minimum)
        return replacement;
    return narrowed;
}

} // namespace KvlSettings

// How a key is read back.
enum class KvlRead {
    None,           // not read
    Text,           // the text as stored; a missing key gives an empty text
    TextIfNotEmpty, // adopted only when the text read is not empty
    Int,            // missing or not a number: 0
    UInt,           // missing or not a number: 0
    IntIfNotEmpty,  // adopted as a number only when the key's text is not empty
    IntIfPresent,   // adopted as a number only when the key exists
    Bool,           // missing: false
};

template<class R>
class KvlSettingsTable
{
public:
    struct Key
    {
        int index;
        QString name;
        KvlStored stored;
        KvlRead read;
        // The value to write (converted to the stored type when written).
        std::function<QVariant(const R &)> get;
        // Receives a QString (text reads), qint64 (number reads) or bool.
        std::function<void(R &, const QVariant &)> set;
        // Index of the sub-group of the record's group that holds the key, or -1.
        int subGroup = -1;
        // For KvlStored::Group keys: save and load the nested group, given its name and the
        // record's group name.
        std::function<void(const R &, KvlSettingsMap *, const QString &, const QString &)> saveNested = {};
        std::function<void(R &, KvlSettingsMap *, const QString &, const QString &)> loadNested = {};
        // For a number held in a field narrower than what is read (the builders' T): the values the field
        // holds. A number read that is none of them, nor the form the writer gives one (fitsField), is not
        // taken: the key reads as a missing one does, and is noted.
        qint64 least = std::numeric_limits<qint64>::min();
        qint64 most = std::numeric_limits<qint64>::max();
    };

    enum Presence {
        GroupMustExist, // an absent group leaves every value as it is
        GroupOptional,  // read keys (and sub-groups) even when the group is absent
    };

    // Builders of the usual keys; `get` and `set` are member functions or callables.
    template<class G, class S>
    static Key text(int index, const char *name, G get, S set, KvlRead read = KvlRead::TextIfNotEmpty,
                    int sub = -1)
    {
        return Key{index,
                   QString::fromLatin1(name),
                   KvlStored::String,
                   read,
                   [get](const R &r) { return QVariant(QString(std::invoke(get, r))); },
                   [set](R &r, const QVariant &v) { std::invoke(set, r, v.toString()); },
                   sub};
    }
    // A number held in a field of type T: one beyond what the field holds is not taken (see Key::least).
    template<class T, class G, class S>
    static Key number(int index, const char *name, KvlStored stored, KvlRead read, G get, S set, int sub = -1)
    {
        Key key{
            index,
            QString::fromLatin1(name),
            stored,
            read,
            [get, stored](const R &r) { return storedNumber(stored, qlonglong(std::invoke(get, r))); },
            [set](R &r, const QVariant &v) { std::invoke(set, r, KvlSettings::lowBits<T>(v.toLongLong())); },
            sub};
        std::tie(key.least, key.most) = KvlSettings::fieldRange<T>();
        return key;
    }
    // A number that must be at least `minimum` (as read and as held); below that it becomes `replacement`.
    // One beyond what the field holds is not taken either: it reads as a missing key, so as `replacement`
    // where a missing key reads 0 and 0 is below the minimum.
    template<class T, class G, class S>
    static Key atLeast(int index, const char *name, KvlStored stored, KvlRead read, G get, S set,
                       qint64 minimum, T replacement, int sub = -1)
    {
        Key key{index,
                QString::fromLatin1(name),
                stored,
                read,
                [get, stored](const R &r) { return storedNumber(stored, qlonglong(std::invoke(get, r))); },
                [set, minimum, replacement](R &r, const QVariant &v) {
                    std::invoke(set, r, KvlSettings::atLeast<T>(v.toLongLong(), minimum, replacement));
                },
                sub};
        std::tie(key.least, key.most) = KvlSettings::fieldRange<T>();
        return key;
    }
    template<class G, class S>
    static Key boolean(int index, const char *name, G get, S set, int sub = -1)
    {
        return Key{index,
                   QString::fromLatin1(name),
                   KvlStored::Bool,
                   KvlRead::Bool,
                   [get](const R &r) { return QVariant(bool(std::invoke(get, r))); },
                   [set](R &r, const QVariant &v) { std::invoke(set, r, v.toBool()); },
                   sub};
    }

    explicit KvlSettingsTable(std::vector<Key> keys, QStringList subGroups = {})
        : m_keys(std::move(keys))
        , m_subGroups(std::move(subGroups))
        , m_reads(readsByName(m_keys, m_subGroups.size()))
    {
        // Written in the order of their paths below the group, the sub-groups' keys among the others: the
        // values sort what is written once it is read, and keys that come in order need no sort there at all.
        std::vector<std::pair<QString, const Key *>> paths;
        for (const Key &k : m_keys) {
            const bool inSub = k.subGroup >= 0 && k.subGroup < m_subGroups.size();
            paths.emplace_back(inSub ? m_subGroups.at(k.subGroup) + u'/' + k.name : k.name, &k);
        }
        std::stable_sort(paths.begin(), paths.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &path : paths)
            m_byPath.push_back(path.second);
    }
    KvlSettingsTable(const KvlSettingsTable &) = delete;
    KvlSettingsTable &operator=(const KvlSettingsTable &) = delete;

    // Key name of an index; empty for an index outside the table.
    QString keyName(int index) const
    {
        for (const Key &k : m_keys)
            if (k.index == index)
                return k.name;
        return QString();
    }
    int size() const { return int(m_keys.size()); }
    const QStringList &subGroups() const { return m_subGroups; }

    // Writes every key of the table into `group` (key names behind `prefix`); an empty group name
    // writes at the settings object's current level.
    void save(const R &record, KvlSettingsMap *settings, const QString &group,
              const QString &prefix = QString()) const
    {
        save(record, settings, group, prefix, nullptr);
    }
    // The same, and where a key the table does not write (KvlStored::None) stands among the others, the
    // record writes what it keeps under that name (numbered items: the name and a number), in the group.
    template<typename Fn>
    void save(const R &record, KvlSettingsMap *settings, const QString &group, const QString &prefix,
              Fn unwritten) const
    {
        if (!group.isEmpty())
            settings->beginGroup(group);
        QString buffer;
        int sub = -1;
        for (const Key *key : m_byPath) {
            const Key &k = *key;
            // A sub-group the table does not name is never written.
            const int keySub = k.subGroup;
            if (keySub < -1 || keySub >= m_subGroups.size())
                continue;
            if (keySub != sub) {
                if (sub >= 0)
                    settings->endGroup();
                if (keySub >= 0)
                    settings->beginGroup(m_subGroups.at(keySub));
                sub = keySub;
            }
            if (k.stored == KvlStored::Group) {
                if (k.saveNested)
                    k.saveNested(record, settings, k.name, group);
                continue;
            }
            if (k.stored != KvlStored::None) {
                settings->setValue(keyPath(buffer, prefix, k.name), toStored(k.stored, k.get(record)));
            } else if constexpr (!std::is_same_v<Fn, std::nullptr_t>) {
                unwritten(k);
            }
        }
        if (sub >= 0)
            settings->endGroup();
        if (!group.isEmpty())
            settings->endGroup();
    }

    // Reads every key of the table from `group`. Returns false, changing nothing, when the group
    // must exist and does not. An empty group name reads at the current level.
    bool load(R &record, KvlSettingsMap *settings, const QString &group, Presence presence = GroupMustExist,
              const QString &prefix = QString()) const
    {
        const bool enter = !group.isEmpty();
        if (enter) {
            // Whether the group is there is told by its keys, found where the walk below starts from.
            if (presence == GroupMustExist && group.contains(u'/'))
                return false;
            settings->beginGroup(group);
            if (presence == GroupMustExist && !settings->holdsKeys()) {
                settings->endGroup();
                return false;
            }
        }
        QString buffer;
        // A text with a slash names a path of groups, which the walk below does not follow.
        const bool walk = m_reads.walkable && !prefix.contains(u'/');
        QVarLengthArray<const QVariant *, 32> walked;
        QVarLengthArray<const QVariant *, 32> keysHeld(qsizetype(m_keys.size()));
        const QVariant **held = keysHeld.data();
        forEachSubGroup(settings, [&](int sub) {
            // Where the keys' values stand, found in one walk of the group's keys beside the names; they are
            // read in the order of the table all the same, which is the order of what is noted.
            const ReadOrder &order = m_reads.bySubGroup[std::size_t(sub + 1)];
            bool found = walk;
            if (found) {
                walked.resize(qsizetype(order.names.size()));
                const QVariant **byName = walked.data();
                settings->findEach(prefix, order.names, byName);
                for (std::size_t i = 0; i < order.names.size(); ++i)
                    held[order.positions[i]] = byName[i];
            }
            for (const qsizetype pos : order.inTable) {
                const Key &k = m_keys[std::size_t(pos)];
                if (k.stored == KvlStored::Group) {
                    if (k.loadNested) {
                        k.loadNested(record, settings, k.name, group);
                        // It may have changed the values: the keys after it are looked up.
                        found = false;
                    }
                    continue;
                }
                const NamedKey key{prefix, k.name, buffer};
                readKey(k, record, settings, key, found ? held[pos] : settings->find(key.path()));
            }
        });
        if (enter)
            settings->endGroup();
        return true;
    }

private:
    // The key's name behind the prefix: the name itself without one, else built in a buffer that keeps its
    // room from key to key (the settings take their own copy).
    static const QString &keyPath(QString &buffer, const QString &prefix, const QString &name)
    {
        if (prefix.isEmpty())
            return name;
        buffer.resize(0);
        buffer += prefix;
        buffer += name;
        return buffer;
    }

    // A key's name behind the prefix, put together only where it is needed: to note what could not be read.
    struct NamedKey
    {
        const QString &prefix;
        const QString &name;
        QString &buffer;
        const QString &path() const { return keyPath(buffer, prefix, name); }
    };

    template<typename Fn>
    void forEachSubGroup(KvlSettingsMap *settings, Fn fn) const
    {
        fn(-1);
        for (int i = 0; i < m_subGroups.size(); ++i) {
            settings->beginGroup(m_subGroups.at(i));
            fn(i);
            settings->endGroup();
        }
    }

    // A number as toStored() makes it of a QVariant holding it, without that QVariant.
    static QVariant storedNumber(KvlStored stored, qlonglong n)
    {
        switch (stored) {
        case KvlStored::String:
            return QVariant(QString::number(n));
        case KvlStored::Int:
            return QVariant(int(n));
        case KvlStored::UInt:
            return QVariant(uint(n));
        case KvlStored::Bool:
            return QVariant(n != 0);
        case KvlStored::Group:
        case KvlStored::None:
            break;
        }
        return QVariant();
    }

    // What a getter gives, as the key is written; a value of that type already is taken as it is.
    static QVariant toStored(KvlStored stored, QVariant &&v)
    {
        const int type = v.typeId();
        if ((stored == KvlStored::String && type == QMetaType::QString)
            || (stored == KvlStored::Int && type == QMetaType::Int)
            || (stored == KvlStored::UInt && type == QMetaType::UInt)
            || (stored == KvlStored::Bool && type == QMetaType::Bool))
            return std::move(v);
        switch (stored) {
        case KvlStored::String:
            return QVariant(v.toString());
        case KvlStored::Int:
            return QVariant(int(v.toLongLong()));
        case KvlStored::UInt:
            return QVariant(uint(v.toLongLong()));
        case KvlStored::Bool:
            return QVariant(v.toBool());
        case KvlStored::Group:
        case KvlStored::None:
            break;
        }
        return QVariant();
    }

    // A text read from the file as it stands; unquoted commas make a list.
    static QString text(const QVariant &v)
    {
        return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", "))
                                                    : v.toString();
    }

    // Whether a value that is there reads as the kind of the key; notes it when not.
    static void check(const Key &k, KvlSettingsMap *settings, const NamedKey &key, const QVariant &v)
    {
        switch (k.read) {
        case KvlRead::Int:
        case KvlRead::IntIfNotEmpty:
        case KvlRead::IntIfPresent:
        case KvlRead::UInt:
            if (!KvlSettings::readsAsInteger(v, k.read == KvlRead::UInt))
                KvlSettings::noteUnreadable(settings, key.path(), text(v), "a number", "0");
            break;
        case KvlRead::Bool:
            if (!KvlSettings::readsAsFlag(v))
                KvlSettings::noteUnreadable(settings, key.path(), text(v), "true or false", "true");
            break;
        default:
            break;
        }
    }

    // Whether the key's field is narrower than what is read (the builders give it its range).
    static bool bounded(const Key &k)
    {
        return k.least != std::numeric_limits<qint64>::min() || k.most != std::numeric_limits<qint64>::max();
    }
    // Whether a key's number read is one its field holds (always, for a key without a field's range).
    static bool fits(const Key &k, qint64 read)
    {
        return (read >= k.least && read <= k.most) || KvlSettings::fitsField(read, k.least, k.most, k.stored);
    }

    // A number beyond the key's field: noted, and read as a missing key reads (0, or the value left as it
    // was where the key reads only a value that is there).
    static void refuseNumber(const Key &k, R &record, KvlSettingsMap *settings, const NamedKey &key,
                             const QString &text)
    {
        const QByteArray what = QStringLiteral("a number from %1 to %2").arg(k.least).arg(k.most).toLatin1();
        const bool readsZero = k.read == KvlRead::Int || k.read == KvlRead::UInt;
        KvlSettings::noteUnreadable(settings, key.path(), text, what.constData(),
                                    readsZero ? "if it were missing" : "the value it had");
        if (readsZero)
            k.set(record, QVariant(qint64(0)));
    }

    // A number read from a text, as most values of a file are, parsed once: what readsAsInteger tells and
    // what QVariant's toInt() or toUInt() give, once it is a value of the key's field.
    static void readNumber(const Key &k, R &record, KvlSettingsMap *settings, const NamedKey &key,
                           const QString &text)
    {
        bool ok = false;
        qint64 number = 0;
        bool fit = true;
        if (k.read == KvlRead::UInt) {
            const qulonglong read = text.toULongLong(&ok);
            number = ok ? qint64(uint(read)) : 0;
            fit = !ok
                  || (read <= qulonglong(std::numeric_limits<qint64>::max()) ? fits(k, qint64(read))
                                                                             : !bounded(k));
        } else {
            const qlonglong read = text.toLongLong(&ok);
            number = ok ? qint64(int(read)) : 0;
            fit = !ok || fits(k, read);
        }
        if (!fit) {
            refuseNumber(k, record, settings, key, text);
            return;
        }
        if (!ok && !text.isEmpty())
            KvlSettings::noteUnreadable(settings, key.path(), text, "a number", "0");
        if (k.read != KvlRead::IntIfNotEmpty || !text.isEmpty())
            k.set(record, QVariant(number));
    }

    // The key's value where it is held, nullptr when it is not there.
    static void readKey(const Key &k, R &record, KvlSettingsMap *settings, const NamedKey &key,
                        const QVariant *held)
    {
        if (held) {
            readValue(k, record, settings, key, *held);
        } else {
            const QVariant missing;
            readValue(k, record, settings, key, missing);
        }
    }

    static void readValue(const Key &k, R &record, KvlSettingsMap *settings, const NamedKey &key,
                          const QVariant &v)
    {
        const bool number = k.read == KvlRead::Int || k.read == KvlRead::UInt
                            || k.read == KvlRead::IntIfNotEmpty || k.read == KvlRead::IntIfPresent;
        if (number && v.typeId() == QMetaType::QString) {
            readNumber(k, record, settings, key, *static_cast<const QString *>(v.constData()));
            return;
        }
        // A value that is no text (the settings of a save read back in memory) is checked as a text is.
        if (number && bounded(k) && v.isValid() && KvlSettings::readsAsInteger(v, k.read == KvlRead::UInt)
            && !fits(k, v.toLongLong())) {
            refuseNumber(k, record, settings, key, v.toString());
            return;
        }
        check(k, settings, key, v);
        switch (k.read) {
        case KvlRead::None:
            return;
        case KvlRead::Text:
            k.set(record, QVariant(text(v)));
            return;
        case KvlRead::TextIfNotEmpty: {
            const QString t = text(v);
            if (!t.isEmpty())
                k.set(record, QVariant(t));
            return;
        }
        case KvlRead::Int:
            k.set(record, QVariant(qint64(v.toInt())));
            return;
        case KvlRead::UInt:
            k.set(record, QVariant(qint64(v.toUInt())));
            return;
        case KvlRead::IntIfNotEmpty:
            if (!v.toString().isEmpty())
                k.set(record, QVariant(qint64(v.toInt())));
            return;
        case KvlRead::IntIfPresent:
            if (v.isValid())
                k.set(record, QVariant(qint64(v.toInt())));
            return;
        case KvlRead::Bool:
            k.set(record, QVariant(v.toBool()));
            return;
        }
    }

    std::vector<Key> m_keys;
    QStringList m_subGroups;
    std::vector<const Key *> m_byPath; // into m_keys, which never changes

    // The keys a load reads from one group (the record's own, or one of its sub-groups), in the order of
    // their names: the names, and where each key stands in m_keys. And where the keys that the load reads or
    // whose nested group it loads stand, in the order of the table (a load goes through those alone).
    struct ReadOrder
    {
        std::vector<QString> names;
        std::vector<qsizetype> positions;
        std::vector<qsizetype> inTable;
    };
    struct Reads
    {
        std::vector<ReadOrder> bySubGroup; // the record's group first, then each sub-group
        bool walkable = true;              // no name holds a slash
    };
    static Reads readsByName(const std::vector<Key> &keys, qsizetype subGroups)
    {
        Reads reads;
        reads.bySubGroup.resize(std::size_t(subGroups + 1));
        for (std::size_t pos = 0; pos < keys.size(); ++pos) {
            const Key &k = keys[pos];
            if (k.subGroup < -1 || k.subGroup >= subGroups)
                continue;
            ReadOrder &order = reads.bySubGroup[std::size_t(k.subGroup + 1)];
            if (k.stored == KvlStored::Group) {
                order.inTable.push_back(qsizetype(pos));
                continue;
            }
            if (k.read == KvlRead::None)
                continue;
            if (k.name.contains(u'/'))
                reads.walkable = false;
            order.names.push_back(k.name);
            order.positions.push_back(qsizetype(pos));
            order.inTable.push_back(qsizetype(pos));
        }
        for (ReadOrder &order : reads.bySubGroup) {
            std::vector<std::size_t> byName(order.names.size());
            std::iota(byName.begin(), byName.end(), std::size_t(0));
            std::stable_sort(byName.begin(), byName.end(), [&order](std::size_t a, std::size_t b) {
                return order.names[a] < order.names[b];
            });
            ReadOrder sorted;
            for (const std::size_t i : byName) {
                sorted.names.push_back(order.names[i]);
                sorted.positions.push_back(order.positions[i]);
            }
            sorted.inTable = std::move(order.inTable);
            order = std::move(sorted);
        }
        return reads;
    }
    Reads m_reads;
};
