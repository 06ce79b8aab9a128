#include "qtcommon/logging/KvlDataFile.h"

#include <QCoreApplication>
#include <QTimer>

// ---- reader base ------------------------------------------------------------------------------

namespace {

qint64 monotonicNs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
}

} // namespace

KvlDataThread::KvlDataThread(const QString &fileName, QObject *parent)
    : QThread(parent)
    , m_timer(new QTimer)
    , m_fileName(fileName)
{
    // Precise: a coarse timer may fire each tick up to 5 % late, and a replay would fall behind its file.
    m_timer->setTimerType(Qt::PreciseTimer);
    // The ticks read the file: they belong to the reader's thread, whichever thread made the reader.
    m_timer->moveToThread(this);
    connect(this, &KvlDataThread::startMTimer, this, &KvlDataThread::slotStartTimer, Qt::DirectConnection);
    connect(this, &QThread::finished, m_timer, &QTimer::stop, Qt::DirectConnection);
    // Direct: the reader object lives in the thread that made it, the ticks and reads in the reader's.
    connect(m_timer, &QTimer::timeout, this, &KvlDataThread::tickNow, Qt::DirectConnection);
}

KvlDataThread::~KvlDataThread()
{
    stopAndWait();
    delete m_timer;
}

void KvlDataThread::stopAndWait()
{
    quit();
    wait();
}

void KvlDataThread::inReaderThread(std::function<void()> fn)
{
    if (QThread::currentThread() == m_timer->thread())
        fn();
    else
        QMetaObject::invokeMethod(m_timer, std::move(fn), Qt::QueuedConnection);
}

qint64 KvlDataThread::tickDueMs(quint64 tick) const
{
    const quint64 base = m_scheduleTick.load();
    const qint64 from = m_scheduleMs.load();
    if (tick <= base)
        return from;
    return from + qint64(tick - base) * m_scheduleInterval.load();
}

void KvlDataThread::restartSchedule(bool tickAtOnce)
{
    // In the reader's thread. The next tick is the schedule's new origin: due now when it runs at once,
    // else one period from now, as the timer will fire it.
    const qint64 interval = m_interval.load();
    const qint64 nowMs = m_clockStartNs < 0 ? 0 : (monotonicNs() - m_clockStartNs) / 1000000;
    m_scheduleInterval.store(interval);
    m_scheduleMs.store(tickAtOnce ? nowMs : nowMs + interval);
    m_scheduleTick.store(m_ticksRun.load());
    m_timer->start(int(interval));
}

void KvlDataThread::tickNow()
{
    if (m_clockStartNs < 0)
        m_clockStartNs = monotonicNs();
    readRecord();
    ++m_ticksRun;
}

void KvlDataThread::slotStartTimer()
{
    inReaderThread([this] {
        if (m_timer->isActive())
            return;
        // The first tick hands on the file's first samples at once; the timer brings the next ones a
        // period apart, so the file plays in the time its samples span.
        const bool first = m_clockStartNs < 0;
        restartSchedule(first);
        if (first)
            tickNow();
    });
}

void KvlDataThread::setTimerTime(qint64 ms)
{
    if (ms == m_interval.load())
        return;
    m_interval.store(ms);
    // A reader not started yet takes the period at its first tick.
    if (!isRunning())
        return;
    inReaderThread([this, ms] {
        if (m_timer->isActive())
            restartSchedule(false);
        else
            m_timer->setInterval(int(ms));
    });
}

void KvlDataThread::pause()
{
    inReaderThread([this] { m_timer->stop(); });
}

void KvlDataThread::resume()
{
    inReaderThread([this] {
        if (!m_timer->isActive())
            restartSchedule(false);
    });
}

void KvlDataThread::exitThread()
{
    // The loop ends at once; the timer stops with the thread.
    inReaderThread([this] { m_timer->stop(); });
    exit(0);
}

// ---- player base ------------------------------------------------------------------------------

KvlDataFile::KvlDataFile(QObject *parent)
    : QObject(parent)
{}

KvlDataFile::~KvlDataFile()
{
    // A QThread destroyed while it runs aborts the program: end the reader before the children go.
    dropReader();
}

bool KvlDataFile::readerRunning() const
{
    return m_reader && !m_reader->isFinished();
}

void KvlDataFile::startReader(KvlDataThread *reader)
{
    dropReader();
    if (!reader)
        return;
    reader->setParent(this);
    m_reader = reader;
    m_stopAsked = false;
    setConnections(reader, ++m_run);
    reader->setTimerTime(m_timerTime);
    reader->start(QThread::InheritPriority);
}

void KvlDataFile::setConnections(KvlDataThread *reader, uint64_t run)
{
    // Each run's signals carry its number: what a replaced run still had on its way is dropped, and its
    // end is told from the end of the run after it without asking for the sender, which a reader deleted
    // meanwhile no longer is.
    const QPointer<KvlDataThread> which(reader);
    connect(reader, &QThread::finished, this, [this, which, run] {
        if (run == m_run && which && which == m_reader)
            readerEnded(which.data());
    });
    connect(reader, &KvlDataThread::streamHeaderReady, this,
            [this, run](std::shared_ptr<HylStreamEventHeaderPayload> header, HylDeviceId id,
                        std::shared_ptr<HylDevice> dev) {
                if (run == m_run)
                    handleHdrReady(std::move(header), std::move(id), std::move(dev));
            });
    connect(reader, &KvlDataThread::streamDataReady, this,
            [this, run](std::shared_ptr<HylStreamDataPayload> data, HylDeviceId id) {
                if (run == m_run)
                    handleDataReady(std::move(data), std::move(id));
            });
    connect(reader, &KvlDataThread::streamNotify, this,
            [this, run](std::shared_ptr<HylStreamNotifyPayload> notify, HylDeviceId id) {
                if (run == m_run)
                    handleNotify(std::move(notify), std::move(id));
            });
    connect(reader, &KvlDataThread::signalTotalPower, this, [this, run](HylDeviceId id, double value) {
        if (run == m_run)
            handleTotalPower(std::move(id), value);
    });
}

void KvlDataFile::readerEnded(KvlDataThread *reader)
{
    // The reader's thread has ended: it is joined at once and goes now, and its run reports its end.
    m_reader = nullptr;
    ++m_run;
    reader->wait();
    disconnect(reader, nullptr, this, nullptr);
    const bool stopped = m_stopAsked;
    readerFinished(reader, stopped);
    reader->deleteLater();
    const qint64 time = m_curTime;
    emit streamFileFinished(time);
    // The next file of the recording continues the stream: its consumers stay.
    if (!stopped && m_continuation && m_continuation())
        return;
    emit threadFinished();
}

void KvlDataFile::dropReader()
{
    KvlDataThread *reader = m_reader.data();
    m_reader = nullptr;
    ++m_run;
    if (!reader)
        return;
    // The old run must not report the end of the next one, nor outlive its own file. The thread may still
    // be opening its file in run(): its loop ends as soon as it runs.
    disconnect(reader, nullptr, this, nullptr);
    reader->exitThread();
    reader->wait();
    delete reader;
}

bool KvlDataFile::stopReader(QDeadlineTimer deadline)
{
    if (!m_reader)
        return true;
    m_stopAsked = true;
    m_reader->exitThread();
    if (!m_reader->wait(deadline))
        return false;
    // The payloads the reader sent before it ended, then its end, reach this player queued: take them now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return true;
}

void KvlDataFile::calcTimerTime(int numChannels)
{
    if (m_velocity == ReplayMax) {
        if (m_fftMode == FFT_DISP_WAVE || m_wavMode == WAVE_DISP_THIRD_OCTAVE)
            m_timerTime = 50;
        else
            m_timerTime = m_adjacent ? 20 : 5;
        return;
    }
    double velFactor;
    switch (m_velocity) {
    case ReplayRealTime:
        velFactor = 1.0;
        break;
    case ReplayDouble:
        velFactor = 0.5;
        break;
    case ReplayQuadruple:
        velFactor = 0.25;
        break;
    default:
        return; // unknown speeds keep the period
    }
    if (m_blockDivider == 0) {
        m_timerTime = qint64(double(m_baseTime) * velFactor);
        return;
    }
    const double divFactor = m_blockDivider == 4 ? 0.25 : m_blockDivider == 2 ? 0.5 : 1.0;
    const qint64 product = qint64(numChannels) * m_baseTime;
    m_timerTime = qint64(double(product) * divFactor * velFactor);
}

void KvlDataFile::applyTimerTime()
{
    if (readerRunning())
        m_reader->setTimerTime(m_timerTime);
}

void KvlDataFile::setReplayVel(ReplayFILEVelocity vel, int numChannels)
{
    m_velocity = vel;
    calcTimerTime(numChannels);
    applyTimerTime();
}

void KvlDataFile::setAdjacent(bool adjacent, int numChannels)
{
    m_adjacent = adjacent;
    calcTimerTime(numChannels);
    applyTimerTime();
    writeEpochBuff(m_epochLog, m_epochBuff, adjacent);
}

void KvlDataFile::processStop()
{
    if (!m_reader)
        return;
    // Also a reader that has just ended by itself: its end is reported as stopped, and not continued.
    m_stopAsked = true;
    if (readerRunning())
        m_reader->exitThread();
}

void KvlDataFile::quitThread()
{
    processStop();
}

void KvlDataFile::processPause()
{
    if (readerRunning())
        m_reader->pause();
}

void KvlDataFile::pauseThread()
{
    processPause();
}

void KvlDataFile::processResume()
{
    if (readerRunning())
        m_reader->resume();
}

void KvlDataFile::resumeThread()
{
    processResume();
}

HylDeviceId KvlDataFile::devId(int index) const
{
    if (index >= 0 && index < m_channelDevices.size())
        return m_channelDevices.at(index);
    return HylDeviceId(HylDeviceType(0), 0);
}

void KvlDataFile::addEpochMessg(const HylDeviceId &id, const QList<QString> &lines)
{
    auto it = m_epochLog.find(id);
    if (it != m_epochLog.end())
        it->append(lines);
}

void KvlDataFile::writeEpochBuff(KvlEpochLog &target, KvlEpochLog &source, bool adjacent)
{
    if (adjacent) {
        for (const HylDeviceId &id : std::as_const(m_channelDevices)) {
            auto src = source.find(id);
            if (src == source.end() || src->isEmpty())
                continue;
            QList<QString> &dst = target[id];
            if (src->isDetached())
                dst.append(std::move(*src));
            else
                dst.append(*src);
            src->clear();
        }
        return;
    }
    if (source.isEmpty())
        return;
    if (source.size() != m_channelDevices.size())
        source.clear();
    for (const HylDeviceId &id : std::as_const(m_channelDevices)) {
        if (target.isEmpty() || !target.contains(id)) {
            source.clear();
            return;
        }
        source[id].clear();
    }
}

KvlEpochLog KvlDataFile::epochLogLists() const
{
    KvlEpochLog lists;
    for (const HylDeviceId &id : m_channelDevices) {
        auto it = m_epochLog.constFind(id);
        if (it != m_epochLog.constEnd())
            lists.insert(id, *it);
    }
    return lists;
}

void KvlDataFile::clearEpochLog()
{
    m_epochLog.clear();
    m_epochBuff.clear();
}

void KvlDataFile::handleDataReady(std::shared_ptr<HylStreamDataPayload> pdata, HylDeviceId devId)
{
    emit streamDataReady(pdata, devId);
    m_curTime = (pdata && pdata->eventKey()) ? pdata->eventKey()->timeStamp() : 0;
}

void KvlDataFile::handleHdrReady(std::shared_ptr<HylStreamEventHeaderPayload> pHeader, HylDeviceId devId,
                                 std::shared_ptr<HylDevice> dev)
{
    emit streamHeaderReady(pHeader, devId, dev);
    m_curTime = (pHeader && pHeader->eventKey()) ? pHeader->eventKey()->timeStamp() : 0;
}

void KvlDataFile::handleNotify(std::shared_ptr<HylStreamNotifyPayload> pNotify, HylDeviceId devId)
{
    emit streamNotify(pNotify, devId);
}

void KvlDataFile::handleTrigActiveStr(QString mes, HylDeviceId devId)
{
    auto it = m_epochLog.find(devId);
    if (it != m_epochLog.end())
        it->append(mes);
}

void KvlDataFile::handleTotalPower(HylDeviceId devId, double val)
{
    emit signalTotalPower(devId, val);
}
