// Trigger evaluation of one device's spectra: the epoch processor fed 410-bin spectra with eight level
// triggers under watch (scaling of the bins, the band tests, the transition bookkeeping), against the limit
// of the eight band tests alone run over the same, already scaled bins. Checked first, on a fresh processor
// fed the 64 spectra once: the records it made (trigger, state, time, sequence number, seconds elapsed),
// in order, against those a plain walk of the band tests over the scaled bins expects; and every one of
// the eight triggers reported active in the measured run. Else no ratio is printed.
// kvl-bench: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
#include <memory>
#include <set>
#include <sstream>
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
        key->setSeqNum(uint64_t(s));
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

struct Record
{
    int trigger;
    uint8_t state;
    int64_t time;
    uint64_t seq;
    int32_t elapsed;
    bool operator==(const Record &o) const = default;
};

std::string describe(const Record &r)
{
    std::ostringstream out;
    out << "trigger " << r.trigger << " state " << int(r.state) << " at " << r.time << " seq " << r.seq
        << " elapsed " << r.elapsed;
    return out.str();
}

// The records the processor should make from the spectra in order: the band test of each trigger (any bin
// of its band, above the floor, at or above its threshold) walked through the regimes of a trigger with no
// duration, hold or pre-trigger time, the scale the processor applies to the bins and thresholds included.
std::vector<Record> expectedRecords(const KvlEpochProcessor &proc,
                                    const std::vector<std::shared_ptr<HylStreamDataPayload>> &payloads)
{
    double offset = 0;
    float shift = 0;
    KvlEpochProcessor::levelScale(proc.dataScale(), offset, shift);
    const bool shifted = proc.dataScale().refType != REF_DB_UPA;
    const auto trigs = triggers();
    struct Walk
    {
        bool running = false;
        int64_t started = 0;
    };
    std::vector<Walk> walks(trigs.size());
    std::vector<Record> out;
    for (const auto &p : payloads) {
        const int64_t time = p->eventKey()->timeStamp();
        const uint64_t seq = p->eventKey()->seqNum();
        const uint8_t *bytes = p->data()->data().get();
        for (std::size_t k = 0; k < trigs.size(); ++k) {
            const auto &t = static_cast<const HylTrigger_5_6 &>(*trigs[k]);
            const double threshold = shifted ? int16_t(int(float(t.threshold()) + shift)) : t.threshold();
            bool met = false;
            for (uint16_t i = 0; i < kBins; ++i) {
                const double freq = (i + 0.5) * 10.0;
                const double level = double(bytes[i]) + offset;
                if (freq >= t.minFreq() && freq <= t.maxFreq() && level > offset + 0.001
                    && level >= threshold)
                    met = true;
            }
            Walk &w = walks[k];
            if (met && !w.running) {
                out.push_back({t.trigNum(), ACT_TRIG_STARTED, time, seq, 0});
                w = {true, time};
            } else if (!met && w.running) {
                out.push_back({t.trigNum(), ACT_TRIG_ENDED, time, seq, int32_t(time - w.started)});
                w.running = false;
            }
        }
    }
    return out;
}

// Empty when a fresh processor's records of the spectra are those expected, else the first difference.
std::string checkRecords(const std::vector<std::shared_ptr<HylStreamDataPayload>> &payloads)
{
    for (const auto &t : triggers()) {
        const auto &l = static_cast<const HylTrigger_5_6 &>(*t);
        if (l.duration() != 0 || l.eventHold() != 0 || l.preTrigger() != 0)
            return "the expected records assume triggers without duration, hold or pre-trigger time";
    }
    auto proc = makeProcessor();
    std::vector<Record> made;
    const auto keep = [&made](const SActiveTrigger &r) {
        made.push_back({r.trigger.trigNum(), r.state, r.time, r.seqNum, r.elapsedSec});
    };
    QObject::connect(proc.get(), &KvlEpochProcessor::signalTrigActive, keep);
    QObject::connect(proc.get(), &KvlEpochProcessor::signalTrigActiveSt, keep);
    for (const auto &p : payloads)
        proc->handleStreamData(p, kDev);
    const std::vector<Record> expected = expectedRecords(*proc, payloads);
    for (std::size_t i = 0; i < std::max(made.size(), expected.size()); ++i) {
        if (i >= made.size())
            return "record " + std::to_string(i) + " is missing: " + describe(expected[i]);
        if (i >= expected.size())
            return "record " + std::to_string(i) + " is not expected: " + describe(made[i]);
        if (!(made[i] == expected[i]))
            return "record " + std::to_string(i) + " is " + describe(made[i]) + ", expected "
                   + describe(expected[i]);
    }
    // Every started trigger logs one line, and so does every ended one.
    if (proc->log().size() != qsizetype(expected.size()))
        return "the log holds " + std::to_string(proc->log().size()) + " lines for "
               + std::to_string(expected.size()) + " records";
    return {};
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
    if (const std::string wrong = checkRecords(payloads); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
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
