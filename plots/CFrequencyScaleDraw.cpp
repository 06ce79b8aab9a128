/*
 * Labels a tick at exactly 0 "Hz", others through the base.
 */
#include "plots/CFrequencyScaleDraw.h"

QString CFrequencyScaleDraw::label(double value) const
{
    if (value == 0.0)
        return QStringLiteral("Hz");
    return CCommonFreqScaleDraw::label(value);
}
