#include "hyiface/logfiles/KvlSpectrumFileHeader.h"

#include "hyiface/device/FftParams.h"

const char *const specHeaderLabels[kSpecHeaderLabelCount] = {
    "File Details:",  "File Type",          "File Version",    "Start Date",          "Start Time",
    "Time Zone",      "Author",             "Computer",        "User",                "Client",
    "Job",            "Personnel",          "Starting Sample", "FFT data",            "Device Details:",
    "Device",         "S/N",                "Firmware",        "Sensitivity",         "Model",
    "Setup:",         "dB Ref re 1V",       "dB Ref re 1uPa",  "Sample Rate [S/s]",   "FFT Size",
    "Bin Width [Hz]", "Window Function",    "Overlap [%]",     "Power Calculation",   "Accumulations",
    "TimeInterval",   "TimeWindow",         "CutOffFrequency", "FilterType",          "Impulse Detection:",
    "Detection Threshold", "Reset Threshold", "Ambient Noise Level", "dB Ref re 1 μPa2s", "Data:",
};

KvlSpectrumFileHeader::KvlSpectrumFileHeader()
{
    const SFFT_PARAMS params = FFT_Params_WAV.snapshot();
    m_numPts = params.ptsPerFft;
    m_numPtsBtw = params.ptsBtwFft;
}

KvlSpectrumFileHeader::~KvlSpectrumFileHeader() = default;

float KvlSpectrumFileHeader::refLeveluPa() const
{
    return static_cast<float>(m_refLevelVolts) - m_sensitivity;
}

float KvlSpectrumFileHeader::binWidth() const
{
    const uint32_t points = m_numPts ? m_numPts : FFT_Params_WAV.snapshot().ptsPerFft;
    return static_cast<float>(static_cast<int32_t>(m_sampleRate)) / static_cast<float>(points);
}

std::string KvlSpectrumFileHeader::strTimeZone() const
{
    if (m_timeZone == 0)
        return "UTC";
    return std::string("UTC ") + (m_timeZone >= 1 ? "+" : "-") + std::to_string(m_timeZone);
}
