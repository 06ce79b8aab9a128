#pragma once

#include <QApplication>
#include <QByteArray>

// The one QApplication of a benchmark program that measures widgets, offscreen; made on first use.
inline void kvlBenchGuiApplication(const char *programName)
{
    static QApplication *app = [programName] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static QByteArray name(programName);
        static char *argv[] = {name.data(), nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}
