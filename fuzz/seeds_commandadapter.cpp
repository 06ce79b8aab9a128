// Seeds of fuzz_commandadapter: answers as a device writes them (the test encoders), alone and back to
// back, data-collect answers large and small with and without the next-at-once bit, in and out of scan
// mode and cut into reads of several sizes.
// kvl-fuzz: links HyIface KvlCommon Qt6::Core
// kvl-fuzz: support ControlEncoder DataCollectEncoder
#include <QByteArray>

#include "fuzz/FuzzSeeds.h"
#include "support/ControlEncoder.h"
#include "support/DataCollectEncoder.h"

using namespace ControlEncoder;

namespace {

QByteArray bytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    const Enquiry e = sampleEnquiry(5);
    const QByteArray enquiry = frame('E', enquiryPayload(e));
    const QByteArray setTime = frame('A', setTimePayload(1700000000));
    LevelTrigger t;
    t.trigNum = 2;
    const QByteArray trigger = frame('S', triggerSetupPayload(3, levelTriggerRecord(t)));
    const QByteArray undecodable = frame('S', QByteArray("\x00\x09\x00", 3));

    DcWaveBlock wave;
    wave.samples.assign(3 * 1024, 0x21);
    const QByteArray small = bytes(DataCollectEncoder().humidity(400).temperature(215).frame());
    const QByteArray large = bytes(DataCollectEncoder().wave(wave).wavTime(5, 1700000000).frame());
    const QByteArray more = bytes(DataCollectEncoder().humidity(1).nextAtOnce().frame());

    // Mode byte: bit 0 scan mode, bits 1-7 the mask; reads byte: size, varying, toggling.
    return {
        kvlFuzzSeedAfter(0x00, 0x3F, enquiry + setTime),
        kvlFuzzSeedAfter(0x00, 0x05, enquiry + trigger + undecodable),
        kvlFuzzSeedAfter(0x01, 0x3F, setTime),
        kvlFuzzSeedAfter(0x01 | 0x20, 0x7F, large + large + setTime + large),
        kvlFuzzSeedAfter(0x01 | 0x30, 0x3F, small + small + more + small),
        kvlFuzzSeedAfter(0x01 | 0x20, 0xC7, large + enquiry + large + small),
        kvlFuzzSeedAfter(0x01 | 0x80, 0x40 | 0x10, more + setTime + more + more),
        kvlFuzzSeedAfter(0x00, 0x80 | 0x3F, small + enquiry + large + setTime),
    };
}
