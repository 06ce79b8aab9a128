#pragma once

#include <QString>

#include <string>

#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// The program's UDP data server: the port it sends to, which values it sends, whether a device's
// alias names the source, and the identifier after the "$" of every sentence. The job keeps it under
// "ProgServerStream". The first program instance keeps its port in the job file; every further
// instance keeps its own port in its instance settings file (saveInstance/loadInstance).
class KVLQTCOMMON_EXPORT CServerStreamSettings
{
public:
    CServerStreamSettings() = default;
    bool operator==(const CServerStreamSettings &other) const;
    bool operator!=(const CServerStreamSettings &other) const { return !(*this == other); }

    unsigned short UDPServerPort() const { return m_port; }
    void setUDPServerPort(unsigned short port) { m_port = port; }
    bool isStreamSgnPower() const { return m_streamSgnPower; }
    void setStreamSgnPower(bool on) { m_streamSgnPower = on; }
    bool isStreamSPLrms() const { return m_streamSPLrms; }
    void setStreamSPLrms(bool on) { m_streamSPLrms = on; }
    bool isStreamPeak() const { return m_streamPeak; }
    void setStreamPeak(bool on) { m_streamPeak = on; }
    bool isStreamSELcum() const { return m_streamSELcum; }
    void setStreamSELcum(bool on) { m_streamSELcum = on; }
    bool isUseDevAlias() const { return m_useDevAlias; }
    void setUseDevAlias(bool on) { m_useDevAlias = on; }
    std::string messageID() const { return m_messageID; }
    void setMessageID(const std::string &id) { m_messageID = id; }

    // Any value is sent.
    bool isStream() const { return m_streamSgnPower || isStatsStream(); }
    // Any waveform statistic is sent (signal power does not count).
    bool isStatsStream() const { return m_streamSPLrms || m_streamPeak || m_streamSELcum; }

    void save(KvlSettingsMap *settings, const QString &group, bool withPort) const;
    void load(KvlSettingsMap *settings, const QString &group, bool withPort);
    // The port alone; with inGroup false at the settings object's current level.
    void saveInstance(KvlSettingsMap *settings, const QString &group, bool inGroup) const;
    void loadInstance(KvlSettingsMap *settings, const QString &group, bool inGroup);

    static const KvlSettingsTable<CServerStreamSettings> &keys();

private:
    unsigned short m_port = 54545;
    bool m_streamSgnPower = true;
    bool m_streamSPLrms = false;
    bool m_streamPeak = false;
    bool m_streamSELcum = false;
    bool m_useDevAlias = true;
    std::string m_messageID = "PMTN";
};
