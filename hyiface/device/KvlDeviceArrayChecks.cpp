/*
 * Brings a secondary device's job settings, triggers and rates in line with an array's primary.
 * Each check makes at most one change and then returns false, so a further call is needed to reach
 * the next difference: job before triggers, WAV rate before FFT rate. Changes go through the
 * virtual setters of the checked record. Devices of the same type are compared by checkArray; for
 * different types checkArrayRates finds the corresponding rate through matchRate. compareDevLists
 * separately checks a member list against a list of devices.
 */
#include <cstdlib>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/KvlDevice.h"
#include "hyiface/protocol/HylTrigger.h"

namespace {

bool isKFamily(HylDeviceType type)
{
    return type == HYL_DEV_PELLOW || type == HYL_DEV_QVR;
}

// The rate of table that this record (now at current) should take to match the reference's rate.
int32_t matchRate(int32_t current, int32_t reference, const std::vector<SampRate> &table)
{
    for (SampRate x : table)
        if (int32_t(x) == reference)
            return reference;
    // Rates that have a counterpart in the other family.
    switch (reference) {
    // These pairs apply only when the table lacks the reference rate. They are not always the
    // nearest entry: by distance 128000 would become 120000, only 8000 away, and not 96000.
    case 48000:
        return 64000;
    case 96000:
        return 128000;
    case 64000:
        return 48000;
    case 128000:
        return 96000;
    default:
        break;
    }
    int32_t answer = reference;
    int64_t best = std::llabs(int64_t(current) - reference);
    for (SampRate x : table) {
        const int64_t distance = std::llabs(int64_t(reference) - int32_t(x));
        // The equal case matters. For reference 480000 and a current rate of 512000, best starts
        // at 32000 and the entry 512000 only ties with it; taking it returns the current rate, so
        // nothing is changed. Without the tie the answer would stay 480000, which m_rates does not
        // hold.
        if (distance <= best) {
            answer = int32_t(x);
            best = distance;
        }
    }
    return answer;
}

template<class Trigger>
bool sameKind(const HylTrigger &a, const HylTrigger &b)
{
    const auto *x = dynamic_cast<const Trigger *>(&a);
    const auto *y = dynamic_cast<const Trigger *>(&b);
    // A record not of the class its kind names counts as equal.
    return !x || !y || *x == *y;
}

bool triggerListsDiffer(const std::vector<std::shared_ptr<HylTrigger>> &mine,
                        const std::vector<std::shared_ptr<HylTrigger>> &theirs)
{
    if (mine.size() != theirs.size())
        return true;
    for (size_t i = 0; i < mine.size(); ++i) {
        const HylTrigger *a = mine[i].get();
        const HylTrigger *b = theirs[i].get();
        if (!a || !b) {
            if (a != b)
                return true; // an empty entry equals only an empty entry
            continue;
        }
        // An above and a below trigger share one class, so the kind has to be compared before the
        // values.
        if (a->testType() != b->testType())
            return true;
        bool equal = true;
        switch (a->testType()) {
        case TRIG_TEST_KIND_4:
            equal = sameKind<HylTrigger_4>(*a, *b);
            break;
        case TRIG_TEST_LEVEL_ABOVE:
        case TRIG_TEST_LEVEL_BELOW:
            equal = sameKind<HylTrigger_0_1>(*a, *b);
            break;
        case TRIG_TEST_BAND_ABOVE:
        case TRIG_TEST_BAND_BELOW:
            equal = sameKind<HylTrigger_5_6>(*a, *b);
            break;
        default:
            break;
        }
        if (!equal)
            return true;
    }
    return false;
}

} // namespace

bool KvlDevice::checkArray(const KvlDevice &reference, bool includeLogging, bool copyTriggers)
{
    // Through the virtual setter, so that an array device passes the change on to its members.
    HylJobSettings job = jobSettings();
    // checkSetupMap works on the local copy, so the record changes only through the setter below.
    if (!job.checkSetupMap(reference.jobSettings(), includeLogging)) {
        setJobSettings(job);
        return false;
    }
    const std::vector<std::shared_ptr<HylTrigger>> theirs = reference.triggers();
    // With copyTriggers false nothing is changed here, and the same call gives false again for as
    // long as the lists differ.
    if (triggerListsDiffer(triggers(), theirs)) {
        if (copyTriggers)
            setTriggers(theirs);
        return false;
    }
    return true;
}

bool KvlDevice::checkArrayRates(const KvlDevice &reference, bool includeLogging, bool copyTriggers)
{
    if (devType() == reference.devType())
        return checkArray(reference, includeLogging, copyTriggers);
    const std::vector<SampRate> *table = nullptr;
    if (isKFamily(reference.devType()))
        table = &m_rates;
    else if (isKFamily(devType()))
        table = &m_ratesK;
    else
        return true; // two hydrophone-family kinds share their rates

    const int32_t myWav = int32_t(jobSettings().wavRate());
    const int32_t refWav = int32_t(reference.jobSettings().wavRate());
    if (myWav != refWav) {
        const int32_t rate = matchRate(myWav, refWav, *table);
        // A rate that already corresponds, such as 64000 here against 48000 on the reference,
        // counts as agreement, and the check goes on to the FFT rate.
        if (rate != myWav) {
            HylJobSettings only;
            only.setWavRate(SampRate(rate));
            mergeJobSettings(only);
            return false;
        }
    }

    const int32_t myFft = int32_t(jobSettings().fftRate());
    const int32_t refFft = int32_t(reference.jobSettings().fftRate());
    if (myFft == refFft)
        return true;
    const int32_t rate = matchRate(myFft, refFft, *table);
    if (rate == myFft)
        return true;
    const float pointsBetween = float(FFT_Params_WAV.snapshot().ptsBtwFft);
    // The update time must be worked out from the old rate and accumulation count before either is
    // replaced. Moving from 96000 to 48000 then takes about half the accumulations for the same
    // time.
    const float updateSec
        = HylJobSettings::calcFftUpdateRate(float(jobSettings().fftAccum()), float(myFft), pointsBetween);
    HylJobSettings only;
    only.setFftRate(SampRate(rate));
    only.setFftAccum(HylJobSettings::calcAccumsPerUpdate(float(rate), updateSec, pointsBetween));
    // Rate and accumulation count go in with one merge, so the job does not hold the new rate with
    // the old count in between.
    mergeJobSettings(only);
    return false;
}

bool QvrDevice::compareDevLists(const std::vector<std::shared_ptr<HylDevice>> *devices) const
{
    // The test runs one way and by serial only: members 12 and 15 are found in a list of 12, 15
    // and 20, but not in a list of 12 alone. A null list counts as empty, so it passes only when
    // there is no member to look for.
    for (const auto &member : m_devList) {
        if (!member)
            continue;
        bool found = false;
        if (devices) {
            for (const auto &record : *devices) {
                if (record && record->serial() == member->serial()) {
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            return false;
    }
    return true;
}
