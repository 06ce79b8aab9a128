/*
 * Drives the chart options dialog against a real chart model, job controller and file job, and
 * compares what its widgets show with what "Ok" and "Cancel" leave behind. A test builds a
 * Fixture, prepares the job, the model or the global FFT block, and then opens the dialog, which
 * takes its starting values from them. It edits widgets directly, presses a button and reads the
 * results back from the block, the job, the model and the signal spies. The order matters: the
 * block is global, so the Fixture has to exist before a test changes it, and the dialog has to go
 * before the Fixture.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTextDocument>

#include <memory>

#include "app/chart/CDlgAddChartOpt.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/shell/TarnResources.h"
#include "hyiface/device/FftParams.h"
#include "qtgui/job/TarnJob.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "ui_cdlgaddchartopt.h"

using GuiRender::Theme;

namespace {

// FFT_Params_WAV is the program's one block: every test leaves it as it found it.
struct FftBlockGuard
{
    // Taken when the guard is constructed, so a guard created after a test has changed the block
    // would preserve the changed values.
    SFFT_PARAMS saved = FFT_Params_WAV.snapshot();
    ~FftBlockGuard()
    {
        // Length, update rate and biquad switch are enough to restore: the bins, accumulated
        // points and spacing that sameBlock also compares are derived from the first two. With
        // 1024 points and 4 updates they are ceil(1024 / 2.5) = 410, 1024 * 4 / 2 = 2048 and 1024
        // / 2 = 512.
        FFT_Params_WAV.setPtsPerFftAndUpdates(saved.ptsPerFft, saved.updatesPerSec);
        FFT_Params_WAV.setBiquadFFT(saved.biquadFFT);
    }
};

// Which job the Fixture sets up. With None, Fixture::job stays null and must not be dereferenced;
// a job without devices still has its chart, reference and signal power settings but offers no
// device rate.
enum class Jobs { FileJobWithDevice, FileJobWithoutDevices, None };

// The chart model over a controller whose file job holds one device's settings at the given rates, as a
// replayed file leaves it; or a file job without devices, or no job at all.
struct Fixture
{
    // Declared first, so it is constructed before anything here can touch the block and destroyed
    // last, after the model, the job and the page are gone. withoutJob also reads its saved length
    // as the expected value.
    FftBlockGuard block;
    JobFixture jobs;
    QWidget page;
    std::shared_ptr<CModelChart> model;
    std::shared_ptr<TarnJob> job;
    // The single device that the rates are stored under; the job's device list and its settings
    // must use this same id.
    HylDeviceId device = JobFixture::deviceId(1001);

    // The defaults give equal WAV and FFT rates, hence equal ranges of 64000 / 2.5 = 25600 Hz.
    // Passing different rates is how a test gets two independent bands.
    explicit Fixture(uint32_t wavRate = 64000, uint32_t fftRate = 64000, Jobs kind = Jobs::FileJobWithDevice,
                     bool signalPower = true)
    {
        model = std::make_shared<CModelChart>(&page, jobs.controller, false);
        if (kind == Jobs::None)
            return;
        job = jobs.makeFileJob(kind == Jobs::FileJobWithDevice ? QList<HylDeviceId>{device}
                                                               : QList<HylDeviceId>{});
        if (kind == Jobs::FileJobWithDevice) {
            job->jobSettings()[device].setWavRate(SampRate(wavRate));
            job->jobSettings()[device].setFftRate(SampRate(fftRate));
        }
        // Set for the job without devices as well, since the signal power rates are kept apart
        // from the device settings. A false signalPower is what makes the dialog grey its power
        // group in screens.
        job->signPowerSet().setRates(int(wavRate), int(fftRate), signalPower);
    }
    // The model was built with pointers to the page and the controller, so the Fixture's reference
    // is dropped here, while both still exist. Left to member order, the job would go before the
    // model. Tests declare the dialog after the Fixture, so it is destroyed before this runs.
    ~Fixture() { model.reset(); }

    // The dialog is created but not shown. Rates, modes and FFT block values have to be set before
    // this call, because the tests expect them in the widgets as soon as it returns.
    std::unique_ptr<CDlgAddChartOpt> open() { return std::make_unique<CDlgAddChartOpt>(model); }
};

// Counts the dialog's four change signals from the moment of construction. Create it after open()
// and before the action under test; fftLengthStepping creates it after the steps, so that only
// signals sent by "Ok" are counted.
struct Spies
{
    QSignalSpy fftLen, pwrSet, refreshRate, chartParams;
    explicit Spies(CDlgAddChartOpt *d)
        : fftLen(d, &CDlgAddChartOpt::signalFFTLenChanged)
        , pwrSet(d, &CDlgAddChartOpt::signalPwrSetChanged)
        , refreshRate(d, &CDlgAddChartOpt::sgnlRefreshRateChngd)
        , chartParams(d, &CDlgAddChartOpt::sgnlChartParamsChngd)
    {}
    QList<int> counts() const
    {
        // The order is FFT length, signal power, refresh rate, chart parameters; expected lists
        // such as {0, 0, 1, 0} depend on it. The casts are needed because a braced list rejects
        // narrowing and count() is wider than int in Qt 6.
        return {int(fftLen.count()), int(pwrSet.count()), int(refreshRate.count()), int(chartParams.count())};
    }
};

bool itemEnabled(QComboBox *combo, int row)
{
    // A combo box uses a QStandardItemModel unless it is given another model. With a different
    // model the result is false, the same as for a disabled row, so a test should also check a row
    // it expects to be enabled. The row must exist, as item() returns null beyond the end.
    auto *model = qobject_cast<QStandardItemModel *>(combo->model());
    return model && model->item(row)->isEnabled();
}

QColor lineEditColour(QSpinBox *box)
{
    // A spin box draws its number in an embedded line edit, and the warning colour is looked up in
    // that child's palette. This works without showing the dialog; screens checks the painted
    // pixel instead.
    QLineEdit *edit = box->findChild<QLineEdit *>();
    return edit->palette().color(edit->backgroundRole());
}

bool sameBlock(const SFFT_PARAMS &a, const SFFT_PARAMS &b)
{
    // The derived fields are compared too, so a write that left length and rate alone but
    // disturbed the bins or the spacing would still be noticed.
    return a.ptsPerFft == b.ptsPerFft && a.updatesPerSec == b.updatesPerSec && a.accumPts == b.accumPts
           && a.numBins == b.numBins && a.ptsBtwFft == b.ptsBtwFft && a.biquadFFT == b.biquadFFT;
}

// The shown labels and buttons whose text the dialog cuts: a plain-text label narrower than its text, a
// check box or button narrower than it asks to be. Each as "name: text".
QStringList cutTexts(const QWidget *root)
{
    QStringList cut;
    const auto note = [&cut](const QWidget *widget, const QString &text) {
        cut << widget->objectName() + QStringLiteral(": ") + text;
    };
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        const QString text = label->text();
        // With AutoText a label decides by mightBeRichText whether to treat its text as markup, so
        // the same question is asked here. Measuring markup as plain text would count the tags and
        // report labels that fit.
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        // isVisibleTo(root) asks whether the label would show if root did, so the result does not
        // depend on root being on screen. Wrapped labels are skipped because the width of their
        // text on one line says nothing about the fit.
        if (!label->isVisibleTo(root) || text.isEmpty() || rich || label->wordWrap())
            continue;
        if (label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width())
            note(label, text);
    }
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        // The size hint is used rather than the text width because a button also needs room for
        // its frame, or for the indicator of a check box.
        if (button->isVisibleTo(root) && !button->text().isEmpty()
            && button->width() < button->sizeHint().width())
            note(button, button->text());
    }
    return cut;
}

// Clicks the real button, so the dialog's own accept path runs. A failing QCOMPARE returns only
// from this helper: the failure is recorded, but the calling test carries on with its next line.
void clickOk(CDlgAddChartOpt &d)
{
    d.form()->btnOk->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

} // namespace

class TestChartOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Resources have to be registered before the first dialog is built; once per run is
        // enough.
        initTarnResources();
        colorTheme = 1;
    }
    void cleanup()
    {
        // Runs after each data row, also after a failed one, so a dark row of screens that stops
        // early cannot pass its theme or style sheet on to the next row.
        colorTheme = 1;
        GuiRender::clearProgramSheet();
    }

    // What the FFT information shows for the first device's rate and the refresh rate of the block.
    void fftInformation_data()
    {
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("updates");
        QTest::addColumn<QString>("sampleRate");
        QTest::addColumn<QString>("freqRes");
        QTest::addColumn<QString>("timeRes");
        QTest::addColumn<QString>("accums");
        QTest::addColumn<QString>("bins");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("maximum");
        // Worked through for this row: the range is 64000 / 2.5 = 25600 Hz, the frequency
        // resolution 64000 / 1024 = 62.50 Hz, the time resolution 1 / 4 s, the accumulations 64000
        // / 4 / 1024 = 15.6, shown as 16, and the bins 1024 / 2.5 = 409.6, shown as 410.
        QTest::newRow("64 kS/s") << 64000u << 4u << "25.6 kHz (64 kS/s)"
                                 << "62.50"
                                 << "0.250"
                                 << "16"
                                 << "410" << 1024 << 16384;
        QTest::newRow("8 kS/s") << 8000u << 4u << "3200 Hz (8 kS/s)"
                                << "7.81"
                                << "0.250"
                                << "2"
                                << "410" << 1024 << 4096;
        // Four updates of 1024 points need more than 1000 samples a second: the length halves to 256.
        QTest::newRow("1 kS/s halves the length") << 1000u << 4u << "400 Hz (1 kS/s)"
                                                  << "3.91"
                                                  << "0.250"
                                                  << "1"
                                                  << "103" << 256 << 1024;
        // At one update a second 1024 points fit 1000 S/s, so the length is kept. The limit is not
        // strict: 1024 is slightly more than 1000, just as 256 * 4 = 1024 is accepted in the row
        // above. The maximum is 1024 in both rows, whatever the update rate.
        QTest::newRow("1 kS/s, 1 sec") << 1000u << 1u << "400 Hz (1 kS/s)"
                                       << "0.98"
                                       << "1.000"
                                       << "1"
                                       << "410" << 1024 << 1024;
        // The sample rate label shows a fixed text, the same one withoutJob expects without a job.
        // The other figures are still computed from 48000: 48000 / 1024 = 46.875 and 48000 / 4 /
        // 1024 = 11.7, shown as 12.
        QTest::newRow("48 kS/s is not in the table") << 48000u << 4u << "25.6 Hz (64 kS/sec)"
                                                     << "46.88"
                                                     << "0.250"
                                                     << "12"
                                                     << "410" << 1024 << 16384;
    }
    void fftInformation()
    {
        QFETCH(uint, rate);
        QFETCH(uint, updates);
        Fixture f(rate, rate);
        // The block is set after the Fixture has saved it and before the dialog reads it.
        FFT_Params_WAV.setPtsPerFftAndUpdates(1024, updates);
        const SFFT_PARAMS before = FFT_Params_WAV.snapshot();
        auto d = f.open();
        Ui_CDlgAddChartOpt &ui = *d->form();
        QTEST(ui.lblSampleRateVal->text(), "sampleRate");
        QTEST(ui.lblFftFreqResVal->text(), "freqRes");
        QTEST(ui.lblFftTimeResVal->text(), "timeRes");
        QTEST(ui.lblAccumPerFFTVal->text(), "accums");
        QTEST(ui.lblFftBinsVal->text(), "bins");
        // In the row that halves the length the box shows 256 while the block keeps 1024: the
        // correction on opening stays inside the dialog.
        QTEST(ui.spbFFTLength->value(), "length");
        QTEST(ui.spbFFTLength->maximum(), "maximum");
        QCOMPARE(ui.cmbRefreshRate->currentData().toUInt(), updates);
        QVERIFY(sameBlock(FFT_Params_WAV.snapshot(), before)); // opening writes nothing
    }

    // Each step of the box doubles or halves the last accepted length, within the box's range and the
    // first device's rate; "Ok" writes the box's length into the block only when there is a job.
    void fftLengthStepping_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<uint>("rate");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("stored");
        const int withDevice = int(Jobs::FileJobWithDevice);
        QTest::newRow("1024 up") << withDevice << 64000u << 1024 << 1 << 2048 << 2048;
        QTest::newRow("1024 up twice") << withDevice << 64000u << 1024 << 2 << 4096 << 4096;
        QTest::newRow("1024 down") << withDevice << 64000u << 1024 << -1 << 512 << 512;
        // Six halvings take 1024 to 16, and the seventh has to be held there rather than give 8.
        QTest::newRow("down to 16 and no lower") << withDevice << 64000u << 1024 << -7 << 16 << 16;
        QTest::newRow("up to 16384 and no higher") << withDevice << 64000u << 8192 << 2 << 16384 << 16384;
        // 8000 S/s at four updates a second: the box stops at 4096 and the rate takes 4096 back to 2048.
        QTest::newRow("8 kS/s: 2048 up ends at 2048") << withDevice << 8000u << 2048 << 1 << 2048 << 2048;
        QTest::newRow("8 kS/s: a second step up too") << withDevice << 8000u << 2048 << 2 << 2048 << 2048;
        // Without a device's rate nothing corrects the box: it shows the stepped length itself.
        QTest::newRow("job without devices")
            << int(Jobs::FileJobWithoutDevices) << 64000u << 1024 << 1 << 2048 << 2048;
        QTest::newRow("no job: nothing stored") << int(Jobs::None) << 64000u << 1024 << -2 << 256 << 1024;
    }
    // Steps the length box, checks that the block is untouched, then accepts and checks what was
    // stored. Shown and stored lengths are separate columns because they differ without a job: the
    // box goes from 1024 to 256 and the block stays at 1024.
    void fftLengthStepping()
    {
        QFETCH(int, jobs);
        QFETCH(uint, rate);
        QFETCH(int, start);
        QFETCH(int, steps);
        QFETCH(int, shown);
        QFETCH(int, stored);
        Fixture f(rate, rate, Jobs(jobs));
        FFT_Params_WAV.setPtsPerFftAndUpdates(uint32_t(start), 4);
        auto d = f.open();
        QSpinBox *box = d->form()->spbFFTLength;
        QCOMPARE(box->value(), start);
        // The accepted length is static, shared by successive dialogs. Opening has to reset it, or
        // the first step would start from the length the previous row ended with.
        QCOMPARE(CDlgAddChartOpt::prevFftLength(), start);
        if (rate == 8000)
            QCOMPARE(box->maximum(), 4096);
        for (int i = 0; i < qAbs(steps); ++i)
            steps > 0 ? box->stepUp() : box->stepDown();
        QCOMPARE(box->value(), shown);
        QCOMPARE(FFT_Params_WAV.snapshot().ptsPerFft, uint32_t(start)); // not before "Ok"

        Spies spies(d.get());
        clickOk(*d);
        const SFFT_PARAMS after = FFT_Params_WAV.snapshot();
        QCOMPARE(after.ptsPerFft, uint32_t(stored));
        // The signal follows the edit, not the net difference: in the 8 kS/s rows the length ends
        // at the 2048 it started from and one signal is still expected. An unedited "Ok" sends
        // none, as untouchedOkAndCancelChangeNothing checks.
        QCOMPARE(spies.fftLen.count(), Jobs(jobs) == Jobs::None ? 0 : 1);
        // The derived fields follow the length.
        QCOMPARE(after.numBins, uint32_t(std::ceil(stored / 2.5)));
        // The 4 is the update rate set above. For a stored length of 2048 the three fields are
        // ceil(819.2) = 820, 2048 * 4 / 2 = 4096 and 1024.
        QCOMPARE(after.accumPts, uint32_t(stored * 4 / 2));
        QCOMPARE(after.ptsBtwFft, uint32_t(stored / 2));
    }

    // Refresh rates that the frequency resolution cannot serve are not selectable.
    void refreshRateItems_data()
    {
        QTest::addColumn<uint>("rate");
        QTest::addColumn<bool>("eighth");
        QTest::addColumn<bool>("quarter");
        // With 1024 points the resolutions are 1000 / 1024 = 0.98, 2000 / 1024 = 1.95 and 64000 /
        // 1024 = 62.5 Hz. Row 0 of the combo box needs at least 2 Hz and row 1 at least 1 Hz.
        QTest::newRow("below 1 Hz") << 1000u << false << false;
        QTest::newRow("below 2 Hz") << 2000u << false << true;
        QTest::newRow("fine") << 64000u << true << true;
    }
    void refreshRateItems()
    {
        QFETCH(uint, rate);
        QFETCH(bool, eighth);
        QFETCH(bool, quarter);
        Fixture f(rate, rate);
        // One update a second keeps the length at 1024 even at 1000 S/s. With four it would be
        // halved to 256, the resolution would rise to 3.91 Hz, and the row would no longer test a
        // value below 1 Hz.
        FFT_Params_WAV.setPtsPerFftAndUpdates(1024, 1); // "1 sec"
        auto d = f.open();
        QComboBox *rates = d->form()->cmbRefreshRate;
        QCOMPARE(rates->currentText(), QStringLiteral("1 sec"));
        QCOMPARE(itemEnabled(rates, 0), eighth);
        QCOMPARE(itemEnabled(rates, 1), quarter);
        // The slower rates stay selectable in each case, which also shows that itemEnabled found a
        // usable model.
        QVERIFY(itemEnabled(rates, 2) && itemEnabled(rates, 3));
    }

    // "Ok" untouched, or "Cancel" after edits: no signal, and neither the block, the job nor the chart
    // model changes.
    void untouchedOkAndCancelChangeNothing_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("Ok without edits") << false;
        QTest::newRow("Cancel after edits") << true;
    }
    void untouchedOkAndCancelChangeNothing()
    {
        QFETCH(bool, edit);
        Fixture f;
        const SFFT_PARAMS block = FFT_Params_WAV.snapshot();
        // Copies, not references, so that they hold the state from before the dialog while the
        // job's own objects may change.
        const CSignalPowerSettings power = f.job->signPowerSet();
        const bool sameRanges = f.job->signPowerSet().isSameRanges();
        const CChartsSettings chart = f.job->chrtSettings();
        const int waveLength = f.job->refSettings().waveTimeLength();
        auto d = f.open();
        Ui_CDlgAddChartOpt &ui = *d->form();
        Spies spies(d.get());
        // The edits touch the refresh rate, the FFT length, the chart options and the power bands,
        // so each of the four signals would have a reason to fire if "Cancel" applied anything.
        if (edit) {
            ui.cmbRefType->setCurrentIndex(2);
            ui.cmbRefreshRate->setCurrentIndex(3);
            ui.spbFFTLength->stepUp();
            ui.spbWaveTimeLength->setValue(5);
            ui.cmbChartLgndAlign->setCurrentIndex(3);
            ui.chbFreqSameRange->setChecked(false);
            ui.spbMinPowerFreqWAV->setValue(1000);
            ui.spbMaxPowerFreqFFT->setValue(2000);
            ui.btnCancel->click();
            QCOMPARE(d->result(), int(QDialog::Rejected));
        } else {
            clickOk(*d);
        }
        QCOMPARE(spies.counts(), QList<int>({0, 0, 0, 0}));
        QVERIFY(sameBlock(FFT_Params_WAV.snapshot(), block));
        QVERIFY(f.job->signPowerSet() == power);
        QCOMPARE(f.job->signPowerSet().isSameRanges(), sameRanges);
        QVERIFY(f.job->chrtSettings() == chart);
        QCOMPARE(f.job->refSettings().waveTimeLength(), waveLength);
        QCOMPARE(int(f.model->refType()), 0);
    }

    // "Ok" after edits writes each option where it belongs and tells the chart model.
    void okAppliesEdits()
    {
        // Different rates give separate bands, up to 25600 Hz for WAV and 12800 Hz for FFT, so the
        // FFT boxes do not follow the WAV edits below.
        Fixture f(64000, 32000);
        auto d = f.open();
        Ui_CDlgAddChartOpt &ui = *d->form();
        Spies spies(d.get());
        // Looked up by item data because a row number is not the type: in withoutJob row 1 selects
        // type 2.
        ui.cmbRefType->setCurrentIndex(ui.cmbRefType->findData(3)); // "dBV"
        ui.cmbRefreshRate->setCurrentIndex(3);                      // "1 sec"
        ui.spbFFTLength->stepUp();
        ui.spbWaveTimeLength->setValue(5);
        ui.cmbChartLgndAlign->setCurrentIndex(ui.cmbChartLgndAlign->findData(int(Qt::AlignBottom)));
        ui.chbChartMarkers->setChecked(false);
        d->show();
        // The key click below goes to the dialog's shortcut, which needs an active window. Ctrl+B
        // reveals the biquad check box, which is otherwise hidden.
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        QTest::keyClick(d.get(), Qt::Key_B, Qt::ControlModifier);
        QVERIFY(!ui.chbBiquadF->isHidden());
        ui.chbBiquadF->setChecked(true);
        ui.spbMinPowerFreqWAV->setValue(1000);
        ui.spbMaxPowerFreqWAV->setValue(8000);
        ui.spbMaxPowerFreqFFT->setValue(4000);
        QCOMPARE(f.job->signPowerSet().minFreqWave(), 0); // not before "Ok"
        // The new type converts the level range, which the page's reference controls take up.
        QSignalSpy uiRef(f.model.get(), &CModelChart::signalSetUIRef);
        clickOk(*d);
        QCOMPARE(uiRef.count(), 1);

        // One signal of each kind, although several widgets were edited within some groups.
        QCOMPARE(spies.counts(), QList<int>({1, 1, 1, 1}));
        const SFFT_PARAMS block = FFT_Params_WAV.snapshot();
        QCOMPARE(block.updatesPerSec, 1u);
        QCOMPARE(block.ptsPerFft, 2048u);
        // 2048 points at one update a second: 2048 * 1 / 2 = 1024 accumulated points and 2048 /
        // 2.5 = 819.2, rounded up to 820 bins.
        QCOMPARE(block.accumPts, 1024u);
        QCOMPARE(block.numBins, 820u);
        QVERIFY(block.biquadFFT);
        QCOMPARE(int(f.model->refType()), 3);
        QCOMPARE(f.job->refSettings().waveTimeLength(), 5);
        QCOMPARE(f.job->chrtSettings().lgndAlignment(), Qt::AlignBottom);
        QVERIFY(!f.job->chrtSettings().isChartMarkers());
        const CSignalPowerSettings &power = f.job->signPowerSet();
        QCOMPARE(power.minFreqWave(), 1000);
        QCOMPARE(power.maxFreqWave(), 8000);
        QCOMPARE(power.minFreqFFT(), 0);
        QCOMPARE(power.maxFreqFFT(), 4000);
    }

    // Without any job "Ok" reaches the chart model, the refresh rate and the biquad switch, and nothing
    // else: no FFT length, no band, no chart settings.
    void withoutJob()
    {
        Fixture f(64000, 64000, Jobs::None);
        auto d = f.open();
        Ui_CDlgAddChartOpt &ui = *d->form();
        QCOMPARE(ui.spbWaveTimeLength->value(), 10);
        QCOMPARE(ui.lblSampleRateVal->text(), QStringLiteral("25.6 Hz (64 kS/sec)"));
        // 99 is the default maximum of a QSpinBox: without a job the dialog has no sample range to
        // set. The value 10 used below stays within it.
        QCOMPARE(ui.spbMaxPowerFreqWAV->maximum(), 99);
        Spies spies(d.get());
        ui.cmbRefType->setCurrentIndex(1);
        ui.cmbRefreshRate->setCurrentIndex(2);
        ui.spbFFTLength->stepUp();
        ui.cmbChartLgndAlign->setCurrentIndex(2);
        ui.spbMinPowerFreqWAV->setValue(10);
        ui.chbBiquadF->setChecked(true);
        ui.btnDefaultRanges->click(); // nothing to default to
        QCOMPARE(ui.spbMinPowerFreqWAV->value(), 10);
        clickOk(*d);
        QCOMPARE(spies.counts(), QList<int>({0, 0, 1, 0}));
        QCOMPARE(int(f.model->refType()), 2);
        const SFFT_PARAMS block = FFT_Params_WAV.snapshot();
        QCOMPARE(block.updatesPerSec, 2u);
        // The length saved before the dialog opened: the step up in the box was not stored, while
        // the refresh rate and biquad edits were.
        QCOMPARE(block.ptsPerFft, f.block.saved.ptsPerFft);
        QVERIFY(block.biquadFFT);
    }

    // "Set the Same Ranges" makes the FFT band follow the WAV band; a band that is not valid is shown in
    // the warning colour and not written, while the other band still is.
    void signalPowerBands()
    {
        // Whatever the locale before, the ranges read in English (United States).
        const QLocale before;
        // Set before the dialog exists, since widgets take the default locale when constructed.
        // German would group the number as 25.600, so the "25,600" expected below shows that the
        // dialog picks its own locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A failing check returns from the test at once, so the restore sits in a scope guard that
        // runs on any exit.
        const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
        Fixture f;
        auto d = f.open();
        Ui_CDlgAddChartOpt &ui = *d->form();
        QVERIFY(ui.chbFreqSameRange->isChecked() && ui.chbFreqSameRange->isEnabled());
        QCOMPARE(ui.lblPowerWAVTitle->text(), QStringLiteral("WAVE and FFT: 25.6 kHz (64 kS/s)"));
        QCOMPARE(ui.lblPowerFFTTitle->text(), QStringLiteral("FFT: 25.6 kHz (64 kS/s)"));
        QVERIFY(!ui.spbMinPowerFreqFFT->isEnabled() && !ui.lblPowerFFTTitle->isEnabled());
        QCOMPARE(ui.spbMaxPowerFreqWAV->maximum(), 25600);
        // The step is the frequency resolution cut to a whole number: 64000 / 1024 = 62.5 gives
        // 62.
        QCOMPARE(ui.spbMaxPowerFreqWAV->singleStep(), 62);
        QVERIFY(ui.spbMaxPowerFreqWAV->isGroupSeparatorShown());
        QCOMPARE(ui.spbMaxPowerFreqWAV->text(), QStringLiteral("25,600"));

        ui.spbMinPowerFreqWAV->setValue(1000);
        // The FFT box is disabled but still follows. A bin is 25600 / 410 = 62.44 Hz wide, so 1000
        // Hz falls on bin 16, and 16 * 62.439 gives the 999.02 expected below.
        QCOMPARE(ui.spbMinPowerFreqFFT->value(), 1000);
        // The real range is the band moved onto whole bins of 62.44 Hz.
        QVERIFY2(ui.lblRealFreqRangeWAV->text().startsWith(QStringLiteral("999.02 - ")),
                 qPrintable(ui.lblRealFreqRangeWAV->text()));
        QVERIFY(ui.lblRealFreqRangeWAV->text().endsWith(QStringLiteral(" (Hz)")));

        ui.chbFreqSameRange->setChecked(false);
        QVERIFY(ui.spbMinPowerFreqFFT->isEnabled());
        QCOMPARE(ui.lblPowerWAVTitle->text(), QStringLiteral("WAVE: 25.6 kHz (64 kS/s)"));
        ui.spbMinPowerFreqFFT->setValue(3000);
        // A maximum below the minimum makes the FFT band invalid, and both of its boxes are
        // marked. The WAV band stays valid and white.
        ui.spbMaxPowerFreqFFT->setValue(2000);
        QCOMPARE(lineEditColour(ui.spbMinPowerFreqFFT), QColor(Qt::yellow));
        QCOMPARE(lineEditColour(ui.spbMaxPowerFreqFFT), QColor(Qt::yellow));
        QCOMPARE(lineEditColour(ui.spbMinPowerFreqWAV), QColor(Qt::white));

        Spies spies(d.get());
        clickOk(*d);
        QCOMPARE(spies.pwrSet.count(), 1);
        const CSignalPowerSettings &power = f.job->signPowerSet();
        QCOMPARE(power.minFreqWave(), 1000);
        QCOMPARE(power.maxFreqWave(), 25600);
        // The job keeps the FFT band it had before the dialog: neither the rejected 3000 to 2000
        // nor the 1000 copied from the WAV box reaches it. The cleared same-ranges flag is still
        // written.
        QCOMPARE(power.minFreqFFT(), 0);
        QCOMPARE(power.maxFreqFFT(), 25600);
        QVERIFY(!power.isSameRanges());
    }

    // Different WAV and FFT sample ranges cannot share a band: the switch is off and greyed, and the job's
    // flag is cleared as the dialog opens.
    void differentRangesClearSameRanges()
    {
        Fixture f(64000, 32000);
        // Set first, so that the cleared flag checked below can only come from opening the dialog.
        // Unlike the FFT block, the job is written here without "Ok".
        f.job->signPowerSet().setSameRanges(true);
        auto d = f.open();
        QVERIFY(!f.job->signPowerSet().isSameRanges());
        QVERIFY(!d->form()->chbFreqSameRange->isChecked());
        QVERIFY(!d->form()->chbFreqSameRange->isEnabled());
        QCOMPARE(d->form()->lblPowerFFTTitle->text(), QStringLiteral("FFT: 12.8 kHz (32 kS/s)"));
    }

    // "Set as Default" fills the full bands into the boxes; the job keeps its bands until "Ok".
    void setAsDefault()
    {
        Fixture f(64000, 32000);
        // None of the four values is a default, so each check after the click shows that its own
        // box was filled. The full bands are 64000 / 2.5 = 25600 and 32000 / 2.5 = 12800 Hz.
        f.job->signPowerSet().setMinFreqWave(500);
        f.job->signPowerSet().setMaxFreqWave(5000);
        f.job->signPowerSet().setMinFreqFFT(100);
        f.job->signPowerSet().setMaxFreqFFT(1000);
        auto d = f.open();
        Ui_CDlgAddChartOpt &ui = *d->form();
        ui.btnDefaultRanges->click();
        QCOMPARE(ui.spbMinPowerFreqWAV->value(), 0);
        QCOMPARE(ui.spbMaxPowerFreqWAV->value(), 25600);
        QCOMPARE(ui.spbMinPowerFreqFFT->value(), 0);
        QCOMPARE(ui.spbMaxPowerFreqFFT->value(), 12800);
        QCOMPARE(f.job->signPowerSet().minFreqWave(), 500);
        QCOMPARE(f.job->signPowerSet().maxFreqFFT(), 1000);
        clickOk(*d);
        QCOMPARE(f.job->signPowerSet().minFreqWave(), 0);
        QCOMPARE(f.job->signPowerSet().maxFreqWave(), 25600);
        QCOMPARE(f.job->signPowerSet().minFreqFFT(), 0);
        QCOMPARE(f.job->signPowerSet().maxFreqFFT(), 12800);
    }

    // The three switches follow the chart model and its display modes; the spectrum log scale carries
    // the spectrogram's with it, not the other way round.
    void switches_data()
    {
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        QTest::addColumn<bool>("logFFT");
        QTest::addColumn<bool>("logWAV");
        QTest::addColumn<bool>("autoScale");
        // The FFT log scale is enabled for upper modes 0 and 1, the auto scale for 0 to 2, and the
        // WAV log scale for lower mode 0 only.
        QTest::newRow("spectrum over spectrogram") << 0 << 0 << true << true << true;
        QTest::newRow("multiple FFT over octaves") << 1 << 1 << true << false << true;
        QTest::newRow("level statistics over spectrogram") << 2 << 0 << false << true << true;
        QTest::newRow("waveform over nothing") << 3 << 2 << false << false << false;
    }
    void switches()
    {
        QFETCH(int, upper);
        QFETCH(int, lower);
        Fixture f;
        f.model->setRegFFTMode(FFTMode(upper));
        f.model->setRegWAVEMode(WAVEMode(lower));
        auto d = f.open();
        Ui_CDlgAddChartOpt &ui = *d->form();
        QTEST(ui.chbLogScaleFFT->isEnabled(), "logFFT");
        QTEST(ui.chbLogScaleWAV->isEnabled(), "logWAV");
        QTEST(ui.chbAutoScaleFFT->isEnabled(), "autoScale");

        // setChecked works on a disabled check box too, so the link between the two switches is
        // checked in each row, whatever the mode enables.
        ui.chbLogScaleFFT->setChecked(true);
        QVERIFY(ui.chbLogScaleWAV->isChecked());
        ui.chbLogScaleWAV->setChecked(false);
        QVERIFY(ui.chbLogScaleFFT->isChecked());
        clickOk(*d);
        // Only a mode that shows the plots takes the switch.
        QCOMPARE(f.model->logScaleFFT(), upper <= 1);
        QCOMPARE(f.model->logScaleWAV(), false);
    }

    // As the user sees it, in both themes: the 64 kS/s device's FFT information; a band in the warning
    // colour; the signal power group greyed without array mode. No text is cut, once the layout has
    // taken the texts set while the dialog is shown.
    void screens_data() { GuiRender::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        const auto t = Theme(theme);
        // Set before the dialog opens, because the warning colour depends on it: dark red for
        // theme 2, yellow otherwise.
        colorTheme = t == Theme::Dark ? 2 : 1;
        const QColor warning = t == Theme::Dark ? QColor(0x80, 0, 0) : QColor(Qt::yellow);
        {
            // Each half has its own scope, so the first dialog and Fixture are gone, and the FFT
            // block restored, before the second Fixture saves it.
            Fixture f;
            auto d = f.open();
            Ui_CDlgAddChartOpt &ui = *d->form();
            QVERIFY(GuiRender::applyProgramTheme(d.get(), t));
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.get()));
            QCOMPARE(d->windowTitle(), QStringLiteral("Charts Additional Options"));
            QCOMPARE(d->size(), QSize(809, 604));
            QCOMPARE(ui.lblSampleRateVal->text(), QStringLiteral("25.6 kHz (64 kS/s)"));
            QCOMPARE(ui.lblFftFreqResVal->text(), QStringLiteral("62.50"));
            QCOMPARE(ui.lblFftTimeResVal->text(), QStringLiteral("0.250"));
            QCOMPARE(ui.lblAccumPerFFTVal->text(), QStringLiteral("16"));
            QVERIFY(!ui.lblFftBinsVal->isVisible() && !ui.chbBiquadF->isVisible());
            QVERIFY(ui.grbPowerRange->isEnabled());
            // Retried while events are processed, because the layout adapts to new texts only
            // after the event loop has run; a single check could see the old widths.
            QTRY_VERIFY2(cutTexts(d.get()).isEmpty(), qPrintable(cutTexts(d.get()).join(QLatin1Char('\n'))));
            const QImage image = GuiRender::render(d.get(), QStringLiteral("CDlgAddChartOpt-64kS-")
                                                                + GuiRender::themeName(t));
            QVERIFY(!GuiRender::isBlank(image));
            const QStringList poor = GuiRender::poorContrast(image, d.get());
            QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));

            // Unlinked first, otherwise the FFT band would follow the WAV band into the invalid
            // range and the comparison with an unmarked box below would fail.
            ui.chbFreqSameRange->setChecked(false);
            ui.spbMinPowerFreqWAV->setValue(9000);
            ui.spbMaxPowerFreqWAV->setValue(4000);
            // The real range is computed for an invalid band as well: bin 144 * 62.439 = 8991.22
            // and bin 64 * 62.439 = 3996.10.
            QCOMPARE(ui.lblRealFreqRangeWAV->text(), QStringLiteral("8991.22 - 3996.10 (Hz)"));
            QTRY_VERIFY2(cutTexts(d.get()).isEmpty(), qPrintable(cutTexts(d.get()).join(QLatin1Char('\n'))));
            const QImage invalid = GuiRender::render(d.get(), QStringLiteral("CDlgAddChartOpt-invalidband-")
                                                                  + GuiRender::themeName(t));
            for (QSpinBox *box : {ui.spbMinPowerFreqWAV, ui.spbMaxPowerFreqWAV}) {
                QLineEdit *edit = box->findChild<QLineEdit *>();
                // Reads the painted image near the top right corner of the field, to meet its
                // background rather than a digit. This catches a style sheet that hides the
                // palette colour which lineEditColour would still report.
                QCOMPARE(GuiRender::colourAt(invalid, d.get(), edit, QPoint(edit->width() - 3, 3)), warning);
            }
            QLineEdit *valid = ui.spbMinPowerFreqFFT->findChild<QLineEdit *>();
            QVERIFY(GuiRender::colourAt(invalid, d.get(), valid, QPoint(valid->width() - 3, 3)) != warning);
        }
        {
            Fixture f(64000, 64000, Jobs::FileJobWithDevice, false);
            auto d = f.open();
            Ui_CDlgAddChartOpt &ui = *d->form();
            QVERIFY(GuiRender::applyProgramTheme(d.get(), t));
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.get()));
            QCOMPARE(ui.grbPowerRange->title(),
                     QStringLiteral("Signal Power Frequency Range. Not array mode - disabled."));
            QVERIFY(!ui.grbPowerRange->isEnabled() && !ui.spbMinPowerFreqWAV->isEnabled());
            QVERIFY(ui.grbFft->isEnabled());
            // The disabled group still shows the full band: 410 bins of 62.439 Hz make 25600.
            QCOMPARE(ui.lblRealFreqRangeWAV->text(), QStringLiteral("0.00 - 25600.00 (Hz)"));
            QTRY_VERIFY2(cutTexts(d.get()).isEmpty(), qPrintable(cutTexts(d.get()).join(QLatin1Char('\n'))));
            QVERIFY(!GuiRender::isBlank(GuiRender::render(
                d.get(), QStringLiteral("CDlgAddChartOpt-nosignalpower-") + GuiRender::themeName(t))));
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestChartOptionsDialog)
#include "tst_chartoptionsdialog.moc"
