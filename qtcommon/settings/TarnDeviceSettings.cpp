#include "qtcommon/settings/TarnDeviceSettings.h"

#include "qtcommon/logging/KvlLogCategories.h"

#include <QDebug>
#include <QStringList>

#include <exception>

namespace {
using R = TarnDeviceSettings;
using T = KvlSettingsTable<R>;
} // namespace

const KvlSettingsTable<TarnDeviceSettings> &TarnDeviceSettings::keys()
{
    static const T table({
        T::number<R::SyncType>(0, "SyncType", KvlStored::Int, KvlRead::Int, &R::timeSyncType,
                               &R::setTimeSyncType),
        T::number<unsigned short>(1, "SyncMaster", KvlStored::Int, KvlRead::Int, &R::syncMaster,
                                  &R::setSyncMaster),
    });
    return table;
}

TarnDeviceSettings::TarnDeviceSettings()
    : HylJobSettings(HylJobTagMap())
{}

TarnDeviceSettings::TarnDeviceSettings(const TarnDeviceSettings &other)
    : HylJobSettings(HylJobTagMap())
{
    *this = other;
    // Each tag is rebuilt from its own text form, which carries every tag kind whole.
    HylJobTagMap copies;
    for (const auto &[key, tag] : other.map()) {
        if (!tag)
            continue;
        std::shared_ptr<HylJobSettingsTag> copy;
        try {
            copy = HylJobSettingsTag::fromString(tag->toString());
        } catch (const std::exception &) {
        }
        copies[key] = copy && copy->tagKey() == key ? copy : tag;
    }
    setMap(copies);
}

TarnDeviceSettings::~TarnDeviceSettings() = default;

TarnDeviceSettings &TarnDeviceSettings::operator=(const TarnDeviceSettings &other)
{
    if (this == &other)
        return *this;
    setMap(other.map());
    m_timeSyncType = other.m_timeSyncType;
    m_syncMaster = other.m_syncMaster;
    m_regStream = other.m_regStream;
    m_regFFTMode = other.m_regFFTMode;
    m_regWAVEMode = other.m_regWAVEMode;
    m_refType = other.m_refType;
    m_chartDisp = other.m_chartDisp;
    m_chDisp = other.m_chDisp;
    return *this;
}

bool TarnDeviceSettings::chartDisp(unsigned short channel) const
{
    const auto it = m_chDisp.find(channel);
    return it == m_chDisp.end() ? true : it->second;
}

WAVEMode TarnDeviceSettings::checkWAVEReg() const
{
    if (m_regStream != StreamWaves)
        return WAVEMode(2);
    if (m_regWAVEMode <= 1)
        return m_regWAVEMode;
    switch (m_regFFTMode) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 9:
        return WAVEMode(0);
    default:
        return WAVEMode(2);
    }
}

void TarnDeviceSettings::save(KvlSettingsMap *settings) const
{
    keys().save(*this, settings, QString());
}

void TarnDeviceSettings::load(KvlSettingsMap *settings)
{
    keys().load(*this, settings, QString(), T::GroupOptional);
}

void TarnDeviceSettings::saveJobMap(KvlSettingsMap *settings, const QString &group) const
{
    settings->beginGroup(group);
    for (const auto &[key, tag] : map()) {
        if (!tag)
            continue;
        const std::string text = tag->toString();
        const std::string::size_type equals = text.rfind('=');
        const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
        settings->setValue(QString::fromStdString(HylJobSettingsTag::keyName(tag->tagKey())),
                           QString::fromStdString(value));
    }
    settings->endGroup();
}

void TarnDeviceSettings::loadJobMap(KvlSettingsMap *settings, const QString &group)
{
    if (!KvlSettings::hasChildGroup(settings, group))
        return;
    settings->beginGroup(group);
    const QStringList names = settings->childKeys();
    for (const QString &name : names) {
        const QVariant stored = settings->value(name);
        // A hand-edited list value without quotes comes back as a list: its parts belong together.
        const QString value = stored.typeId() == QMetaType::QStringList
                                  ? stored.toStringList().join(QLatin1Char(','))
                                  : stored.toString();
        const QString text = QStringLiteral("$%1=%2").arg(name, value);
        try {
            setTag(HylJobSettingsTag::fromString(text.toStdString()));
        } catch (const std::exception &e) {
            KVL_WARNING("settings") << QStringLiteral("Job setup entry %1=%2 in group %3 skipped: %4")
                                           .arg(name, value, group, QString::fromLocal8Bit(e.what()));
            KvlSettings::keepUnread(settings, name, "a job setup entry");
        } catch (...) {
            KVL_WARNING("settings")
                << QStringLiteral("Job setup entry %1=%2 in group %3 skipped").arg(name, value, group);
            KvlSettings::keepUnread(settings, name, "a job setup entry");
        }
    }
    settings->endGroup();
}
