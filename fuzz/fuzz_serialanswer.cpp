// What a serial port brings back to the port checker: any bytes, cut into reads anywhere, between
// rate changes. Whatever arrives, the checker must end with exactly one report, the enquiry answer or
// "nothing found", once every rate has had its time-out; and an answer it reports must carry a payload.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network Qt6::SerialPort
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzSeeds.h"
#include "qtcommon/devicelink/HylSerialPortChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzQtApplication("fuzz_serialanswer");
    if (size < 2)
        return 0;
    // Byte 0: bits 0 to 2 the number of rates less one, bits 3 to 7 a time-out after every n-th read
    // (0: none until the end); byte 1: the read size less one.
    const unsigned rateCount = 1 + (data[0] & 7);
    const unsigned timeoutEvery = data[0] >> 3;
    const size_t readSize = 1 + data[1];
    data += 2;
    size -= 2;

    QList<unsigned int> rates;
    for (unsigned i = 0; i < rateCount; ++i)
        rates.append(9600u << i);
    // The port is never opened: what it "reads" comes from the input.
    HylSerialPortChecker checker(QStringLiteral("/nonexistent/fuzz-tty"), rates);
    unsigned reports = 0;
    QObject::connect(&checker, &HylSerialPortChecker::enquireResponse,
                     [&reports](std::shared_ptr<const HylEnquireCmd> resp, QString, uint32_t) {
                         if (!resp)
                             std::abort();
                         ++reports;
                     });
    QObject::connect(&checker, &HylSerialPortChecker::noDeviceResponse, [&reports](QString) { ++reports; });
    QTimer respTimer, writeTimer;

    size_t offset = 0;
    unsigned readNo = 0;
    while (offset < size) {
        const size_t count = readSize < size - offset ? readSize : size - offset;
        checker.processReceived(data + offset, count);
        offset += count;
        ++readNo;
        if (timeoutEvery && readNo % timeoutEvery == 0)
            checker.adapterTimeout(&respTimer, &writeTimer);
    }
    // Every rate's time-out, and one more: the checker must have reported by then.
    for (unsigned i = 0; i <= rateCount; ++i)
        checker.adapterTimeout(&respTimer, &writeTimer);
    if (reports != 1 || !checker.isFinished())
        std::abort();
    return 0;
}
