#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A fuzz target starts from inputs our own writers and encoders produce, so that libFuzzer begins inside
// the formats rather than having to discover magic words and lengths by chance. Each target defines
// kvlFuzzSeeds(); running the target with -write_seeds=<dir> writes them to <dir> and exits.
using KvlFuzzSeed = std::vector<uint8_t>;
std::vector<KvlFuzzSeed> kvlFuzzSeeds();

inline KvlFuzzSeed kvlFuzzSeedFromText(const std::string &text)
{
    return KvlFuzzSeed(text.begin(), text.end());
}

inline void kvlFuzzAppend(KvlFuzzSeed &to, const KvlFuzzSeed &bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// A seed of two option bytes that a target reads first, then a stream of bytes (any byte container).
template<class Bytes>
KvlFuzzSeed kvlFuzzSeedAfter(uint8_t first, uint8_t second, const Bytes &stream)
{
    KvlFuzzSeed seed{first, second};
    seed.insert(seed.end(), stream.begin(), stream.end());
    return seed;
}

// Appends one datagram as the datagram targets read their input: a 16-bit little-endian length, then
// the bytes (any byte container).
template<class Bytes>
void kvlFuzzAppendDatagram(KvlFuzzSeed &to, const Bytes &datagram)
{
    to.push_back(uint8_t(datagram.size()));
    to.push_back(uint8_t(datagram.size() >> 8));
    to.insert(to.end(), datagram.begin(), datagram.end());
}

// Several datagrams, one after the other, as one seed.
template<class Bytes>
KvlFuzzSeed kvlFuzzDatagrams(std::initializer_list<Bytes> datagrams)
{
    KvlFuzzSeed seed;
    for (const Bytes &datagram : datagrams)
        kvlFuzzAppendDatagram(seed, datagram);
    return seed;
}
