/*
 * Checks three chart forms at two stages: the bare tree that setupUi makes, and the finished page
 * or dialog after its constructor has run. The bare stage pins names, classes, limits and
 * placeholder texts; the built stage pins what the constructors fill in or change, such as combo
 * items with their data values and narrower ranges. Most tests make their own widgets and drop
 * them at the end, so they do not depend on one another; what is shared is the program's style
 * sheet, which cleanup clears after each test function or data row. Data-driven tests read their
 * rows from the slot of the same name ending in _data.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include "app/chart/CAnimButton.h"
#include "app/chart/CDlgAddChartOpt.h"
#include "app/chart/CDlgAudioFilter.h"
#include "app/chart/CFormChart.h"
#include "app/chart/ChartForms.h"
#include "app/shell/TarnResources.h"
#include "hyiface/device/KvlDevice.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/widgets/SampleRateSelector.h"
#include "support/GuiRender.h"
#include "ui_cdlgaddchartopt.h"
#include "ui_cdlgaudiofilter.h"
#include "ui_cformchart.h"

using GuiRender::Theme;

namespace {

// A form's widget tree on a bare widget of its top-level class, before any code of the page runs.
template<typename Ui, typename Top>
struct Bare
{
    // Parent of the widgets that setupUi creates, and so their owner; ui merely holds pointers to
    // them, which are good for as long as this object lives. Its type has to be the one setupUi
    // expects: QMainWindow for the chart page, QDialog for the two dialogs.
    Top top;
    Ui ui;
    Bare() { ui.setupUi(&top); }
};

// Flattens a combo into (text, data) pairs in display order, so that one comparison covers texts,
// data, order and count together. Data that is missing or no number reads as 0, so such an entry
// looks the same as one whose data is 0.
QList<QPair<QString, int>> items(QComboBox *combo)
{
    QList<QPair<QString, int>> list;
    for (int i = 0; i < combo->count(); ++i)
        list.append({combo->itemText(i), combo->itemData(i).toInt()});
    return list;
}

using Items = QList<QPair<QString, int>>;

// Builds the finished form with its constructor run. There is no parent, so the caller owns the
// result and has to delete it, as the tests do through a unique_ptr.
QWidget *build(const QString &form)
{
    // The page gets a new job controller and default settings, so each one starts without state
    // from another test.
    if (form == QLatin1String("CFormChart"))
        return new CFormChart(nullptr, std::make_shared<TarnJobController>(), SProgramSettings());
    if (form == QLatin1String("CDlgAddChartOpt"))
        return new CDlgAddChartOpt(nullptr);
    // Any name not matched above ends here: a misspelt form name in a data table gives the audio
    // filter dialog, not an error.
    return new CDlgAudioFilter(nullptr, true);
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order of
// declaration. initTestCase, cleanup and the _data slots have their set roles; the others are the
// tests.
class TestChartForms : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test and so before any form is made.
    void initTestCase() { initTarnResources(); }
    // Runs after every test function and after every data row, also when one fails, so a theme
    // applied in renders cannot reach the next form.
    void cleanup() { GuiRender::clearProgramSheet(); }

    // Object names and classes of each form, as the page code and the style sheet find them.
    void widgets_data()
    {
        // The columns are filled by position: each row has to stream form, name and class in this
        // order.
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        // Each entry is form, object name, exact class. A new row needs all three strings, because
        // the loop below reads indexes 0 to 2 without a check.
        const QList<QStringList> rows = {
            {"CFormChart", "centralwidget", "QWidget"},
            {"CFormChart", "saPlotWidgetArea", "QScrollArea"},
            {"CFormChart", "saWdgContentsPlots", "QWidget"},
            {"CFormChart", "tabMainCharts", "QTabWidget"},
            {"CFormChart", "saContrDev", "QScrollArea"},
            {"CFormChart", "wdgColorScaleV", "QWidget"},
            {"CFormChart", "wdgChartsSettings", "QWidget"},
            {"CFormChart", "btnStartJob", "QPushButton"},
            {"CFormChart", "btnPauseStream", "QPushButton"},
            {"CFormChart", "chbStreamType", "QCheckBox"},
            {"CFormChart", "frmAmbientStream", "QFrame"},
            {"CFormChart", "btnAmbFilterCalc", "CAnimButton"},
            {"CFormChart", "lneFFTLogComment", "QLineEdit"},
            {"CFormChart", "btnExpandControls", "QPushButton"},
            {"CFormChart", "frmEmbientPlay", "QFrame"},
            {"CFormChart", "lstReplayFiles", "QListWidget"},
            {"CFormChart", "cmbFileVelocity", "QComboBox"},
            {"CFormChart", "btnExpandSets_2", "QPushButton"},
            {"CFormChart", "saDispValues", "QScrollArea"},
            {"CFormChart", "wdgColorScaleVIn", "QWidget"},
            {"CFormChart", "wdgRecIndication", "QWidget"},
            {"CFormChart", "btnRecClickBlink", "QPushButton"},
            {"CFormChart", "cmdDevAudio", "QComboBox"},
            {"CFormChart", "sliAudioGain", "QSlider"},
            {"CFormChart", "dsbAudioGain", "QDoubleSpinBox"},
            {"CFormChart", "sbRefDb", "QSpinBox"},
            {"CFormChart", "cmbRefStep", "QComboBox"},
            {"CFormChart", "btnEpoch", "QPushButton"},
            {"CDlgAddChartOpt", "grbSpectrum", "QGroupBox"},
            {"CDlgAddChartOpt", "grbSEL", "QGroupBox"},
            {"CDlgAddChartOpt", "grbFft", "QGroupBox"},
            {"CDlgAddChartOpt", "grbPowerRange", "QGroupBox"},
            {"CDlgAddChartOpt", "cmbRefType", "QComboBox"},
            {"CDlgAddChartOpt", "spbFFTLength", "QSpinBox"},
            {"CDlgAddChartOpt", "lblSampleRateVal", "QLabel"},
            {"CDlgAddChartOpt", "line", "QFrame"},
            {"CDlgAddChartOpt", "spbMaxPowerFreqFFT", "QSpinBox"},
            {"CDlgAddChartOpt", "btnDefaultRanges", "QPushButton"},
            {"CDlgAddChartOpt", "btnCancel", "QPushButton"},
            {"CDlgAudioFilter", "grbIRFilterType", "QGroupBox"},
            {"CDlgAudioFilter", "rdbOff", "QRadioButton"},
            {"CDlgAudioFilter", "chbDecRateCross", "QCheckBox"},
            {"CDlgAudioFilter", "dsbFracSampleOffset", "QDoubleSpinBox"},
            {"CDlgAudioFilter", "spbCutOffFreqHz", "QSpinBox"},
            {"CDlgAudioFilter", "buttonBox", "QDialogButtonBox"},
            {"CDlgAudioFilter", "btnDefault", "QPushButton"},
        };
        // The row tag joins form and name, as in "CFormChart.btnEpoch", which keeps tags distinct
        // across forms and lets a single row be picked on the command line.
        for (const QStringList &r : rows)
            QTest::addRow("%s.%s", qPrintable(r[0]), qPrintable(r[1])) << r[0] << r[1] << r[2];
    }
    // Looks one widget up by name in the form's tree and compares its class. The chart page is
    // taken from the bare tree, the dialogs from their finished objects.
    void widgets()
    {
        QFETCH(QString, form);
        QFETCH(QString, name);
        QFETCH(QString, cls);
        // The Designer tree as the form builds it: the page replaces the plot area's contents widget.
        Bare<Ui_CFormChart, QMainWindow> chartForm;
        // Stays empty for the chart page, where w points into chartForm. For a dialog it owns the
        // object that w points to, so it must outlive the checks below.
        std::unique_ptr<QWidget> built;
        QWidget *w = &chartForm.top;
        if (form != QLatin1String("CFormChart")) {
            built.reset(build(form));
            w = built.get();
        }
        QCOMPARE(w->objectName(), form);
        // The search goes through all levels of the tree, so a widget may move to another
        // container without failing here as long as its name stays.
        QWidget *found = w->findChild<QWidget *>(name);
        QVERIFY2(found, qPrintable(name));
        // className gives the most derived class that has Q_OBJECT, so a subclass does not pass
        // for its base: btnAmbFilterCalc has to be a CAnimButton, and a plain QPushButton would
        // fail.
        QCOMPARE(QString::fromLatin1(found->metaObject()->className()), cls);
    }

    // The style hooks: widgets by accessible name, so that the sheets draw them.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("role");
        // Names are to be listed in sorted order, because the test sorts what it finds and
        // compares list with list. Both a missing widget and an extra one with the role fail the
        // row.
        QTest::addColumn<QStringList>("names");
        QTest::newRow("chart switches")
            << "CFormChart"
            << "toggleSwitch"
            << QStringList{"chbAmbNoiseFilter", "chbAudioEnabled", "chbFFTRecEnabled", "chbWAVRecEnabled"};
        QTest::newRow("stream switch") << "CFormChart"
                                       << "streamingSwitch" << QStringList{"chbStreamType"};
        QTest::newRow("start buttons")
            << "CFormChart"
            << "btnStart" << QStringList{"btnAmbFilterCalc", "btnPlay", "btnStartJob"};
        QTest::newRow("pause") << "CFormChart"
                               << "btnPauseStream" << QStringList{"btnPauseStream"};
        QTest::newRow("expand") << "CFormChart"
                                << "expandBtn"
                                << QStringList{"btnExpandControls", "btnExpandSets", "btnExpandSets_2"};
        QTest::newRow("real time page") << "CFormChart"
                                        << "SpectrumSettings" << QStringList{"tabSpectrumSetting"};
        QTest::newRow("replay page") << "CFormChart"
                                     << "ReaplyingFiles" << QStringList{"tabReplayFiles"};
        QTest::newRow("plot area") << "CFormChart"
                                   << "plotWidget" << QStringList{"saPlotWidgetArea"};
        QTest::newRow("options switches")
            << "CDlgAddChartOpt"
            << "toggleSwitch" << QStringList{"chbAutoScaleFFT",  "chbBiquadF",     "chbChartMarkers",
                                             "chbFreqSameRange", "chbLogScaleFFT", "chbLogScaleWAV"};
        // An empty list is a real expectation: no widget of this dialog carries the role. The
        // renders test relies on the same fact when it stops early for this form.
        QTest::newRow("audio filter") << "CDlgAudioFilter"
                                      << "toggleSwitch" << QStringList{};
    }
    // Collects every widget of the finished form whose accessible name equals the role, hidden
    // ones included, and compares their object names.
    void accessibleNames()
    {
        QFETCH(QString, form);
        QFETCH(QString, role);
        QFETCH(QStringList, names);
        std::unique_ptr<QWidget> w(build(form));
        QStringList found;
        for (QWidget *child : w->findChildren<QWidget *>()) {
            if (child->accessibleName() == role)
                found << child->objectName();
        }
        // findChildren returns widgets in tree order, which shifts when the layout is rearranged;
        // sorting makes the result depend on the names alone.
        found.sort();
        QCOMPARE(found, names);
    }

    // Right after the form's set-up, before any page code: empty combos, "Replay Files" current, the
    // stream switch on, the start buttons off, the placeholders, the blink buttons' limits.
    void chartFormAfterSetUp()
    {
        // The bare tree is used on purpose: the page's constructor fills the combos and changes
        // limits, so these values would not hold on a CFormChart.
        Bare<Ui_CFormChart, QMainWindow> f;
        for (QComboBox *combo : f.top.findChildren<QComboBox *>())
            QCOMPARE(combo->count(), 0);
        QCOMPARE(f.ui.tabMainCharts->currentWidget(), f.ui.tabReplayFiles);
        QCOMPARE(f.ui.tabMainCharts->tabText(f.ui.tabMainCharts->indexOf(f.ui.tabSpectrumSetting)),
                 QStringLiteral("Real Time"));
        QCOMPARE(f.ui.tabMainCharts->tabText(f.ui.tabMainCharts->indexOf(f.ui.tabReplayFiles)),
                 QStringLiteral("Replay Files"));
        QVERIFY(f.ui.chbStreamType->isChecked());
        QVERIFY(f.ui.btnStartJob->isCheckable() && !f.ui.btnStartJob->isChecked());
        QVERIFY(f.ui.btnPlay->isCheckable() && !f.ui.btnPlay->isChecked());
        QCOMPARE(f.ui.lblDeviceTime->text(), QStringLiteral("lblDeviceTime"));
        QCOMPARE(f.ui.lblFilterInfo->text(), QStringLiteral("lblFilterInfo"));
        for (QPushButton *b :
             {f.ui.btnRecFFTBlink, f.ui.btnRecEpochBlink, f.ui.btnRecSEBlink, f.ui.btnRecImpBlink}) {
            QCOMPARE(b->minimumSize(), QSize(24, 24));
            QCOMPARE(b->maximumWidth(), 19);
        }
        QCOMPARE(f.ui.btnRecWAVBlink->minimumSize(), QSize(24, 24));
        QCOMPARE(f.ui.btnRecWAVBlink->maximumSize(), QSize(24, 24));
        QCOMPARE(f.ui.btnRecClickBlink->minimumSize(), QSize(0, 0));
        QCOMPARE(f.ui.btnExpandSets->text(), QStringLiteral("  Expand"));
        QCOMPARE(f.ui.btnExpandSets_2->text(), QStringLiteral("  Expand"));
        QCOMPARE(f.ui.lblLocRecTitle->text(), QStringLiteral(" Local Recording:"));
        QCOMPARE(f.ui.lblSignalPowerTitle->text(), QStringLiteral("Signal Power (dB re 1 µPa)"));
        // The form's own limit. Once the page has run, chartPageItems finds a range of 1 to 120 on
        // this spin box instead.
        QCOMPARE(f.ui.spbTimeScale->maximum(), 10080);
        QCOMPARE(f.ui.sbRefDb->maximum(), 99);
        QCOMPARE(f.ui.sliAudioGain->minimum(), -200);
        QCOMPARE(f.ui.sliAudioGain->maximum(), 1200);
        QVERIFY(!f.ui.btnStartJob->icon().isNull());
        QCOMPARE(f.ui.btnAmbFilterCalc->parentWidget(), f.ui.frmAmbientStream);
        QCOMPARE(f.top.windowTitle(), QStringLiteral("CFormChart"));
        QCOMPARE(f.top.size(), QSize(1309, 624));
    }

    // Checks what the page's constructor adds to the form: combo entries with their data, the
    // preselected entries, ranges, and the link between slider and spin box.
    void chartPageItems()
    {
        CFormChart page(nullptr, std::make_shared<TarnJobController>(), SProgramSettings());
        Ui_CFormChart &ui = *page.form();
        // Data and position part ways near the end: "Click" is entry 6 but carries 9, and "Off" is
        // entry 7 but carries 11. Code that turns a selection into a mode therefore has to read
        // the item data, not the index.
        QCOMPARE(items(ui.cmbDisplayFFT), Items({{"FFT", 0},
                                                 {"Multiple FFT", 1},
                                                 {"PkRMS", 2},
                                                 {"Wave", 3},
                                                 {"Impulses dB", 4},
                                                 {QStringLiteral("Impulses µPa"), 5},
                                                 {"Click", 9},
                                                 {"Off", 11}}));
        QCOMPARE(items(ui.cmbDisplayWAV), Items({{"FFT Spectrogram", 0}, {"1/3 Octave", 1}, {"Off", 2}}));
        QCOMPARE(items(ui.cmbPlotSizeMode),
                 Items({{"Shrink to fit", 0}, {"Expand plots", 1}, {"Max Expand plots", 2}}));
        QCOMPARE(items(ui.cmbPlotGrouping), Items({{"Group by Channel", 0}, {"Group by Plot Type", 1}}));
        QCOMPARE(items(ui.cmbTimeScale), Items({{"Seconds", 0}, {"Minutes", 1}, {"Hours", 2}}));
        QCOMPARE(ui.cmbTimeScale->currentText(), QStringLiteral("Minutes"));
        QCOMPARE(items(ui.cmbFileVelocity), Items({{"Real Time", 0}, {"x2", 1}, {"x4", 2}, {"MAX", 3}}));
        QCOMPARE(ui.cmbFileVelocity->currentIndex(), 0);
        QCOMPARE(
            items(ui.cmbRefStep),
            Items(
                {{"1", 1}, {"3", 3}, {"6", 6}, {"10", 10}, {"12", 12}, {"20", 20}, {"30", 30}, {"40", 40}}));
        // Here too the index is not the value: entries 0 to 4 carry 1, 3, 6, 10 and 12, so index 4
        // means a step of 12.
        QCOMPARE(ui.cmbRefStep->currentIndex(), 4);
        QCOMPARE(ui.cmbRefStep->currentData().toInt(), 12);
        QCOMPARE(ui.cmdDevAudio->count(), 0);
        QCOMPARE(ui.spbTimeScale->minimum(), 1);
        QCOMPARE(ui.spbTimeScale->maximum(), 120);
        QCOMPARE(ui.sbRefDb->value(), 48);
        QCOMPARE(ui.sliRefDb->value(), 48);
        // The link is tried in both directions. Each new value differs from the current one (48 to
        // 60, then 60 to 30), because setValue with an unchanged value emits no signal and would
        // prove nothing.
        ui.sliRefDb->setValue(60);
        QCOMPARE(ui.sbRefDb->value(), 60);
        ui.sbRefDb->setValue(30);
        QCOMPARE(ui.sliRefDb->value(), 30);
        QCOMPARE(ui.sliAudioGain->pageStep(), 10);
        QCOMPARE(ui.dsbAudioGain->singleStep(), 0.1);

        // With the flag set, an "All" entry with data -11 comes before the device numbers. The
        // second call, without it, leaves only its own device, which shows that the combo is
        // refilled rather than appended to.
        fillDevAudioCombo(ui.cmdDevAudio, true, {1234, 1235});
        QCOMPARE(items(ui.cmdDevAudio), Items({{"All", -11}, {"1234", 1234}, {"1235", 1235}}));
        fillDevAudioCombo(ui.cmdDevAudio, false, {65535});
        QCOMPARE(items(ui.cmdDevAudio), Items({{"65535", 65535}}));
    }

    // First the bare form, then the finished dialog, then the dialog on screen, where a key press
    // and a check box change what is offered.
    void chartOptionsForm()
    {
        Bare<Ui_CDlgAddChartOpt, QDialog> f;
        for (QComboBox *combo : f.top.findChildren<QComboBox *>())
            QCOMPARE(combo->count(), 0);
        // isHidden rather than isVisible: the form is never shown, so isVisible would be false for
        // every child, whereas isHidden tells whether a widget was itself hidden.
        QVERIFY(!f.ui.chbBiquadF->isHidden() && !f.ui.lblFftBins->isHidden()
                && !f.ui.lblFftBinsVal->isHidden());
        QCOMPARE(f.ui.lblMinPowerFreqFFT->minimumWidth(), 0);
        for (QLabel *l : {f.ui.lblMinPowerFreqWAV, f.ui.lblMaxPowerFreqWAV, f.ui.lblMaxPowerFreqFFT})
            QCOMPARE(l->minimumWidth(), 195);
        QCOMPARE(f.ui.lblSampleRateVal->text(), QStringLiteral("25.6 Hz (64 kS/sec)"));
        QCOMPARE(f.ui.lblPowerWAVTitle->text(), QStringLiteral("WAVE: 25.6 Hz (64 kS/sec) "));
        QVERIFY(f.ui.lblSampleRate->font().bold());
        QCOMPARE(f.ui.spbFFTLength->minimum(), 16);
        QCOMPARE(f.ui.spbFFTLength->maximum(), 16384);
        QCOMPARE(f.ui.spbFFTLength->value(), 1024);
        QCOMPARE(f.ui.spbMarkerSize->value(), 7);
        QCOMPARE(f.ui.chbLogScaleFFT->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(f.ui.chbAutoScaleFFT->styleSheet(), QStringLiteral("margin-right: 20px;"));
        QVERIFY(!f.ui.btnCancel->icon().isNull()); // "Cancel 2_48px.png", a blank in the name
        QCOMPARE(f.top.windowTitle(), QStringLiteral("Charts Additional Options"));

        CDlgAddChartOpt dialog(nullptr);
        Ui_CDlgAddChartOpt &ui = *dialog.form();
        // The data skips 1, so from the second entry on it is one more than the index: index 1
        // carries 2. The search below confirms that type 1 cannot be chosen here.
        QCOMPARE(items(ui.cmbRefType), Items({{QStringLiteral("dB re 1 µPa"), 0},
                                              {QStringLiteral("dB re µPa^2/Hz"), 2},
                                              {"dBV", 3},
                                              {"dBV^2/Hz", 4}}));
        QCOMPARE(ui.cmbRefType->findData(1), -1);
        // The data values are those of Qt's alignment flags: left 1, right 2, top 32, bottom 64.
        QCOMPARE(items(ui.cmbChartLgndAlign),
                 Items({{"AlignLeft", 1}, {"AlignRight", 2}, {"AlignTop", 32}, {"AlignBottom", 64}}));
        // The data is the number of refreshes per second, the inverse of the text: "1/8 sec"
        // carries 8.
        QCOMPARE(items(ui.cmbRefreshRate),
                 Items({{"1/8 sec", 8}, {"1/4 sec", 4}, {"1/2 sec", 2}, {"1 sec", 1}}));

        // As the user sees it: no bins line, the biquad option hidden until Ctrl+B, the marker size only
        // with markers on.
        dialog.show();
        // Waiting comes before the key click because Qt matches window shortcuts against the
        // active window; sent too early, Ctrl+B could go unheard.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(ui.lblFftBins->isHidden() && ui.lblFftBinsVal->isHidden());
        QVERIFY(ui.chbBiquadF->isHidden() && !ui.chbBiquadF->isChecked());
        QTest::keyClick(&dialog, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(!ui.chbBiquadF->isHidden());
        QVERIFY(!ui.spbMarkerSize->isEnabled());
        ui.chbChartMarkers->setChecked(true);
        QVERIFY(ui.spbMarkerSize->isEnabled());
    }

    // Covers the bare form's defaults, limits, tab order and button box, then the finished
    // dialog's combos and the check box that locks them.
    void audioFilterForm()
    {
        Bare<Ui_CDlgAudioFilter, QDialog> f;
        QCOMPARE(f.ui.cmbFilterType->count(), 0);
        QCOMPARE(f.ui.cmbBandType->count(), 0);
        for (QRadioButton *r : {f.ui.rdbIIR, f.ui.rdbFIR, f.ui.rdbOff})
            QVERIFY(!r->isChecked());
        QCOMPARE(f.ui.spbOrder->value(), 1);
        QCOMPARE(f.ui.spbDecRate->value(), 100);
        // QDoubleSpinBox clamps to its range instead of refusing a value, so setting 0.45 and
        // reading 0.40 reveals the upper limit; -0.45 does the same for the lower one. The range
        // is thus narrower than the open interval in the label.
        f.ui.dsbFracSampleOffset->setValue(0.45);
        QCOMPARE(f.ui.dsbFracSampleOffset->value(), 0.40);
        f.ui.dsbFracSampleOffset->setValue(-0.45);
        QCOMPARE(f.ui.dsbFracSampleOffset->value(), -0.40);
        QCOMPARE(f.ui.lblFracSampleOffset->text(),
                 QStringLiteral("Fractional Sample Offset [samples], -0.5 < _mu < 0.5:"));
        QCOMPARE(f.top.windowTitle(), QStringLiteral("Audio Filter Settings"));
        // Tab order as the form sets it (a spin box's own line edit follows it in the focus chain).
        const QList<QWidget *> tabs = {f.ui.rdbIIR,
                                       f.ui.rdbFIR,
                                       f.ui.rdbOff,
                                       f.ui.cmbFilterType,
                                       f.ui.cmbBandType,
                                       f.ui.spbOrder,
                                       f.ui.spbDecRate,
                                       f.ui.dsbCutOffFreq,
                                       f.ui.dsbCenterFreq,
                                       f.ui.dsbPassBandRipple,
                                       f.ui.spbFilterLength,
                                       f.ui.dsbStopBandAtten,
                                       f.ui.dsbFracSampleOffset,
                                       f.ui.btnDefault};
        // Walks neighbouring pairs, 13 for the 14 widgets. Each must follow the one before it
        // directly in the focus chain, so any other widget slipped in between fails the check,
        // even one that takes no focus.
        for (qsizetype i = 0; i + 1 < tabs.size(); ++i) {
            QWidget *next = tabs[i]->nextInFocusChain();
            while (tabs[i]->isAncestorOf(next))
                next = next->nextInFocusChain();
            QCOMPARE(next->objectName(), tabs[i + 1]->objectName());
        }

        // The button box's two connections: Ok accepts, Cancel rejects.
        QSignalSpy accepted(&f.top, &QDialog::accepted);
        QSignalSpy rejected(&f.top, &QDialog::rejected);
        // Both clicks work on one dialog because accepting only hides it and does not delete it.
        // The counts are read after both, so a button that set off the wrong signal, or both,
        // would show.
        f.ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        f.ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(rejected.count(), 1);

        CDlgAudioFilter dialog(nullptr, true);
        Ui_CDlgAudioFilter &ui = *dialog.form();
        QCOMPARE(items(ui.cmbFilterType),
                 Items({{"IIRDES_BUTTER", 0}, {"IIRDES_CHEBY1", 1}, {"IIRDES_CHEBY2", 2}}));
        QCOMPARE(items(ui.cmbBandType), Items({{"IIRDES_LOWPASS", 0}, {"IIRDES_HIGHPASS", 1}}));
        // Checked, the box disables both combos; unchecking has to enable them again, so the lock
        // is tested both ways.
        ui.chbDecRateCross->setChecked(true);
        QVERIFY(!ui.cmbFilterType->isEnabled() && !ui.cmbBandType->isEnabled());
        ui.chbDecRateCross->setChecked(false);
        QVERIFY(ui.cmbFilterType->isEnabled() && ui.cmbBandType->isEnabled());
    }

    // The frequency shown is 0.4 times the rate: 64000 gives 25.6 kHz, 512000 gives 204.8 kHz, and
    // 1000 gives 400, which stays in Hz. For a rate outside the table the label keeps its old
    // text, and the prefix is not added either.
    void rateLabels_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<uint>("rate");
        QTest::addColumn<QString>("text");
        const QString before = QStringLiteral("25.6 Hz (64 kS/sec)");
        QTest::newRow("64 kS/s") << "" << 64000u << "25.6 kHz (64 kS/s)";
        QTest::newRow("lowest") << "" << 1000u << "400 Hz (1 kS/s)";
        QTest::newRow("highest, wave title") << "WAVE: " << 512000u << "WAVE: 204.8 kHz (512 kS/s)";
        QTest::newRow("fft title") << "FFT: " << 128000u << "FFT: 51.2 kHz (128 kS/s)";
        QTest::newRow("48000 not in the table") << "" << 48000u << before;
        QTest::newRow("zero") << "WAVE and FFT: " << 0u << before;
    }
    void rateLabels()
    {
        QFETCH(QString, prefix);
        QFETCH(uint, rate);
        QFETCH(QString, text);
        // Starts from the form's placeholder, whose wording differs from the result for 64 kS/s
        // ("Hz" and "kS/sec" against "kHz" and "kS/s"), so an update can be told from an untouched
        // label even at that rate.
        QLabel label(QStringLiteral("25.6 Hz (64 kS/sec)"));
        setRateLabel(&label, prefix, rate);
        QCOMPARE(label.text(), text);
    }

    // Compares the chart code's own tables of rates and band names with the ones they mirror, then
    // tries the lookup with tables that are short or empty.
    void startupCopies()
    {
        // The sizes come first: a mismatch ends the test here, before the loop could index past
        // the end of the shorter table.
        QCOMPARE(s_rates.size(), qsizetype(KvlDevice::m_rates.size()));
        for (qsizetype i = 0; i < s_rates.size(); ++i)
            QCOMPARE(s_rates.at(i), uint32_t(KvlDevice::m_rates.at(size_t(i))));
        QCOMPARE(s_bandDispNames, SampleRateSelector::m_bandDispNames);
        // Two empty tables would pass the size check and skip the loop, so this line makes the
        // comparison above mean something.
        QVERIFY(!s_rates.isEmpty());
        QVERIFY(copyRates({}).isEmpty());
        // Tables out of step (fewer names than rates) leave the label rather than read past the names.
        QCOMPARE(
            rateLabelText(QString(), 2000, QStringLiteral("kept"), {1000, 2000}, {QStringLiteral("400 Hz")}),
            QStringLiteral("kept"));
        // With no rates at all nothing can match, and the text passed as the third argument comes
        // back.
        QCOMPARE(rateLabelText(QString(), 1000, QStringLiteral("kept"), {}, {}), QStringLiteral("kept"));
    }

    // Each form under both sheets, kept as a picture; its switches are drawn as the sheet's switch
    // pictures, not as check boxes.
    void renders_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("theme");
        // Three forms in two themes give six rows, tagged for example "CFormChart-dark".
        for (const char *f : {"CFormChart", "CDlgAddChartOpt", "CDlgAudioFilter"}) {
            QTest::addRow("%s-light", f) << QString::fromLatin1(f) << int(Theme::Light);
            QTest::addRow("%s-dark", f) << QString::fromLatin1(f) << int(Theme::Dark);
        }
    }
    // Builds the form, applies the theme, shows it and takes a picture. The picture must not be
    // blank, and an unchecked switch must contain the track colour of the sheet.
    void renders()
    {
        QFETCH(QString, form);
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        std::unique_ptr<QWidget> w(build(form));
        QVERIFY(GuiRender::applyProgramTheme(w.get(), t));
        // The same size the bare form has in chartFormAfterSetUp; the dialogs keep the size they
        // choose themselves.
        if (form == QLatin1String("CFormChart"))
            w->resize(1309, 624);
        w->show();
        // Without the wait, layout and visibility might not be settled, and both the picture and
        // the isVisible test below depend on them.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QImage image = GuiRender::render(w.get(), form + QLatin1Char('-') + GuiRender::themeName(t));
        QVERIFY(!GuiRender::isBlank(image));
        QCheckBox *sw = nullptr;
        // Picks a switch that is drawn in its plain off state: a checked or disabled one may look
        // different, and one on a tab that is not current does not appear in the picture. If
        // several qualify, the last one wins.
        for (QCheckBox *box : w->findChildren<QCheckBox *>()) {
            if (box->accessibleName() == QLatin1String("toggleSwitch") && box->isVisible() && box->isEnabled()
                && !box->isChecked())
                sw = box;
        }
        // This dialog has no widget with the switch role, so finding none is the expected result
        // and the colour check is left out.
        if (form == QLatin1String("CDlgAudioFilter")) {
            QVERIFY(!sw);
            return;
        }
        // Also guards the lines below, which use the pointer: a failed QVERIFY returns from the
        // test.
        QVERIFY(sw);
        // The unchecked switch's grey track.
        QVERIFY2(GuiRender::holdsColour(image, QRect(sw->mapTo(w.get(), QPoint(0, 0)), sw->size()),
                                        QColor(0x8a, 0x8f, 0x96)),
                 qPrintable(sw->objectName()));
    }
};

// Supplies main with a QApplication, which widgets need. The moc include that follows is required
// because a class with Q_OBJECT is defined in a source file rather than a header.
QTEST_MAIN(TestChartForms)
#include "tst_chartforms.moc"
