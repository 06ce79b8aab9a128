// The FTP client's listing parser: lines of a device's LIST answer (Unix or DOS form) read into entries,
// then the name and creation-time tests the listing applies, as the data connection does.
// kvl-fuzz: links KvlQtCommon Qt6::Core Qt6::Network
#include <cstdio>
#include <cstdlib>

#include "fuzz/FtpListingSeeds.h"
#include "fuzz/FuzzSeeds.h"
#include "qtcommon/ftp/QFtpDTP.h"

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    for (uint8_t now = 0; now < 2; ++now)
        for (const std::string &listing : kvlListingSeeds()) {
            KvlFuzzSeed seed{now};
            kvlFuzzAppend(seed, kvlFuzzSeedFromText(listing));
            seeds.push_back(seed);
        }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Byte 0 picks the present moment (the year of dates listed without one depends on it).
    static const QDateTime nows[] = {
        QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC),
        QDateTime(QDate(2027, 1, 1), QTime(0, 30), Qt::UTC),
        QDateTime(QDate(2028, 2, 29), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC),
    };
    const QDateTime &now = nows[data[0] & 3];
    static QFtpDTP *dtp = [] {
        auto *d = new QFtpDTP(nullptr);
        d->setTimeRange(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC),
                        QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC), false);
        return d;
    }();

    const QByteArray listing(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    qsizetype start = 0;
    while (start < listing.size()) {
        qsizetype end = listing.indexOf('\n', start);
        end = end < 0 ? listing.size() : end + 1;
        const QByteArray line = listing.mid(start, end - start);
        start = end;
        QUrlInfo info;
        if (!QFtpDTP::parseListLine(line, QStringLiteral("user"), &info, now))
            continue;
        volatile bool keep = QFtpDTP::passesNameTest(info) && dtp->passesTimeTest(info);
        (void)keep;
        volatile qint64 n = info.name().size() + info.size() + info.lastModified().toSecsSinceEpoch()
                            + QFtpDTP::createdFromName(info.name()).isValid();
        (void)n;
    }
    return 0;
}
