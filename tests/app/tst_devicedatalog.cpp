// kvl-test: netns
// The applied settings reach a simulated device on 127.0.0.31:50000.
#include <QtTest>

#include <QMessageBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDeviceDataLog.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/protocol/HylTimeSyncChunk.h"
#include "qtcommon/devicelink/KvlDeviceController.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/DevicePanelFixture.h"
#include "support/GuiRender.h"
#include "support/ModalDriver.h"
#include "support/SimControlPeer.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/TimeZoneScope.h"

using Access = TarnJobControllerTestAccess;

namespace {

// Connected unless the fixture is asked otherwise, because the tests here are about a device whose
// settings can be shown and edited.
std::shared_ptr<HylDevice> connectedDevice(uint16_t serial, HylDeviceType type = HYL_DEV_HYDREL_HF)
{
    return DevicePanelFixture::device(serial, HYL_CONN_CONNECTED, type);
}

// Job settings as a device reports them: 64 kS/s both, recording on, 24-bit little endian.
HylJobSettings reported()
{
    // Returns a fresh object on each call, so a test can change single values before giving it to
    // a device without touching the other tests.
    HylJobSettings s;
    s.setWavRate(SampRate(64000));
    s.setFftRate(SampRate(64000));
    s.setWavLogMode(HylLogMode(1));
    s.setFftLogMode(HylLogMode(1));
    s.setWavLogLen(10);
    s.setFftLogLen(20);
    // The little endian formats are the big endian ones plus 128, and the rest is the number of
    // bytes: 131 is 128 + 3, hence 24 bits.
    s.setWavDataFormat(131);
    s.setWavGain(0);
    s.setFftAccum(63);
    s.setFftRef(-150);
    s.setFftProcType(HylFftProc(5));
    s.setDutyCyclePeriod(600);
    s.setDutyCycleActive(300);
    s.setDutyCycleIgn(1);
    // -1 stands for no delayed start and leaves the delay group unchecked.
    s.setWavLogStartTime(-1);
    // Two settings share this value: 2 is the synchronisation type and 32 the permission to wake,
    // so the tab has to split 34 when showing it and join it again when storing.
    s.setAuxFunc(AuxPinFunc(2 + 32));
    s.setAuxMsg(AuxPinMsg(1));
    return s;
}

// The Device Settings page as far as the tab needs it: the device panel with the devices' reported
// settings, the first device the model's current one, and the tab in a window.
struct Page : DevicePanelFixture
{
    // Parent of the tab, but the window itself is not shown on screen. Visibility checks therefore
    // use isHidden() or isVisibleTo(), which do not depend on the window being open.
    QWidget window;
    // Deleted by the destructor, unless a test deletes it earlier and sets it to null, which makes
    // the later delete do nothing.
    CFormDeviceDataLog *tab = nullptr;
    QList<std::shared_ptr<HylDevice>> devices;

    // The base is initialised first and reads the list while it is still intact; only then is the
    // list moved into the member. The devices have their settings before the fixture sees them.
    explicit Page(QList<std::shared_ptr<HylDevice>> devs = {connectedDevice(1234)}, bool array = false)
        : DevicePanelFixture(withReportedSettings(devs))
        , devices(std::move(devs))
    {
        // The array setting and the model's current device are in place before the tab is built,
        // so its constructor already finds the job as the test wants it.
        job->setArrayRegime(array);
        settings->currentDevice(&jobView);
        tab = new CFormDeviceDataLog(&window, ctrl, settings);
        tab->setStatusBar(&bar);
        window.resize(1000, 720);
        tab->resize(1000, 700);
    }
    // Deletes the tab before the window and before the base, so the controller and settings it was
    // given still exist while it is destroyed.
    ~Page() { delete tab; }
    static QList<std::shared_ptr<HylDevice>>
    withReportedSettings(const QList<std::shared_ptr<HylDevice>> &devs)
    {
        // Fills in settings only where a device has none, so a test that prepared its own, even
        // with just two keys, keeps exactly those. The devices are changed through their shared
        // pointers, not copied.
        for (const auto &d : devs) {
            if (d->jobSettings().map().empty())
                d->setJobSettings(reported());
        }
        return devs;
    }
    Ui_CFormDeviceDataLog *ui() const { return tab->form(); }
    void show(int row = 0)
    {
        // Table selection, model and tab are brought to the same device in this order. Edits are
        // stored in the job settings of the current device, so a mismatch would put them under
        // another one.
        jobView.selectRow(row);
        settings->currentDevice(&jobView);
        tab->showDevice(devices.at(row), true);
    }
    // These are the job's edited values, not those the device reported, which stay in its own job
    // settings. The device has to belong to the job, since the pointer is used unchecked.
    TarnDeviceSettings &stored(int row = 0) { return *job->jobDevSettings(devices.at(row)->deviceId()); }
    QString message() const { return bar.currentMessage(); }
    // The level is recognised by the style sheet it gives the bar, built for the present theme, so
    // a theme change after the message would make this false.
    bool atLevel(unsigned level) const { return bar.styleSheet() == statusStyleSheet(level, colorTheme); }
};

// Lists the values behind the entries in display order. An entry without a value would appear as
// 0.
QList<int> itemData(QComboBox *combo)
{
    QList<int> values;
    for (int i = 0; i < combo->count(); ++i)
        values << combo->itemData(i).toInt();
    return values;
}

} // namespace

class TestDeviceDataLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerStreamMetaTypes();
        colorTheme = 1;
    }

    void optionLists()
    {
        Page p;
        Ui_CFormDeviceDataLog *ui = p.ui();
        // Hundredths of a second: 25 is the "1/4 sec" entry, 100 is "1 sec" and 6000 is "1 min".
        // The order matters, since other tests select by position.
        QCOMPARE(itemData(ui->cmbUpdateRate), (QList<int>{25, 50, 100, 200, 500, 1000, 3000, 6000}));
        QCOMPARE(ui->cmbUpdateRate->itemText(7), QStringLiteral("1 min"));
        QCOMPARE(itemData(ui->cmbDataFormat), (QList<int>{2, 3, 4, 130, 131, 132}));
        QCOMPARE(ui->cmbDataFormat->currentData().toInt(), 131);
        QCOMPARE(itemData(ui->cmbGain), (QList<int>{0, 6, 12, 18, 24, 30, 36, 42, 48}));
        // Gain goes with the 16-bit formats, and the tab starts at 131, which is 24-bit.
        QVERIFY(!ui->cmbGain->isEnabled());
        // Value and position differ here: the third entry, at index 2, carries 1. Code that
        // handles this box has to go by the data and not by the index.
        QCOMPARE(itemData(ui->cmbSyncType), (QList<int>{0, 2, 1, 4}));
        QCOMPARE(ui->cmbSyncType->itemText(2), QStringLiteral("Sync Out - Falling Edge"));
        QCOMPARE(itemData(ui->cmbProcMode), (QList<int>{4, 5, 6}));
        QCOMPARE(ui->spbSpectrRefLevel->minimum(), -180);
        QCOMPARE(ui->spbSpectrRefLevel->maximum(), -120);
        // The advanced editors start hidden and stay so until setAdvancedVisible() is called, as
        // the tests that use them do.
        QVERIFY(ui->chbAdvanced->isHidden());
        QVERIFY(ui->cmbDataFormat->isHidden());
        QCOMPARE(ui->chbAdvanced->text(), QStringLiteral("Standard"));
    }

    // A connected device fills the editors; an edit writes every editor into the job's settings.
    void showAndStore()
    {
        Page p;
        Ui_CFormDeviceDataLog *ui = p.ui();
        p.show();
        QCOMPARE(p.message(), QStringLiteral("Device ") + QString::fromStdString(p.devices[0]->friendlyName())
                                  + QStringLiteral(" data logging settings"));
        QCOMPARE(ui->cmbWavSampRate->sampleRate(), SampRate(64000));
        QVERIFY(ui->chbWavRecording->isChecked() && ui->chbWavRecording->isEnabled());
        QCOMPARE(ui->sbWavFileLen->value(), 10);
        QVERIFY(ui->chbDutyCycle->isChecked());
        QCOMPARE(ui->sbPeriod->value(), 600);
        QCOMPARE(ui->cmbProcMode->currentData().toInt(), 5);
        // The reported 34 is taken apart: 2 selects the synchronisation type, and the remaining 32
        // ticks the wake box checked next.
        QCOMPARE(ui->cmbSyncType->currentData().toInt(), 2);
        QVERIFY(ui->chbAllowWake->isChecked());
        QCOMPARE(ui->chbDecodePpsTime->text(), QStringLiteral("Decode time from PPS"));
        QVERIFY(!ui->grbLoggingDelay->isChecked());
        QCOMPARE(ui->spbSpectrRefLevel->value(), -150);
        // Showing stores nothing.
        QVERIFY(!p.settings->isDevSetChanged());
        // An empty map means that no key was written at all. If filling the editors stored
        // anything, merely looking at a device would mark the job as modified.
        QVERIFY(p.stored().map().empty());

        // Switching the duty cycle off does not store zeros for period and active time: both
        // become 1 and the third value 0, in place of 600, 300 and 1.
        ui->chbDutyCycle->click(); // off: 1/1/0
        // Taking the wake permission away leaves 34 - 32 = 2, so the synchronisation type has to
        // survive the click.
        ui->chbAllowWake->click(); // off
        TarnDeviceSettings &s = p.stored();
        QVERIFY(p.settings->isDevSetChanged());
        QVERIFY(p.job->isModified());
        // Nobody touched the sampling rate, yet it is stored: one click writes the whole page, so
        // the job holds a complete set and not just the edited field.
        QCOMPARE(s.wavRate(), SampRate(64000));
        QCOMPARE(int(s.wavLogMode()), 1);
        QCOMPARE(s.wavLogLen(), 10u);
        QCOMPARE(s.dutyCyclePeriod(), 1u);
        QCOMPARE(s.dutyCycleActive(), 1u);
        QCOMPARE(s.dutyCycleIgn(), 0u);
        QCOMPARE(s.wavLogStartTime(), -1);
        QCOMPARE(int(s.auxFunc()), 2);
        QCOMPARE(int(s.auxMsg()), 1);
        QCOMPARE(int(s.fftProcType()), 5);
        QCOMPARE(s.fftRef(), -150);
        ui->chbAllowWake->click();
        QCOMPARE(int(p.stored().auxFunc()), 2 + 32);
        // Epoch recording is a third value of the same mode and not a separate flag: 0 is off, 1
        // records and 2 records epochs.
        ui->chbWavEpoch->click();
        QCOMPARE(int(p.stored().wavLogMode()), 2);

        // A delayed start is taken as UTC, whatever the computer's zone.
        const TimeZoneScope zone("America/New_York");
        // Set through the widget, so the date and time that follow are taken as a delayed start
        // and no longer stored as -1.
        ui->grbLoggingDelay->setChecked(true);
        ui->deStartDate->setDate(QDate(2025, 3, 14));
        ui->teStartTime->setTime(QTime(12, 0));
        // Noon UTC on 14 March 2025. Read as New York time, four hours behind UTC on that day, the
        // same entry would give 1741968000.
        QCOMPARE(p.stored().wavLogStartTime(), 1741953600);
    }

    // Accumulation counts of 1000 or more go through the label and back unchanged.
    void accumulationsRoundTrip()
    {
        Page p;
        p.show();
        p.tab->setAccumulations(1250, 1234);
        QCOMPARE(p.ui()->lblAccumVal->text(), QStringLiteral("1250"));
        // Any edit stores the page, so a click on an unrelated box is enough to read the count
        // back from the label. A digit separator in the label, as in "1,250", would break that
        // conversion.
        p.ui()->chbIgnoreTimeChange->click();
        QCOMPARE(p.stored().fftAccum(), 1250u);
    }

    // Keys the device did not report leave their editors alone; start times show in UTC.
    void showKeys()
    {
        const TimeZoneScope zone("America/New_York");
        auto bare = connectedDevice(42);
        HylJobSettings s;
        // With two keys set the map is not empty, so the page adds no further settings and the
        // rest stays unreported.
        s.setWavLogMode(HylLogMode(0));
        s.setWavLogStartTime(1741953600);
        bare->setJobSettings(s);
        Page p({bare});
        // Chosen before the device is shown. The device reports no rate, so this value has to come
        // through unchanged.
        p.ui()->cmbWavSampRate->setSampleRate(SampRate(128000));
        p.show();
        QCOMPARE(p.ui()->cmbWavSampRate->sampleRate(), SampRate(128000));
        QVERIFY(p.ui()->grbLoggingDelay->isChecked());
        QCOMPARE(p.ui()->deStartDate->date(), QDate(2025, 3, 14));
        QCOMPARE(p.ui()->teStartTime->time(), QTime(12, 0));
        // The reported mode 0 means no recording, and without recording there is no epoch choice
        // to make.
        QVERIFY(!p.ui()->chbWavEpoch->isEnabled());
        // An unknown sync value selects "Sync Disabled".
        QCOMPARE(p.ui()->cmbSyncType->currentData().toInt(), 0);
        HylJobSettings odd = s;
        odd.setAuxFunc(AuxPinFunc(9));
        odd.setWavLogStartTime(-1);
        bare->setJobSettings(odd);
        p.show();
        // 9 is none of the four values offered, and the entry with value 4 is taken. The 0 seen
        // before has another cause: those settings had no such key, so the box kept its first
        // entry.
        QCOMPARE(p.ui()->cmbSyncType->currentData().toInt(), 4);
        QCOMPARE(p.ui()->chbDecodePpsTime->text(), QStringLiteral("Encode time in PPS"));
        // Shown as when chosen: no PPS time box without synchronisation.
        QVERIFY(p.ui()->chbDecodePpsTime->isHidden() && !p.ui()->chbDecodePpsTime->isEnabled());
        // The same device now reports -1, so the delay shown a moment ago has to be unchecked
        // again.
        QVERIFY(!p.ui()->grbLoggingDelay->isChecked());
        // 1970-01-01, or the form's earliest date when that is later.
        QCOMPARE(p.ui()->deStartDate->date(),
                 std::max(QDate(1970, 1, 1), p.ui()->deStartDate->minimumDate()));
    }

    // A shown device's format decides whether its gain can be edited; the reported gain is kept.
    void shownFormatSetsGainEditing()
    {
        auto device = connectedDevice(1234);
        HylJobSettings s = reported();
        // 130 is 16-bit little endian, one of the formats with adjustable gain, and 12 is a value
        // other than the first entry, so a reset to 0 on showing would be noticed.
        s.setWavDataFormat(130);
        s.setWavGain(12);
        device->setJobSettings(s);
        Page p({device});
        p.show();
        QVERIFY(p.ui()->cmbGain->isEnabled());
        QCOMPARE(p.ui()->cmbGain->currentData().toInt(), 12);
        // The new settings go to the same device object and take effect in the tab at the next
        // show().
        s.setWavDataFormat(131);
        s.setWavGain(0);
        device->setJobSettings(s);
        p.show();
        QVERIFY(!p.ui()->cmbGain->isEnabled());
        // Both showings changed the gain box's state from code. Neither may be taken for an edit
        // by the user.
        QVERIFY(!p.settings->isDevSetChanged());
    }

    void formatRule_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("recordingAfter");
        QTest::addColumn<bool>("gainEnabled");
        QTest::addColumn<int>("storedMode");
        // -1: the recording mode is not written.
        QTest::newRow("16-bit big endian") << 2 << false << true << -1;
        // Gain depends on the sample width and recording on the format as a whole: 130 allows
        // both, 2 allows gain but ends recording, 131 keeps recording without gain, and 132 has
        // neither.
        QTest::newRow("16-bit little endian") << 130 << true << true << 1;
        QTest::newRow("32-bit little endian") << 132 << false << false << -1;
        QTest::newRow("24-bit little endian") << 131 << true << false << 1;
    }
    void formatRule()
    {
        QFETCH(int, format);
        QFETCH(bool, recordingAfter);
        QFETCH(bool, gainEnabled);
        QFETCH(int, storedMode);
        Page p;
        p.show();
        p.tab->setAdvancedVisible(true);
        p.bar.clearMessage();
        // The page already shows 131, and choosing the current entry again changes nothing and
        // sends no signal. The detour over 130 makes the return to 131 a real change.
        if (format == 131) // from another format back to the recommended one
            p.ui()->cmbDataFormat->setCurrentIndex(p.ui()->cmbDataFormat->findData(130));
        // The entry is looked up by value because the list position says nothing about the format:
        // 130 sits at index 3.
        p.ui()->cmbDataFormat->setCurrentIndex(p.ui()->cmbDataFormat->findData(format));
        QCOMPARE(p.ui()->chbWavRecording->isChecked(), recordingAfter);
        QCOMPARE(p.ui()->cmbGain->isEnabled(), gainEnabled);
        // The gain goes back to the first entry, 0, on a change of format, also where it stays
        // editable.
        QCOMPARE(p.ui()->cmbGain->currentIndex(), 0);
        QCOMPARE(int(p.stored().wavDataFormat()), format);
        // Looks for the key itself, since a stored 0 would also mean "off" but is not the same as
        // leaving the mode unwritten.
        if (storedMode < 0)
            QCOMPARE(p.stored().map().count(WAVE_LOG_MODE), size_t(0));
        else
            QCOMPARE(int(p.stored().wavLogMode()), storedMode);
        // The detour over 130 may have left its recommendation in the bar. For 131 it is therefore
        // enough that the bar is empty or speaks of 24 bit.
        if (format == 131) {
            QVERIFY(p.message().isEmpty() || p.message().contains(QStringLiteral("24 bit")));
        } else {
            QCOMPARE(p.message(),
                     QStringLiteral("Kelvane recommends using 24 bit little endian data to work."));
            QVERIFY(p.atLevel(3));
        }
    }

    // When the format rule takes waveform recording away, its epoch box goes too: a later edit must not
    // store epoch recording for a device whose recording the tab shows off.
    void formatRuleTakesTheEpochBoxWithRecording()
    {
        HylJobSettings epoch = reported();
        epoch.setWavLogMode(HylLogMode(2));
        auto dev = connectedDevice(1234);
        dev->setJobSettings(epoch);
        Page p({dev});
        p.show();
        QVERIFY(p.ui()->chbWavEpoch->isChecked());
        // Format 2 ends waveform recording without storing a mode, so at this point the boxes
        // alone show that it is off.
        p.ui()->cmbDataFormat->setCurrentIndex(p.ui()->cmbDataFormat->findData(2));
        QVERIFY(!p.ui()->chbWavRecording->isChecked());
        QVERIFY(!p.ui()->chbWavEpoch->isChecked());
        QVERIFY(!p.ui()->chbWavEpoch->isEnabled());
        QVERIFY(!p.ui()->sbWavFileLen->isEnabled());
        // Returning to 131 stores the mode again but does not switch recording back on. With the
        // epoch box still ticked this would store 2; with both boxes off it is 0.
        p.ui()->cmbDataFormat->setCurrentIndex(p.ui()->cmbDataFormat->findData(131));
        QCOMPARE(int(p.stored().wavLogMode()), 0);
    }

    // A start time reaches the device as signed 32-bit seconds: no later day is offered, so none wraps.
    void startDateStopsWhereThirtyTwoBitsEnd()
    {
        Page p;
        p.show();
        p.ui()->grbLoggingDelay->setChecked(true);
        // Setting the check from code does not send clicked(), which a user's click would, so it
        // is sent by hand.
        emit p.ui()->grbLoggingDelay->clicked(true);
        p.ui()->deStartDate->setDate(QDate(2100, 1, 1));
        p.ui()->teStartTime->setTime(QTime(23, 59));
        // Signed 32-bit seconds end at 2147483647, which is 03:14:07 UTC on 19 January 2038. The
        // 18th is the last day that fits whole, so the date box stops there and turns 2100 into
        // it.
        QCOMPARE(p.ui()->deStartDate->date(), QDate(2038, 1, 18));
        // 23:59 on that day is 2147471940, still below the limit. The stored value is widened to
        // 64 bits so that both sides are compared in the same type.
        QCOMPARE(qint64(p.stored().wavLogStartTime()),
                 QDateTime(QDate(2038, 1, 18), QTime(23, 59), Qt::UTC).toSecsSinceEpoch());
    }

    // The update rate follows the first spectrum rate, and the accumulations the update rate.
    void updateRateRule()
    {
        Page p;
        p.show();
        Ui_CFormDeviceDataLog *ui = p.ui();
        // Starts at "1/4 sec", so the "1/2 sec" expected after the first choice of rate has to
        // come from the rule and not from what was selected before.
        ui->cmbUpdateRate->setCurrentIndex(0);
        ui->cmbSpecSampRate->setCurrentIndex(0);
        // activated() is sent when a user picks an entry, not when code sets the index, so the
        // test sends it after each selection.
        emit ui->cmbSpecSampRate->activated(0);
        QCOMPARE(ui->cmbUpdateRate->currentText(), QStringLiteral("1/2 sec"));
        ui->cmbSpecSampRate->setCurrentIndex(3);
        emit ui->cmbSpecSampRate->activated(3);
        QCOMPARE(ui->cmbUpdateRate->currentText(), QStringLiteral("1/4 sec"));
        const uint32_t rate = uint32_t(ui->cmbSpecSampRate->sampleRate());
        // The expected count comes from the library's own formula with the same rate, a quarter of
        // a second and a hop of 512 samples. At 64000 S/s that would be about 31, a quarter of 125
        // spectra a second.
        QCOMPARE(ui->lblAccumVal->text(),
                 QString::number(HylJobSettings::calcAccumsPerUpdate(float(rate), 0.25f, 512.0f)));
        QCOMPARE(p.stored().fftAccum(), ui->lblAccumVal->text().toUInt());
    }

    void setAccumulations_data()
    {
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("accums");
        QTest::addColumn<int>("serial");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("message");
        // 64000 S/s, hop 512: 125 spectra a second.
        QTest::newRow("exact 1 sec") << 64000u << 125u << 1234 << "1 sec"
                                     << "";
        // 200 / 125 is 1.6 seconds, between two entries, and the shorter is chosen. 10000 / 125 is
        // 80 seconds, beyond the last entry, so "1 min" is taken. Neither case gives a message.
        QTest::newRow("between 1 and 2 sec: lower") << 64000u << 200u << 1234 << "1 sec"
                                                    << "";
        QTest::newRow("beyond 1 min: the longest") << 64000u << 10000u << 1234 << "1 min"
                                                   << "";
        // Spectra more often than the shortest update rate offered: the message says how often, and
        // what to change.
        const QString tooOften
            = QStringLiteral(", more often than the shortest Update Rate, 1/4 sec): choose an "
                             "Update Rate and press Apply Logging Settings");
        // 10 / 125 is 0.08 seconds, below the shortest entry. No entry fits, so the selection
        // stays at the "1/2 sec" the test had set and the user is asked to choose.
        QTest::newRow("below 1/4 sec")
            << 64000u << 10u << 1234 << "1/2 sec"
            << "Invalid number of accumulations: 10 in device #1234 (a spectrum every 0.08 s" + tooOften;
        QTest::newRow("the default count at 64000 S/s")
            << 64000u << 4u << 1234 << "1/2 sec"
            << "Invalid number of accumulations: 4 in device #1234 (a spectrum every 0.032 s" + tooOften;
        // Serial 0 stands for no device, and then the "in device" part is left out of the message.
        QTest::newRow("below, no serial")
            << 64000u << 10u << 0 << "1/2 sec"
            << "Invalid number of accumulations: 10 (a spectrum every 0.08 s" + tooOften;
    }
    void setAccumulations()
    {
        QFETCH(uint, rate);
        QFETCH(uint, accums);
        QFETCH(int, serial);
        QFETCH(QString, selected);
        QFETCH(QString, message);
        Page p;
        p.ui()->cmbSpecSampRate->setSampleRate(SampRate(rate));
        // A known starting point, so that a rejected count can be recognised by the selection
        // staying here.
        p.ui()->cmbUpdateRate->setCurrentIndex(1);
        p.bar.clearMessage();
        p.tab->setAccumulations(accums, uint16_t(serial));
        QCOMPARE(p.ui()->cmbUpdateRate->currentText(), selected);
        QCOMPARE(p.message(), message);
        if (!message.isEmpty())
            QVERIFY(p.atLevel(3));
        // The label takes the count even when no update rate fits it, so the page shows what the
        // device really uses.
        QCOMPARE(p.ui()->lblAccumVal->text(), QString::number(accums));
    }

    // No hop (a spectrum length of one point): nothing is divided, the message is shown and the selection
    // kept.
    void accumulationsWithoutHop()
    {
        // These parameters are shared by the whole process, so the old length is kept and put back
        // for the tests that follow.
        const uint32_t saved = FFT_Params_WAV.snapshot().ptsPerFft;
        FFT_Params_WAV.setPtsPerFft(1);
        Page p;
        p.ui()->cmbUpdateRate->setCurrentIndex(2);
        p.tab->setAccumulations(125, 9);
        // Restored before the first check, because a failing check returns at once and would leave
        // the length at 1.
        FFT_Params_WAV.setPtsPerFft(saved);
        QCOMPARE(p.ui()->cmbUpdateRate->currentIndex(), 2);
        // Without a hop there is no time between spectra to name, so the message lacks the part in
        // brackets that the other rejected counts have.
        QCOMPARE(p.message(), QStringLiteral("Invalid number of accumulations: 125 in device #9: choose an "
                                             "Update Rate and press Apply Logging Settings"));
    }

    // The array kind has no wake, synchronisation or advanced settings.
    void qvrKind()
    {
        Page p({connectedDevice(7, HYL_DEV_QVR)});
        p.show();
        QVERIFY(!p.ui()->grbWakeFromStandby->isEnabled());
        QVERIFY(!p.ui()->grbSynchronisationType->isEnabled());
        QVERIFY(!p.ui()->chbAdvanced->isEnabled());
        // The missing features do not make the page read-only: what this kind does have can still
        // be applied.
        QVERIFY(p.ui()->btnApplyDataLog->isEnabled());
    }

    // In an array job a secondary device follows the primary: its rates, and with the same recording for
    // the whole array its recording boxes and file lengths, are disabled.
    void arrayEnabling_data()
    {
        QTest::addColumn<bool>("array");
        QTest::addColumn<bool>("sameRecording");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("ratesEnabled");
        QTest::addColumn<bool>("recordingEnabled");
        // Row 1 is the second device. In a single job it is independent, so its position alone
        // must not disable anything.
        QTest::newRow("single job") << false << false << 1 << true << true;
        QTest::newRow("array, primary") << true << true << 0 << true << true;
        QTest::newRow("array, secondary, same recording") << true << true << 1 << false << false;
        QTest::newRow("array, secondary, own recording") << true << false << 1 << false << true;
    }
    void arrayEnabling()
    {
        QFETCH(bool, array);
        QFETCH(bool, sameRecording);
        QFETCH(int, row);
        QFETCH(bool, ratesEnabled);
        QFETCH(bool, recordingEnabled);
        Page p({connectedDevice(1), connectedDevice(2)}, array);
        // The flag is set in the job and then fetched by the tab, before the device is shown:
        // enabling is worked out on showing and has to see it.
        p.job->setArrayCheckLog(sameRecording);
        p.tab->setArrayCheckLogFromJob();
        // The box for recording alike in the whole array makes sense in an array job only and is
        // hidden elsewhere.
        QCOMPARE(p.ui()->chbArrayCheckLog->isHidden(), !array);
        p.show(row);
        QCOMPARE(p.ui()->cmbWavSampRate->isEnabled(), ratesEnabled);
        QCOMPARE(p.ui()->cmbSpecSampRate->isEnabled(), ratesEnabled);
        QCOMPARE(p.ui()->chbWavRecording->isEnabled(), recordingEnabled);
        QCOMPARE(p.ui()->sbWavFileLen->isEnabled(), recordingEnabled);
    }

    // A synced device clock within a second of the computer's shows as the same time in both rows.
    void clockRows_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("same");
        QTest::newRow("1 s") << 1 << true;
        QTest::newRow("2 s") << 2 << false;
    }
    void clockRows()
    {
        QFETCH(int, offset);
        QFETCH(bool, same);
        Page p;
        p.job->logSettings().setWavTimeLog(HylLogMode(0));
        // Far enough from a second's end that the computer's clock does not move on meanwhile.
        QVERIFY(QTest::qWaitFor([] { return QDateTime::currentMSecsSinceEpoch() % 1000 <= 700; }, 2000));
        // Taken once and used as the base for the device's time, so the offset between the two
        // clocks is exact as long as the second does not change.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        p.devices[0]->setTimeSync(true);
        p.devices[0]->setTimeUtc(int32_t(now + offset));
        p.show();
        // Cuts the time out of the label's rich text: everything after the first "): ", then 19
        // characters, the length of a date and time down to the second such as "2025-03-14
        // 12:00:00". The closing markup after it falls away.
        const auto timeOf = [](const QString &html) {
            return html.section(QStringLiteral("): "), 1).left(19);
        };
        QVERIFY(p.ui()->lblDeviceTime->text().startsWith(QStringLiteral("<p style=")));
        QVERIFY(p.ui()->lblDeviceTime->text().contains(QStringLiteral("Current Device Time (UTC): ")));
        // One second of difference is hidden by showing the same time twice, while two seconds
        // show as different. The expected value is therefore the equality itself.
        QCOMPARE(timeOf(p.ui()->lblDeviceTime->text()) == timeOf(p.ui()->lblPCTime->text()), same);
        // Clearing takes the time out of the computer's row too and leaves just its caption, and
        // with no device shown there is nothing to apply.
        p.tab->clearView();
        QCOMPARE(p.ui()->lblPCTime->text(), QStringLiteral("Current PC Time:"));
        QVERIFY(!p.ui()->btnApplyDataLog->isEnabled());
    }

    // The time-sync text of the selected device: status, source and offset while it syncs to PPS.
    void timeSyncText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("detailed");
        QTest::newRow("PPS synchronized") << 5 << true << true;
        QTest::newRow("syncing to PPS (RE)") << 7 << true << true;
        QTest::newRow("not syncing") << 1 << true << false;
        QTest::newRow("another device") << 5 << false << false;
    }
    void timeSyncText()
    {
        QFETCH(int, status);
        QFETCH(bool, selected);
        QFETCH(bool, detailed);
        Page p({connectedDevice(1), connectedDevice(2)});
        p.show();
        // A text the tab would not produce itself, so an answer that was ignored can be told from
        // one that reset the label.
        p.ui()->lblSyncTime->setText(QStringLiteral("before"));
        // Handed on to the chunk below and from there to the enquiry object; the test does not
        // delete it.
        auto *record = new stSYNC_CHUNK_V0;
        record->syncStatus = uint8_t(status);
        record->sysTimeStatus = 1;
        // Larger than a signed 32-bit number can hold, so an offset treated as signed would come
        // out negative in the label.
        record->offset = 4000000000u;
        auto sync = std::make_shared<const HylEnquireTimeSync>(new HylTimeSyncChunkV0(record));
        // The first device is on show, so an answer for the second one has to be ignored. The
        // label is checked right after the signal, without waiting for events.
        emit p.ctrl->responseTimeSync(sync, p.devices.at(selected ? 0 : 1));
        const QString expected = QString::fromStdString(HylUtil::syncStatusStr(HylSyncStatus(status)))
                                 + QStringLiteral(" (")
                                 + QString::fromStdString(HylUtil::timeSrcString(HylTimeSource(1)))
                                 + QStringLiteral(") (Offset: 4000000000 nanosec)");
        // Three outcomes: another device leaves the text alone, a status of syncing to PPS gives
        // the details, and other statuses bring back the plain caption.
        QCOMPARE(p.ui()->lblSyncTime->text(), !selected  ? QStringLiteral("before")
                                              : detailed ? expected
                                                         : QStringLiteral("Sync Time"));
    }

    // "Settings aren't ready": one box for the device shown, however many edits ask; the edits are kept.
    void notReadyBoxOnce()
    {
        Page p;
        p.show();
        ModalDriver modals;
        // Prepared before the signal, because the box blocks until someone answers it.
        modals.answer(QMessageBox::Ok);
        emit p.ctrl->jobSettingsArentReady();
        // The box opens after the signal has returned, so the test has to let events run until it
        // has been seen.
        QTRY_COMPARE(modals.count(), 1);
        QCOMPARE(modals.seen()[0].title, QStringLiteral("Warning"));
        QCOMPARE(
            modals.seen()[0].text,
            QStringLiteral(
                "Devices settings aren't ready to edit. Please, wait a couple of seconds, then repeat."));
        emit p.ctrl->jobSettingsArentReady();
        emit p.ctrl->jobSettingsArentReady();
        // A second box would also come through the event loop. Running the pending events gives it
        // the chance to appear before the count is checked again.
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(modals.count(), 1);
    }

    void dataFormatNoLE24Box()
    {
        Page p;
        ModalDriver modals;
        modals.answer(QMessageBox::Ok);
        const HylDeviceId id = p.devices[0]->deviceId();
        // 130 is 16-bit little endian, so it stands for a format other than the required 24-bit
        // one. The device need not be on show for the warning.
        emit p.ctrl->signalDataFormatNoLE24(id, 130);
        // The box comes once the controller's signal has returned.
        QVERIFY(!QApplication::activeModalWidget());
        QTRY_COMPARE(modals.count(), 1);
        QCOMPARE(modals.seen()[0].title, QStringLiteral("Warning"));
        const QString name = QString::fromStdString(id.friendlyName());
        QCOMPARE(modals.seen()[0].text, name
                                            + ": devices data format is not 24 bit little endian. The "
                                              "program will set it to 24 bit little endian.");
        // The report comes after the box has been answered, hence the wait. Its level is 0, unlike
        // the 3 of the recommendation shown for an edited format.
        QTRY_COMPARE(p.message(), name + ": devices data format set to 24 bit little endian.");
        QVERIFY(p.atLevel(0));
    }

    // The boxes come after the controller's signals have returned; a tab that goes while one is open, or
    // before it is shown, takes it along once.
    void tabGoesWhileBoxOpen_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("box open") << true;
        QTest::newRow("box not shown yet") << false;
    }
    void tabGoesWhileBoxOpen()
    {
        QFETCH(bool, shown);
        // Both kinds of box are tried, each with a new page because the pass before has deleted
        // its tab.
        for (const bool notReady : {true, false}) {
            Page p;
            p.show();
            if (notReady)
                emit p.ctrl->jobSettingsArentReady();
            else
                emit p.ctrl->signalDataFormatNoLE24(p.devices[0]->deviceId(), 130);
            // Waits until a message box is really open. In the other row the tab is deleted before
            // the event loop runs, while the box is still pending.
            if (shown)
                QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
            delete p.tab;
            // The page's destructor deletes the tab as well, so the pointer has to be null by
            // then.
            p.tab = nullptr;
            // Anything still queued for the deleted tab would run here, and a box that outlived it
            // would show up in the next check.
            QCoreApplication::processEvents();
            QVERIFY(!QApplication::activeModalWidget());
        }
    }

    // Edits and "Apply Logging Settings" reach the device as a job set-up carrying the edited values.
    void applyReachesDevice()
    {
        const QHostAddress address(QStringLiteral("127.0.0.31"));
        // Listens with the same serial as the device below, so that it answers as the device the
        // controller expects to find.
        SimControlPeer peer(address, SimIdentity{5, 1234});
        QVERIFY2(peer.isListening(), qPrintable(peer.errorString()));
        auto device = connectedDevice(1234);
        device->setNetHostInfo(KvlNetHostInfo(address.toIPv4Address()));
        device->setJobSettings(reported());
        // The controller gets its own copy of the device, made after address and settings were
        // filled in. The page works with the original.
        auto controller
            = KvlDeviceController::createController(std::make_shared<HylDevice>(*device), HYL_CONNTYPE_TCP);
        controller->openChannel(HYL_CHAN_COMMAND);
        // Opening the channel only starts the connection; it has to be established before the page
        // can send anything.
        QTRY_VERIFY(controller->isCmdChanOpen());
        Page p({device});
        // Entered in the job controller under the device's id, so that the apply finds an open
        // channel for this device.
        Access::devControllers(*p.ctrl).insert(device->deviceId(), controller);
        Access::devices(*p.ctrl).insert(device->deviceId(), device);
        // Created before the first edit, because a spy records only what is emitted after it
        // exists.
        QSignalSpy received(&peer, &SimControlPeer::jobSetupReceived);
        p.show();
        p.ui()->sbWavFileLen->setValue(33);
        // Switches the spectrum log from mode 1 to 2, the value looked for in the set-up below.
        // Length and mode thus test a number box and a tick box.
        p.ui()->chbFftEpoch->click();
        p.ui()->btnApplyDataLog->click();
        QTRY_VERIFY_WITH_TIMEOUT(received.count() >= 1, 5000);
        // The last set-up received counts, as it is the one that holds the final state of the
        // edits.
        const auto tags = received.last().at(0).value<QList<ControlEncoder::Tag>>();
        QMap<uint16_t, QByteArray> byKey;
        for (const ControlEncoder::Tag &t : tags)
            byKey.insert(t.key, t.value);
        // Puts up to four bytes together with the lowest first: 21 00 00 00 in hexadecimal gives
        // 33. Shorter values are filled up with zeros. The cast to an unsigned byte keeps values
        // from 0x80 upwards from spreading their sign into the higher bits.
        const auto u32 = [](const QByteArray &b) {
            uint32_t v = 0;
            for (int i = 0; i < b.size() && i < 4; ++i)
                v |= uint32_t(uint8_t(b[i])) << (8 * i);
            return v;
        };
        // Asked separately because a missing key yields an empty value, which the conversion turns
        // into 0.
        QVERIFY(byKey.contains(WAVE_LOG_LENGTH));
        QCOMPARE(u32(byKey.value(WAVE_LOG_LENGTH)), 33u);
        QCOMPARE(u32(byKey.value(FFT_LOG_MODE)), 2u);
        controller->closeChannel(HYL_CHAN_COMMAND);
        Access::devControllers(*p.ctrl).clear();
    }

    // The tab showing a connected device, in both themes: editors enabled, both clocks.
    void rendered_data() { GuiRender::addThemeRows(); }
    void rendered()
    {
        QFETCH(int, theme);
        Page p;
        // Style and font are fixed before the theme is applied, so the picture does not depend on
        // the desktop the test runs on.
        GuiRender::pinStyleAndFont();
        GuiRender::applyProgramTheme(p.tab, GuiRender::Theme(theme));
        // Given before the device is shown, since the clock row takes the device's time on
        // showing.
        p.devices[0]->setTimeUtc(int32_t(QDateTime::currentSecsSinceEpoch()));
        p.show();
        p.tab->setAdvancedVisible(true);
        p.ui()->chbAdvanced->click();
        const QImage image = GuiRender::render(p.tab, QStringLiteral("CFormDeviceDataLog-")
                                                          + GuiRender::themeName(GuiRender::Theme(theme)));
        QVERIFY(!GuiRender::isBlank(image));
        // isVisibleTo() asks whether a widget would be visible if the tab were, which is the right
        // question for a page in a window that was not opened.
        for (QWidget *w : std::initializer_list<QWidget *>{p.ui()->chbWavRecording, p.ui()->cmbWavSampRate,
                                                           p.ui()->cmbSpecSampRate, p.ui()->btnApplyDataLog,
                                                           p.ui()->pbSetTimeUsingPC, p.ui()->cmbDataFormat})
            QVERIFY2(w->isEnabled() && w->isVisibleTo(p.tab), qPrintable(w->objectName()));
        QVERIFY(p.ui()->lblDeviceTime->text().contains(QStringLiteral("Current Device Time (UTC): ")));
        QVERIFY(p.ui()->lblPCTime->text().contains(QStringLiteral("Current PC Time (UTC): ")));
        // The clock rows' blue background is painted.
        const QRect clocks(p.ui()->lblDeviceTime->mapTo(p.tab, QPoint(0, 0)), p.ui()->lblDeviceTime->size());
        // The clock rows' blue (90, 107, 219 at 90 % over the window) is painted.
        bool blue = false;
        // Searches the label's rectangle, already converted to the tab's coordinates and so to
        // those of the image, and stops at the first hit. Text and rounded edges may have other
        // colours, so one blue pixel is enough.
        for (int y = clocks.top(); y <= clocks.bottom() && !blue; ++y) {
            for (int x = clocks.left(); x <= clocks.right() && !blue; ++x) {
                const QColor c = image.pixelColor(x, y);
                // The limits fit both themes. At 90 % over white the colour becomes about (107,
                // 122, 223), over black about (81, 96, 197), and both lie within them.
                blue = c.blue() > 190 && c.red() < 120 && c.green() < 135;
            }
        }
        QVERIFY(blue);
        // The program's sheet is not tied to this page, so it is taken away before the next row or
        // test builds its own.
        GuiRender::clearProgramSheet();
    }
};

QTEST_MAIN(TestDeviceDataLog)
#include "tst_devicedatalog.moc"
