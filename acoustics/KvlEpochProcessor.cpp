/*
 * Watches one device's triggers: each spectrum is run through the triggers' evaluation, and
 * changes of regime become records that are logged or signalled. Callers' triggers are copied into
 * m_trigs, so the evaluation writes to no object of theirs. Triggers flagged as the device's are
 * evaluated here only until the device reports on them; from then on epoch records and status
 * payloads set their regime. Setters and data slots called from another thread queue themselves to
 * the object's own thread, so triggers and settings change in one thread; the log has a mutex of
 * its own.
 */
#include "acoustics/KvlEpochProcessor.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <string>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "hyiface/protocol/HylStreamType.h"
#include "qtcommon/devicelink/KvlBeep.h"

namespace {

// "%f" of the C library, but in the C locale whatever locale the program runs under.
void appendFixed(std::string &out, double value)
{
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so 400 hold any value. A failed conversion would append nothing.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

bool isDeviceTrig(const HylTrigger_5_6 &t)
{
    return t.eventTrg().flag != 0;
}

// Bins a data chunk really holds in its byte buffer: what its shape says the buffer carries, whatever the
// sample count claims.
uint32_t byteBins(const HylStreamDataChunk &chunk)
{
    if (const auto *wire = dynamic_cast<const HylStreamDataChunkV0 *>(&chunk))
        return std::min<uint32_t>(
            wire->numSamples(),
            HylStreamDataChunkV0::sampleBytes(wire->numChannels(), wire->format(), wire->numSamples()));
    return chunk.numSamples();
}

} // namespace

// Both arrays are made for the bin count of this moment, so every loop over them must stay below
// m_binCount. They start as zeros: the frequencies need a call of setBinWidth before they mean
// anything.
KvlEpochProcessor::KvlEpochProcessor(HylDeviceId devId, QObject *parent)
    : QObject(parent)
    , m_devId(std::move(devId))
    , m_binCount(FFT_Params_WAV.snapshot().numBins)
    , m_binFreqs(std::make_shared<double[]>(m_binCount))
    , m_binLevels(std::make_shared<double[]>(m_binCount))
    , m_dataScale(HylDevice().getDataScale(REF_DB_UPA, 512000, false))
{
    kvlRegisterAcousticsMetaTypes();
}

KvlEpochProcessor::~KvlEpochProcessor() = default;

QStringList KvlEpochProcessor::logLines() const
{
    const QMutexLocker lock(&m_logMutex);
    return m_log;
}

void KvlEpochProcessor::appendLog(const QString &line)
{
    const QMutexLocker lock(&m_logMutex);
    m_log.append(line);
}

template<typename F>
bool KvlEpochProcessor::deliveredToOwnThread(F &&call)
{
    // Returns false in the object's own thread, where the caller goes on; otherwise it queues the
    // call and returns true, and the caller must return at once. The queued lambda calls the same
    // method again, now in the right thread. It has to capture its arguments by value, since the
    // caller's are gone by then.
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
    return true;
}

// ---- configuration --------------------------------------------------------------------------------------

void KvlEpochProcessor::setBinWidth(double w)
{
    if (deliveredToOwnThread([=, this] { setBinWidth(w); }))
        return;
    m_binWidth = w;
    for (uint32_t i = 0; i < m_binCount; ++i)
        m_binFreqs[i] = (double(i) + 0.5) * w;
}

void KvlEpochProcessor::setDeviceScale(const KvlDataScale &scale)
{
    if (deliveredToOwnThread([=, this] { setDeviceScale(scale); }))
        return;
    m_dataScale = scale;
}

void KvlEpochProcessor::setUpdateRate(int rate)
{
    if (deliveredToOwnThread([=, this] { setUpdateRate(rate); }))
        return;
    m_updateRate = rate;
}

void KvlEpochProcessor::setMeasEventDur(int seconds)
{
    if (deliveredToOwnThread([=, this] { setMeasEventDur(seconds); }))
        return;
    m_measEventDur = seconds;
    // 10 seconds at an update rate of 50 give 10 · 100 / 50 = 20. setUpdateRate does not redo
    // this, so the rate has to be set first; with either value at zero or below the earlier count
    // stays.
    if (seconds > 0 && m_updateRate > 0)
        m_eventDurCount = seconds * 100 / m_updateRate;
}

void KvlEpochProcessor::setTrigAlarm(bool alarm)
{
    if (deliveredToOwnThread([=, this] { setTrigAlarm(alarm); }))
        return;
    m_trigAlarm = alarm;
}

void KvlEpochProcessor::setWavFft(bool wavFft)
{
    if (deliveredToOwnThread([=, this] { setWavFft(wavFft); }))
        return;
    m_wavFft = wavFft;
}

void KvlEpochProcessor::setStreamFile(bool streamFile)
{
    if (deliveredToOwnThread([=, this] { setStreamFile(streamFile); }))
        return;
    m_streamFile = streamFile;
}

// The copies are made in the caller's thread, where the caller's trigger objects may be read.
std::vector<KvlEpochProcessor::TrigEntry>
KvlEpochProcessor::makeEntries(const std::vector<std::shared_ptr<HylTrigger>> &triggers, bool copy)
{
    // With copy, only enabled triggers of the 5_6 kind are taken, and the private copy is its own
    // key. Without it every non-null trigger gets an entry under the caller's pointer, disabled
    // ones included; one of another kind has no trig, which is why the loops over m_trigs check
    // for null.
    std::vector<TrigEntry> entries;
    for (const std::shared_ptr<HylTrigger> &t : triggers) {
        if (!t)
            continue;
        const auto *level = dynamic_cast<const HylTrigger_5_6 *>(t.get());
        TrigEntry e;
        if (copy) {
            if (!level || !level->enabled())
                continue;
            e.trig = std::make_shared<HylTrigger_5_6>(*level);
            e.key = e.trig;
        } else {
            e.key = t;
            e.shared = true;
            if (level)
                e.trig = std::make_shared<HylTrigger_5_6>(*level);
        }
        if (e.trig)
            e.reportedRegime = e.trig->eventTrg().regime;
        entries.push_back(std::move(e));
    }
    return entries;
}

void KvlEpochProcessor::insertEntries(std::vector<TrigEntry> entries)
{
    for (TrigEntry &e : entries) {
        auto found = std::find_if(m_trigs.begin(), m_trigs.end(),
                                  [&](const TrigEntry &w) { return w.key == e.key; });
        if (found == m_trigs.end()) {
            m_trigs.push_back(std::move(e));
            continue;
        }
        // Watched already: the caller's settings are taken, the evaluation goes on where it stands.
        if (found->trig && e.trig) {
            // The evaluation state in eventTrg is kept except for the flag, which says who
            // evaluates the trigger and is a setting of the caller's.
            const uint8_t flag = e.trig->eventTrg().flag;
            e.trig->eventTrg() = found->trig->eventTrg();
            e.trig->eventTrg().flag = flag;
            e.reportedRegime = found->reportedRegime;
        }
        *found = std::move(e);
    }
}

void KvlEpochProcessor::setTriggers(std::vector<std::shared_ptr<HylTrigger>> triggers, bool copy)
{
    // This cannot be queued whole like the other setters: makeEntries has to read the triggers
    // here, and only the finished entries travel. Clearing first means that even a trigger watched
    // before loses its evaluation state, unlike in addTriggers.
    auto entries = makeEntries(triggers, copy);
    auto apply = [this, entries = std::move(entries)]() mutable {
        m_trigs.clear();
        insertEntries(std::move(entries));
    };
    if (QThread::currentThread() == thread())
        apply();
    else
        QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
}

void KvlEpochProcessor::addTriggers(std::vector<std::shared_ptr<HylTrigger>> triggers, bool copy)
{
    auto entries = makeEntries(triggers, copy);
    auto apply = [this, entries = std::move(entries)]() mutable {
        insertEntries(std::move(entries));
    };
    if (QThread::currentThread() == thread())
        apply();
    else
        QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
}

// A program trigger counts while it is enabled; a device trigger only until statusSeen, since the
// device's report then rules and a second evaluation here could contradict it.
bool KvlEpochProcessor::isEvaluated(const TrigEntry &e) const
{
    return e.trig && e.trig->enabled() && (!isDeviceTrig(*e.trig) || !e.statusSeen);
}

bool KvlEpochProcessor::checkActTrigNum() const
{
    return std::any_of(m_trigs.begin(), m_trigs.end(), [this](const TrigEntry &e) { return isEvaluated(e); });
}

std::shared_ptr<const HylTrigger_5_6>
KvlEpochProcessor::evaluated(const std::shared_ptr<HylTrigger> &watched) const
{
    // Entries made with copy are keyed by their private copy, so the caller's own pointer finds
    // none of them and the result is null.
    for (const TrigEntry &e : m_trigs)
        if (e.key == watched)
            return e.trig;
    return nullptr;
}

void KvlEpochProcessor::setTriggersInactive()
{
    if (deliveredToOwnThread([this] { setTriggersInactive(); }))
        return;
    for (TrigEntry &e : m_trigs) {
        // A device trigger that the device has reported on keeps its regime; the next report
        // changes it.
        if (!e.trig || (isDeviceTrig(*e.trig) && e.statusSeen))
            continue;
        e.trig->setInactive(1);
        e.lastTime = 0;
        e.statusSeen = false;
    }
    reportRegimeChanges();
}

void KvlEpochProcessor::reportRegimeChanges()
{
    for (TrigEntry &e : m_trigs) {
        if (!e.shared || !e.trig || e.trig->eventTrg().regime == e.reportedRegime)
            continue;
        // Stored before the signal, so that a slot that leads back here does not hear the same
        // change twice.
        e.reportedRegime = e.trig->eventTrg().regime;
        emit trigRegimeChanged(e.key, e.reportedRegime, m_devId);
    }
}

// ---- records --------------------------------------------------------------------------------------------

SActiveTrigger KvlEpochProcessor::makeRecord(int64_t time, int64_t offset, int32_t count,
                                             const HylTrigger_5_6 &t, uint8_t state, TrigType kind) const
{
    SActiveTrigger r;
    r.time = time;
    // The sequence number is that of the last spectrum or epoch record taken, also for stream
    // start and stop records, which have none of their own.
    r.seqNum = uint64_t(m_curSeq);
    r.elapsedSec = int32_t(offset);
    r.detCount = uint32_t(count);
    r.setTrigger(t);
    r.devId = m_devId;
    r.state = state;
    r.trigType = kind;
    return r;
}

void KvlEpochProcessor::emitRecord(const SActiveTrigger &r)
{
    // Without a measuring duration a start is logged, and so is any state numbered above
    // ACT_TRIG_POST_EVENT, so the order of the state values matters. With one, everything but
    // ACT_TRIG_INACTIVE is logged. Of the rest, program records go out as signalTrigActiveSt and
    // others are dropped.
    const bool logged = m_measEventDur <= 0 ? (r.state == ACT_TRIG_STARTED || r.state > ACT_TRIG_POST_EVENT)
                                            : r.state != ACT_TRIG_INACTIVE;
    if (logged) {
        const QString line = r.logMes(m_updateRate, m_measEventDur, m_eventDurCount);
        if (m_streamFile)
            emit signalTrigActiveStr(line, m_devId);
        else
            appendLog(line);
        emit signalTrigActive(r);
    } else if (r.trigType == TrigProgram) {
        emit signalTrigActiveSt(r);
    }
}

// ---- spectra --------------------------------------------------------------------------------------------

void KvlEpochProcessor::levelScale(const KvlDataScale &scale, double &offset, float &thresholdShift)
{
    offset = double(scale.levelOffsetDb());
    thresholdShift = scale.thresholdShiftDb();
}

void KvlEpochProcessor::handleStreamData(std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId devId)
{
    if (deliveredToOwnThread([=, this] { handleStreamData(payload, devId); }))
        return;
    if (!payload || devId != m_devId)
        return;
    switch (payload->m_streamType) {
    case HylStreamSpectrum:
    case HylStreamSpectrumScan:
        handleSpectrum(*payload);
        break;
    case HylStreamEpoch:
        handleEpochRecord(*payload);
        break;
    default:
        return;
    }
    reportRegimeChanges();
}

void KvlEpochProcessor::handleSpectrum(const HylStreamDataPayload &payload)
{
    if (m_trigs.empty() || !checkActTrigNum())
        return;
    const auto key = payload.eventKey();
    m_curTime = key ? key->timeStamp() : 0;
    m_curSeq = key ? int64_t(key->seqNum()) : 0;

    double offset = 0;
    float shift = 0;
    levelScale(m_dataScale, offset, shift);

    if (const auto data = payload.data()) {
        if (const auto d = data->dData()) {
            const uint32_t n = std::min(m_binCount, data->numDSamps());
            for (uint32_t i = 0; i < n; ++i)
                m_binLevels[i] = d[i] + offset;
        } else if (const auto bytes = data->data()) {
            const uint32_t n = std::min(m_binCount, byteBins(*data));
            for (uint32_t i = 0; i < n; ++i)
                m_binLevels[i] = double(bytes[i]) + offset;
        }
    }

    // Upper edge of the last bin: 400 bins of width 250 end at 100000.
    const int topFreq = int(double(m_binCount) * m_binWidth);
    for (TrigEntry &e : m_trigs)
        if (isEvaluated(e))
            evaluate(e, offset, shift, topFreq);
}

void KvlEpochProcessor::evaluate(TrigEntry &e, double offset, float thresholdShift, int topFreq)
{
    HylTrigger_5_6 &t = *e.trig;
    const bool program = !isDeviceTrig(t);
    // A live reference: calcTrigData changes what it shows, which is why the old regime is copied
    // out first.
    const auto &ev = t.eventTrg();

    // Reports a measuring window from the counts as they stood before this spectrum. With a
    // duration of 10 and periodStart 100 the record goes out at 110, provided the period count is
    // above zero.
    if (m_measEventDur > 0 && program && ev.periodCount > 0 && m_curTime - ev.periodStart >= m_measEventDur)
        emitRecord(makeRecord(m_curTime, ev.eventStart > 0 ? m_curTime - ev.eventStart : 0, ev.periodCount, t,
                              ACT_TRIG_WINDOW_ACTIVE, TrigProgram));

    const uint8_t before = ev.regime;
    // The shifted threshold is lent to calcTrigData and put back at once; otherwise the shift
    // would add up from spectrum to spectrum. The sum is cut towards zero: 120 with a shift of
    // −25.5 is evaluated as 94.
    if (m_dataScale.refType != REF_DB_UPA) {
        const int16_t threshold = t.threshold();
        t.setThreshold(int16_t(int(float(threshold) + thresholdShift)));
        t.calcTrigData(m_curTime, m_binFreqs, m_binLevels, int(m_binCount), m_measEventDur, offset, topFreq);
        t.setThreshold(threshold);
    } else {
        t.calcTrigData(m_curTime, m_binFreqs, m_binLevels, int(m_binCount), m_measEventDur, offset, topFreq);
    }
    const uint8_t after = ev.regime;
    if (after == before)
        return;

    switch (after) {
    case TRIG_RUNNING: {
        const int64_t offsetSecs = m_curTime - ev.eventStart - int64_t(t.preTrigger());
        if (program) {
            const uint8_t state = before == TRIG_HOLDING ? ACT_TRIG_ACTIVE_AGAIN : ACT_TRIG_STARTED;
            // Coming from waiting, the event is dated to lastTime, which the waiting case below
            // sets when no measuring duration is given: waiting from 1000 and running at 1005
            // gives a start at 1000.
            const SActiveTrigger r = makeRecord(before == TRIG_WAITING ? e.lastTime : m_curTime, offsetSecs,
                                                0, t, state, TrigProgram);
            // With a measuring duration a return from holding makes no record, yet the beep below
            // sounds for it too.
            if (state == ACT_TRIG_STARTED || m_measEventDur <= 0)
                emitRecord(r);
            if (m_trigAlarm)
                kvlBeep();
        } else if (before == TRIG_WAITING) {
            // Signalled but not logged, as it bypasses emitRecord. Trigger numbers count from 0
            // here and from 1 in a device record, hence the + 1.
            SActiveTrigger r
                = makeRecord(m_curTime, offsetSecs, 0, t, ACT_TRIG_DEVICE_SEEN_ACTIVE, TrigDevice);
            r.trigger.setTrigNum(uint8_t(t.trigNum() + 1));
            emit signalTrigActive(r);
        }
        // Set back by the trigger's duration so that the elapsed time of the ended record includes
        // it: running at 1005 with duration 5 gives 1000, and an end at 1020 counts 20.
        e.lastTime = m_curTime - int64_t(t.duration());
        break;
    }
    case TRIG_INACTIVE:
        // Going inactive from waiting means that the event never started, so the state is
        // ACT_TRIG_INACTIVE and not ACT_TRIG_ENDED.
        if (program)
            emitRecord(makeRecord(m_curTime, m_curTime - e.lastTime, 0, t,
                                  before == TRIG_WAITING ? ACT_TRIG_INACTIVE : ACT_TRIG_ENDED, TrigProgram));
        break;
    case TRIG_WAITING:
        if (e.lastTime != m_curTime && m_measEventDur <= 0) {
            if (program)
                emitRecord(
                    makeRecord(m_curTime, m_curTime - ev.eventStart, 0, t, ACT_TRIG_PRE_EVENT, TrigProgram));
            e.lastTime = m_curTime;
        }
        break;
    case TRIG_HOLDING:
        if (program && m_measEventDur <= 0)
            emitRecord(makeRecord(m_curTime, m_curTime - ev.lastMet, 0, t, ACT_TRIG_POST_EVENT, TrigProgram));
        break;
    default:
        break;
    }
}

// ---- what the device reports ----------------------------------------------------------------------------

void KvlEpochProcessor::handleEpochRecord(const HylStreamDataPayload &payload)
{
    if (m_trigs.empty())
        return;
    const auto key = payload.eventKey();
    if (!key)
        return;
    m_curTime = key->timeStamp();
    m_curSeq = int64_t(key->seqNum());
    const uint8_t *b = key->reserved();
    if (!b)
        return;
    // Byte 0 is the trigger's number counted from 1 and byte 1 its state: a first byte of 3 means
    // the trigger whose trigNum is 2.
    for (TrigEntry &e : m_trigs) {
        if (!e.trig || !e.trig->enabled() || !isDeviceTrig(*e.trig)
            || int(b[0]) != int(e.trig->trigNum()) + 1)
            continue;
        HylTrigger_5_6 &t = *e.trig;
        e.statusSeen = true;
        uint8_t state;
        // Any state but ACT_TRIG_STARTED counts as the end, and a report that repeats the present
        // regime makes no record.
        if (b[1] == ACT_TRIG_STARTED && t.eventTrg().regime != TRIG_RUNNING) {
            t.eventTrg().regime = TRIG_RUNNING;
            state = ACT_TRIG_STARTED;
        } else if (b[1] != ACT_TRIG_STARTED && t.eventTrg().regime != TRIG_INACTIVE) {
            t.eventTrg().regime = TRIG_INACTIVE;
            state = ACT_TRIG_ENDED;
        } else {
            continue;
        }
        SActiveTrigger r
            = makeRecord(m_curTime, int32_t(uint32_t(uint64_t(m_curTime))), 0, t, state, TrigDevice);
        r.trigger.setTrigNum(uint8_t(t.trigNum() + 1));
        // The epoch stream adapter has announced the device's record already.
        appendLog(r.logMes(m_updateRate, m_measEventDur, m_eventDurCount));
    }
}

void KvlEpochProcessor::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> payload,
                                               HylDeviceId devId)
{
    if (deliveredToOwnThread([=, this] { handleStreamStatusData(payload, devId); }))
        return;
    if (!payload || devId != m_devId)
        return;
    const auto chunk = payload->trigChunk();
    if (!chunk)
        return;
    const uint8_t *states = chunk->state();
    for (uint8_t i = 0; i < chunk->numTrigs(); ++i) {
        for (TrigEntry &e : m_trigs) {
            // The status array is indexed by trigNum itself, from 0, where an epoch record counts
            // from 1. No record or log line is made here; reportRegimeChanges tells of the change.
            if (!e.trig || !e.trig->enabled() || !isDeviceTrig(*e.trig) || e.trig->trigNum() != i)
                continue;
            e.statusSeen = true;
            e.trig->setStatus(states[i]);
        }
    }
    reportRegimeChanges();
}

// Event headers, lost data and notices leave the triggers as they are, so these slots stay empty.
void KvlEpochProcessor::handleStreamEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>, HylDeviceId) {}

void KvlEpochProcessor::handleStreamDataLost(HylDeviceId) {}

void KvlEpochProcessor::handleStreamNotify(std::shared_ptr<HylStreamNotifyPayload>, HylDeviceId) {}

void KvlEpochProcessor::resetData()
{
    setTriggersInactive();
}

// ---- stream start and stop, impulses --------------------------------------------------------------------

void KvlEpochProcessor::streamRecord(uint8_t state, const QString &mes, int64_t time)
{
    SActiveTrigger r;
    // A default trigger fills the record, since a stream start or stop belongs to none; flag 0
    // marks it as the program's.
    r.trigger.eventTrg().flag = 0;
    SActiveTrigger record = makeRecord(time, 0, 0, r.trigger, state, TrigProgram);
    record.text = mes;
    emitRecord(record);
}

void KvlEpochProcessor::handleStreamFileStarted(QString mes, int64_t curTime)
{
    if (deliveredToOwnThread([=, this] { handleStreamFileStarted(mes, curTime); }))
        return;
    const uint8_t state = m_wavFft ? (m_streamFile ? ACT_STREAM_FILE_WAV_STARTED : ACT_STREAM_WAV_STARTED)
                                   : (m_streamFile ? ACT_STREAM_FILE_FFT_STARTED : ACT_STREAM_FFT_STARTED);
    streamRecord(state, mes, curTime);
}

void KvlEpochProcessor::handleStreamStarted()
{
    // The time is taken in the caller's thread, so a queued call still carries the moment of the
    // start.
    handleStreamFileStarted(QString(), QDateTime::currentSecsSinceEpoch());
}

void KvlEpochProcessor::handleStreamFileStopped(int64_t curTime)
{
    if (deliveredToOwnThread([=, this] { handleStreamFileStopped(curTime); }))
        return;
    // The stop record goes out first, then the triggers are put to rest. That sends no ended
    // records; a changed regime is told through trigRegimeChanged.
    streamRecord(m_streamFile ? ACT_STREAM_FILE_STOPPED : ACT_STREAM_STOPPED, QString(), curTime);
    resetData();
}

void KvlEpochProcessor::handleStreamStopped()
{
    handleStreamFileStopped(QDateTime::currentSecsSinceEpoch());
}

QString KvlEpochProcessor::impulseLine(uint32_t timeStamp, const SImpulseStatistics::SIMP &imp)
{
    std::string line = HylUtil::specDateStamp(timeStamp) + ' ' + HylUtil::specTimeStamp(timeStamp);
    line += ", Impulse: SEL (dB)=";
    appendFixed(line, imp.selDb);
    line += ", SPL (dB)=";
    appendFixed(line, imp.splRmsDb);
    line += ", Pk (dB)=";
    appendFixed(line, imp.peakDb);
    // Lengths are plain differences of sample indexes: start 1000 and end 1480 give 480.
    line += ", Duration (smpls)=" + std::to_string(uint32_t(imp.endSample - imp.startSample));
    line += ", Duration 90%=" + std::to_string(uint32_t(imp.end90 - imp.start90));
    line += ", Sequence in second:" + std::to_string(imp.startSample);
    line += '\n';
    return QString::fromStdString(line);
}

void KvlEpochProcessor::handleImp(std::shared_ptr<SImpulseStatistics> imps, HylDeviceId devId)
{
    if (deliveredToOwnThread([=, this] { handleImp(imps, devId); }))
        return;
    if (!imps || devId != m_devId)
        return;
    for (const SImpulseStatistics::SIMP &imp : imps->impulses)
        appendLog(impulseLine(imps->timeStamp, imp));
}
