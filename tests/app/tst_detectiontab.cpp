/*
 * Drives the detection tab through its widgets and compares what it shows with what the job
 * stores. A test loads a job into the tab, edits boxes by object name, and then calls apply(),
 * which writes the tab's record into the job and clears the modified state. The sound-exposure
 * switch, prefix and folder are the exception, since they reach the job at the edit itself.
 * Message boxes and folder dialogs block, so a ModalDriver with its answers queued must exist
 * before the step that opens them.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CFormTarnDetection.h"
#include "app/shell/TarnResources.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"
#include "support/SetupTabFixture.h"

using GuiRender::Theme;

namespace {

using SetupTabTexts::kNoJob;
const QString &kSuffix = SetupTabTexts::kPathSuffix;

// The detection tab with a status bar, as the job details page sets it up.
struct Tab : SetupTab<CFormTarnDetection>
{
    using SetupTab::SetupTab;
    QSpinBox *spin(const char *name) { return w<QSpinBox>(name); }
    // A spin box draws its text in an inner line edit, and the colour is read from that edit's
    // palette under its own background role. A colour set on the spin box alone need not show up
    // here.
    QColor fieldColour(const char *name)
    {
        QLineEdit *edit = spin(name)->findChild<QLineEdit *>();
        return edit->palette().brush(edit->backgroundRole()).color();
    }
};

} // namespace

class TestDetectionTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }
    // Runs after every test and every data row, also after a failed one, so a dark row cannot
    // leave the global theme behind for the next test.
    void cleanup() { colorTheme = 1; }

    // The checks colour the boxes and say why, and never keep a value from the job.
    void validation_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("detect");
        QTest::addColumn<int>("reset");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<int>("pre");
        QTest::addColumn<int>("post");
        // One flag serves both threshold boxes, because they are coloured together. An empty
        // message means that the status bar is not compared for that row.
        QTest::addColumn<bool>("thresholdsOk");
        QTest::addColumn<bool>("preOk");
        QTest::addColumn<bool>("postOk");
        QTest::addColumn<QString>("message");
        const QString thresholds
            = QStringLiteral("The Detection Threshold must be no less than the Reset Threshold");
        const QString pre
            = QStringLiteral("The Pre-detection time must not exceed half the Max Impulse Length");
        const QString post
            = QStringLiteral("The Post-detection time must not exceed half the Max Impulse Length");
        // Equal values are the limit case: the detection threshold may be equal to the reset
        // threshold, but not lower.
        QTest::newRow("equal thresholds") << 1 << 40 << 40 << 200 << 10 << 50 << true << true << true << "";
        QTest::newRow("detection below reset")
            << 1 << 30 << 40 << 200 << 10 << 50 << false << true << true << thresholds;
        // Half of 150 is 75, so 75 is the largest time that passes, and the 76 in the next two
        // rows is the smallest that fails.
        QTest::newRow("pre half of 150") << 1 << 40 << 20 << 150 << 75 << 75 << true << true << true << "";
        QTest::newRow("pre 76 of 150") << 1 << 40 << 20 << 150 << 76 << 10 << true << false << true << pre;
        QTest::newRow("post 76 of 150") << 1 << 40 << 20 << 150 << 10 << 76 << true << true << false << post;
        // All three rules fail: 10 is below 40, and both times are above 75. Each message replaces
        // the one before, so the text of the post-detection check is the one left standing.
        QTest::newRow("all wrong, last message stays")
            << 1 << 10 << 40 << 150 << 76 << 76 << false << false << false << post;
        QTest::newRow("dark, detection below reset")
            << 2 << 30 << 40 << 200 << 10 << 50 << false << true << true << thresholds;
        QTest::newRow("dark, valid") << 2 << 40 << 20 << 200 << 10 << 50 << true << true << true << "";
    }
    void validation()
    {
        QFETCH(int, theme);
        QFETCH(int, detect);
        QFETCH(int, reset);
        QFETCH(int, maxLength);
        QFETCH(int, pre);
        QFETCH(int, post);
        QFETCH(bool, thresholdsOk);
        QFETCH(bool, preOk);
        QFETCH(bool, postOk);
        QFETCH(QString, message);
        // Set before the tab is built, so that the tab works with this theme from its construction
        // on.
        colorTheme = theme;
        const QColor valid = theme == 2 ? QColor(0x2e, 0x2e, 0x2e) : QColor(Qt::white);
        const QColor invalid = theme == 2 ? QColor(0x80, 0, 0) : QColor(Qt::yellow);
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        Tab t(jobs.controller);
        // The load must come before the edits, since the tab ignores edits until a job has been
        // loaded.
        t.tab.loadJobSettings(job);
        // The values go in one by one, so states between the edits can break a rule that the final
        // values keep. That may leave an old message in the status bar, which is why a valid row
        // compares the colours only.
        t.spin("spbMaxImpInterval")->setValue(maxLength);
        t.spin("spbPreDetect")->setValue(pre);
        t.spin("spbPostDetect")->setValue(post);
        t.spin("spbResetThresh")->setValue(reset);
        t.spin("spbDetectThresh")->setValue(detect);

        QCOMPARE(t.fieldColour("spbDetectThresh"), thresholdsOk ? valid : invalid);
        QCOMPARE(t.fieldColour("spbResetThresh"), thresholdsOk ? valid : invalid);
        QCOMPARE(t.fieldColour("spbPreDetect"), preOk ? valid : invalid);
        QCOMPARE(t.fieldColour("spbPostDetect"), postOk ? valid : invalid);
        if (!message.isEmpty()) {
            QCOMPARE(t.statusBar.currentMessage(), message);
            QCOMPARE(t.statusBar.styleSheet(), statusStyleSheet(4, theme));
        }
        QVERIFY(t.tab.isModified());
        // Expected to succeed in the failing rows too: with 30 against 40 the job afterwards holds
        // exactly 30 and 40.
        QVERIFY(t.tab.apply());
        const CImpDetectSettings &imp = job->impDetectSettings();
        QCOMPARE(imp.impDetectThresh(), detect);
        QCOMPARE(imp.impResetThresh(), reset);
        QCOMPARE(imp.impPreDetect(), pre);
        QCOMPARE(imp.impPostDetect(), post);
        QCOMPARE(imp.maxImpTime(), maxLength);
        QVERIFY(!t.tab.isModified());
    }

    void withoutJobOnlyTheMessage()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        Tab t(jobs.controller);
        t.tab.loadJobSettings(job);
        const QColor before = t.fieldColour("spbDetectThresh");
        // The job goes away after the load, so the tab is filled and would take edits; what it
        // lacks is a job to write them to.
        jobs.clearCurrentJob();
        t.spin("spbResetThresh")->setValue(100); // above the detection threshold
        QCOMPARE(t.statusBar.currentMessage(), kNoJob);
        // Had the checks run, a reset threshold of 100 would have turned this box to the invalid
        // colour.
        QCOMPARE(t.fieldColour("spbDetectThresh"), before);
        QVERIFY(!t.tab.isModified());
        // Emptied so that the next comparison can be met only by a message from apply(), not by
        // the one left from the edit.
        t.statusBar.clearMessage();
        QVERIFY(!t.tab.apply());
        QCOMPARE(t.statusBar.currentMessage(), kNoJob);
    }

    void beforeFirstLoadNothingIsStored()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        Tab t(jobs.controller);
        t.spin("spbResetThresh")->setValue(100);
        auto *prefix = t.w<QLineEdit>("lneSoundExposurePrefix");
        prefix->setText(QStringLiteral("EARLY"));
        // setText() does not emit editingFinished, so the end of the edit is signalled by hand.
        emit prefix->editingFinished();
        // An edit before the first load is passed over in silence, unlike an edit without a job,
        // which reports kNoJob.
        QCOMPARE(t.statusBar.currentMessage(), QString());
        QCOMPARE(job->SELSettings().SEPrefix(), QStringLiteral("TNSE"));
        QVERIFY(!t.tab.isModified());
        QVERIFY(!job->isModified());
    }

    // Log mode 2: impulse logging shows off with its widgets disabled, sound exposure shows on; both
    // folders are checked, with the texts as the load has them.
    void loadsModeTwo()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->impDetectSettings().setLogImpulseMode(HylLogMode(2));
        // The path lies inside the temporary folder but is never created, so it is well formed and
        // missing. The sound-exposure folder below is empty instead, which covers the second way
        // for a folder to be unusable.
        job->impDetectSettings().setImpulseOutputDir(dir.filePath(QStringLiteral("gone")));
        job->SELSettings().setLogSoundExposureMode(HylLogMode(2));
        job->SELSettings().setSoundExposureOutputDir(QString());
        // Marked as modified beforehand, so that the check at the end shows the load clearing the
        // flag even though it has replaced both folders.
        job->setModified(true);
        Tab t(jobs.controller);
        ModalDriver modals;
        // One answer for each expected message box. They are queued before the load, because the
        // load does not return until its boxes are closed.
        modals.answer(QMessageBox::Ok);
        modals.answer(QMessageBox::Ok);
        t.tab.loadJobSettings(job);

        QVERIFY(!t.w<QCheckBox>("chbImpLog")->isChecked());
        QVERIFY(!t.w<QLineEdit>("leImpLogDir")->isEnabled());
        QVERIFY(t.w<QCheckBox>("chbSoundExposure")->isChecked());
        QVERIFY(t.w<QLineEdit>("lneSoundExposureDir")->isEnabled());
        QCOMPARE(modals.count(), 2);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Wrong path!"));
        QCOMPARE(modals.seen().at(0).text, "The Folder for Logging Impulses Files doesn't Exist!" + kSuffix);
        // Compared letter for letter with the text used on loading. The text used on an edit is a
        // different string, checked in seSwitchWritesTheJobAndTheModel().
        QCOMPARE(modals.seen().at(1).text,
                 "The Folder for Logging Sounf Exposure Files doesn't Exist!" + kSuffix);
        // Each unusable folder is replaced by the default data folder, in the job as well as in
        // the widget.
        QCOMPARE(job->impDetectSettings().impulseOutputDir(), defaultDataFolder());
        QCOMPARE(job->SELSettings().soundExposureOutputDir(), defaultDataFolder());
        QCOMPARE(t.w<QLineEdit>("lneSoundExposureDir")->text(), defaultDataFolder());
        QVERIFY(!job->isModified());
        QVERIFY(!t.tab.isModified());
    }

    // The impulse parameters signal only when a threshold that the processors take changed.
    void applySignals_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("impSignals");
        QTest::addColumn<int>("selSignals");
        QTest::newRow("SEL threshold") << "spbSELThresh" << 1 << 0;
        QTest::newRow("SPL band threshold") << "spbSPLBandThresh" << 1 << 0;
        // The detection threshold is stored by apply() like the others but raises neither signal,
        // so a listener to them does not hear of this change.
        QTest::newRow("detection threshold") << "spbDetectThresh" << 0 << 0;
        QTest::newRow("SE calculation interval") << "dsbTimeInterval" << 0 << 1;
    }
    void applySignals()
    {
        QFETCH(QString, box);
        QFETCH(int, impSignals);
        QFETCH(int, selSignals);
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        Tab t(jobs.controller);
        t.tab.loadJobSettings(job);
        QVERIFY(!t.tab.isModified());
        // The spies are attached after the load, so they count only what apply() sends.
        QSignalSpy imp(&t.tab, &CFormTarnDetection::signlImpParChanged);
        QSignalSpy sel(&t.tab, &CFormTarnDetection::signlSELParChanged);
        QSignalSpy seChanged(job.get(), &TarnJob::signalSEChanged);
        // The row gives only an object name. The cast yields null for an integer spin box, which
        // then takes the other branch. The new value must differ from the loaded one, or the box
        // would emit nothing and the tab would stay unmodified.
        if (auto *d = qobject_cast<QDoubleSpinBox *>(t.w<QWidget>(box.toLatin1().constData())))
            d->setValue(2.5);
        else
            t.spin(box.toLatin1().constData())->setValue(33);
        QVERIFY(t.tab.isModified());
        QVERIFY(t.tab.apply());
        QCOMPARE(imp.count(), impSignals);
        QCOMPARE(sel.count(), selSignals);
        QCOMPARE(seChanged.count(), selSignals);
        QVERIFY(!t.tab.isModified());
        if (selSignals)
            QCOMPARE(job->SELSettings().m_timeInterval, 25);
    }

    void recordCountsNeverWrap()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        Tab t(jobs.controller);
        t.tab.loadJobSettings(job);
        // The job's field has 16 bits. A plain conversion would turn 100000 into 100000 - 65536 =
        // 34464; the expected result is the largest value that fits, 65535.
        t.spin("spbImpLogNumsRecords")->setValue(100000);
        QVERIFY(t.tab.apply());
        QCOMPARE(job->impDetectSettings().logImpulseLength(), uint16_t(65535));
        t.spin("spbImpLogNumsRecords")->setValue(10);
        QVERIFY(t.tab.apply());
        // The lower end is held as well: 10 comes out as 60, which is also what the box shows on a
        // fresh tab.
        QCOMPARE(job->impDetectSettings().logImpulseLength(), uint16_t(60));
    }

    // Loading the file job while a current job exists writes nothing into the current job.
    void loadWritesIntoNoOtherJob()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        std::shared_ptr<TarnJob> current = jobs.makeCurrentJob();
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        CSELSettings &se = current->SELSettings();
        se.setLogSoundExposureMode(HylLogMode(1));
        // An existing folder, so that loading this job with its recording switched on asks
        // nothing.
        se.setSoundExposureOutputDir(dir.path());
        se.setSEPrefix(QStringLiteral("CURSE"));
        se.m_cumSEStart = false;
        current->impDetectSettings().setImpDetectThresh(90);
        file->SELSettings().setSEPrefix(QStringLiteral("FILESE"));
        Tab t(jobs.controller);
        t.tab.loadJobSettings(current);
        // A copy taken after the first load, so anything that load changed in the job is already
        // part of the reference.
        const CSELSettings seBefore = current->SELSettings();
        const int detectBefore = current->impDetectSettings().impDetectThresh();
        QSignalSpy edited(jobs.controller.get(), &TarnJobController::signalLogPrmsEdited);

        // No answers are queued: the driver is here to show that loading the file job opens no
        // message box.
        ModalDriver modals;
        t.tab.loadJobSettings(file);

        QCOMPARE(modals.count(), 0);
        const CSELSettings &after = current->SELSettings();
        // The comparison covers the SSELSettings part of the record only, so the mode, the folder
        // and the prefix are compared one by one below.
        QVERIFY(static_cast<const SSELSettings &>(after) == seBefore);
        QCOMPARE(after.logSoundExposureMode(), seBefore.logSoundExposureMode());
        QCOMPARE(after.soundExposureOutputDir(), seBefore.soundExposureOutputDir());
        QCOMPARE(after.SEPrefix(), QStringLiteral("CURSE"));
        QCOMPARE(current->impDetectSettings().impDetectThresh(), detectBefore);
        QCOMPARE(edited.count(), 0);
        QVERIFY(!t.w<QCheckBox>("chbSoundExposure")->isChecked());
        QCOMPARE(t.w<QLineEdit>("lneSoundExposurePrefix")->text(), QStringLiteral("FILESE"));
        QVERIFY(!t.w<QLineEdit>("lneSoundExposureDir")->isEnabled());
    }

    // A folder chosen for the sound-exposure recording reaches the only job, the file job, and the model,
    // whose record the next apply writes whole.
    void seFolderReachesFileJob()
    {
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("se"));
        // The folder has to exist, or the tab's folder check could replace it with the default
        // one.
        QVERIFY(QDir().mkpath(chosen));
        JobFixture jobs;
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        file->SELSettings().setLogSoundExposureMode(HylLogMode(1));
        file->SELSettings().setSoundExposureOutputDir(dir.path());
        Tab t(jobs.controller);
        t.tab.loadJobSettings(file);
        {
            // The inner block ends this driver before the next one is made, so the count for the
            // cancelled dialog starts again at zero.
            ModalDriver modals;
            modals.answerFolder(chosen);
            t.w<QToolButton>("btnSoundExposureBrowse")->click();
            QCOMPARE(modals.count(), 1);
        }
        QCOMPARE(file->SELSettings().soundExposureOutputDir(), chosen);
        // An unrelated edit that gives apply() something to write. If the tab's record still held
        // the old folder, writing it whole would put dir.path() back into the job.
        t.w<QDoubleSpinBox>("dsbTimeInterval")->setValue(3.0);
        QVERIFY(t.tab.apply());
        QCOMPARE(file->SELSettings().soundExposureOutputDir(), chosen);
        QCOMPARE(file->SELSettings().m_timeInterval, 30);

        // Cancelled: the folders stay, the tab counts as edited.
        ModalDriver modals;
        // No folder was queued for this driver, so the dialog closes without a choice.
        t.w<QToolButton>("btnSoundExposureBrowse")->click();
        QCOMPARE(modals.count(), 1);
        QCOMPARE(file->SELSettings().soundExposureOutputDir(), chosen);
        QCOMPARE(t.w<QLineEdit>("lneSoundExposureDir")->text(), chosen);
        QVERIFY(t.tab.isModified());
    }

    void seSwitchWritesTheJobAndTheModel()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        Tab t(jobs.controller);
        t.tab.loadJobSettings(job);
        QSignalSpy edited(jobs.controller.get(), &TarnJobController::signalLogPrmsEdited);
        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        t.w<QCheckBox>("chbSoundExposure")->setChecked(true);
        // The mode is in the job straight after the click, with no apply() in between.
        QCOMPARE(job->SELSettings().logSoundExposureMode(), HylLogMode(1));
        QVERIFY(t.w<QLineEdit>("lneSoundExposureDir")->isEnabled());
        QCOMPARE(edited.count(), 1);
        QVERIFY(t.tab.isModified());
        // The empty folder is reported at the next edit, with the text of an edit.
        auto *prefix = t.w<QLineEdit>("lneSoundExposurePrefix");
        prefix->setText(QStringLiteral("SE2"));
        emit prefix->editingFinished();
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).text,
                 "The Folder for Logging Sound Exposure Files doesn't exist!" + kSuffix);
        QCOMPARE(job->SELSettings().soundExposureOutputDir(), defaultDataFolder());
        QCOMPARE(job->SELSettings().SEPrefix(), QStringLiteral("SE2"));
        // apply() writes the tab's whole record over the job, so the mode and the prefix survive
        // only if the earlier edits reached that record too.
        QVERIFY(t.tab.apply());
        QCOMPARE(job->SELSettings().logSoundExposureMode(), HylLogMode(1)); // the model's record agrees
        QCOMPARE(job->SELSettings().SEPrefix(), QStringLiteral("SE2"));
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        JobFixture jobs;
        // No job exists yet, so the checks up to the first image see the tab's own defaults.
        Tab t(jobs.controller);
        // The designed size, or more where the pinned font needs it.
        t.tab.resize(t.tab.sizeHint().expandedTo(QSize(976, 394)));
        QVERIFY(GuiRender::applyProgramTheme(&t.tab, Theme(theme)));
        QCOMPARE(t.spin("spbImpLogNumsRecords")->value(), 60);
        // The file name format is fixed: both lists show Date/Time and cannot be changed, and the
        // index widgets checked next are hidden.
        for (const char *name : {"cmbImpLogFormat", "cmbSoundExposureFileNameFormat"}) {
            auto *combo = t.w<QComboBox>(name);
            QVERIFY2(!combo->isEnabled(), name);
            QCOMPARE(combo->currentText(), QStringLiteral("Date/Time"));
        }
        for (const char *name : {"lbImpLogNextIndex", "spbImpLogNextIndex",
                                 "lbSoundExposureFileNameNextIndex", "spSoundExposureFileNameNextIndex"})
            QVERIFY2(t.w<QWidget>(name)->isHidden(), name);
        QVERIFY(!t.w<QLineEdit>("lneSoundExposureDir")->isEnabled());
        QVERIFY(t.w<QCheckBox>("chbImpLog")->isEnabled());
        QCOMPARE(t.w<QGroupBox>("grbSoundExposure")->title(),
                 QStringLiteral("Sound Exposure Settings (PkRMS plot)"));
        // Compares the displayed text, not the value, so the single decimal is checked too.
        QCOMPARE(t.w<QDoubleSpinBox>("dsbTimeWindow")->text(), QStringLiteral("2.0"));
        QCOMPARE(t.w<QComboBox>("cmbTimeWindow")->currentText(), QStringLiteral("minutes"));
        QCOMPARE(t.w<QComboBox>("cmbFilterType")->itemText(1), QStringLiteral("IIR ButterWorth"));
        const QImage fresh = GuiRender::render(&t.tab, QStringLiteral("CFormTarnDetection-fresh-")
                                                           + GuiRender::themeName(Theme(theme)));
        QVERIFY(!GuiRender::isBlank(fresh));

        // A job with both recordings on and a detection threshold below the reset threshold.
        QTemporaryDir dir;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->impDetectSettings().setLogImpulseMode(HylLogMode(1));
        // Both recordings use an existing folder, so the load opens no message box; there is no
        // driver here to close one.
        job->impDetectSettings().setImpulseOutputDir(dir.path());
        job->SELSettings().setLogSoundExposureMode(HylLogMode(1));
        job->SELSettings().setSoundExposureOutputDir(dir.path());
        t.tab.loadJobSettings(job);
        // Set after the load, so that the edit runs the checks and the second image shows the
        // invalid colour.
        t.spin("spbDetectThresh")->setValue(5);
        QVERIFY(!GuiRender::isBlank(GuiRender::render(&t.tab, QStringLiteral("CFormTarnDetection-invalid-")
                                                                  + GuiRender::themeName(Theme(theme)))));
        GuiRender::clearProgramSheet();
    }
};

QTEST_MAIN(TestDetectionTab)
#include "tst_detectiontab.moc"
