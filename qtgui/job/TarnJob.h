#pragma once

#include <QDate>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/device/SSELSettings.h"
#include "kvlqtgui_export.h"
#include "qtcommon/logging/KvlDataFile.h"
#include "qtcommon/settings/CChartsSettings.h"
#include "qtcommon/settings/CClickDetectSettings.h"
#include "qtcommon/settings/CEpochSettings.h"
#include "qtcommon/settings/CIRFilterPar.h"
#include "qtcommon/settings/CImpDetectSettings.h"
#include "qtcommon/settings/CLogSettings.h"
#include "qtcommon/settings/CReferencesSettings.h"
#include "qtcommon/settings/CSELSettings.h"
#include "qtcommon/settings/CServerStreamSettings.h"
#include "qtcommon/settings/CSignalPowerSettings.h"
#include "qtcommon/settings/KvlSettingsFile.h"
#include "qtcommon/settings/TarnDeviceSettings.h"
#include "qtcommon/settings/TarnJobDetails.h"

class KvlDevice;

// How the job's devices are reached: 2 over serial ports (the controller then scans serial ports);
// every other value means over the network. Values other than 2 are given their meaning by the forms.
enum TarnJobCtrlType : int32_t {
    TarnJobCtrlNetwork = 0,
    TarnJobCtrlSerial = 2,
};

// Which files a retrieval fetches (fileTypeRetrieve, stored in job files): every file, the WAV files
// or the spectrum (text) files.
enum TarnRetrieveFiles : unsigned {
    RetrieveAllFiles = 0,
    RetrieveWavFiles = 1,
    RetrieveSpectrumFiles = 2,
};

// The job document: job details, control and connection settings, the channel list with one
// TarnDeviceSettings per channel device, the program-side settings records, and the replay and
// retrieval settings. Created with std::make_shared and shared by the job controller and the forms;
// never copied. GUI thread only; no lock. Objects in worker threads get its values as copies,
// through the controller or through its signals (all arguments by value, registered meta-types).
//
// Setters never compare the new value with the old one: a setter that signals does so on every call.
class KVLQTGUI_EXPORT TarnJob : public QObject
{
    Q_OBJECT

public:
    using DeviceSettingsMap = QMap<HylDeviceId, TarnDeviceSettings>;

    // arrayRegime: run the devices as an array (not stored in the job file). filePath: the job file
    // to load; a missing file leaves the defaults. instanceNumber: the running copy of the program
    // (1 for the first), which selects the per-instance companion file.
    TarnJob(bool arrayRegime, QString filePath, int instanceNumber);
    ~TarnJob() override;

    TarnJob(const TarnJob &) = delete;
    TarnJob &operator=(const TarnJob &) = delete;

    // ---- job file ----
    // Writes the whole job into the INI file at the path (its folder created when missing) and makes the
    // path the job's file. Saved over the file the job was read from, every line whose value the job did
    // not change stays as it stands, those that could not be read included; saved over another file, keys
    // the job does not write stay, except in "Channels", "JobSetupTags" and "Triggers", which the job
    // writes whole. The previous file is kept as "<path>.bak"; the new one replaces it only once completely
    // written. Returns false when a file could not be written (saveError() says why), the old one standing.
    bool saveAs(QString path);
    // saveAs with the devices set aside by leaveOutChannels written back while the job holds no device of
    // its own (replayed files are none): a job file the user saves keeps the devices it was read with.
    bool saveAsRead(QString path);
    // saveAs that leaves the job the file's it was read from or last saved to (a copy of it written
    // elsewhere, as the program's last-job file of a job opened from the user's file); over the job's own
    // file, or for a job of no file yet, it is saveAs.
    bool saveCopyAs(const QString &path);
    // Reads the job from the file when it exists (else nothing changes and nothing is emitted), then
    // emits jobLoaded. A value that does not parse takes its missing-key value, with a warning line, and is
    // named in fileProblems(); one channel that cannot be read costs only itself.
    void loadFrom(QString path);
    // Where a second copy's companion comes from when the job file's bytes are given.
    enum class Companion { FromDisk, Absent };
    // The same from the job file's bytes, named by the path. The companion of a second copy is read from
    // disk, or taken to be absent without a look (a reader of the job's text alone, input after input).
    void loadFromBytes(const QByteArray &bytes, const QString &path,
                       Companion companion = Companion::FromDisk);
    // The bytes saveAs would write into the job file (not the companion) at the path; for the path the job
    // was read from, as if that file still stood unchanged (nothing is read from the disk then).
    QByteArray bytesToSave(const QString &path) const;
    // The same for the job's own file while the job still holds what it last read or wrote there: the values
    // noted then are merged again, not built anew. A job changed since writes otherwise (bytesToSave).
    QByteArray bytesToSaveUnchanged() const;
    // What could not be read in the job file (and its companion) when it was last loaded: "LastJob.ini:
    // [Channels] Channel1 is not a number"... Empty when all was read.
    QStringList fileProblems() const;
    QString saveError() const { return m_saveError; }
    // The job file as last read or written; its baseline is what the job wrote, or would have written, then.
    const KvlSettingsFile &jobFile() const { return m_file; }
    // The per-instance companion of a job file: folder, base name up to the first ".", "_inst", the
    // instance number, ".", suffix after the last ".".
    QString getInstancePath(const QString &jobFilePath) const;
    // The per-instance part: group "Channels" (written whole; the loaded channels keep their numbers, and
    // the numbers of channels that could not be read stay theirs) and, from instance 2 on, the UDP
    // data-server port.
    void saveInstace(KvlSettingsMap *settings) const;
    void loadInstance(KvlSettingsMap *settings);
    void saveReplayDir(KvlSettingsMap *settings, const QString &dir) const;
    // An empty list is written as an empty text.
    void saveReplayFiles(KvlSettingsMap *settings, const QStringList *files) const;

    // ---- triggers file ----
    // Writes the event triggers of the list (filled up to five blocks) as a triggers file, replacing the
    // file only once it is completely written (the previous one kept as "<path>.bak"). Into a file there the
    // values are merged: a line whose value reads as what is saved for it stays as it stands (one that could
    // not be read among them), a changed value is rewritten in place, missing keys and blocks are added, and
    // every other line (comments, keys the program does not know, sections, line ends, byte-order mark,
    // UTF-16) stays. A block there that holds no trigger (a type that cannot be read, or another type) stays
    // as it stands, the triggers numbered around it, as long as the list leaves it room. False for an empty
    // path, a failed write, or a UTF-16 file there that cannot be read back unchanged, which is never
    // overwritten (saveError() says why).
    bool saveTriggers(QString path, HylTriggerList triggers);
    // Empties the list, then fills it with the blocks 1 to 5 of test type 5 or 6 (trigger numbers 0 to
    // 4); the job's own triggers are not changed, their per-device copies are rebuilt. False for an empty
    // path, a file that cannot be read (UTF-16 that cannot be read back unchanged among them), or one without
    // a single trigger type (an empty file among them).
    bool loadTriggers(QString path, HylTriggerList *triggers);
    // What the last loadTriggers could not read, in the file's order: "UTF-16 text (read, and kept so)",
    // "line 7 (zero bytes)", "line 9 (no key or group)", "$T2_TYPE to $T2_PRE_TRIG appear more than once",
    // "$T2_THRESHOLD is not a number", "$T4_EFFECT, $T4_PRE_TRIG are missing"; or only "no trigger" or "could
    // not be opened".
    QStringList triggersFileProblems() const { return m_triggersFileProblems; }

    // Name of a job-file group by its number 0..18 ("JobDetails" ... "ProgServerStream"); empty for
    // another number.
    static QString groupName(int group);
    // Job-file key name of a key number 0..28; empty for another number.
    QString keyName(int key) const { return m_keyNames.value(key); }
    int instanceNumber() const { return m_instanceNumber; }

    QString jobFilePath() const { return m_jobFilePath; }
    void setJobFilePath(const QString &path) { m_jobFilePath = path; }
    TarnJobCtrlType controlType() const { return m_controlType; }
    void setControlType(TarnJobCtrlType type) { m_controlType = type; }
    HylDeviceId controlDeviceId() const { return m_controlDeviceId; }
    void setControlDeviceId(const HylDeviceId &id) { m_controlDeviceId = id; }
    // Seconds of noise collected for the noise filter; never below 10.
    int noiseFiltTime() const { return m_noiseFiltTime; }
    // A value of 9 or less stores 20.
    void setNoiseFiltTime(int seconds);
    int dBReference() const { return m_refSettings.dBReference(); }
    void setDBReference(int dB) { m_refSettings.setDBReference(dB); }
    int referenceStep() const { return m_refSettings.referenceStep(); }
    void setReferenceStep(int dB) { m_refSettings.setReferenceStep(dB); }
    double gain() const { return m_refSettings.gain(); }
    // Stores the audio gain, then emits signalJobGainChanged.
    void setGain(double gain);
    QString jobReplayDir() const { return m_jobReplayDir; }
    void setJobReplayDir(const QString &dir) { m_jobReplayDir = dir; }
    QStringList replayFiles() const { return m_replayFiles; }
    void setReplayFiles(const QStringList &files) { m_replayFiles = files; }
    ReplayFILEVelocity replayVel() const { return m_replayVel; }
    void setReplayVel(ReplayFILEVelocity vel) { m_replayVel = vel; }
    QString retrieveDir() const { return m_retrieveDir; }
    void setRetrieveDir(const QString &dir) { m_retrieveDir = dir; }
    // Retrieval time range; the QDate and QTime overloads replace only that part.
    QDateTime startRetrieve() const { return m_startRetrieve; }
    void setStartRetrieve(const QDateTime &dt) { m_startRetrieve = dt; }
    void setStartRetrieve(QDate date) { m_startRetrieve.setDate(date); }
    void setStartRetrieve(QTime time) { m_startRetrieve.setTime(time); }
    QDateTime endRetrieve() const { return m_endRetrieve; }
    void setEndRetrieve(const QDateTime &dt) { m_endRetrieve = dt; }
    void setEndRetrieve(QDate date) { m_endRetrieve.setDate(date); }
    void setEndRetrieve(QTime time) { m_endRetrieve.setTime(time); }
    unsigned int fileTypeRetrieve() const { return m_fileTypeRetrieve; }
    void setFileTypeRetrieve(unsigned int types) { m_fileTypeRetrieve = types; }
    unsigned int maxRetrDownloads() const { return m_maxRetrDownloads; }
    void setMaxRetrDownloads(unsigned int count) { m_maxRetrDownloads = count; }
    QHostAddress addressConnect() const { return m_addressConnect; }
    // Completes a partly typed IPv4 text ("192.168.." is 192.168.0.0) and parses it; a text that is
    // no address leaves the null address. Returns whether it was an address.
    bool setAddressConnect(const QString &text);
    QHostAddress addressAllowed() const { return m_addressAllowed; }
    // Parses the text as it stands; returns whether it was an address (else the null address).
    bool setAddressAllowed(const QString &text);
    bool isArrayRegime() const { return m_isArrayRegime; }
    // Stores, then enables signal power when the value is true or the job has exactly one channel.
    void setArrayRegime(bool on);
    bool isArrayCheckLog() const { return m_isArrayCheckLog; }
    void setArrayCheckLog(bool on) { m_isArrayCheckLog = on; }
    bool isTimeUTC() const { return m_isTimeUTC; }
    void setTimeUTC(bool on) { m_isTimeUTC = on; }
    bool isAudio() const { return m_isAudio; }
    void setAudio(bool on) { m_isAudio = on; }
    // The device whose stream is played: a serial number, or kAudioAllDevices for every channel device.
    int audioDev() const { return m_audioDev; }
    void setAudioDev(int device) { m_audioDev = device; }
    static constexpr int kAudioAllDevices = -11;
    bool isModified() const { return m_isModified; }
    void setModified(bool on) { m_isModified = on; }
    // Set while the channel list was just defined from the discovered devices; the controller clears it.
    bool isNewJobReg() const { return m_isNewJobReg; }
    void setNewJobReg(bool on) { m_isNewJobReg = on; }

    // Settings records, changed in place through the reference or replaced whole by the setter.
    TarnJobDetails &jobDetails() { return m_jobDetails; }
    const TarnJobDetails &jobDetails() const { return m_jobDetails; }
    CReferencesSettings &refSettings() { return m_refSettings; }
    CLogSettings &logSettings() { return m_logSettings; }
    void setLogSettings(const CLogSettings &settings);
    CEpochSettings &epochSettings() { return m_epochSettings; }
    void setEpochSettings(const CEpochSettings &settings);
    CSELSettings &SELSettings() { return m_SELSettings; }
    // Emits signalSEChanged with the sound-exposure parameter part.
    void setSELSettings(const CSELSettings &settings);
    CImpDetectSettings &impDetectSettings() { return m_impDetectSettings; }
    void setImpDetectSettings(const CImpDetectSettings &settings);
    CClickDetectSettings &clickDetectSettings() { return m_clickDetectSettings; }
    void setClickDetectSettings(const CClickDetectSettings &settings);
    // Change the parameters in place, then call audioIrfilterChanged.
    CIRFilterPar &audioIrfilterPar() { return m_audioIrfilterPar; }
    void audioIrfilterChanged() { emit signalAudioIRrfilterChanged(); }
    CSignalPowerSettings &signPowerSet() { return m_signPowerSet; }
    void setSignalPowerSet(const CSignalPowerSettings &settings) { m_signPowerSet = settings; }
    CChartsSettings &chrtSettings() { return m_chrtSettings; }
    void setChrtSettings(const CChartsSettings &settings) { m_chrtSettings = settings; }
    CServerStreamSettings &srvStreamSettings() { return m_srvStreamSettings; }
    void setSrvStreamSettings(const CServerStreamSettings &settings) { m_srvStreamSettings = settings; }

    // Whether the job records anything: with live streams the WAV or FFT log, otherwise the
    // FFT-from-WAV log; then the program or device epoch log, sound exposure, impulse and click logs.
    bool hasAnyLogging(bool liveStreams) const;
    // Takes the WAV time log mode and the FFT-from-WAV mode from another job's log settings.
    void copyAddParams(std::shared_ptr<TarnJob> other);

    // Program triggers, kept in the epoch settings together with one copy per channel device.
    HylTriggerList triggers() const { return m_epochSettings.triggers(); }
    std::shared_ptr<HylTrigger_5_6> trigger(int number) const { return m_epochSettings.trigger(number); }
    HylTriggerList triggersByDevId(const HylDeviceId &id) const
    {
        return m_epochSettings.triggersByDevId(id);
    }
    std::shared_ptr<HylTrigger_5_6> triggerByDevId(const HylDeviceId &id, int number) const
    {
        return m_epochSettings.triggerByDevId(id, number);
    }
    bool hasActiveTriggers() const { return m_epochSettings.hasActiveTriggers(); }
    bool compareTriggers(HylTriggerList triggers) const
    {
        return m_epochSettings.compareTriggers(std::move(triggers));
    }
    // Replaces the program triggers (same objects), rebuilds the per-device copies and emits
    // signalJobTrigChanged.
    void setTriggers(HylTriggerList triggers);
    // Gives every channel device fresh copies of the program triggers (their state is dropped).
    void reloadProgTriggers();

    // Channel list, in channel order.
    const QList<HylDeviceId> &channelDevices() const { return m_channelDevices; }
    // Takes the list, gives every channel device default settings with the job-wide modes kept
    // (stream regime 0 when a channel is an array device), emits signalSetRegFFTMode,
    // signalSetRegWAVEMode twice and signalSetRefType, and rebuilds the per-device trigger copies.
    void setChannelDevices(const QList<HylDeviceId> &devices);
    // Empties the channel list and the settings map; no signal, the triggers are not reloaded.
    void clearJobChannels();
    // The same for a job whose devices are not taken over (a job file opened without "Work With Saved
    // Job"): the devices and their settings are set aside, and saveAsRead still writes them.
    void leaveOutChannels();
    bool ifDevInJob(const HylDeviceId &id) const { return m_channelDevices.contains(id); }
    // Index of the first channel with that serial number, whatever its type; -1 when none.
    int findSerialChanlDev(uint16_t serial) const;
    // Replaces the first channel with the identity's serial number (whatever its type) by the identity.
    void updateChanlDev(const HylDeviceId &id);
    // Copies an array device's member list into its type-16 channel; false when no channel qualifies.
    bool setDevIdListToChannelDev(std::shared_ptr<KvlDevice> device);
    // Devices the channel list stands for: an array channel counts its members.
    unsigned int numDevToWork() const;
    // Devices shown in the charts, by the display flags of the settings map.
    unsigned int numDevSetsToWork() const;

    // Per-device settings, ordered by device type then serial number.
    DeviceSettingsMap &jobSettings() { return m_jobSettings; }
    const DeviceSettingsMap &jobSettings() const { return m_jobSettings; }
    bool jobDevSetContain(const HylDeviceId &id) const { return m_jobSettings.contains(id); }
    // The device's settings inside the map, or null; valid until the map changes.
    TarnDeviceSettings *jobDevSettings(const HylDeviceId &id);
    // Re-keys an existing entry under the given identity, so that the stored key carries its current
    // network settings, alias and member list. Nothing when the job holds no entry for it.
    void replaceJobSettings(const HylDeviceId &id);
    // replaceJobSettings for an array device (type 16) only.
    void checkQVRDevId(const HylDeviceId &id);

    // Job-wide regime values: the first entry's, or the common value while the map is empty.
    TarnDeviceSettings::JobDevStreamRegime regComStream() const;
    FFTMode regComFFTMode() const;
    WAVEMode regComWAVEMode() const;
    eReferenceType regComRefType() const;
    WAVEMode checkWAVEReg() const;
    // Job-wide setters: every entry, then the common value.
    void setStreamReg(TarnDeviceSettings::JobDevStreamRegime regime);
    void setRegFFTMode(FFTMode mode);
    void setRegWAVEMode(WAVEMode mode);
    void setRefType(eReferenceType type);

    // Per-device values; a device without an entry reads the common value and is not changed.
    TarnDeviceSettings::JobDevStreamRegime regStream(const HylDeviceId &id) const;
    void setStreamReg(TarnDeviceSettings::JobDevStreamRegime regime, const HylDeviceId &id);
    FFTMode regFFTMode(const HylDeviceId &id) const;
    void setRegFFTMode(FFTMode mode, const HylDeviceId &id);
    WAVEMode regWAVEMode(const HylDeviceId &id) const;
    void setRegWAVEMode(WAVEMode mode, const HylDeviceId &id);
    WAVEMode checkWAVEReg(const HylDeviceId &id) const;
    eReferenceType refType(const HylDeviceId &id) const;
    void setRefType(eReferenceType type, const HylDeviceId &id);
    // Whether the device is shown in the charts; a Pellow channel without an entry of its own is
    // looked up in its host's member flags. Unknown devices are shown.
    bool chartDisp(const HylDeviceId &id) const;
    void setChartDisp(bool show, const HylDeviceId &id);

signals:
    void jobLoaded();
    void signalSetRegWAVEMode(WAVEMode regWAVEMode);
    void signalSetRegFFTMode(FFTMode regFFTMode);
    void signalSetRefType(eReferenceType refType);
    void signalJobTrigChanged();
    void signalJobGainChanged(float gain);
    void signalAudioIRrfilterChanged();
    void signalSEChanged(SSELSettings selSettings);
    void signalImpDetectChanged(CImpDetectSettings impDetectSettings);
    void signalEpochChanged(CEpochSettings epochSettings);
    void signalClickDetectChanged(CClickDetectSettings clickDetectSettings);
    void signalLogSetChanged(CLogSettings logSettings);

private:
    // What saveAs writes: the job file's values and the companion's, with the groups each gets whole.
    struct FileValues
    {
        KvlSettingsFile::Values main;
        KvlSettingsFile::Values companion;
        QStringList mainWhole;
        QStringList companionWhole;
    };
    FileValues fileValues() const;
    // Writes the values at the path through these files (the companion's only for a second copy of the
    // program); false, with saveError() set, when a file could not be written.
    bool writeFiles(const QString &path, const FileValues &values, KvlSettingsFile *main,
                    KvlSettingsFile *companion);
    // The companion a second copy reads beside the job file at the path (none for the first copy).
    KvlSettingsFile companionFile(const QString &path, Companion from) const;
    void loadFiles(KvlSettingsFile main, KvlSettingsFile companion);
    // Right after reading its files: notes what the job would write now as what it read from them, given the
    // settings the job read them through (the companion's only for a second copy of the program).
    void takeBaseline(const KvlSettingsMap &mainRead, const KvlSettingsMap *companionRead);

    void updateSignalPowerEnabled();
    const TarnDeviceSettings *firstEntry() const;
    const TarnDeviceSettings *entry(const HylDeviceId &id) const;
    TarnDeviceSettings *entry(const HylDeviceId &id);
    WAVEMode firstEffectiveWAVEMode(WAVEMode ifEmpty) const;

    QStringList m_keyNames;
    TarnJobCtrlType m_controlType = TarnJobCtrlNetwork;
    HylDeviceId m_controlDeviceId;
    QList<HylDeviceId> m_channelDevices;
    DeviceSettingsMap m_jobSettings;
    TarnJobDetails m_jobDetails;
    QString m_retrieveDir;
    CReferencesSettings m_refSettings;
    CLogSettings m_logSettings;
    QString m_jobReplayDir;
    QStringList m_replayFiles;
    ReplayFILEVelocity m_replayVel{0};
    QDateTime m_startRetrieve;
    QDateTime m_endRetrieve;
    unsigned int m_fileTypeRetrieve = 0;
    unsigned int m_maxRetrDownloads = 4;
    QString m_jobFilePath;
    QHostAddress m_addressConnect{QStringLiteral("0.0.0.0")};
    QHostAddress m_addressAllowed{QStringLiteral("0.0.0.0")};
    bool m_isArrayRegime = false;
    bool m_isArrayCheckLog = false;
    bool m_isTimeUTC = false;
    bool m_isAudio = false;
    int m_audioDev = 0;
    bool m_isModified = false;
    bool m_isNewJobReg = false;
    CEpochSettings m_epochSettings;
    CIRFilterPar m_audioIrfilterPar;
    CSELSettings m_SELSettings;
    CImpDetectSettings m_impDetectSettings;
    CClickDetectSettings m_clickDetectSettings;
    CSignalPowerSettings m_signPowerSet;
    FFTMode m_comFFTMode{0};
    WAVEMode m_comWAVEMode{0};
    eReferenceType m_comRefType{0};
    TarnDeviceSettings::JobDevStreamRegime m_comStreamReg = TarnDeviceSettings::StreamWaves;
    CChartsSettings m_chrtSettings;
    int m_noiseFiltTime = 20;
    int m_instanceNumber = 1;
    CServerStreamSettings m_srvStreamSettings;
    // The job file and companion as last read or written, with what the job wrote or would have written then.
    KvlSettingsFile m_file;
    KvlSettingsFile m_companionFile;
    QStringList m_baselineWhole; // the groups the values of m_file's baseline write whole
    QString m_saveError;
    QStringList m_triggersFileProblems;
    // The channels as loaded, with their numbers in the file, and the numbers of those not read.
    QList<HylDeviceId> m_loadedChannels;
    QList<int> m_loadedChannelNumbers;
    QList<int> m_unreadChannels;
    // What leaveOutChannels set aside, until the job is read again.
    QList<HylDeviceId> m_leftOutChannels;
    DeviceSettingsMap m_leftOutSettings;
};
