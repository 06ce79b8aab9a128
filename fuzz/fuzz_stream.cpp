// The stream reader: frames of every code arriving in pieces into the connection's ring, decoded into
// payloads and chunks the way the device link drives it. Every decoded payload is then read the way
// consumers read it (every accessor, up to the last sample byte a data chunk claims), so that a chunk whose
// record or sample buffer is shorter than it says shows up here rather than in a processor.
// kvl-fuzz: links HyIface KvlCommon
// kvl-fuzz: support StreamEncoder
#include <cstdlib>
#include <iostream>

#include "common/CircularByteBuffer.h"
#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylSampleUnpack.h"
#include "hyiface/protocol/HylStreamProcessor.h"
#include "support/StreamEncoder.h"

namespace {

// Volatile, so the compiler must carry out every load and store of it; a value that ends up here
// cannot be dropped as unused, nor can the read that produced it.
volatile uint64_t g_sink;

// Callers add up fields of mixed types and pass one sum. The sum is meaningless and may wrap,
// which is defined for uint64_t; only the reading counts. It is spelled out because += on a
// volatile is deprecated in C++20.
void use(uint64_t v)
{
    g_sink = g_sink + v;
}

// Shared by the data and the header branch of readPayload. A payload may come without a key, and a
// key without reserved bytes, so both pointers are tested before use.
void readKey(const std::shared_ptr<const HylEventKeyChunk> &key)
{
    if (!key)
        return;
    use(key->typecode() + key->version() + uint64_t(key->timeStamp()) + key->seqNum() + key->channel());
    if (const uint8_t *reserved = key->reserved())
        use(reserved[0]);
}

// The processors' conversions, with destinations as large as the conversions say they must be.
void unpackSamples(const HylStreamDataPayload *payload)
{
    if (!payload->data())
        return;
    // The conversions take a shared_ptr, but the payload here is only borrowed from the caller.
    // The empty deleter keeps this pointer from freeing it, so no copy of it may outlive this
    // call.
    const std::shared_ptr<const HylStreamDataPayload> shared(payload, [](const HylStreamDataPayload *) {});
    // A channel count of 0 is taken as 1, so the destinations still have room for numSamples()
    // values.
    const size_t channels = payload->numChannels() ? payload->numChannels() : 1;
    const size_t values = size_t(payload->data()->numSamples()) * channels;
    // The extra element keeps the vectors from being empty when the chunk claims no samples, so
    // data() points at real storage and reading element 0 below is valid.
    std::vector<float> floats(values + 1);
    unpackData(shared, floats.data());
    std::vector<int> ints(values + 1);
    unpackWAVData<int>(shared, ints.data(), 0, 0);
    unpackWAVData<int>(shared, ints.data(), 7, 3);
    std::vector<double> doubles(values + 1);
    unpackWAVData<double>(shared, doubles.data(), -1, -5);
    // The double goes through int64_t first: converting a negative floating-point value straight
    // to an unsigned type is undefined, while int64_t to uint64_t just wraps.
    use(uint64_t(ints[0]) + uint64_t(int64_t(doubles[0])));
}

// Finds the payload's kind by trying one dynamic_cast after another and reads what that kind
// holds. The chunks inside are optional, so each pointer is tested first. A null payload matches
// no branch and is ignored, whereas a payload of a kind not listed here aborts: a new kind needs
// its own branch.
void readPayload(const HylStreamMessagePayload *payload)
{
    if (const auto *data = dynamic_cast<const HylStreamDataPayload *>(payload)) {
        readKey(data->eventKey());
        if (const auto chunk = data->data()) {
            use(chunk->sampleNum() + chunk->numChannels() + chunk->bitDepth() + chunk->isBigEndian()
                + chunk->numSamples() + chunk->isCorrupted() + chunk->numDSamps());
            const auto *v0 = dynamic_cast<const HylStreamDataChunkV0 *>(chunk.get());
            // The size comes from the chunk's own claim, not from its buffer, which is what makes
            // the reads below a test. Chunks of another class leave n at 0, and their sample bytes
            // are not touched here.
            const uint32_t n
                = v0 ? HylStreamDataChunkV0::sampleBytes(v0->numChannels(), v0->format(), v0->numSamples())
                     : 0;
            const std::shared_ptr<uint8_t[]> bytes = chunk->data();
            if (n > 0 && !bytes)
                std::abort();
            // The first and the last byte a consumer reads: the buffer must reach that far.
            if (n > 0)
                use(bytes.get()[0] + bytes.get()[n - 1]);
        }
        unpackSamples(data);
    } else if (const auto *header = dynamic_cast<const HylStreamEventHeaderPayload *>(payload)) {
        readKey(header->eventKey());
        for (const auto &info : header->deviceInfoChunks()) {
            use(uint64_t(info->model()) + info->serialNo() + uint64_t(info->sensitivity()) + info->channel());
            if (const uint8_t *fw = info->fwVer())
                use(fw[0] + fw[1] + fw[2]);
        }
        for (const auto &status : header->streamStatusChunks())
            use(uint64_t(status->temperature()) + status->humidity() + status->batteryPercent()
                + uint64_t(status->batteryStat()) + status->dataEpoch() + status->channel());
        for (const auto &scaling : header->amplScalingChunks())
            use(scaling->channel() + scaling->units() + scaling->bytesPerSamp() + scaling->maxCount()
                + scaling->minCount() + uint64_t(scaling->maxAmplitude())
                + uint64_t(scaling->minAmplitude()));
        const HylStreamSetupContainer &setup = header->streamSetupChunk();
        if (setup.wavSetup() && setup.fftSetup())
            std::abort(); // at most one set-up
        if (const auto &wav = setup.wavSetup())
            use(wav->sampleRate() + uint64_t(wav->gain()) + wav->bitDepth() + wav->isBigEndian()
                + wav->channel());
        if (const auto &fft = setup.fftSetup())
            use(fft->sampleRate() + fft->numPoints() + fft->refLevel() + fft->procType()
                + fft->samplesBtwFfts() + fft->accumCount() + fft->weighting() + fft->channel());
        if (const auto master = header->arrayMasterInfo())
            use(master->serialNo());
        use(header->numChannels());
    } else if (const auto *status = dynamic_cast<const HylStatusDataPayload *>(payload)) {
        if (const auto trig = status->trigChunk()) {
            // The record holds five states whatever the count claims.
            const unsigned n = trig->numTrigs() < 5 ? trig->numTrigs() : 5;
            for (unsigned i = 0; i < n; ++i)
                use(trig->state()[i]);
        }
        if (const auto head = status->headChunk())
            use(uint64_t(head->sAccelX() + head->sAccelY() + head->sAccelZ() + head->sMagX() + head->sMagY()
                         + head->sMagZ()));
        if (const auto th = status->temhumChunk())
            use(uint64_t(th->temperature()) + th->humidity());
        if (const auto batt = status->battChunk())
            use(uint64_t(batt->battStat()) + batt->battPercent()
                + uint64_t(batt->battCharge() + batt->battCapacity() + batt->battCurrent()
                           + batt->battVoltage() + batt->battTemperature() + batt->battBoardVoltage()
                           + batt->battMicroprocVoltage()));
    } else if (const auto *notify = dynamic_cast<const HylStreamNotifyPayload *>(payload)) {
        use(notify->errorStr().size() + notify->errorStrWide().size());
    } else if (payload) {
        std::abort(); // a payload kind the consumers do not know
    }
}

} // namespace

// Each seed starts with the two bytes LLVMFuzzerTestOneInput takes off: the stream type, then the
// cutting. 0x3F gives even pieces of 1 + 63 = 64 bytes.
std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    using namespace StreamEncoder;
    const Bytes key0 = eventKey(0, 1700000000, 42);
    const Bytes key1 = eventKey(1, 1700000001, 43, 2);
    Bytes samples24(3 * 16);
    // The cast keeps the low byte: i = 7 gives 259, stored as 3.
    for (size_t i = 0; i < samples24.size(); ++i)
        samples24[i] = uint8_t(i * 37);
    const Bytes header = frame(
        '2', cat({key0, deviceInfo(1, 1, {1, 2, 3}, 1234, -1650, 1), streamStatus(215, 500, 80, 1, 0, 1),
                  wavSetup(512000, 0, 0x83, 1), amplScaling(1, 0, 3, 8388607, 0, 1000, -1000)}));
    const Bytes fftHeader = frame('2', cat({key1, deviceInfo(0, 2, {1, 0, 0}, 77, -1700),
                                            fftSetup(1, 64000, 1024, 0, 1, 512, 1, 0, 1)}));
    const Bytes data = frame('1', cat({key0, dataChunk(1000, 1, 0x83, 16, samples24)}));
    const Bytes data16 = frame('1', cat({key1, dataChunk(2000, 2, 0x02, 12, Bytes(48, 0x7F))}));
    const Bytes status
        = frame('5', cat({trigStatus(2, {1, 4, 0, 0, 0}), heading({1, 2, 3, 4, 5, 6}), tempHumid(200, 450),
                          battery(1, 90, {1, 2, 3, 4, 5, 6, 7}), endOfStatus()}));
    const Bytes note = frame('0', notify(3));

    std::vector<KvlFuzzSeed> seeds;
    // Single frames come first, then several in a row, a frame behind three stray bytes, and a
    // frame with a code none of the others use, followed by a notification.
    for (const Bytes &stream :
         {header, fftHeader, data, data16, status, note, cat({header, data, data, status}),
          cat({Bytes{'x', 'y', 'z'}, data16}), cat({frame('3', Bytes(8, 1)), note})}) {
        KvlFuzzSeed seed{1, 0x3F};
        kvlFuzzAppend(seed, stream);
        seeds.push_back(seed);
    }
    // 0x45 has bit 0x40 set and 5 in its low bits, so the base is 6 and the sizes vary from 1 to
    // 7, splitting frames at changing places.
    KvlFuzzSeed pieces{2, 0x45};
    kvlFuzzAppend(pieces, cat({header, data, note}));
    seeds.push_back(pieces);
    return seeds;
}

// Each round writes one piece into the ring, then drives the reader until it is out of data,
// reading each message as it completes. Both loops have a progress check that aborts, so a stall
// is reported at once instead of running on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0: the stream type; byte 1: how the stream is cut into pieces; the rest is the stream.
    const auto type = static_cast<HylStreamType>(data[0]);
    const unsigned pieceBase = 1u + (data[1] & 0x3F);
    const bool varyPieces = (data[1] & 0x40) != 0;
    data += 2;
    size -= 2;

    // The smallest capacity the processor names, so that long input has to wrap around and reuse
    // the space.
    CircularByteBuffer ring(HylStreamProcessor::MinBufferCapacity);
    HylStreamProcessor reader(type);
    size_t offset = 0;
    unsigned pieceNo = 0;
    while (offset < size) {
        // Varied sizes stay within 1 to pieceBase + 1, never 0. With a base of 6 they run 1, 7, 6,
        // 5, 4, 3, 2 and then repeat.
        size_t piece = varyPieces ? 1 + (pieceBase * 7 + pieceNo * 13) % (pieceBase + 1) : pieceBase;
        ++pieceNo;
        if (piece > size - offset)
            piece = size - offset;
        // The ring may take less than the piece. The offset moves by what was stored, so the
        // remainder is offered again in the next round.
        const uint64_t stored = ring.write(data + offset, piece);
        offset += stored;
        // Must come before the loop below asks outOfData(), since the previous round ended with
        // that being true.
        reader.notifyDataAvailable();
        StreamInputEvent event(ring);
        // Allows a number of dispatches in proportion to the ring's size: with size() at 10 the
        // limit is 4 * 26 = 104, and the 105th dispatch aborts if it is reached.
        uint64_t guard = 4 * (ring.size() + 16);
        while (!reader.outOfData()) {
            reader.dispatch(&event);
            if (reader.isAtEndState()) {
                // The end state may come without a message, which is passed over. A message,
                // however, must have a payload, marked with the stream type the reader was made
                // for.
                const std::shared_ptr<HylStreamMessage> message = reader.message();
                if (message) {
                    const auto payload = message->payload();
                    if (!payload || payload->m_streamType != type)
                        std::abort();
                    readPayload(payload.get());
                }
            }
            if (guard-- == 0) {
                std::cerr << "stream reader makes no progress" << std::endl;
                std::abort();
            }
        }
        // A piece is at least one byte, so nothing stored means the ring had no room even after
        // the previous round had run the reader dry. The offset would then stand still and the
        // outer loop might never end.
        if (stored == 0 && offset < size) {
            std::cerr << "stream reader wedged on a full ring" << std::endl;
            std::abort();
        }
    }
    return 0;
}
