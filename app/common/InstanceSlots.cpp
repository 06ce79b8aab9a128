/*
 * Numbers running copies of the program through lock files. acquire tries the numbers upwards, and
 * the QLockFile kept in m_lock is itself the claim; m_slot is that lock's number, and 0 whenever
 * m_lock is empty. release ends both together.
 */
#include "app/common/InstanceSlots.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include "common/KvlLog.h"

int instanceNumber = 1;

InstanceSlots::InstanceSlots(QString folder)
    : m_folder(std::move(folder))
{}

InstanceSlots::~InstanceSlots()
{
    release();
}

QString InstanceSlots::defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

int InstanceSlots::acquire()
{
    if (m_lock)
        return m_slot;
    if (!QDir().mkpath(m_folder)) {
        KVL_WARNING("instance") << "cannot make the folder of the instance locks " << m_folder.toStdString();
        return 0;
    }
    for (int n = 1; n <= kMaxSlots; ++n) {
        auto lock
            = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("instance-%1.lock").arg(n)));
        // A lock is stale only when its process is gone, never by age: a copy may run for months.
        lock->setStaleLockTime(0);
        // No waiting: a number another copy holds is passed over at once, so with 1 and 2 taken
        // the next copy gets 3.
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
            m_slot = n;
            return n;
        }
        // These errors are not another copy's claim and would likely recur for every number, so
        // the search stops.
        if (lock->error() == QLockFile::PermissionError || lock->error() == QLockFile::UnknownError) {
            KVL_WARNING("instance") << "cannot take an instance lock in " << m_folder.toStdString();
            return 0;
        }
    }
    return 0;
}

void InstanceSlots::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    m_slot = 0;
}
