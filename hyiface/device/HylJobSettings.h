#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface_export.h"

// The job of one device: its recording set-up as a map of job tags with typed accessors over it.
// Every setting has a fixed value that a getter returns when the map lacks the key or holds a tag of
// another class there. Tags are shared with every map they came from or go to and are never changed:
// a setter puts a new tag in place of the old pointer. Not locked: one thread at a time.
class HYIFACE_EXPORT HylJobSettings
{
public:
    explicit HylJobSettings(const HylJobTagMap &map = HylJobTagMap());
    HylJobSettings(const HylJobSettings &) = default;
    HylJobSettings &operator=(const HylJobSettings &) = default;

    // Virtual operations in the order derived classes rely on.
    virtual ~HylJobSettings();
    // Replaces every entry by those of map (tags shared).
    virtual void setMap(const HylJobTagMap &map);

    virtual AuxPinFunc auxFunc() const;
    virtual void setAuxFunc(AuxPinFunc func);
    virtual AuxPinMsg auxMsg() const;
    virtual void setAuxMsg(AuxPinMsg msg);
    // Seconds since 1970-01-01 UTC; -1 = no start time.
    virtual int32_t wavLogStartTime() const;
    virtual void setWavLogStartTime(int32_t time);
    // Never 0: an absent rate or a rate of 0 reads 32000.
    virtual SampRate fftRate() const;
    virtual void setFftRate(SampRate rate);
    virtual int32_t fftRef() const;
    virtual void setFftRef(int32_t reference);
    // Default: the points of FFT_Params_WAV at the time of the call.
    virtual uint32_t fftPoints() const;
    virtual void setFftPoints(uint32_t points);
    virtual uint32_t fftPointsBtw() const;
    virtual void setFftPointsBtw(uint32_t points);
    virtual HylFftProc fftProcType() const;
    virtual void setFftProcType(HylFftProc type);
    virtual uint32_t fftAccum() const;
    virtual void setFftAccum(uint32_t accum);
    virtual uint32_t fftWeight() const;
    virtual void setFftWeight(uint32_t weight);
    virtual HylLogMode fftLogMode() const;
    virtual void setFftLogMode(HylLogMode mode);
    virtual uint32_t fftLogLen() const;
    virtual void setFftLogLen(uint32_t length);
    virtual uint32_t dutyCyclePeriod() const;
    virtual void setDutyCyclePeriod(uint32_t period);
    virtual uint32_t dutyCycleActive() const;
    virtual void setDutyCycleActive(uint32_t active);
    virtual uint32_t dutyCycleIgn() const;
    virtual void setDutyCycleIgn(uint32_t ignore);

    virtual SampRate wavRate() const;
    // What the job really holds: 0 when no rate is set.
    virtual uint32_t realWavRate() const;
    virtual void setWavRate(SampRate rate);

    // Derived from the bit-depth and byte-order tags; 131 (24-bit little endian) when both are absent.
    virtual HylWavDataFormat wavDataFormat() const;
    // Sets bit depth and byte order; a format of other than 2 bytes per sample clears the gain,
    // which applies to 16-bit data only.
    virtual void setWavDataFormat(HylWavDataFormat format);
    virtual HylWavBitDepth wavBitDepth() const;
    virtual void setWavBitDepth(HylWavBitDepth depth);
    virtual HylByteOrder wavByteOrder() const;
    virtual void setWavByteOrder(HylByteOrder order);
    virtual uint32_t wavGain() const;
    virtual void setWavGain(uint32_t gain);
    virtual HylLogMode wavLogMode() const;
    virtual void setWavLogMode(HylLogMode mode);
    virtual uint32_t wavLogLen() const;
    virtual void setWavLogLen(uint32_t length);

    // The text form of every tag in ascending key order, each line ended by "\n".
    virtual std::string toString() const;

    // Brings this job in line with reference (logging settings too when includeLogging) and tells
    // whether it already was. The auxiliary pin settings are left alone.
    virtual bool checkSetupMap(const HylJobSettings &reference, bool includeLogging);

    const HylJobTagMap &map() const { return m_map; }
    // Stores tag under its own key; an empty pointer is ignored.
    void setTag(std::shared_ptr<HylJobSettingsTag> tag);
    // Takes over every entry of map (tags shared); keys only this job holds stay.
    void mergeMap(const HylJobTagMap &map);
    // Whether this job equals a plain job built from map.
    bool compareSetupMap(const HylJobTagMap &map) const;
    // Same number of entries and the same 22 effective settings.
    bool operator==(const HylJobSettings &other) const;

    uint32_t realFftRate() const;

    // FFTs per display update: ceil(sampleRate / pointsBetween * updateInterval [s]).
    static uint32_t calcAccumsPerUpdate(float sampleRate, float updateInterval, float pointsBetween);
    // Seconds between two spectrum updates: accumulations * pointsBetween / sampleRate.
    static float calcFftUpdateRate(float accumulations, float sampleRate, float pointsBetween);
    static HylWavBitDepth bitDepth(HylWavDataFormat format);
    static HylByteOrder byteOrder(HylWavDataFormat format);

private:
    HylJobTagMap m_map;
};
