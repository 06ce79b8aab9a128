#pragma once

#include <QString>

#include <memory>

#include "common/KvlLog.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtgui/job/TarnJob.h"

// For the targets that load job files: Qt's and the program's messages go nowhere (every unreadable value is
// a warning line: thousands an input would be most of the run), the paths a job is named by (neither is
// written), and the seed: a job file as the program writes it.
inline void kvlFuzzJobQuiet(const char *name)
{
    kvlFuzzQtApplication(name);
    static const bool silent = (KvlLog::setHandler([](const KvlLogRecord &) {}), true);
    (void)silent;
}

// The job's file, "LastJob.ini", and a file that is not there.
inline const QString &kvlFuzzJobPath()
{
    static const QString path = kvlFuzzFolder() + "/LastJob.ini";
    return path;
}

inline const QString &kvlFuzzNewJobPath()
{
    static const QString path = kvlFuzzFolder() + "/never-written.ini";
    return path;
}

// Whether every key of the values read first reads the same in those read after a save (both sorted by key),
// but for the keys `left` says were left to change.
template<typename Left>
bool kvlFuzzKeysKept(const KvlSettingsFile::Values &before, const KvlSettingsFile::Values &after, Left left)
{
    auto it = after.cbegin();
    for (auto was = before.cbegin(); was != before.cend(); ++was) {
        while (it != after.cend() && it.key() < was.key())
            ++it;
        if (!left(was.key()) && !(it != after.cend() && it.key() == was.key() && it.value() == was.value()))
            return false;
    }
    return true;
}

// Two channels (one with its network settings and an alias), a trigger and replay files.
inline KvlFuzzSeed kvlFuzzJobSeed()
{
    TarnJob job(false, QString(), 1);
    KvlNetHostInfo net(KvlIpAddr("10.0.0.11"));
    job.setChannelDevices(
        {HylDeviceId(HylDeviceType(5), 101, net, "north"), HylDeviceId(HylDeviceType(16), 7)});
    auto trigger = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    trigger->setThreshold(-20);
    job.setTriggers({trigger});
    job.setReplayFiles({QStringLiteral("/data/a.wav"), QStringLiteral("/data/b b.txt")});
    const QByteArray bytes = job.bytesToSave(kvlFuzzNewJobPath());
    return KvlFuzzSeed(bytes.begin(), bytes.end());
}
