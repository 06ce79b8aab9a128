// A device's epoch stream: bytes of any content, cut into reads anywhere, go through the epoch stream
// adapter's line handling with no socket. The first bytes choose the read sizes. Every complete line that
// is readable as a trigger record must give exactly one record and one payload, the same ones however the
// bytes were cut; nothing else may give one.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/devicelink/HylEpochStreamAdapter.h"

namespace {

constexpr size_t kSetupBytes = 4;

struct Seen
{
    int64_t time;
    uint64_t seq;
    uint8_t trigNum;
    uint8_t state;
    bool operator==(const Seen &) const = default;
};

// What the adapter must make of the whole stream: one record per complete, readable line.
std::vector<Seen> expected(const QByteArray &stream)
{
    std::vector<Seen> out;
    qsizetype from = 0;
    for (qsizetype end; (end = stream.indexOf('\n', from)) >= 0; from = end + 1) {
        const QByteArray bytes = stream.mid(from, end - from);
        if (bytes.size() > HylEpochStreamAdapter::kMaxLineBytes)
            continue;
        QString line = QString::fromUtf8(bytes);
        if (line.size() <= 19)
            continue;
        if (line.at(0) == QChar(0))
            line.remove(0, 1);
        const SActiveTrigger r(line, TrigType(1));
        if (r.trigType != 2)
            out.push_back({r.time, r.seqNum, r.trigger.trigNum(), r.state});
    }
    return out;
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    const std::string lines = std::string("\x05\x20\x01\x40", kSetupBytes)
                              + "2025-03-01 10:00:00, SN1234, Epoch 2, Seq 17, 10-2000 > 120dB, 5s\n"
                              + std::string(1, '\0')
                              + "2025-03-01 10:00:04, SN1234, Epoch 3, Seq 21, 50-900 < 95dB, 2s\n"
                              + "not a trigger line at all, really\n"
                              + "2025-03-01 10:00:09, SN1234, Epoch 2, Ended\n2025-03-01 10:00:10, SN12";
    return {kvlFuzzSeedFromText(lines), kvlFuzzSeedFromText(std::string("\x01\x01\x01\x01", kSetupBytes)
                                                            + "x, SN1,Epoch 1,Ended\nx,SN1,Epoch 1,Ended\n")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kSetupBytes)
        return 0;
    const QByteArray stream(reinterpret_cast<const char *>(data + kSetupBytes),
                            qsizetype(size - kSetupBytes));

    HylEpochStreamAdapter adapter(HylStreamEpoch, 51680, HylDeviceId(HylDeviceType(5), 1234), 1000, false);
    std::vector<Seen> records;
    size_t payloads = 0;
    QObject::connect(&adapter, &HylEpochStreamAdapter::signalTrigActive, [&](const SActiveTrigger &r) {
        records.push_back({r.time, r.seqNum, r.trigger.trigNum(), r.state});
    });
    QObject::connect(&adapter, &HylStreamAdapter::streamDataReady,
                     [&](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) {
                         const auto key = p->eventKey();
                         const Seen &r = records.back();
                         if (payloads != records.size() - 1 || p->m_streamType != HylStreamEpoch || !key
                             || key->seqNum() != r.seq || key->reserved()[0] != r.trigNum
                             || key->reserved()[1] != r.state)
                             std::abort();
                         ++payloads;
                     });

    // Reads of the sizes the set-up bytes cycle through (1 to 256 bytes, 0 taken as one).
    qsizetype at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const qsizetype n = std::max<qsizetype>(1, data[i % kSetupBytes]);
        adapter.takeLines(stream.mid(at, n));
        at += n;
    }
    if (records != expected(stream) || payloads != records.size())
        std::abort();
    return 0;
}
