#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

#include "app/common/ProgramSettings.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "support/ModalDriver.h"

// A main window with recorders in place of the platform (process starter, desktop opener, no power
// events) and an instance-lock folder of the test's own. The start-up dialog is answered by whatever
// ModalDriver the test has set up; makeSplashedWindow expects "Don't ask again" in the settings file, so
// the plain splash closes by itself.
//
//     MainWindowFixture::writeIni({{"askAgain", 1}});
//     MainWindowFixture::Recorders rec;
//     auto window = MainWindowFixture::makeSplashedWindow(rec);
namespace MainWindowFixture {

struct Recorders
{
    struct Starter : IProcessStarter
    {
        bool startDetached(const QString &program, const QStringList &, const QString &) override
        {
            programs << program;
            return true;
        }
        QStringList programs;
    };
    struct Opener : IDesktopOpener
    {
        bool openUrl(const QUrl &url) override
        {
            urls << url;
            return opens;
        }
        QList<QUrl> urls;
        bool opens = true; // what a desktop without a viewer says: false
    };
    Starter *starter = nullptr;
    Opener *opener = nullptr;
};

inline QTemporaryDir &instanceDir()
{
    static QTemporaryDir dir;
    return dir;
}

// adjust, when given, changes the services last (fakes of the network or power events, short timings).
inline std::unique_ptr<MainWindow> makeWindow(Recorders &rec, int splashDelayMs = 750,
                                              const std::function<void(ShellServices &)> &adjust = {})
{
    ShellServices services;
    auto starter = std::make_unique<Recorders::Starter>();
    auto opener = std::make_unique<Recorders::Opener>();
    rec.starter = starter.get();
    rec.opener = opener.get();
    services.starter = std::move(starter);
    services.opener = std::move(opener);
    services.powerEvents = std::make_unique<IPowerEvents>();
    services.instanceFolder = instanceDir().path();
    services.splashDelayMs = splashDelayMs;
    if (adjust)
        adjust(services);
    return std::make_unique<MainWindow>(std::move(services));
}

inline std::unique_ptr<MainWindow> makeSplashedWindow(Recorders &rec,
                                                      const std::function<void(ShellServices &)> &adjust = {})
{
    ModalDriver splash;
    splash.answerWith([](QWidget *) {});
    return makeWindow(rec, 750, adjust);
}

inline QString iniPath()
{
    return SProgramSettings::filePath();
}

// Replaces "IniProg.ini" by a file holding only these keys.
inline void writeIni(const QMap<QString, QVariant> &values)
{
    QFile::remove(iniPath());
    QDir().mkpath(QFileInfo(iniPath()).path());
    QSettings s(iniPath(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
}

} // namespace MainWindowFixture
