#include "plots/KvlTimeScaleDraw.h"

#include <cmath>

KvlTimeScaleDraw::KvlTimeScaleDraw(const QDateTime &baseTime, double delta, bool manyChannels)
    : m_baseTime(baseTime)
    , m_manyChannels(manyChannels)
    , m_delta(delta)
{}

QString KvlTimeScaleDraw::label(double value) const
{
    const QDateTime t = m_baseTime.addSecs(qint64(std::trunc(m_offset)) + qint64(std::trunc(-value)));
    bool hours;
    if (std::abs(value) > 0.001)
        hours = m_manyChannels ? m_maxSeconds >= 3600 : m_maxSeconds >= 60;
    else
        hours = m_maxSeconds >= 3600;
    return t.toString(hours ? QStringLiteral("HH:mm:ss") : QStringLiteral("mm:ss"));
}

void KvlTimeScaleDraw::setUTCTime(bool utc)
{
    if (m_utc == utc)
        return;
    m_utc = utc;
    m_baseTime = utc ? m_baseTime.toUTC() : m_baseTime.toLocalTime();
}

void KvlTimeScaleDraw::savePrevBaseTime(int seconds)
{
    m_baseTimeHistory.push_back(m_baseTime);
    m_offsetHistory.push_back(m_offset);
    m_offset = seconds;
}

QDateTime KvlTimeScaleDraw::prevBaseTime(int levels, int seconds)
{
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
    m_baseTime = m_baseTime.addMSecs(qint64(1000.0 * m_delta * steps));
}
