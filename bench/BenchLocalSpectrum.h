#pragma once

#include <cstdint>
#include <memory>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "hyiface/device/FftParams.h"
#include "support/WavePayloads.h"

// A local spectrum processor of a device streaming 24 bits at rate, with FFTs of points at half overlap,
// the job's accumulation left to the rate and its frames' powers averaged (processing type 4), its stream
// header already taken.
inline std::unique_ptr<KvlLocalSpectrumProcessor> kvlBenchLocalProcessor(uint32_t rate, uint32_t points)
{
    FFT_Params_WAV.setPtsPerFftAndUpdates(points, 4);
    HylDevice device(HYL_DEV_HYDREL_HF);
    device.setSerial(1234);
    HylJobSettings job;
    job.setWavRate(SampRate(rate));
    job.setFftAccum(1);
    job.setFftProcType(HYL_FFT_MEAN);
    device.setJobSettings(job);
    auto proc = std::make_unique<KvlLocalSpectrumProcessor>(device);
    WavePayloads::Header header;
    header.rate = rate;
    proc->handleStreamEventHdr(WavePayloads::header(header), proc->devId());
    return proc;
}
