// Seeds of fuzz_serialanswer: enquiry answers as a device writes them, alone, split, behind stray
// bytes and behind an answer of another command, with a few rate counts and read sizes.
// kvl-fuzz: links HyIface KvlCommon Qt6::Core
// kvl-fuzz: support ControlEncoder
#include <QByteArray>

#include "fuzz/FuzzSeeds.h"
#include "support/ControlEncoder.h"

using namespace ControlEncoder;

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    const Enquiry e = sampleEnquiry(5);
    const QByteArray enquiry = frame('E', enquiryPayload(e));
    const QByteArray setTime = frame('A', setTimePayload(1700000000));
    const QByteArray stray("xy\x01z*E", 6);

    std::vector<KvlFuzzSeed> seeds;
    for (const QByteArray &stream : {enquiry, setTime + enquiry, stray + enquiry, setTime, stray}) {
        seeds.push_back(kvlFuzzSeedAfter(0x00, 0xFF, stream));
        seeds.push_back(kvlFuzzSeedAfter(0x0A, 0x06, stream));
        seeds.push_back(kvlFuzzSeedAfter(0x0F, 0x00, stream));
    }
    return seeds;
}
