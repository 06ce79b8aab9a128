#pragma once

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

#include "app/shell/MainWindow.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "support/ModalDriver.h"

// A main window as the program makes it, without its start-up questions: "IniProg.ini" says the start-up
// dialog need not ask, so it shows as a plain splash and closes by itself once the window is initialised.
// The instance locks go to a folder of the test's own, power events to nothing, and the sensors plug-in is
// looked for under the given base name (relative to the test's folder).
inline std::unique_ptr<MainWindow> makeShellWindow(const QString &sensorsPlugin
                                                   = QStringLiteral("KvlSensors"))
{
    static QTemporaryDir instanceDir;
    const QString ini = SProgramSettings::filePath();
    QDir().mkpath(QFileInfo(ini).path());
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("askAgain"), 1);
    }
    ModalDriver splash;
    splash.answerWith([](QWidget *) {});
    ShellServices services;
    services.powerEvents = std::make_unique<IPowerEvents>();
    services.instanceFolder = instanceDir.path();
    services.sensorsPlugin = sensorsPlugin;
    auto window = std::make_unique<MainWindow>(std::move(services));
    // The page that the job restored at start brought to the front has named itself in the status bar;
    // the tests look for their own words there.
    window->statusBar()->clearMessage();
    return window;
}
