#include "qtcommon/logging/KvlDataFile.h"

#include <QTimer>

// ---- reader base ------------------------------------------------------------------------------

KvlDataThread::KvlDataThread(const QString &fileName, QObject *parent)
    : QThread(parent)
    , m_timer(new QTimer)
    , m_fileName(fileName)
{
    // The ticks read the file: they belong to the reader's thread, whichever thread made the reader.
    m_timer->moveToThread(this);
    connect(this, &KvlDataThread::startMTimer, this, &KvlDataThread::slotStartTimer, Qt::DirectConnection);
    connect(this, &QThread::finished, m_timer, &QTimer::stop, Qt::DirectConnection);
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

void KvlDataThread::slotStartTimer()
{
    inReaderThread([this] {
        if (!m_timer->isActive())
            m_timer->start(int(m_interval.load()));
    });
}

void KvlDataThread::setTimerTime(qint64 ms)
{
    if (ms == m_interval.load())
        return;
    m_interval.store(ms);
    inReaderThread([this, ms] { m_timer->setInterval(int(ms)); });
}

void KvlDataThread::pause()
{
    inReaderThread([this] { m_timer->stop(); });
}

void KvlDataThread::resume()
{
    inReaderThread([this] {
        if (!m_timer->isActive())
            m_timer->start(int(m_interval.load()));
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
    if (m_reader) {
        disconnect(m_reader, nullptr, this, nullptr);
        joinReader(m_reader);
    }
}

void KvlDataFile::joinReader(KvlDataThread *reader)
{
    // The thread may still be opening its file in run(): end its loop and wait for it.
    reader->exitThread();
    reader->wait();
}

bool KvlDataFile::readerRunning() const
{
    return m_reader && !m_reader->isFinished();
}

void KvlDataFile::calcTimerTime(int numChannels)
{
    if (m_velocity == ReplayMax) {
        if (m_fftMode == 3 || m_wavMode == 1)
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

void KvlDataFile::setConnections()
{
    if (!m_reader)
        return;
    applyTimerTime();
    connect(m_reader, &QThread::finished, m_reader, &QObject::deleteLater);
    connect(m_reader, &QThread::finished, this, &KvlDataFile::handleReaderFinished);
    connect(m_reader, &KvlDataThread::streamHeaderReady, this, &KvlDataFile::handleHdrReady);
    connect(m_reader, &KvlDataThread::streamDataReady, this, &KvlDataFile::handleDataReady);
    connect(m_reader, &KvlDataThread::streamNotify, this, &KvlDataFile::handleNotify);
    connect(m_reader, &KvlDataThread::signalTotalPower, this, &KvlDataFile::handleTotalPower);
}

void KvlDataFile::dropReader()
{
    if (!m_reader)
        return;
    // The old reader must not report the end of the new playback, nor outlive its own file.
    disconnect(m_reader, nullptr, this, nullptr);
    joinReader(m_reader);
    m_reader->deleteLater();
    m_reader = nullptr;
}

void KvlDataFile::handleReaderFinished()
{
    if (sender() != m_reader)
        return;
    const qint64 time = m_curTime;
    m_reader = nullptr;
    emit streamFileFinished(time);
    emit threadFinished();
}

void KvlDataFile::processStop()
{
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
