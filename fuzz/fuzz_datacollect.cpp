// The data-collect answer ("C" payload): scan mask, base pieces and extended entries, read straight from
// the payload bytes as the control reader hands them over. Every chunk is then read the way its users
// read it, up to the last sample and bin byte it claims, and its buffers are taken over and freed.
// kvl-fuzz: links HyIface KvlCommon
// kvl-fuzz: support DataCollectEncoder
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "support/DataCollectEncoder.h"

namespace {

// Being volatile, the sink forces the program to really compute each value added to it; otherwise
// the reads of the chunks' bytes could be dropped as unused and a bad one would go unnoticed. The
// sum may wrap, which is harmless for an unsigned type.
volatile uint64_t g_sink;

void use(uint64_t v)
{
    g_sink = g_sink + v;
}

} // namespace

// The input has no leading byte of choices here: each seed is a whole payload, just as the encoder
// gives it.
std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    DcWaveBlock wave;
    wave.samples.assign(3 * 32, 0x55);
    // Copied before the changes, so the second wave differs from the first in its format and
    // samples only.
    DcWaveBlock wave16 = wave;
    wave16.dataFormat = 0x90;
    wave16.samples.assign(2 * 20, 0x81);
    DcSpectrum spectrum;
    spectrum.bins.assign(512, 0x40);
    DcSpectrum plain = spectrum;
    plain.procType = 1;
    plain.bins.assign(64, 3);

    std::vector<KvlFuzzSeed> seeds;
    seeds.push_back(DataCollectEncoder().humidity(455).temperature(-12).payload());
    seeds.push_back(DataCollectEncoder().skipped(1, 2).wave(wave).payload());
    seeds.push_back(DataCollectEncoder().spectrum(spectrum).specTime(1234, 1700000000).payload());
    seeds.push_back(DataCollectEncoder()
                        .spectrum(plain)
                        .wave(wave16)
                        .heading(1, 2, 3, 4, 5, 6)
                        .specTime(1, 2)
                        .wavTime(3, 4)
                        .entry(0x77, {1, 2, 3})
                        .payload());
    seeds.push_back(DataCollectEncoder().temperature(200).unexpected({9, 9, 9}).payload());
    seeds.push_back(DataCollectEncoder().nextAtOnce().payload());
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::unique_ptr<HylDataCollectCmd> answer(HylDataCollectCmd::create(data, size));
    if (!answer)
        std::abort(); // the reader never fails
    use(answer->scanMask());
    // The cast gives null both for a chunk that is absent and for one of another class, so either
    // way the block is skipped.
    if (const auto humidity
        = std::dynamic_pointer_cast<DataCollHumidityChunk>(answer->getChunk(DataCollHumidity)))
        use(uint64_t(int64_t(humidity->humidity())));
    // Widening through int64_t keeps the sign: -12 becomes 2^64 - 12, a defined conversion.
    if (const auto t
        = std::dynamic_pointer_cast<DataCollTemperatureChunk>(answer->getChunk(DataCollTemperature)))
        use(uint64_t(int64_t(t->temperature())));
    if (const auto h = std::dynamic_pointer_cast<DataCollHeadingChunk>(answer->getChunk(DataCollHeading)))
        use(uint64_t(h->accX() + h->accY() + h->accZ() + h->magX() + h->magY() + h->magZ()));
    // Both kinds of time come as the same chunk class, so one loop reads them.
    for (DataCollMask kind : {DataCollSpecTime, DataCollWavTime})
        if (const auto t = std::dynamic_pointer_cast<DataCollTimeChunk>(answer->getChunk(kind)))
            use(t->sampsIntoSec() + uint64_t(t->time()));
    if (const auto wave = std::dynamic_pointer_cast<DataCollWavChunk>(answer->getChunk(DataCollWave))) {
        use(wave->seqNum() + wave->dataFormat() + uint64_t(wave->gain()) + wave->sampleRate()
            + uint64_t(wave->sensitivity()) + uint64_t(wave->fullScale_mV()));
        // The length is read before the buffer is taken, so the checks below don't depend on what
        // the take leaves in the chunk.
        const uint16_t n = wave->numBytes();
        std::unique_ptr<uint8_t[]> samples(wave->takeWavData());
        // A chunk may lack a buffer only if it claims no bytes.
        if (n > 0 && !samples)
            std::abort();
        // The last claimed byte shows a buffer that is too short: with 96 bytes claimed,
        // samples[95] is read. With n at 0 the index would be -1, hence the test.
        if (n > 0)
            use(samples[0] + samples[n - 1]);
        // The first take made the unique_ptr the owner; a second pointer to the same buffer would
        // mean freeing it twice.
        if (wave->takeWavData() != nullptr)
            std::abort(); // handed over once only
    }
    if (const auto spec = std::dynamic_pointer_cast<DataCollSpecChunk>(answer->getChunk(DataCollSpectrum))) {
        use(spec->seqNum() + uint64_t(spec->gain()) + spec->sampleRate() + uint64_t(spec->sensitivity())
            + spec->procType() + spec->accumsPerRslt() + spec->ptsPerFft() + spec->ptsBtwFft()
            + spec->weight());
        const uint16_t n = spec->numBytes();
        // Here the bins are read in place, while the chunk still holds them, so this comes before
        // the take.
        if (n > 0 && spec->specData())
            use(spec->specData()[0] + spec->specData()[n - 1]);
        std::unique_ptr<uint8_t[]> bins(spec->takeSpecData());
        if (n > 0 && !bins)
            std::abort();
    }
    return 0;
}
