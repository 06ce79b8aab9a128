// The blocking FTP client's listing reader (getListFTP on a fetched listing): lines read by the device
// kind's way of dating its recordings, into the file and folder lists.
// kvl-fuzz: links KvlQtCommon Qt6::Core Qt6::Network
#include <cstdlib>

#include "fuzz/FtpListingSeeds.h"
#include "fuzz/FuzzSeeds.h"
#include "qtcommon/ftp/CFtpProc.h"

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    for (uint8_t kind = 0; kind < 3; ++kind)
        for (const std::string &listing : kvlListingSeeds()) {
            KvlFuzzSeed seed{kind};
            kvlFuzzAppend(seed, kvlFuzzSeedFromText(listing));
            seeds.push_back(seed);
        }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Byte 0: the device kind (0 to 3; 3 lists no files) and whether the date bounds are set.
    static CFtpProc *bounded = [] {
        auto *p = new CFtpProc;
        p->setDTBegin(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
        p->setDTEnd(QDateTime(QDate(2026, 12, 31), QTime(0, 0), Qt::UTC));
        p->setSBegin(QStringLiteral("ABCD1234_20260101_000000"));
        p->setSEnd(QStringLiteral("ABCD1234_20261231_000000"));
        p->setSBeginDate(QStringLiteral("20260101"));
        p->setSEndDate(QStringLiteral("20261231"));
        return p;
    }();
    static CFtpProc *unbounded = new CFtpProc;
    CFtpProc *proc = (data[0] & 4) ? bounded : unbounded;
    const std::string listing(reinterpret_cast<const char *>(data + 1), size - 1);
    proc->readListing(listing, DEV_TYPE(data[0] & 3));
    volatile qsizetype n = proc->filesList().size() + proc->dirsList().size();
    (void)n;
    return 0;
}
