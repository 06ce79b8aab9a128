#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>

// The program itself, started as a user starts it with a fresh home folder, and ended as a desktop
// session ends it (SIGTERM): it must save what it holds and leave cleanly, without a sanitizer report.
class TestProgram : public QObject
{
    Q_OBJECT

private:
    struct Run
    {
        QTemporaryDir home;
        QProcess process;
        QString ini() const { return home.filePath(QStringLiteral("data/Tarn2/IniProg.ini")); }
        QString stages() const { return home.filePath(QStringLiteral("startup-stages")); }
    };

    void start(Run &run, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        env.insert(QStringLiteral("HOME"), run.home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), run.home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("KVL_STARTUP_STAGE_FILE"), run.stages());
        run.process.setProcessEnvironment(env);
        run.process.start(QStringLiteral(KVL_TARN2_PATH), {});
        QVERIFY(run.process.waitForStarted());
    }

    // Whether the program has told it reached the start-up stage (a line of the test build's stage file).
    static bool reached(const Run &run, const char *stage)
    {
        QFile file(run.stages());
        return file.open(QIODevice::ReadOnly) && file.readAll().split('\n').contains(QByteArray(stage));
    }

    // How long a start or an end may take: the sanitizer build on a machine busy with builds has taken
    // over a minute for either.
    static constexpr int kStartMs = 120000;

    // What the program wrote on standard error, read by endBySignal.
    QString m_err;

    // Whether the program catches SIGTERM yet. On a busy machine the first seconds of a start can pass
    // before the program has installed its handler, and a signal then ends it the default way, which is
    // not what a desktop session's end meets.
    static bool catchesTermination(const QProcess &process)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1U;
        return false;
    }

    void endBySignal(Run &run)
    {
        QTRY_VERIFY_WITH_TIMEOUT(catchesTermination(run.process), kStartMs);
        ::kill(pid_t(run.process.processId()), SIGTERM);
        const bool finished = run.process.waitForFinished(kStartMs);
        const QString err = QString::fromLocal8Bit(run.process.readAllStandardError());
        m_err = err;
        QVERIFY2(finished, qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("Sanitizer")) && !err.contains(QLatin1String("runtime error")),
                 qPrintable(err));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
    }

private slots:
    // First start: the options dialog waits for the user; ending the session closes it, which stores the
    // first-run choices, and the program leaves without showing its window.
    void firstStart()
    {
        Run run;
        start(run);
        QTRY_VERIFY_WITH_TIMEOUT(reached(run, "initialised"), kStartMs);
        QCOMPARE(run.process.state(), QProcess::Running);
        QVERIFY(!reached(run, "shown"));
        QVERIFY(!QFileInfo::exists(run.ini()));
        endBySignal(run);
        QSettings ini(run.ini(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("askAgain")).toInt(), 1);
        QCOMPARE(ini.value(QStringLiteral("startJob")).toInt(), 1);
    }

    // With "Don't ask again" the window comes up by itself; ending the session saves its geometry.
    void laterStart()
    {
        Run run;
        QDir().mkpath(QFileInfo(run.ini()).path());
        {
            QSettings ini(run.ini(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("askAgain"), 1);
        }
        start(run);
        QTRY_VERIFY_WITH_TIMEOUT(reached(run, "shown"), kStartMs);
        QCOMPARE(run.process.state(), QProcess::Running);
        QVERIFY(!QSettings(run.ini(), QSettings::IniFormat).contains(QStringLiteral("width")));
        endBySignal(run);
        QVERIFY(QSettings(run.ini(), QSettings::IniFormat).value(QStringLiteral("width")).toInt() > 0);
    }

    // The library lines go through the kvl.<area> categories from the program's first line, so the
    // logging rules govern them. Without a system bus the power events say so at once, a debug line of
    // kvl.power: shown only where a rule enables it, and never on standard output.
    void libraryLinesFollowTheLoggingRules_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no rules: debug lines hidden") << QString() << false;
        QTest::newRow("the area's debug enabled") << QStringLiteral("kvl.power.debug=true") << true;
        QTest::newRow("every area but this one")
            << QStringLiteral("kvl.*.debug=true;kvl.power.debug=false") << false;
    }
    void libraryLinesFollowTheLoggingRules()
    {
        QFETCH(QString, rules);
        QFETCH(bool, shown);
        Run run;
        QProcessEnvironment env;
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/kvl-bus"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        start(run, env);
        QTRY_VERIFY_WITH_TIMEOUT(reached(run, "initialised"), kStartMs);
        endBySignal(run);
        const QString out = QString::fromLocal8Bit(run.process.readAllStandardOutput());
        const QString line = QStringLiteral("kvl.power: no D-Bus system bus");
        QVERIFY2(!out.contains(QLatin1String("no D-Bus system bus")), qPrintable(out));
        QVERIFY2(m_err.contains(line) == shown, qPrintable(m_err));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
