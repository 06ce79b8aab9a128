// A TCP address enquiry's answer: bytes of any content, cut into reads of any size, collected by the
// enquiry until a whole control frame is there and turned into a device record. The first byte chooses
// the read size; the rest is what the peer sends.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "qtcommon/devicelink/CTcpSocProc.h"

namespace {

volatile uint64_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = data[0] ? data[0] : size;
    ++data;
    --size;
    CTcpSocProc enquiry(nullptr, QHostAddress(QStringLiteral("127.0.0.1")), 1000, 'E');
    int found = 0;
    QObject::connect(&enquiry, &CTcpSocProc::deviceFound, [&found](std::shared_ptr<HylDevice> d) {
        if (!d)
            std::abort();
        ++found;
        g_sink = g_sink + d->serial() + d->firmwareVer().size() + d->friendlyName().size();
    });
    bool over = false;
    for (size_t at = 0; at < size && !over; at += piece)
        over = enquiry.takeAnswer(data + at, std::min(piece, size - at));
    if (found > 1)
        std::abort(); // one enquiry, at most one device
    return 0;
}
