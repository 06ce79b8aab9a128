// Seeds of fuzz_duzud: answers as a device writes them (the test encoder), one or several datagrams,
// with a broken CRC, cut short, and two frames in one datagram.
// kvl-fuzz: links HyIface KvlCommon Qt6::Core
// kvl-fuzz: support DuzudEncoder ControlEncoder
#include <QByteArray>

#include "fuzz/FuzzSeeds.h"
#include "support/DuzudEncoder.h"

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    DuzudEncoder::NetSettings s;
    s.deviceType = 7;
    s.serial = 4321;
    s.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    s.addressMode = 1;
    s.ip = 0xC0A80001;
    s.mask = 0xFFFFFF00;
    s.gateway = 0xC0A800FE;
    s.dns = 0x08080808;
    const QByteArray w = DuzudEncoder::networkAnswer(s);
    const QByteArray x = DuzudEncoder::changeNetworkAnswer(s, 0);
    const QByteArray y = DuzudEncoder::resetAnswer(s.mac);
    QByteArray badCrc = w;
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x5A);
    return {
        kvlFuzzDatagrams<QByteArray>({w}),
        kvlFuzzDatagrams<QByteArray>({x}),
        kvlFuzzDatagrams<QByteArray>({y}),
        kvlFuzzDatagrams<QByteArray>({DuzudEncoder::changeNetworkAnswer(s, 3)}),
        kvlFuzzDatagrams<QByteArray>({w, x, y}),
        kvlFuzzDatagrams<QByteArray>({badCrc, w}),
        kvlFuzzDatagrams<QByteArray>({w.left(10), w}),
        kvlFuzzDatagrams<QByteArray>({w + x}),
        kvlFuzzDatagrams<QByteArray>({"noise" + y}),
    };
}
