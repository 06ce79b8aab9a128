// Seeds of fuzz_duzudadapter: answers to W, X and Y as a device writes them (the test encoder), with
// every rejection code, two in one datagram and one cut short.
// kvl-fuzz: links HyIface KvlCommon Qt6::Core
// kvl-fuzz: support DuzudEncoder ControlEncoder
#include <QByteArray>

#include "fuzz/FuzzSeeds.h"
#include "support/DuzudEncoder.h"

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    DuzudEncoder::NetSettings s;
    s.deviceType = 16;
    s.serial = 4321;
    s.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    s.ip = 0xC0A80001;
    s.mask = 0xFFFFFF00;
    const QByteArray w = DuzudEncoder::networkAnswer(s);
    std::vector<KvlFuzzSeed> seeds
        = {kvlFuzzDatagrams<QByteArray>({w}), kvlFuzzDatagrams<QByteArray>({w + w}),
           kvlFuzzDatagrams<QByteArray>({w.left(9), w.mid(9)}),
           kvlFuzzDatagrams<QByteArray>({DuzudEncoder::resetAnswer(s.mac)})};
    for (int16_t code : {0, 1, 4, 6, -1, 9})
        seeds.push_back(kvlFuzzDatagrams<QByteArray>({DuzudEncoder::changeNetworkAnswer(s, code)}));
    return seeds;
}
