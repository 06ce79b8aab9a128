/*
 * Picks and loads the application's style sheet from compiled-in resources, registering them first
 * so that their paths can be opened.
 */
#include "app/shell/TarnResources.h"

#include <QFile>

#include "app/common/GuiFunctions.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerTarnResources()
{
    Q_INIT_RESOURCE(tarn2res);
}

void initTarnResources()
{
    // The static's initialiser runs only on the first call; the comma expression gives the void
    // call a value to store.
    static const bool registered = (registerTarnResources(), true);
    Q_UNUSED(registered);
}

QString styleSheetPath(int theme)
{
    return theme == ColorThemeDark ? QStringLiteral(":/res/tarnstylesheet_dark.qss")
                                   : QStringLiteral(":/res/tarnstylesheet.qss");
}

QString loadStyleSheet(int theme)
{
    initTarnResources();
    QFile file(styleSheetPath(theme));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}
