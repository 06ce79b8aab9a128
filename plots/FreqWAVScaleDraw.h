#pragma once

#include "plots/CCommonFreqScaleDraw.h"

// Scale draw of an axis in bin units labelled in hertz: the tick at 0 reads "Hz", a value v reads as the
// frequency v · maximum frequency / bin count. The cursor read-out of the spectrogram uses the same labels.
// GUI thread only.
class KVLPLOTS_EXPORT FreqWAVScaleDraw : public CCommonFreqScaleDraw
{
public:
    // maxFreq in Hz; plot not owned.
    FreqWAVScaleDraw(double labelShift, bool vertical, QCustomPlot *plot, int axis, unsigned int maxFreq,
                     unsigned int numBins);

    QString label(double value) const override;
    unsigned int maxFreq() const { return m_maxFreq; }
    unsigned int numBins() const { return m_numBins; }

private:
    unsigned int m_maxFreq;
    unsigned int m_numBins;
};
