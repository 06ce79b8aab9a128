#pragma once

#include "plots/CCommonFreqScaleDraw.h"

// Scale draw of both axes of the spectrum plot: the tick at 0 reads "Hz" whatever the axis's unit (so
// also 0 dB on the level axis); every other tick is labelled as by CCommonFreqScaleDraw. GUI thread only.
class KVLPLOTS_EXPORT CFrequencyScaleDraw : public CCommonFreqScaleDraw
{
public:
    CFrequencyScaleDraw() = default;
    CFrequencyScaleDraw(double labelShift, bool vertical, QCustomPlot *plot, int axis)
        : CCommonFreqScaleDraw(labelShift, vertical, plot, axis)
    {}

    QString label(double value) const override;
};
