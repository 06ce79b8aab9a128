// Settings records loaded from an INI file (a job file or the program's settings file, which users edit
// by hand): every record kind is loaded from its group, then saved again. A value of any text must give
// a record, never a crash or an exception out of a load.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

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

const QString &folder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

QSettings::Format nullFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        "null", [](QIODevice &, QSettings::SettingsMap &) { return true; },
        [](QIODevice &, const QSettings::SettingsMap &) { return true; });
    return format;
}

// Saves (save = true) or loads every record kind from settings, each in a group of its own.
void everyRecord(QSettings &settings, bool save)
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
        // What was loaded must save again. The settings object is kept for the whole run and never
        // synced: a sync takes a lock file and two fdatasync calls (some 10 ms per input).
        static QSettings *again = new QSettings(folder() + "/again.null", nullFormat());
        log.save(again, "Log");
        device.saveJobMap(again, "JobMap_1234");
        server.save(again, "Server", true);
        details.save(again, "JobDetails");
        refs.save(again, "References");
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
    const QString path = folder() + "/seed.ini";
    {
        QSettings settings(path, QSettings::IniFormat);
        everyRecord(settings, true);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {KvlFuzzSeed(bytes.begin(), bytes.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    const QString path = folder() + "/input.ini";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QSettings settings(path, QSettings::IniFormat);
    everyRecord(settings, false);
    return 0;
}
