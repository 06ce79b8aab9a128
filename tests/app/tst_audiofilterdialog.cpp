/*
 * Drives the audio filter dialog through its own controls and checks two things: what the controls
 * show and what reaches the filter records of a job. A record is put into a fresh job before the
 * dialog is built, because the controls are expected to reflect it from construction on. The test
 * then plays user steps, reads the controls back as text, and accepts or cancels. Records are
 * compared as field maps taken before and after, so an unwanted write shows up as well as a
 * missing one. The last test shows the dialog for real and inspects rendered images in both
 * themes.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <memory>

#include "app/chart/CDlgAudioFilter.h"
#include "app/shell/TarnResources.h"
#include "hyiface/device/SSELSettings.h"
#include "qtgui/job/TarnJob.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "ui_cdlgaudiofilter.h"

using GuiRender::Theme;

// Lets a whole record travel as a test data column, through addColumn and QFETCH. The macro has to
// stand at global scope, so it stays outside the unnamed namespace below.
Q_DECLARE_METATYPE(SIRFilterPar)

namespace {

// Record fields by the names they are stored under, for a table to name the ones a row expects.
QVariantMap fields(const SIRFilterPar &p)
{
    // The tests compare records only through this map, so a field that is not listed here can
    // change without any test noticing. The values keep their own types (unsigned, float, bool),
    // which matters when they are compared with the plain literals of a table row.
    return {{"FilterIRType", p.irType},
            {"FilterOrder", p.order},
            {"FilterDecRate", p.decRate},
            {"FilterCutOffFreq", p.normCutOffFreq},
            {"FilterCenterFreq", p.centerFreq},
            {"FilterPassBandRipple", p.passBandRipple},
            {"FilterStopBandAtten", p.stopBandAtten},
            {"FilterType", p.filterType},
            {"FilterBandType", p.bandType},
            {"FilterLength", p.filterLength},
            {"FilterFracSampleOffset", p.fracSampleOffset},
            {"SEcutOffFreq", p.seCutOffFreq},
            {"DecRateCros", p.decRateCros},
            {"IsCDBlocker", p.isCDBlocker}};
}

// A control's value as text ("on"/"off" for buttons, the current text for a combo box).
QString valueOf(QWidget *w)
{
    // Radio buttons and check boxes both derive from QAbstractButton, so one cast covers them.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    // This is the displayed text, not the number, so the decimals count: dsbStopBandAtten at 80
    // reads "80.0", while the whole-number spbStopBandRejectionDB reads "80".
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
        return s->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    return {};
}

// Returns a default record with the row's own changes applied, so a row spells out only what
// differs from the defaults.
SIRFilterPar record(std::function<void(SIRFilterPar &)> change = {})
{
    SIRFilterPar p;
    // The default argument is an empty std::function, and calling that would throw.
    if (change)
        change(p);
    return p;
}

// One user step: "IIR", "FIR", "Off" (radio buttons), "design=N" (the IIR design item with that
// value), "dc=on|off" (the DC blocker), "atten=X" (the FIR stop-band box), "cutoff=X" (the FIR cut-off).
void act(Ui_CDlgAudioFilter &ui, const QString &step)
{
    // Splits at the first "=": "design=2" gives the key "design" and the value "2", while "IIR"
    // has no "=" and is its own key.
    const QString key = step.section(QLatin1Char('='), 0, 0);
    const QString value = step.section(QLatin1Char('='), 1);
    // The kinds are clicked, as a user would, and click() does nothing on a disabled button. The
    // setters further down also work on greyed controls, so a step of that sort does not prove
    // that the user could have made it.
    if (step == QLatin1String("IIR"))
        ui.rdbIIR->click();
    else if (step == QLatin1String("FIR"))
        ui.rdbFIR->click();
    else if (step == QLatin1String("Off"))
        ui.rdbOff->click();
    else if (key == QLatin1String("design"))
        ui.cmbFilterType->setCurrentIndex(ui.cmbFilterType->findData(value.toInt()));
    else if (key == QLatin1String("dc"))
        ui.chbDCBlocker->setChecked(value == QLatin1String("on"));
    else if (key == QLatin1String("atten"))
        ui.dsbStopBandAtten->setValue(value.toDouble());
    else if (key == QLatin1String("cutoff"))
        ui.dsbCutOffFreq->setValue(value.toDouble());
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
}

} // namespace

// Each test builds its own job and dialogs as locals, so the tests can run alone or in any order.
// What outlives a test is program-wide: the resources and the style sheet.
class TestAudioFilterDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the resources are set up before any dialog
    // is built.
    void initTestCase() { initTarnResources(); }
    // Runs after every data row, failed ones included, so the sheet that screens() applies for one
    // theme does not carry over into the next row or test.
    void cleanup() { GuiRender::clearProgramSheet(); }

    // The audio mode, one row per case: the stored record, the user's steps, then what the dialog shows
    // (visible, hidden, greyed and enabled controls, control values) and what "Ok" stores.
    void audioFilter_data()
    {
        // The rows stream their values in exactly this column order and with exactly these types,
        // which is why even an empty entry is written as QStringList{}.
        QTest::addColumn<SIRFilterPar>("stored");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("greyed");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QVariantMap>("stores");

        // Visible in FIR mode, but greyed as long as the DC blocker is checked.
        const QStringList firFields{"spbFilterLength", "dsbFracSampleOffset", "dsbCutOffFreq",
                                    "dsbStopBandAtten"};
        // The whole-dB boxes of the IIR designs: design 1 shows the first, design 2 the second,
        // and the default design neither.
        const QStringList dbBoxes{"spbPassBandRippleDB", "spbStopBandRejectionDB"};
        // Hidden controls still hold values that "Ok" stores: the row on clamping reads spbDecRate
        // and spbOrder and expects both in the record.
        const QStringList neverShown{"spbOrder", "dsbPassBandRipple", "spbDecRate", "dsbCenterFreq",
                                     "chbDecRateCross"};

        // Being hidden and being greyed are checked apart: here the DC blocker is both.
        QTest::newRow("defaults: Off")
            << record() << QStringList{} << QStringList{"grbIRFilterType", "btnDefault"}
            << QStringList{"cmbFilterType", "spbCutOffFreqHz", "chbDCBlocker"} + firFields + dbBoxes
                   + neverShown
            << QStringList{"chbDCBlocker"} << QStringList{} << QVariantMap{{"rdbOff", "on"}}
            << QVariantMap{{"FilterIRType", 0}, {"FilterStopBandAtten", 80.0}};
        // One click on IIR is enough to store a complete high-pass design: type 0, band type 1 and
        // 20 Hz. Both combo boxes show that design but stay greyed, whereas the Chebyshev rows,
        // which clear decRateCros, expect them enabled.
        QTest::newRow("defaults, then IIR")
            << record() << QStringList{"IIR"}
            << QStringList{"cmbFilterType", "cmbBandType", "spbCutOffFreqHz"}
            << QStringList{"chbDCBlocker"} + firFields + dbBoxes + neverShown
            << QStringList{"cmbFilterType", "cmbBandType"} << QStringList{"spbCutOffFreqHz", "chbDCBlocker"}
            << QVariantMap{{"cmbFilterType", "IIRDES_BUTTER"},
                           {"cmbBandType", "IIRDES_HIGHPASS"},
                           {"spbCutOffFreqHz", "20"},
                           {"lblCutOffFreqHz", "Cutoff Frequency (Hz):"}}
            << QVariantMap{
                   {"FilterIRType", 1}, {"FilterType", 0}, {"FilterBandType", 1}, {"SEcutOffFreq", 20}};
        // The blocker comes checked with the default record, so the four FIR fields appear with
        // their values but cannot be edited.
        QTest::newRow("FIR with the DC blocker")
            << record() << QStringList{"FIR"} << QStringList{"chbDCBlocker"} + firFields
            << QStringList{"cmbFilterType", "spbCutOffFreqHz"} + dbBoxes + neverShown << firFields
            << QStringList{"chbDCBlocker"}
            << QVariantMap{{"chbDCBlocker", "on"}, {"spbFilterLength", "65"}, {"dsbStopBandAtten", "80.0"}}
            << QVariantMap{{"FilterIRType", 2}, {"IsCDBlocker", true}};
        // Unchecking the blocker enables the same four fields without hiding or showing any of
        // them.
        QTest::newRow("FIR without the DC blocker")
            << record() << QStringList{"FIR", "dc=off"} << firFields << QStringList{} << QStringList{}
            << firFields << QVariantMap{{"chbDCBlocker", "off"}}
            << QVariantMap{{"FilterIRType", 2}, {"IsCDBlocker", false}};
        // What the FIR mode shows of the attenuation is what is stored, with its decimal.
        QTest::newRow("FIR attenuation edited")
            << record([](SIRFilterPar &p) { p.irType = 2; }) << QStringList{"dc=off", "atten=62.5"}
            << QStringList{"dsbStopBandAtten"} << QStringList{"spbStopBandRejectionDB"} << QStringList{}
            << QStringList{"dsbStopBandAtten"} << QVariantMap{{"dsbStopBandAtten", "62.5"}}
            << QVariantMap{{"FilterStopBandAtten", 62.5}};
        // The false in decRateCros must also survive "Ok", although its check box is not shown in
        // this mode.
        QTest::newRow("Chebyshev I shows the ripple")
            << record([](SIRFilterPar &p) {
                   p.irType = 1;
                   p.decRateCros = false;
               })
            << QStringList{"design=1"} << QStringList{"lblPassBandRippleDB", "spbPassBandRippleDB"}
            << QStringList{"spbStopBandRejectionDB"} << QStringList{}
            << QStringList{"cmbFilterType", "cmbBandType"}
            << QVariantMap{{"lblPassBandRippleDB", "Passband Ripple (dB):"}, {"spbPassBandRippleDB", "1"}}
            << QVariantMap{{"FilterType", 1}, {"DecRateCros", false}, {"FilterPassBandRipple", 1.0}};
        // The rejection box works on the same stored field as the FIR attenuation, so the default
        // 80.0 appears here as "80".
        QTest::newRow("Chebyshev II shows the rejection")
            << record([](SIRFilterPar &p) {
                   p.irType = 1;
                   p.decRateCros = false;
               })
            << QStringList{"design=2"} << QStringList{"lblStopBandRejectionDB", "spbStopBandRejectionDB"}
            << QStringList{"spbPassBandRippleDB"} << QStringList{} << QStringList{}
            << QVariantMap{{"lblStopBandRejectionDB", "Minimal Stopband Rejection (dB):"},
                           {"spbStopBandRejectionDB", "80"}}
            << QVariantMap{{"FilterType", 2}, {"FilterStopBandAtten", 80.0}};
        // The decimal is cut off, not rounded: 80.7 shows as "80", where rounding would give "81".
        // "Ok" then stores 80.0, so accepting in IIR mode drops the decimal even if nothing was
        // edited.
        QTest::newRow("IIR shows whole dB")
            << record([](SIRFilterPar &p) {
                   p.irType = 1;
                   p.stopBandAtten = 80.7f;
               })
            << QStringList{} << QStringList{} << QStringList{} << QStringList{} << QStringList{}
            << QVariantMap{{"spbStopBandRejectionDB", "80"}} << QVariantMap{{"FilterStopBandAtten", 80.0}};
        // Stored a hair above the two decimals, but never past 0.5, which the filter designs refuse.
        QTest::newRow("frequencies on Ok")
            << record() << QStringList{} << QStringList{} << QStringList{} << QStringList{} << QStringList{}
            << QVariantMap{{"dsbCutOffFreq", "0.10"}, {"dsbCenterFreq", "0.50"}}
            << QVariantMap{{"FilterCutOffFreq", 0.10001},
                           {"FilterCenterFreq", 0.5},
                           {"FilterFracSampleOffset", 0.00001}};
        // The offset of 0.00001 would turn 0.50 into 0.50001, so the stored value has to be held
        // at exactly 0.5.
        QTest::newRow("cut-off at the band's edge")
            << record([](SIRFilterPar &p) { p.irType = 2; }) << QStringList{"cutoff=0.5"} << QStringList{}
            << QStringList{} << QStringList{} << QStringList{} << QVariantMap{{"dsbCutOffFreq", "0.50"}}
            << QVariantMap{{"FilterCutOffFreq", 0.5}};
        // The limits are those of the spin boxes: 50 is raised to 100 and 12 lowered to 10. "Ok"
        // stores the clamped values although the user touched nothing.
        QTest::newRow("out of range values are clamped")
            << record([](SIRFilterPar &p) {
                   p.decRate = 50;
                   p.order = 12;
               })
            << QStringList{} << QStringList{} << QStringList{} << QStringList{} << QStringList{}
            << QVariantMap{{"spbDecRate", "100"}, {"spbOrder", "10"}}
            << QVariantMap{{"FilterDecRate", 100}, {"FilterOrder", 10}};
        // A kind of 3 matches none of the three radio buttons. The dialog falls back to IIR, and
        // "Ok" replaces the 3 with 1.
        QTest::newRow("unknown kind shows IIR")
            << record([](SIRFilterPar &p) { p.irType = 3; }) << QStringList{}
            << QStringList{"spbCutOffFreqHz"} << QStringList{} << QStringList{} << QStringList{}
            << QVariantMap{{"rdbIIR", "on"}} << QVariantMap{{"FilterIRType", 1}};
    }
    void audioFilter()
    {
        // QFETCH finds a column by the variable's name, so these names have to match the strings
        // given to addColumn.
        QFETCH(SIRFilterPar, stored);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, greyed);
        QFETCH(QStringList, enabled);
        QFETCH(QVariantMap, values);
        QFETCH(QVariantMap, stores);
        std::shared_ptr<TarnJob> job = JobFixture::makeJob();
        // Must come before the dialog is built, since no later call makes the dialog read the
        // record again.
        static_cast<SIRFilterPar &>(job->audioIrfilterPar()) = stored;
        CDlgAudioFilter dialog(job, true);
        Ui_CDlgAudioFilter &ui = *dialog.form();
        for (const QString &step : std::as_const(steps))
            act(ui, step);
        QCOMPARE(fields(job->audioIrfilterPar()), fields(stored)); // nothing before "Ok"

        // Looks controls up by object name, which is what lets the table rows name them as plain
        // strings.
        const auto w = [&dialog](const QString &name) {
            return GuiRender::child<QWidget>(dialog, qPrintable(name));
        };
        // The dialog is never shown in this test, so isVisible() would be false for every control.
        // isVisibleTo() tells whether a control would appear if the dialog were shown.
        for (const QString &name : std::as_const(shown))
            QVERIFY2(w(name)->isVisibleTo(&dialog), qPrintable(name));
        for (const QString &name : std::as_const(hidden))
            QVERIFY2(!w(name)->isVisibleTo(&dialog), qPrintable(name));
        // isEnabled() is also false when a parent is disabled, so a control greyed through its
        // group box counts too.
        for (const QString &name : std::as_const(greyed))
            QVERIFY2(!w(name)->isEnabled(), qPrintable(name));
        for (const QString &name : std::as_const(enabled))
            QVERIFY2(w(name)->isEnabled(), qPrintable(name));
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            QCOMPARE(valueOf(w(it.key())), it.value().toString());

        // Clicking the button instead of calling accept() also checks that the button is
        // connected.
        ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        const QVariantMap after = fields(job->audioIrfilterPar());
        for (auto it = stores.cbegin(); it != stores.cend(); ++it) {
            // The record holds floats, so 0.10001 does not come back as exactly the same double.
            // The tolerance of 1e-6 absorbs that, yet is ten times smaller than the 0.00001
            // offset, so a missing offset still fails. Other types are compared as text, which
            // lets the int 10 of a row match the unsigned order.
            if (it.value().typeId() == QMetaType::Double)
                QVERIFY2(qAbs(after.value(it.key()).toDouble() - it.value().toDouble()) < 1e-6,
                         qPrintable(it.key() + QLatin1Char('=') + after.value(it.key()).toString()));
            else
                QCOMPARE(after.value(it.key()).toString(), it.value().toString());
        }
        // Holds for every row, whatever it stored or edited: both normalised frequencies stay
        // within 0 to 0.5.
        QVERIFY(job->audioIrfilterPar().normCutOffFreq <= 0.5f && job->audioIrfilterPar().centerFreq <= 0.5f);
        QVERIFY(job->audioIrfilterPar().normCutOffFreq >= 0.0f && job->audioIrfilterPar().centerFreq >= 0.0f);
        // A second "Ok" stores the same again.
        const QVariantMap first = fields(job->audioIrfilterPar());
        // The new dialog starts from the values just stored. The offset must not add up: 0.10001
        // is shown as 0.10 and has to be stored as 0.10001 again, not as 0.10002.
        CDlgAudioFilter again(job, true);
        again.accept();
        QCOMPARE(fields(job->audioIrfilterPar()), first);
    }

    // "Set Default" shows the defaults in the controls only: "Cancel" keeps the record as it was, in
    // either mode, and "Ok" stores the defaults into the record the dialog edits, never into the other.
    void setDefault_data()
    {
        // The four rows pair each mode with each way of closing the dialog.
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("ok");
        QTest::newRow("audio, Cancel") << true << false;
        QTest::newRow("audio, Ok") << true << true;
        QTest::newRow("sound exposure, Cancel") << false << false;
        QTest::newRow("sound exposure, Ok") << false << true;
    }
    void setDefault()
    {
        QFETCH(bool, audio);
        QFETCH(bool, ok);
        std::shared_ptr<TarnJob> job = JobFixture::makeJob();
        // Every value here differs from its default, so a field that "Set Default" missed cannot
        // pass by chance.
        const auto edited = [](SIRFilterPar &p) {
            p.irType = 2;
            p.order = 8;
            p.seCutOffFreq = 300;
            p.centerFreq = 0.25f;
            p.stopBandAtten = 60.0f;
            p.isCDBlocker = false;
        };
        // Both records get the same edits, so a write to the wrong one is as visible as a write to
        // the right one.
        edited(job->audioIrfilterPar());
        edited(job->SELSettings().IRFilterPar());
        // These are copies on purpose: a reference would follow the record and the comparisons
        // below would always succeed.
        const SIRFilterPar audioBefore = job->audioIrfilterPar();
        const SIRFilterPar selBefore = job->SELSettings().IRFilterPar();

        CDlgAudioFilter dialog(job, audio);
        Ui_CDlgAudioFilter &ui = *dialog.form();
        // Makes sure that the stored 300 was loaded, otherwise the 20 after the click would prove
        // nothing.
        QCOMPARE(ui.spbCutOffFreqHz->value(), 300);
        ui.btnDefault->click();
        QCOMPARE(ui.spbCutOffFreqHz->value(), 20);
        QCOMPARE(ui.spbStopBandRejectionDB->value(), 80);
        QCOMPARE(ui.rdbOff->isChecked(), true);
        QCOMPARE(ui.cmbFilterType->count(), 3); // the items are not added again
        QVERIFY(fields(job->audioIrfilterPar()) == fields(audioBefore));
        QVERIFY(fields(job->SELSettings().IRFilterPar()) == fields(selBefore));

        ok ? ui.buttonBox->button(QDialogButtonBox::Ok)->click()
           : ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
        // References into the job, so they show what the click above has written. Which record
        // counts as edited depends on the mode, and the other one must be unchanged after either
        // button.
        const SIRFilterPar &edits = audio ? job->audioIrfilterPar() : job->SELSettings().IRFilterPar();
        const SIRFilterPar &other = audio ? job->SELSettings().IRFilterPar() : job->audioIrfilterPar();
        QCOMPARE(fields(other), fields(audio ? selBefore : audioBefore));
        if (!ok) {
            QCOMPARE(fields(edits), fields(audio ? audioBefore : selBefore));
            return;
        }
        // Back from the 300, 8 and 60 set by edited(). The order is unsigned, and QCOMPARE wants
        // both sides of one type, hence 4u.
        QCOMPARE(edits.seCutOffFreq, 20);
        QCOMPARE(edits.order, 4u);
        QCOMPARE(edits.stopBandAtten, 80.0f);
        QCOMPARE(edits.irType, audio ? 0 : 2); // the sound-exposure mode leaves the kind
    }

    // The sound-exposure mode: its own title, no kind, design or cut-off controls, and "Ok" writes only
    // its fields, the centre frequency without an offset.
    void soundExposureMode()
    {
        std::shared_ptr<TarnJob> job = JobFixture::makeJob();
        // A reference to the job's own record, so the checks after accept() read what the dialog
        // stored.
        SIRFilterPar &sel = job->SELSettings().IRFilterPar();
        sel.irType = 1;
        sel.filterType = 2;
        // The audio mode would store this as 0.30001; here it has to come back as exactly 0.3.
        sel.centerFreq = 0.3f;
        sel.normCutOffFreq = 0.2f;
        // Set in the record but expected unchecked in the dialog and still set after accept(),
        // which shows that this mode neither loads nor stores the field.
        sel.isCDBlocker = true;
        const SIRFilterPar audioBefore = job->audioIrfilterPar();
        CDlgAudioFilter dialog(job, false);
        Ui_CDlgAudioFilter &ui = *dialog.form();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Filter Settings"));
        // The casts give the list a single element type; a range-for cannot deduce one from
        // different widget classes.
        for (QWidget *w :
             {static_cast<QWidget *>(ui.grbIRFilterType), static_cast<QWidget *>(ui.cmbFilterType),
              static_cast<QWidget *>(ui.cmbBandType), static_cast<QWidget *>(ui.dsbCutOffFreq),
              static_cast<QWidget *>(ui.chbDCBlocker), static_cast<QWidget *>(ui.chbDecRateCross)})
            QVERIFY2(!w->isVisibleTo(&dialog), qPrintable(w->objectName()));
        QVERIFY(ui.spbCutOffFreqHz->isVisibleTo(&dialog) && ui.spbStopBandRejectionDB->isVisibleTo(&dialog));
        QVERIFY(!ui.chbDCBlocker->isChecked());
        // The one edit of this test, so seCutOffFreq is the field expected to change.
        ui.spbCutOffFreqHz->setValue(150);
        dialog.accept();
        QCOMPARE(sel.seCutOffFreq, 150);
        QCOMPARE(sel.centerFreq, 0.3f);
        QCOMPARE(sel.normCutOffFreq, 0.2f);
        QCOMPARE(sel.irType, 1);
        QVERIFY(sel.isCDBlocker);
        QCOMPARE(fields(job->audioIrfilterPar()), fields(audioBefore));
    }

    // Without a job the dialog edits nothing; accepting it is harmless.
    void withoutJob()
    {
        // Setting the defaults and accepting are both tried with a null job, since both normally
        // work on a record.
        CDlgAudioFilter dialog(nullptr, true);
        dialog.form()->btnDefault->click();
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // As the user sees it, in both themes: Off, then IIR, then FIR with the DC blocker.
    void screens_data() { GuiRender::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        const auto t = Theme(theme);
        std::shared_ptr<TarnJob> job = JobFixture::makeJob();
        CDlgAudioFilter dialog(job, true);
        Ui_CDlgAudioFilter &ui = *dialog.form();
        // Applied before show(), so the size and the images checked below already belong to the
        // theme.
        QVERIFY(GuiRender::applyProgramTheme(&dialog, t));
        dialog.show();
        // The size and visibility checks need a window that is really on screen; show() alone does
        // not wait for that.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Audio Filter Settings"));
        QCOMPARE(dialog.size(), QSize(700, 356));
        // Gives the pictures of the two themes different names.
        const QString suffix = QLatin1Char('-') + QLatin1String(GuiRender::themeName(t));
        QVERIFY(
            !GuiRender::isBlank(GuiRender::render(&dialog, QStringLiteral("CDlgAudioFilter-off") + suffix)));
        QVERIFY(ui.rdbOff->isChecked() && !ui.cmbFilterType->isVisible() && ui.btnDefault->isVisible());

        ui.rdbIIR->click();
        // The image is kept because two checks read it: the contrast of the whole dialog and the
        // colour of the greyed design.
        const QImage iir = GuiRender::render(&dialog, QStringLiteral("CDlgAudioFilter-iir") + suffix);
        const QStringList poor = GuiRender::poorContrast(iir, &dialog);
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));
        // The dialog is on screen in this test, so isVisible() can be used directly.
        QVERIFY(ui.cmbFilterType->isVisible() && !ui.cmbFilterType->isEnabled()
                && !ui.cmbBandType->isEnabled());
        QCOMPARE(ui.cmbFilterType->currentText(), QStringLiteral("IIRDES_BUTTER"));
        QCOMPARE(ui.cmbBandType->currentText(), QStringLiteral("IIRDES_HIGHPASS"));
        QCOMPARE(ui.spbCutOffFreqHz->text(), QStringLiteral("20"));
        // The greyed design is drawn in the theme's disabled text colour.
        const QColor greyText = dialog.palette().color(QPalette::Disabled, QPalette::ButtonText);
        // The image covers the whole dialog, so the combo box's rectangle is first mapped from its
        // own coordinates to those of the dialog.
        QVERIFY(GuiRender::holdsColour(
            iir, QRect(ui.cmbFilterType->mapTo(&dialog, QPoint(0, 0)), ui.cmbFilterType->size()), greyText));

        ui.rdbFIR->click();
        QVERIFY(
            !GuiRender::isBlank(GuiRender::render(&dialog, QStringLiteral("CDlgAudioFilter-fir") + suffix)));
        // The default record has the blocker on, so the filter length is readable at 65 but
        // greyed.
        QVERIFY(ui.chbDCBlocker->isVisible() && ui.chbDCBlocker->isChecked());
        QVERIFY(ui.spbFilterLength->isVisible() && !ui.spbFilterLength->isEnabled());
        QCOMPARE(ui.spbFilterLength->text(), QStringLiteral("65"));
        // The cut-off in Hz belongs to the IIR mode and must disappear again when the user moves
        // on to FIR.
        QVERIFY(!ui.spbCutOffFreqHz->isVisible());
    }
};

// Creates the QApplication that widgets need before running the tests. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAudioFilterDialog)
#include "tst_audiofilterdialog.moc"
