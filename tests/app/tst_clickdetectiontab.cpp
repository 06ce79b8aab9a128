/*
 * Drives the click logging tab through load, edit and apply, and compares three things after each
 * step: the widgets, the click settings stored in the job, and the modified marks of tab and job.
 * A test first builds a JobFixture, which owns the controller and the job, and then a Tab on that
 * controller. Values go into the job's record, loadJobSettings() brings them to the widgets, and
 * apply() writes them back. A ModalDriver has to be alive wherever a dialog is expected, and its
 * count tells how many appeared.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CFormClickDetection.h"
#include "app/shell/TarnResources.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"
#include "support/SetupTabFixture.h"

using GuiRender::Theme;

namespace {

using SetupTabTexts::kNoJob;
// Both missing-folder messages end in this text, the one on load and the one on apply.
const QString &kSuffix = SetupTabTexts::kPathSuffix;

// The click tab with a status bar, as the job details page sets it up.
struct Tab : SetupTab<CFormClickDetection>
{
    using SetupTab::SetupTab;
    QCheckBox *logSwitch() { return w<QCheckBox>("chbClickLog_2"); }
    QLineEdit *folder() { return w<QLineEdit>("lneClickLogDir_2"); }
    QSpinBox *records() { return w<QSpinBox>("spbClickLogNumsRecords_2"); }
    // The widgets the switch enables.
    QList<QWidget *> switched()
    {
        QList<QWidget *> list;
        // The format label is in the list but its combo box is not: render() checks that the combo
        // stays disabled even while logging is on.
        for (const char *name : {"btnClickLogBrowse_2", "lneClickLogDir_2", "lbClickLogPrefix_2",
                                 "lneClickLogPrefix_2", "lblClickLogComment_2", "lneClickLogComment_2",
                                 "lbClickLogNumsRecords_2", "spbClickLogNumsRecords_2", "lbClickLogFormat_2"})
            list.append(w<QWidget>(name));
        return list;
    }
    // setText() alone does not emit editingFinished, so the signal is sent by hand, as if the user
    // had left the field.
    void edit(const char *name, const QString &text)
    {
        auto *edit = w<QLineEdit>(name);
        edit->setText(text);
        emit edit->editingFinished();
    }
};

} // namespace

// The slots run in the order they are declared. They share the global colorTheme: initTestCase()
// sets it to 1, withoutJob() reads it and render() overwrites it, so a slot added after render()
// has to set the theme it needs.
class TestClickDetectionTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }

    // Mode 1 shows on, anything else off; every mode but 0 has its folder checked on load, "Exist!", and
    // on apply, "exist!"; apply stores 0 for anything but a ticked switch.
    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<bool>("shownOn");
        QTest::addColumn<bool>("checked");
        QTest::newRow("on, folder there") << 1 << true << true << true;
        QTest::newRow("on, folder missing") << 1 << false << true << true;
        QTest::newRow("off, folder missing") << 0 << false << false << false;
        // Mode 2 is where shownOn and checked part: the load looks at the folder, yet the switch
        // shows off, so the later apply skips the check and stores mode 0.
        QTest::newRow("mode 2, folder there") << 2 << true << false << true;
        QTest::newRow("mode 2, folder missing") << 2 << false << false << true;
    }
    void modes()
    {
        QFETCH(int, mode);
        QFETCH(bool, folderExists);
        QFETCH(bool, shownOn);
        QFETCH(bool, checked);
        QTemporaryDir dir;
        // The missing folder is a name never created inside the temporary directory, so it cannot
        // exist by chance on the machine running the test.
        const QString folder = folderExists ? dir.path() : dir.filePath(QStringLiteral("gone"));
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        CClickDetectSettings &record = job->clickDetectSettings();
        record.setLogClickMode(HylLogMode(mode));
        record.setClickOutputDir(folder);
        record.setClickPrefix(QStringLiteral("CLK"));
        record.setClickComment(QStringLiteral("bay 4"));
        // Marked as modified on purpose, so that the check after the load proves that loading
        // clears the mark.
        job->setModified(true);
        Tab t(jobs.controller);
        QSignalSpy edited(jobs.controller.get(), &TarnJobController::signalLogPrmsEdited);

        // One box is expected only if the mode has its folder checked and the folder is missing.
        // Mode 2 with a missing folder gives one, mode 0 with the same folder gives none.
        const bool reported = checked && !folderExists;
        {
            // The load and the apply each get a driver in a block of its own, so each count starts
            // at zero.
            ModalDriver modals;
            t.tab.loadJobSettings(job);
            QCOMPARE(modals.count(), reported ? 1 : 0);
            if (reported) {
                QCOMPARE(modals.seen().at(0).title, QStringLiteral("Wrong path!"));
                QCOMPARE(modals.seen().at(0).text,
                         "The Folder for Logging Click Files doesn't Exist!" + kSuffix);
            }
        }
        // A reported folder is replaced by the default data folder, in the record as well as in
        // the field. With mode 0 the missing folder is not looked at and stays as stored.
        const QString loaded = reported ? defaultDataFolder() : folder;
        QCOMPARE(record.clickOutputDir(), loaded);
        QCOMPARE(t.folder()->text(), loaded);
        QCOMPARE(t.logSwitch()->isChecked(), shownOn);
        for (QWidget *widget : t.switched())
            QVERIFY2(widget->isEnabled() == shownOn, qPrintable(widget->objectName()));
        QCOMPARE(t.w<QLineEdit>("lneClickLogPrefix_2")->text(), QStringLiteral("CLK"));
        QCOMPARE(t.w<QLineEdit>("lneClickLogComment_2")->text(), QStringLiteral("bay 4"));
        // Filling the widgets during a load must not pass for user edits: neither tab nor job is
        // marked and no edit signal is sent.
        QVERIFY(!job->isModified());
        QVERIFY(!t.tab.isModified());
        QCOMPARE(edited.count(), 0);

        // The user types a missing folder: checked on apply only when the switch is on.
        const QString typed = dir.filePath(QStringLiteral("typed"));
        t.edit("lneClickLogDir_2", typed);
        QVERIFY(t.tab.isModified());
        {
            ModalDriver modals;
            QVERIFY(t.tab.apply());
            QCOMPARE(modals.count(), shownOn ? 1 : 0);
            if (shownOn)
                QCOMPARE(modals.seen().at(0).text,
                         "The Folder for Logging Click Files doesn't exist!" + kSuffix);
        }
        // The tab writes what the switch shows, not what was loaded: a job loaded with mode 2 ends
        // up with 0.
        QCOMPARE(record.logClickMode(), HylLogMode(shownOn ? 1 : 0));
        // With the switch on, the missing folder gives way to the default one. With it off, the
        // typed path is stored unchecked.
        QCOMPARE(record.clickOutputDir(), shownOn ? defaultDataFolder() : typed);
        QVERIFY(job->isModified());
        QVERIFY(!t.tab.isModified());
        QCOMPARE(edited.count(), 2); // the edit, the apply
    }

    // The switch enables the widgets and counts as an edit; the apply takes the tab's values.
    void switchAndApply()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        // A file job here, where modes() uses a current job, so the apply is shown to reach both
        // kinds.
        std::shared_ptr<TarnJob> job = jobs.makeFileJob();
        // The folder has to exist: the apply below runs with the switch on, and a missing one
        // would raise a box and be replaced by the default.
        job->clickDetectSettings().setClickOutputDir(dir.path());
        Tab t(jobs.controller);
        t.tab.loadJobSettings(job);
        // setChecked() signals only a change, so this counts as an edit because the job was loaded
        // with the switch off.
        t.logSwitch()->setChecked(true);
        for (QWidget *widget : t.switched())
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        QVERIFY(t.tab.isModified());
        t.edit("lneClickLogPrefix_2", QStringLiteral("PFX"));
        t.edit("lneClickLogComment_2", QStringLiteral("comment"));
        t.records()->setValue(5000);
        QCOMPARE(job->clickDetectSettings().clickPrefix(), QStringLiteral("Click")); // only on apply
        ModalDriver modals;
        QVERIFY(t.tab.apply());
        QCOMPARE(modals.count(), 0);
        const CClickDetectSettings &record = job->clickDetectSettings();
        QCOMPARE(record.logClickMode(), HylLogMode(1));
        QCOMPARE(record.clickOutputDir(), dir.path());
        QCOMPARE(record.clickPrefix(), QStringLiteral("PFX"));
        QCOMPARE(record.clickComment(), QStringLiteral("comment"));
        QCOMPARE(record.logClickLength(), uint16_t(5000));
    }

    // The spin box holds 60 to 65535: a stored count below 60 shows as 60, and what the job keeps in 16
    // bits never wraps to a small count.
    void recordCounts_data()
    {
        QTest::addColumn<int>("stored");
        // A typed value of -1 means that the user leaves the spin box alone.
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("applied");
        QTest::newRow("10 shows as 60") << 10 << -1 << 60 << 60;
        QTest::newRow("1000 as it is") << 1000 << -1 << 1000 << 1000;
        QTest::newRow("65535 is the most") << 1000 << 65535 << 65535 << 65535;
        // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464, and 100000 would become 34464.
        // The spin box limits both to 65535 before the job sees them.
        QTest::newRow("70000 no wrap") << 1000 << 70000 << 65535 << 65535;
        QTest::newRow("100000 no wrap") << 1000 << 100000 << 65535 << 65535;
    }
    void recordCounts()
    {
        QFETCH(int, stored);
        QFETCH(int, typed);
        QFETCH(int, shown);
        QFETCH(int, applied);
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->clickDetectSettings().setLogClickLength(uint16_t(stored));
        Tab t(jobs.controller);
        t.tab.loadJobSettings(job);
        if (typed >= 0)
            t.records()->setValue(typed);
        QCOMPARE(t.records()->value(), shown);
        // In the first two rows nothing was edited, yet the apply still writes the shown value, so
        // a stored 10 becomes 60 in the job.
        QVERIFY(t.tab.apply());
        QCOMPARE(job->clickDetectSettings().logClickLength(), uint16_t(applied));
    }

    // Covers two situations: a job exists but was not yet loaded into the tab, and a loaded job is
    // then taken away from the controller. The first is silent, the second is told in the status
    // bar.
    void withoutJob()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        Tab t(jobs.controller);

        // Before the first load an edit is not recorded.
        t.edit("lneClickLogPrefix_2", QStringLiteral("EARLY"));
        t.logSwitch()->setChecked(true);
        QVERIFY(!t.tab.isModified());
        QCOMPARE(t.statusBar.currentMessage(), QString());
        QCOMPARE(job->clickDetectSettings().clickPrefix(), QStringLiteral("Click"));
        QVERIFY(!job->isModified());

        t.tab.loadJobSettings(job);
        t.edit("lneClickLogPrefix_2", QStringLiteral("EDITED"));
        QVERIFY(t.tab.isModified());
        // The local pointer keeps the job alive after the controller lets go of it, so its record
        // can still be checked at the end.
        jobs.clearCurrentJob();
        t.edit("lneClickLogComment_2", QStringLiteral("lost"));
        QCOMPARE(t.statusBar.currentMessage(), kNoJob);
        QCOMPARE(t.statusBar.styleSheet(), statusStyleSheet(4, colorTheme));
        // Emptied so that the next comparison proves that apply() posts the message itself.
        t.statusBar.clearMessage();
        QVERIFY(!t.tab.apply());
        QCOMPARE(t.statusBar.currentMessage(), kNoJob);
        // A failed apply keeps the tab marked as modified and leaves the record alone: the prefix
        // is still "Click", although "EDITED" was typed after the load.
        QVERIFY(t.tab.isModified());
        QCOMPARE(job->clickDetectSettings().clickPrefix(), QStringLiteral("Click"));
    }

    // A chosen folder reaches the job at once once a job was loaded; before that it only marks the job
    // modified; a cancelled dialog keeps the folder.
    void browse()
    {
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("clicks"));
        QVERIFY(QDir().mkpath(chosen));
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeFileJob();
        // Logging on with an existing folder: the load further down runs without a ModalDriver, so
        // it must not raise the missing-folder box.
        job->clickDetectSettings().setLogClickMode(HylLogMode(1));
        job->clickDetectSettings().setClickOutputDir(dir.path());
        Tab t(jobs.controller);
        // Clicks the browse button and expects exactly one dialog. An empty answer queues no
        // folder, which stands for a cancelled dialog. A failing QCOMPARE in here returns from the
        // lambda only, so the test records the failure but goes on.
        auto browse = [&](const QString &answer) {
            ModalDriver modals;
            if (!answer.isEmpty())
                modals.answerFolder(answer);
            t.w<QToolButton>("btnClickLogBrowse_2")->click();
            QCOMPARE(modals.count(), 1);
        };

        browse(chosen);
        QVERIFY(job->isModified());
        QCOMPARE(job->clickDetectSettings().clickOutputDir(), dir.path());

        // Loading also clears the mark left by the first browse, so the checks that follow see
        // only the effect of the second.
        t.tab.loadJobSettings(job);
        QVERIFY(!job->isModified());
        browse(chosen);
        QCOMPARE(job->clickDetectSettings().clickOutputDir(), chosen);
        QCOMPARE(t.folder()->text(), chosen);
        QVERIFY(t.tab.isModified());
        // After a load the folder is written straight into the record, but only the tab counts as
        // modified; the job's own mark is not set.
        QVERIFY(!job->isModified());

        browse(QString());
        QCOMPARE(job->clickDetectSettings().clickOutputDir(), chosen);
        QCOMPARE(t.folder()->text(), chosen);
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        JobFixture jobs;
        Tab t(jobs.controller);
        // expandedTo() takes the larger value in each direction: a hint of 700 x 600 would give
        // 729 x 600.
        t.tab.resize(t.tab.sizeHint().expandedTo(QSize(729, 522)));
        QVERIFY(GuiRender::applyProgramTheme(&t.tab, Theme(theme)));
        QCOMPARE(t.w<QGroupBox>("grbClickLog")->title(), QStringLiteral("Click Detection"));
        QCOMPARE(t.logSwitch()->text(), QStringLiteral("Click"));
        // No job is loaded yet, so the count shown is the spin box's lower limit.
        QCOMPARE(t.records()->value(), 60);
        auto *format = t.w<QComboBox>("cmbClickLogFormat_2");
        QVERIFY(!format->isEnabled());
        QCOMPARE(format->currentText(), QStringLiteral("Date/Time"));
        // isHidden() tells whether the widget itself was hidden. isVisible() would be false for
        // any child as long as the tab is not on screen, and so would prove nothing.
        QVERIFY(t.w<QWidget>("lbClickLogNextIndex_2")->isHidden());
        QVERIFY(t.w<QWidget>("spbClickLogNextIndex_2")->isHidden());
        const QImage fresh = GuiRender::render(&t.tab, QStringLiteral("CFormClickDetection-fresh-")
                                                           + GuiRender::themeName(Theme(theme)));
        QVERIFY(!GuiRender::isBlank(fresh));

        // The job comes only after the first picture, which shows the tab without one. Its folder
        // exists, so this load needs no ModalDriver either.
        QTemporaryDir dir;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->clickDetectSettings().setLogClickMode(HylLogMode(1));
        job->clickDetectSettings().setClickOutputDir(dir.path());
        t.tab.loadJobSettings(job);
        for (QWidget *widget : t.switched())
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        QVERIFY(!format->isEnabled());
        QVERIFY(t.w<QWidget>("spbClickLogNextIndex_2")->isHidden());
        QVERIFY(!GuiRender::isBlank(GuiRender::render(&t.tab, QStringLiteral("CFormClickDetection-logging-")
                                                                  + GuiRender::themeName(Theme(theme)))));
        // The program-wide style sheet is taken off again, so that it does not carry over into the
        // next theme row.
        GuiRender::clearProgramSheet();
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for its
// slots to be found.
QTEST_MAIN(TestClickDetectionTab)
#include "tst_clickdetectiontab.moc"
