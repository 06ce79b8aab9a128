// The array device's job configuration file: text of any content, delivered in pieces of any size, goes
// through the adapter's reading. The first bytes choose the piece sizes. However the file was cut, the
// members and settings must be those of the whole text read at once.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::WebSockets Qt6::Core5Compat
#include <algorithm>
#include <cstdlib>

#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzSeeds.h"
#include "qtcommon/devicelink/HylQvrCommandAdapter.h"

namespace {

constexpr size_t kSetupBytes = 3;

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    const std::string setup("\x05\x11\x02", kSetupBytes);
    return {
        kvlFuzzSeedFromText(setup
                            + "$AUX_PIN=0\r\n$LOG_START_TIME=5\r\n$FFT_REF_LEVEL=-120\r\n"
                              "$ARRAY_LOG_START_TIME=7\r\n$WAVE_GAIN =10\r\n$ARRAY_SERIALS=101,102,101,\r\n"),
        kvlFuzzSeedFromText(setup + "$ARRAY_SERIALS\n$ARRAY_SERIALS=,,99999999999, 7\n$WAVE_BIT_DEPTH=16\n")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kSetupBytes)
        return 0;
    kvlFuzzQtApplication("fuzz_qvrconfig");
    static HylQvrCommandAdapter adapter;
    adapter.setSerial(700);
    const QByteArray text(reinterpret_cast<const char *>(data + kSetupBytes), qsizetype(size - kSetupBytes));

    std::vector<HylDeviceId> ids;
    HylJobSettings settings = adapter.jobSettings();
    HylQvrCommandAdapter::readConfigText(text, 700, ids, settings);

    qsizetype at = 0;
    for (size_t i = 0; at < text.size(); ++i) {
        const qsizetype n = std::max<qsizetype>(1, data[i % kSetupBytes]);
        adapter.takeConfigBytes(text.mid(at, n));
        at += n;
    }
    adapter.finishConfigRead(false);

    if (adapter.devIdList().size() != ids.size() || adapter.hylDeviceList().size() != ids.size())
        std::abort();
    for (size_t i = 0; i < ids.size(); ++i)
        if (!(adapter.devIdList()[i] == ids[i]) || std::count(ids.begin(), ids.end(), ids[i]) != 1)
            std::abort();
    if (!(adapter.jobSettings() == settings))
        std::abort();
    return 0;
}
