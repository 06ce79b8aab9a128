#pragma once

#include <QDBusConnection>
#include <QObject>

#include "tarn2app_export.h"

// The platform's power events as the main window hears them: off() before the computer suspends (the
// job's connection should be dropped), on() once it has resumed. GUI thread.
class TARN2APP_EXPORT IPowerEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void off();
    void on();
};

// Power events from systemd-logind's PrepareForSleep(bool) signal on the given bus (the system bus by
// default): true is off(), false is on(). Without the bus or logind it stays silent. Linux has no
// display-state event like the one the job's connection watch also follows, so only sleep counts.
class TARN2APP_EXPORT LogindPowerEvents : public IPowerEvents
{
    Q_OBJECT
public:
    explicit LogindPowerEvents(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    // Whether the signal is subscribed to (the bus is there).
    bool isListening() const { return m_listening; }

    static constexpr const char *kService = "org.freedesktop.login1";
    static constexpr const char *kPath = "/org/freedesktop/login1";
    static constexpr const char *kInterface = "org.freedesktop.login1.Manager";
    static constexpr const char *kSignal = "PrepareForSleep";

private slots:
    void handlePrepareForSleep(bool start);

private:
    bool m_listening = false;
};
