#pragma once

#include <QString>

#include <memory>

#include "tarn2app_export.h"

class QLockFile;

// The number of this running copy of the program, 1 when it runs alone; fixed at start-up
// (InstanceSlots::acquire) and given to every job the program makes.
TARN2APP_EXPORT extern int instanceNumber;

// Numbers the running copies of the program by lock files "instance-N.lock" in a folder (by default the
// user's runtime folder): acquire() takes the lowest free N and holds it until release() or destruction.
// A lock left by a process that died is taken over, so numbers are reused and never shared.
class TARN2APP_EXPORT InstanceSlots
{
public:
    explicit InstanceSlots(QString folder = defaultFolder());
    ~InstanceSlots();
    InstanceSlots(const InstanceSlots &) = delete;
    InstanceSlots &operator=(const InstanceSlots &) = delete;

    // The slot now held (taking one when none is held yet), or 0 when no slot up to kMaxSlots could be
    // taken (the folder cannot be written).
    int acquire();
    // Gives the slot back, so a program started next may take it.
    void release();
    int slot() const { return m_slot; }

    // The runtime folder, else the temporary folder, + "/" + the program's base name.
    static QString defaultFolder();
    static constexpr int kMaxSlots = 256;

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    int m_slot = 0;
};
