// Settings records loaded from an INI file (a job file or the program's settings file, which users edit
// by hand): every record kind is loaded from its group, then saved again. A value of any text must give
// a record, never a crash or an exception out of a load. All of it in memory, as the program reads a file.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core
//
// Allocation stacks unwound in full (the tests' setting) and the default quarantine of 256 MB, which made
// every input's memory fresh pages, held a run to a sixth of its rate: stacks are taken by frame pointers and
// not kept with the allocations, and a few inputs' frees stay poisoned, as for the job file target. Every
// access is still checked; a failing input replays with full stacks under the tests' settings.
// kvl-fuzz: asan fast_unwind_on_malloc=1:malloc_context_size=0:quarantine_size_mb=4
// kvl-fuzz: asan allocator_release_to_os_interval_ms=-1:max_malloc_fill_size=0
#include <QCoreApplication>

#include <cstdlib>
#include <functional>

#include "fuzz/FuzzSeeds.h"
#include "qtcommon/settings/CChartsSettings.h"
#include "qtcommon/settings/CClickDetectSettings.h"
#include "qtcommon/settings/CIRFilterPar.h"
#include "qtcommon/settings/CImpDetectSettings.h"
#include "qtcommon/settings/CLogSettings.h"
#include "qtcommon/settings/CReferencesSettings.h"
#include "qtcommon/settings/CSELSettings.h"
#include "qtcommon/settings/CServerStreamSettings.h"
#include "qtcommon/settings/CSignalPowerSettings.h"
#include "qtcommon/settings/KvlSettingsFile.h"
#include "qtcommon/settings/TarnDeviceSettings.h"
#include "qtcommon/settings/TarnJobDetails.h"

namespace {

// Diagnostics of skipped entries would flood the run; a fatal message must still end it.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

// Saves (save = true) or loads every record kind from settings, each in a group of its own.
void everyRecord(KvlSettingsMap &settings, bool save)
{
    auto both = [&](auto &record, const QString &group) {
        if (save)
            record.save(&settings, group);
        else
            record.load(&settings, group);
    };
    CLogSettings log;
    both(log, "Log");
    CSELSettings sel;
    both(sel, "SEL");
    CImpDetectSettings imp;
    both(imp, "ImpDetect");
    CClickDetectSettings click;
    both(click, "ClickDetect");
    CChartsSettings charts;
    both(charts, "Charts");
    CReferencesSettings refs;
    both(refs, "References");
    CSignalPowerSettings power;
    both(power, "SignalPower");
    TarnJobDetails details;
    both(details, "JobDetails");
    CIRFilterPar filter;
    CServerStreamSettings server;
    TarnDeviceSettings device;
    if (save) {
        filter.save(&settings, "Filter", "Audio");
        server.save(&settings, "Server", true);
        server.saveInstance(&settings, "Server", true);
        device.setTag(std::make_shared<HylWavSampleRateTag>(512000u));
        device.setTag(std::make_shared<HylLogStartTimeTag>(-5));
        device.setTag(std::make_shared<GtnSubnetTag>(0xFFFFFF00u));
        device.setTag(std::make_shared<GtnDeviceListTag>(std::vector<uint16_t>{1, 2, 3}));
        device.setTag(std::make_shared<GtnDeviceIpListTag>(std::vector<uint32_t>{0x0A000001u, 0x0A000002u}));
        settings.beginGroup("Device_1234");
        device.save(&settings);
        settings.endGroup();
        device.saveJobMap(&settings, "JobMap_1234");
    } else {
        filter.load(&settings, "Filter", "Audio");
        server.load(&settings, "Server", true);
        server.loadInstance(&settings, "Server", true);
        settings.beginGroup("Device_1234");
        device.load(&settings);
        settings.endGroup();
        device.loadJobMap(&settings, "JobMap_1234");
        // What was loaded must save again.
        KvlSettingsMap again;
        log.save(&again, "Log");
        device.saveJobMap(&again, "JobMap_1234");
        server.save(&again, "Server", true);
        details.save(&again, "JobDetails");
        refs.save(&again, "References");
    }
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qInstallMessageHandler(quietHandler);
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    setUp();
    KvlSettingsMap settings;
    everyRecord(settings, true);
    const QByteArray bytes = KvlSettingsFile().merged(settings.values(), false, {});
    return {KvlFuzzSeed(bytes.begin(), bytes.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    KvlSettingsMap settings(KvlSettingsFile::fromBytes(input, QStringLiteral("input.ini")).values());
    everyRecord(settings, false);
    return 0;
}
