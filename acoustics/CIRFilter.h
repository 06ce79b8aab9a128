#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <array>
#include <memory>
#include <vector>

#include "acoustics/KvlIirFilter.h"
#include "hyiface/device/SSELSettings.h"
#include "kvlqtacoustics_export.h"

struct firfilt_rrrf_s;

// Signal path of the audio output: one-second blocks of little-endian PCM bytes to floats on a 16-bit scale,
// an optional order-4 IIR (Butterworth, Chebyshev I or II, low- or high-pass) or FIR (Kaiser low-pass or DC
// blocker) filter, Catmull-Rom resampling of one second to another rate, the job's gain and packing into
// the sink's sample format. Filter state carries over from block to block.
// Invalid filter parameters never stop the sound: it plays unfiltered, and the parameters are reported once.
// Lives in its KvlAudio's thread (the GUI thread); no locks, no signals.
class KVLQTACOUSTICS_EXPORT CIRFilter
{
public:
    enum WorkRegime { OneDevice = 0, AllDevices = 1, ReplayFile = 2, NotSet = 3 };
    // IIRFilter or FIRFilter: writes count floats into *out, which the caller allocates.
    using FilterFn = void (CIRFilter::*)(float *in, float **out, unsigned int count);

    CIRFilter();
    ~CIRFilter();
    CIRFilter(const CIRFilter &) = delete;
    CIRFilter &operator=(const CIRFilter &) = delete;

    // The parameters alone: the IIR designs follow at the next setSampleRate, the FIR at its next creation.
    const SIRFilterPar &irfilterPar() const { return m_par; }
    void setIRFilterPar(const SIRFilterPar &par) { m_par = par; }
    // Stores the rate and designs the six IIR filters (the cut-off is a fraction of whatever rate the
    // samples have), their state cleared.
    void setSampleRate(unsigned int rate);
    unsigned int sampleRate() const { return m_sampleRate; }
    void setResampleRate(unsigned int rate) { m_resampleRate = rate; }
    unsigned int resampleRate() const { return m_resampleRate; }
    void setSampleSizeBytes(unsigned char size) { m_sampleSize = size; }
    unsigned char sampleSizeBytes() const { return m_sampleSize; }
    void setScale(int scale) { m_scale = scale; }
    int scale() const { return m_scale; }
    void setCurFormat(QAudioFormat::SampleFormat format) { m_curFormat = format; }
    QAudioFormat::SampleFormat curFormat() const { return m_curFormat; }
    void setRegime(WorkRegime regime) { m_regime = regime; }
    WorkRegime regime() const { return m_regime; }

    // Takes other's parameters, sizes, rates, format and regime; its own filters restart from rest (the FIR
    // is made anew from the parameters at its next use rather than shared).
    void takeSettings(const CIRFilter &other);
    // Clears the state of the six IIR filters.
    void resetIIRState();

    void IIRFilter(float *in, float **out, unsigned int count);
    void FIRFilter(float *in, float **out, unsigned int count);
    // Makes the FIR object when absent; false when the parameters allow no design.
    bool createFIRFilter();
    void destroyFilter();

    // PCM bytes to floats on a 16-bit scale (1 byte unsigned; 2 bytes signed; 3 and 4 bytes: their upper 16
    // bits, signed). blocks > 1 sums that many consecutive one-second blocks sample by sample. Never writes
    // beyond out[count − 1]. Returns the bytes per second (rate × size).
    unsigned int conv2Float(const QByteArray *bytes, float *out, unsigned int count, unsigned int blocks);
    // Floats to the current format with the scale applied (s > 0: × s², s < 0: ÷ −s), each value held to the
    // format's range before packing so that gain never wraps a sample around. Float writes the floats.
    void float2Int(QByteArray *out, float *in, unsigned int count);
    // Catmull-Rom interpolation of inCount samples onto outCount points.
    void procResampl(const float *in, float *out, int inCount, float outCount);
    // One block of bytes (one second) to (int) outRate floats; the bytes are cleared. Empty for a rate
    // below 1.
    std::unique_ptr<float[]> resamplF(QByteArray *bytes, unsigned int &outCount, float outRate,
                                      int sampleSize);
    void resampl(QByteArray *in, QByteArray *out, float outRate, int sampleSize);
    void filterProc(QByteArray *in, QByteArray *out, FilterFn filter, unsigned int count,
                    unsigned int blocks);
    void Filter(QByteArray *in, QByteArray *out, FilterFn filter);
    // Filters the count floats at in, in place, then packs them into out (nothing for the Float format).
    void filterProcF(float *in, QByteArray *out, FilterFn filter, unsigned int count);
    void FilterF(float *in, QByteArray *out, int count, FilterFn filter);

private:
    KvlIirFilter &selectedIir();
    void warnOnce(bool &said, const char *what);

    SIRFilterPar m_par;
    // Butterworth HP, LP, Chebyshev I HP, LP, Chebyshev II HP, LP.
    std::array<KvlIirFilter, 6> m_iir;
    firfilt_rrrf_s *m_fir = nullptr;
    std::vector<float> m_samples; // resamplF's converted second, kept for the next
    unsigned char m_sampleSize = 3;
    int m_scale = 0;
    unsigned int m_sampleRate = 32000;
    unsigned int m_resampleRate = 32000;
    QAudioFormat::SampleFormat m_curFormat = QAudioFormat::Int16;
    WorkRegime m_regime = NotSet;
    bool m_iirWarned = false;
    bool m_firWarned = false;
};
