// The command channel's reading path: answers as a device sends them (data-collect answers of any size up
// to the largest frame, ordinary answers), with noise between them, cut into reads of any size and at
// chosen points near frame starts, handled the way the adapter handles reads from its socket, inside and
// outside scan mode, with scan mode switched on and off between reads. The channel has no transport here,
// so nothing is sent. Besides staying inside its rings, the channel must hand on every answer sent, whole,
// the answers of each kind in the order they were sent, and nothing else, by the time scan mode is left.
// Noise holds no "*": the reader takes any "*" for a frame's start, so a noise "*" would swallow genuine
// answers as a false frame's payload. Raw bytes (a step of any bytes) can do that, and can forge frames
// from genuine ones; after them only the answers' payloads are checked.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::SerialPort
// kvl-fuzz: support ControlEncoder DataCollectEncoder
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <vector>

#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzScript.h"
#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylSetTimeCmd.h"
#include "qtcommon/devicelink/HylCommandAdapter.h"
#include "support/ControlEncoder.h"
#include "support/DataCollectEncoder.h"

namespace {

void fail(const char *what)
{
    std::cerr << what << std::endl;
    std::abort();
}

struct SentCollect
{
    uint16_t seqNum;
    uint16_t sampleBytes;
    uint8_t fill;
};

// Sample bytes of the largest wave answer a frame can carry, a whole number of 24-bit samples.
size_t largestWaveBytes()
{
    static const size_t bytes = [] {
        const size_t overhead = DataCollectEncoder().wave(DcWaveBlock()).payload().size();
        return (0xFFFF - overhead) / 3 * 3;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzQtApplication("fuzz_commandadapter");
    if (size < 2)
        return 0;
    FuzzScript s(data, size);
    // Byte 0: bit 0 scan mode at the start, bits 1 to 7 the scan mask (0x80 read as bit 7 of the mask);
    // byte 1: bits 0 to 5 the read size (up to 32 bytes, or steps of 4 KiB), bit 6 varying read sizes,
    // bit 7 scan mode toggled every 3 reads.
    const uint8_t modeByte = s.byte();
    const uint8_t readByte = s.byte();
    const bool scanAtStart = (modeByte & 1) != 0;
    const auto mask = int8_t(modeByte & 0xFE);
    const unsigned sizeCode = readByte & 0x3F;
    const size_t readBase = sizeCode < 32 ? 1 + sizeCode : size_t(sizeCode - 31) * 4096;
    const bool varyReads = (readByte & 0x40) != 0;
    const bool toggleScan = (readByte & 0x80) != 0;

    // Then one step per byte: 0 a data-collect answer (sample bytes as a 16-bit number, their value, bit 0
    // of a flags byte asking for the next request at once), 1 an ordinary answer, 2 noise (length, bytes),
    // 3 raw bytes (length, bytes), 4 a read ending a few bytes into what follows, 5 a read ending a number
    // of bytes before here.
    QByteArray stream;
    std::vector<SentCollect> collects;
    std::vector<int32_t> times;
    std::set<size_t> cuts;
    bool raw = false;
    // A few of the largest answers at most, so that reads of a few bytes still run quickly.
    for (int step = 0; !s.done() && step < 24 && stream.size() < 262144; ++step) {
        switch (s.byte() % 6) {
        case 0: {
            DcWaveBlock wave;
            wave.seqNum = uint16_t(step);
            const size_t bytes = std::min<size_t>(size_t(s.word()) / 3 * 3, largestWaveBytes());
            const uint8_t fill = s.byte();
            wave.samples.assign(bytes, fill);
            DataCollectEncoder answer;
            answer.wave(wave);
            if (s.byte() & 1)
                answer.nextAtOnce();
            const std::vector<uint8_t> frame = answer.frame();
            stream.append(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
            collects.push_back({wave.seqNum, uint16_t(bytes), fill});
            break;
        }
        case 1:
            stream += ControlEncoder::frame('A', ControlEncoder::setTimePayload(step));
            times.push_back(step);
            break;
        case 2: {
            std::vector<uint8_t> noise = s.bytes(1 + s.byte() % 8);
            std::replace(noise.begin(), noise.end(), uint8_t('*'), uint8_t('+'));
            stream.append(reinterpret_cast<const char *>(noise.data()), qsizetype(noise.size()));
            break;
        }
        case 3: {
            const std::vector<uint8_t> bytes = s.bytes(1 + s.byte() % 32);
            stream.append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
            raw = true;
            break;
        }
        case 4:
            cuts.insert(size_t(stream.size()) + s.byte() % 8);
            break;
        default:
            cuts.insert(size_t(stream.size()) - std::min<size_t>(s.word(), size_t(stream.size())));
            break;
        }
    }

    HylCommandAdapter adapter(HylConnectionType(2));
    size_t nextCollect = 0;
    size_t nextTime = 0;
    QObject::connect(
        &adapter, &HylCommandAdapter::commandResponse,
        [&](std::shared_ptr<const HylControlMsgPayload> payload) {
            if (!payload)
                fail("an answer handed on without a payload");
            if (raw)
                return;
            if (const auto *time = dynamic_cast<const HylSetTimeCmd *>(payload.get())) {
                if (nextTime >= times.size() || time->time() != times[nextTime])
                    fail("an ordinary answer handed on that was not the next one sent");
                ++nextTime;
                return;
            }
            const auto *collected = dynamic_cast<const HylDataCollectCmd *>(payload.get());
            if (!collected)
                fail("an answer handed on of a kind that was not sent");
            const auto wave
                = std::dynamic_pointer_cast<const DataCollWavChunk>(collected->getChunk(DataCollWave));
            if (nextCollect >= collects.size() || !wave)
                fail("a data-collect answer handed on that was not sent");
            const SentCollect &sent = collects[nextCollect++];
            if (wave->seqNum() != sent.seqNum)
                fail("a data-collect answer handed on out of order");
            const uint8_t *samples = wave->wavData();
            if (wave->numBytes() != sent.sampleBytes
                || (sent.sampleBytes > 0
                    && (!samples || std::any_of(samples, samples + sent.sampleBytes, [&sent](uint8_t b) {
                           return b != sent.fill;
                       }))))
                fail("a data-collect answer handed on that is not the whole answer sent");
        });
    bool scan = scanAtStart;
    adapter.setDataScanConf(scan ? 250 : 0, scan ? mask : int8_t(0));

    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.constData());
    const size_t total = size_t(stream.size());
    size_t offset = 0;
    unsigned readNo = 0;
    while (offset < total) {
        size_t count = varyReads ? 1 + (readBase * 7 + readNo * 13) % (readBase + 1) : readBase;
        // Now and then a read as large as a whole data-collect answer or more.
        if (varyReads && readNo % 5 == 4)
            count = total - offset;
        // Outside scan mode the channel reads no more than its answer ring has room for, which after a
        // parse is at least this much; in scan mode a read takes more, but this is enough to span answers.
        count = std::min({count, total - offset, size_t(131072)});
        const auto cut = cuts.upper_bound(offset);
        if (cut != cuts.end())
            count = std::min(count, *cut - offset);
        adapter.processReceived(bytes + offset, count);
        offset += count;
        ++readNo;
        if (toggleScan && readNo % 3 == 0) {
            scan = !scan;
            adapter.setDataScanConf(scan ? 250 : 0, scan ? mask : int8_t(0));
        }
    }
    adapter.setDataScanConf(0, 0);
    if (!raw && (nextCollect != collects.size() || nextTime != times.size()))
        fail("an answer sent was never handed on");
    return 0;
}
