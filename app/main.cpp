#include <QApplication>

#include "app/shell/GuiFunctions.h"
#include "app/shell/MainWindow.h"
#include "app/shell/TarnResources.h"
#include "app/shell/TerminationSignals.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TerminationSignals termination;
    initTarnResources();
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
        result = app.exec();
    }
    return result;
}
