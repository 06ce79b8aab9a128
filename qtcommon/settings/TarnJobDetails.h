#pragma once

#include <QString>

#include "kvlqtcommon_export.h"
#include "qtcommon/settings/KvlSettingsMap.h"
#include "qtcommon/settings/KvlSettingsTable.h"

// The job's title data. The job keeps it under "JobDetails".
class KVLQTCOMMON_EXPORT TarnJobDetails
{
public:
    TarnJobDetails() = default;

    QString jobName() const { return m_jobName; }
    void setJobName(const QString &name) { m_jobName = name; }
    QString operatorName() const { return m_operator; }
    void setOperatorName(const QString &name) { m_operator = name; }
    QString client() const { return m_client; }
    void setClient(const QString &client) { m_client = client; }
    QString personnel() const { return m_personnel; }
    void setPersonnel(const QString &personnel) { m_personnel = personnel; }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }

    // "Client: <client>;  \tJob: <job name>;  \tPersonnel: <personnel>".
    QString getTtitles() const;

    void save(KvlSettingsMap *settings, const QString &group) const;
    // Texts are taken as stored: a missing key empties its text.
    void load(KvlSettingsMap *settings, const QString &group);

    static const KvlSettingsTable<TarnJobDetails> &keys();

private:
    QString m_jobName = QStringLiteral("Untitled Job");
    QString m_operator = QStringLiteral("Operator");
    QString m_client = QStringLiteral("Client");
    QString m_personnel = QStringLiteral("Personnel");
    QString m_description = QStringLiteral("Description of Job");
};
