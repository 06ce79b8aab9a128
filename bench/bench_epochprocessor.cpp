// Trigger evaluation of one device's spectra: the epoch processor fed 410-bin spectra with eight level
// triggers under watch (scaling of the bins, the band tests, the transition bookkeeping), against the limit
// of the eight band tests alone run over the same, already scaled bins. Every one of the eight triggers must
// have been reported active by the processor, or no ratio is printed.
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "acoustics/KvlEpochProcessor.h"
#include "bench/BenchPairs.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/logging/SActiveTrigger.h"

namespace {

constexpr int kTriggers = 8;
constexpr uint16_t kBins = 410;
const HylDeviceId kDev(HYL_DEV_HYDREL_HF, 1234);

std::vector<std::shared_ptr<HylTrigger>> triggers()
{
    std::vector<std::shared_ptr<HylTrigger>> out;
    for (int i = 0; i < kTriggers; ++i) {
        auto t = std::make_shared<HylTrigger_5_6>(TRIG_TEST_BAND_ABOVE);
        t->setTrigNum(uint8_t(i));
        t->setEnabled(1);
        t->setMinFreq(uint32_t(100 + 400 * i));
        t->setMaxFreq(uint32_t(300 + 400 * i));
        t->setThreshold(int16_t(100 + i));
        t->eventTrg().flag = 0;
        out.push_back(t);
    }
    return out;
}

// Spectra whose levels swing around the thresholds, so that triggers keep changing regime.
std::vector<std::shared_ptr<HylStreamDataPayload>> spectra(int count)
{
    std::vector<std::shared_ptr<HylStreamDataPayload>> out;
    for (int s = 0; s < count; ++s) {
        auto *key = new stKEY_CHUNK_V1;
        key->timeStamp = 1700000000 + s / 4;
        auto chunk = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(1), uint8_t(0x81), kBins,
                                                            uint32_t(kBins), false);
        for (uint16_t i = 0; i < kBins; ++i)
            chunk->data()[i] = uint8_t(100 + (i * 7 + s * 13) % 30);
        auto p = std::make_shared<HylStreamDataPayload>(std::make_shared<HylEventKeyChunkV1>(key), chunk);
        p->m_streamType = HylStreamSpectrum;
        out.push_back(p);
    }
    return out;
}

std::unique_ptr<KvlEpochProcessor> makeProcessor()
{
    auto proc = std::make_unique<KvlEpochProcessor>(kDev);
    proc->setBinWidth(10);
    proc->setUpdateRate(25);
    proc->setMeasEventDur(0);
    proc->setTriggers(triggers(), true);
    return proc;
}

void processorSpectra(benchmark::State &state)
{
    std::set<int> reported;
    const auto watched = [&reported] {
        auto proc = makeProcessor();
        QObject::connect(proc.get(), &KvlEpochProcessor::signalTrigActive,
                         [&reported](const SActiveTrigger &t) { reported.insert(t.trigger.trigNum()); });
        return proc;
    };
    auto proc = watched();
    const auto payloads = spectra(64);
    size_t i = 0;
    for (auto _ : state) {
        proc->handleStreamData(payloads[i++ % payloads.size()], kDev);
        if (proc->log().size() > 100000) {
            // The log only grows: a fresh processor keeps its size out of the figure.
            state.PauseTiming();
            proc = watched();
            state.ResumeTiming();
        }
    }
    if (reported.size() != std::size_t(kTriggers)) {
        state.SkipWithError(("the processor reported " + std::to_string(reported.size()) + " of the "
                             + std::to_string(kTriggers) + " triggers active")
                                .c_str());
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void bandTestsAlone(benchmark::State &state)
{
    std::vector<std::shared_ptr<HylTrigger_5_6>> trigs;
    for (const auto &t : triggers())
        trigs.push_back(std::static_pointer_cast<HylTrigger_5_6>(t));
    auto freqs = std::make_shared<double[]>(kBins);
    auto levels = std::make_shared<double[]>(kBins);
    for (uint16_t i = 0; i < kBins; ++i)
        freqs[i] = (i + 0.5) * 10.0;
    const auto payloads = spectra(64);
    size_t s = 0;
    int64_t time = 1700000000;
    for (auto _ : state) {
        const auto &bytes = payloads[s++ % payloads.size()]->data()->data();
        for (uint16_t i = 0; i < kBins; ++i)
            levels[i] = double(bytes[i]) - 10.0;
        for (auto &t : trigs)
            t->calcTrigData(time, freqs, levels, kBins, 0, -10.0, kBins * 10);
        time += s % 4 == 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void registerEpochProcessor()
{
    kvlBenchPair("EpochProcessor/410-bin-spectrum-8-triggers", processorSpectra,
                 "eight band tests over the scaled bins", bandTestsAlone, 3.0);
}

} // namespace

KVL_BENCH_REGISTER(registerEpochProcessor);
