/*
 * Exercises the model behind the five trigger rows of the device epoch form, in both directions:
 * loading triggers into the row widgets and collecting a trigger from a row. Most tests build the
 * form with its model, set widgets by name, call the model and compare widget state, collected
 * triggers, signals and status bar text. Widget names count rows from 1, while the model, trigger
 * numbers and signals count from 0. The frequency boxes have a small range until a first load
 * widens it, so tests with large frequencies load a list first, even an empty one. Theme-dependent
 * colours follow the global colorTheme, which is reset after each test.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "app/jobsetup/CModelTriggers.h"
#include "app/shell/TarnResources.h"
#include "hyiface/protocol/HylTrigger.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/LogCapture.h"

using GuiRender::Theme;

namespace {

// The device epoch form with its trigger rows model, as the device epoch tab builds them.
struct DevEpochForm
{
    // With lookUp false the model stays unbound, so a test can alter the form or look at its
    // untouched state before calling findTriggerWidgets itself. recordBoxes says whether the WAV
    // and FFT boxes are looked up too.
    explicit DevEpochForm(std::shared_ptr<TarnJobController> controller, bool lookUp = true,
                          bool recordBoxes = true)
        : model(std::move(controller), nullptr)
    {
        ui.setupUi(&form);
        model.setStatusBar(&statusBar);
        if (lookUp)
            model.findTriggerWidgets(&form, recordBoxes);
    }
    // Finds a row widget by its joined name: "spbMin_" and 3 give spbMin_3, which is the model's
    // row 2.
    template<typename T>
    T *w(const char *prefix, int n)
    {
        // The temporary byte array lives until the whole expression ends, so the pointer from
        // constData() stays valid during the lookup.
        return GuiRender::child<T>(form, (QByteArray(prefix) + QByteArray::number(n)).constData());
    }
    QSpinBox *spin(const char *prefix, int n) { return w<QSpinBox>(prefix, n); }
    // Reads the colour from the line edit inside the spin box, because the model's warning shows
    // up in that inner field's palette.
    QColor fieldColour(QSpinBox *box)
    {
        QLineEdit *edit = box->findChild<QLineEdit *>();
        return edit->palette().brush(edit->backgroundRole()).color();
    }

    // Form and status bar are declared before the model, so they are built first and are still
    // there while the model is destroyed.
    QWidget form;
    Ui_CFormDevEpoch ui;
    QStatusBar statusBar;
    CModelTriggers model;
};

// Builds an enabled band-level trigger. The number is the row counted from 0. Type 5 is shown as
// ">" and 6 as "<". In the effect, 0x20 is the plain value, to which 0x08 adds WAV and 0x10 adds
// FFT, so 0x38 asks for both.
std::shared_ptr<HylTrigger_5_6> bandTrigger(int number, int type, uint32_t minHz, uint32_t maxHz,
                                            int16_t threshold = 120, uint16_t effect = 0x20)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(type));
    t->setTrigNum(uint8_t(number));
    t->setEnabled(1);
    t->setMinFreq(minHz);
    t->setMaxFreq(maxHz);
    t->setThreshold(threshold);
    t->setDuration(3);
    t->setPreTrigger(2);
    t->setEventHold(4);
    t->setEffect(effect);
    return t;
}

// The field backgrounds expected for a row in error and for a normal row, in the light and the
// dark theme.
const QColor kLightWarn(Qt::yellow), kLightNormal(Qt::white), kDarkWarn(128, 0, 0),
    kDarkNormal(0x2e, 0x2e, 0x2e);

} // namespace

class TestTriggerRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }
    // Runs after each data row, even one that failed, so a dark row cannot change the colours
    // expected by the next test.
    void cleanup() { colorTheme = 1; }

    void lookupFindsEveryRowWidget_data()
    {
        QTest::addColumn<bool>("recordBoxes");
        QTest::newRow("device form asks for WAV/FFT") << true;
        QTest::newRow("without WAV/FFT") << false;
    }
    void lookupFindsEveryRowWidget()
    {
        QFETCH(bool, recordBoxes);
        JobFixture jobs;
        // The lookup is held back to show that the delete buttons have no tooltip in the form
        // itself; the text checked further down is set by findTriggerWidgets.
        DevEpochForm f(jobs.controller, false);
        for (int n = 1; n <= 5; ++n)
            QVERIFY(f.w<QPushButton>("btnDel_", n)->toolTip().isEmpty());
        f.model.findTriggerWidgets(&f.form, recordBoxes);

        const CModelTriggers &m = f.model;
        for (qsizetype size : {m.m_chbEnable.size(), m.m_spbMin.size(), m.m_spbMax.size(),
                               m.m_spbThreshold.size(), m.m_spbDuration.size(), m.m_spbPreEvent.size(),
                               m.m_spbPostEvent.size(), m.m_cmbTest.size(), m.m_btnDel.size()})
            QCOMPARE(size, 5);
        // When the record boxes are not asked for, their lists stay empty instead of being filled
        // with null entries, so code that indexes them has to check first.
        QCOMPARE(m.m_chbWAV.size(), recordBoxes ? 5 : 0);
        QCOMPARE(m.m_chbFFT.size(), recordBoxes ? 5 : 0);
        QCOMPARE(m.m_rowCount, 5u);
        for (int i = 0; i < 5; ++i) {
            // Entry i is row i's widget.
            QCOMPARE(m.m_spbPreEvent[i]->objectName(), QStringLiteral("spbPreEvent_%1").arg(i + 1));
            QCOMPARE(m.m_btnDel[i]->toolTip(), QStringLiteral("Remove current trigger"));
        }
    }

    // A form that lacks a row widget keeps the rows before the gap and never reaches past a list.
    void missingWidgetShortensRows()
    {
        JobFixture jobs;
        DevEpochForm f(jobs.controller, false);
        // Removing one widget of row 3 leaves rows 1 and 2 usable. Rows 4 and 5 are complete but
        // lie behind the gap, so they are dropped as well.
        delete f.w<QSpinBox>("spbThreshold_", 3);
        // The capture has to exist before the lookup, which is when the shortened row count is
        // logged.
        LogCapture log;
        f.model.findTriggerWidgets(&f.form, true);
        QCOMPARE(f.model.m_rowCount, 2u);
        QVERIFY(QString::fromStdString(log.text()).contains(QStringLiteral("only 2 of 5 rows")));

        // Trigger number 1 belongs in row 2, which is kept, and number 3 in row 4, which is not.
        // Row 4 must therefore keep its 0.
        f.model.loadTriggers({bandTrigger(1, 5, 10, 20), bandTrigger(3, 5, 10, 20)}, 204800);
        QCOMPARE(f.spin("spbMax_", 2)->value(), 20);
        QCOMPARE(f.spin("spbMax_", 4)->value(), 0);
        // These three calls have no checks of their own. They run over the rows to show that they
        // stop at the shortened count.
        f.model.selectAll();
        f.model.clearSelection();
        f.model.clearTriggers();
        std::shared_ptr<HylTrigger> out;
        // Row 3 counted from 0 is beyond the two usable rows, so collecting fails. Both optional
        // result pointers may be null.
        QVERIFY(!f.model.collectTriggers(out, 3, true, nullptr, true, nullptr));
        // A row beyond the count is reported as empty.
        QVERIFY(f.model.isRowEmpty(4));
    }

    void collectAndLoadRoundTrip_data()
    {
        QTest::addColumn<bool>("deviceForm");
        QTest::addColumn<int>("testIndex");
        QTest::addColumn<bool>("wav");
        QTest::addColumn<bool>("fft");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("deviceFlag");
        // The columns follow one scheme: index 0 gives type 5 and index 1 type 6; WAV adds 0x08
        // and FFT 0x10 to the effect 0x20; the flag is 1 for a device trigger and 0 for a program
        // trigger.
        QTest::newRow("device > no record") << true << 0 << false << false << 5 << 0x20 << 1;
        QTest::newRow("device < WAV") << true << 1 << true << false << 6 << 0x28 << 1;
        QTest::newRow("device > FFT") << true << 0 << false << true << 5 << 0x30 << 1;
        QTest::newRow("device < WAV+FFT") << true << 1 << true << true << 6 << 0x38 << 1;
        QTest::newRow("program <") << false << 1 << false << false << 6 << 0x20 << 0;
    }
    void collectAndLoadRoundTrip()
    {
        QFETCH(bool, deviceForm);
        QFETCH(int, testIndex);
        QFETCH(bool, wav);
        QFETCH(bool, fft);
        QFETCH(int, type);
        QFETCH(int, effect);
        QFETCH(int, deviceFlag);
        JobFixture jobs;
        DevEpochForm f(jobs.controller, true, deviceForm);
        // The model has to agree with the form argument passed to collectTriggers.
        f.model.m_isDevice = deviceForm;
        const int row = 3;
        // An empty load raises the frequency boxes' maximum from 99 to 204800. Without it the
        // 150000 set below would be cut down to 99.
        f.model.loadTriggers({}, 204800);
        f.w<QCheckBox>("chbEnable_", row + 1)->setChecked(true);
        f.spin("spbMin_", row + 1)->setValue(1000);
        f.spin("spbMax_", row + 1)->setValue(150000);
        f.spin("spbThreshold_", row + 1)->setValue(135);
        f.spin("spbDuration_", row + 1)->setValue(7);
        f.spin("spbPreEvent_", row + 1)->setValue(5);
        f.spin("spbPostEvent_", row + 1)->setValue(30);
        f.w<QComboBox>("cmbTest_", row + 1)->setCurrentIndex(testIndex);
        f.w<QCheckBox>("chbWAV_", row + 1)->setChecked(wav);
        f.w<QCheckBox>("chbFFT_", row + 1)->setChecked(fft);

        std::shared_ptr<HylTrigger> out;
        // Starts as true and must stay so: there is no job here, so the device check has nothing
        // to compare with.
        bool devOk = true;
        QString error;
        QVERIFY(f.model.collectTriggers(out, row, deviceForm, &devOk, true, &error));
        QVERIFY(devOk);
        QVERIFY(error.isEmpty());
        // The cast gives null if a different trigger class was built, and the next check catches
        // that.
        auto t = std::dynamic_pointer_cast<HylTrigger_5_6>(out);
        QVERIFY(t);
        QCOMPARE(int(t->testType()), type);
        QCOMPARE(int(t->trigNum()), row);
        QCOMPARE(int(t->enabled()), 1);
        QCOMPARE(t->minFreq(), 1000u);
        QCOMPARE(t->maxFreq(), 150000u);
        QCOMPARE(int(t->threshold()), 135);
        QCOMPARE(int(t->threshType()), 0);
        QCOMPARE(int(t->duration()), 7);
        QCOMPARE(int(t->preTrigger()), 5);
        QCOMPARE(int(t->eventHold()), 30);
        QCOMPARE(int(t->effect()), effect);
        QCOMPARE(int(t->eventTrg().flag), deviceFlag);

        // A second, untouched form loads the collected trigger, so the values seen below must have
        // travelled through the trigger and not remained in the widgets.
        DevEpochForm g(jobs.controller, true, true);
        g.model.loadTriggers({out}, 204800);
        QVERIFY(g.w<QCheckBox>("chbEnable_", row + 1)->isChecked());
        QVERIFY(g.spin("spbMin_", row + 1)->isEnabled());
        QCOMPARE(g.spin("spbMin_", row + 1)->value(), 1000);
        QCOMPARE(g.spin("spbMax_", row + 1)->value(), 150000);
        QCOMPARE(g.spin("spbThreshold_", row + 1)->value(), 135);
        QCOMPARE(g.spin("spbDuration_", row + 1)->value(), 7);
        QCOMPARE(g.spin("spbPreEvent_", row + 1)->value(), 5);
        QCOMPARE(g.spin("spbPostEvent_", row + 1)->value(), 30);
        QCOMPARE(g.w<QComboBox>("cmbTest_", row + 1)->currentIndex(), testIndex);
        // A program trigger carries no record bits, so both boxes stay clear on this side.
        QCOMPARE(g.w<QCheckBox>("chbWAV_", row + 1)->isChecked(), deviceForm && wav);
        QCOMPARE(g.w<QCheckBox>("chbFFT_", row + 1)->isChecked(), deviceForm && fft);
        // An empty bar means that loading clamped no value and found no band problem.
        QVERIFY(g.statusBar.currentMessage().isEmpty());
    }

    void bandCheck_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("deviceForm");
        // The frequencies stay below 100 because this test loads no list, and the boxes then stop
        // at 99.
        QTest::addColumn<int>("minHz");
        QTest::addColumn<int>("maxHz");
        QTest::addColumn<bool>("passes");
        for (int theme : {1, 2}) {
            const char *t = theme == 1 ? "light " : "dark ";
            // A maximum of 0 counts as no band, so a minimum of 90 above it is not an error.
            QTest::addRow("%smax 0 passes whatever the min", t) << theme << true << 90 << 0 << true;
            // The minimum must be strictly smaller: 50 to 50 fails, while 49 to 50 passes in the
            // last row.
            QTest::addRow("%smin == max > 0 fails", t) << theme << true << 50 << 50 << false;
            QTest::addRow("%smin > max fails (program)", t) << theme << false << 60 << 50 << false;
            QTest::addRow("%smin < max passes", t) << theme << true << 49 << 50 << true;
        }
    }
    void bandCheck()
    {
        QFETCH(int, theme);
        QFETCH(bool, deviceForm);
        QFETCH(int, minHz);
        QFETCH(int, maxHz);
        QFETCH(bool, passes);
        colorTheme = theme;
        JobFixture jobs;
        DevEpochForm f(jobs.controller);
        f.model.m_isDevice = deviceForm;
        // Widget row 2 is index 1 in the calls below, and the message names it #2 again.
        QSpinBox *min = f.spin("spbMin_", 2);
        f.spin("spbMax_", 2)->setValue(maxHz);
        min->setValue(minHz);
        QString error;
        QCOMPARE(f.model.checkMinMaxFreq(1, error), passes);
        const QColor warn = theme == 2 ? kDarkWarn : kLightWarn;
        const QColor normal = theme == 2 ? kDarkNormal : kLightNormal;
        if (passes) {
            QVERIFY(error.isEmpty());
            QCOMPARE(f.fieldColour(min), normal);
            return;
        }
        QCOMPARE(error,
                 QString(deviceForm ? "Device" : "Program")
                     + " Trigger #2. Set min frequency less than max frequency or max frequency more than "
                       "min frequency, please.");
        QCOMPARE(f.fieldColour(min), warn);
        // A row that fails validation yields false and a trigger with no band.
        std::shared_ptr<HylTrigger> out;
        QString collectError;
        // A band error makes collecting fail, yet a trigger object is still returned. Callers must
        // go by the result and not by whether the pointer is set.
        QVERIFY(!f.model.collectTriggers(out, 1, deviceForm, nullptr, true, &collectError));
        QCOMPARE(collectError, error);
        auto t = std::dynamic_pointer_cast<HylTrigger_5_6>(out);
        QCOMPARE(t->maxFreq(), 0u);
        QCOMPARE(int(t->effect()), 0x20);
        // The colour stays until a later check of the row passes.
        min->setValue(0);
        // The minimum is now 0 against a positive maximum, so the band is valid and the check
        // itself resets the field's colour.
        QVERIFY(f.model.checkMinMaxFreq(1, error));
        QCOMPARE(f.fieldColour(min), normal);
    }

    void deviceCheck_data()
    {
        QTest::addColumn<bool>("withJob");
        QTest::addColumn<int>("knownRate"); // -1: the job's device is unknown to the controller
        QTest::addColumn<int>("rowMaxHz");
        QTest::addColumn<QString>("error");
        // Without a job there are no devices to compare with, so even 100000 Hz passes.
        QTest::newRow("no job") << false << 8000 << 100000 << QString();
        QTest::newRow("unknown device skipped") << true << -1 << 100000 << QString();
        // At 8000 S/s the limit is 3200 Hz, two fifths of the rate. The limit itself is allowed,
        // and one hertz more fails in the next row.
        QTest::newRow("3200 Hz at 8000 S/s") << true << 8000 << 3200 << QString();
        QTest::newRow("3201 Hz at 8000 S/s") << true << 8000 << 3201
                                             << "Device Trigger #1. Max triggers frequency: 3201 Hz is more "
                                                "than max device frequency: 3200 Hz.";
        // A known device with rate 0 has a limit of 0 Hz, which rejects every band above 0. This
        // differs from an unknown device, which is skipped.
        QTest::newRow("no FFT rate: 1 Hz")
            << true << 0 << 1
            << "Device Trigger #1. Max triggers frequency: 1 Hz is more than max device frequency: 0 Hz.";
        QTest::newRow("no FFT rate: band up to 0") << true << 0 << 0 << QString();
    }
    void deviceCheck()
    {
        QFETCH(bool, withJob);
        QFETCH(int, knownRate);
        QFETCH(int, rowMaxHz);
        QFETCH(QString, error);
        JobFixture jobs;
        if (withJob)
            jobs.makeCurrentJob({JobFixture::deviceId(2002), JobFixture::deviceId(1001)});
        // A second, faster device after the first does not rescue the row.
        jobs.addKnownDevice(2003, 512000);
        // For -1 the device is not added at all, so the controller cannot supply a rate for it.
        if (knownRate >= 0)
            jobs.addKnownDevice(1001, uint32_t(knownRate));
        DevEpochForm f(jobs.controller);
        // Widens the frequency boxes first, so that values such as 100000 reach the model
        // unclamped.
        f.model.loadTriggers({}, 204800);
        f.w<QCheckBox>("chbEnable_", 1)->setChecked(true);
        // A minimum of 0 keeps the band check satisfied in these rows, leaving the device limit as
        // the one possible cause of an error.
        f.spin("spbMin_", 1)->setValue(0);
        f.spin("spbMax_", 1)->setValue(rowMaxHz);
        f.spin("spbThreshold_", 1)->setValue(100);

        QString text;
        QCOMPARE(f.model.checkDevMaxFreq(0, text), error.isEmpty());
        QCOMPARE(text, error);
        // The warning colours the maximum box here, whereas the band check colours the minimum
        // box.
        QCOMPARE(f.fieldColour(f.spin("spbMax_", 1)), error.isEmpty() ? kLightNormal : kLightWarn);

        // A failed device check clears the caller's flag and fills the text, and the trigger is whole.
        std::shared_ptr<HylTrigger> out;
        bool devOk = true;
        QString collectError;
        // Unlike a band error, exceeding the device limit does not make collecting fail. The
        // caller learns of it through devOk and the text, and the trigger keeps its full band.
        QVERIFY(f.model.collectTriggers(out, 0, true, &devOk, true, &collectError));
        QCOMPARE(devOk, error.isEmpty());
        QCOMPARE(collectError, error);
        QCOMPARE(std::dynamic_pointer_cast<HylTrigger_5_6>(out)->maxFreq(), uint32_t(rowMaxHz));
    }

    // The device check also runs on load, and its text (or the band check's, first) reaches the bar.
    void loadReportsBandProblems()
    {
        JobFixture jobs;
        jobs.makeCurrentJob({JobFixture::deviceId(1001)});
        jobs.addKnownDevice(1001, 8000);
        DevEpochForm f(jobs.controller);
        // 5000 Hz is above the 3200 Hz that 8000 S/s allows, while the band from 100 to 5000 is
        // valid in itself, so the device message appears.
        f.model.loadTriggers({bandTrigger(0, 5, 100, 5000)}, 204800);
        QCOMPARE(
            f.statusBar.currentMessage(),
            "Device Trigger #1. Max triggers frequency: 5000 Hz is more than max device frequency: 3200 Hz.");
        // Problems use status style 4; the notice about edited data uses 0.
        QCOMPARE(f.statusBar.styleSheet(), statusStyleSheet(4, colorTheme));
        // This band breaks both rules, as its ends are equal and 5000 is above 3200. The bar must
        // show the band message.
        f.model.loadTriggers({bandTrigger(0, 5, 5000, 5000)}, 204800);
        QVERIFY(f.statusBar.currentMessage().startsWith("Device Trigger #1. Set min frequency less"));
    }

    // A loaded value the box cannot show is shown clamped, and the user is told, as an apply sends it so.
    void loadReportsClampedValues_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<uint>("maxHz");
        QTest::addColumn<int>("shownThreshold");
        QTest::addColumn<QString>("message");
        // Both values sit exactly on their upper limits, 250 and 204800, which still counts as in
        // range.
        QTest::newRow("in range") << 250 << 204800u << 250 << QString();
        QTest::newRow("negative threshold")
            << -5 << 2000u << 0 << "Device Trigger #3. Threshold -5 is outside 0 to 250 and is shown as 0.";
        QTest::newRow("threshold above 250")
            << 300 << 2000u << 250
            << "Device Trigger #3. Threshold 300 is outside 0 to 250 and is shown as 250.";
        QTest::newRow("band above the box")
            << 100 << 300000u << 100
            << "Device Trigger #3. Max frequency 300000 is outside 0 to 204800 and is shown as 204800.";
    }
    void loadReportsClampedValues()
    {
        QFETCH(int, threshold);
        QFETCH(uint, maxHz);
        QFETCH(int, shownThreshold);
        QFETCH(QString, message);
        JobFixture jobs;
        DevEpochForm f(jobs.controller);
        // Number 2 fills row 3, hence "#3" in the messages. The fixture has no job, so no device
        // message can replace the one expected.
        f.model.loadTriggers({bandTrigger(2, 6, 10, maxHz, int16_t(threshold))}, 204800);
        QCOMPARE(f.spin("spbThreshold_", 3)->value(), shownThreshold);
        // The box keeps its limit; it is not widened to fit a loaded value of 300.
        QCOMPARE(f.spin("spbThreshold_", 3)->maximum(), 250);
        QCOMPARE(f.statusBar.currentMessage(), message);
    }

    void emptyEnabledRowIsUnticked()
    {
        JobFixture jobs;
        DevEpochForm f(jobs.controller);
        QCheckBox *enable = f.w<QCheckBox>("chbEnable_", 4);
        enable->setChecked(true);
        f.spin("spbDuration_", 4)->setValue(9); // does not count towards a filled row
        QVERIFY(f.spin("spbMin_", 4)->isEnabled());
        // Created after the box was ticked, so the single signal counted below comes from the
        // model unticking the row.
        QSignalSpy enbl(&f.model, &CModelTriggers::signalEnblTrg);
        std::shared_ptr<HylTrigger> out;
        // An empty row is no error: collecting succeeds and returns a trigger that is switched
        // off.
        QVERIFY(f.model.collectTriggers(out, 3, true, nullptr, true, nullptr));
        QVERIFY(!enable->isChecked());
        QCOMPARE(enbl.count(), 1);
        QCOMPARE(enbl.at(0).at(0).toInt(), 3);
        QVERIFY(!f.spin("spbMin_", 4)->isEnabled());
        QVERIFY(!f.w<QCheckBox>("chbWAV_", 4)->isEnabled());
        // Unticking disables the row's fields, but the enable box and the delete button stay
        // usable, or the row could not be switched on again.
        QVERIFY(enable->isEnabled());
        QVERIFY(f.w<QPushButton>("btnDel_", 4)->isEnabled());
        QCOMPARE(int(std::dynamic_pointer_cast<HylTrigger_5_6>(out)->enabled()), 0);
    }

    void loadTriggersShowsOnlyBandLevelRows()
    {
        JobFixture jobs;
        DevEpochForm f(jobs.controller);
        for (int n = 1; n <= 5; ++n) {
            // 99 is the range before any load. Code that sets frequencies earlier gets them
            // clamped.
            QCOMPARE(f.spin("spbMin_", n)->maximum(), 99);
            QCOMPARE(f.spin("spbMax_", n)->maximum(), 99);
        }
        auto kind0 = std::make_shared<HylTrigger_0_1>(TEST_TYPE(0));
        auto kind1 = std::make_shared<HylTrigger_0_1>(TEST_TYPE(1));
        auto kind4 = std::make_shared<HylTrigger_4>();
        // A band-level record of an unknown kind number is left out too.
        auto kind0Band = bandTrigger(2, 0, 10, 20);
        // One row remains from eight entries: the first three are of other classes, the fourth has
        // type 0, and numbers 5 and 9 lie outside the rows 0 to 4. The last two share number 1,
        // which is row 2.
        f.model.loadTriggers({kind0, kind1, kind4, kind0Band, bandTrigger(5, 5, 10, 20),
                              bandTrigger(9, 6, 10, 20), bandTrigger(1, 5, 100, 200),
                              bandTrigger(1, 6, 300, 400)},
                             204800);
        for (int n = 1; n <= 5; ++n) {
            // The second argument of the load becomes the maximum in all five rows, including
            // those that received no trigger.
            QCOMPARE(f.spin("spbMax_", n)->maximum(), 204800);
            if (n != 2) {
                QVERIFY2(f.model.isRowEmpty(n - 1), qPrintable(QString::number(n)));
                QVERIFY(!f.w<QCheckBox>("chbEnable_", n)->isChecked());
            }
        }
        // The later of two triggers of one number fills the row.
        QCOMPARE(f.spin("spbMin_", 2)->value(), 300);
        QCOMPARE(f.w<QComboBox>("cmbTest_", 2)->currentIndex(), 1);
        f.spin("spbMax_", 2)->setValue(204800);
        QCOMPARE(f.spin("spbMax_", 2)->value(), 204800);
    }

    void selectAllAndClearSelection()
    {
        JobFixture jobs;
        DevEpochForm f(jobs.controller);
        QSignalSpy enbl(&f.model, &CModelTriggers::signalEnblTrg);
        // Empty rows are not ticked, so nothing is signalled and the form does not count as
        // edited.
        f.model.selectAll();
        QCOMPARE(enbl.count(), 0);
        QVERIFY(!f.model.m_edited);
        // A threshold alone makes a row count as filled, in contrast to a duration alone.
        f.spin("spbThreshold_", 5)->setValue(80);
        f.model.selectAll();
        QCOMPARE(enbl.count(), 1);
        QVERIFY(f.w<QCheckBox>("chbEnable_", 5)->isChecked());
        QVERIFY(!f.w<QCheckBox>("chbEnable_", 1)->isChecked());
        // Just one row was ticked, so clearing adds one signal, not five.
        f.model.clearSelection();
        QCOMPARE(enbl.count(), 2);
        QVERIFY(!f.w<QCheckBox>("chbEnable_", 5)->isChecked());
    }

    void deleteButtonsNameTheirRow()
    {
        JobFixture jobs;
        DevEpochForm f(jobs.controller);
        QSignalSpy rmv(&f.model, &CModelTriggers::signalRmvTrg);
        // The button of row 3 reports index 2.
        QTest::mouseClick(f.w<QPushButton>("btnDel_", 3), Qt::LeftButton);
        QCOMPARE(rmv.count(), 1);
        QCOMPARE(rmv.at(0).at(0).toInt(), 2);
        QVERIFY(f.model.m_edited);

        f.model.m_edited = false;
        // Fetched before the renaming, as the helper finds widgets by name.
        QPushButton *renamed = f.w<QPushButton>("btnDel_", 4);
        renamed->setObjectName(QStringLiteral("btnDel_x"));
        // The row comes from the number at the end of the button's object name. With "x" there no
        // removal is signalled, though the click still counts as an edit.
        QTest::mouseClick(renamed, Qt::LeftButton);
        QCOMPARE(rmv.count(), 1);
        QVERIFY(f.model.m_edited);
    }

    void recordBoxesAreNoEdit()
    {
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        // Running is one of the states in which edits are reported, so the silence below is due to
        // the record boxes and not to the state.
        jobs.setState(TarnJobStateRunning);
        DevEpochForm f(jobs.controller);
        f.w<QCheckBox>("chbWAV_", 1)->setChecked(true);
        f.w<QCheckBox>("chbFFT_", 2)->setChecked(true);
        QVERIFY(!f.model.m_edited);
        QVERIFY(!job->isModified());
        QVERIFY(f.statusBar.currentMessage().isEmpty());
    }

    void editsMarkJobAndReport_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("shown");
        // Covers the job states 0 to 7. A message is expected in three of them, Ready, Running and
        // Paused, and in none when edits are quiet.
        for (int s = 0; s <= 7; ++s) {
            const bool live = s == TarnJobStateReady || s == TarnJobStateRunning || s == TarnJobStatePaused;
            QTest::addRow("state %d", s) << s << false << live;
            QTest::addRow("state %d quiet", s) << s << true << false;
        }
    }
    void editsMarkJobAndReport()
    {
        QFETCH(int, state);
        QFETCH(bool, quiet);
        QFETCH(bool, shown);
        JobFixture jobs;
        auto job = jobs.makeCurrentJob();
        jobs.setState(TarnJobCtrlState(state));
        DevEpochForm f(jobs.controller);
        f.model.m_quietEdits = quiet;
        // The first edit after the form cleared the flag marks the job too.
        f.model.m_edited = false;
        f.spin("spbDuration_", 2)->setValue(4);
        // The job is marked in all states, quiet or not; those two factors decide about the
        // message alone.
        QVERIFY(job->isModified());
        QVERIFY(f.model.m_edited);
        QCOMPARE(f.statusBar.currentMessage(),
                 shown ? QStringLiteral("Device Triggers Data edited") : QString());
        if (shown)
            QCOMPARE(f.statusBar.styleSheet(), statusStyleSheet(0, colorTheme));

        // The wording is chosen at the time of the edit, so changing the flag on a bound model is
        // enough to get the program text.
        f.model.m_isDevice = false;
        f.w<QComboBox>("cmbTest_", 2)->setCurrentIndex(1);
        QCOMPARE(f.statusBar.currentMessage(),
                 shown ? QStringLiteral("Program Triggers Data edited") : QString());
    }

    void numberTriggersSkipsOtherKinds()
    {
        auto kind4 = std::make_shared<HylTrigger_4>();
        // The third trigger has the band-level class but type 1, so the class alone does not
        // qualify a trigger for numbering.
        auto a = bandTrigger(4, 5, 1, 2), b = bandTrigger(0, 6, 1, 2), odd = bandTrigger(3, 1, 1, 2);
        HylTriggerList list{a, kind4, odd, b};
        CModelTriggers::numberTriggers(list);
        // Numbers follow the list order and not the old numbers: a goes from 4 to 0 and b from 0
        // to 1. The skipped entries use up no number, and the odd one keeps its 3.
        QCOMPARE(int(a->trigNum()), 0);
        QCOMPARE(int(odd->trigNum()), 3);
        QCOMPARE(int(b->trigNum()), 1);
    }

    void clearTriggersEmptiesEveryRow()
    {
        JobFixture jobs;
        DevEpochForm f(jobs.controller);
        // The first trigger sets both record bits and uses "<", so that clearing has ticked boxes
        // and a changed list entry to reset.
        f.model.loadTriggers({bandTrigger(0, 6, 10, 20, 100, 0x38), bandTrigger(4, 5, 30, 40)}, 204800);
        f.model.clearTriggers();
        for (int n = 1; n <= 5; ++n) {
            QVERIFY(f.model.isRowEmpty(n - 1));
            QVERIFY(!f.w<QCheckBox>("chbEnable_", n)->isChecked());
            QVERIFY(!f.w<QCheckBox>("chbWAV_", n)->isChecked());
            QVERIFY(!f.w<QCheckBox>("chbFFT_", n)->isChecked());
            QCOMPARE(f.w<QComboBox>("cmbTest_", n)->currentIndex(), 0);
            QCOMPARE(f.spin("spbPostEvent_", n)->value(), 0);
            // Cleared rows are unticked as well, and an unticked row has its fields disabled.
            QVERIFY(!f.spin("spbThreshold_", n)->isEnabled());
        }
    }

    void formAsTheUserSeesIt_data() { GuiRender::addThemeRows(); }
    void formAsTheUserSeesIt()
    {
        QFETCH(int, theme);
        const auto t = Theme(theme);
        JobFixture jobs;
        DevEpochForm f(jobs.controller);
        // Fills rows 1 and 3 and leaves 2, 4 and 5 empty, so that both row states appear in the
        // picture.
        f.model.loadTriggers({bandTrigger(0, 5, 100, 2000, 120, 0x28), bandTrigger(2, 6, 50, 900, 90, 0x30)},
                             204800);
        QVERIFY(GuiRender::applyProgramTheme(&f.form, t));
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        // At its designed size and on a taller page: the style sheet's padded row switches show their row
        // numbers only when the rows get more than their minimum height.
        for (int height : {270, 420}) {
            f.form.resize(883, height);
            // Lets the layout react to the new size before the picture is taken.
            QCoreApplication::processEvents();
            const QImage image = GuiRender::render(
                &f.form, QStringLiteral("CFormDevEpoch-%1-h%2").arg(GuiRender::themeName(t)).arg(height));
            QVERIFY(!GuiRender::isBlank(image));
            // The last row is the first to be squeezed out, so its delete button must still end
            // inside its group box at both heights.
            QVERIFY(f.w<QWidget>("btnDel_", 5)->geometry().bottom() < f.w<QWidget>("grbEpoch_", 5)->height());
        }
        GuiRender::clearProgramSheet();

        QCOMPARE(f.form.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(GuiRender::child<QLabel>(f.form, "lblThreshold")->text(),
                 QString::fromUtf8("Threshold \n(dB \u00b5Pa)"));
        QCOMPARE(GuiRender::child<QLabel>(f.form, "lblUpTo")->text(),
                 QStringLiteral("(Wave: up to 7 s)\n(Spectrum: up to 32 s)"));
        for (int n = 1; n <= 5; ++n) {
            QCheckBox *enable = f.w<QCheckBox>("chbEnable_", n);
            QCOMPARE(enable->text(), QString::number(n));
            QVERIFY(enable->isVisible());
            // The accessible names alternate between odd and even rows, counted from 1.
            QCOMPARE(f.w<QWidget>("grbEpoch_", n)->accessibleName(),
                     QString(n % 2 ? "grpDevEpochOdd" : "grpDevEpochEven"));
        }
        // Rows without a trigger are disabled; a loaded enabled row is not.
        QVERIFY(f.spin("spbMin_", 1)->isEnabled());
        QVERIFY(!f.spin("spbMin_", 2)->isEnabled());
        // Row 3 was loaded with type 6, which is the "<" entry.
        QCOMPARE(f.w<QComboBox>("cmbTest_", 3)->currentText(), QStringLiteral("<"));
        auto *apply = GuiRender::child<QPushButton>(f.form, "btnApplyDevEpoch");
        QCOMPARE(apply->text(), QStringLiteral("Apply Device Epoch Settings"));
        QVERIFY(apply->isVisible() && apply->isEnabled());
        QVERIFY(!apply->icon().isNull());
        QCOMPARE(GuiRender::child<QPushButton>(f.form, "btnSelectAllDevEpoch")->toolTip(),
                 QStringLiteral("Select All Filled Triggers"));
        QCOMPARE(GuiRender::child<QPushButton>(f.form, "btnClearSelDevEpoch")->toolTip(),
                 QStringLiteral("Clear Selection for All Triggers"));
        // The form still has the height of the last pass, 420, and the button has to end within
        // it.
        QVERIFY(apply->geometry().bottom() <= f.form.height());
    }
};

QTEST_MAIN(TestTriggerRows)
#include "tst_triggerrows.moc"
