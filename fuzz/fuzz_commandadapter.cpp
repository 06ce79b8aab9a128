// The command channel's reading path: what a device sends, cut into reads of any size, handled the way
// the adapter handles reads from its socket, inside and outside scan mode, with scan mode switched on and
// off between reads. The channel has no transport here, so nothing is sent; every answer it emits must
// carry a payload, and it must stay inside its rings whatever arrives.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::SerialPort
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzSeeds.h"
#include "qtcommon/devicelink/HylCommandAdapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzQtApplication("fuzz_commandadapter");
    if (size < 2)
        return 0;
    // Byte 0: bit 0 scan mode at the start, bits 1 to 7 the scan mask (0x80 read as bit 7 of the mask);
    // byte 1: bits 0 to 5 the read size, bit 6 varying read sizes, bit 7 scan mode toggled every 3 reads.
    const bool scanAtStart = (data[0] & 1) != 0;
    const auto mask = int8_t(data[0] & 0xFE);
    const unsigned readBase = 1u + (data[1] & 0x3F);
    const bool varyReads = (data[1] & 0x40) != 0;
    const bool toggleScan = (data[1] & 0x80) != 0;
    data += 2;
    size -= 2;

    HylCommandAdapter adapter(HylConnectionType(2));
    unsigned answers = 0;
    QObject::connect(&adapter, &HylCommandAdapter::commandResponse,
                     [&answers](std::shared_ptr<const HylControlMsgPayload> payload) {
                         if (!payload)
                             std::abort();
                         ++answers;
                     });
    bool scan = scanAtStart;
    adapter.setDataScanConf(scan ? 250 : 0, scan ? mask : int8_t(0));

    size_t offset = 0;
    unsigned readNo = 0;
    while (offset < size) {
        size_t count = varyReads ? 1 + (readBase * 7 + readNo * 13) % (readBase + 1) : readBase;
        // Now and then a read as large as a whole data-collect answer or more.
        if (varyReads && readNo % 5 == 4)
            count = size - offset;
        if (count > size - offset)
            count = size - offset;
        adapter.processReceived(data + offset, count);
        offset += count;
        ++readNo;
        if (toggleScan && readNo % 3 == 0) {
            scan = !scan;
            adapter.setDataScanConf(scan ? 250 : 0, scan ? mask : int8_t(0));
        }
    }
    adapter.setDataScanConf(0, 0);
    volatile unsigned seen = answers;
    (void)seen;
    return 0;
}
