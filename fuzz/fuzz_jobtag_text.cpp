// Job settings tags from their text form ("$KEY_NAME=value"), as job and trigger files hold them.
// A tag that parses must write a text that parses again to the same tag (values above 2147483647
// excepted: the text form documents that they do not read back).
// kvl-fuzz: links HyIface KvlCommon
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "fuzz/FuzzSeeds.h"
#include "hyiface/device/HylJobSettingsTag.h"

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    // Every key's text as our own writer makes it, with a value that is not the default.
    const std::vector<std::shared_ptr<HylJobSettingsTag>> tags = {
        std::make_shared<HylWavSampleRateTag>(512000u),
        std::make_shared<HylLogStartTimeTag>(-17),
        std::make_shared<HylSpecRefTag>(-120),
        std::make_shared<GtnSubnetTag>(0xFFFFFF00u),
        std::make_shared<GtnDevTypeTag>(3),
        std::make_shared<GtnDeviceListTag>(std::vector<uint16_t>{1, 2, 65535}),
        std::make_shared<GtnDeviceIpListTag>(std::vector<uint32_t>{0xC0A80001u, 0x7F000001u}),
    };
    for (const auto &tag : tags)
        seeds.push_back(kvlFuzzSeedFromText(tag->toString()));
    for (const auto &[key, name] : HylJobSettingsTag::m_keyNames)
        seeds.push_back(kvlFuzzSeedFromText("$" + name + "=" + std::to_string(key)));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::shared_ptr<HylJobSettingsTag> tag;
    try {
        tag = HylJobSettingsTag::fromString(text);
    } catch (const std::invalid_argument &) {
        return 0; // documented: a value that is no number
    } catch (const std::out_of_range &) {
        return 0; // documented: a number outside int32
    }
    if (!tag)
        return 0;
    const std::string written = tag->toString();
    // Documented: an unsigned value above 2147483647 is written but does not read back.
    const std::string value = written.substr(written.find('=') + 1);
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos && value.size() >= 10
        && std::stoull(value) > 2147483647ull)
        return 0;
    const std::shared_ptr<HylJobSettingsTag> again = HylJobSettingsTag::fromString(written);
    if (!again || again->tagKey() != tag->tagKey() || again->toString() != written) {
        std::cerr << "text form does not read back: [" << written << "]" << std::endl;
        std::abort();
    }
    return 0;
}
