#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

// For fuzz targets that drive Qt objects: Qt's own messages go nowhere (a fatal one still aborts, so
// libFuzzer keeps the input), and one application object serves every input of the run.
inline void kvlFuzzQtApplication(const char *name)
{
    static const bool quiet
        = (qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
               if (type == QtFatalMsg) {
                   std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
                   std::abort();
               }
           }),
           true);
    (void)quiet;
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    static QCoreApplication app(argc, argv);
    (void)app;
}
