#include "qtcommon/settings/KvlSettingsValues.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Some 500 keys and texts of a job file's usual length.
constexpr qsizetype kFirstBlock = 8192;

// QString's own compare, one call into the library: the operators reach it through views made for each
// comparison, and with the sanitizers those are calls too, as many as the comparisons of a sort.
bool keyLess(const KvlSettingsEntry &a, const KvlSettingsEntry &b)
{
    return a.key.compare(b.key) < 0;
}

} // namespace

KvlStringArena::KvlStringArena(qsizetype capacity)
    : m_nextCapacity(std::max(capacity, kFirstBlock))
{}

KvlStringArena::KvlStringArena(const KvlStringArena &other)
    : m_nextCapacity(other.m_nextCapacity)
{}

KvlStringArena &KvlStringArena::operator=(const KvlStringArena &other)
{
    if (this != &other) {
        m_block = QString();
        m_next = nullptr;
        m_room = 0;
        m_nextCapacity = other.m_nextCapacity;
    }
    return *this;
}

KvlStringArena::KvlStringArena(KvlStringArena &&other) noexcept
    : m_block(std::move(other.m_block))
    , m_next(std::exchange(other.m_next, nullptr))
    , m_room(std::exchange(other.m_room, 0))
    , m_nextCapacity(other.m_nextCapacity)
{}

KvlStringArena &KvlStringArena::operator=(KvlStringArena &&other) noexcept
{
    if (this != &other) {
        m_block = std::move(other.m_block);
        m_next = std::exchange(other.m_next, nullptr);
        m_room = std::exchange(other.m_room, 0);
        m_nextCapacity = other.m_nextCapacity;
    }
    return *this;
}

char16_t *KvlStringArena::reserve(qsizetype n)
{
    // And the terminator, which Qt expects after every string that owns its data.
    if (m_room < n + 1) {
        const qsizetype capacity = std::max(m_nextCapacity, n + 1);
        m_block = QString(capacity, Qt::Uninitialized);
        // Not shared yet: no copy.
        m_next = reinterpret_cast<char16_t *>(m_block.data());
        m_room = capacity;
        m_nextCapacity = capacity * 2;
    }
    return m_next;
}

QString KvlStringArena::take(qsizetype used)
{
    Q_ASSERT(used >= 0 && used < m_room);
    char16_t *begin = m_next;
    begin[used] = u'\0';
    m_next += used + 1;
    m_room -= used + 1;
    // A string whose data begins inside its block, as Qt's own strings do once their beginning was removed:
    // it owns one reference to the block, and a change to it copies the text first while the block is shared.
    QString::DataPointer &block = m_block.data_ptr();
    block.d_ptr()->ref();
    return QString(QString::DataPointer(block.d_ptr(), begin, used));
}

QString KvlStringArena::add(QStringView text)
{
    char16_t *out = reserve(text.size());
    if (!text.isEmpty())
        std::memcpy(out, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
    return take(text.size());
}

QString KvlStringArena::addUtf8(QByteArrayView utf8)
{
    // Most texts are ASCII, each byte a character as it stands: widened so, rather than through a UTF-8
    // decoder made for each.
    if (QtPrivate::isAscii(QLatin1StringView(utf8))) {
        std::copy(utf8.begin(), utf8.end(), reserve(utf8.size()));
        return take(utf8.size());
    }
    // Stateless, each text decoded on its own as QString::fromUtf8 decodes it: a byte-order mark at its
    // beginning dropped, a sequence cut off at its end as U+FFFD.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    char16_t *out = reserve(decoder.requiredSpace(utf8.size()));
    const QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(out), utf8);
    return take(reinterpret_cast<const char16_t *>(end) - out);
}

KvlSettingsValues::KvlSettingsValues(std::initializer_list<std::pair<QString, QVariant>> values)
{
    m_entries.reserve(qsizetype(values.size()));
    for (const auto &[key, value] : values)
        append(key, value);
}

KvlSettingsValues::KvlSettingsValues(const KvlSettingsValues &other)
{
    other.sort();
    m_entries = other.m_entries;
    m_sorted = other.m_sorted;
}

KvlSettingsValues &KvlSettingsValues::operator=(const KvlSettingsValues &other)
{
    if (this != &other) {
        other.sort();
        m_entries = other.m_entries;
        m_sorted = other.m_sorted;
        forgetGroup();
    }
    return *this;
}

// What is moved from is left empty, as a value new.
KvlSettingsValues::KvlSettingsValues(KvlSettingsValues &&other) noexcept
    : m_entries(std::move(other.m_entries))
    , m_sorted(std::exchange(other.m_sorted, 0))
{
    other.m_entries.clear();
    other.forgetGroup();
}

KvlSettingsValues &KvlSettingsValues::operator=(KvlSettingsValues &&other) noexcept
{
    if (this != &other) {
        m_entries = std::move(other.m_entries);
        m_sorted = std::exchange(other.m_sorted, 0);
        other.m_entries.clear();
        other.forgetGroup();
        forgetGroup();
    }
    return *this;
}

KvlSettingsValues::const_iterator KvlSettingsValues::lowerBound(QStringView key) const
{
    sort();
    const Entry *first = m_entries.constData();
    const Entry *last = first + m_entries.size();
    return const_iterator(std::lower_bound(
        first, last, key, [](const Entry &entry, QStringView k) { return QStringView(entry.key) < k; }));
}

KvlSettingsValues::const_iterator KvlSettingsValues::find(QStringView key) const
{
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash < 0 ? find(QStringView(), key) : find(key.first(slash + 1), key.sliced(slash + 1));
}

std::pair<const KvlSettingsEntry *, const KvlSettingsEntry *>
KvlSettingsValues::groupEntries(QStringView group) const
{
    sort();
    const Entry *all = m_entries.constData();
    if (group.isEmpty())
        return {all, all + m_entries.size()};
    if (m_groupLast < 0 || QStringView(m_group) != group) {
        // The keys that begin with the group's path follow one another.
        const Entry *first
            = std::lower_bound(all, all + m_entries.size(), group,
                               [](const Entry &entry, QStringView g) { return QStringView(entry.key) < g; });
        const Entry *last = std::partition_point(first, all + m_entries.size(), [group](const Entry &entry) {
            return entry.key.startsWith(group);
        });
        m_group.resize(0);
        m_group.append(group);
        m_groupFirst = first - all;
        m_groupLast = last - all;
    }
    return {all + m_groupFirst, all + m_groupLast};
}

KvlSettingsValues::const_iterator KvlSettingsValues::find(QStringView group, QStringView name) const
{
    if (group.isEmpty()) {
        const const_iterator it = lowerBound(name);
        return it != end() && QStringView(it.key()) == name ? it : end();
    }
    // Among the group's keys the path is the same up to the key's own name.
    const auto [first, last] = groupEntries(group);
    const qsizetype from = group.size();
    const Entry *it = std::lower_bound(first, last, name, [from](const Entry &entry, QStringView n) {
        return QStringView(entry.key).sliced(from) < n;
    });
    return it != last && QStringView(it->key).sliced(from) == name ? const_iterator(it) : end();
}

QVariant KvlSettingsValues::value(QStringView key, const QVariant &defaultValue) const
{
    const const_iterator it = find(key);
    return it == end() ? defaultValue : it.value();
}

void KvlSettingsValues::insert(const QString &key, const QVariant &value)
{
    if (QVariant *held = findSorted(key))
        *held = value;
    else
        append(key, value);
}

QVariant &KvlSettingsValues::operator[](const QString &key)
{
    const const_iterator it = lowerBound(key);
    const qsizetype index = it - begin();
    if (it == end() || it.key() != key) {
        m_entries.insert(index, Entry{key, QVariant()});
        ++m_sorted;
        forgetGroup();
    }
    return m_entries[index].value;
}

void KvlSettingsValues::append(QString key, QVariant value)
{
    const bool inOrder
        = m_sorted == m_entries.size() && (m_entries.isEmpty() || m_entries.constLast().key.compare(key) < 0);
    m_entries.append(Entry{std::move(key), std::move(value)});
    if (inOrder)
        ++m_sorted;
    forgetGroup();
}

QVariant *KvlSettingsValues::findSorted(QStringView key)
{
    const Entry *first = m_entries.constData();
    const Entry *last = first + m_sorted;
    const Entry *it = std::lower_bound(
        first, last, key, [](const Entry &entry, QStringView k) { return QStringView(entry.key) < k; });
    if (it == last || QStringView(it->key) != key)
        return nullptr;
    return &m_entries[it - first].value;
}

qsizetype KvlSettingsValues::remove(QStringView key)
{
    const const_iterator it = find(key);
    if (it == end())
        return 0;
    erase(it, it + 1);
    return 1;
}

qsizetype KvlSettingsValues::removeKeyAndBelow(QStringView key, QStringView below)
{
    const auto goes = [&](QStringView name) {
        return (!key.isEmpty() && name == key) || name.startsWith(below);
    };
    const qsizetype size = m_entries.size();
    if (m_sorted == size) {
        // Sorted: the key where it would stand, and those below it one after another.
        const qsizetype removed = key.isEmpty() ? 0 : remove(key);
        const const_iterator first = lowerBound(below);
        const_iterator last = first;
        while (last != end() && last.key().startsWith(below))
            ++last;
        const qsizetype inGroup = last - first;
        if (inGroup != 0)
            erase(first, last);
        return removed + inGroup;
    }
    // Otherwise one pass that keeps the order of the rest: the sorted entries stay sorted, the appended ones
    // stay to be sorted.
    const Entry *all = m_entries.constData();
    qsizetype first = 0;
    while (first < size && !goes(all[first].key))
        ++first;
    if (first == size)
        return 0;
    Entry *entries = m_entries.data();
    qsizetype kept = first;
    qsizetype removedSorted = 0;
    for (qsizetype i = first; i < size; ++i) {
        if (goes(entries[i].key)) {
            removedSorted += i < m_sorted ? 1 : 0;
            continue;
        }
        entries[kept].key.swap(entries[i].key);
        entries[kept].value.swap(entries[i].value);
        ++kept;
    }
    m_entries.resize(kept);
    m_sorted -= removedSorted;
    forgetGroup();
    return size - kept;
}

KvlSettingsValues::const_iterator KvlSettingsValues::erase(const_iterator first, const_iterator last)
{
    const qsizetype from = first - begin();
    const qsizetype count = last - first;
    m_entries.remove(from, count);
    m_sorted -= count;
    forgetGroup();
    return begin() + from;
}

std::vector<std::pair<qsizetype, qsizetype>> KvlSettingsValues::sortReplacing()
{
    std::vector<std::pair<qsizetype, qsizetype>> replaced;
    if (m_sorted != m_entries.size())
        sortAppended(&replaced);
    return replaced;
}

void KvlSettingsValues::sortAppended(std::vector<std::pair<qsizetype, qsizetype>> *replaced) const
{
    // Not shared (see sort()): data() copies nothing.
    Entry *all = m_entries.data();
    const qsizetype size = m_entries.size();
    Entry *const end = all + size;
    Entry *const appended = all + m_sorted;
    // Written group by group, the entries often come in order already. A file's reader appends every entry
    // and knows its first one out of order, which comes right after the sorted ones: then the rest is not
    // looked through in vain.
    const bool inOrder = (m_sorted == 0 || keyLess(*(appended - 1), *appended))
                         && std::adjacent_find(appended, end, [](const Entry &a, const Entry &b) {
                                return !keyLess(a, b);
                            }) == end;
    if (inOrder) {
        m_sorted = size;
        forgetGroup();
        return;
    }
    // Their places sorted rather than the entries themselves, which then move once: equal keys in the order
    // they came, so that the last of them, the one written last, is kept.
    std::vector<qsizetype> order(std::size_t(size), 0);
    std::iota(order.begin(), order.end(), 0);
    kvlSortRuns(order, [all](qsizetype a, qsizetype b) { return keyLess(all[a], all[b]); });
    // Made empty and swapped into, which moves only the strings' and variants' own pointers; the places of
    // the keys written over stay empty at the end and go.
    QList<Entry> sorted(size);
    Entry *const first = sorted.data();
    Entry *out = first;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && all[order[i]].key.compare(all[order[i + 1]].key) == 0) {
            if (replaced)
                replaced->emplace_back(order[i], order[i + 1]);
            continue;
        }
        out->key.swap(all[order[i]].key);
        out->value.swap(all[order[i]].value);
        ++out;
    }
    sorted.resize(out - first);
    m_entries.swap(sorted);
    m_sorted = m_entries.size();
    forgetGroup();
}

bool operator==(const KvlSettingsValues &a, const KvlSettingsValues &b)
{
    if (a.size() != b.size())
        return false;
    const KvlSettingsEntry *x = a.m_entries.constData();
    const KvlSettingsEntry *y = b.m_entries.constData();
    if (x == y)
        return true;
    for (qsizetype i = 0; i < a.m_entries.size(); ++i) {
        if (x[i].key != y[i].key || x[i].value != y[i].value)
            return false;
    }
    return true;
}
