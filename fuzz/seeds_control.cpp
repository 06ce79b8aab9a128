// Seeds of fuzz_control: responses as a device writes them (the test encoder) and requests as our own
// writer makes them, alone, back to back, behind noise and with a broken CRC.
// kvl-fuzz: links HyIface KvlCommon Qt6::Core
// kvl-fuzz: support ControlEncoder DataCollectEncoder
#include <QByteArray>

#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "support/ControlEncoder.h"
#include "support/DataCollectEncoder.h"

using namespace ControlEncoder;

namespace {

KvlFuzzSeed seed(uint8_t capacity, uint8_t pieces, const QByteArray &stream)
{
    return kvlFuzzSeedAfter(capacity, pieces, stream);
}

// The payload lives only for this call, so the frame is copied into the returned array and nothing
// refers to the payload's buffer afterwards.
QByteArray ourFrame(uint8_t code)
{
    HylMsgPayload payload(code);
    uint64_t length = 0;
    const uint8_t *bytes = payload.getMessage(length);
    // The length is passed explicitly because a frame may hold zero bytes, and a plain C string
    // conversion would stop at the first one.
    return QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(length));
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    Enquiry e = sampleEnquiry(1, "HF-1");
    const QByteArray enquiry = frame('E', enquiryPayload(e));
    // Both variants are copies of e with another type number and record, so their answers differ
    // from the first enquiry only there. e itself stays unchanged and is used again for the CRC
    // seed.
    Enquiry g = e;
    g.devType = 2;
    g.record = gtnRecord(GTNRecord());
    Enquiry d = e;
    d.devType = 3;
    d.record = depotRecord(DepotRecord());
    const QByteArray setTime = frame('A', setTimePayload(1700000000));
    const QByteArray jobSetup
        = frame('D', jobSetupPayload({scalarTag(14, 512000), scalarTag(15, 24), scalarTag(17, 1)}));
    const QByteArray jobEnq = frame('F', jobSetupEnqPayload({scalarTag(2, 64000), scalarTag(4, 1024)}));
    const QByteArray jobError = frame('D', jobSetupBadTagPayload(3, 14));
    const QByteArray verdicts = frame('D', jobSetupVerdictsPayload({{14, 0}, {15, 2}}));

    // The first eleven seeds carry one frame each and the twelfth has 0x1234 in place of the
    // computed CRC. The last three join frames, one with a 'Q' frame between two set-time answers,
    // so the second is reached only by getting past it.
    std::vector<KvlFuzzSeed> seeds = {
        seed(0, 0x3F, enquiry),
        seed(0, 0x3F, frame('E', enquiryPayload(g))),
        seed(0, 0x3F, frame('E', enquiryPayload(d))),
        seed(0, 0x3F, setTime),
        seed(0, 0x3F, jobSetup),
        seed(0, 0x3F, jobEnq),
        seed(0, 0x3F, jobError),
        seed(0, 0x3F, verdicts),
        seed(0, 0x3F, frame('Y', QByteArray())),
        seed(0, 0x3F, frame('R', QByteArray())),
        seed(0, 0x3F, frame('B', QByteArray())),
        seed(0, 0x3F, frameWithCrc('E', enquiryPayload(e), 0x1234)),
        seed(1, 0x40 | 5, "noise*" + enquiry + setTime + jobSetup),
        seed(2, 0, enquiry + jobEnq),
        seed(3, 0x47, setTime + frame('Q', "xx") + setTime),
    };
    DcWaveBlock wave;
    wave.samples.assign(48, 0x11);
    const std::vector<uint8_t> collect = DataCollectEncoder().humidity(400).wave(wave).wavTime(5, 6).frame();
    // The set-time answer follows directly, so the end of the data-collect frame has to be found
    // exactly for the next one to be read.
    seeds.push_back(seed(0, 0x3F,
                         QByteArray(reinterpret_cast<const char *>(collect.data()), qsizetype(collect.size()))
                             + setTime));
    // E, A and Y also occur above as device answers; here our own writer makes them, given nothing
    // but the code.
    for (uint8_t code : {'E', 'A', 'Y', 'U', 'C', '['})
        seeds.push_back(seed(0, 0x3F, ourFrame(code)));
    return seeds;
}
