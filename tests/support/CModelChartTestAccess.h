#pragma once

#include <memory>

#include "app/chart/CModelChart.h"

// Lets a test give the chart model the replay readers that opening a file would give it, and look at its
// screenshot and replay timers.
class CModelChartTestAccess
{
public:
    static void setWavFile(CModelChart &m, std::shared_ptr<KvlWAVFile> file)
    {
        m.m_wavFile = std::move(file);
    }
    static void setFftFile(CModelChart &m, std::shared_ptr<KvlFFTFile> file)
    {
        m.m_fftFile = std::move(file);
    }
    static QTimer &screenshotTimer(CModelChart &m) { return m.m_screenshotTimer; }
    static QTimer &replayTimer(CModelChart &m) { return m.m_replayTimer; }
};
