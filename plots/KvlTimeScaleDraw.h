#pragma once

#include <deque>
#include <limits>

#include <QDateTime>
#include <QString>

#include "kvlplots_export.h"

// Labels of the time axis under the time plots: an axis value is seconds before the newest time (0 at
// the right end), labelled with the clock time base time + offset - value, "HH:mm:ss" or "mm:ss" by the
// span. Keeps the base times and offsets of the zoom levels below the shown one, so that zooming back
// out restores the offset of the level returned to. Labels are kept for reuse in a small cache of the
// thread's: every time axis of a chart shows the same clock seconds, and formatting a local time costs a
// zone look-up. Plain value logic; GUI thread only.
class KVLPLOTS_EXPORT KvlTimeScaleDraw
{
public:
    KvlTimeScaleDraw(const QDateTime &baseTime, double delta, bool manyChannels);

    // Clock time of value v (seconds before the base time, after the offset): "HH:mm:ss" from a span of
    // an hour (from a minute without many channels), else "mm:ss"; the label at 0 follows the hour rule
    // alone. In the base time's own zone.
    QString label(double value) const;
    void updateDateTime(const QDateTime &baseTime) { updateDateTime(baseTime, kUnknown); }
    // The same with the base time's milliseconds since the epoch, when the caller has them: a local
    // time's are worked out by a zone look-up.
    void updateDateTime(const QDateTime &baseTime, qint64 epochMs);
    // The base time becomes the local time of now, as QDateTime::currentDateTime() gives it; the local
    // time is made only when something reads the base time (a stream sets it for every record).
    void updateDateTimeToNow();
    // Holds the base time in UTC (true) or local time; converts only on a change.
    void setUTCTime(bool utc);
    bool isUTCTime() const { return m_utc; }
    // Saves the base time and offset of the level being left; the offset becomes seconds.
    void savePrevBaseTime(int seconds);
    // Follows the zoom stack to levels: steps back to the saved base time of that level, or saves the
    // current one with the offset seconds; returns the base time of the level (plus the offset when
    // saving).
    QDateTime prevBaseTime(int levels, int seconds);
    // Moves the base time by steps times delta seconds (whole milliseconds).
    void incrementTime(int steps);

    QDateTime baseTime() const { return resolvedBaseTime(); }
    qint64 baseMSecsSinceEpoch() const;
    Qt::TimeSpec baseTimeSpec() const { return m_nowPending ? Qt::LocalTime : m_baseTime.timeSpec(); }
    double delta() const { return m_delta; }
    void setDelta(double delta) { m_delta = delta; }
    int timeScaleLength() const { return m_timeScaleLength; }
    void setTimeScaleLength(int length) { m_timeScaleLength = length; }
    int maxSeconds() const { return m_maxSeconds; }
    void setMaxSeconds(int seconds) { m_maxSeconds = seconds; }
    double offset() const { return m_offset; }
    qsizetype historySize() const { return qsizetype(m_baseTimeHistory.size()); }

private:
    static constexpr qint64 kUnknown = std::numeric_limits<qint64>::min();
    const QDateTime &resolvedBaseTime() const;
    // Sets the base time, after which its epoch milliseconds are those given (or worked out when asked).
    void setBase(const QDateTime &baseTime, qint64 epochMs = kUnknown);

    // The base time; while m_nowPending, the local time of m_baseEpochMs stands for it.
    mutable QDateTime m_baseTime;
    mutable bool m_nowPending = false;
    mutable qint64 m_baseEpochMs = kUnknown;
    std::deque<QDateTime> m_baseTimeHistory;
    std::deque<double> m_offsetHistory;
    bool m_utc = false;
    bool m_manyChannels;
    int m_timeScaleLength = 0;
    int m_maxSeconds = 60;
    double m_delta;
    double m_offset = 0.0;
};
