/*
 * Stores and loads a job's title texts through one table of names, getters and setters, and joins
 * three of them into a single title line.
 */
#include "qtcommon/settings/TarnJobDetails.h"

namespace {
using R = TarnJobDetails;
using T = KvlSettingsTable<R>;
} // namespace

const KvlSettingsTable<TarnJobDetails> &TarnJobDetails::keys()
{
    // Both save() and load() go through these rows, so a text without a row is neither written nor
    // read. Renaming a key here cuts off the values stored under the old name.
    static const T table({
        T::text(0, "JobName", &R::jobName, &R::setJobName, KvlRead::Text),
        T::text(1, "Operator", &R::operatorName, &R::setOperatorName, KvlRead::Text),
        T::text(2, "Client", &R::client, &R::setClient, KvlRead::Text),
        T::text(3, "Personnel", &R::personnel, &R::setPersonnel, KvlRead::Text),
        T::text(4, "Description", &R::description, &R::setDescription, KvlRead::Text),
    });
    return table;
}

QString TarnJobDetails::getTtitles() const
{
    // One pass over the pattern, so that a "%2" inside the client text stays as it is.
    return QStringLiteral("Client: %1;  \tJob: %2;  \tPersonnel: %3").arg(m_client, m_jobName, m_personnel);
}

void TarnJobDetails::save(KvlSettingsMap *settings, const QString &group) const
{
    keys().save(*this, settings, group);
}

void TarnJobDetails::load(KvlSettingsMap *settings, const QString &group)
{
    keys().load(*this, settings, group);
}
