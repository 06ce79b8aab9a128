#include "plots/FreqWAVScaleDraw.h"

FreqWAVScaleDraw::FreqWAVScaleDraw(double labelShift, bool vertical, QCustomPlot *plot, int axis,
                                   unsigned int maxFreq, unsigned int numBins)
    : CCommonFreqScaleDraw(labelShift, vertical, plot, axis)
    , m_maxFreq(maxFreq)
    , m_numBins(numBins)
{}

QString FreqWAVScaleDraw::label(double value) const
{
    if (value == 0.0)
        return QStringLiteral("Hz");
    // A plot without bins has no frequencies to name: its values stand for themselves.
    const double hz = m_numBins == 0 ? value : value * m_maxFreq / m_numBins;
    return CCommonFreqScaleDraw::label(hz);
}
