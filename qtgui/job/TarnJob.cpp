/*
 * Keeps a job's channel list, its map of settings per device and a set of common mode values, and
 * emits signals when settings change. setChannelDevices ties them together: it rebuilds the map
 * from the list, carries the modes over and renews the trigger copies. Job-wide getters answer
 * from the map's first entry, or from the common values while the map is empty; per-device getters
 * use the common values for a device without an entry. Setters store before they emit, so a
 * directly connected receiver reads the new state. updateChanlDev changes only the list and
 * replaceJobSettings only the map, so a changed identity needs both.
 */
#include "qtgui/job/TarnJob.h"

#include <QMetaType>

#include <algorithm>
#include <utility>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/KvlDevice.h"
#include "qtcommon/settings/KvlSettingsTable.h"

namespace {

// Receivers in worker threads get the signals' arguments as queued copies, and some connect by
// type name: the argument types are registered under their own names when the library loads.
const bool kMetaTypesRegistered = [] {
    qRegisterMetaType<WAVEMode>("WAVEMode");
    qRegisterMetaType<FFTMode>("FFTMode");
    qRegisterMetaType<eReferenceType>("eReferenceType");
    qRegisterMetaType<SSELSettings>("SSELSettings");
    qRegisterMetaType<CImpDetectSettings>("CImpDetectSettings");
    qRegisterMetaType<CEpochSettings>("CEpochSettings");
    qRegisterMetaType<CClickDetectSettings>("CClickDetectSettings");
    qRegisterMetaType<CLogSettings>("CLogSettings");
    // The value itself carries nothing: initializing the constant is what runs the registrations.
    return true;
}();

// Job-file key names by key number; made once, shared by every job.
// By key number: a load or a save looks a name up some hundred times.
const QStringList &jobKeyNames()
{
    // A name's position is its key number ("CtrlType" is 0, "Channel" 10, "arrayCheckLog" 28), so
    // a name put in the middle would shift the number of each one after it.
    static const char *const names[] = {
        "CtrlType",         "CtrlDeviceType", "CtrlDeviceSerial", "IPAddress",        "SubnetMask",
        "GateWay",          "MACAddress",     "AddressMode",      "DevAlias",         "DNS",
        "Channel",          "JobReplayDir",   "replayFile",       "replayVel",        "jobRetrieveDir",
        "retrieveStartDt",  "retrieveEndDt",  "fileTypeRetrieve", "maxRetrDownloads", "DeviceIPAddress",
        "AllowedIPAddress", "StreamRegime",   "FFTMode",          "WAVEMode",         "ReferenceType",
        "DeviceType",       "isTimeUTC",      "arrayCheckLog",    "noiseFilterTime",
    };
    static const QStringList table = [] {
        QStringList keys;
        for (const char *name : names)
            keys.append(QString::fromLatin1(name));
        return keys;
    }();
    return table;
}

// A time below the minimum takes the default instead of being raised to the minimum: 9 becomes 20,
// while 10 stays 10.
constexpr int kMinNoiseFiltTime = 10;
constexpr int kDefaultNoiseFiltTime = 20;
constexpr HylDeviceType kArrayDeviceType = HYL_DEV_QVR;
constexpr HylDeviceType kHostedDeviceType = HYL_DEV_PELLOW;

bool isOn(HylLogMode mode)
{
    return mode == HYL_LOG_ON;
}

} // namespace

// The end time is copied from the start time, so a new job begins with an empty retrieval range.
// This relies on m_startRetrieve being declared before m_endRetrieve in the class, as members are
// initialized in that order.
TarnJob::TarnJob(bool arrayRegime, QString filePath, int instanceNumber)
    : m_keyNames(jobKeyNames())
    , m_retrieveDir(KvlSettings::defaultOutputDir())
    , m_jobReplayDir(KvlSettings::defaultOutputDir())
    , m_startRetrieve(QDateTime::currentDateTimeUtc())
    , m_endRetrieve(m_startRetrieve)
    , m_instanceNumber(instanceNumber)
{
    Q_UNUSED(kMetaTypesRegistered);
    m_isArrayRegime = arrayRegime;
    // The array flag is set before the load, so it already holds while the file is read. No form
    // or controller can be connected yet: a jobLoaded emitted from here reaches none of them.
    loadFrom(filePath);
    // A job read from a file had this done by the load.
    updateSignalPowerEnabled();
}

TarnJob::~TarnJob() = default;

void TarnJob::setNoiseFiltTime(int seconds)
{
    m_noiseFiltTime = seconds < kMinNoiseFiltTime ? kDefaultNoiseFiltTime : seconds;
}

void TarnJob::setGain(double gain)
{
    m_refSettings.setGain(gain);
    emit signalJobGainChanged(float(gain));
}

bool TarnJob::setAddressConnect(const QString &text)
{
    // An address editor hands over what was typed: empty octets between dots and a trailing dot
    // read as 0. A leading dot is left, so such a text stays invalid.
    QByteArray completed = text.toLatin1();
    for (qsizetype i = 0; i + 1 < completed.size(); ++i) {
        if (completed.at(i) == '.' && completed.at(i + 1) == '.')
            completed.insert(i + 1, '0');
    }
    if (completed.endsWith('.'))
        completed.append('0');
    const bool ok = m_addressConnect.setAddress(QString::fromLatin1(completed));
    // A failed parse must not leave the earlier address in force, so the null address takes its
    // place.
    if (!ok)
        m_addressConnect = QHostAddress();
    return ok;
}

bool TarnJob::setAddressAllowed(const QString &text)
{
    const bool ok = m_addressAllowed.setAddress(text);
    if (!ok)
        m_addressAllowed = QHostAddress();
    return ok;
}

void TarnJob::setArrayRegime(bool on)
{
    m_isArrayRegime = on;
    updateSignalPowerEnabled();
}

void TarnJob::updateSignalPowerEnabled()
{
    // An empty channel list enables signal power only in the array regime, just as a list of two
    // or more does.
    m_signPowerSet.setEnabled(m_isArrayRegime || m_channelDevices.size() == 1);
}

void TarnJob::setLogSettings(const CLogSettings &settings)
{
    m_logSettings = settings;
    emit signalLogSetChanged(m_logSettings);
}

void TarnJob::setEpochSettings(const CEpochSettings &settings)
{
    m_epochSettings = settings;
    emit signalEpochChanged(m_epochSettings);
}

void TarnJob::setSELSettings(const CSELSettings &settings)
{
    m_SELSettings = settings;
    // The signal takes its argument by value as SSELSettings, so only that base part is copied to
    // receivers; the logging modes of the full record have to be read from the job.
    emit signalSEChanged(static_cast<const SSELSettings &>(m_SELSettings));
}

void TarnJob::setImpDetectSettings(const CImpDetectSettings &settings)
{
    m_impDetectSettings = settings;
    emit signalImpDetectChanged(m_impDetectSettings);
}

void TarnJob::setClickDetectSettings(const CClickDetectSettings &settings)
{
    m_clickDetectSettings = settings;
    emit signalClickDetectChanged(m_clickDetectSettings);
}

bool TarnJob::hasAnyLogging(bool liveStreams) const
{
    // The two cases exclude each other: a job with only the FFT-from-WAV log on gives false for
    // live streams and true otherwise. The logs tested further down count in both cases.
    if (liveStreams) {
        if (isOn(m_logSettings.logWAVEMode()) || isOn(m_logSettings.logFftMode()))
            return true;
    } else if (isOn(m_logSettings.fftFromWAVE())) {
        return true;
    }
    return isOn(m_epochSettings.logEpochProgMode()) || isOn(m_epochSettings.logEpochDevMode())
           || isOn(m_SELSettings.logSoundExposureMode()) || isOn(m_impDetectSettings.logImpulseMode())
           || isOn(m_clickDetectSettings.logClickMode());
}

void TarnJob::copyAddParams(std::shared_ptr<TarnJob> other)
{
    // Without another job the settings stay as they are. Unlike setLogSettings, this emits no
    // signalLogSetChanged.
    if (!other)
        return;
    m_logSettings.setWavTimeLog(other->logSettings().wavTimeLog());
    m_logSettings.setFftFromWAVE(other->logSettings().fftFromWAVE());
}

void TarnJob::setTriggers(HylTriggerList triggers)
{
    m_epochSettings.setTriggers(std::move(triggers));
    // The per-device copies are rebuilt from the list just stored and before the signal, so a
    // receiver finds the program triggers and their copies in agreement.
    reloadProgTriggers();
    emit signalJobTrigChanged();
}

void TarnJob::reloadProgTriggers()
{
    m_epochSettings.reloadProgTriggers(m_channelDevices);
}

// ---- channel list ----

void TarnJob::setChannelDevices(const QList<HylDeviceId> &devices)
{
    m_channelDevices = devices;

    // The modes are read before the map is cleared. They come from the first entry, which can
    // differ from the common values because the per-device FFT, WAVE and reference setters leave
    // those alone; read after the clear, such a mode would be lost.
    TarnDeviceSettings::JobDevStreamRegime streamReg = regComStream();
    const FFTMode fftMode = regComFFTMode();
    const WAVEMode waveMode = regComWAVEMode();
    const eReferenceType refType = regComRefType();

    m_jobSettings.clear();
    for (const HylDeviceId &id : std::as_const(m_channelDevices)) {
        // An identity listed twice gets one entry, so the map can be smaller than the channel
        // list. Settings other than the modes restored below start again from their defaults.
        if (!m_jobSettings.contains(id))
            m_jobSettings.insert(id, TarnDeviceSettings());
    }

    const bool hasArray = std::any_of(m_channelDevices.cbegin(), m_channelDevices.cend(),
                                      [](const HylDeviceId &id) { return id.devType() == kArrayDeviceType; });
    // One array device among the channels switches every device of the job to spectra, not just
    // itself.
    if (hasArray)
        streamReg = TarnDeviceSettings::StreamSpectra;
    setStreamReg(streamReg);

    // The FFT setter also emits signalSetRegWAVEMode, at a time when the new entries do not hold
    // waveMode yet. Setting the WAVE mode afterwards makes the last such signal carry the restored
    // one.
    setRegFFTMode(fftMode);
    setRegWAVEMode(waveMode);
    setRefType(refType);

    reloadProgTriggers();
}

void TarnJob::clearJobChannels()
{
    m_channelDevices.clear();
    m_jobSettings.clear();
}

void TarnJob::leaveOutChannels()
{
    // The list and the map are moved out, so both end up empty. Whatever an earlier call had set
    // aside is replaced.
    m_leftOutChannels = std::exchange(m_channelDevices, {});
    m_leftOutSettings = std::exchange(m_jobSettings, {});
}

int TarnJob::findSerialChanlDev(uint16_t serial) const
{
    for (int i = 0; i < m_channelDevices.size(); ++i) {
        if (m_channelDevices.at(i).serialNo() == serial)
            return i;
    }
    return -1;
}

void TarnJob::updateChanlDev(const HylDeviceId &id)
{
    // Only the list entry changes. The map keeps its old key until replaceJobSettings is called
    // for the identity.
    const int index = findSerialChanlDev(id.serialNo());
    if (index >= 0)
        m_channelDevices[index] = id;
}

bool TarnJob::setDevIdListToChannelDev(std::shared_ptr<KvlDevice> device)
{
    if (!device)
        return false;
    const auto qvr = std::dynamic_pointer_cast<QvrDevice>(device);
    const HylDeviceId deviceId = device->deviceId();
    for (HylDeviceId &channel : m_channelDevices) {
        // The serial number alone is not enough: the channel and the device must both be of the
        // array type. The first channel that passes takes the member list and ends the search.
        if (channel.serialNo() != device->serial() || channel.devType() != kArrayDeviceType)
            continue;
        if (deviceId.devType() != kArrayDeviceType || !qvr)
            continue;
        channel.setDevIdList(qvr->deviceId());
        return true;
    }
    return false;
}

unsigned int TarnJob::numDevToWork() const
{
    unsigned int count = 0;
    // An array of four members and two single devices give 6. An array whose member list is still
    // empty adds 0.
    for (const HylDeviceId &id : m_channelDevices)
        count += id.devType() == kArrayDeviceType ? unsigned(id.cDevIdList().size()) : 1u;
    return count;
}

unsigned int TarnJob::numDevSetsToWork() const
{
    unsigned int count = 0;
    for (auto it = m_jobSettings.cbegin(); it != m_jobSettings.cend(); ++it) {
        if (it.key().devType() == kArrayDeviceType) {
            // The members come from the map's key, not from the channel list, so the key must
            // carry the current member list (see checkQVRDevId). An array of four with one member
            // hidden, plus one single device shown, gives 4.
            for (const HylDeviceId &member : it.key().cDevIdList())
                count += it.value().chartDisp(member.serialNo()) ? 1u : 0u;
        } else {
            count += it.value().chartDisp() ? 1u : 0u;
        }
    }
    return count;
}

// ---- settings map ----

TarnDeviceSettings *TarnJob::jobDevSettings(const HylDeviceId &id)
{
    return entry(id);
}

void TarnJob::replaceJobSettings(const HylDeviceId &id)
{
    auto it = m_jobSettings.find(id);
    if (it == m_jobSettings.end())
        return;
    // QMap::insert keeps the key object already stored: remove first, so the new identity's network
    // settings, alias and member list become the key.
    const TarnDeviceSettings settings = it.value();
    // The settings were copied out first because the erase destroys the entry; a pointer got
    // earlier from jobDevSettings for this device ends here too.
    m_jobSettings.erase(it);
    m_jobSettings.insert(id, settings);
}

void TarnJob::checkQVRDevId(const HylDeviceId &id)
{
    if (id.devType() == kArrayDeviceType)
        replaceJobSettings(id);
}

const TarnDeviceSettings *TarnJob::firstEntry() const
{
    // First means first in key order, not in channel order: of two devices of one type listed as
    // serials 30 and 12, number 12 speaks for the job.
    return m_jobSettings.isEmpty() ? nullptr : &m_jobSettings.constBegin().value();
}

const TarnDeviceSettings *TarnJob::entry(const HylDeviceId &id) const
{
    const auto it = m_jobSettings.constFind(id);
    return it == m_jobSettings.constEnd() ? nullptr : &it.value();
}

TarnDeviceSettings *TarnJob::entry(const HylDeviceId &id)
{
    // The non-const find detaches a map that shares its data with a copy, so writes through the
    // pointer reach this job's map alone.
    const auto it = m_jobSettings.find(id);
    return it == m_jobSettings.end() ? nullptr : &it.value();
}

WAVEMode TarnJob::firstEffectiveWAVEMode(WAVEMode ifEmpty) const
{
    const TarnDeviceSettings *first = firstEntry();
    // With an entry, the mode is what that device's settings work out, which need not be the mode
    // stored; without one, the caller's value goes back unchanged.
    return first ? first->checkWAVEReg() : ifEmpty;
}

TarnDeviceSettings::JobDevStreamRegime TarnJob::regComStream() const
{
    const TarnDeviceSettings *first = firstEntry();
    return first ? first->regStream() : m_comStreamReg;
}

FFTMode TarnJob::regComFFTMode() const
{
    const TarnDeviceSettings *first = firstEntry();
    return first ? first->regFFTMode() : m_comFFTMode;
}

WAVEMode TarnJob::regComWAVEMode() const
{
    const TarnDeviceSettings *first = firstEntry();
    return first ? first->regWAVEMode() : m_comWAVEMode;
}

eReferenceType TarnJob::regComRefType() const
{
    const TarnDeviceSettings *first = firstEntry();
    return first ? first->refType() : m_comRefType;
}

WAVEMode TarnJob::checkWAVEReg() const
{
    return firstEffectiveWAVEMode(m_comWAVEMode);
}

void TarnJob::setStreamReg(TarnDeviceSettings::JobDevStreamRegime regime)
{
    for (TarnDeviceSettings &settings : m_jobSettings)
        settings.setStreamReg(regime);
    // The common value is kept as well, so the job-wide mode outlives clearJobChannels. No signal
    // tells of a changed stream regime.
    m_comStreamReg = regime;
}

void TarnJob::setRegFFTMode(FFTMode mode)
{
    for (TarnDeviceSettings &settings : m_jobSettings)
        settings.setRegFFTMode(mode);
    m_comFFTMode = mode;
    emit signalSetRegFFTMode(mode);
    // The effective WAVE mode is announced again after an FFT change, read once the entries hold
    // the new FFT mode.
    emit signalSetRegWAVEMode(firstEffectiveWAVEMode(m_comWAVEMode));
}

void TarnJob::setRegWAVEMode(WAVEMode mode)
{
    for (TarnDeviceSettings &settings : m_jobSettings)
        settings.setRegWAVEMode(mode);
    m_comWAVEMode = mode;
    emit signalSetRegWAVEMode(firstEffectiveWAVEMode(mode));
}

void TarnJob::setRefType(eReferenceType type)
{
    for (TarnDeviceSettings &settings : m_jobSettings)
        settings.setRefType(type);
    m_comRefType = type;
    emit signalSetRefType(type);
}

TarnDeviceSettings::JobDevStreamRegime TarnJob::regStream(const HylDeviceId &id) const
{
    const TarnDeviceSettings *settings = entry(id);
    return settings ? settings->regStream() : m_comStreamReg;
}

void TarnJob::setStreamReg(TarnDeviceSettings::JobDevStreamRegime regime, const HylDeviceId &id)
{
    TarnDeviceSettings *settings = entry(id);
    if (!settings)
        return;
    settings->setStreamReg(regime);
    // The common regime follows only the entry that speaks for the job. firstKey needs a map that
    // is not empty, which the entry found above guarantees.
    if (m_jobSettings.firstKey() == id)
        m_comStreamReg = regime;
}

FFTMode TarnJob::regFFTMode(const HylDeviceId &id) const
{
    const TarnDeviceSettings *settings = entry(id);
    return settings ? settings->regFFTMode() : m_comFFTMode;
}

void TarnJob::setRegFFTMode(FFTMode mode, const HylDeviceId &id)
{
    TarnDeviceSettings *settings = entry(id);
    if (!settings)
        return;
    settings->setRegFFTMode(mode);
    emit signalSetRegFFTMode(mode);
    // The entry is read again after the first signal, so a directly connected receiver must not
    // change the settings map.
    emit signalSetRegWAVEMode(settings->checkWAVEReg());
}

WAVEMode TarnJob::regWAVEMode(const HylDeviceId &id) const
{
    const TarnDeviceSettings *settings = entry(id);
    return settings ? settings->regWAVEMode() : m_comWAVEMode;
}

void TarnJob::setRegWAVEMode(WAVEMode mode, const HylDeviceId &id)
{
    TarnDeviceSettings *settings = entry(id);
    if (!settings)
        return;
    settings->setRegWAVEMode(mode);
    emit signalSetRegWAVEMode(settings->checkWAVEReg());
}

WAVEMode TarnJob::checkWAVEReg(const HylDeviceId &id) const
{
    const TarnDeviceSettings *settings = entry(id);
    return settings ? settings->checkWAVEReg() : m_comWAVEMode;
}

eReferenceType TarnJob::refType(const HylDeviceId &id) const
{
    const TarnDeviceSettings *settings = entry(id);
    return settings ? settings->refType() : m_comRefType;
}

void TarnJob::setRefType(eReferenceType type, const HylDeviceId &id)
{
    TarnDeviceSettings *settings = entry(id);
    if (!settings)
        return;
    settings->setRefType(type);
    emit signalSetRefType(type);
}

bool TarnJob::chartDisp(const HylDeviceId &id) const
{
    if (const TarnDeviceSettings *settings = entry(id))
        return settings->chartDisp();
    if (id.devType() != kHostedDeviceType)
        return true;
    for (auto it = m_jobSettings.cbegin(); it != m_jobSettings.cend(); ++it) {
        // The host is matched by serial number whatever its type. For a hosted device 12 whose
        // host number is 40, the entry with serial 40 answers with its flag for member 12.
        if (it.key().serialNo() == id.hostDevNo())
            return it.value().chartDisp(id.serialNo());
    }
    return true;
}

void TarnJob::setChartDisp(bool show, const HylDeviceId &id)
{
    if (TarnDeviceSettings *settings = entry(id)) {
        settings->setChartDisp(show);
        return;
    }
    if (id.devType() != kHostedDeviceType)
        return;
    for (auto it = m_jobSettings.begin(); it != m_jobSettings.end(); ++it) {
        // There is no early exit here: every entry with the host's serial number gets the flag,
        // whereas chartDisp answers from the first.
        if (it.key().serialNo() == id.hostDevNo())
            it.value().setChartDisp(show, id.serialNo());
    }
}
