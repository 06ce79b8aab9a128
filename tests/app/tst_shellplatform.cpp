/*
 * Checks the services between the program and its desktop without building a main window: light or
 * dark look, numbered instance slots, restarting, and sleep signals from logind. The outside world
 * is replaced in each case, by a palette set on the application, a temporary folder for the lock
 * files, a starter that only records, or a private message bus. Tests whose surroundings can't be
 * provided, such as a folder closed to root or a bus that won't start, are skipped rather than
 * failed.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDirIterator>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/common/ColorScheme.h"
#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/shell/PlatformServices.h"
#include "app/shell/PowerEvents.h"
#include "app/shell/TarnResources.h"
#include "support/GuiRender.h"
#include "support/PrivateDBus.h"

using GuiRender::Theme;

namespace {

// Takes the place of real process launching in restart(): it notes what would have been started,
// always reports success, and reads the slot at that very moment, because the order of release and
// start can't be seen afterwards.
class RecordingStarter : public IProcessStarter
{
public:
    bool startDetached(const QString &program, const QStringList &arguments,
                       const QString &workingDir) override
    {
        calls << QStringList{program, arguments.join(QLatin1Char(' ')), workingDir};
        // 0 means the slot was already given back, a positive number that it was still held; -1
        // stays when no slots were attached or nothing was started.
        slotWhenStarted = held ? held->slot() : -1;
        return true;
    }
    // One entry per start: program, arguments joined by blanks, working directory.
    QList<QStringList> calls;
    // Not owned; it must outlive the starter's last call.
    InstanceSlots *held = nullptr;
    int slotWhenStarted = -1;
};

// Sends logind's PrepareForSleep from a connection that owns (or not) logind's name.
void sendPrepareForSleep(QDBusConnection &from, bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(LogindPowerEvents::kPath),
                                                     QString::fromLatin1(LogindPowerEvents::kInterface),
                                                     QString::fromLatin1(LogindPowerEvents::kSignal));
    // logind sends true before the machine sleeps and false after it wakes; the listener turns
    // these into off and on.
    signal << start;
    // A failing QVERIFY leaves only this helper. The test is marked as failed, but its slot runs
    // on.
    QVERIFY(from.send(signal));
}

} // namespace

class TestShellPlatform : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, so a forced look can't reach
    // the next one.
    void cleanup() { ColorScheme::setOverride(std::nullopt); }

    void colourScheme_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light palette") << QColor(239, 239, 239) << QColor(0, 0, 0) << false;
        QTest::newRow("dark palette") << QColor(45, 45, 48) << QColor(230, 230, 230) << true;
        // Equal colours settle the border case: 128 against 128 is not dark, so the ground has to
        // be darker than the text, as 45 against 230 is.
        QTest::newRow("equal: not dark") << QColor(128, 128, 128) << QColor(128, 128, 128) << false;
    }
    // Each row is run twice, first as the desktop gives it and then with the opposite look forced.
    // For the dark row colorTheme is 2, then 1 with the standard palette; for the light one it is
    // 1, then 2 with the dark palette.
    void colourScheme()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(bool, dark);
        // The palette belongs to the whole application, so it is kept here and put back at the
        // end.
        const QPalette before = QGuiApplication::palette();
        QPalette p = before;
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        QGuiApplication::setPalette(p);
        QCOMPARE(ColorScheme::isDark(), dark);
        setColorThemeFromPlatform();
        QCOMPARE(colorTheme, dark ? 2 : 1);
        // The desktop's palette is left as it is while it agrees with the look.
        ColorScheme::applyPalette();
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window), window);
        ColorScheme::setOverride(!dark);
        QCOMPARE(ColorScheme::isDark(), !dark);
        setColorThemeFromPlatform();
        QCOMPARE(colorTheme, dark ? 1 : 2);
        // A look forced against the desktop brings its own palette: text and ground of the one look.
        ColorScheme::applyPalette();
        const QPalette now = QGuiApplication::palette();
        const QPalette expected = dark ? QApplication::style()->standardPalette() : kvlDarkPalette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                         QPalette::Text, QPalette::Button, QPalette::ButtonText})
            QCOMPARE(now.color(role), expected.color(role));
        QCOMPARE(ColorScheme::isDark(), !dark);
        QGuiApplication::setPalette(before);
    }

    void instanceSlots()
    {
        QTemporaryDir dir;
        InstanceSlots first(dir.path());
        InstanceSlots second(dir.path());
        QCOMPARE(first.acquire(), 1);
        QCOMPARE(first.acquire(), 1); // held, not taken again
        QCOMPARE(second.acquire(), 2);
        // Now only slot 2 is held. Counting running copies would hand out 2 again; the lowest free
        // number is 1.
        first.release();
        InstanceSlots third(dir.path());
        QCOMPARE(third.acquire(), 1); // the lowest free number, not a count of the running copies
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("instance-1.lock"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("instance-2.lock"))));
    }

    // A copy that died without giving its slot back leaves a lock naming a process that is gone.
    void instanceSlotOfDeadProcessIsReused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance-1.lock"));
        // A real lock file serves as the pattern, so that only the process number has to be
        // changed.
        QByteArray contents;
        {
            QLockFile live(path);
            QVERIFY(live.tryLock(0));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Read while the lock is held, because unlocking removes the file.
            contents = f.readAll();
            live.unlock();
        }
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForFinished());
        // QProcess reports 0 once its program has ended; 999999 is used then.
        const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
        QList<QByteArray> lines = contents.split('\n');
        // The first line of a QLockFile holds the process number. It must not be the test's own,
        // as such a lock would look alive. The other lines stay as written.
        lines[0] = QByteArray::number(deadPid == QCoreApplication::applicationPid() ? 999999 : deadPid);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(lines.join('\n'));
        }
        InstanceSlots held(dir.path());
        QCOMPARE(held.acquire(), 1);
    }

    void instanceSlotsUnwritableFolder()
    {
        // Permission bits don't stop root, so the folder would not be unwritable.
        if (geteuid() == 0)
            QSKIP("root writes everywhere");
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        InstanceSlots held(dir.path() + QStringLiteral("/sub"));
        // 0 stands for no slot: the subfolder can't be created in a folder without write
        // permission.
        QCOMPARE(held.acquire(), 0);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Restart: the slot is given back before the new copy starts, which gets the executable's absolute
    // path and the arguments after it.
    void restart()
    {
        QTemporaryDir dir;
        InstanceSlots held(dir.path());
        QCOMPARE(held.acquire(), 1);
        RecordingStarter starter;
        starter.held = &held;
        QVERIFY(restartProgram(&held, starter));
        QCOMPARE(starter.calls.size(), 1);
        QCOMPARE(starter.calls.at(0).at(0), QCoreApplication::applicationFilePath());
        QVERIFY(QFileInfo(starter.calls.at(0).at(0)).isAbsolute());
        QCOMPARE(starter.calls.at(0).at(1), QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')));
        QCOMPARE(starter.calls.at(0).at(2), QDir::currentPath());
        // Were the slot still held at this point, the new copy could find 1 taken and call itself
        // instance 2.
        QCOMPARE(starter.slotWhenStarted, 0);
        InstanceSlots next(dir.path());
        QCOMPARE(next.acquire(), 1);
    }

    void powerEventsFromLogind()
    {
        PrivateDBus bus;
        if (!bus.isValid())
            QSKIP("dbus-daemon could not be started");
        QDBusConnection listener = bus.connect(QStringLiteral("listener"));
        QDBusConnection logind = bus.connect(QStringLiteral("logind"));
        QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
        QVERIFY(listener.isConnected() && logind.isConnected() && stranger.isConnected());
        // A bus name has one owner, so from here on logind's signals can be told from the
        // stranger's by their sender.
        QVERIFY(logind.registerService(QString::fromLatin1(LogindPowerEvents::kService)));

        LogindPowerEvents events(listener);
        QVERIFY(events.isListening());
        QSignalSpy off(&events, &IPowerEvents::off);
        QSignalSpy on(&events, &IPowerEvents::on);

        // Another client sending the same signal is not logind: nothing happens.
        sendPrepareForSleep(stranger, true);
        sendPrepareForSleep(logind, true);
        QTRY_COMPARE(off.count(), 1);
        sendPrepareForSleep(logind, false);
        QTRY_COMPARE(on.count(), 1);
        // Read once more at the end: had the stranger's signal been counted, this would be 2.
        QCOMPARE(off.count(), 1);
    }

    void powerEventsWithoutBus()
    {
        // A connection made from an unknown name is not connected. Constructing on it must still
        // work and simply report that nothing is heard.
        LogindPowerEvents events(QDBusConnection(QStringLiteral("no such connection")));
        QVERIFY(!events.isListening());
    }
};

QTEST_MAIN(TestShellPlatform)
#include "tst_shellplatform.moc"
