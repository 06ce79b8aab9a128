// Seeds of fuzz_tcpenquiry: enquiry answers of every device record kind and a data-collect answer as a
// device writes them (the test encoder), whole and in small reads, behind noise.
// kvl-fuzz: links HyIface KvlCommon Qt6::Core
// kvl-fuzz: support ControlEncoder
#include <QByteArray>

#include "fuzz/FuzzSeeds.h"
#include "support/ControlEncoder.h"

using namespace ControlEncoder;

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    Enquiry e = sampleEnquiry(5, "HF-1");
    Enquiry g = e;
    g.devType = 8;
    g.record = gtnRecord(GTNRecord());
    Enquiry d = e;
    d.devType = 13;
    d.record = depotRecord(DepotRecord());
    std::vector<KvlFuzzSeed> seeds;
    for (uint8_t piece : {0, 1, 7})
        for (const QByteArray &answer :
             {frame('E', enquiryPayload(e)), frame('E', enquiryPayload(g)), frame('E', enquiryPayload(d)),
              frame('C', QByteArray(1, '\0')), QByteArray("xy*") + frame('E', enquiryPayload(e))}) {
            KvlFuzzSeed seed{piece};
            seed.insert(seed.end(), answer.begin(), answer.end());
            seeds.push_back(seed);
        }
    return seeds;
}
