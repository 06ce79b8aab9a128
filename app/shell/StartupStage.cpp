/*
 * Reports start-up progress by appending one line per call; the file is closed on return, which
 * flushes the line to it.
 */
#include "app/shell/StartupStage.h"

#include <QFile>

void announceStartupStage(const char *stage)
{
#ifdef KVL_STARTUP_STAGE_FILE
    const QString path = qEnvironmentVariable("KVL_STARTUP_STAGE_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        file.write(stage);
        file.write("\n");
    }
#else
    (void)stage;
#endif
}
