/*
 * Saves and loads a filter parameter set through one key table, keeping fractional values as
 * scaled whole numbers. The helpers each build a table entry from a pointer to a struct member, so
 * the table needs no accessor methods. save and load work out the key prefix in the same way from
 * their two names, so a set is found again only if the names are equal on both occasions or differ
 * on both.
 */
#include "qtcommon/settings/CIRFilterPar.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace {

using R = CIRFilterPar;
using T = KvlSettingsTable<R>;

// value × factor rounded to the nearest whole number, halves away from zero, in double precision.
qlonglong scaled(float value, double factor)
{
    const double x = double(value) * factor;
    // Infinity and NaN have no nearest whole number, and llround gives no defined result for them,
    // so they are stored as 0.
    if (!std::isfinite(x))
        return 0;
    // The limit keeps the result within the 32-bit range that of32Bits allows on reading. With a
    // factor of 100, 0.125 becomes 12.5 and is stored as 13, and -0.125 as -13.
    const double limit = double(std::numeric_limits<int>::max());
    return std::llround(std::clamp(x, -limit, limit));
}

// A whole number of the field's type: one beyond it is not taken (see KvlSettingsTable::Key::least).
template<class F>
T::Key whole(int index, const char *name, KvlStored stored, KvlRead read, F SIRFilterPar::*field)
{
    T::Key key{index,
               QString::fromLatin1(name),
               stored,
               read,
               [field](const R &r) { return QVariant(qlonglong(r.*field)); },
               [field](R &r, const QVariant &v) {
                   r.*field = KvlSettings::lowBits<F>(v.toLongLong());
               }};
    // The bounds follow from the member's type, so changing that type in SIRFilterPar also changes
    // which stored numbers are accepted.
    std::tie(key.least, key.most) = KvlSettings::fieldRange<F>();
    return key;
}

// A key of a 32-bit number: a number beyond that is not taken.
T::Key of32Bits(T::Key key)
{
    std::tie(key.least, key.most) = KvlSettings::fieldRange<int32_t>();
    return key;
}

// Written as a 32-bit number of hundredths or tenths.
T::Key fraction(int index, const char *name, float SIRFilterPar::*field, double factor)
{
    return of32Bits(T::Key{index, QString::fromLatin1(name), KvlStored::Int, KvlRead::Int,
                           [field, factor](const R &r) { return QVariant(scaled(r.*field, factor)); },
                           [field, factor](R &r, const QVariant &v) {
                               // Undoes the scaling but not the rounding: 0.125 stored as 13 with
                               // a factor of 100 comes back as 0.13. The division is done in
                               // double and narrowed to float only at the end.
                               r.*field = float(double(v.toLongLong()) / factor);
                           }});
}

// Written as 1 or 0, while any nonzero number reads as true.
T::Key flag(int index, const char *name, bool SIRFilterPar::*field)
{
    return T::Key{index,
                  QString::fromLatin1(name),
                  KvlStored::Int,
                  KvlRead::Int,
                  [field](const R &r) { return QVariant(qlonglong(r.*field ? 1 : 0)); },
                  [field](R &r, const QVariant &v) {
                      r.*field = v.toLongLong() != 0;
                  }};
}

// With "AudioIrFilter" passed for both names, the order is kept under "AudioFilterOrder"; with two
// different names it is "FilterOrder".
QString prefixFor(const QString &group, const QString &other)
{
    return group == other ? QStringLiteral("Audio") : QString();
}

} // namespace

const KvlSettingsTable<CIRFilterPar> &CIRFilterPar::keys()
{
    static const T table({
        whole(0, "FilterIRType", KvlStored::Int, KvlRead::Int, &SIRFilterPar::irType),
        whole(1, "FilterOrder", KvlStored::UInt, KvlRead::UInt, &SIRFilterPar::order),
        whole(2, "FilterDecRate", KvlStored::UInt, KvlRead::UInt, &SIRFilterPar::decRate),
        fraction(3, "FilterCutOffFreq", &SIRFilterPar::normCutOffFreq, 100.0),
        fraction(4, "FilterCenterFreq", &SIRFilterPar::centerFreq, 100.0),
        fraction(5, "FilterPassBandRipple", &SIRFilterPar::passBandRipple, 10.0),
        fraction(6, "FilterStopBandAtten", &SIRFilterPar::stopBandAtten, 10.0),
        whole(7, "FilterType", KvlStored::Int, KvlRead::Int, &SIRFilterPar::filterType),
        whole(8, "FilterBandType", KvlStored::Int, KvlRead::Int, &SIRFilterPar::bandType),
        whole(9, "FilterLength", KvlStored::UInt, KvlRead::UInt, &SIRFilterPar::filterLength),
        fraction(10, "FilterFracSampleOffset", &SIRFilterPar::fracSampleOffset, 100.0),
        fraction(11, "FilterCoefScaleFactor", &SIRFilterPar::coefScaleFactor, 10.0),
        of32Bits(T::Key{12, QStringLiteral("SEcutOffFreq"), KvlStored::Int, KvlRead::Int,
                        [](const R &r) { return QVariant(qlonglong(r.seCutOffFreq)); },
                        [](R &r, const QVariant &v) {
                            // The lower bound of 20 applies on reading only; the writer above
                            // stores the member as it stands.
                            r.seCutOffFreq = KvlSettings::atLeast<int32_t>(v.toLongLong(), 20, 20);
                        }}),
        flag(13, "DecRateCros", &SIRFilterPar::decRateCros),
        flag(14, "IsCDBlocker", &SIRFilterPar::isCDBlocker),
    });
    return table;
}

void CIRFilterPar::save(KvlSettingsMap *settings, const QString &group, const QString &other) const
{
    keys().save(*this, settings, group, prefixFor(group, other));
}

void CIRFilterPar::load(KvlSettingsMap *settings, const QString &group, const QString &other)
{
    keys().load(*this, settings, group, T::GroupMustExist, prefixFor(group, other));
}
