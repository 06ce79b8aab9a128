/*
 * Drives the job setup page through its real widgets and checks what Apply, Save As, Open and
 * loading a job do to the jobs, the last-job file, the controller state and the emitted signals.
 * Each test makes a JobFixture and its jobs, builds a Page on it, edits fields by object name and
 * clicks buttons. It then compares the job in memory, the ini file on disk and the signal spies.
 * The last-job path is shared between tests, so init() clears it before each one. Modal dialogs
 * block the click that opens them, so their answers are queued with ModalDriver beforehand.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>

#include "app/chart/CModelDataServer.h"
#include "app/common/GuiFunctions.h"
#include "app/common/ProgramSettings.h"
#include "app/jobsetup/CFormClickDetection.h"
#include "app/jobsetup/CFormTarnDetection.h"
#include "app/jobsetup/CFormTarnEpoch.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnLogging.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/jobsetup/CFormUDPDataServer.h"
#include "app/shell/TarnResources.h"
#include "hyiface/protocol/HylTrigger.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"

using GuiRender::Theme;

namespace {

// The Program Setup page as the main window builds it: the page, the status
// bar, the chart view's data server model; the jobs are made by the test before
// the page (the page loads the current job when built).
struct Page
{
    // Members are built in the order they are declared below, not in the order of this list:
    // details and both spies refer into page, so page has to be declared before them.
    explicit Page(JobFixture &jobs)
        : model(std::make_shared<CModelDataServer>(jobs.controller))
        , page(nullptr, jobs.controller)
        , details(*page.m_formJobDetails)
        , setupApplied(&page, &CFormTarnSetup::jobApplyedSignal)
        , setupOpened(&page, &CFormTarnSetup::fileJobOpenedSignal)
    {
        page.setStatusBar(&statusBar);
        details.setModelDataServer(model);
    }
    // Finds a child of the page by type and object name, including the fields that sit inside the
    // tabs.
    template<typename T>
    T *w(const char *name)
    {
        return GuiRender::child<T>(page, name);
    }
    void edit(const char *name, const QString &text)
    {
        auto *edit = w<QLineEdit>(name);
        edit->setText(text);
        // QLineEdit::setText() does not emit editingFinished, which normally comes from Return or
        // loss of focus, so it is emitted by hand to make the page take the text.
        emit edit->editingFinished();
    }
    // click() runs directly connected slots before it returns, so a test can check the results on
    // its next line.
    void apply() { w<QPushButton>("btnApply")->click(); }
    // A change of the click tab only.
    void editClickTab()
    {
        auto *comment = w<QLineEdit>("lneClickLogComment_2");
        comment->setText(QStringLiteral("edited"));
        emit comment->editingFinished();
    }

    // Declared ahead of page so that it is destroyed after it; the page is given a bare pointer to
    // this bar in the constructor.
    QStatusBar statusBar;
    std::shared_ptr<CModelDataServer> model;
    CFormTarnSetup page;
    CFormTarnJobDetails &details;
    QSignalSpy setupApplied;
    QSignalSpy setupOpened;
};

QString lastJob()
{
    return SProgramSettings::lastJobPath();
}

// Answers a file dialog with a file and notes what it showed at its start.
ModalDriver::Answer chooseFile(const QString &path, QStringList *shownAtStart = nullptr)
{
    // The path is copied into the answer, but shownAtStart stays a pointer: the caller's list has
    // to live until the dialog has been answered.
    return [path, shownAtStart](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // An unexpected modal, such as a message box, is closed so that the blocked click returns
        // and the test goes on to its checks instead of hanging.
        if (!dialog) {
            modal->close();
            return;
        }
        // Read before selectFile() below, which replaces the selection the page had set.
        if (shownAtStart)
            *shownAtStart = dialog->selectedFiles();
        // An empty path stands for the user cancelling the dialog.
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // done() is protected in QFileDialog but public in QDialog, hence the cast; the call is
        // virtual and still reaches the file dialog. Ending it this way also skips the checks of
        // accept(), such as the question about overwriting a file.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    };
}

// Reads the name back from disk, independently of any job in memory. A missing file or key gives
// an empty string, so a comparison with a real name fails.
QString jobNameIn(const QString &file)
{
    QSettings s(file, QSettings::IniFormat);
    return s.value(QStringLiteral("JobDetails/JobName")).toString();
}

} // namespace

// Qt Test calls initTestCase() once, init() before every test function and data row, and the other
// private slots in the order they are declared.
class TestJobSetupPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Sends the QStandardPaths locations to test folders, away from the user's own files. It
        // has to come before anything asks for such a path.
        QStandardPaths::setTestModeEnabled(true);
        initTarnResources();
        // A global that render() changes; applyFailedSave() builds its expected style sheet from
        // it, so it needs a known start value.
        colorTheme = 1;
    }
    void init()
    {
        QFile::remove(lastJob());
        // QFile::remove() does not delete a folder, and applyFailedSave() puts one at this path.
        // If that test ends early, this line keeps the folder from breaking the next test.
        QDir(lastJob()).removeRecursively();
    }

    // Building the page already loads the current job, and that first load must not count as an
    // edit.
    void applyNothingChanged()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        jobs.setState(TarnJobStateReady);
        Page p(jobs);
        QSignalSpy stopped(jobs.controller.get(), &TarnJobController::jobStopped);
        // The second round shows that an Apply with nothing to do leaves nothing behind that the
        // next one would pick up.
        for (int i = 0; i < 2; ++i) {
            p.apply();
            QVERIFY(!QFile::exists(lastJob()));
            QCOMPARE(p.setupApplied.count(), 0);
            QCOMPARE(stopped.count(), 0);
            QCOMPARE(jobs.controller->jobState(), TarnJobStateReady);
        }
        // A change of the data server is in the job already: still nothing to
        // apply.
        p.w<QCheckBox>("chbPeak")->click();
        // The click has reached the job without Apply, which is why the Apply below finds no
        // pending change.
        QVERIFY(job->srvStreamSettings().isStreamPeak());
        p.apply();
        QVERIFY(!QFile::exists(lastJob()));
        QCOMPARE(p.setupApplied.count(), 0);
    }

    void applyClickTabOnly()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        jobs.setState(TarnJobStateReady);
        Page p(jobs);
        // Watches the inner details form, while Page::setupApplied watches the outer page; one
        // Apply has to give exactly one signal on each.
        QSignalSpy applied(&p.details, &CFormTarnJobDetails::jobApplyedSignal);
        QSignalSpy stopped(jobs.controller.get(), &TarnJobController::jobStopped);
        p.editClickTab();
        p.apply();
        QVERIFY(QFile::exists(lastJob()));
        QCOMPARE(job->clickDetectSettings().clickComment(), QStringLiteral("edited"));
        // Reads the file itself, as the check above only proves that the job in memory has
        // changed.
        QSettings saved(lastJob(), QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("ClickDetection/ClickComment")).toString(),
                 QStringLiteral("edited"));
        // Applying a change to the current job stops it and takes the controller from Ready to
        // Pending. applyFileJobOnly() shows the opposite case.
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(jobs.controller->jobState(), TarnJobStatePending);
        QCOMPARE(applied.count(), 1);
        QCOMPARE(p.setupApplied.count(), 1);
        QVERIFY(!p.details.m_formClickDetection->isModified());

        // With the file gone, its absence after the next Apply proves that nothing was written a
        // second time.
        QFile::remove(lastJob());
        p.apply(); // nothing left to apply
        QVERIFY(!QFile::exists(lastJob()));
        QCOMPARE(applied.count(), 1);
    }

    // An epoch tab that refuses stops the apply before the other tabs: nothing saved, nothing emitted, and
    // the next Apply tries again.
    void epochRefusalStopsApply()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        jobs.setState(TarnJobStateReady);
        Page p(jobs);
        p.w<QCheckBox>("chbEnable_1")->setChecked(true);
        p.w<QSpinBox>("spbMax_1")->setValue(100);
        p.w<QSpinBox>("spbMin_1")->setValue(2000); // above the maximum: the row cannot be collected
        // A valid change on another tab gives the refused Apply something it could wrongly save;
        // the checks below look for exactly that.
        p.editClickTab();
        p.apply();
        QVERIFY(!QFile::exists(lastJob()));
        QCOMPARE(p.setupApplied.count(), 0);
        QCOMPARE(jobs.controller->jobState(), TarnJobStateReady);
        // The tab still counts as modified, so its edit is not lost and a later Apply can carry it
        // out.
        QVERIFY(p.details.m_formClickDetection->isModified());
        QCOMPARE(job->clickDetectSettings().clickComment(), QString());
        QVERIFY(!p.statusBar.currentMessage().isEmpty());

        // 50 is below the maximum of 100, so the row can be collected. The click tab is not
        // touched again: its earlier edit has to go through with this Apply.
        p.w<QSpinBox>("spbMin_1")->setValue(50);
        p.apply();
        QVERIFY(QFile::exists(lastJob()));
        QCOMPARE(p.setupApplied.count(), 1);
        QCOMPARE(job->clickDetectSettings().clickComment(), QStringLiteral("edited"));
        // Only row 1 was enabled, so one trigger is collected.
        QCOMPARE(job->triggers().size(), size_t(1));
    }

    // An epoch row changed and changed back leaves the rows as the jobs have them: Apply goes on.
    void epochEditedBackDoesNotStopApply()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        auto trigger = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
        trigger->setEnabled(1);
        trigger->setMinFreq(100);
        trigger->setMaxFreq(2000);
        trigger->setThreshold(120);
        // Set before the page is built, because the page fills its rows from the current job in
        // its constructor.
        job->setTriggers({trigger});
        Page p(jobs);
        p.details.m_formEpoch->applyProgTriggers(); // the jobs hold the list as the rows collect it
        auto *threshold = p.w<QSpinBox>("spbThreshold_1");
        // The detour from 120 to 121 and back is needed: setting a spin box to the value it
        // already has emits no change signal, and the rows would not be marked as edited.
        threshold->setValue(121);
        threshold->setValue(120);
        // The edited mark stays set although the values are equal again, so this mark alone must
        // not be what stops Apply.
        QVERIFY(p.details.m_formEpoch->isTriggersEdited());
        p.editClickTab();
        p.apply();
        QVERIFY(QFile::exists(lastJob()));
        QCOMPARE(p.setupApplied.count(), 1);
        QCOMPARE(job->clickDetectSettings().clickComment(), QStringLiteral("edited"));
    }

    // Without a current job, Apply saves the file job and still emits its signal, but leaves the
    // controller alone: no stop, and the state stays Ready.
    void applyFileJobOnly()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        jobs.setState(TarnJobStateReady);
        Page p(jobs);
        p.details.loadJob(file, true);
        QSignalSpy stopped(jobs.controller.get(), &TarnJobController::jobStopped);
        p.edit("leJobName", QStringLiteral("Replay of May"));
        // The title fields write into the loaded job as soon as editing ends; Apply is only needed
        // to put the job on disk.
        QCOMPARE(file->jobDetails().jobName(), QStringLiteral("Replay of May"));
        p.apply();
        QCOMPARE(jobNameIn(lastJob()), QStringLiteral("Replay of May"));
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(jobs.controller->jobState(), TarnJobStateReady);
        QCOMPARE(p.setupApplied.count(), 1);
    }

    // A last-job file that cannot be written is reported and the apply is not
    // taken for done: no stop, no signal, and the next Apply tries again.
    void applyFailedSave()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        jobs.setState(TarnJobStateReady);
        QVERIFY(QDir().mkpath(lastJob())); // a folder where the file should go
        Page p(jobs);
        QSignalSpy stopped(jobs.controller.get(), &TarnJobController::jobStopped);
        p.editClickTab();
        {
            ModalDriver modals;
            // Queued before the click, since apply() does not return until the error box has been
            // closed.
            modals.answer(QMessageBox::Ok);
            p.apply();
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Error!"));
            QVERIFY2(modals.seen().at(0).text.contains(QDir::toNativeSeparators(lastJob())),
                     qPrintable(modals.seen().at(0).text));
            // And why: the user has to know what stands in the way.
            QVERIFY2(modals.seen().at(0).text.contains(QStringLiteral("is not a file")),
                     qPrintable(modals.seen().at(0).text));
        }
        // The status bar repeats the path and the reason, so both can still be read once the
        // dialog is gone.
        QVERIFY(p.statusBar.currentMessage().contains(QDir::toNativeSeparators(lastJob())));
        QVERIFY2(p.statusBar.currentMessage().contains(QStringLiteral("is not a file")),
                 qPrintable(p.statusBar.currentMessage()));
        QCOMPARE(p.statusBar.styleSheet(), statusStyleSheet(4, colorTheme));
        QCOMPARE(p.setupApplied.count(), 0);
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(jobs.controller->jobState(), TarnJobStateReady);

        QVERIFY(QDir(lastJob()).removeRecursively());
        // No field is edited between the two attempts: the change from before the failure must
        // still be pending.
        p.apply();
        // isFile() and not just exists(), because a folder stood at this very path a moment ago.
        QVERIFY(QFileInfo(lastJob()).isFile());
        QCOMPARE(p.setupApplied.count(), 1);
        QCOMPARE(stopped.count(), 1);
    }

    // Save As saves the current job over the file job; the next dialog starts at
    // the saved file. A cancelled dialog does nothing.
    void saveAs()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        std::shared_ptr<TarnJob> current = jobs.makeCurrentJob();
        // The two jobs get different names so that the name in the saved file tells which of them
        // was written.
        current->jobDetails().setJobName(QStringLiteral("Current"));
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        file->jobDetails().setJobName(QStringLiteral("File"));
        Page p(jobs);
        const QString target = dir.filePath(QStringLiteral("saved.ini"));
        QStringList shown;
        {
            ModalDriver modals;
            modals.answerWith(chooseFile(target, &shown));
            p.w<QPushButton>("btnSaveAs")->click();
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Save Job Setup File"));
        }
        // Before anything has been saved elsewhere, the dialog proposes the last-job file.
        QCOMPARE(shown, QStringList{lastJob()});
        QCOMPARE(jobNameIn(target), QStringLiteral("Current"));
        // Save As only writes a copy; it does not count as applying the setup.
        QCOMPARE(p.setupApplied.count(), 0);
        {
            ModalDriver modals;
            modals.answerWith(chooseFile(QString(), &shown));
            // The Open dialog is used for the second look, which shows that both dialogs share the
            // remembered file.
            p.w<QPushButton>("btnOpenJob")->click();
            QCOMPARE(modals.count(), 1);
        }
        QCOMPARE(shown, QStringList{target});
        QCOMPARE(p.setupOpened.count(), 0);
    }

    void saveAsFails()
    {
        JobFixture jobs;
        // A file job alone is enough for Save As to open its dialog; compare saveAsWithoutJob(),
        // where there is no job at all.
        jobs.makeFileJob();
        Page p(jobs);
        // A folder of the kernel's, where no file can be made, also by root.
        const QString target = QStringLiteral("/proc/self/job.ini");
        {
            ModalDriver modals;
            // Answers are used up in the order they are queued: first the file dialog, then the
            // error box that follows the failed write. The box is therefore seen().at(1).
            modals.answerWith(chooseFile(target));
            modals.answer(QMessageBox::Ok);
            p.w<QPushButton>("btnSaveAs")->click();
            QCOMPARE(modals.count(), 2);
            QCOMPARE(modals.seen().at(1).title, QStringLiteral("Error!"));
            QVERIFY(modals.seen().at(1).text.contains(target));
            QVERIFY2(modals.seen().at(1).text.contains(QStringLiteral("could not be written")),
                     qPrintable(modals.seen().at(1).text));
        }
        QVERIFY(p.statusBar.currentMessage().contains(target));
        // The next dialog does not start at the file that was not written.
        QStringList shown;
        ModalDriver next;
        next.answerWith(chooseFile(QString(), &shown));
        p.w<QPushButton>("btnSaveAs")->click();
        QCOMPARE(shown, QStringList{lastJob()});
    }

    // With neither a current job nor a file job the click has to return without opening any
    // dialog, so no answer is queued.
    void saveAsWithoutJob()
    {
        JobFixture jobs;
        Page p(jobs);
        ModalDriver modals;
        p.w<QPushButton>("btnSaveAs")->click();
        QCOMPARE(modals.count(), 0);
    }

    // A chosen file goes to the main window once, with its full path; the next
    // dialog starts where the last one did.
    void open()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("other.ini"));
        QFile f(path);
        // Creates an empty file, so that the path chosen in the Open dialog exists.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        JobFixture jobs;
        jobs.makeCurrentJob();
        Page p(jobs);
        QStringList shown;
        {
            ModalDriver modals;
            modals.answerWith(chooseFile(path, &shown));
            p.w<QPushButton>("btnOpenJob")->click();
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Open Job Setup File"));
        }
        QCOMPARE(shown, QStringList{lastJob()});
        QCOMPARE(p.setupOpened.count(), 1);
        // The page only passes the path on as the signal's first argument.
        QCOMPARE(p.setupOpened.at(0).at(0).toString(), path);
        {
            ModalDriver modals;
            modals.answerWith(chooseFile(QString(), &shown));
            p.w<QPushButton>("btnOpenJob")->click();
        }
        // Unlike a successful Save As, opening a file does not move the place where the next
        // dialog starts.
        QCOMPARE(shown, QStringList{lastJob()});
        QCOMPARE(p.setupOpened.count(), 1);
    }

    void titles()
    {
        JobFixture jobs;
        Page p(jobs); // no job yet: nothing loaded
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        // The job was made after the page, so the page has no job to write to and the typed name
        // must not reach this one.
        p.edit("leJobName", QStringLiteral("Too early"));
        QCOMPARE(job->jobDetails().jobName(), QStringLiteral("Untitled Job"));

        // The first load overwrites what was typed; a load without tabs loads no
        // tab.
        job->clickDetectSettings().setClickPrefix(QStringLiteral("NOTLOADED"));
        p.details.loadJob(job, false);
        QCOMPARE(p.w<QLineEdit>("leJobName")->text(), QStringLiteral("Untitled Job"));
        // The second argument of loadJob() was false, so the click tab keeps its old prefix
        // although the title fields were filled.
        QVERIFY(p.w<QLineEdit>("lneClickLogPrefix_2")->text() != QStringLiteral("NOTLOADED"));

        p.edit("leJobName", QStringLiteral("Survey"));
        p.edit("leOperator", QStringLiteral("Ann"));
        p.edit("leClient", QStringLiteral("Port"));
        p.edit("lePersonnel", QStringLiteral("Bo"));
        p.w<QTextEdit>("teDescription")->setHtml(QStringLiteral("<b>Bold</b> text"));
        // A reference into the job, not a copy: the checks below, including the one after the
        // second load, read the job's present values.
        const TarnJobDetails &d = job->jobDetails();
        QCOMPARE(d.jobName(), QStringLiteral("Survey"));
        QCOMPARE(d.operatorName(), QStringLiteral("Ann"));
        QCOMPARE(d.client(), QStringLiteral("Port"));
        QCOMPARE(d.personnel(), QStringLiteral("Bo"));
        // The field was given HTML, but the job keeps the plain text without the tags.
        QCOMPARE(d.description(), QStringLiteral("Bold text"));

        // A description that looks like rich text is shown formatted.
        job->jobDetails().setDescription(QStringLiteral("<i>slanted</i>"));
        p.details.loadJob(job, true);
        QCOMPARE(p.w<QTextEdit>("teDescription")->toPlainText(), QStringLiteral("slanted"));
        QCOMPARE(p.w<QLineEdit>("lneClickLogPrefix_2")->text(), QStringLiteral("NOTLOADED"));
        // Showing the text formatted also writes it back: the job's "<i>slanted</i>" has become
        // the plain "slanted".
        QCOMPARE(d.description(), QStringLiteral("slanted"));
        // A later load counts as an edit: Apply saves.
        p.apply();
        QVERIFY(QFile::exists(lastJob()));
        QCOMPARE(p.setupApplied.count(), 1);
    }

    // Loading the file job while a current job exists leaves the current job as
    // it was.
    void loadWritesIntoNoOtherJob()
    {
        // Declared first and so removed last, after the page and the jobs that were given its
        // path.
        QTemporaryDir dir;
        JobFixture jobs;
        std::shared_ptr<TarnJob> current = jobs.makeCurrentJob();
        current->jobDetails().setJobName(QStringLiteral("Current"));
        current->jobDetails().setDescription(QStringLiteral("Current description"));
        current->logSettings().setLogWAVEMode(HylLogMode(1));
        current->logSettings().setWavOutputDir(dir.path());
        current->SELSettings().setLogSoundExposureMode(HylLogMode(1));
        current->SELSettings().setSoundExposureOutputDir(dir.path());
        current->srvStreamSettings().setStreamSPLrms(true);
        current->srvStreamSettings().setUDPServerPort(5001);
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        file->jobDetails().setJobName(QStringLiteral("File"));
        file->jobDetails().setDescription(QStringLiteral("File description"));
        // The ports differ, 5001 in the current job and 6002 here, so a value written into the
        // wrong job shows up in the comparison.
        file->srvStreamSettings().setUDPServerPort(6002);
        Page p(jobs);
        // When both jobs exist, the page starts with the current one. The load below therefore
        // switches the fields from one job to the other.
        QCOMPARE(p.w<QLineEdit>("leJobName")->text(), QStringLiteral("Current"));

        // Copies taken before the load. Filling fields sets off their change signals, and if the
        // page were still tied to the current job then, the file job's values would end up in it.
        const TarnJobDetails detailsBefore = current->jobDetails();
        const HylLogMode wavBefore = current->logSettings().logWAVEMode();
        const CServerStreamSettings serverBefore = current->srvStreamSettings();
        ModalDriver modals;
        p.details.loadJob(file, true);
        QCOMPARE(p.w<QLineEdit>("leJobName")->text(), QStringLiteral("File"));
        QCOMPARE(p.w<QSpinBox>("spbUDPPort")->value(), 6002);
        QCOMPARE(current->jobDetails().jobName(), detailsBefore.jobName());
        QCOMPARE(current->jobDetails().description(), detailsBefore.description());
        QCOMPARE(current->logSettings().logWAVEMode(), wavBefore);
        QCOMPARE(current->SELSettings().logSoundExposureMode(), HylLogMode(1));
        QVERIFY(current->srvStreamSettings() == serverBefore);
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        // The global uses 2 for dark and 1 for light, which is not the numbering of Theme, so the
        // row's value is translated.
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        JobFixture jobs;
        jobs.makeCurrentJob();
        Page p(jobs);
        // expandedTo() takes the larger value for each side: a hint of 900 x 900 would give 1200 x
        // 900.
        p.page.resize(p.page.sizeHint().expandedTo(QSize(1200, 800)));
        QVERIFY(GuiRender::applyProgramTheme(&p.page, Theme(theme)));
        auto *outer = p.w<QTabWidget>("tabWdgTarnSettings");
        QCOMPARE(outer->count(), 1);
        QCOMPARE(outer->tabText(0), QStringLiteral("&Job Setup Details"));
        auto *tabs = p.w<QTabWidget>("tabWdgJobSetup");
        // The & marks the shortcut letter and is part of the tab text. The order matters too: the
        // widget checks below tie each index to its form.
        const QStringList titles{"Recordin&g on Computer", "Program Ep&och Setup",
                                 "Program De&tection and SEL Setup", "Click Detection", "Data Server"};
        QCOMPARE(tabs->count(), titles.size());
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(tabs->tabText(i), titles.at(i));
        QCOMPARE(tabs->widget(0), static_cast<QWidget *>(p.details.m_formLogging));
        QCOMPARE(tabs->widget(1), static_cast<QWidget *>(p.details.m_formEpoch));
        QCOMPARE(tabs->widget(2), static_cast<QWidget *>(p.details.m_formDetection));
        QCOMPARE(tabs->widget(3), static_cast<QWidget *>(p.details.m_formClickDetection));
        QCOMPARE(tabs->widget(4), static_cast<QWidget *>(p.details.m_formUDPDataServer));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(p.w<QGroupBox>("grpJobDetails")->title(), QStringLiteral("Job Details for Program"));
        QCOMPARE(p.w<QPushButton>("btnSaveAs")->text(), QStringLiteral("Save Job As ..."));
        QCOMPARE(p.w<QPushButton>("btnOpenJob")->text(), QStringLiteral("Open Job FIle ..."));
        QCOMPARE(p.w<QPushButton>("btnApply")->text(), QStringLiteral("Apply Job Setup"));
        for (const char *name : {"btnSaveAs", "btnOpenJob", "btnApply"})
            QVERIFY2(!p.w<QPushButton>(name)->icon().isNull(), name);
        QCOMPARE(p.w<QLineEdit>("leJobName")->text(), QStringLiteral("Untitled Job"));
        // The theme is part of the image name, which keeps the pictures of the data rows apart.
        QVERIFY(!GuiRender::isBlank(GuiRender::render(&p.page, QStringLiteral("CFormTarnSetup-")
                                                                   + GuiRender::themeName(Theme(theme)))));
        // The main window's way to a setup tab.
        p.page.setCurrentTab(&p.details);
        // Two steps are needed: the page brings its details form to the front, then that form
        // selects the data server tab, index 4 in the list above.
        p.details.setCurrentTab(p.details.m_formUDPDataServer);
        QCOMPARE(tabs->currentIndex(), 4);
        QVERIFY(!GuiRender::isBlank(GuiRender::render(&p.page, QStringLiteral("CFormTarnSetup-dataserver-")
                                                                   + GuiRender::themeName(Theme(theme)))));
        // The program's style sheet would otherwise carry over into the next data row.
        GuiRender::clearProgramSheet();
    }
};

// Provides main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestJobSetupPage)
#include "tst_jobsetuppage.moc"
