/*
 * Checks that the job panels turn stored records, device rates and user choices into the right
 * editor states and back into the right records. Qt Test calls each test function once per row of
 * its matching _data function, and the tests build their own widgets, look up child editors by
 * object name and compare what these show with what the getters return. Two pieces of state
 * outlive a widget: the global FFT_Params_WAV block, whose FFT length is set through HopScope, and
 * the process time zone, which startTime changes. The render tests need the window shown before
 * visibility, geometry or pixels mean anything.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsColorizeEffect>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>

#include <cstdlib>
#include <ctime>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "qtgui/widgets/HylJobSettingsPanel.h"
#include "qtgui/widgets/KvlFftProcPane.h"
#include "qtgui/widgets/SampleRateSelector.h"
#include "support/GuiRender.h"
#include "support/LogCapture.h"

using GuiRender::child;
using GuiRender::Theme;

namespace {

// Sets the hop of the shared waveform FFT block (half the FFT length) for one test and puts the
// block back afterwards.
class HopScope
{
public:
    // The initialiser reads the old FFT length before the body overwrites it. A hop of 512 is
    // stored as 1024 points, and a hop of 0 as 0 points, which is the case without spectra.
    explicit HopScope(uint32_t hop)
        : m_saved(FFT_Params_WAV.snapshot().ptsPerFft)
    {
        FFT_Params_WAV.setPtsPerFft(hop * 2);
    }
    // Runs also when a failed QCOMPARE returns early from the test, so the next test does not
    // inherit this hop. Nested scopes unwind in reverse order: the inner one puts back the outer
    // one's length, then the outer one the original.
    ~HopScope() { FFT_Params_WAV.setPtsPerFft(m_saved); }

private:
    // Full FFT length in points, not the hop, so it is written back without doubling.
    uint32_t m_saved;
};

// Chooses an entry as a user does: the current index changes, then the list reports the activation.
void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    // A failure here returns from this helper only; the calling test records the failure and
    // carries on with the old selection.
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    // QComboBox emits activated only for user interaction, not for setCurrentIndex, so handlers
    // tied to the user's choice would not run without this line.
    emit box->activated(index);
}

// Flattens each entry to "text=data", so that one list comparison covers the order, the captions
// and the stored values together. A float entry of 0.25 shown as "1/4 sec" becomes "1/4 sec=0.25".
QStringList entries(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << QStringLiteral("%1=%2").arg(box->itemText(i), box->itemData(i).toString());
    return list;
}

// Reads the start time as unsigned 32 bits, so that the "no start time" value -1 compares as
// 0xFFFFFFFF and later times can be checked against 0x7FFFFFFF.
uint32_t startTimeTag(const HylJobSettings &settings)
{
    return uint32_t(settings.wavLogStartTime());
}

// Pixels of a child widget in a rendering of its panel where blue clearly dominates.
int bluePixels(const QImage &image, QWidget *panel, QWidget *w)
{
    // The widget may sit inside a group box, where its own position is relative to that box, so it
    // is mapped to the panel first. The result indexes the image correctly only if the image has
    // the panel's size, which panelRender compares before counting.
    const QRect area(w->mapTo(panel, QPoint(0, 0)), w->size());
    int count = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence the
    // inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(image.pixel(x, y));
            // Blue must lead both other channels by more than 60, so greys, white and faintly
            // bluish theme colours count as 0.
            count += (c.blue() > c.red() + 60 && c.blue() > c.green() + 60) ? 1 : 0;
        }
    return count;
}

} // namespace

// Spectrum processing pane and the hydrophone job settings panel, driven as a user would and rendered.
class TestJobPanels : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the first test function, so the name is in place before
    // any widget is built.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("qtgui_tst_jobpanels")); }

    // ceil(R / hop * U) in single precision: the pane, the panel and the job record's own helper agree.
    void accumulations_data()
    {
        // QFETCH must name the same type as the column, so changing a type here means changing the
        // matching QFETCH too.
        QTest::addColumn<uint32_t>("rate");
        QTest::addColumn<float>("interval");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<uint32_t>("accums");
        // The u and f suffixes are needed: the type of each streamed value must match its column.
        QTest::newRow("512000, 1 s") << 512000u << 1.0f << "1 sec" << 1000u;
        QTest::newRow("512000, 1/4 s") << 512000u << 0.25f << "1/4 sec" << 250u;
        // 96000 / 512 * 0.25 = 46.875, which becomes 47.
        QTest::newRow("96000, 1/4 s rounds up") << 96000u << 0.25f << "1/4 sec" << 47u;
        QTest::newRow("64000, 1/4 s rounds up") << 64000u << 0.25f << "1/4 sec" << 32u;
        QTest::newRow("64000, 1 s") << 64000u << 1.0f << "1 sec" << 125u;
        QTest::newRow("128000, 2 s") << 128000u << 2.0f << "2 sec" << 500u;
        // 1000 / 512 * 60 = 117.1875, which becomes 118. A low rate with a long interval shows the
        // rounding as well as a high rate does.
        QTest::newRow("1000, 1 min") << 1000u << 60.0f << "1 min" << 118u;
    }
    void accumulations()
    {
        QFETCH(uint32_t, rate);
        QFETCH(float, interval);
        QFETCH(QString, entry);
        QFETCH(uint32_t, accums);
        HopScope hop(512);
        // Takes the hop as an argument, whereas the pane and the panel below rely on the shared
        // block, so the 512 here must match the HopScope above.
        QCOMPARE(HylJobSettings::calcAccumsPerUpdate(float(rate), interval, 512.0f), accums);

        KvlFftProcPane pane;
        pane.setSampleRate(SampRate(rate));
        pane.setUpdateRate(interval);
        QCOMPARE(pane.fftAccum(), int(accums));
        QCOMPARE(child<QLabel>(pane, "lblAccumVal")->text(), QString::number(accums));

        // The panel recomputes on the user's choice of an interval and on a spectrum rate change.
        HylJobSettingsPanel panel;
        auto *spectrumRate = child<SampleRateSelector>(panel, "cbSpecSampRate");
        spectrumRate->setHylDevType(HYL_DEV_PELLOW); // the table that holds 96000
        // A rate can be selected only if the selector's current table lists it, so the other
        // device type is tried when the first table has no such entry.
        if (spectrumRate->findData(int(rate)) < 0)
            spectrumRate->setHylDevType(HYL_DEV_HYDREL_HF);
        // The interval is chosen before the rate, so the final count is right only if the later
        // rate change recomputes it with the interval already selected.
        choose(child<QComboBox>(panel, "cbUpdateRate"), entry);
        panel.setSpecSampleRate(SampRate(rate));
        QCOMPARE(panel.fftAccum(), accums);
        QCOMPARE(panel.jobSettings().fftAccum(), accums);
    }

    // A stored count selects the largest offered interval not above hop * n / R; the label keeps n.
    void countToInterval_data()
    {
        QTest::addColumn<uint32_t>("count");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("entry");
        // One accumulation lasts 512 / 64000 = 0.008 s, so 125 of them last exactly 1 s, which
        // checks that an interval equal to the limit is accepted.
        QTest::newRow("125 fills 1 s") << 125u << "1"
                                       << "1 sec";
        // 130 * 0.008 = 1.04 s still selects "1 sec". Recomputing from that entry would give 125,
        // so this row also shows that the stored 130 is not replaced.
        QTest::newRow("130 fills 1.04 s") << 130u << "1.04"
                                          << "1 sec";
        QTest::newRow("200 fills 1.6 s") << 200u << "1.6"
                                         << "1 sec";
        // 800 s is beyond the longest entry, so the last one, 60 s, is taken without a warning.
        QTest::newRow("100000 fills 800 s") << 100000u << "800"
                                            << "1 min";
        // 10 * 0.008 = 0.08 s is below the smallest entry of 0.25 s. An empty entry column tells
        // the test to expect the warning and an unchanged selection.
        QTest::newRow("10 fills less than 1/4 s") << 10u << "0.08" << QString();
        QTest::newRow("8 fills less than 1/4 s") << 8u << "0.064" << QString();
    }
    void countToInterval()
    {
        QFETCH(uint32_t, count);
        QFETCH(QString, interval);
        QFETCH(QString, entry);
        HopScope hop(512);
        // No row expects "2 sec" as its result, so finding it afterwards proves that the selection
        // was left alone.
        const QString kept = QStringLiteral("2 sec");

        KvlFftProcPane pane;
        // The rate has to be set before the count, because the interval is derived from both.
        pane.setSampleRate(SampRate(64000));
        choose(child<QComboBox>(pane, "cbUpdateRate"), kept);
        {
            // The interval computed is told; a count that no offered rate fits is warned of.
            LogCapture log;
            pane.setFftAccum(count);
            QVERIFY(log.has(KvlLogLevel::Debug, "gui",
                            "SpectrumProc: Calculated update rate: " + interval.toStdString()));
            QCOMPARE(log.has(KvlLogLevel::Warning, "gui", "Invalid number of accumulations"),
                     entry.isEmpty());
        }
        QCOMPARE(child<QComboBox>(pane, "cbUpdateRate")->currentText(), entry.isEmpty() ? kept : entry);
        QCOMPARE(pane.fftAccum(), int(count));

        HylJobSettingsPanel panel;
        panel.setSpecSampleRate(SampRate(64000));
        choose(child<QComboBox>(panel, "cbUpdateRate"), kept);
        // Starts from an empty tag map, so the record holds just the tags set below. The braces
        // matter: with parentheses the line would declare a function.
        HylJobSettings record{HylJobTagMap()};
        record.setFftAccum(count);
        panel.setJobSettings(record);
        QCOMPARE(child<QComboBox>(panel, "cbUpdateRate")->currentText(), entry.isEmpty() ? kept : entry);
        QCOMPARE(panel.fftAccum(), count);
        QCOMPARE(panel.jobSettings().fftAccum(), count);
    }

    // No spectra (rate 0 before the first setSampleRate, or a zero hop): 0 accumulations, and a stored
    // count keeps the selected interval instead of an infinite one selecting "1 min".
    void noSpectra()
    {
        // This outer scope gives a valid hop, so the first half of the test isolates the missing
        // sample rate as the reason for 0 accumulations.
        HopScope hop(512);
        KvlFftProcPane pane;
        QCOMPARE(pane.sampleRate(), SampRate(0));
        QCOMPARE(child<QLabel>(pane, "lblAccumVal")->text(), QStringLiteral("0"));
        pane.setFftAccum(125);
        QCOMPARE(child<QComboBox>(pane, "cbUpdateRate")->currentText(), QStringLiteral("1/4 sec"));
        // The stored count is kept and reported although no interval can be worked out from it.
        QCOMPARE(pane.fftAccum(), 125);

        // From here the rate is valid and the hop is zero, the other way to have no spectra. Both
        // scopes live to the end of the function and unwind innermost first.
        HopScope noHop(0);
        pane.setSampleRate(SampRate(64000));
        QCOMPARE(pane.fftAccum(), 0);
        pane.setFftAccum(125);
        QCOMPARE(child<QComboBox>(pane, "cbUpdateRate")->currentText(), QStringLiteral("1/4 sec"));

        HylJobSettingsPanel panel;
        QCOMPARE(panel.fftAccum(), 0u);
        panel.setFftAccum(125);
        QCOMPARE(child<QComboBox>(panel, "cbUpdateRate")->currentText(), QStringLiteral("1/4 sec"));
    }

    void paneEditors()
    {
        HopScope hop(512);
        KvlFftProcPane pane;
        QCOMPARE(pane.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(entries(child<QComboBox>(pane, "cbProcMode")),
                 QStringList({"Mean=4", "Peak=5", "Filtered=6"}));
        QCOMPARE(entries(child<QComboBox>(pane, "cbUpdateRate")),
                 QStringList({"1/4 sec=0.25", "1/2 sec=0.5", "1 sec=1", "2 sec=2", "5 sec=5", "10 sec=10",
                              "30 sec=30", "1 min=60"}));
        pane.setSampleRate(SampRate(64000));

        // No entry holds 3 s; the pane then reads 0.25 s, the entry it starts on, and 64000 / 512
        // * 0.25 = 31.25 gives 32.
        pane.setUpdateRate(3.0f);
        QCOMPARE(pane.updateRate(), 0.25f);
        QCOMPARE(pane.fftAccum(), 32);
        pane.setUpdateRate(30.0f);
        QCOMPARE(child<QComboBox>(pane, "cbUpdateRate")->currentText(), QStringLiteral("30 sec"));
        // 64000 / 512 * 30 = 3750 exactly, so nothing is rounded here.
        QCOMPARE(pane.fftAccum(), 3750);

        pane.setProcMode(HylFftProc(5));
        QCOMPARE(child<QComboBox>(pane, "cbProcMode")->currentText(), QStringLiteral("Peak"));
        QCOMPARE(int(pane.procMode()), 5);
        // No entry carries 9, so the earlier mode, 5, must stay selected.
        pane.setProcMode(HylFftProc(9));
        QCOMPARE(int(pane.procMode()), 5);

        // 250 lies above the editor's range and is held at its upper limit of 200.
        pane.setReferenceLvl(250);
        QCOMPARE(pane.referenceLvl(), 200);
        // The unsigned argument carries -20 as 4294967276; it must come back as -20 and not be
        // held at the upper limit like the 250 above.
        pane.setReferenceLvl(unsigned(-20));
        QCOMPARE(pane.referenceLvl(), -20);

        // Only the tags present act; the count maps with the rate set before.
        pane.setUpdateRate(1.0f);
        HylJobSettings record{HylJobTagMap()};
        record.setFftProcType(HylFftProc(6));
        // 500 * 512 / 64000 = 4 s, and the largest entry not above that is 2 s. The count still
        // reads 500, not the 250 that 2 s would give.
        record.setFftAccum(500);
        pane.setJobSettings(record);
        QCOMPARE(int(pane.procMode()), 6);
        // The record has no reference level tag yet, so the -20 set earlier survives. The second
        // pass adds the tag and only then does the level change.
        QCOMPARE(pane.referenceLvl(), -20);
        QCOMPARE(pane.updateRate(), 2.0f);
        QCOMPARE(pane.fftAccum(), 500);
        record.setFftRef(-150);
        pane.setJobSettings(record);
        QCOMPARE(pane.referenceLvl(), -150);
    }

    void paneRender_data() { GuiRender::addThemeRows(); }
    void paneRender()
    {
        QFETCH(int, theme);
        HopScope hop(512);
        KvlFftProcPane pane;
        pane.setSampleRate(SampRate(128000));
        GuiRender::applyTheme(&pane, Theme(theme));
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // A child of a hidden window is never visible, so these checks say something about the
        // advanced switch only after the pane has been shown.
        QVERIFY(!child<QSpinBox>(pane, "sbReferenceLev")->isVisible());
        QVERIFY(!child<QLabel>(pane, "lblRefUnits")->isVisible());
        QVERIFY(!pane.showAdvanced());
        pane.setShowAdvanced(true);
        QVERIFY(pane.showAdvanced());
        const QImage image = GuiRender::render(
            &pane, QStringLiteral("fftprocpane-%1").arg(GuiRender::themeName(Theme(theme))));
        QCOMPARE(image.size(), pane.size());
        for (const char *name : {"label_2", "label_3", "label_4", "lblAccumVal", "lblRef", "sbReferenceLev",
                                 "lblRefUnits", "cbProcMode", "cbUpdateRate"}) {
            auto *w = child<QWidget>(pane, name);
            QVERIFY2(w->isVisible(), name);
            QVERIFY2(pane.rect().contains(w->geometry()), name);
        }
        QCOMPARE(child<QLabel>(pane, "label_4")->text(), QStringLiteral("Acumulations per Result:"));
        QCOMPARE(child<QLabel>(pane, "lblRefUnits")->text(), QStringLiteral("dBV"));
        // 128000 / 512 * 0.25 = 62.5, rounded up to 63.
        QCOMPARE(child<QLabel>(pane, "lblAccumVal")->text(), QStringLiteral("63"));
        QCOMPARE(child<QComboBox>(pane, "cbProcMode")->currentText(), QStringLiteral("Mean"));
        QCOMPARE(child<QComboBox>(pane, "cbUpdateRate")->currentText(), QStringLiteral("1/4 sec"));
    }

    void panelInitialRecord()
    {
        HopScope hop(512);
        HylJobSettingsPanel panel;
        QCOMPARE(panel.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(panel.size(), QSize(710, 402));
        // The stored value of each little endian entry is that of its big endian partner plus 128,
        // so 16-bit is 2 and 130.
        QCOMPARE(entries(child<QComboBox>(panel, "cbDataFormat")),
                 QStringList({"16-bit Big Endian=2", "24-bit Big Endian=3", "32-bit Big Endian=4",
                              "16-bit Little Endian=130", "24-bit Little Endian=131",
                              "32-bit Little Endian=132"}));
        QCOMPARE(entries(child<QComboBox>(panel, "cbGain")),
                 QStringList({"0 dB=0", "6 dB=6", "12 dB=12", "18 dB=18", "24 dB=24", "30 dB=30", "36 dB=36",
                              "42 dB=42", "48 dB=48"}));
        QCOMPARE(entries(child<QComboBox>(panel, "cbSyncType")),
                 QStringList({"Slave=0", "Master=1", "Disabled=4"}));
        QCOMPARE(entries(child<QComboBox>(panel, "cbWavLogMode")),
                 QStringList({"Off=0", "On=1", "Epoch Trigger=2"}));
        QVERIFY(!child<QComboBox>(panel, "cbGain")->isEnabled());
        QVERIFY(!child<QGroupBox>(panel, "gbLoggingDelay")->isChecked());
        QVERIFY(!child<QDateEdit>(panel, "deStartDate")->isEnabled());
        // The capital T belongs to the initial caption; once a record or a sync choice sets the
        // text it reads "Decode time from PPS". The comparison is case sensitive.
        QCOMPARE(child<QCheckBox>(panel, "cbxDecodePpsTime")->text(), QStringLiteral("Decode Time from PPS"));

        const HylJobSettings record = panel.jobSettings();
        const HylJobTagMap &tags = record.map();
        for (JobTagKey key :
             {WAVE_SAMPLE_RATE, WAVE_LOG_MODE, WAVE_LOG_LENGTH, FFT_SAMPLE_RATE, FFT_LOG_MODE, FFT_LOG_LENGTH,
              DUTY_CYCLE_TIME, DUTY_RUN_TIME, FFT_TYPE, FFT_ACCUM, WAVE_BIT_DEPTH, WAVE_ENDIAN, WAVE_GAIN,
              FFT_REF_LEVEL, LOG_START_TIME, AUX_PIN, AUX_MSG})
            QVERIFY2(tags.count(key), qPrintable(QString::number(key)));
        // All 17 keys above were found, so a size of 17 also proves that the panel writes no
        // further tag.
        QCOMPARE(tags.size(), size_t(17));
        QCOMPARE(record.wavRate(), SampRate(1000));
        QCOMPARE(int(record.wavLogMode()), 0);
        QCOMPARE(record.wavLogLen(), 1u);
        QCOMPARE(record.dutyCyclePeriod(), 0u);
        QCOMPARE(int(record.fftProcType()), 4);
        // 1000 / 512 * 0.25 is about 0.49, so rounding up keeps the count at 1 instead of 0.
        QCOMPARE(record.fftAccum(), 1u); // 1000 S/s, 1/4 s, hop 512
        QCOMPARE(int(record.wavDataFormat()), 131);
        QCOMPARE(record.wavGain(), 0u);
        QCOMPARE(record.fftRef(), 0);
        // An unticked start group writes -1, seen here as all bits set.
        QCOMPARE(startTimeTag(record), 0xFFFFFFFFu);
        QCOMPARE(int(record.auxFunc()), 0);
        QCOMPARE(int(record.auxMsg()), 0);
    }

    // Start times are UTC whatever the computer's zone, and never wrap past 0x7FFFFFFF.
    void startTime()
    {
        const QByteArray savedTz = qgetenv("TZ");
        // A zone ahead of UTC with daylight saving in March. If 06:30 on 5 March were taken as
        // local time, the tag would come out 13 hours, or 46800 s, too small.
        qputenv("TZ", "NZST-12NZDT,M9.5.0,M4.1.0/3");
        // Makes the C library read TZ again; changing the variable alone need not affect
        // conversions in a running process.
        tzset();
        HylJobSettingsPanel panel;
        auto *group = child<QGroupBox>(panel, "gbLoggingDelay");
        auto *date = child<QDateEdit>(panel, "deStartDate");
        auto *time = child<QTimeEdit>(panel, "teStartTime");
        QCOMPARE(date->date(), QDate(2010, 1, 3));
        QCOMPARE(date->minimumDate(), QDate(2010, 1, 3));
        QCOMPARE(time->time(), QTime(12, 0));
        QCOMPARE(time->displayFormat(), QStringLiteral("HH:mm"));

        group->setChecked(true);
        date->setDate(QDate(2024, 3, 5));
        time->setTime(QTime(6, 30));
        // 2024-03-05 00:00 UTC is 1709596800, and 06:30 adds 23400 s, which gives 1709620200.
        QCOMPARE(startTimeTag(panel.jobSettings()), 1709620200u);

        // 06:30 UTC on this day is 104 s past 2^32, so an unlimited value cut to 32 bits would
        // wrap to 104, a moment in 1970.
        date->setDate(QDate(2106, 2, 7));
        const uint32_t latest = startTimeTag(panel.jobSettings());
        QVERIFY(latest <= 0x7FFFFFFFu);
        // The signed 32-bit limit falls on 2038-01-19 at 03:14:07 UTC. The day before is the last
        // one on which every time of day fits, so the date is held there.
        QCOMPARE(date->date(), QDate(2038, 1, 18));
        QCOMPARE(latest,
                 uint32_t(QDateTime(QDate(2038, 1, 18), QTime(6, 30), QTimeZone::utc()).toSecsSinceEpoch()));

        HylJobSettings record{HylJobTagMap()};
        record.setWavLogStartTime(1709620200);
        // Cleared first, so that the tick found afterwards must come from loading the record.
        group->setChecked(false);
        panel.setJobSettings(record);
        QVERIFY(group->isChecked());
        QCOMPARE(date->date(), QDate(2024, 3, 5));
        QCOMPARE(time->time(), QTime(6, 30));
        QCOMPARE(startTimeTag(panel.jobSettings()), 1709620200u);

        // -1 means no start time: the group loses its tick and the editors go to the minimum date
        // at midnight, not to the noon of a fresh panel.
        record.setWavLogStartTime(-1);
        panel.setJobSettings(record);
        QVERIFY(!group->isChecked());
        QCOMPARE(time->time(), QTime(0, 0));
        QCOMPARE(date->date(), QDate(2010, 1, 3));
        QCOMPARE(startTimeTag(panel.jobSettings()), 0xFFFFFFFFu);

        if (savedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedTz);
        tzset();
    }

    // The auxiliary step always runs; the PPS box follows the decoded sync value, not the entry shown.
    void auxiliaryPin_data()
    {
        QTest::addColumn<bool>("hasTags");
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("message");
        QTest::addColumn<bool>("wake");
        QTest::addColumn<bool>("rising");
        QTest::addColumn<QString>("sync");
        QTest::addColumn<bool>("ppsEnabled");
        QTest::addColumn<QString>("ppsText");
        QTest::addColumn<int>("readBack");
        // 35 = 32 + 2 + 1: 32 is the wake option, 2 the rising edge and 1 the master entry.
        QTest::newRow("35: wake, master on the rising edge")
            << true << 35 << 1 << true << true << "Master" << true << "Encode time in PPS" << 35;
        QTest::newRow("2: slave on the rising edge")
            << true << 2 << 0 << false << true << "Slave" << true << "Decode time from PPS" << 2;
        QTest::newRow("4: disabled") << true << 4 << 1 << false << false << "Disabled" << false
                                     << "Decode time from PPS" << 4;
        // 9 matches none of the entry values 0, 1 and 4, so the box falls to "Disabled" and
        // reading back gives 4. The stored 9 is therefore not preserved, while the PPS box stays
        // enabled.
        QTest::newRow("9: no entry, shown disabled")
            << true << 9 << 1 << false << false << "Disabled" << true << "Encode time in PPS" << 4;
        // Without the tags the panel behaves as if function 0 and message 1 had been stored, which
        // undoes the choices the test makes beforehand.
        QTest::newRow("no tags: slave, time decoded")
            << false << 0 << 1 << false << false << "Slave" << true << "Decode time from PPS" << 0;
    }
    void auxiliaryPin()
    {
        QFETCH(bool, hasTags);
        QFETCH(int, function);
        QFETCH(int, message);
        QFETCH(bool, wake);
        QFETCH(bool, rising);
        QFETCH(QString, sync);
        QFETCH(bool, ppsEnabled);
        QFETCH(QString, ppsText);
        QFETCH(int, readBack);
        HylJobSettingsPanel panel;
        // State that a record without the other tags must leave alone.
        panel.setWavLogMode(HylLogMode(1));
        panel.setWavFileLen(30);
        // Wake, rising edge and "Disabled" are set to differ from the row without tags, so its
        // expected values can only come from the auxiliary step itself.
        child<QCheckBox>(panel, "cbxAllowWake")->setChecked(true);
        child<QCheckBox>(panel, "cbRisingEdge")->setChecked(true);
        choose(child<QComboBox>(panel, "cbSyncType"), QStringLiteral("Disabled"));

        HylJobSettings record{HylJobTagMap()};
        if (hasTags) {
            record.setAuxFunc(AuxPinFunc(function));
            record.setAuxMsg(AuxPinMsg(message));
        }
        panel.setJobSettings(record);
        QCOMPARE(child<QCheckBox>(panel, "cbxAllowWake")->isChecked(), wake);
        QCOMPARE(child<QCheckBox>(panel, "cbRisingEdge")->isChecked(), rising);
        QVERIFY(child<QCheckBox>(panel, "cbRisingEdge")->isEnabled());
        QCOMPARE(child<QComboBox>(panel, "cbSyncType")->currentText(), sync);
        auto *pps = child<QCheckBox>(panel, "cbxDecodePpsTime");
        QCOMPARE(pps->isEnabled(), ppsEnabled);
        QCOMPARE(pps->text(), ppsText);
        QCOMPARE(pps->isChecked(), message == 1);
        // Compared with its own column and not with the input, because the value is rebuilt from
        // the editors and an unknown function does not survive that.
        QCOMPARE(int(panel.jobSettings().auxFunc()), readBack);
        QCOMPARE(int(panel.jobSettings().auxMsg()), message);
        QCOMPARE(int(panel.wavLogMode()), 1);
        QCOMPARE(panel.wavFileLen(), 30u);
    }

    // The rising edge adds 2 only to slave and master; the user's sync choice sets the PPS box.
    void syncChoice()
    {
        HylJobSettingsPanel panel;
        auto *rising = child<QCheckBox>(panel, "cbRisingEdge");
        auto *pps = child<QCheckBox>(panel, "cbxDecodePpsTime");
        rising->setChecked(true);
        choose(child<QComboBox>(panel, "cbSyncType"), QStringLiteral("Disabled"));
        QVERIFY(!pps->isEnabled());
        QVERIFY(rising->isEnabled());
        // The rising edge is ticked, yet the value is 4 and not 6, since the edge does not apply
        // to a disabled sync.
        QCOMPARE(int(panel.jobSettings().auxFunc()), 4);
        choose(child<QComboBox>(panel, "cbSyncType"), QStringLiteral("Master"));
        QVERIFY(pps->isEnabled());
        QCOMPARE(pps->text(), QStringLiteral("Encode time in PPS"));
        // Master 1 plus rising edge 2 gives 3; ticking wake below adds 32 and gives 35.
        QCOMPARE(int(panel.jobSettings().auxFunc()), 3);
        child<QCheckBox>(panel, "cbxAllowWake")->setChecked(true);
        QCOMPARE(int(panel.jobSettings().auxFunc()), 35);
    }

    // Format before gain: the format change resets the gain, so the stored gain is applied after it.
    void formatAndGain()
    {
        HylJobSettingsPanel panel;
        auto *format = child<QComboBox>(panel, "cbDataFormat");
        auto *gainBox = child<QComboBox>(panel, "cbGain");
        HylJobSettings record{HylJobTagMap()};
        // 130 is the 16-bit little endian entry, a format for which the gain box is enabled.
        record.setWavDataFormat(130);
        record.setWavGain(12);
        panel.setJobSettings(record);
        QCOMPARE(format->currentText(), QStringLiteral("16-bit Little Endian"));
        QCOMPARE(gainBox->currentText(), QStringLiteral("12 dB"));
        QVERIFY(gainBox->isEnabled());
        QCOMPARE(int(panel.bitDepth()), 16);
        // byteOrder() is true for little endian; the big endian choice further down makes it
        // false.
        QVERIFY(panel.byteOrder());
        HylJobSettings back = panel.jobSettings();
        QCOMPARE(int(back.wavDataFormat()), 130);
        QCOMPARE(back.wavGain(), 12u);

        choose(format, QStringLiteral("24-bit Big Endian"));
        QVERIFY(!gainBox->isEnabled());
        QCOMPARE(gainBox->currentText(), QStringLiteral("0 dB"));
        back = panel.jobSettings();
        QCOMPARE(int(back.wavDataFormat()), 3);
        QCOMPARE(back.wavGain(), 0u);
        QVERIFY(!panel.byteOrder());

        // Choosing a 16-bit format enables the gain at "0 dB"; a gain no entry holds changes nothing.
        choose(format, QStringLiteral("16-bit Big Endian"));
        QVERIFY(gainBox->isEnabled());
        // 18 is an offered step and is taken, while 10 is not and must leave the 18 in place.
        panel.setGain(18);
        panel.setGain(10);
        QCOMPARE(panel.gain(), 18u);
        // Going from one 16-bit format to another also resets the gain, although the box stays
        // enabled throughout.
        choose(format, QStringLiteral("16-bit Little Endian"));
        QCOMPARE(panel.gain(), 0u);
    }

    // The whole record back and forth; the spectrum recording mode is selected by position.
    void recordRoundTrip()
    {
        HopScope hop(512);
        HylJobSettingsPanel panel;
        HylJobSettings record{HylJobTagMap()};
        record.setWavRate(SampRate(256000));
        record.setWavLogMode(HylLogMode(2));
        record.setWavLogLen(15);
        record.setFftRate(SampRate(64000));
        record.setFftLogMode(HylLogMode(2));
        record.setFftLogLen(20);
        record.setDutyCyclePeriod(60);
        record.setDutyCycleActive(10);
        record.setFftProcType(HylFftProc(5));
        // 250 * 512 / 64000 = 2 s exactly, so the count and the selected interval agree.
        record.setFftAccum(250);
        record.setWavDataFormat(132);
        record.setWavGain(0);
        record.setFftRef(-170);
        record.setWavLogStartTime(1709620200);
        record.setAuxFunc(AuxPinFunc(33));
        record.setAuxMsg(AuxPinMsg(0));
        panel.setJobSettings(record);
        QCOMPARE(child<QComboBox>(panel, "cbSpecLogMode")->currentText(), QStringLiteral("Epoch Trigger"));
        QCOMPARE(child<QComboBox>(panel, "cbUpdateRate")->currentText(), QStringLiteral("2 sec"));
        const HylJobSettings back = panel.jobSettings();
        // Comparing the text of both records covers the tags in one step, and a mismatch prints
        // both strings.
        QCOMPARE(QString::fromStdString(back.toString()), QString::fromStdString(record.toString()));
    }

    void advancedSwitch()
    {
        HylJobSettingsPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QStringList advanced = {"lblDataFormat", "cbDataFormat",   "lblGain",      "cbGain",
                                      "lblRef",        "sbReferenceLev", "cbRisingEdge", "cbxDecodePpsTime"};
        for (const QString &name : advanced)
            QVERIFY2(!child<QWidget>(panel, qPrintable(name))->isVisible(), qPrintable(name));
        // The search goes by type among the panel's direct children, so check boxes nested in the
        // group boxes are not candidates.
        auto *sw = panel.findChild<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(sw);
        QCOMPARE(sw->text(), QStringLiteral("Advanced"));
        QCOMPARE(sw->accessibleName(), QStringLiteral("advancedSwitch"));
        QCOMPARE(sw->layoutDirection(), Qt::RightToLeft);
        // The right-to-left layout puts the check indicator at the right end, so the click goes 8
        // pixels in from that edge instead of to the middle.
        QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(sw->width() - 8, sw->height() / 2));
        QVERIFY(sw->isChecked());
        for (const QString &name : advanced)
            QVERIFY2(child<QWidget>(panel, qPrintable(name))->isVisible(), qPrintable(name));
        for (const char *name :
             {"cbGain", "cbDataFormat", "sbReferenceLev", "cbRisingEdge", "cbxDecodePpsTime"}) {
            auto *effect
                = qobject_cast<QGraphicsColorizeEffect *>(child<QWidget>(panel, name)->graphicsEffect());
            // qobject_cast gives null both for a missing effect and for one of another class, so
            // the null test must come before color() is called.
            QVERIFY2(effect && effect->color() == QColor(Qt::blue), name);
        }
        QVERIFY(!child<QWidget>(panel, "cbProcMode")->graphicsEffect());

        for (const QSize &size : {QSize(900, 500), QSize(760, 470)}) {
            panel.resize(size);
            // The window system may deliver the new size later, so the comparison is retried while
            // events are processed.
            QTRY_COMPARE(panel.size(), size);
            GuiRender::render(&panel, QStringLiteral("jobpanel-resized"));
            // QRect::right() is the last column inside the switch, so adding 1 gives its edge and
            // 5 the margin. In a panel 900 wide, right() must be 894.
            QCOMPARE(sw->geometry().right() + 1 + 5, size.width());
            QCOMPARE(sw->y(), 0);
        }
    }

    void panelRender_data() { GuiRender::addThemeRows(); }
    void panelRender()
    {
        QFETCH(int, theme);
        HopScope hop(512);
        HylJobSettingsPanel panel;
        HylJobSettings record{HylJobTagMap()};
        record.setWavDataFormat(130);
        record.setWavGain(12);
        record.setFftRate(SampRate(64000));
        record.setWavLogStartTime(1709620200);
        // Function 4 selects the disabled sync, which is why the PPS box is expected to be
        // disabled below.
        record.setAuxFunc(AuxPinFunc(4));
        panel.setJobSettings(record);
        GuiRender::applyTheme(&panel, Theme(theme));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *sw = panel.findChild<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly);
        // Must come before rendering: the advanced editors are hidden until the switch is on, and
        // their blue tint is counted in the image.
        sw->setChecked(true);
        const QImage image = GuiRender::render(
            &panel, QStringLiteral("jobpanel-%1").arg(GuiRender::themeName(Theme(theme))));
        QCOMPARE(image.size(), panel.size());
        for (const char *name : {"groupBox", "groupBox_2", "gbLoggingDelay", "groupBox_3", "groupBox_4"}) {
            auto *w = child<QWidget>(panel, name);
            QVERIFY2(w->isVisible() && panel.rect().contains(w->geometry()), name);
        }
        QCOMPARE(child<QGroupBox>(panel, "groupBox")->title(), QStringLiteral("Waveform Data"));
        QCOMPARE(child<QGroupBox>(panel, "groupBox_4")->title(), QStringLiteral("Wake from Standby"));
        QCOMPARE(child<QCheckBox>(panel, "cbxAllowWake")->text(),
                 QStringLiteral("Allow hydrophone to wake using shorting plug."));
        // The record has no accumulation count, so 32 comes from its spectrum rate and the default
        // 1/4 s: 64000 / 512 * 0.25 = 31.25, rounded up.
        QCOMPARE(child<QLabel>(panel, "lblAccumVal")->text(), QStringLiteral("32"));
        QVERIFY(!child<QCheckBox>(panel, "cbxDecodePpsTime")->isEnabled());
        QVERIFY(child<QDateEdit>(panel, "deStartDate")->isEnabled());
        // The expected text is built with the editor's own display format, so the check does not
        // depend on the locale's date style.
        QCOMPARE(child<QDateEdit>(panel, "deStartDate")->text(),
                 QDate(2024, 3, 5).toString(child<QDateEdit>(panel, "deStartDate")->displayFormat()));
        QVERIFY(child<QComboBox>(panel, "cbWavLogMode")->font().bold());

        // The advanced editors are tinted blue; an editor without the effect keeps neutral colours.
        QVERIFY(bluePixels(image, &panel, child<QWidget>(panel, "cbGain")) > 20);
        QVERIFY(bluePixels(image, &panel, child<QWidget>(panel, "sbReferenceLev")) > 20);
        // Guards the count itself: if the theme's own colours passed the blue test, this untinted
        // editor would give more than 0.
        QCOMPARE(bluePixels(image, &panel, child<QWidget>(panel, "cbProcMode")), 0);
        // The switch stays at the top right, inside the panel.
        QVERIFY(panel.rect().contains(sw->geometry()));
    }
};

// Generates main() with the application object that widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestJobPanels)
#include "tst_jobpanels.moc"
