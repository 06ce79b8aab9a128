/*
 * Runs the recording tab, CFormTarnLogging, against real TarnJob objects and checks what a load,
 * an edit, a switch or a folder dialog leaves in the widgets, in the job and in the controller's
 * signals. The five recordings share one table of widget names, messages and job accessors, so a
 * data-driven test picks an entry by its index and runs the same steps for each. A test sets up
 * the job first, then builds the tab, loads the job, and attaches its signal spies just before the
 * action under test, so that the load itself is not counted. Message boxes and folder dialogs are
 * answered by a ModalDriver that must exist before the step that opens them.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CFormTarnLogging.h"
#include "app/shell/TarnResources.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"

using GuiRender::Theme;

namespace {

// Ends both the load message and the write message of a recording; the leading space separates it
// from the sentence before it.
const QString kSuffix = QStringLiteral(" The path will be Set to the Default value.");

// Maps on to HylLogMode(1) and off to HylLogMode(0), the same zero that jobMode() compares with.
HylLogMode mode(bool on)
{
    return HylLogMode(on ? 1 : 0);
}

// One of the tab's five recordings: its widgets, its messages and where the job keeps it.
struct Recording
{
    // The three names are object names of child widgets, looked up through w(), so they must match
    // the names set in the tab exactly.
    const char *switchName;
    const char *lineEdit;
    const char *browse;
    // The load and write texts are kept apart because the tab words them differently: "Exist!" on
    // load, "exist!" on write, and for screenshots and accelerometer data the write text also adds
    // "Logging".
    QString loadText;
    QString writeText;
    // The accessors take the job as an argument and capture nothing, so one table entry serves the
    // current job and the file job alike.
    std::function<void(TarnJob &, bool)> setMode;
    std::function<QString(TarnJob &)> folder;
    std::function<void(TarnJob &, const QString &)> setFolder;
};

// Builds the table on the first call and hands out the same list afterwards, so a reference taken
// to an entry stays valid for the whole test.
const QList<Recording> &recordings()
{
    // The order is part of the contract: index 0 to 4 must match the names in recName(), or rows
    // would be reported under the wrong recording.
    static const QList<Recording> all = {
        {"chbWAVRecording", "lneWAVDir", "btnWAVBrowse", "The Folder for Logging WAV Files doesn't Exist!",
         "The Folder for Logging WAV Files doesn't exist!",
         [](TarnJob &j, bool on) { j.logSettings().setLogWAVEMode(mode(on)); },
         [](TarnJob &j) { return j.logSettings().wavOutputDir(); },
         [](TarnJob &j, const QString &d) {
             j.logSettings().setWavOutputDir(d);
         }},
        {"chbFFTRecording", "lneFFTDir", "btnFFTBrowse", "The Folder for Logging FFT Files doesn't Exist!",
         "The Folder for Logging FFT Files doesn't exist!",
         [](TarnJob &j, bool on) { j.logSettings().setLogFftMode(mode(on)); },
         [](TarnJob &j) { return j.logSettings().fftOutputDir(); },
         [](TarnJob &j, const QString &d) {
             j.logSettings().setFftOutputDir(d);
         }},
        {"chbTarnEpochMesLogDev", "lneTarnEpochMesDir", "btnTarnEpochMesBrowse",
         "The Folder for Logging Epoch Files doesn't Exist!",
         "The Folder for Logging Epoch Files doesn't exist!",
         [](TarnJob &j, bool on) { j.epochSettings().setLogEpochDevMode(mode(on)); },
         [](TarnJob &j) { return j.epochSettings().epochOutputDir(); },
         [](TarnJob &j, const QString &d) {
             j.epochSettings().setEpochOutputDir(d);
         }},
        {"chbScreenshots", "lneScreenshotDir", "btnScreenshotBrowse",
         "The Folder for Screenshots Files doesn't Exist!",
         "The Folder for Logging Screenshots Files doesn't exist!",
         [](TarnJob &j, bool on) { j.logSettings().setScreenshotMode(mode(on)); },
         [](TarnJob &j) { return j.logSettings().screenshotDir(); },
         [](TarnJob &j, const QString &d) {
             j.logSettings().setScreenshotDir(d);
         }},
        {"chbAcclrMagntr", "lneAcclrMagntrDir", "btnAcclrMagntrBrowse",
         "The Folder for Accelerometer and Magnetometer Data Files doesn't Exist!",
         "The Folder for Logging Accelerometer and Magnetometer Data Files doesn't exist!",
         [](TarnJob &j, bool on) { j.logSettings().setLogAccMagMode(mode(on)); },
         [](TarnJob &j) { return j.logSettings().accMagOutputDir(); },
         [](TarnJob &j, const QString &d) {
             j.logSettings().setAccMagOutputDir(d);
         }},
    };
    return all;
}

// Adds the index column shared by the data functions. Rows must stream the index first, and the
// tests fetch it as an int named "rec".
void addRecordingColumn()
{
    QTest::addColumn<int>("rec");
}

// Gives the row label for a table index. There is no range check, so rec must lie between 0 and 4,
// as the loops in the data functions guarantee.
const char *recName(int rec)
{
    static const char *const names[] = {"wav", "fft", "epoch", "screenshots", "accmag"};
    return names[rec];
}

// Mode of a switch as the job keeps it.
bool jobMode(TarnJob &job, const QString &switchName)
{
    const CLogSettings &l = job.logSettings();
    const CEpochSettings &e = job.epochSettings();
    // The map is filled from the job at each call, so the result is the state at that moment; call
    // it after the action, not before. It knows the six switches used by switchTargets() and not
    // the time-log or FFT-from-WAVE boxes.
    const QMap<QString, HylLogMode> modes = {
        {"chbWAVRecording", l.logWAVEMode()},
        {"chbFFTRecording", l.logFftMode()},
        {"chbTarnEpochMesLogProg", e.logEpochProgMode()},
        {"chbTarnEpochMesLogDev", e.logEpochDevMode()},
        {"chbScreenshots", l.screenshotMode()},
        {"chbAcclrMagntr", l.logAccMagMode()},
    };
    // A name that is not in the map gives a default-constructed HylLogMode, so a mistyped switch
    // name is not reported here.
    return modes.value(switchName) != HylLogMode(0);
}

// Every folder of the job set to dir, so that switching a recording on reports nothing.
void setAllFolders(TarnJob &job, const QString &dir)
{
    // The folder must exist on disk for as long as the job is loaded or edited, because the tab
    // checks the folders again on a write. The tests therefore keep their QTemporaryDir alive to
    // the end.
    for (const Recording &r : recordings())
        r.setFolder(job, dir);
}

// Short form of GuiRender::child for this tab; T must be given at the call, since nothing in the
// arguments names the widget type.
template<typename T>
T *w(QWidget &tab, const char *name)
{
    return GuiRender::child<T>(tab, name);
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. Each test makes its own jobs and its own tab, so no job state passes from
// one to the next; colorTheme is the global they share.
class TestRecordingTab : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The resources are set up before the first tab is built, and
    // colorTheme starts at 1, the value render() uses for the light theme.
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }

    // A switched-on recording with a missing or empty folder is reported and set to the default folder in
    // the tab and the job, which stays unmodified; a switched-off one keeps its text and says nothing.
    void loadChecksFolders_data()
    {
        addRecordingColumn();
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("folder");
        // Five recordings, two switch states and three folder states make 30 rows, named like
        // "wav-on-missing".
        for (int rec = 0; rec < 5; ++rec) {
            for (bool on : {true, false}) {
                for (const char *folder : {"existing", "missing", "empty"})
                    QTest::addRow("%s-%s-%s", recName(rec), on ? "on" : "off", folder) << rec << on << folder;
            }
        }
    }
    // Loads a job whose one recording has the given switch and folder, then compares the box, the
    // widgets and the job with what that combination should give.
    void loadChecksFolders()
    {
        QFETCH(int, rec);
        QFETCH(bool, on);
        QFETCH(QString, folder);
        const Recording &r = recordings().at(rec);
        QTemporaryDir dir;
        // "missing" names a folder inside the temporary one that is never created, and "empty"
        // gives a null string, so both fail the existence check in different ways.
        const QString path = folder == "existing"  ? dir.path()
                             : folder == "missing" ? dir.filePath(QStringLiteral("gone"))
                                                   : QString();
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        r.setMode(*job, on);
        r.setFolder(*job, path);
        // Set by hand so that the check at the end proves the load clears the flag; on an
        // untouched job it would pass without the load doing anything.
        job->setModified(true);
        CFormTarnLogging tab(nullptr, jobs.controller);

        ModalDriver modals;
        // The answer is prepared before the load because the number of boxes is compared as soon
        // as loadJobSettings() returns.
        modals.answer(QMessageBox::Ok);
        tab.loadJobSettings(job);

        // For example "fft-on-empty" expects one box and the default folder, while
        // "fft-off-missing" expects no box and keeps the path ending in "gone".
        const bool reported = on && folder != "existing";
        QCOMPARE(modals.count(), reported ? 1 : 0);
        const QString shown = reported ? defaultDataFolder() : path;
        if (reported) {
            QCOMPARE(modals.seen().at(0).className, QStringLiteral("QMessageBox"));
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Wrong path!"));
            QCOMPARE(modals.seen().at(0).text, r.loadText + kSuffix);
        }
        QCOMPARE(w<QLineEdit>(tab, r.lineEdit)->text(), shown);
        // The job must hold the same folder as the line edit; a replacement made only in the
        // widget would leave the job pointing at the missing folder.
        QCOMPARE(r.folder(*job), shown);
        QCOMPARE(w<QCheckBox>(tab, r.switchName)->isChecked(), on);
        // The browse button follows the switch alone, whatever the state of the folder.
        QCOMPARE(w<QToolButton>(tab, r.browse)->isEnabled(), on);
        // This also holds in the rows where the folder was replaced: that correction belongs to
        // the load and does not count as an edit by the user.
        QVERIFY(!job->isModified());
        QVERIFY(!tab.m_isEdited);
    }

    // An edit writes the whole tab and checks the folders again, with the lower-case texts.
    void writeChecksFolders_data()
    {
        addRecordingColumn();
        for (int rec = 0; rec < 5; ++rec)
            QTest::newRow(recName(rec)) << rec;
    }
    // Starts from a valid folder so that the load is silent, then types a folder that does not
    // exist and finishes the edit.
    void writeChecksFolders()
    {
        QFETCH(int, rec);
        const Recording &r = recordings().at(rec);
        QTemporaryDir dir;
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        r.setMode(*job, true);
        r.setFolder(*job, dir.path());
        CFormTarnLogging tab(nullptr, jobs.controller);
        tab.loadJobSettings(job);

        // Attached after the load, so it counts what the edit alone causes.
        QSignalSpy edited(jobs.controller.get(), &TarnJobController::signalLogPrmsEdited);
        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        auto *edit = w<QLineEdit>(tab, r.lineEdit);
        edit->setText(dir.filePath(QStringLiteral("removed")));
        // QLineEdit::setText() does not emit editingFinished, so the test emits it to stand for
        // the user leaving the field.
        emit edit->editingFinished();

        // One box in total: the whole tab is written and checked, but the one bad folder is
        // reported once.
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Wrong path!"));
        QCOMPARE(modals.seen().at(0).text, r.writeText + kSuffix);
        QCOMPARE(edit->text(), defaultDataFolder());
        QCOMPARE(r.folder(*job), defaultDataFolder());
        QVERIFY(job->isModified());
        QVERIFY(tab.m_isEdited);
        // Putting the default folder back must not set off a second notification, so one finished
        // edit gives one signal.
        QCOMPARE(edited.count(), 1);
    }

    // Switching the waveform recording off must also clear and disable the time-log box, and must
    // write the rest of the tab into the job, text still being typed included.
    void wavOffSwitchesTimeLogOffAndApplies()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->logSettings().setLogWAVEMode(mode(true));
        job->logSettings().setWavOutputDir(dir.path());
        job->logSettings().setWavTimeLog(mode(true));
        CFormTarnLogging tab(nullptr, jobs.controller);
        auto *timeLog = w<QCheckBox>(tab, "chbWavTimeLog");
        // isHidden() is used because the tab is never shown here: isVisible() would be false for
        // its children in either state. The box starts hidden and appears when a job with time
        // logging on is loaded.
        QVERIFY(timeLog->isHidden());
        tab.loadJobSettings(job);
        QVERIFY(!timeLog->isHidden());
        QVERIFY(timeLog->isChecked());

        QSignalSpy edited(jobs.controller.get(), &TarnJobController::signalLogPrmsEdited);
        w<QLineEdit>(tab, "lneWAVPrefix")->setText(QStringLiteral("NEW")); // typed, not yet finished
        w<QCheckBox>(tab, "chbWAVRecording")->setChecked(false);

        QVERIFY(!timeLog->isChecked());
        QVERIFY(!timeLog->isEnabled());
        QCOMPARE(job->logSettings().wavTimeLog(), mode(false));
        QCOMPARE(job->logSettings().logWAVEMode(), mode(false));
        QCOMPARE(job->logSettings().wavPrefix(), QStringLiteral("NEW")); // the tab was applied
        QVERIFY(job->isModified());
        QCOMPARE(edited.count(), 2); // the box's apply, then the switch itself
    }

    // Which job a switch writes into, and which switches tell the controller.
    void switchTargets_data()
    {
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<QString>("jobs"); // "file" only, or "both" current and file, "none loaded"
        QTest::addColumn<int>("notifies");
        // The number is how often the controller's signalLogPrmsEdited is expected for one click:
        // once for the waveform, FFT and two epoch switches, not at all for screenshots and
        // accelerometer data. Six switches and three job set-ups make 18 rows.
        const QList<QPair<const char *, int>> switches
            = {{"chbWAVRecording", 1},       {"chbFFTRecording", 1}, {"chbTarnEpochMesLogProg", 1},
               {"chbTarnEpochMesLogDev", 1}, {"chbScreenshots", 0},  {"chbAcclrMagntr", 0}};
        for (const auto &[name, notifies] : switches) {
            for (const char *which : {"file", "both", "none loaded"})
                QTest::addRow("%s-%s", name, which) << QString::fromLatin1(name) << which << notifies;
        }
    }
    // Switches one recording on and looks at which of the two jobs received it. The loaded job
    // decides, not the mere presence of a current job.
    void switchTargets()
    {
        QFETCH(QString, switchName);
        QFETCH(QString, jobs);
        QFETCH(int, notifies);
        QTemporaryDir dir;
        JobFixture fixture;
        // Stays null in the "file" rows, so the loops and the load below have to allow for a
        // missing current job. The file job exists in each row.
        std::shared_ptr<TarnJob> current
            = jobs == "both" || jobs == "none loaded" ? fixture.makeCurrentJob() : nullptr;
        std::shared_ptr<TarnJob> file = fixture.makeFileJob();
        for (const auto &job : {current, file}) {
            if (job)
                setAllFolders(*job, dir.path());
        }
        CFormTarnLogging tab(nullptr, fixture.controller);
        const bool loaded = jobs != "none loaded";
        // In the "none loaded" rows both jobs exist but the tab is given neither, which separates
        // having a job from having loaded one.
        if (loaded)
            tab.loadJobSettings(current ? current : file);

        QSignalSpy edited(fixture.controller.get(), &TarnJobController::signalLogPrmsEdited);
        ModalDriver modals;
        // setChecked(true) sends a signal only if the box was unchecked, so the test relies on the
        // fixture's jobs starting with these recordings off.
        w<QCheckBox>(tab, switchName.toLatin1().constData())->setChecked(true);

        QCOMPARE(modals.count(), 0);
        // The tab counts as edited and the controller is told even when no job is loaded; what
        // differs in that case is that neither job is written, as checked at the end.
        QVERIFY(tab.m_isEdited);
        QCOMPARE(edited.count(), notifies);
        if (jobs == "file")
            QVERIFY(jobMode(*file, switchName)); // reaches the only job at once
        // With both jobs present the current one was loaded, so it takes the change and the file
        // job keeps its old mode.
        if (jobs == "both") {
            QVERIFY(jobMode(*current, switchName));
            QVERIFY(!jobMode(*file, switchName));
        }
        if (!loaded) {
            QVERIFY(!jobMode(*current, switchName));
            QVERIFY(!jobMode(*file, switchName));
        }
    }

    // Loading the file job while a current job exists: the switches that change with the load write
    // nothing into the current job.
    void loadWritesIntoNoOtherJob()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        std::shared_ptr<TarnJob> current = jobs.makeCurrentJob();
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        setAllFolders(*current, dir.path());
        // Everything is switched on in the current job and left off in the file job, so the second
        // load really toggles the boxes and each toggle has a chance to write into the wrong job.
        for (const Recording &r : recordings())
            r.setMode(*current, true);
        current->epochSettings().setLogEpochProgMode(mode(true));
        current->logSettings().setFftFromWAVE(mode(true));
        current->logSettings().setWavTimeLog(mode(true));
        current->logSettings().setWavPrefix(QStringLiteral("CUR"));
        current->setNoiseFiltTime(100);
        file->logSettings().setWavPrefix(QStringLiteral("FILE"));
        // This folder need not exist: the file job's waveform recording is off, so the load shows
        // the text as it is and opens no box.
        file->logSettings().setWavOutputDir(QStringLiteral("/file/job/folder"));

        CFormTarnLogging tab(nullptr, jobs.controller);
        tab.loadJobSettings(current);
        // Both settings are copied by value here. A reference would follow later changes and the
        // comparison would always succeed.
        const CLogSettings logBefore = current->logSettings();
        const CEpochSettings epochBefore = current->epochSettings();
        QSignalSpy edited(jobs.controller.get(), &TarnJobController::signalLogPrmsEdited);
        ModalDriver modals;
        tab.loadJobSettings(file);

        QCOMPARE(modals.count(), 0);
        QVERIFY(current->logSettings() == logBefore);
        // The epoch settings are compared member by member: the two modes and the folder, the
        // values this test could see changed.
        QCOMPARE(current->epochSettings().logEpochProgMode(), epochBefore.logEpochProgMode());
        QCOMPARE(current->epochSettings().logEpochDevMode(), epochBefore.logEpochDevMode());
        QCOMPARE(current->epochSettings().epochOutputDir(), epochBefore.epochOutputDir());
        QCOMPARE(current->noiseFiltTime(), 100);
        QVERIFY(!current->isModified());
        QCOMPARE(edited.count(), 0);
        // The tab shows the file job, with its switches' widgets disabled.
        QVERIFY(!w<QCheckBox>(tab, "chbWAVRecording")->isChecked());
        QVERIFY(!w<QCheckBox>(tab, "chbWavTimeLog")->isChecked());
        QVERIFY(!w<QCheckBox>(tab, "chbFFTFromWAVE")->isChecked());
        QVERIFY(!w<QLineEdit>(tab, "lneWAVDir")->isEnabled());
        QCOMPARE(w<QLineEdit>(tab, "lneWAVDir")->text(), QStringLiteral("/file/job/folder"));
        QCOMPARE(w<QLineEdit>(tab, "lneWAVPrefix")->text(), QStringLiteral("FILE"));
        // The test never sets a noise time on the file job, so the tab has to show 20, the same
        // value a fresh tab shows in render(), and not the 100 of the current job.
        QCOMPARE(w<QSpinBox>(tab, "spbNoiseFilterTime")->value(), 20);
    }

    // A cancelled folder dialog changes nothing; a chosen folder reaches the only job, the file job.
    void browseFolders_data()
    {
        addRecordingColumn();
        QTest::addColumn<bool>("choose");
        for (int rec = 0; rec < 5; ++rec) {
            QTest::addRow("%s-cancelled", recName(rec)) << rec << false;
            QTest::addRow("%s-chosen", recName(rec)) << rec << true;
        }
    }
    // Clicks the browse button of one recording and either accepts a folder or leaves the dialog
    // without one.
    void browseFolders()
    {
        QFETCH(int, rec);
        QFETCH(bool, choose);
        const Recording &r = recordings().at(rec);
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("chosen"));
        // The folder is created because the recording is on: a chosen folder that is missing would
        // be reported and replaced by the default.
        QVERIFY(QDir().mkpath(chosen));
        JobFixture jobs;
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        r.setMode(*file, true);
        r.setFolder(*file, dir.path());
        CFormTarnLogging tab(nullptr, jobs.controller);
        tab.loadJobSettings(file);

        ModalDriver modals;
        // Without a prepared folder the dialog ends as cancelled, which is the other half of the
        // rows.
        if (choose)
            modals.answerFolder(chosen);
        w<QToolButton>(tab, r.browse)->click();

        // Exactly one modal means that the directory dialog appeared and no "Wrong path!" box
        // followed it.
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Select Directory"));
        const QString expected = choose ? chosen : dir.path();
        QCOMPARE(w<QLineEdit>(tab, r.lineEdit)->text(), expected);
        QCOMPARE(r.folder(*file), expected);
        // Both edited flags follow the choice, so a cancelled dialog leaves the job unmodified.
        QCOMPARE(file->isModified(), choose);
        QCOMPARE(tab.m_isEdited, choose);
    }

    // Values outside a box's range are held at its ends when the job takes them.
    void rangesHold_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("stored");
        // The rows pin the ends of the ranges: 10 to 300 for the noise time, at least 1 for the
        // WAV length and the screenshot interval, and at most 1440 for the lengths. 1440 is the
        // number of minutes in a day, so 2880 stands for two days.
        QTest::newRow("noise time below") << "spbNoiseFilterTime" << 5 << 10;
        QTest::newRow("noise time above") << "spbNoiseFilterTime" << 400 << 300;
        QTest::newRow("WAV length 0") << "spWAVLength" << 0 << 1;
        QTest::newRow("WAV length two days") << "spWAVLength" << 2880 << 1440;
        QTest::newRow("FFT length two days") << "spFFTNumsRecords" << 2880 << 1440;
        QTest::newRow("screenshot interval 0") << "spScreenshotMinutes" << 0 << 1;
        QTest::newRow("acc/mag length two days") << "spbAcclrMagntrNumsRecords" << 2880 << 1440;
    }
    // QSpinBox::setValue() holds the value within the range of the box, and the emitted
    // editingFinished then writes the tab into the job. Typing 400 for the noise time therefore
    // stores 300.
    void rangesHold()
    {
        QFETCH(QString, box);
        QFETCH(int, typed);
        QFETCH(int, stored);
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        CFormTarnLogging tab(nullptr, jobs.controller);
        tab.loadJobSettings(job);
        auto *spin = w<QSpinBox>(tab, box.toLatin1().constData());
        spin->setValue(typed);
        emit spin->editingFinished();
        const CLogSettings &l = job->logSettings();
        // Read from the job after the edit and keyed by box name, so one comparison serves the
        // different getters. An unknown name would give 0, which no row expects.
        const QMap<QString, int> values = {{"spbNoiseFilterTime", job->noiseFiltTime()},
                                           {"spWAVLength", l.logWAVELength()},
                                           {"spFFTNumsRecords", l.logFftLength()},
                                           {"spScreenshotMinutes", l.screenshotTime()},
                                           {"spbAcclrMagntrNumsRecords", l.logAccMagLength()}};
        QCOMPARE(values.value(box), stored);
    }

    // Ctrl+T reveals the time-log box without ticking it. A second press leaves it visible, so the
    // key shows the box and does not toggle it, and neither press counts as an edit.
    void ctrlTShowsTimeLogging()
    {
        JobFixture jobs;
        CFormTarnLogging tab(nullptr, jobs.controller);
        tab.show();
        // The window has to be active before the keys are sent, since Qt matches window shortcuts
        // against the active window.
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        auto *timeLog = w<QCheckBox>(tab, "chbWavTimeLog");
        QVERIFY(timeLog->isHidden());
        QTest::keyClick(&tab, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(!timeLog->isHidden());
        QVERIFY(!timeLog->isChecked());
        QTest::keyClick(&tab, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(!timeLog->isHidden());
        QVERIFY(!timeLog->isChecked());
        QVERIFY(!tab.m_isEdited);
    }

    // A comment announced by the controller is displayed in the tab and goes no further: the job
    // keeps its empty comment and neither side is marked as edited.
    void commentFromController()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        CFormTarnLogging tab(nullptr, jobs.controller);
        tab.loadJobSettings(job);
        emit jobs.controller->fftCommentChanged(QStringLiteral("Calibration run 3"));
        QCOMPARE(w<QLineEdit>(tab, "lneFFTLogComment")->text(), QStringLiteral("Calibration run 3"));
        QVERIFY(!tab.m_isEdited);
        QVERIFY(!job->isModified());
        QCOMPARE(job->logSettings().fftComment(), QString());
    }

    // The same edit is made before and after the load. The first must leave the job's prefix at
    // "TNW", although this is the controller's current job; the second must reach it.
    void editsBeforeLoadReachNoJob()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        CFormTarnLogging tab(nullptr, jobs.controller);
        auto *prefix = w<QLineEdit>(tab, "lneWAVPrefix");
        prefix->setText(QStringLiteral("EARLY"));
        emit prefix->editingFinished();
        QCOMPARE(job->logSettings().wavPrefix(), QStringLiteral("TNW"));
        tab.loadJobSettings(job);
        prefix->setText(QStringLiteral("LATE"));
        emit prefix->editingFinished();
        QCOMPARE(job->logSettings().wavPrefix(), QStringLiteral("LATE"));
    }

    // One row per theme; render() fetches it as an int named "theme" and converts it back to the
    // enum.
    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        // colorTheme uses its own numbers, 2 for dark and 1 for light, so the enum value is
        // translated and not assigned directly.
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        JobFixture jobs;
        CFormTarnLogging tab(nullptr, jobs.controller);
        // expandedTo() takes the larger value in each direction, so the tab is at least 954 by 399
        // and never smaller than its own size hint.
        tab.resize(tab.sizeHint().expandedTo(QSize(954, 399)));
        QVERIFY(GuiRender::applyProgramTheme(&tab, Theme(theme)));

        // With no job loaded the recordings are off, and the fields that belong to them must be
        // disabled. The name is passed as the message so that a failure tells which widget it was.
        for (const char *name :
             {"btnWAVBrowse", "lneWAVDir", "lneWAVPrefix", "spWAVLength", "chbFFTFromWAVE", "btnFFTBrowse",
              "lneFFTDir", "lneFFTLogComment", "lneFFTPrefix", "spFFTNumsRecords", "btnTarnEpochMesBrowse",
              "lneTarnEpochMesDir", "lneTarnEpochPrefix", "btnScreenshotBrowse", "lneScreenshotDir",
              "spScreenshotMinutes", "btnAcclrMagntrBrowse", "lneAcclrMagntrDir",
              "spbAcclrMagntrNumsRecords"})
            QVERIFY2(!w<QWidget>(tab, name)->isEnabled(), name);
        // What stays usable without a job: the six switches and the noise time, which belongs to
        // no recording.
        for (const char *name :
             {"chbWAVRecording", "chbFFTRecording", "chbTarnEpochMesLogProg", "chbTarnEpochMesLogDev",
              "chbScreenshots", "chbAcclrMagntr", "spbNoiseFilterTime"})
            QVERIFY2(w<QWidget>(tab, name)->isEnabled(), name);
        QVERIFY(w<QCheckBox>(tab, "chbWavTimeLog")->isHidden());
        for (const char *name :
             {"cmbWAVFileNameFormat", "cmbFFTFileNameFormat", "cmbTarnEpochFileNameFormat"}) {
            auto *combo = w<QComboBox>(tab, name);
            QVERIFY2(!combo->isEnabled(), name);
            QCOMPARE(combo->currentText(), QStringLiteral("Date/Time"));
        }
        // The next-index boxes and their labels must be hidden while the formats stand at
        // "Date/Time".
        for (const char *name : {"spWAVFileNameNextIndex", "lbWAVFileNameNextIndex", "spFFTFileNameNextIndex",
                                 "lbFFTFileNameNextIndex"})
            QVERIFY2(w<QWidget>(tab, name)->isHidden(), name);
        QCOMPARE(w<QLabel>(tab, "lblNoiseFilterTime")->text(),
                 QStringLiteral("Noise Collection Time (Seconds):"));
        QCOMPARE(w<QSpinBox>(tab, "spbNoiseFilterTime")->value(), 20);
        QCOMPARE(w<QGroupBox>(tab, "grpWaveLogging")->title(), QStringLiteral("Waveform Recording"));
        QCOMPARE(w<QGroupBox>(tab, "grpEpochMesLogging")->title(),
                 QStringLiteral("Epoch Message Recording on Computer"));
        const QImage fresh = GuiRender::render(&tab, QStringLiteral("CFormTarnLogging-fresh-")
                                                         + GuiRender::themeName(Theme(theme)));
        QVERIFY(!GuiRender::isBlank(fresh));

        // A job recording waveforms and spectra, its folder checks passed.
        QTemporaryDir dir;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->logSettings().setLogWAVEMode(mode(true));
        job->logSettings().setLogFftMode(mode(true));
        job->logSettings().setWavTimeLog(mode(true));
        // Set before the load because no ModalDriver is alive in this test: a box about a missing
        // folder would wait with nobody to answer it.
        setAllFolders(*job, dir.path());
        tab.loadJobSettings(job);
        // Waveform recording is on in this job and screenshots are off, so the two folder fields
        // show both states in one picture.
        QVERIFY(w<QLineEdit>(tab, "lneWAVDir")->isEnabled());
        QVERIFY(!w<QLineEdit>(tab, "lneScreenshotDir")->isEnabled());
        QVERIFY(!GuiRender::isBlank(GuiRender::render(&tab, QStringLiteral("CFormTarnLogging-recording-")
                                                                + GuiRender::themeName(Theme(theme)))));
        // Takes the style sheet of this row away again, so that the next theme row starts without
        // it.
        GuiRender::clearProgramSheet();
    }
};

// Makes main() with an application object and runs the class. The .moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRecordingTab)
#include "tst_recordingtab.moc"
