// Job settings tags from their wire form (the value part after key and length), as job set-up answers
// carry them: the two list tags, whose counts come from the device, and a scalar tag. What was read must
// write and read back to the same tag.
// kvl-fuzz: links HyIface KvlCommon
#include <cstdlib>
#include <iostream>

#include "fuzz/FuzzSeeds.h"
#include "hyiface/device/HylJobSettingsTag.h"

namespace {

// Serialize writes length + value; readers start after the length.
std::vector<uint8_t> wireValue(const HylJobSettingsTag &tag, size_t capacity)
{
    std::vector<uint8_t> buffer(capacity);
    uint64_t length = 0;
    tag.serialize(&length, buffer.data());
    if (length > capacity || length < 2)
        std::abort();
    return std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + static_cast<long>(length));
}

template<class Tag>
std::unique_ptr<Tag> read(const std::vector<uint8_t> &bytes)
{
    return std::unique_ptr<Tag>(Tag::create(bytes.data(), bytes.size()));
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    auto add = [&seeds](uint8_t kind, const HylJobSettingsTag &tag) {
        KvlFuzzSeed seed{kind};
        kvlFuzzAppend(seed, wireValue(tag, 4096));
        seeds.push_back(seed);
    };
    add(0, GtnDeviceListTag(std::vector<uint16_t>{101, 102, 103}));
    add(0, GtnDeviceListTag(std::vector<uint16_t>{7, 8}));
    add(1, GtnDeviceIpListTag(std::vector<uint32_t>{0xC0A80001u, 0xC0A80002u}));
    add(2, HylWavSampleRateTag(512000u));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<uint8_t> value(data + 1, data + size);
    switch (data[0] % 3) {
    case 0: {
        const auto tag = read<GtnDeviceListTag>(value);
        if (tag->deviceList().size() > value.size() / 2)
            std::abort();
        const auto again = read<GtnDeviceListTag>(wireValue(*tag, 8 + 2 * tag->deviceList().size()));
        if (again->deviceList() != tag->deviceList())
            std::abort();
        break;
    }
    case 1: {
        const auto tag = read<GtnDeviceIpListTag>(value);
        if (tag->addrList().size() > value.size() / 4)
            std::abort();
        const auto again = read<GtnDeviceIpListTag>(wireValue(*tag, 8 + 4 * tag->addrList().size()));
        if (again->addrList() != tag->addrList() || again->gtnAddr() != tag->gtnAddr())
            std::abort();
        break;
    }
    default: {
        const auto tag = read<HylWavSampleRateTag>(value);
        const auto again = read<HylWavSampleRateTag>(wireValue(*tag, 6));
        if (again->value() != tag->value())
            std::abort();
        break;
    }
    }
    return 0;
}
