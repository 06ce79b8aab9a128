/*
 * Ties each sound exposure setting to a named key in one static table, and lets that table do the
 * saving and loading. Some entries go through the class's accessors, while the numeric ones built
 * by the local helper reach straight into the inherited fields. The filter entry is different: it
 * passes the whole job to a filter object with its own nested group. Numbers handled by the helper
 * are corrected on reading only, so a value set in memory is written as it stands.
 */
#include "qtcommon/settings/CSELSettings.h"

#include "qtcommon/settings/CIRFilterPar.h"

#include <tuple>

namespace {

using R = CSELSettings;
using T = KvlSettingsTable<R>;

// A number beyond the field's 32 bits is not taken.
T::Key integer(int index, const char *name, int32_t SSELSettings::*field, int32_t (*fix)(int32_t) = nullptr)
{
    T::Key key{index,
               QString::fromLatin1(name),
               KvlStored::Int,
               KvlRead::Int,
               [field](const R &r) { return QVariant(qlonglong(r.*field)); },
               [field, fix](R &r, const QVariant &v) {
                   // The narrowing relies on the key's limits set below: without them 4294967301
                   // would be cut to 5 and pass for a real setting.
                   const int32_t read = int32_t(v.toLongLong());
                   // Without a fix the number is stored as read. With the one for the time
                   // interval, 250 becomes 100, 0 becomes 10 and 40 stays.
                   r.*field = fix ? fix(read) : read;
               }};
    std::tie(key.least, key.most) = KvlSettings::fieldRange<int32_t>();
    return key;
}

} // namespace

const KvlSettingsTable<CSELSettings> &CSELSettings::keys()
{
    // Built once, on the first call, and shared by all objects. The helper's lambdas hold their
    // member pointers by value, so they stay valid after the helper has returned.
    static const T table({
        T::text(0, "SEOutputDir", &R::soundExposureOutputDir, &R::setSoundExposureOutputDir),
        T::text(1, "SEPrefix", &R::SEPrefix, &R::setSEPrefix),
        T::number<HylLogMode>(2, "LogSoundExposureMode", KvlStored::UInt, KvlRead::Int,
                              &R::logSoundExposureMode, &R::setLogSoundExposureMode),
        // A length of 0 would make the SEL logger split files by a modulo of 0.
        T::atLeast<uint16_t>(3, "LogSELength", KvlStored::UInt, KvlRead::UInt, &R::logSELength,
                             &R::setLogSELength, 1, 1),
        T::atLeast<int>(4, "SELThreshold", KvlStored::Int, KvlRead::Int, &R::SELThreshold,
                        &R::setSELThreshold, 1, 160),
        // The statistics block is interval × rate / 10 samples and the window is divided by the
        // interval: an interval below 1 falls back to the default 10 (one second).
        integer(5, "SEtimeInterval", &SSELSettings::m_timeInterval,
                [](int32_t v) { return v > 100 ? 100 : (v < 1 ? 10 : v); }),
        integer(6, "SEtimeWindow", &SSELSettings::m_timeWindow),
        integer(7, "SEMaxKeepInterv", &SSELSettings::m_maxKeepInterv,
                [](int32_t v) { return v > 300 ? 300 : v; }),
        T::Key{8, QStringLiteral("SEInfinitKeepInterv"), KvlStored::Bool, KvlRead::Bool,
               [](const R &r) { return QVariant(r.m_isInfinitKeepInterv); },
               [](R &r, const QVariant &v) {
                   r.m_isInfinitKeepInterv = v.toBool();
               }},
        integer(9, "SEPkThresh", &SSELSettings::m_pkThresh, [](int32_t v) { return v <= 0 ? 160 : v; }),
        integer(10, "SEtimeWindowUnits", &SSELSettings::m_timeWindowUnits),
        // The filter lives in a nested group under its bare key names.
        T::Key{11,
               QStringLiteral("SEIRFiler"),
               KvlStored::Group,
               KvlRead::None,
               {},
               {},
               -1,
               [](const R &r, KvlSettingsMap *s, const QString &name, const QString &group) {
                   CIRFilterPar(r.IRFilterPar()).save(s, name, group);
               },
               [](R &r, KvlSettingsMap *s, const QString &name, const QString &group) {
                   // Starting from the present filter means that whatever the nested load leaves
                   // untouched keeps its value. The load works on a copy, hence the assignment
                   // back.
                   CIRFilterPar filter(r.IRFilterPar());
                   filter.load(s, name, group);
                   r.IRFilterPar() = filter;
               }},
    });
    return table;
}

// The folder is asked for at run time, while the other members of this class have fixed defaults
// in the header.
CSELSettings::CSELSettings()
    : m_outputDir(KvlSettings::defaultOutputDir())
{}

void CSELSettings::save(KvlSettingsMap *settings, const QString &group) const
{
    keys().save(*this, settings, group);
}

void CSELSettings::load(KvlSettingsMap *settings, const QString &group)
{
    keys().load(*this, settings, group);
}
