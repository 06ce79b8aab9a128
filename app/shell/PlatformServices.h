#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include "tarn2app_export.h"

class InstanceSlots;

// Opens a document or web page in the desktop's default viewer. Tests put a recorder in its place.
class TARN2APP_EXPORT IDesktopOpener
{
public:
    virtual ~IDesktopOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

class TARN2APP_EXPORT SystemDesktopOpener : public IDesktopOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

// Starts a program detached from this one. Tests put a recorder in its place: they never spawn.
class TARN2APP_EXPORT IProcessStarter
{
public:
    virtual ~IProcessStarter() = default;
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               const QString &workingDir)
        = 0;
};

class TARN2APP_EXPORT SystemProcessStarter : public IProcessStarter
{
public:
    bool startDetached(const QString &program, const QStringList &arguments,
                       const QString &workingDir) override;
};

// Restarts the program: gives back its instance slot (when given) so that the new copy takes the same
// number, asks the application to quit (the main window saves as it closes) and starts the program's
// own executable again, detached, with the same arguments and working folder. The result is the
// starter's.
TARN2APP_EXPORT bool restartProgram(InstanceSlots *instanceSlots, IProcessStarter &starter);
