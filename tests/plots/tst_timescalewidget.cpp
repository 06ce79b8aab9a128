#include <QtTest>

#include <QPainter>

#include "PlotTestSupport.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavePlot.h"
#include "support/TimeZoneScope.h"

namespace {
const QDateTime kNoon(QDate(2026, 1, 15), QTime(12, 0, 0), Qt::UTC);

// A wave plot with fixed margins around its data area, and the time axis under it, in one window.
struct PlotWithAxis
{
    QWidget window;
    KvlWavePlot *plot = new KvlWavePlot(1000, 60);
    KvlTimeScaleWidget *axis = new KvlTimeScaleWidget;

    PlotWithAxis(const QMargins &margins, const QColor &background, const QColor &text)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        plot->canvas()->axisRect()->setAutoMargins(QCP::msNone);
        plot->canvas()->axisRect()->setMargins(margins);
        axis->setPlot(plot);
        axis->timeScaleDraw()->updateDateTime(kNoon);
        PlotTest::applyTheme(axis, background, text);
        layout->addWidget(plot);
        layout->addWidget(axis);
    }
    // Shown at that size, the plot drawn and the axis laid out after it.
    bool show(const QSize &size)
    {
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        plot->replot();
        return true;
    }
};

void wheel(QWidget *widget, int angle)
{
    QWheelEvent event(QPointF(10, 5), widget->mapToGlobal(QPointF(10, 5)), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}
} // namespace

class TestTimeScaleWidget : public QObject
{
    Q_OBJECT
private slots:
    void maxSecondsDividesInSix();
    void labels_data();
    void labels();
    void wheelZoomsWithinLimits();
    void prevBaseTimeFollowsZoomLevels();
    void utcConvertsOnce();
    void scaleDrawReplaced();
    void scaleFollowsPlotCanvas_data();
    void scaleFollowsPlotCanvas();
    void newestLabelStaysWhole();
    void labelsAsTheClockShows_data();
    void labelsAsTheClockShows();
    void axesFollowTheZone();
    void baseTimeOfNow();
};

void TestTimeScaleWidget::maxSecondsDividesInSix()
{
    KvlTimeScaleWidget widget;
    QSignalSpy changed(&widget, &KvlTimeScaleWidget::scaleDivChanged);
    widget.setMaxSeconds(0);
    QCOMPARE(widget.maxSeconds(), 1);
    QCOMPARE(widget.scaleDiv().lower, 1.0);
    widget.setMaxSeconds(60);
    QCOMPARE(widget.scaleDiv().ticks, (QVector<double>{60, 50, 40, 30, 20, 10, 0}));
    QCOMPARE(changed.count(), 2);
    widget.setMaxSeconds(60);
    QCOMPARE(changed.count(), 2);
}

void TestTimeScaleWidget::labels_data()
{
    QTest::addColumn<int>("maxSeconds");
    QTest::addColumn<bool>("many");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("600, one channel") << 600 << false << 90.0 << "11:58:30";
    QTest::newRow("600, many channels") << 600 << true << 90.0 << "58:30";
    QTest::newRow("600, right end") << 600 << false << 0.0 << "00:00";
    QTest::newRow("3600, many channels") << 3600 << true << 90.0 << "11:58:30";
    QTest::newRow("3600, right end") << 3600 << true << 0.0 << "12:00:00";
    QTest::newRow("30 s") << 30 << false << 10.5 << "59:50";
}

void TestTimeScaleWidget::labels()
{
    QFETCH(int, maxSeconds);
    QFETCH(bool, many);
    QFETCH(double, value);
    QFETCH(QString, text);
    KvlTimeScaleDraw draw(kNoon, 1.0, many);
    draw.setMaxSeconds(maxSeconds);
    QCOMPARE(draw.label(value), text);
}

void TestTimeScaleWidget::wheelZoomsWithinLimits()
{
    KvlTimeScaleWidget widget;
    QSignalSpy zoomed(&widget, &KvlTimeScaleWidget::zoomed);
    QSignalSpy zoomedD(&widget, &KvlTimeScaleWidget::zoomedD);
    wheel(&widget, -120);
    QCOMPARE(widget.scaleDiv().lower, 30.0);
    QCOMPARE(widget.scaleDiv().ticks, (QVector<double>{0, 7.5, 15, 22.5, 30}));
    QCOMPARE(zoomed.takeFirst().first().toDouble(), 0.5);
    QCOMPARE(zoomedD.first().at(1).value<KvlTimeScaleWidget *>(), &widget);
    wheel(&widget, 240);
    QCOMPARE(widget.scaleDiv().lower, 60.0);
    QCOMPARE(zoomed.takeFirst().first().toDouble(), 4.0);
    wheel(&widget, 120);
    QCOMPARE(widget.scaleDiv().lower, 60.0);
    QCOMPARE(zoomed.takeFirst().first().toDouble(), 2.0);
    for (int i = 0; i < 8; ++i)
        wheel(&widget, -120);
    QCOMPARE(widget.scaleDiv().lower, 1.0);
}

void TestTimeScaleWidget::prevBaseTimeFollowsZoomLevels()
{
    KvlTimeScaleDraw draw(kNoon, 1.0, false);
    QCOMPARE(draw.prevBaseTime(0, 0), kNoon);
    QCOMPARE(draw.historySize(), 0);
    QCOMPARE(draw.prevBaseTime(0, 30), kNoon.addSecs(30));
    QCOMPARE(draw.offset(), 30.0);
    QCOMPARE(draw.prevBaseTime(0, 0), kNoon);
    QCOMPARE(draw.offset(), 0.0);
    // Zooming in two levels, as the chart view calls it with the zoom index, and back out.
    QCOMPARE(draw.prevBaseTime(1, 10), kNoon.addSecs(10));
    draw.updateDateTime(kNoon.addSecs(100));
    QCOMPARE(draw.prevBaseTime(2, 20), kNoon.addSecs(120));
    QCOMPARE(draw.historySize(), 2);
    QCOMPARE(draw.prevBaseTime(1, 0), kNoon.addSecs(100));
    QCOMPARE(draw.offset(), 10.0);
    QCOMPARE(draw.prevBaseTime(0, 0), kNoon);
    QCOMPARE(draw.offset(), 0.0);
    QCOMPARE(draw.historySize(), 0);
    draw.incrementTime(3);
    QCOMPARE(draw.baseTime(), kNoon.addSecs(103));
}

void TestTimeScaleWidget::utcConvertsOnce()
{
    TimeZoneScope zone("CET-1");
    KvlTimeScaleDraw draw(QDateTime(QDate(2026, 1, 15), QTime(12, 0, 0), Qt::LocalTime), 1.0, false);
    draw.setMaxSeconds(60);
    draw.setUTCTime(true);
    QCOMPARE(draw.baseTime().timeSpec(), Qt::UTC);
    QCOMPARE(draw.label(60), QStringLiteral("10:59:00"));
    draw.setUTCTime(true);
    QCOMPARE(draw.label(60), QStringLiteral("10:59:00"));
    draw.setUTCTime(false);
    QCOMPARE(draw.label(60), QStringLiteral("11:59:00"));
}

// A new draw labels the axis in the widget's zone, with its span and length; the division is kept.
void TestTimeScaleWidget::scaleDrawReplaced()
{
    TimeZoneScope zone("CET-1");
    KvlTimeScaleWidget widget;
    widget.setMaxSeconds(120);
    widget.setTimeScaleLength(300);
    widget.setUTCTime(true);
    const KvlTimeScaleDiv div = widget.scaleDiv();
    widget.setScaleDraw(nullptr);
    QVERIFY(widget.timeScaleDraw());

    auto draw = std::make_unique<KvlTimeScaleDraw>(
        QDateTime(QDate(2026, 1, 15), QTime(12, 0, 0), Qt::LocalTime), 2.0, false);
    KvlTimeScaleDraw *raw = draw.get();
    widget.setScaleDraw(std::move(draw));
    QCOMPARE(widget.timeScaleDraw(), raw);
    QVERIFY(raw->isUTCTime());
    QCOMPARE(raw->maxSeconds(), 120);
    QCOMPARE(raw->timeScaleLength(), 300);
    QCOMPARE(raw->label(60), QStringLiteral("10:59:00"));
    QCOMPARE(widget.scaleDiv(), div);
    widget.setMaxSeconds(30);
    QCOMPARE(raw->maxSeconds(), 30);
}

void TestTimeScaleWidget::scaleFollowsPlotCanvas_data()
{
    PlotTest::addThemeRows();
}

void TestTimeScaleWidget::scaleFollowsPlotCanvas()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    PlotWithAxis shown(QMargins(50, 10, 50, 30), window, text);
    KvlWavePlot *plot = shown.plot;
    KvlTimeScaleWidget *axis = shown.axis;
    QVERIFY(shown.show(QSize(900, 360)));
    QCOMPARE(plot->canvas()->axisRect()->width(), 800);
    axis->resize(axis->width(), axis->height() + 1);
    QCOMPARE(axis->timeScaleLength(), 795);

    const QImage image = PlotTest::render(axis, QStringLiteral("timescale-%1").arg(QTest::currentDataTag()));
    QVERIFY(PlotTest::near(image.pixel(image.width() - 2, image.height() - 2), window, 2));
    // A tick in the text colour at each of the seven divisions of the 795-pixel scale, none between.
    for (int k = 0; k <= 6; ++k) {
        const int x = int(std::lround(axis->scaleStart() + k * 795.0 / 6));
        QVERIFY2(PlotTest::countColour(image, QRect(x, 1, 1, 6), text, 40) >= 5,
                 qPrintable(QString::number(k)));
        if (k < 6)
            QCOMPARE(PlotTest::countColour(image, QRect(x + 66, 1, 1, 6), text, 40), 0);
    }
    // The labels in the text colour: "11:59:00" at the left end, "00:00" at the right.
    QVERIFY(
        PlotTest::countColour(image, QRect(axis->scaleStart() - 30, 10, 60, image.height() - 10), text, 80)
        > 20);
    QCOMPARE(axis->timeScaleDraw()->label(60), QStringLiteral("11:59:00"));
}

// A plot whose data area reaches its right edge leaves the newest time's label no room beyond the scale's
// end: the label moves in rather than lose its last digits.
void TestTimeScaleWidget::newestLabelStaysWhole()
{
    const QColor window(Qt::white), text(Qt::black);
    PlotWithAxis shown(QMargins(50, 10, 0, 30), window, text);
    KvlTimeScaleWidget *axis = shown.axis;
    axis->setMaxSeconds(3600);
    QVERIFY(shown.show(QSize(700, 300)));
    axis->resize(axis->width(), axis->height() + 1);
    const QImage image = PlotTest::render(axis, QStringLiteral("timescale-newest-label"));

    // The label's ink drawn whole on its own, against the ink found at the axis's right end.
    const QString label = axis->timeScaleDraw()->label(0);
    QCOMPARE(label, QStringLiteral("12:00:00"));
    const QFontMetrics metrics(axis->font());
    QImage whole(metrics.horizontalAdvance(label) + 4, metrics.height(), QImage::Format_RGB32);
    whole.fill(window);
    {
        QPainter p(&whole);
        p.setFont(axis->font());
        p.setPen(text);
        p.drawText(whole.rect(), Qt::AlignCenter, label);
    }
    const int wholeInk = PlotTest::countColour(whole, whole.rect(), text, 80);
    // Below the backbone and the ticks (8 pixels) and the spacing.
    const QRect end(image.width() - whole.width() - 4, 10, whole.width() + 4, image.height() - 10);
    const int shownInk = PlotTest::countColour(image, end, text, 80);
    QVERIFY2(shownInk >= wholeInk * 9 / 10,
             qPrintable(QStringLiteral("%1 of %2").arg(shownInk).arg(wholeInk)));
}

// Labels are kept and reused across the axes of a chart: every label, however often the seconds it shows
// were labelled before and under whatever zone, reads as the clock time of its moment formatted anew.
void TestTimeScaleWidget::labelsAsTheClockShows_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("epochMs");
    QTest::addColumn<int>("spec");
    QTest::addColumn<int>("maxSeconds");
    QTest::addColumn<bool>("many");
    const QByteArray cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    // Summer time ends at 03:00 local (01:00 UTC) on 2026-10-25: 02:xx comes twice.
    const qint64 fallBack = QDateTime(QDate(2026, 10, 25), QTime(1, 0, 0), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("local, across the fall-back hour")
        << cet << fallBack - 30500 << int(Qt::LocalTime) << 3600 << false;
    QTest::newRow("local, short span") << cet << fallBack + 999 << int(Qt::LocalTime) << 30 << false;
    QTest::newRow("local, many channels, minutes")
        << cet << fallBack + 1 << int(Qt::LocalTime) << 600 << true;
    QTest::newRow("UTC base under a zone") << cet << fallBack + 250 << int(Qt::UTC) << 3600 << false;
    QTest::newRow("fixed offset") << cet << fallBack + 700 << int(Qt::OffsetFromUTC) << 60 << false;
    QTest::newRow("local, before the epoch")
        << QByteArray("UTC0") << qint64(-1500) << int(Qt::LocalTime) << 60 << false;
}

void TestTimeScaleWidget::labelsAsTheClockShows()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, epochMs);
    QFETCH(int, spec);
    QFETCH(int, maxSeconds);
    QFETCH(bool, many);
    auto at = [spec](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::TimeSpec(spec), spec == Qt::OffsetFromUTC ? 19800 : 0);
    };
    // The same moments in another zone first, so that their labels are at hand under the wrong zone.
    {
        TimeZoneScope other("JST-9");
        KvlTimeScaleDraw elsewhere(at(epochMs), 1.0, many);
        elsewhere.setMaxSeconds(maxSeconds);
        for (int v = 0; v <= 120; ++v)
            elsewhere.label(v);
    }
    TimeZoneScope scope(zone.constData());
    for (int step = 0; step < 90; ++step) {
        const QDateTime time = at(epochMs + 250 * step);
        // Three axes labelling the same time, as the axes under a chart's plots do.
        for (int axis = 0; axis < 3; ++axis) {
            KvlTimeScaleDraw draw(at(0), 1.0, many);
            draw.setMaxSeconds(maxSeconds);
            draw.updateDateTime(time);
            for (const double value : {0.0, 0.5, 1.0, 10.0, 25.5, 60.0, 1800.0, 3600.0}) {
                const bool hours
                    = value > 0.001 ? (many ? maxSeconds >= 3600 : maxSeconds >= 60) : maxSeconds >= 3600;
                const QString format = hours ? QStringLiteral("HH:mm:ss") : QStringLiteral("mm:ss");
                QCOMPARE(draw.label(value), time.addSecs(-qint64(value)).toString(format));
            }
        }
    }
}

// Axes painted before and after the zone changes show what an axis made under the new zone shows.
void TestTimeScaleWidget::axesFollowTheZone()
{
    // The moment as epoch milliseconds: a local time made under one zone reads differently under another.
    const qint64 moment = kNoon.toMSecsSinceEpoch() + 400;
    auto picture = [moment](KvlTimeScaleWidget *axis) {
        axis->updateDateTime(QDateTime::fromMSecsSinceEpoch(moment, Qt::LocalTime));
        axis->resize(700, axis->sizeHint().height());
        axis->setTimeScaleLength(600);
        return axis->grab().toImage();
    };
    KvlTimeScaleWidget shown;
    {
        TimeZoneScope zone("CET-1");
        picture(&shown);
        QCOMPARE(shown.timeScaleDraw()->label(60), QStringLiteral("12:59:00"));
    }
    TimeZoneScope zone("EST5");
    const QImage later = picture(&shown);
    KvlTimeScaleWidget fresh;
    QCOMPARE(later, picture(&fresh));
    QCOMPARE(shown.timeScaleDraw()->label(60), QStringLiteral("06:59:00"));
}

// The spectrogram sets its base time to now for every record; it reads as the local time of that moment.
void TestTimeScaleWidget::baseTimeOfNow()
{
    TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    KvlTimeScaleDraw draw(kNoon, 1.0, false);
    draw.setMaxSeconds(3600);
    const QDateTime before = QDateTime::currentDateTime();
    draw.updateDateTimeToNow();
    const QDateTime after = QDateTime::currentDateTime();
    const QDateTime now = draw.baseTime();
    QCOMPARE(now.timeSpec(), Qt::LocalTime);
    QVERIFY(before <= now && now <= after);
    QCOMPARE(draw.label(0), now.toString(QStringLiteral("HH:mm:ss")));
    QCOMPARE(draw.label(90), now.addSecs(-90).toString(QStringLiteral("HH:mm:ss")));
    draw.setUTCTime(true);
    QCOMPARE(draw.baseTime(), now.toUTC());
    QCOMPARE(draw.baseTime().timeSpec(), Qt::UTC);
}

QTEST_MAIN(TestTimeScaleWidget)
#include "tst_timescalewidget.moc"
