// Lines of a device's epoch stream (trigger activity), parsed as the epoch processor parses them off the
// network, then written as the epoch log writes them.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core
#include <cstdio>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "qtcommon/logging/SActiveTrigger.h"

namespace {

// A device's epoch line, formatted from its fields.
std::string deviceLine(const char *when, unsigned serial, unsigned epoch, const std::string &rest)
{
    // Room enough for these calls: a 19-character time and two 10-digit numbers make 53
    // characters. A longer time text would be cut silently by snprintf.
    char head[96];
    std::snprintf(head, sizeof head, "%s, SN%u, Epoch %u, ", when, serial, epoch);
    return head + rest;
}

// Gives the part after the epoch number: 17, 10, 2000, '>', 120 and 5 become "Seq 17, 10-2000 >
// 120dB, 5s".
std::string seqPart(unsigned seq, unsigned minHz, unsigned maxHz, char test, int dB, unsigned seconds)
{
    char text[96];
    std::snprintf(text, sizeof text, "Seq %u, %u-%u %c %ddB, %us", seq, minHz, maxHz, test, dB, seconds);
    return text;
}

// Drops Qt's messages except fatal ones, which are printed and then abort, so the fuzzer records
// the input as a crash.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::string lines = deviceLine("2025-03-01 10:00:00", 1234, 2, seqPart(17, 10, 2000, '>', 120, 5)) + "\n"
                        + deviceLine("2025-03-01 10:00:01", 1234, 2, seqPart(18, 10, 2000, '<', 95, 5)) + "\n"
                        + deviceLine("2025-03-01 10:00:09", 1234, 2, "Ended") + "\n";
    // These two have no closing newline; the first carries the largest 32-bit sequence number and
    // a negative level.
    return {kvlFuzzSeedFromText(lines),
            kvlFuzzSeedFromText(
                deviceLine("2026-12-13 23:59:59", 65535, 5, seqPart(4294967295u, 0, 256000, '>', -3, 65535))),
            kvlFuzzSeedFromText(deviceLine("1970-01-01 00:00:00", 1, 0, "Ended"))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The comma expression installs the handler during the static's initialisation, so once only,
    // on the first input.
    static const bool quiet = (qInstallMessageHandler(quietHandler), true);
    (void)quiet;
    // A fixed time rather than the clock keeps a replayed input's result the same.
    static const QDateTime stamp(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    // Splitting keeps empty pieces, so "a\n" gives "a" and an empty line, and an empty input still
    // parses one empty line.
    for (const QByteArray &line : input.split('\n')) {
        // Both constructors get the same line, but fromUtf8 puts replacement characters for
        // invalid bytes, so the two may parse different text; their results are not compared.
        const SActiveTrigger fromBytes(line, TrigType(1));
        const SActiveTrigger fromText(QString::fromUtf8(line), TrigType(1));
        volatile qsizetype n = fromBytes.logMes(stamp, 25, 1, 4).size() + fromText.logMes(25, 1, 4).size()
                               + fromBytes.mes().size();
        (void)n;
    }
    return 0;
}
