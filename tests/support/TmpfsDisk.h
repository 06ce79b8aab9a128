#pragma once

// A disk that really fills: a small tmpfs mounted on a folder in a mount namespace of its own, for as long as
// one program runs in it. Root makes the namespace directly, anyone else through a user namespace that maps
// the caller to root inside (`unshare -rm`). The mount is private to the namespace (unshare's default), so
// nothing outside sees it, and it goes with the program: what the program wants kept, it copies out of it.
// Unlike a file-size limit (FullDisk.h), the system fills the disk a page at a time, as a real one does.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace TmpfsDisk {

// Runs program with arguments while a tmpfs of `bytes` (whole pages) is mounted on `folder`, an existing
// folder. Returns the program's exit code; -1 when it did not run to its end. What it and the set-up wrote
// (both channels) goes to *output.
inline int run(const QString &folder, qint64 bytes, const QString &program, const QStringList &arguments,
               QByteArray *output = nullptr)
{
    QStringList args{geteuid() == 0 ? "-m" : "-rm",
                     "sh",
                     "-c",
                     "mount -t tmpfs -o size=\"$1\" kvl-test-disk \"$2\" || exit 125; shift 2; exec \"$@\"",
                     "sh",
                     QString::number(bytes),
                     folder,
                     program};
    args += arguments;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("unshare", args);
    const bool ended = p.waitForStarted(30000) && p.waitForFinished(300000);
    if (output)
        *output = p.readAll();
    if (!ended) {
        p.kill();
        p.waitForFinished(30000);
    }
    return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Whether this machine lets a test make such a disk (user namespaces or root, and tmpfs mounts in them).
inline bool isAvailable(const QString &folder)
{
    return run(folder, 4096, "true", {}) == 0;
}

} // namespace TmpfsDisk
