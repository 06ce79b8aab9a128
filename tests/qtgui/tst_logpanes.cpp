/*
 * Checks how three settings panes limit, store and announce their values, then renders them in
 * each theme. Values go in through setters or through a settings record built from an empty tag
 * map, and come back through getters, child widgets and signal spies. A record changes only the
 * values that were set in it. Out-of-range lengths are pulled to the nearest limit, while a gain
 * or mode that is not on offer leaves the current one in place.
 */
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

#include "hyiface/device/HylJobSettings.h"
#include "qtgui/widgets/KvlDutyCyclePane.h"
#include "qtgui/widgets/KvlFftSettingsPane.h"
#include "qtgui/widgets/KvlWavSettingsPane.h"
#include "support/GuiRender.h"

using GuiRender::child;
using GuiRender::Theme;

// The waveform logging, spectrum logging and duty-cycle panes, driven and rendered.
class TestLogPanes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("qtgui_tst_logpanes")); }

    void wavPaneFresh()
    {
        KvlWavSettingsPane pane;
        // A new pane starts on a 24-bit format, which is why the gain box is disabled.
        QCOMPARE(int(pane.dataFormat()), 131);
        QCOMPARE(int(pane.bitDepth()), 24);
        QVERIFY(pane.byteOrder());
        QCOMPARE(int(pane.gain()), 0);
        QVERIFY(!child<QComboBox>(pane, "cbGain")->isEnabled());
        QVERIFY(!pane.isAdvancedEnabled());
        QCOMPARE(int(pane.logMode()), 0);
        QCOMPARE(pane.logFileLen(), 1);
        QCOMPARE(child<QComboBox>(pane, "cbLogMode")->itemText(1), QStringLiteral("Logging On"));
    }

    // Gain only for 16-bit formats, back to 0 dB at every change of format.
    void wavPaneGainRule()
    {
        KvlWavSettingsPane pane;
        auto *gainBox = child<QComboBox>(pane, "cbGain");
        pane.setDataFormat(130);
        QVERIFY(gainBox->isEnabled());
        QCOMPARE(int(pane.gain()), 0);
        pane.setGain(12);
        QCOMPARE(gainBox->currentText(), QStringLiteral("12 dB"));
        // 10 is not among the gains on offer, so the 12 set before stays.
        pane.setGain(10);
        QCOMPARE(int(pane.gain()), 12);
        // Format 2 also allows gain, so the box stays enabled, but the change of format still
        // drops the gain from 12 to 0.
        pane.setDataFormat(2);
        QVERIFY(gainBox->isEnabled());
        QCOMPARE(int(pane.gain()), 0);
        QVERIFY(!pane.byteOrder());
        pane.setDataFormat(3);
        QVERIFY(!gainBox->isEnabled());
        pane.setLogMode(HylLogMode(2));
        // Mode 5 is outside the list and is ignored; mode 2 remains.
        pane.setLogMode(HylLogMode(5));
        QCOMPARE(int(pane.logMode()), 2);
    }

    void wavPaneJobSettings()
    {
        KvlWavSettingsPane pane;
        pane.setLogMode(HylLogMode(1));
        // With only a gain in the record, format and mode must survive. The gain of 18 is stored
        // even though the 24-bit format keeps its box disabled.
        HylJobSettings gainOnly{HylJobTagMap()};
        gainOnly.setWavGain(18);
        pane.setJobSettings(gainOnly);
        QCOMPARE(int(pane.gain()), 18);
        QVERIFY(!child<QComboBox>(pane, "cbGain")->isEnabled());
        QCOMPARE(int(pane.dataFormat()), 131);
        QCOMPARE(int(pane.logMode()), 1);

        // A format change resets the gain to 0, so the pane has to apply the record's format
        // before its gain for 18 dB to be left at the end.
        HylJobSettings sixteen{HylJobTagMap()};
        sixteen.setWavDataFormat(130);
        sixteen.setWavGain(18);
        // 500 is above the limit and becomes 99.
        sixteen.setWavLogLen(500);
        pane.setJobSettings(sixteen);
        QCOMPARE(child<QComboBox>(pane, "cbDataFormat")->currentText(),
                 QStringLiteral("16-bit Little Endian"));
        QVERIFY(child<QComboBox>(pane, "cbGain")->isEnabled());
        QCOMPARE(child<QComboBox>(pane, "cbGain")->currentText(), QStringLiteral("18 dB"));
        QCOMPARE(pane.logFileLen(), 99);

        // By position: 2 is "Epoch Trigger".
        HylJobSettings modes{HylJobTagMap()};
        modes.setWavLogMode(HylLogMode(2));
        // 0 is below the smallest length and becomes 1.
        modes.setWavLogLen(0);
        pane.setWavSettings(modes);
        QCOMPARE(int(pane.logMode()), 2);
        QCOMPARE(pane.logFileLen(), 1);
    }

    void fftPaneSignals()
    {
        KvlFftSettingsPane pane;
        QSignalSpy modes(&pane, &KvlFftSettingsPane::logModeChanged);
        QSignalSpy lengths(&pane, &KvlFftSettingsPane::logFileLenChanged);
        QCOMPARE(int(pane.logMode()), 0);
        QCOMPARE(pane.logFileLen(), 1);
        pane.setLogMode(HylLogMode(2));
        // Setting the same mode again must not emit a second signal.
        pane.setLogMode(HylLogMode(2));
        QCOMPARE(modes.count(), 1);
        QCOMPARE(modes.at(0).at(0).value<HylLogMode>(), HylLogMode(2));
        // 0 is raised to 1, which is already the length, so nothing is emitted.
        pane.setLogFileLen(0);
        QCOMPARE(lengths.count(), 0);
        // 500 is cut to 99 and emits once; the following 99 changes nothing.
        pane.setLogFileLen(500);
        pane.setLogFileLen(99);
        QCOMPARE(lengths.count(), 1);
        QCOMPARE(lengths.at(0).at(0).toInt(), 99);

        // Both values differ from the current ones, 99 to 30 and mode 2 to 1, so each spy gains
        // exactly one entry.
        HylJobSettings record{HylJobTagMap()};
        record.setFftLogLen(30);
        record.setFftLogMode(HylLogMode(1));
        pane.setFftSettings(record);
        QCOMPARE(pane.logFileLen(), 30);
        QCOMPARE(int(pane.logMode()), 1);
        QCOMPARE(modes.count(), 2);
        QCOMPARE(lengths.count(), 2);
        QCOMPARE(child<QLabel>(pane, "lblLogMode")->text(), QStringLiteral("Logging Mode:"));
    }

    void dutyPane()
    {
        KvlDutyCyclePane pane;
        QCOMPARE(pane.period(), 0);
        QCOMPARE(pane.activeTime(), 0);
        pane.setPeriod(120);
        QCOMPARE(pane.period(), 99);
        // Active time may return to 0, unlike the log lengths, whose minimum is 1.
        pane.setActiveTime(5);
        pane.setActiveTime(0);
        QCOMPARE(pane.activeTime(), 0);
        // The largest unsigned value would turn into -1 as a signed int; it must end at the upper
        // limit, 99, and not at 0.
        pane.setPeriod(0xFFFFFFFFu);
        QCOMPARE(pane.period(), 99);
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        const QString themeName = GuiRender::themeName(Theme(theme));
        KvlWavSettingsPane wav;
        // The loop below expects each direct child to be visible, so the advanced part is switched
        // on first.
        wav.setShowAdvanced(true);
        KvlFftSettingsPane fft;
        KvlDutyCyclePane duty;
        for (QWidget *pane :
             {static_cast<QWidget *>(&wav), static_cast<QWidget *>(&fft), static_cast<QWidget *>(&duty)}) {
            GuiRender::applyTheme(pane, Theme(theme));
            pane->show();
            QVERIFY(QTest::qWaitForWindowExposed(pane));
            QCOMPARE(pane->windowTitle(), QStringLiteral("Form"));
            const QImage image = GuiRender::render(pane, pane->objectName() + QLatin1Char('-') + themeName);
            QCOMPARE(image.size(), pane->size());
            // Direct children only, because the inner parts of combo boxes, such as their popup
            // lists, are normally hidden.
            for (QWidget *w : pane->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
                QVERIFY2(pane->rect().contains(QRect(w->mapTo(pane, QPoint()), w->size())),
                         qPrintable(w->objectName()));
            }
        }
        QCOMPARE(child<QLabel>(wav, "lblDataFormat")->text(), QStringLiteral("Data Format"));
        QVERIFY(!child<QComboBox>(wav, "cbGain")->isEnabled());
        QCOMPARE(child<QLabel>(duty, "label_3")->text(), QStringLiteral("Active Time:"));
        QCOMPARE(child<QLabel>(duty, "lblMinutes_2")->text(), QStringLiteral("min"));
    }
};

QTEST_MAIN(TestLogPanes)
#include "tst_logpanes.moc"
