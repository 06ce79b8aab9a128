// The discovery adapter's answer path: datagrams of any content, one at a time, decoded by the adapter
// and turned into devices, changes, rejections and resets as the device panel receives them. The input
// is a run of datagrams, each a 16-bit little-endian length and its bytes (the last takes what is left).
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "qtcommon/devicelink/HylDuzudAdapter.h"

namespace {

volatile uint64_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HylDuzudAdapter adapter;
    QObject::connect(&adapter, &HylDuzudAdapter::deviceFound, [](std::shared_ptr<HylDevice> d) {
        if (!d)
            std::abort();
        g_sink = g_sink + d->serial() + d->netHostInfo().ipAddress().toInt() + d->friendlyName().size();
    });
    QObject::connect(&adapter, &HylDuzudAdapter::deviceChanged, [](std::shared_ptr<HylDevice> d) {
        if (!d)
            std::abort();
        g_sink = g_sink + d->serial();
    });
    QObject::connect(&adapter, &HylDuzudAdapter::error, [](QString text) { g_sink = g_sink + text.size(); });
    QObject::connect(&adapter, &HylDuzudAdapter::deviceReset,
                     [](KvlMacAddr mac) { g_sink = g_sink + mac.octets()[5]; });

    size_t pos = 0;
    uint32_t iface = 0;
    while (pos + 2 <= size) {
        size_t length = size_t(data[pos]) | (size_t(data[pos + 1]) << 8);
        pos += 2;
        if (length > size - pos)
            length = size - pos;
        adapter.takeDatagram(data + pos, length, iface++);
        pos += length;
    }
    return 0;
}
