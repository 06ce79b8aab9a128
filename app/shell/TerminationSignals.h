#pragma once

#include <QObject>

#include "tarn2app_export.h"

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C in a terminal) into the desktop's close
// command on the GUI thread: the active modal window is rejected, then every top-level window is closed,
// so the main window saves its job and settings as when its close button is pressed.
// One per program, made after the application object.
class TARN2APP_EXPORT TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Whether the handlers are installed.
    bool isActive() const { return m_notifier != nullptr; }
    // Whether a signal came: the program entry then closes the main window instead of showing it.
    bool isRequested() const { return m_requested; }

signals:
    void received(int signalNumber);

private:
    void handleReadable();

    QSocketNotifier *m_notifier = nullptr;
    bool m_requested = false;
};
