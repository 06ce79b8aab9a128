/*
 * Turns trigger activity records into lines of a per-device text file that is opened only when a
 * line is due. A record enters through handleTrigActive, which filters it, has fileCheck find or
 * create the file and passes the text to writeLine. Stopping goes through fileClose, which adds a
 * closing line, while a failed open or write goes through handleWriteError, which emits
 * loggingFailed and then loggingStopped. Device id, prefix and modes must be set before the first
 * record, since both modes start as off and the file name is built from the other two.
 */
#include "qtcommon/logging/KvlEpochLogger.h"

#include <QDir>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
const QString kLogTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QString kFailedText = QStringLiteral(
    "Please ensure that there is space on the disk and that you have permission to write to the destination "
    "directory.");
const QString kFinished = QStringLiteral("Logging Finished");

// The record's instant: local time, UTC for program records.
QDateTime recordTime(const SActiveTrigger &t)
{
    QDateTime dt = QDateTime::fromSecsSinceEpoch(t.time);
    return t.trigType == TrigProgram ? dt.toUTC() : dt;
}
} // namespace

KvlEpochLogger::KvlEpochLogger(int, const QString &dir, int updateRate, QObject *parent)
    : QObject(parent)
    , m_dir(dir)
    , m_updateRate(updateRate)
{}

KvlEpochLogger::~KvlEpochLogger()
{
    // As a stop: the closing line when a file is open, and loggingStopped in every case.
    fileClose(kFinished);
    // Sent even when stopLogging has already sent it, so a receiver must tolerate the signal
    // twice.
    emit loggingStopped();
}

void KvlEpochLogger::setMeasEventDur(int seconds)
{
    // The division drops the remainder: 2 seconds at an update rate of 30 give 200 / 30 = 6
    // expected updates. When either number is not positive, the duration is still stored but the
    // earlier count stays.
    m_measEventDur = seconds;
    // In 64 bits: a duration read from a hand-edited job file may be large enough to overflow × 100.
    if (seconds > 0 && m_updateRate > 0)
        m_expUpdates
            = int(std::min<int64_t>(int64_t(seconds) * 100 / m_updateRate, std::numeric_limits<int>::max()));
}

QString KvlEpochLogger::logPath() const
{
    // QFile keeps its name after closing, so the open state decides, not the name.
    return m_file.isOpen() ? m_file.fileName() : QString();
}

QString KvlEpochLogger::newFilePath(uint16_t serial, const QDateTime &dt) const
{
    return m_dir + QLatin1Char('/') + m_prefix + QLatin1Char('_') + QString::number(serial) + QLatin1Char('_')
           + dt.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral(".txt");
}

bool KvlEpochLogger::fileCheck(const SActiveTrigger &actTrig, const QDateTime &dt)
{
    if (m_file.isOpen())
        return true;
    // A stop record must not create a file just to hold the stop.
    if (actTrig.state == ACT_STREAM_STOPPED)
        return false;

    const uint16_t serial = actTrig.devId.serialNo();
    // The underscore after the serial number keeps device 12 from matching the files of device
    // 123.
    const QString day = m_prefix + QLatin1Char('_') + QString::number(serial) + QLatin1Char('_')
                        + dt.toString(QStringLiteral("yyyyMMdd"));
    // Sorted by name so that the last one is the latest file of the day, whatever order the file
    // system lists them in.
    const QStringList dayFiles = QDir(m_dir).entryList(
        {day + QStringLiteral("*.txt"), day + QStringLiteral("*.TXT")}, QDir::Files, QDir::Name);
    bool opened = false;
    if (dayFiles.isEmpty()) {
        m_file.setFileName(newFilePath(serial, dt));
        opened = m_file.open(QIODevice::ReadWrite);
    } else {
        m_file.setFileName(m_dir + QLatin1Char('/') + dayFiles.last());
        opened = m_file.open(QIODevice::WriteOnly | QIODevice::Append);
        // The day's latest file may refuse appending, for instance when it is read-only; a new
        // file named with the record's time is tried before giving up.
        if (!opened) {
            m_file.setFileName(newFilePath(serial, dt));
            opened = m_file.open(QIODevice::ReadWrite);
        }
    }
    if (!opened) {
        handleWriteError();
        return false;
    }
    if (m_file.openMode() & QIODevice::ReadWrite && !(m_file.openMode() & QIODevice::Append))
        m_file.seek(m_file.size()); // an existing file of that exact name is added to, not overwritten
    return true;
}

bool KvlEpochLogger::writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    // Compared in UTF-8 bytes, not characters. The flush hands the buffered text to the system, so
    // a full disk shows up at this line rather than at a later one.
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        handleWriteError();
        return false;
    }
    return true;
}

void KvlEpochLogger::handleTrigActive(SActiveTrigger actTrig)
{
    if ((actTrig.trigType == TrigDevice && m_devMode == HYL_LOG_OFF)
        || (actTrig.trigType == TrigProgram && m_progMode == HYL_LOG_OFF)
        || (actTrig.state == ACT_STREAM_STOPPED && m_lastState == ACT_STREAM_STOPPED)
        || actTrig.state == ACT_TRIG_DEVICE_SEEN_ACTIVE)
        return;
    const QDateTime dt = recordTime(actTrig);
    if (!fileCheck(actTrig, dt))
        return;
    if (!writeLine(actTrig.logMes(dt, m_updateRate, m_measEventDur, m_expUpdates)))
        return;
    // Set only once the line is written, so a stop record that found no open file does not count
    // as the last state.
    m_lastState = actTrig.state;
}

void KvlEpochLogger::startLogging()
{
    if (m_devMode == HYL_LOG_OFF)
        return;
    SActiveTrigger record;
    record.time = QDateTime::currentSecsSinceEpoch();
    record.state = ACT_TRIG_LOGGING_STARTED;
    record.trigType = TrigProgram;
    record.devId = m_devId;
    record.trigger.eventTrg().flag = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!fileCheck(record, now))
        return;
    if (!writeLine(now.toString(kLogTimeFormat) + QStringLiteral(", P, Logging Started\n")))
        return;
    // Closed without a closing line; the next record passes through fileCheck again and appends
    // here if its day and serial number match.
    m_file.close();
    emit loggingStarted();
}

void KvlEpochLogger::stopLogging()
{
    fileClose(kFinished);
    emit loggingStopped();
}

void KvlEpochLogger::stopStreaming()
{
    // Records arriving before the timer fires still reach the open file. With this as context the
    // call is dropped if the logger is destroyed first, and the destructor then closes the file.
    QTimer::singleShot(2, this, [this] {
        fileClose(kFinished);
        emit loggingStopped();
    });
}

void KvlEpochLogger::fileClose(const QString &message)
{
    if (!m_file.isOpen())
        return;
    const QString line = QDateTime::currentDateTimeUtc().toString(kLogTimeFormat) + QStringLiteral(", P, ")
                         + QString::number(m_devId.serialNo()) + QStringLiteral(", , , ") + message
                         + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    const bool written = m_file.write(bytes) == bytes.size() && m_file.flush();
    m_file.close();
    // A closing line that cannot be written is reported once; while a failure is being handled the
    // file is only closed.
    if (!written && !m_failing) {
        m_failing = true;
        emit loggingFailed(kFailedText);
        m_failing = false;
    }
}

void KvlEpochLogger::deleteDelay()
{
    QTimer::singleShot(200, this, &QObject::deleteLater);
}

void KvlEpochLogger::handleWriteError()
{
    // Set before fileClose, whose closing line will probably fail too, so that one failure gives
    // one loggingFailed.
    m_failing = true;
    emit loggingFailed(kFailedText);
    fileClose(kFinished);
    m_failing = false;
    emit loggingStopped();
}
