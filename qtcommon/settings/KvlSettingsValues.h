#pragma once

// Settings values by key path ("Group/sub/key"), and the block of memory their strings share.
//
// A job file of some 250 keys is read, noted (what the job would write right after reading it), merged back
// and compared, each time whole. Held as a QMap of strings and variants every entry cost three allocations
// (its key, its text, its tree node), and with the sanitizers the allocations were most of the work. Here the
// entries are one array, kept sorted by key, and a file's keys and texts are parts of a few blocks of memory
// (KvlStringArena): a file of n entries is read with a handful of allocations rather than 3n.
//
// KvlSettingsValues is a plain value with the parts of QMap's interface that the settings code uses; copies
// share the entries until one of them writes. Entries added by append() or by insert() of a key that is not
// there yet go to the end and are sorted in (the last of equal keys kept) by the next read: the records write
// a job's keys in an order of their own, and sorting once is cheaper than moving the array at every key.
// One thread at a time, also for reading.

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "kvlqtcommon_export.h"

// Strings carved out of one block of memory: each is a QString of its own (null-terminated, implicitly
// shared, safe to keep and to change) that holds a reference to the block, which lives on while any of them
// does. A string kept alone keeps the whole block (a job's name keeps its file's text), which is the price of
// making none of them separately. When a block is full the next one is taken, twice as large.
class KVLQTCOMMON_EXPORT KvlStringArena
{
public:
    explicit KvlStringArena(qsizetype capacity = 0);
    // A copy writes into blocks of its own (the strings already taken stay shared as any QString).
    KvlStringArena(const KvlStringArena &other);
    KvlStringArena &operator=(const KvlStringArena &other);
    KvlStringArena(KvlStringArena &&other) noexcept;
    KvlStringArena &operator=(KvlStringArena &&other) noexcept;
    ~KvlStringArena() = default;

    // Room for up to n characters; write them at the pointer returned, then take() the string of the first
    // `used` of them. Nothing else may come in between.
    char16_t *reserve(qsizetype n);
    QString take(qsizetype used);

    QString add(QStringView text);
    // UTF-8 text decoded as QString::fromUtf8 decodes it (bytes that are no UTF-8 as U+FFFD).
    QString addUtf8(QByteArrayView utf8);

private:
    QString m_block;
    char16_t *m_next = nullptr;
    qsizetype m_room = 0;
    qsizetype m_nextCapacity;
};

// Puts each of a short run's items, in order, into the long run [from, end) where bound (a binary search of
// the long run) places it, moving the long run's items before it to out ahead of it; returns the end of what
// was written.
template<class It, class Out, class Bound>
Out kvlInsertShortRun(It shortFirst, It shortEnd, It from, It end, Out out, Bound bound)
{
    for (It x = shortFirst; x != shortEnd; ++x) {
        const It to = bound(from, end, *x);
        out = std::move(from, to, out);
        *out++ = std::move(*x);
        from = to;
    }
    return std::move(from, end, out);
}

// Merges the sorted runs [first, middle) and [middle, end) stably into out (their items moved), and returns
// the end of what was written. A run of a few items goes into a long one by binary search, each of its items
// finding its place in some log n comparisons, rather than the long run being walked item by item: a file's
// general section, a few keys that sort among the groups, is such a run.
template<class It, class Out, class Less>
Out kvlMergeRuns(It first, It middle, It end, Out out, Less less)
{
    const auto a = std::size_t(middle - first);
    const auto b = std::size_t(end - middle);
    // Stable either way: a first-run item goes before the second run's equal ones (lower bound), a second-run
    // item after the first run's equal ones (upper bound).
    if (a * std::size_t(std::bit_width(b)) < b)
        return kvlInsertShortRun(first, middle, middle, end, out, [&less](It f, It e, const auto &x) {
            return std::lower_bound(f, e, x, less);
        });
    if (b * std::size_t(std::bit_width(a)) < a)
        return kvlInsertShortRun(middle, end, first, middle, out, [&less](It f, It e, const auto &y) {
            return std::upper_bound(f, e, y, less);
        });
    return std::merge(std::make_move_iterator(first), std::make_move_iterator(middle),
                      std::make_move_iterator(middle), std::make_move_iterator(end), out, less);
}

// Sorts the items stably (equal ones in the order they came) by merging the runs that are already in order:
// a file's lines and a record's keys come as a few such runs (the general section, then group after group),
// and merging them takes some n comparisons for each halving of their number, not n log n. Two runs that
// do not overlap (the keys of two groups, once each group's own are merged) are put one after the other
// without comparing their items.
template<class T, class Less>
void kvlSortRuns(std::vector<T> &items, Less less)
{
    const std::size_t n = items.size();
    std::vector<std::size_t> runs{0};
    for (std::size_t i = 1; i < n; ++i) {
        if (less(items[i], items[i - 1]))
            runs.push_back(i);
    }
    runs.push_back(n);
    if (runs.size() <= 2)
        return;
    std::vector<T> merged(n);
    std::vector<std::size_t> joined;
    while (runs.size() > 2) {
        joined.assign(1, 0);
        // Runs side by side, two at a time; an odd last one is moved over as it is.
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            const auto at = [&](std::size_t i) {
                return std::make_move_iterator(items.begin() + std::ptrdiff_t(i));
            };
            const std::size_t first = runs[r];
            const std::size_t middle = runs[r + 1];
            const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : middle;
            const auto out = merged.begin() + std::ptrdiff_t(first);
            if (middle == end || !less(items[middle], items[middle - 1])) {
                std::copy(at(first), at(end), out);
            } else if (less(items[end - 1], items[first])) {
                // Wholly before the first run: equal items are none, so the order stays stable.
                std::copy(at(first), at(middle), std::copy(at(middle), at(end), out));
            } else {
                kvlMergeRuns(items.begin() + std::ptrdiff_t(first), items.begin() + std::ptrdiff_t(middle),
                             items.begin() + std::ptrdiff_t(end), out, less);
            }
            joined.push_back(end);
        }
        items.swap(merged);
        runs.swap(joined);
    }
}

struct KvlSettingsEntry
{
    QString key;
    QVariant value;
};
Q_DECLARE_TYPEINFO(KvlSettingsEntry, Q_RELOCATABLE_TYPE);

class KVLQTCOMMON_EXPORT KvlSettingsValues
{
public:
    using Entry = KvlSettingsEntry;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = QVariant;
        using difference_type = qsizetype;
        using pointer = const QVariant *;
        using reference = const QVariant &;

        const_iterator() = default;
        explicit const_iterator(const Entry *entry)
            : m_entry(entry)
        {}
        const QString &key() const { return m_entry->key; }
        const QVariant &value() const { return m_entry->value; }
        const QVariant &operator*() const { return m_entry->value; }
        const QVariant *operator->() const { return &m_entry->value; }
        const_iterator &operator++()
        {
            ++m_entry;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_entry++); }
        const_iterator &operator--()
        {
            --m_entry;
            return *this;
        }
        const_iterator operator+(qsizetype n) const { return const_iterator(m_entry + n); }
        qsizetype operator-(const_iterator other) const { return m_entry - other.m_entry; }
        bool operator==(const const_iterator &other) const { return m_entry == other.m_entry; }
        bool operator!=(const const_iterator &other) const { return m_entry != other.m_entry; }

    private:
        const Entry *m_entry = nullptr;
    };
    using iterator = const_iterator;

    KvlSettingsValues() = default;
    KvlSettingsValues(std::initializer_list<std::pair<QString, QVariant>> values);
    KvlSettingsValues(const KvlSettingsValues &other);
    KvlSettingsValues(KvlSettingsValues &&other) noexcept;
    KvlSettingsValues &operator=(const KvlSettingsValues &other);
    KvlSettingsValues &operator=(KvlSettingsValues &&other) noexcept;
    ~KvlSettingsValues() = default;

    qsizetype size() const
    {
        sort();
        return m_entries.size();
    }
    bool isEmpty() const { return m_entries.isEmpty(); }

    const_iterator begin() const
    {
        sort();
        return const_iterator(m_entries.constData());
    }
    const_iterator end() const
    {
        sort();
        return const_iterator(m_entries.constData() + m_entries.size());
    }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    // The first key not before the key given.
    const_iterator lowerBound(QStringView key) const;
    // Keys of a group ("Group/sub/key") are looked for among the keys of that group alone, which are found
    // once while the same group's keys are looked up one after another (as the records read them, and as
    // a file's lines follow one another).
    const_iterator find(QStringView key) const;
    // The same for the key group + name, where group is a path ending in a slash (or empty) and the name
    // holds no slash: a key of the current group found without its path put together first.
    const_iterator find(QStringView group, QStringView name) const;
    // The entries whose keys begin with the group's path (ending in a slash; every entry when it is empty),
    // in key order, found as find() finds them: a reader of many of a group's keys walks them once.
    std::pair<const Entry *, const Entry *> groupEntries(QStringView group) const;
    const_iterator constFind(QStringView key) const { return find(key); }
    bool contains(QStringView key) const { return find(key) != end(); }
    QVariant value(QStringView key, const QVariant &defaultValue = {}) const;
    // As QMap's: keys given as texts of 8-bit characters ("Group/key") too.
    const_iterator lowerBound(const QString &key) const { return lowerBound(QStringView(key)); }
    const_iterator find(const QString &key) const { return find(QStringView(key)); }
    const_iterator constFind(const QString &key) const { return find(QStringView(key)); }
    bool contains(const QString &key) const { return contains(QStringView(key)); }
    QVariant value(const QString &key, const QVariant &defaultValue = {}) const
    {
        return value(QStringView(key), defaultValue);
    }

    void insert(const QString &key, const QVariant &value);
    QVariant &operator[](const QString &key);
    // Adds an entry without looking for its key: a key added again replaces the one before.
    void append(QString key, QVariant value);
    // Where a key that is there holds its value (nullptr for another), without sorting what was appended.
    QVariant *findSorted(QStringView key);
    // Sorts what was appended, as any read does, and gives the entries a later one of the same key replaced:
    // pairs of places in the order the entries had before (the one replaced, the next one of its key), by
    // key and then place. A file's reader learns so which lines repeat a key without sorting them again.
    std::vector<std::pair<qsizetype, qsizetype>> sortReplacing();
    qsizetype remove(QStringView key);
    qsizetype remove(const QString &key) { return remove(QStringView(key)); }
    // Removes the key (none when empty) and every key that begins with `below` (every key when that is
    // empty). What was appended is not sorted for it: a record that writes its group whole clears the group
    // first, most often in values it is filling, where a sort each time would come before the one that every
    // later key needs anyway.
    qsizetype removeKeyAndBelow(QStringView key, QStringView below);
    // The entries from first up to last; returns where the next one now stands.
    const_iterator erase(const_iterator first, const_iterator last);
    void reserve(qsizetype entries) { m_entries.reserve(entries); }

    // Whether both are copies of the same values that neither changed since (then they are equal).
    bool isSharedWith(const KvlSettingsValues &other) const
    {
        return begin() == other.begin() && size() == other.size();
    }

    friend KVLQTCOMMON_EXPORT bool operator==(const KvlSettingsValues &a, const KvlSettingsValues &b);
    friend bool operator!=(const KvlSettingsValues &a, const KvlSettingsValues &b) { return !(a == b); }

private:
    // Sorts what was appended into the entries before it. Entries shared with another copy are always sorted
    // (a copy sorts its source first, and appending detaches), so this never writes shared entries.
    void sort() const
    {
        if (m_sorted != m_entries.size())
            sortAppended();
    }
    void sortAppended(std::vector<std::pair<qsizetype, qsizetype>> *replaced = nullptr) const;

    void forgetGroup() const { m_groupLast = -1; }

    mutable QList<Entry> m_entries;
    mutable qsizetype m_sorted = 0; // the entries before this index are in order, each key once
    // The group of the last key found (its path and a slash) and where its keys stand; none when last < 0.
    mutable QString m_group;
    mutable qsizetype m_groupFirst = 0;
    mutable qsizetype m_groupLast = -1;
};
