/*
 * Tests the tab where a user edits five rows of epoch triggers, by driving its real widgets and
 * checking the rows, the jobs, the status bar and the emitted signals. A typical test makes a job
 * with JobFixture, builds a Tab on its controller, loads the job or fills rows, then clicks or
 * applies and compares. Row edits stay in the tab until applyProgTriggers hands them to the job,
 * while the beep and measuring switches write to the current job at once. Widget names count rows
 * from 1, but trigger numbers, job lists and the tab's model count from 0. Where a click opens a
 * dialog, a ModalDriver is given its answer beforehand.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "app/jobsetup/CFormTarnEpoch.h"
#include "app/jobsetup/CModelTriggers.h"
#include "app/shell/TarnResources.h"
#include "hyiface/protocol/HylTrigger.h"
#include "support/FileLines.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"

using GuiRender::Theme;

namespace {

// Expected word for word from two places: applyProgTriggers shows it at level 4, Set to Hydrophone
// at level 3.
const QString kNoJob = QStringLiteral("Please, setup new job. Current job is unavailable or you "
                                      "haven't added any devices.");

// Builds a trigger for row number + 1: bandTrigger(0, 100, 2000, 120) shows up in spbMin_1,
// spbMax_1 and spbThreshold_1.
std::shared_ptr<HylTrigger_5_6> bandTrigger(int number, uint32_t minHz, uint32_t maxHz, int16_t threshold,
                                            bool enabled = true)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    t->setTrigNum(uint8_t(number));
    t->setEnabled(enabled ? 1 : 0);
    t->setMinFreq(minHz);
    t->setMaxFreq(maxHz);
    t->setThreshold(threshold);
    // Duration, pre-trigger and hold are the same for all triggers made here, so tests tell
    // triggers apart by number, band, threshold and the enabled flag.
    t->setDuration(2);
    t->setPreTrigger(1);
    t->setEventHold(3);
    return t;
}

// The tab on the fixture's controller with its status bar, as the job details form builds it.
struct Tab
{
    // The tab gets its status bar after construction and has no parent, so its lifetime is that of
    // this struct.
    explicit Tab(JobFixture &jobs)
        : tab(nullptr, jobs.controller)
    {
        tab.setStatusBar(&statusBar);
    }
    template<typename T>
    T *w(const char *name)
    {
        return GuiRender::child<T>(tab, name);
    }
    template<typename T>
    T *row(const char *prefix, int n)
    {
        // The joined name is a temporary that lives until the end of this full expression, which
        // covers the call to w. Keeping the pointer in a variable first would leave it dangling.
        return w<T>((QByteArray(prefix) + QByteArray::number(n)).constData());
    }
    QSpinBox *spin(const char *prefix, int n) { return row<QSpinBox>(prefix, n); }
    // Fills row n as the user would: switched on, then its band and threshold.
    void fill(int n, int minHz, int maxHz, int threshold)
    {
        row<QCheckBox>("chbEnable_", n)->setChecked(true);
        // A fresh frequency box stops at 99 and QSpinBox clamps setValue to its range, so 2000
        // would become 99. Both maxima are raised before either value is set. The threshold box
        // keeps its own range, so callers must pass a threshold that fits it.
        spin("spbMax_", n)->setMaximum(204800);
        spin("spbMin_", n)->setMaximum(204800);
        spin("spbMin_", n)->setValue(minHz);
        spin("spbMax_", n)->setValue(maxHz);
        spin("spbThreshold_", n)->setValue(threshold);
    }
    void click(const char *name) { w<QPushButton>(name)->click(); }
    QString message() const { return statusBar.currentMessage(); }
    // Reads the level back from the status bar's style: the sheet must equal the one
    // statusStyleSheet gives for that level under the global colorTheme. Two levels are told apart
    // here only if their sheets differ.
    bool messageAt(unsigned level) const
    {
        return statusBar.styleSheet() == statusStyleSheet(level, colorTheme);
    }

    // Declared before the tab, so it is constructed first and destroyed last. The tab is handed
    // its address and must not outlive it.
    QStatusBar statusBar;
    CFormTarnEpoch tab;
};

// Counts triggers with a non-zero lower limit, upper limit or threshold. The enabled flag plays no
// part, so a switched-off row with a band counts, while an empty row that is switched on does not.
int filledCount(const HylTriggerList &triggers)
{
    int count = 0;
    for (const auto &t : triggers) {
        const auto band = std::dynamic_pointer_cast<HylTrigger_5_6>(t);
        // A null pointer or another trigger type makes the cast null, which adds 0. Otherwise the
        // bool adds 0 or 1.
        count += band && (band->minFreq() || band->maxFreq() || band->threshold());
    }
    return count;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. The tests build their own JobFixture, so no test relies on jobs left by an earlier
// one.
class TestProgEpochTab : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. messageAt later reads the colorTheme set
    // here.
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }

    // Pins the tab's own signals and slots by signature and position. Adding, removing, renaming
    // or reordering one in the class means changing this list too.
    void signalsAndSlotsInOrder()
    {
        const QMetaObject &meta = CFormTarnEpoch::staticMetaObject;
        QCOMPARE(QByteArray(meta.className()), QByteArray("CFormTarnEpoch"));
        const QList<QByteArray> expected = {"signalEpochToDev(std::vector<std::shared_ptr<HylTrigger>>)",
                                            "signalAlarmBeep(bool)",
                                            "signalShowDevTrigges(bool)",
                                            "signalProgTriggesUdated()",
                                            "textEdited()",
                                            "clearAll()",
                                            "setElEnabled(bool)",
                                            "saveEpochFile()",
                                            "loadEpochFile()",
                                            "setToDevice()"};
        // methodOffset skips the methods inherited from the base classes, so the difference is the
        // number declared by the tab itself.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod m = meta.method(meta.methodOffset() + i);
            QCOMPARE(m.methodSignature(), expected[i]);
            // The meta-object lists signals before slots, so indexes 0 to 3 must be signals and 4
            // to 9 slots. The limit 4 has to follow if a signal is added to the list.
            QCOMPARE(m.methodType(), i < 4 ? QMetaMethod::Signal : QMetaMethod::Slot);
        }
    }

    void freshTabAsTheUserSeesIt_data() { GuiRender::addThemeRows(); }
    void freshTabAsTheUserSeesIt()
    {
        QFETCH(int, theme);
        const auto t = Theme(theme);
        JobFixture jobs;
        Tab f(jobs);
        QVERIFY(GuiRender::applyProgramTheme(&f.tab, t));
        f.tab.resize(885, 297);
        f.tab.show();
        // isVisible is true only once the window has been shown, and the checks below depend on
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(&f.tab));
        // Taken at 885 by 297 and used again below for the ground colour, so the sample point must
        // be worked out before the tab is resized.
        const QImage image = GuiRender::render(
            &f.tab, QStringLiteral("CFormTarnEpoch-fresh-%1").arg(GuiRender::themeName(t)));
        QVERIFY(!GuiRender::isBlank(image));

        for (int n = 1; n <= 5; ++n) {
            auto *enable = f.row<QCheckBox>("chbEnable_", n);
            QCOMPARE(enable->text(), QString::number(n));
            QVERIFY(enable->isEnabled() && !enable->isChecked() && enable->isVisible());
            for (const char *prefix :
                 {"spbMin_", "spbMax_", "spbThreshold_", "spbDuration_", "spbPreEvent_", "spbPostEvent_"}) {
                QVERIFY(!f.spin(prefix, n)->isEnabled());
                QCOMPARE(f.spin(prefix, n)->value(), 0);
            }
            // Before any rows are shown the frequency boxes stop at 99.
            QCOMPARE(f.spin("spbMax_", n)->maximum(), 99);
            QCOMPARE(f.row<QComboBox>("cmbTest_", n)->currentText(), QStringLiteral(">"));
            // Rows 1, 3 and 5 carry the odd name, rows 2 and 4 the even one.
            QCOMPARE(f.row<QWidget>("grbEpoch_", n)->accessibleName(),
                     QString(n % 2 ? "grpDevEpochOdd" : "grpDevEpochEven"));
            QCOMPARE(f.row<QPushButton>("btnDel_", n)->toolTip(), QStringLiteral("Remove current trigger"));
        }
        for (const char *name : {"chbMeasureEvents", "chbShowDevTrig", "chbEpochBeep"}) {
            QVERIFY(!f.w<QCheckBox>(name)->isChecked());
            QCOMPARE(f.w<QCheckBox>(name)->accessibleName(), QStringLiteral("toggleSwitch"));
        }
        QVERIFY(!f.w<QSpinBox>("spbMeasEvent")->isEnabled());
        QCOMPARE(f.w<QLabel>("lblMeasEvent")->text(), QStringLiteral("Dur. (s)"));
        QVERIFY(!f.w<QLabel>("lblMeasEvent")->isEnabled());
        QCOMPARE(f.w<QCheckBox>("chbShowDevTrig")->text(),
                 QStringLiteral("Show Device's Triggers (only FFT streaming)"));
        QCOMPARE(f.w<QLabel>("label_8")->text(), QString::fromUtf8("Threshold (dB \u00b5Pa)"));
        QCOMPARE(f.w<QGroupBox>("grbMeasureEvent")->title(), QStringLiteral("Meas. Events"));
        for (const char *name :
             {"btnClearTarnEpoch", "btnSaveEpochFile", "btnLoadEpochFile", "btnSetToDevice"}) {
            QVERIFY(f.w<QPushButton>(name)->isEnabled() && f.w<QPushButton>(name)->isVisible());
            QVERIFY(!f.w<QPushButton>(name)->icon().isNull());
        }
        QCOMPARE(f.w<QPushButton>("btnSetToDevice")->text(), QStringLiteral("Set to Hydrophone"));
        // Between the file buttons and the duration group the page's own ground shows: light or dark.
        QWidget *setButton = f.w<QWidget>("btnSetToDevice");
        // A point 4 pixels to the right of the button's edge, at half its height. geometry() is
        // relative to the parent widget, so this and the two layout checks below count on these
        // widgets sharing the tab's coordinates.
        const QPoint gap(setButton->geometry().right() + 4, setButton->geometry().center().y());
        const QColor ground = GuiRender::colourAt(image, &f.tab, &f.tab, gap);
        // Lightness runs from 0 to 255. The light theme needs more than 160 and the dark one less
        // than 100, so a middle grey fails under both. The colour's name is printed on failure.
        QVERIFY2(t == Theme::Light ? ground.lightness() > 160 : ground.lightness() < 100,
                 qPrintable(ground.name()));
        QVERIFY(f.w<QWidget>("chbEpochBeep")->geometry().right() <= f.tab.width());
        QVERIFY(f.w<QWidget>("grbEpochs")->geometry().bottom() < setButton->geometry().top());
        // On a page of the program's window the switches show their whole texts.
        f.tab.resize(1400, 420);
        // Lets the layout take up the new size; the widths checked below would otherwise still be
        // those of the small tab.
        QCoreApplication::processEvents();
        GuiRender::render(&f.tab, QStringLiteral("CFormTarnEpoch-page-%1").arg(GuiRender::themeName(t)));
        for (const char *name :
             {"chbShowDevTrig", "chbEpochBeep", "btnSetToDevice", "btnClearSelTarnEpoch"}) {
            QWidget *widget = f.w<QWidget>(name);
            QVERIFY2(widget->width() >= widget->sizeHint().width()
                         && widget->geometry().right() <= f.tab.width(),
                     name);
        }
        GuiRender::clearProgramSheet();
    }

    // One signed number stores both the switch and the duration: the sign says whether measuring
    // is on, the magnitude fills the box. So -30 shows as off with 30, and switching on stores 30.
    void signedDuration()
    {
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        job->epochSettings().setMeasEventDur(-30);
        // No loadJobSettings follows: the constructor itself takes the duration over from the
        // current job.
        Tab f(jobs);
        auto *measure = f.w<QCheckBox>("chbMeasureEvents");
        auto *duration = f.w<QSpinBox>("spbMeasEvent");
        QVERIFY(!measure->isChecked());
        QCOMPARE(duration->value(), 30);
        QVERIFY(!duration->isEnabled());

        // The click reaches the job's settings straight away, without an apply.
        measure->click();
        QCOMPARE(job->epochSettings().measEventDur(), 30);
        QVERIFY(duration->isEnabled());
        measure->click();
        QCOMPARE(job->epochSettings().measEventDur(), -30);

        // Measuring on with no duration is stored as 0 and reads back as off.
        measure->click();
        // Zero has no sign to carry the switch, so the on state is lost. The second tab shows this
        // by reading the job afresh.
        duration->setValue(0);
        QCOMPARE(job->epochSettings().measEventDur(), 0);
        Tab again(jobs);
        again.tab.loadJobSettings(job);
        QVERIFY(!again.w<QCheckBox>("chbMeasureEvents")->isChecked());
        QCOMPARE(again.w<QSpinBox>("spbMeasEvent")->value(), 0);
    }

    // Walks through the results of applyProgTriggers: false without a job or with nothing changed,
    // true when rows or a switch changed. The signals tell the two true cases apart, as they are
    // sent only when the trigger list is new.
    void applyOutcomes()
    {
        {
            JobFixture jobs;
            // With the file job cleared and no current job made, there is nothing to apply to, so
            // the call must fail with a message and send no signal.
            jobs.controller->setFileJob(nullptr);
            Tab f(jobs);
            QSignalSpy updated(&f.tab, &CFormTarnEpoch::signalProgTriggesUdated);
            QVERIFY(!f.tab.applyProgTriggers());
            QCOMPARE(f.message(), kNoJob);
            QVERIFY(f.messageAt(4));
            QCOMPARE(updated.count(), 0);
        }
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        Tab f(jobs);
        QSignalSpy updated(&f.tab, &CFormTarnEpoch::signalProgTriggesUdated);
        QSignalSpy jobTriggers(job.get(), &TarnJob::signalJobTrigChanged);
        // A changed row reaches the job once.
        f.fill(1, 100, 2000, 120);
        QVERIFY(f.tab.isTriggersEdited());
        QVERIFY(f.tab.applyProgTriggers());
        QCOMPARE(updated.count(), 1);
        QCOMPARE(jobTriggers.count(), 1);
        QCOMPARE(filledCount(job->triggers()), 1);
        // Row 1 lands at index 0 of the job's list.
        QCOMPARE(std::dynamic_pointer_cast<HylTrigger_5_6>(job->triggers().at(0))->maxFreq(), 2000u);
        QVERIFY(!f.tab.isTriggersEdited());
        // Again without an edit: nothing to do.
        QVERIFY(!f.tab.applyProgTriggers());
        QCOMPARE(updated.count(), 1);
        // The beep toggled, the rows as the job has them: applied, but no new list.
        auto *beep = f.w<QCheckBox>("chbEpochBeep");
        const bool beepBefore = beep->isChecked();
        // The switch has already written to the job by the time apply runs. Apply must still
        // report true, though both signal counts stay at 1.
        beep->click();
        QCOMPARE(job->epochSettings().trigBeepAlarm(), !beepBefore);
        QVERIFY(f.tab.applyProgTriggers());
        QCOMPARE(updated.count(), 1);
        QCOMPARE(jobTriggers.count(), 1);
        // Applying to the current job does not create a file job, unlike loadJobSettings.
        QVERIFY(jobs.controller->fileJob() == nullptr);
    }

    // A row changed and changed back collects to the lists the jobs hold: the apply settles it instead of
    // stopping every later "Apply Job Setup".
    void editedBackDoesNotBlockApply()
    {
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        job->epochSettings().setShowDevTriggers(false);
        job->setTriggers({bandTrigger(0, 100, 2000, 120)});
        Tab f(jobs);
        f.tab.loadJobSettings(job);
        QVERIFY(jobs.controller->fileJob());
        // The jobs hold the list as the rows collect it.
        f.tab.applyProgTriggers();
        QSignalSpy updated(&f.tab, &CFormTarnEpoch::signalProgTriggesUdated);
        // Going from 120 to 121 and back leaves the content equal but the tab marked as edited:
        // the mark follows the act of changing, not a comparison of values. Apply has to clear it
        // and return true without announcing a new list.
        f.spin("spbThreshold_", 1)->setValue(121);
        f.spin("spbThreshold_", 1)->setValue(120);
        QVERIFY(f.tab.isTriggersEdited());
        QVERIFY(f.tab.applyProgTriggers());
        QVERIFY(!f.tab.isTriggersEdited());
        QCOMPARE(updated.count(), 0);
    }

    // A file job loaded while a current job exists shows its own switches and writes none into the
    // current job.
    void loadingTheFileJobLeavesTheCurrentJob()
    {
        JobFixture jobs;
        auto current = jobs.makeCurrentJob();
        // The two jobs are given opposite settings: measuring is on with 5 here and off with 7 in
        // the file job. If loading wrote through the switches as a click does, the current job
        // would end up with the file job's values.
        current->epochSettings().setMeasEventDur(5);
        auto fileJob = jobs.makeFileJob();
        fileJob->epochSettings().setTrigBeepAlarm(false);
        fileJob->epochSettings().setShowDevTriggers(false);
        fileJob->epochSettings().setMeasEventDur(-7);
        Tab f(jobs);
        QSignalSpy beep(&f.tab, &CFormTarnEpoch::signalAlarmBeep);
        f.tab.loadJobSettings(fileJob);
        QVERIFY(!f.w<QCheckBox>("chbEpochBeep")->isChecked());
        QVERIFY(!f.w<QCheckBox>("chbMeasureEvents")->isChecked());
        QCOMPARE(f.w<QSpinBox>("spbMeasEvent")->value(), 7);
        // The main window's menu still follows the switches.
        QCOMPARE(beep.count(), 1);
        QVERIFY(current->epochSettings().trigBeepAlarm());
        QVERIFY(current->epochSettings().showDevTriggers());
        QCOMPARE(current->epochSettings().measEventDur(), 5);
        QCOMPARE(fileJob->epochSettings().measEventDur(), -7);
    }

    // The file job read from a file keeps the triggers the rows cannot show (a threshold below the box's
    // least, a trigger past the fifth row): loading it only shows it, and
    // its next save writes them as they were read.
    void loadingTheFileJobKeepsItsTriggers()
    {
        JobFixture jobs;
        auto fileJob = jobs.makeFileJob();
        // Numbers count from 0, so the five rows cover 0 to 4 and number 7 has no row. If loading
        // collected the rows back into the job, the last trigger would be lost and the -20
        // threshold altered.
        const HylTriggerList triggers{bandTrigger(0, 0, 0, -20), bandTrigger(1, 100, 2000, 120),
                                      bandTrigger(7, 100, 2000, 90)};
        fileJob->setTriggers(triggers);
        // The duration must likewise stay as it was in the job, whatever the box makes of it.
        fileJob->epochSettings().setMeasEventDur(250000);
        Tab f(jobs);
        f.tab.loadJobSettings(fileJob);
        QVERIFY(fileJob->compareTriggers(triggers));
        QCOMPARE(fileJob->epochSettings().measEventDur(), 250000);
    }

    void saveThenLoad()
    {
        QTemporaryDir dir;
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        job->setTriggers({bandTrigger(0, 100, 2000, 120), bandTrigger(1, 3000, 9000, 80, false)});
        Tab f(jobs);
        f.tab.loadJobSettings(job);
        const QString path = dir.filePath(QStringLiteral("epoch.cfg"));
        {
            ModalDriver modals;
            // The answer is set before the click, because a modal dialog keeps click() from
            // returning until it is closed.
            modals.answerFile(path);
            f.click("btnSaveEpochFile");
            QCOMPARE(modals.count(), 1);
            QCOMPARE(modals.seen()[0].title, QStringLiteral("Save Epoch File"));
        }
        // Both filled rows are in the file, the one switched off too.
        HylTriggerList written;
        // Reads the file back into a separate list, so the check covers what was written rather
        // than what the rows show.
        QVERIFY(job->loadTriggers(path, &written));
        QCOMPARE(filledCount(written), 2);
        QCOMPARE(std::dynamic_pointer_cast<HylTrigger_5_6>(written.at(1))->enabled(), 0);
        QCOMPARE(std::dynamic_pointer_cast<HylTrigger_5_6>(written.at(1))->minFreq(), 3000u);

        // Rows emptied, then the file loaded: the rows come back, the job's own list stays as it was.
        job->setTriggers({bandTrigger(0, 50, 60, 70)});
        {
            ModalDriver modals;
            // Clearing asks for confirmation first. The file answer is added after that dialog is
            // done, just before the load needs it.
            modals.answer(QMessageBox::Yes);
            f.click("btnClearTarnEpoch");
            QVERIFY(f.tab.modelTriggers()->isRowEmpty(0));
            modals.answerFile(path);
            f.click("btnLoadEpochFile");
        }
        QCOMPARE(f.spin("spbMax_", 1)->value(), 2000);
        QVERIFY(f.row<QCheckBox>("chbEnable_", 1)->isChecked());
        QCOMPARE(f.spin("spbMin_", 2)->value(), 3000);
        QVERIFY(!f.row<QCheckBox>("chbEnable_", 2)->isChecked());
        QCOMPARE(std::dynamic_pointer_cast<HylTrigger_5_6>(job->triggers().at(0))->maxFreq(), 60u);

        // A file that cannot be read leaves the rows as they were.
        ModalDriver modals;
        // Nothing creates this file in the temporary folder, so opening it fails. The message
        // gives the bare file name, while the refused save below gives the full path.
        modals.answerFile(dir.filePath(QStringLiteral("missing.cfg")));
        f.click("btnLoadEpochFile");
        QCOMPARE(f.message(),
                 QStringLiteral("There was a problem reading the file. Please, "
                                "check if the file can be read. missing.cfg: could not be opened."));
        QVERIFY(f.messageAt(3));
        QCOMPARE(f.spin("spbMax_", 1)->value(), 2000);
    }

    // A save over a UTF-16 triggers file that would not read back unchanged: refused, and the message says
    // why; the file stays as it was.
    void refusedSaveSaysWhy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wide.cfg"));
        // Dropping the last byte cuts a two-byte UTF-16 unit in half. Decoding and encoding again
        // cannot give the same bytes, which is the condition for refusing the save.
        const QByteArray wide = FileLines::utf16("\r\n$T1_TYPE=5\r\n").chopped(1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wide);
        file.close();
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        job->setTriggers({bandTrigger(0, 100, 2000, 120)});
        Tab f(jobs);
        f.tab.loadJobSettings(job);
        ModalDriver modals;
        modals.answerFile(path);
        f.click("btnSaveEpochFile");
        QCOMPARE(f.message(),
                 "There was a problem saving the file. Please, check if the file can be written. " + path
                     + " is UTF-16 text that cannot be read back unchanged; it was not overwritten");
        QVERIFY(f.messageAt(3));
        // Reopened after the attempt to compare raw bytes, so even a change of encoding or line
        // ends would show.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), wide);
    }

    // A triggers file that is damaged or no triggers file at all: one message names the file and what in it
    // could not be read; the file stays as it was.
    void damagedFileIsNamed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The upper limit expected in row 1 after the load. The test starts that box at 1, so 1
        // means the rows were left alone, and another value means the file was taken in.
        QTest::addColumn<int>("firstMax");
        // Two values go wrong in different ways: 2000x begins with 2000 and is taken as that,
        // while 1O0 has a letter O in the middle and yields 1. The other keys of triggers 1 and 2,
        // and triggers 3 to 5 entirely, are left out so that the message has to list them.
        QByteArray typo;
        for (const char *line : {"$T1_TYPE=5", "$T1_ACTIVE=1", "$T1_MIN_FREQ=10", "$T1_MAX_FREQ=2000x",
                                 "$T1_THRESHOLD=1O0", "$T2_TYPE=6", "$T2_MAX_FREQ=300"})
            typo += QByteArray(line) + "\r\n";
        QTest::newRow("typos")
            << typo
            << "Not all of damaged.cfg could be read as written ($T1_MAX_FREQ is not a number; $T1_THRESHOLD "
               "is not a number; $T1_DUR, $T1_EXTEND, $T1_REF_TYPE, $T1_EFFECT, $T1_PRE_TRIG are missing; "
               "$T2_ACTIVE, $T2_DUR, $T2_EXTEND, $T2_MIN_FREQ, $T2_REF_TYPE, $T2_THRESHOLD, $T2_EFFECT, "
               "$T2_PRE_TRIG are missing; triggers 3, 4, 5 are missing); values that could not be read were "
               "taken as the number they begin "
               "with, or 0, and the file keeps its lines as they stand."
            << 2000;
        // Read whole from UTF-16: said so, and named as not read only where a value was not.
        QByteArray whole;
        for (const char *line :
             {"$T1_TYPE=5", "$T1_ACTIVE=1", "$T1_MIN_FREQ=10", "$T1_MAX_FREQ=3000", "$T1_THRESHOLD=100",
              "$T1_DUR=1", "$T1_EXTEND=0", "$T1_REF_TYPE=0", "$T1_EFFECT=0", "$T1_PRE_TRIG=0"})
            whole += QByteArray(line) + "\r\n";
        for (int n = 2; n <= 5; ++n) {
            for (const char *key : {"_TYPE=6", "_ACTIVE=0", "_MIN_FREQ=0", "_MAX_FREQ=0", "_THRESHOLD=0",
                                    "_DUR=0", "_EXTEND=0", "_REF_TYPE=0", "_EFFECT=32", "_PRE_TRIG=0"})
                whole += "$T" + QByteArray::number(n) + key + "\r\n";
        }
        QTest::newRow("UTF-16") << FileLines::utf16(whole) << "damaged.cfg: UTF-16 text (read, and kept so)."
                                << 3000;
        // Values out of sense read as missing ones; keys the program does not know are named, and kept.
        QByteArray sense = "Foo=1\r\n" + whole;
        sense.replace("$T1_ACTIVE=1", "$T1_ACTIVE=2");
        sense.replace("$T1_MIN_FREQ=10", "$T1_MIN_FREQ=5000");
        sense.replace("$T1_MAX_FREQ=3000", "$T1_MAX_FREQ=100\r\n$T1_FOO=1");
        QTest::newRow("values out of sense, keys it does not know")
            << sense
            << "Not all of damaged.cfg could be read as written ($T1_ACTIVE is not a number from 0 to 1; "
               "$T1_MIN_FREQ is above $T1_MAX_FREQ; Foo, $T1_FOO were not taken in); values that could not "
               "be read were taken as the number they begin with, or 0, and the file keeps its lines as they "
               "stand."
            << 0;
        // The replacement works on a copy, so the complete text stays intact. Both remarks must
        // appear in one message, the encoding first, and the undamaged upper limit of 3000 still
        // loads.
        QTest::newRow("UTF-16 with a typo")
            << FileLines::utf16(QByteArray(whole).replace("$T1_THRESHOLD=100", "$T1_THRESHOLD=1O0"))
            << "damaged.cfg: UTF-16 text (read, and kept so). Not all of damaged.cfg could be read as "
               "written ($T1_THRESHOLD is not a number); values that could not be read were taken as the "
               "number they begin with, or 0, and the file keeps its lines as they stand."
            << 3000;
        QTest::newRow("empty")
            << QByteArray()
            << "There was a problem reading the file. Please, check if the file can be read. "
               "damaged.cfg: no trigger."
            << 1;
        // The length is passed explicitly because the fifth byte is zero; without it QByteArray
        // would stop there and hold four bytes instead of 13.
        QTest::newRow("other bytes")
            << QByteArray("\x7f\x45LF\0\x02junk=\xff\n", 13)
            << "There was a problem reading the file. Please, check if the file can be "
               "read. damaged.cfg: no trigger."
            << 1;
    }
    void damagedFileIsNamed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(int, firstMax);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.cfg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        // An upper limit of 1 appears in none of the files, so it marks rows that were not
        // replaced.
        job->setTriggers({bandTrigger(0, 0, 1, 10)});
        Tab f(jobs);
        f.tab.loadJobSettings(job);
        ModalDriver modals;
        modals.answerFile(path);
        f.click("btnLoadEpochFile");
        QCOMPARE(f.message(), message);
        // The level is 3 in all cases, including the UTF-16 file that was read completely.
        QVERIFY(f.messageAt(3));
        QCOMPARE(f.spin("spbMax_", 1)->value(), firstMax);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

    // Removing a row moves the later ones up: thresholds 101, 102, 103 become 101, 103 and an
    // empty third row once row 2 is deleted.
    void removingARow()
    {
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        job->setTriggers(
            {bandTrigger(0, 100, 1000, 101), bandTrigger(1, 200, 2000, 102), bandTrigger(2, 300, 3000, 103)});
        Tab f(jobs);
        f.tab.loadJobSettings(job);
        QVERIFY(!f.tab.isTriggersEdited());
        f.row<QPushButton>("btnDel_", 2)->click();
        QCOMPARE(f.spin("spbThreshold_", 1)->value(), 101);
        QCOMPARE(f.spin("spbThreshold_", 2)->value(), 103);
        QCOMPARE(f.spin("spbMax_", 2)->value(), 3000);
        // The model counts from 0, so index 2 is the third row.
        QVERIFY(f.tab.modelTriggers()->isRowEmpty(2));
        QVERIFY(f.tab.isTriggersEdited());
        // Past the last active row nothing moves.
        f.row<QPushButton>("btnDel_", 5)->click();
        QCOMPARE(f.spin("spbThreshold_", 2)->value(), 103);
        QCOMPARE(f.spin("spbThreshold_", 1)->value(), 101);
        // The job keeps its list until the next apply.
        QCOMPARE(filledCount(job->triggers()), 3);
    }

    void setToHydrophone()
    {
        JobFixture jobs;
        // A file job alone is not enough for sending: with a row switched on, the tab still
        // answers that no job is available.
        jobs.makeFileJob();
        Tab f(jobs);
        QSignalSpy sent(&f.tab, &CFormTarnEpoch::signalEpochToDev);
        f.row<QCheckBox>("chbEnable_", 1)->setChecked(true);
        f.click("btnSetToDevice");
        QCOMPARE(f.message(), kNoJob);
        QVERIFY(f.messageAt(3));

        jobs.makeCurrentJob();
        // With a current job in place the first check passes, so all rows must be off to reach the
        // second message. Neither refusal may send anything.
        f.row<QCheckBox>("chbEnable_", 1)->setChecked(false);
        f.click("btnSetToDevice");
        QCOMPARE(f.message(), QStringLiteral("You don't have any  checked epoch triggers in the "
                                             "program to work with."));
        QVERIFY(f.messageAt(3));
        QCOMPARE(sent.count(), 0);

        // A row switched on but empty passes the check and sends nothing in it.
        f.row<QCheckBox>("chbEnable_", 1)->setChecked(true);
        f.click("btnSetToDevice");
        QCOMPARE(sent.count(), 1);
        // The first index picks the emission, the second its argument. The signal is sent even
        // though its list is empty.
        QVERIFY(sent.at(0).at(0).value<std::vector<std::shared_ptr<HylTrigger>>>().empty());

        f.fill(2, 100, 900, 90);
        f.click("btnSetToDevice");
        QCOMPARE(sent.count(), 2);
        const auto triggers = sent.at(1).at(0).value<std::vector<std::shared_ptr<HylTrigger>>>();
        QCOMPARE(triggers.size(), std::size_t(1));
        // Row 1 is on but empty and gets left out, yet the trigger from row 2 keeps number 1. The
        // number comes from the row and not from the place in the sent list, which is 0.
        QCOMPARE(std::dynamic_pointer_cast<HylTrigger_5_6>(triggers[0])->trigNum(), 1);
    }

    void clearAllAndTheFileJob()
    {
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        job->setTriggers({bandTrigger(0, 100, 1000, 101)});
        Tab f(jobs);
        {
            ModalDriver modals;
            // Nothing on and filled yet: only the message.
            f.click("btnClearTarnEpoch");
            QCOMPARE(modals.count(), 0);
            QCOMPARE(f.message(), QStringLiteral("You don't have any epoch triggers "
                                                 "in the program to work with."));
        }
        // Loading a job makes the file job from the tab when there is none.
        QVERIFY(!jobs.controller->fileJob());
        // The new file job takes its triggers and switches from the tab, so the checks below
        // compare it with the job just loaded.
        f.tab.loadJobSettings(job);
        const auto fileJob = jobs.controller->fileJob();
        QVERIFY(fileJob);
        QVERIFY(fileJob->isArrayRegime());
        QCOMPARE(fileJob->instanceNumber(), instanceNumber);
        QCOMPARE(filledCount(fileJob->triggers()), 1);
        QCOMPARE(fileJob->epochSettings().showDevTriggers(), job->epochSettings().showDevTriggers());

        ModalDriver modals;
        modals.answer(QMessageBox::Yes);
        f.click("btnClearTarnEpoch");
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen()[0].title,
                 QStringLiteral("Confirm removing all configured triggers from the program!"));
        QCOMPARE(modals.seen()[0].text, QStringLiteral("Do you really want to remove all configured "
                                                       "triggers from the program?"));
        QVERIFY(f.tab.modelTriggers()->isRowEmpty(0));
        QVERIFY(!f.row<QCheckBox>("chbEnable_", 1)->isChecked());
        // Clearing empties the rows alone. Both jobs still hold their one trigger, as no apply has
        // followed.
        QCOMPARE(filledCount(job->triggers()), 1);
        QCOMPARE(filledCount(fileJob->triggers()), 1);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestProgEpochTab)
#include "tst_progepochtab.moc"
