#include "app/shell/PlatformServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>

#include "app/common/InstanceSlots.h"

bool SystemDesktopOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool SystemProcessStarter::startDetached(const QString &program, const QStringList &arguments,
                                         const QString &workingDir)
{
    return QProcess::startDetached(program, arguments, workingDir);
}

bool restartProgram(InstanceSlots *instanceSlots, IProcessStarter &starter)
{
    if (instanceSlots)
        instanceSlots->release();
    QCoreApplication::quit();
    // The executable's own path, not argv[0]: that may be relative or a bare name found on the PATH.
    return starter.startDetached(QCoreApplication::applicationFilePath(),
                                 QCoreApplication::arguments().mid(1), QDir::currentPath());
}
