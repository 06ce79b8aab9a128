// The array device's WebSocket messages: bytes of any content are decoded into a record and, when they
// carry one, turned into the member's event header and spectrum payload. The payload must never claim
// more bins than the message holds, and its buffer must hold every byte its format announces.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::WebSockets
#include <cstdlib>

#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "qtcommon/devicelink/QvrStreamAdapter.h"

namespace {

KvlFuzzSeed record(uint16_t serial, uint16_t bandWidth, const std::string &bins)
{
    std::string header(32, '\0');
    header[1] = 1;
    header[2] = char(serial);
    header[3] = char(serial >> 8);
    header[10] = char(bandWidth);
    header[11] = char(bandWidth >> 8);
    header[20] = char(0x56);
    header[21] = char(0xFF);
    return kvlFuzzSeedFromText(header + bins);
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    return {record(101, 4, "\x10\xF0\x81\x7F"), record(102, 600, "\x01\x02"), record(103, 0, ""),
            kvlFuzzSeedFromText(std::string(31, '\x7F'))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzQtApplication("fuzz_qvrrecord");
    static QvrStreamAdapter adapter(HylStreamSpectrum, 51675, HylDeviceId(HylDeviceType(16), 700), 1000);
    static bool wired = false;
    static QByteArray current;
    if (!wired) {
        QObject::connect(&adapter, &HylStreamAdapter::streamDataReady,
                         [](std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId) {
                             const auto *chunk
                                 = dynamic_cast<const HylStreamDataChunkV0 *>(payload->data().get());
                             if (!chunk || current.size() < 32 || chunk->numSamples() > current.size() - 32)
                                 std::abort();
                             const uint32_t announced = HylStreamDataChunkV0::sampleBytes(
                                 chunk->numChannels(), chunk->format(), chunk->numSamples());
                             volatile uint32_t sum = 0;
                             for (uint32_t i = 0; i < announced; ++i)
                                 sum = sum + chunk->data()[i];
                         });
        wired = true;
    }

    current = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    CQVRWebSocket::QVR_STREAM_STR r;
    r.message = current;
    const bool decoded = r.serialize();
    if (decoded != (size >= 32) || r.spectrumBins() > (size >= 32 ? size - 32 : 0))
        std::abort();
    // A record that did not decode is dropped by the socket; the adapter must not read it either.
    adapter.readStream(r);
    return 0;
}
