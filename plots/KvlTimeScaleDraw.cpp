/*
 * Turns an axis value into clock-time text and keeps the base times of the zoom levels. The clock
 * second of a label comes from the base time's epoch milliseconds and is looked up in a per-thread
 * cache; a miss builds the date and formats it. The base time has two forms, a QDateTime and its
 * milliseconds, and either may be filled in late, so code that reads m_baseTime directly must
 * resolve it first or know that no now is pending. The two histories grow and shrink together.
 */
#include "plots/KvlTimeScaleDraw.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Labels made lately, by the clock second they show and how. A local time's label depends on the zone
// the C library uses: the cache holds the labels of one TZ setting (a change empties it), and a change of
// the system's zone file under an unset TZ reaches new seconds at once and the few cached ones as they
// leave the cache.
class LabelCache
{
public:
    struct Key
    {
        qint64 second;
        Qt::TimeSpec spec;
        int offset;
        bool hours;
        bool operator==(const Key &other) const = default;
    };

    // Must run before insert(), since a changed TZ is noticed here. The pointer returned is good
    // until a later insert() overwrites its slot.
    const QString *find(const Key &key)
    {
        const char *tz = std::getenv("TZ");
        // The leading '=' keeps a TZ set to an empty string apart from an unset one.
        const std::string zone = tz ? std::string(1, '=') + tz : std::string();
        if (zone != m_zone) {
            m_zone = zone;
            m_used = 0;
            m_next = 0;
        }
        for (std::size_t i = 0; i < m_used; ++i)
            if (m_entries[i].key == key)
                return &m_entries[i].text;
        return nullptr;
    }
    // Overwrites the oldest entry once all 64 slots are used, as m_next wraps from 63 to 0. Equal
    // keys are not looked for, so call it after find() has missed.
    const QString &insert(const Key &key, const QString &text)
    {
        Entry &entry = m_entries[m_next];
        entry = {key, text};
        m_next = (m_next + 1) % m_entries.size();
        m_used = std::min(m_used + 1, m_entries.size());
        return entry.text;
    }

private:
    struct Entry
    {
        Key key;
        QString text;
    };
    // A few axes' worth of labels for the seconds around now.
    std::array<Entry, 64> m_entries{};
    std::size_t m_used = 0;
    std::size_t m_next = 0;
    std::string m_zone;
};

qint64 floorSeconds(qint64 ms)
{
    // Rounds down for negative times too, where plain division rounds towards zero: -500 gives
    // -(1499 / 1000) = -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

} // namespace

KvlTimeScaleDraw::KvlTimeScaleDraw(const QDateTime &baseTime, double delta, bool manyChannels)
    : m_baseTime(baseTime)
    , m_manyChannels(manyChannels)
    , m_delta(delta)
{}

void KvlTimeScaleDraw::setBase(const QDateTime &baseTime, qint64 epochMs)
{
    m_baseTime = baseTime;
    m_nowPending = false;
    m_baseEpochMs = epochMs;
}

void KvlTimeScaleDraw::updateDateTime(const QDateTime &baseTime, qint64 epochMs)
{
    setBase(baseTime, epochMs);
}

void KvlTimeScaleDraw::updateDateTimeToNow()
{
    m_nowPending = true;
    m_baseEpochMs = QDateTime::currentMSecsSinceEpoch();
}

const QDateTime &KvlTimeScaleDraw::resolvedBaseTime() const
{
    if (m_nowPending) {
        // What QDateTime::currentDateTime() makes of that moment.
        m_baseTime = QDateTime::fromMSecsSinceEpoch(m_baseEpochMs, Qt::LocalTime);
        m_nowPending = false;
    }
    return m_baseTime;
}

qint64 KvlTimeScaleDraw::baseMSecsSinceEpoch() const
{
    if (m_baseEpochMs == kUnknown)
        m_baseEpochMs = m_baseTime.toMSecsSinceEpoch();
    return m_baseEpochMs;
}

QString KvlTimeScaleDraw::label(double value) const
{
    const qint64 seconds = qint64(std::trunc(m_offset)) + qint64(std::trunc(-value));
    bool hours;
    if (std::abs(value) > 0.001)
        hours = m_manyChannels ? m_maxSeconds >= 3600 : m_maxSeconds >= 60;
    else
        hours = m_maxSeconds >= 3600;
    const auto make = [&] {
        return resolvedBaseTime().addSecs(seconds).toString(hours ? QStringLiteral("HH:mm:ss")
                                                                  : QStringLiteral("mm:ss"));
    };
    const Qt::TimeSpec spec = baseTimeSpec();
    // While a now is pending, m_baseTime still holds the old value, so its validity does not
    // count.
    if (!m_baseTime.isValid() && !m_nowPending)
        return make();
    // The key does not say which time zone it is, so labels of two zones would be mixed up in the
    // cache.
    if (spec == Qt::TimeZone)
        return make();
    // The label shows the clock second its moment falls in.
    const LabelCache::Key key{floorSeconds(baseMSecsSinceEpoch() + seconds * 1000), spec,
                              spec == Qt::OffsetFromUTC ? m_baseTime.offsetFromUtc() : 0, hours};
    thread_local LabelCache cache;
    if (const QString *text = cache.find(key))
        return *text;
    return cache.insert(key, make());
}

void KvlTimeScaleDraw::setUTCTime(bool utc)
{
    if (m_utc == utc)
        return;
    m_utc = utc;
    const QDateTime &base = resolvedBaseTime();
    // A change of zone leaves the moment the same, so the known milliseconds stay valid.
    setBase(utc ? base.toUTC() : base.toLocalTime(), m_baseEpochMs);
}

void KvlTimeScaleDraw::savePrevBaseTime(int seconds)
{
    m_baseTimeHistory.push_back(resolvedBaseTime());
    m_offsetHistory.push_back(m_offset);
    m_offset = seconds;
}

// Trims the history to levels + 1 entries, then pops the last: with 3 saved and levels 1, the
// third is dropped and the second returned, which leaves one. m_baseTime itself stays unchanged;
// the caller gets the time as the result.
QDateTime KvlTimeScaleDraw::prevBaseTime(int levels, int seconds)
{
    resolvedBaseTime();
    if (levels == 0 && seconds == 0 && m_baseTimeHistory.empty() && m_offsetHistory.empty())
        return m_baseTime;
    while (m_baseTimeHistory.size() > size_t(std::max(0, levels + 1))) {
        m_baseTimeHistory.pop_back();
        if (!m_offsetHistory.empty())
            m_offsetHistory.pop_back();
    }
    const size_t n = m_baseTimeHistory.size(), m = m_offsetHistory.size();
    if (n == 0 || m == 0 || size_t(std::max(0, levels)) > n) {
        savePrevBaseTime(seconds);
        return m_baseTime.addSecs(qint64(std::trunc(m_offset)));
    }
    QDateTime previous = m_baseTimeHistory.back();
    m_baseTimeHistory.pop_back();
    m_offset = m_offsetHistory.back();
    m_offsetHistory.pop_back();
    if (m_offsetHistory.empty())
        m_offset = 0.0;
    return previous;
}

void KvlTimeScaleDraw::incrementTime(int steps)
{
    // The cast drops fractions of a millisecond: delta 0.0015 and 1 step move the time by 1 ms.
    setBase(resolvedBaseTime().addMSecs(qint64(1000.0 * m_delta * steps)));
}
