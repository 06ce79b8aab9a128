/*
 * Keeps one device's job settings: program-side values in plain members, and recording set-up as
 * tags in the inherited map, which the code reaches through map(), setMap() and setTag(). The two
 * parts are stored separately. save() and load() handle the sync values through the table from
 * keys(), while saveJobMaps() and loadJobMap() turn tags into name and value texts inside a named
 * group and back. The stream regime, the modes, the reference type and the chart flags are copied
 * between objects, but nothing here stores them.
 */
#include "qtcommon/settings/TarnDeviceSettings.h"

#include "qtcommon/logging/KvlLogCategories.h"

#include <QDebug>
#include <QStringList>

#include <exception>
#include <map>

namespace {
using R = TarnDeviceSettings;
using T = KvlSettingsTable<R>;
} // namespace

// The table is built on the first call and shared by all objects. A row ties one stored name to
// its getter and setter, so saving and loading cannot disagree about a name.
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
        // The rebuilt tag is used only if its text was readable and gave the same key. Otherwise
        // the copy shares the other object's tag, so the entry is not lost. Null tags are left
        // out.
        copies[key] = copy && copy->tagKey() == key ? copy : tag;
    }
    setMap(copies);
}

TarnDeviceSettings::~TarnDeviceSettings() = default;

// Passes the other object's tag map on without rebuilding the tags. The copy constructor relies on
// this function too, so a new member that is missing here is lost in both kinds of copy.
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

// An explicit spectrogram or third-octave choice wins. With any other choice the FFT mode decides:
// waves with WAVE_DISP_NONE and FFT_DISP_SPECTRUM still give WAVE_DISP_SPECTROGRAM.
WAVEMode TarnDeviceSettings::checkWAVEReg() const
{
    if (m_regStream != StreamWaves)
        return WAVE_DISP_NONE;
    if (m_regWAVEMode == WAVE_DISP_SPECTROGRAM || m_regWAVEMode == WAVE_DISP_THIRD_OCTAVE)
        return m_regWAVEMode;
    switch (m_regFFTMode) {
    case FFT_DISP_SPECTRUM:
    case FFT_DISP_MULTIPLE_FFT:
    case FFT_DISP_PKRMS:
    case FFT_DISP_IMPULSES_DB:
    case FFT_DISP_IMPULSES_UPA:
    case FFT_DISP_CLICK:
        return WAVE_DISP_SPECTROGRAM;
    default:
        return WAVE_DISP_NONE;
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
    saveJobMaps({this}, settings, group);
}

// The device pointers must not be null. Nothing here removes keys that the group already holds
// under other names.
void TarnDeviceSettings::saveJobMaps(const std::vector<const TarnDeviceSettings *> &devices,
                                     KvlSettingsMap *settings, const QString &group)
{
    // Each tag once, in the order of the names: the keys come sorted, and the values need no sort.
    std::map<QString, QString> tags;
    for (const TarnDeviceSettings *device : devices) {
        for (const auto &[key, tag] : device->map()) {
            if (!tag)
                continue;
            const std::string text = tag->toString();
            // The value is whatever follows the last equals sign: a text ending in "=48" gives
            // "48", and a text without the sign gives an empty value.
            const std::string::size_type equals = text.rfind('=');
            const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
            tags[QString::fromStdString(HylJobSettingsTag::keyName(tag->tagKey()))]
                = QString::fromStdString(value);
        }
    }
    settings->beginGroup(group);
    for (const auto &[name, value] : tags)
        settings->setValue(name, value);
    settings->endGroup();
}

// Adds to the tags already held, as nothing is cleared first. Failures are caught entry by entry,
// so one bad entry neither stops the rest nor skips the closing endGroup().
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
        // Rebuilds the tag's text form: name X with the stored list 1, 2, 3 becomes "$X=1,2,3".
        // Both arguments go in with one pass, so a "%1" inside a value survives.
        const QString text = QStringLiteral("$%1=%2").arg(name, value);
        try {
            auto tag = HylJobSettingsTag::fromString(text.toStdString());
            // A name that is no tag's (a typo) cannot be read either: its line stays as it stands.
            if (!tag) {
                KvlSettings::keepUnread(settings, name, "a job setup entry");
                continue;
            }
            setTag(std::move(tag));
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
