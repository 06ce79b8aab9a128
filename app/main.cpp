#include <QApplication>
#include <QTimer>

#include "app/common/ColorScheme.h"
#include "app/common/GuiFunctions.h"
#include "app/shell/AllocatorArenas.h"
#include "app/shell/MainWindow.h"
#include "app/shell/StartupStage.h"
#include "app/shell/TarnResources.h"
#include "app/shell/TerminationSignals.h"
#include "qtcommon/logging/KvlLogCategories.h"

int main(int argc, char *argv[])
{
    // Before any thread: the arenas are shared from the first allocation on.
    limitAllocatorArenas();
    // Before anything can log: every library line goes to its kvl.<area> category, so QT_LOGGING_RULES
    // and the message pattern govern all of the program's diagnostics.
    kvlRouteLogToQt();
    QApplication app(argc, argv);
    TerminationSignals termination;
    initTarnResources();
    ColorScheme::applyPalette();
    setColorThemeFromPlatform();
    int result = 0;
    {
        // The start-up dialog runs inside the constructor, before the style sheet is in force.
        MainWindow window;
        if (termination.isRequested()) {
            // Ended while the start-up dialog was up: save and leave without showing the window.
            window.close();
            return 0;
        }
        const QString sheet = loadStyleSheet(colorTheme);
        if (!sheet.isEmpty())
            app.setStyleSheet(sheet);
        window.show();
        QTimer::singleShot(0, &window, [] { announceStartupStage("shown"); });
        result = app.exec();
    }
    return result;
}
