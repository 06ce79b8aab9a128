/*
 * Drives the logging control strip through its named child widgets and checks the signals, labels
 * and layout that result. A small harness owns one strip and appends a word to a list for each
 * start or stop request, so a test can compare the exact order of requests with the expected one.
 * Input takes two paths: simulated clicks and group toggles come out as requests, while progress,
 * file names and data times go in through the strip's methods and are read back from the readout
 * labels. Each test function, and each data row, builds a fresh strip, so no recording state
 * carries over.
 */
#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "qtgui/widgets/HylDataLogReadout.h"
#include "qtgui/widgets/HylLogingCtrlWidget.h"
#include "support/GuiRender.h"

using GuiRender::Theme;

namespace {

template<typename T>
T *child(QWidget &parent, const char *name)
{
    return GuiRender::child<T>(parent, name);
}

// Type 5 with serial 4321 is the device behind each strip here. The title checks compare with its
// friendlyName(), so they hold no fixed text of their own.
HylDeviceId hydrophone()
{
    return HylDeviceId(HylDeviceType(5), 4321);
}

// The strip with every request it emits noted in order.
struct Strip
{
    // Declared before the widget so that it is destroyed after it; the connected lambdas append to
    // this list for as long as the widget lives.
    QStringList emitted;
    HylLogingCtrlWidget widget{hydrophone()};

    Strip()
    {
        // Sender and context are the same object on one thread, so each lambda runs during the
        // emit and the list keeps the true order of the requests.
        QObject::connect(&widget, &HylLogingCtrlWidget::startWaveform, &widget,
                         [this] { emitted << "startWav"; });
        QObject::connect(&widget, &HylLogingCtrlWidget::stopWaveform, &widget,
                         [this] { emitted << "stopWav"; });
        QObject::connect(&widget, &HylLogingCtrlWidget::startSpectrum, &widget,
                         [this] { emitted << "startSpec"; });
        QObject::connect(&widget, &HylLogingCtrlWidget::stopSpectrum, &widget,
                         [this] { emitted << "stopSpec"; });
    }
    QString elapsed(const char *readout)
    {
        // Both readouts own a label called lblElapsed, so the search has to start from the named
        // readout and not from the strip.
        return child<QLabel>(*child<QWidget>(widget, readout), "lblElapsed")->text();
    }
    // QAbstractButton covers both the tool buttons and the push buttons, so one helper clicks
    // either kind.
    void click(const char *name) { QTest::mouseClick(child<QAbstractButton>(widget, name), Qt::LeftButton); }
    void toggle(const char *group)
    {
        child<QGroupBox>(widget, group)->setChecked(!child<QGroupBox>(widget, group)->isChecked());
    }
};

} // namespace

// The logging control strip and its readouts: requests emitted for the user's clicks, progress fed back.
class TestLogingCtrl : public QObject
{
    Q_OBJECT

private slots:
    void freshStrip()
    {
        Strip s;
        QVERIFY(child<QToolButton>(s.widget, "btnStop")->isChecked());
        QVERIFY(!child<QToolButton>(s.widget, "btnStart")->isChecked());
        QVERIFY(s.widget.isWaveformEnabled() && s.widget.isSpectrumEnabled());
        QVERIFY(!s.widget.isRecording());
        QCOMPARE(child<QLabel>(s.widget, "lblTitle")->text(),
                 QString::fromStdString(hydrophone().friendlyName()));
        // The part after the slash is the duration, 60 seconds on a new strip, as
        // progressFedBack() confirms through duration().
        QCOMPARE(s.elapsed("qwWavReadout"), QStringLiteral("00:00:00/00:01:00"));
        QCOMPARE(s.elapsed("qwSpecReadout"), QStringLiteral("00:00:00/00:01:00"));
        QCOMPARE(child<QGroupBox>(s.widget, "gbWavform")->title(), QStringLiteral("Waveform"));
        QCOMPARE(child<QPushButton>(s.widget, "pushButton")->text(), QStringLiteral("Settings"));
        QCOMPARE(child<QPushButton>(s.widget, "btnGoTo")->text(), QStringLiteral("Display"));

        // A readout outside a strip still shows its placeholders, with spaces around the slash
        // that the strip's readouts don't have.
        HylDataLogReadout bare;
        QCOMPARE(child<QLabel>(bare, "lblElapsed")->text(), QStringLiteral("00:00:00 / 00:00:00"));
        QCOMPARE(child<QLabel>(bare, "lblDateTime")->text(), QStringLiteral("yyyy-mm-dd hh:mm:ss"));
        QCOMPARE(bare.fileName(), QStringLiteral("[FILENAME]"));
    }

    void requests_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<bool>("recording");
        QTest::newRow("rec starts both")
            << QStringList{"btnStart"} << QStringList{"startWav", "startSpec"} << true;
        // Switching the waveform off while paused already emits stopWav. Rec then starts the
        // spectrum alone, and because recording is now on, switching the waveform back on emits
        // startWav at once.
        QTest::newRow("rec with waveform off, then waveform on, spectrum off")
            << QStringList{"gbWavform", "btnStart", "gbWavform", "gbSpectrum"}
            << QStringList{"stopWav", "startSpec", "startWav", "stopSpec"} << true;
        QTest::newRow("pause stops spectrum first")
            << QStringList{"btnStart", "btnStop"}
            << QStringList{"startWav", "startSpec", "stopSpec", "stopWav"} << false;
        // A new strip already has btnStop checked, yet clicking it must still send both stops.
        QTest::newRow("pause while not recording still stops")
            << QStringList{"btnStop"} << QStringList{"stopSpec", "stopWav"} << false;
        QTest::newRow("rec twice starts twice")
            << QStringList{"btnStart", "btnStart"}
            << QStringList{"startWav", "startSpec", "startWav", "startSpec"} << true;
        // The first toggle switches the spectrum off and emits stopSpec. The second switches it
        // on, but without recording there is nothing to start.
        QTest::newRow("group on while paused starts nothing")
            << QStringList{"gbSpectrum", "gbSpectrum"} << QStringList{"stopSpec"} << false;
        // stopAll() sends the same stops as Pause but leaves isRecording() true.
        QTest::newRow("stopAll keeps recording")
            << QStringList{"btnStart", "stopAll"}
            << QStringList{"startWav", "startSpec", "stopSpec", "stopWav"} << true;
    }
    void requests()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, emitted);
        QFETCH(bool, recording);
        Strip s;
        s.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.widget));
        for (const QString &action : actions) {
            // An action is a method call for "stopAll", a group toggle for names starting with
            // "gb", and a button click for the rest.
            if (action == QLatin1String("stopAll"))
                s.widget.stopAll();
            else if (action.startsWith(QLatin1String("gb")))
                s.toggle(action.toLatin1().constData());
            else
                s.click(action.toLatin1().constData());
        }
        QCOMPARE(s.emitted, emitted);
        QCOMPARE(s.widget.isRecording(), recording);
        // Exactly one of the two buttons is checked; Rec looks held down while recording.
        auto *rec = child<QToolButton>(s.widget, "btnStart");
        auto *pause = child<QToolButton>(s.widget, "btnStop");
        QVERIFY(rec->isChecked() != pause->isChecked());
        // After stopAll() the strip still reports recording, and how Rec looks in that state is
        // left open here.
        if (!actions.contains(QStringLiteral("stopAll")))
            QCOMPARE(rec->isDown(), recording);
    }

    void progressFedBack()
    {
        Strip s;
        // 3725 seconds is 1 x 3600 + 2 x 60 + 5, hence 01:02:05. Elapsed time may exceed the
        // one-minute duration, and the other readout must not move.
        s.widget.updateWavProgress(3725);
        QCOMPARE(s.elapsed("qwWavReadout"), QStringLiteral("01:02:05/00:01:00"));
        QCOMPARE(s.elapsed("qwSpecReadout"), QStringLiteral("00:00:00/00:01:00"));
        // 360000 / 3600 gives 100 hours: the hours neither wrap at 24 nor get cut to two digits.
        s.widget.updateFftProgress(360000);
        QCOMPARE(s.elapsed("qwSpecReadout"), QStringLiteral("100:00:00/00:01:00"));

        s.widget.handleNewWavFile(QStringLiteral("HF4321_20261213_101500.wav"));
        auto *wav = child<HylDataLogReadout>(s.widget, "qwWavReadout");
        QCOMPARE(wav->fileName(), QStringLiteral("HF4321_20261213_101500.wav"));
        s.widget.handleWavDataTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC));
        QCOMPARE(child<QLabel>(*wav, "lblDateTime")->text(), QStringLiteral("2024-03-05 07:08:09"));
        // An evening hour shows that the label uses the 24-hour clock.
        s.widget.handleSpectrumDataTime(QDateTime(QDate(2024, 3, 5), QTime(19, 8, 9), Qt::UTC));
        auto *spec = child<HylDataLogReadout>(s.widget, "qwSpecReadout");
        QCOMPARE(child<QLabel>(*spec, "lblDateTime")->text(), QStringLiteral("2024-03-05 19:08:09"));
        s.widget.handleNewFftFile(QString());
        QCOMPARE(spec->fileName(), QString());
        // An invalid date-time blanks the label; the placeholder text does not come back.
        spec->setDataTime(QDateTime());
        QCOMPARE(child<QLabel>(*spec, "lblDateTime")->text(), QString());
        // New file names and data times must leave the elapsed seconds and the duration as they
        // were.
        QCOMPARE(wav->elapsed(), 3725u);
        QCOMPARE(wav->duration(), 60u);

        // Changing the device id updates deviceId() only; the title keeps the name of the device
        // given at construction.
        s.widget.setDeviceId(HylDeviceId(HylDeviceType(16), 7));
        QCOMPARE(s.widget.deviceId(), HylDeviceId(HylDeviceType(16), 7));
        QCOMPARE(child<QLabel>(s.widget, "lblTitle")->text(),
                 QString::fromStdString(hydrophone().friendlyName()));
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        // Static, so the icons are registered once for all theme rows, and before the first strip
        // of this test is built.
        static const bool images
            = GuiRender::registerImage(QStringLiteral(":/img/record_48px.png"), 48, 48, Qt::red)
              && GuiRender::registerImage(QStringLiteral(":/img/stop_50px.png"), 50, 50, Qt::gray);
        QVERIFY(images);
        Strip s;
        s.widget.updateWavProgress(3725);
        s.widget.handleNewWavFile(QStringLiteral("HF4321_20261213_101500.wav"));
        s.widget.handleWavDataTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC));
        GuiRender::applyTheme(&s.widget, Theme(theme));
        s.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.widget));
        const QImage image = GuiRender::render(
            &s.widget, QStringLiteral("HylLogingCtrlWidget-%1").arg(GuiRender::themeName(Theme(theme))));
        QCOMPARE(image.size(), s.widget.size());
        for (const char *name : {"lblTitle", "btnStart", "btnStop", "pushButton", "btnGoTo", "gbWavform",
                                 "gbSpectrum", "qwWavReadout", "qwSpecReadout"}) {
            QWidget *w = child<QWidget>(s.widget, name);
            QVERIFY2(w->isVisible(), name);
            // Mapping the bottom right corner into the strip catches a child that is cut off at
            // the right or bottom edge.
            QVERIFY2(s.widget.rect().contains(w->mapTo(&s.widget, w->rect().bottomRight())), name);
        }
        QVERIFY(!child<QToolButton>(s.widget, "btnStart")->icon().isNull());
        QCOMPARE(child<QToolButton>(s.widget, "btnStart")->iconSize(), QSize(32, 32));
        auto *elapsed = child<QLabel>(*child<QWidget>(s.widget, "qwWavReadout"), "lblElapsed");
        QVERIFY(elapsed->font().bold());
        QCOMPARE(elapsed->font().pointSize(), 20);
        // 0x84 is Qt::AlignCenter: AlignVCenter (0x80) together with AlignHCenter (0x04).
        QCOMPARE(int(elapsed->alignment()), 0x84);
    }
};

QTEST_MAIN(TestLogingCtrl)
#include "tst_logingctrl.moc"
