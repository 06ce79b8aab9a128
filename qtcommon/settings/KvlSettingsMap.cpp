#include "qtcommon/settings/KvlSettingsMap.h"

#include <QSet>

#include <algorithm>

#include "common/KvlUntraced.h"

namespace {

// Where the first slash at or after `from` stands, or -1. A key is a few dozen characters: a plain loop over
// them costs less than a library search, which spends more in setting itself up (and under AddressSanitizer
// in checking the range it is handed) than in looking, and every key of a job is looked at so (when the
// values are taken, and when each is written).
KVL_UNTRACED_LOOP qsizetype slashFrom(QStringView key, qsizetype from)
{
    const char16_t *chars = key.utf16();
    for (qsizetype i = from, n = key.size(); i < n; ++i) {
        if (chars[i] == u'/')
            return i;
    }
    return -1;
}

// A slash at either end or two side by side.
KVL_UNTRACED_LOOP bool needsNormalizing(QStringView key)
{
    const char16_t *chars = key.utf16();
    const qsizetype n = key.size();
    if (n == 0)
        return false;
    if (chars[0] == u'/' || chars[n - 1] == u'/')
        return true;
    for (qsizetype i = 1; i < n; ++i) {
        if (chars[i] == u'/' && chars[i - 1] == u'/')
            return true;
    }
    return false;
}

// As QSettings takes a key: no slash at either end, none doubled.
QString normalized(QStringView key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'/' && (out.isEmpty() || out.endsWith(u'/')))
            continue;
        out += c;
    }
    if (out.endsWith(u'/'))
        out.chop(1);
    return out;
}

// The key from `from` on, sharing the key's string (whose end is null-terminated, as Qt expects of it).
QString endOf(const QString &key, qsizetype from)
{
    QString::DataPointer part = key.data_ptr();
    part.setBegin(part.data() + from);
    part.size -= from;
    return QString(std::move(part));
}

} // namespace

KvlSettingsMap::KvlSettingsMap(Values values, QString label)
    : m_values(std::move(values))
    , m_label(std::move(label))
{
    const auto odd = oddKeyPaths(m_values);
    if (odd.isEmpty())
        return;
    // Taken out first and written back together: a key written back is appended, and appended keys are
    // sorted in at the next look-up, which would otherwise come once for every odd key.
    QList<std::pair<QString, QVariant>> moved;
    moved.reserve(odd.size());
    for (const auto &[key, path] : odd) {
        if (!path.isEmpty())
            moved.append({path, m_values.value(key)});
        m_values.remove(key);
    }
    for (auto &[path, value] : moved)
        m_values.append(std::move(path), std::move(value));
}

QList<std::pair<QString, QString>> KvlSettingsMap::oddKeyPaths(const Values &values)
{
    // A hand-made "[G]" + "/k=1": rare, so looked for first.
    QList<std::pair<QString, QString>> odd;
    for (auto it = values.cbegin(), end = values.cend(); it != end; ++it) {
        if (needsNormalizing(it.key()))
            odd.append({it.key(), normalized(it.key())});
    }
    // A path is never odd itself, so that the odd keys among the values take no path from one another.
    QSet<QString> taken;
    for (auto &[key, path] : odd) {
        if (path.isEmpty() || values.contains(path) || taken.contains(path))
            path.clear();
        else
            taken.insert(path);
    }
    return odd;
}

QString KvlSettingsMap::keyPath(const QString &key)
{
    return needsNormalizing(key) ? normalized(key) : key;
}

void KvlSettingsMap::beginGroup(const QString &group)
{
    const qsizetype at = m_prefix.size();
    m_groupStack.append(at);
    const QString name = needsNormalizing(group) ? normalized(group) : group;
    if (name.isEmpty())
        return;
    // Copied in place rather than appended in two calls that each check for room: the prefix keeps its room
    // from group to group (endGroup only shortens it), and records open a group for every few keys.
    m_prefix.resize(at + name.size() + 1);
    char16_t *out = reinterpret_cast<char16_t *>(m_prefix.data()) + at;
    // Read through a view: QString::utf16() copies a literal's text (the groups' names are literals) to end
    // it.
    std::copy_n(QStringView(name).utf16(), name.size(), out);
    out[name.size()] = u'/';
}

void KvlSettingsMap::endGroup()
{
    if (m_groupStack.isEmpty())
        return;
    m_prefix.truncate(m_groupStack.takeLast());
}

QString KvlSettingsMap::group() const
{
    return m_prefix.isEmpty() ? QString() : m_prefix.first(m_prefix.size() - 1);
}

const QString &KvlSettingsMap::lookupPath(const QString &key) const
{
    if (needsNormalizing(key)) {
        m_lookup = m_prefix + normalized(key);
        return m_lookup;
    }
    // Resized, not cleared: the buffer keeps its room, so a lookup allocates nothing once it is big enough.
    // Both parts are copied in place rather than appended, each append being a call that checks for room.
    m_lookup.resize(m_prefix.size() + key.size());
    char16_t *out = reinterpret_cast<char16_t *>(m_lookup.data());
    std::copy_n(reinterpret_cast<const char16_t *>(m_prefix.utf16()), m_prefix.size(), out);
    std::copy_n(reinterpret_cast<const char16_t *>(key.utf16()), key.size(), out + m_prefix.size());
    return m_lookup;
}

const QVariant *KvlSettingsMap::find(const QString &key) const
{
    // Most keys are names in the current group: found by the group's path and the name, not by a path put
    // together for each look-up.
    const auto it = slashFrom(key, 0) >= 0 ? m_values.find(lookupPath(key)) : m_values.find(m_prefix, key);
    if (it == m_values.cend())
        return nullptr;
    noteLookUp(it);
    return &it.value();
}

void KvlSettingsMap::noteLookUp(Values::const_iterator found) const
{
    const auto at = std::size_t(found - m_values.cbegin());
    if (m_lookedUp.size() <= at)
        m_lookedUp.resize(std::size_t(m_values.size()));
    m_lookedUp[at] = true;
}

bool KvlSettingsMap::lookedUp(const QString &path) const
{
    const auto it = m_values.find(path);
    const auto at = std::size_t(it - m_values.cbegin());
    return it != m_values.cend() && at < m_lookedUp.size() && m_lookedUp[at];
}

QVariant KvlSettingsMap::value(const QString &key, const QVariant &defaultValue) const
{
    const QVariant *held = find(key);
    return held ? *held : defaultValue;
}

bool KvlSettingsMap::contains(const QString &key) const
{
    return find(key) != nullptr;
}

void KvlSettingsMap::findEach(QStringView prefix, std::span<const QString> names,
                              const QVariant **values) const
{
    const auto [first, last] = m_values.groupEntries(m_prefix);
    const qsizetype from = m_prefix.size();
    // The order of a key's own part (below the group) against prefix + name, without that text put together.
    const auto compare = [&prefix](QStringView own, QStringView name) {
        if (prefix.isEmpty())
            return own.compare(name);
        // A part as long as the prefix at least, or it is not the prefix.
        if (const int c = own.first(std::min(own.size(), prefix.size())).compare(prefix))
            return c;
        return own.sliced(prefix.size()).compare(name);
    };
    const KvlSettingsEntry *entry = first;
    for (std::size_t i = 0; i < names.size(); ++i) {
        int order = 1;
        while (entry != last && (order = compare(QStringView(entry->key).sliced(from), names[i])) < 0)
            ++entry;
        // Not past the entry found: the next name may be the same.
        values[i] = entry != last && order == 0 ? &entry->value : nullptr;
        if (values[i])
            noteLookUp(Values::const_iterator(entry));
    }
}

bool KvlSettingsMap::containsGroup(const QString &group) const
{
    // The keys below begin with the group's path and a slash (the current group's own path already ends in
    // one).
    const QString &below = lookupPath(group);
    if (!below.isEmpty() && !below.endsWith(u'/'))
        m_lookup.append(u'/');
    const auto it = m_lookup.isEmpty() ? m_values.cbegin() : m_values.lowerBound(m_lookup);
    return it != m_values.cend() && it.key().startsWith(m_lookup);
}

bool KvlSettingsMap::holdsKeys() const
{
    const auto [first, last] = m_values.groupEntries(m_prefix);
    return first != last;
}

void KvlSettingsMap::setValue(const QString &key, QVariant &&value)
{
    // Appended without a look for the key: a key written again replaces the one before when the values are
    // next read (a job writes each key once, and a look-up of every key cost more than the sorting saved).
    m_lookedUp.clear();
    if (needsNormalizing(key)) {
        const QString &path = lookupPath(key);
        if (!path.isEmpty() && !path.endsWith(u'/'))
            m_values.append(m_keys.add(path), std::move(value));
        return;
    }
    // An empty key names the group itself, which holds no value.
    if (key.isEmpty())
        return;
    // The path put together where its string is kept, not in a buffer first.
    const qsizetype size = m_prefix.size() + key.size();
    char16_t *out = m_keys.reserve(size);
    std::copy_n(reinterpret_cast<const char16_t *>(m_prefix.utf16()), m_prefix.size(), out);
    std::copy_n(reinterpret_cast<const char16_t *>(key.utf16()), key.size(), out + m_prefix.size());
    m_values.append(m_keys.take(size), std::move(value));
}

void KvlSettingsMap::remove(const QString &key)
{
    m_lookedUp.clear();
    const QString name = needsNormalizing(key) ? normalized(key) : key;
    const QString path = m_prefix + name;
    // Everything below: the keys that begin with the path and a slash (the group's own path when name is
    // empty, which already ends in one).
    const QString below = name.isEmpty() ? path : path + u'/';
    m_values.removeKeyAndBelow(name.isEmpty() ? QStringView() : QStringView(path), below);
}

KvlSettingsMap::Values::const_iterator KvlSettingsMap::firstBelow() const
{
    return m_prefix.isEmpty() ? m_values.cbegin() : m_values.lowerBound(m_prefix);
}

QStringList KvlSettingsMap::childKeys() const
{
    QStringList keys;
    for (auto it = firstBelow(); it != m_values.cend() && it.key().startsWith(m_prefix); ++it) {
        const QStringView rest = QStringView(it.key()).sliced(m_prefix.size());
        if (!rest.contains(u'/'))
            keys << endOf(it.key(), m_prefix.size());
    }
    return keys;
}

QStringList KvlSettingsMap::childGroups() const
{
    QStringList groups;
    for (auto it = firstBelow(); it != m_values.cend() && it.key().startsWith(m_prefix); ++it) {
        const QStringView rest = QStringView(it.key()).sliced(m_prefix.size());
        const qsizetype slash = rest.indexOf(u'/');
        if (slash > 0 && (groups.isEmpty() || groups.last() != rest.first(slash)))
            groups << rest.first(slash).toString();
    }
    // "a-/x" sorts before "a/x", and the group "a" before "a-".
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

QStringList KvlSettingsMap::allKeys() const
{
    QStringList keys;
    for (auto it = firstBelow(); it != m_values.cend() && it.key().startsWith(m_prefix); ++it)
        keys << endOf(it.key(), m_prefix.size());
    return keys;
}
