// The array device's HTTP reply bodies: text of any content is read by key names. The member ids
// must be type-15 ids, each serial once, and a reply counts as known only with a serial above 0.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::WebSockets
#include <algorithm>
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "qtcommon/devicelink/HylQvrCommandAdapter.h"

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    return {
        kvlFuzzSeedFromText("{\"serialNumber\":\"700\",\"devs\":[{\"devSerial\":101},{\"devSerial\":102}]}"),
        kvlFuzzSeedFromText("{\"serialNumber\":\"700\",\"currentTime\":1700000000}"),
        kvlFuzzSeedFromText(
            "{\"serialNumber\":\"700\",\"wavSampRate\":64000,\"startTime\":0,\"wavBitDepth\":24,"
            "\"fftSampRate\":64000,\"fftRef\":-120,\"fftPts\":1024,\"fftProcType\":4}")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const HylQvrCommandAdapter::Reply r = HylQvrCommandAdapter::readReply(body);
    if (r.known() != (r.serialNumber > 0) || r.memberIdsSeen == false && !r.devIds.empty())
        std::abort();
    for (size_t i = 0; i < r.devIds.size(); ++i) {
        if (r.devIds[i].devType() != HylDeviceType(15))
            std::abort();
        if (std::count(r.devIds.begin(), r.devIds.end(), r.devIds[i]) != 1)
            std::abort();
    }
    if (r.wavSampRateSeen && r.wavSampRate > 0)
        (void)r.jobSettings();
    return 0;
}
