/*
 * Tests the scroll bar with its paired spin box, the caption label and the grid that lays out
 * device plots, by driving the widgets and reading back values, geometry, signals and pixels. The
 * bar counts steps back from the newest data, so value 0 is its right end, and growth put off to a
 * frame is brought about by ticking the shared frame clock. The grid tests register plots, set
 * devices and modes, then call rebuildLayout before they look at containers. Deletions left to the
 * event loop are forced by sending the deferred delete events.
 */
#include <QtTest>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QStyleOptionSlider>

#include "app/chart/CChartVerticalLabel.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/common/GuiFunctions.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlFrameClock.h"
#include "plots/KvlImpPlotMPA.h"
#include "plots/KvlOctavePlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "qtcommon/settings/CChartsSettings.h"
#include "support/GuiRender.h"
#include "support/LogCapture.h"

namespace {

// The three ids share one type and differ in the serial number. C's 4321 lies between A's 1234 and
// B's 5678, so a list sorted by device reads A, C, B and can be told from the order A, B, C in
// which the tests add them.
const HylDeviceId kDevA(HylDeviceType(5), 1234);
const HylDeviceId kDevB(HylDeviceType(5), 5678);
const HylDeviceId kDevC(HylDeviceType(5), 4321);

// The plot comes back without a parent, so whoever receives it has to hand it to a grid or delete
// it.
KvlWavStatsPlot *statsPlot(const HylDeviceId &devId)
{
    auto *plot = new KvlWavStatsPlot(160, 10, CChartsSettings());
    plot->setDevId(devId);
    return plot;
}

// With one id this gives a single-device spectrum; with two or more it gives the multi-device
// kind, which the grid names, captions and stretches differently. As with statsPlot, the caller
// takes over the new plot.
KvlFFTPlot *spectrumPlot(const QList<HylDeviceId> &devices)
{
    auto *plot = new KvlFFTPlot(12800, 31.25, 410);
    plot->setPlotType(KvlPlotFFT);
    for (const HylDeviceId &devId : devices)
        plot->addDevId(devId, 0, 12800, 31.25);
    return plot;
}

// Reads the accessible names in the order of containers(), so one comparison covers which plots
// were placed, in what order, and what kind of container each one got.
QStringList containerNames(const CModelChartPlotGridWidget &grid)
{
    QStringList names;
    for (QWidget *container : grid.containers())
        names << container->accessibleName();
    return names;
}

// What a centred caption of that size paints, black on white: the rectangle of its non-white pixels.
QRect labelInk(CChartVerticalLabel &label, const QSize &size, const QString &name)
{
    // Changes the label passed in: its alignment, size, palette and background fill stay as set
    // here after the call.
    label.setAlignment(Qt::AlignCenter);
    label.resize(size);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, Qt::white);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    const QImage image = GuiRender::render(&label, name);
    // Starts as a null rectangle, and uniting that with a 1 x 1 rectangle gives the latter, so no
    // first-pixel case is needed. Grey edge pixels of smoothed text count as ink too. If nothing
    // was painted, the null rectangle is returned.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != QColor(Qt::white).rgb())
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// Paint events of the widgets it filters, and the region of the last.
class PaintLog : public QObject
{
public:
    // A widget that has had no paint event yet gives 0 here and an empty region from last(), as
    // QHash::value returns a default for a missing key and inserts nothing.
    int count(const QObject *widget) const { return m_counts.value(widget); }
    QRegion last(const QObject *widget) const { return m_last.value(widget); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_counts[watched];
            m_last[watched] = static_cast<QPaintEvent *>(event)->region();
        }
        // Returning false lets the event go on to the widget; returning true would swallow the
        // paint and leave the widget undrawn.
        return false;
    }

private:
    QHash<const QObject *, int> m_counts;
    QHash<const QObject *, QRegion> m_last;
};

// Searches the container's whole subtree and returns null if it holds no such label. Most callers
// use the result at once, so they rely on the grid having put a caption into the container.
CChartVerticalLabel *labelOf(QWidget *container)
{
    return container->findChild<CChartVerticalLabel *>();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase once before the
// tests. A slot ending in _data is not a test: it supplies the rows with which the slot of the
// same name, less the suffix, is run.
class TestPlotGrid : public QObject
{
    Q_OBJECT
private slots:
    // The tests below compare size hints and single pixels, which depend on style and font, so
    // both are fixed before a widget is made.
    void initTestCase() { GuiRender::pinStyleAndFont(); }
    void scrollBarPairing();
    void scrollBarRanges_data();
    void scrollBarRanges();
    void scrollBarGrowsOncePerFrame_data();
    void scrollBarGrowsOncePerFrame();
    void scrollBarGrowthWaitingAndOtherChanges();
    void scrollBarStepKept_data();
    void scrollBarStepKept();
    void scrollBarRepaintsWhatMoves_data();
    void scrollBarRepaintsWhatMoves();
    void scrollBarLook_data();
    void scrollBarLook();
    void scrollBarDragLook();
    void scrollTimeAndOrigin();
    void spinBoxSize_data();
    void spinBoxSize();
    void labelHintsAndPaint();
    void longCaptionStaysInside_data();
    void longCaptionStaysInside();
    void fixedContainerSize_data();
    void fixedContainerSize();
    void placementOrder_data();
    void placementOrder();
    void containerNamesAndLabels();
    void registration();
    void sizeModes_data();
    void sizeModes();
    void timeAxisPlacement();
    void rebuildAfterDeviceLeft();
    void renderHorizontalGrid();
};

void TestPlotGrid::scrollBarPairing()
{
    QWidget page;
    CSpectrScrollBar bar(Qt::Horizontal, &page);
    QDoubleSpinBox *spin = bar.spinBox();
    QVERIFY(spin);
    // The spin box belongs to the page, not to the bar. Qt therefore doesn't move, hide or show it
    // along with the bar, and the tests place it separately.
    QCOMPARE(spin->parentWidget(), &page);
    QCOMPARE(bar.maximum(), 0);
    QCOMPARE(spin->maximum(), 0.0);
    QCOMPARE(bar.value(), 0);
    // Inverted appearance puts value 0, the newest data, at the right end. The spin box runs the
    // other way, as time from the start: with 100 steps of 2 s and the bar at 30 it shows (100 -
    // 30) * 2 = 140.
    QVERIFY(bar.invertedAppearance());
    QVERIFY(!bar.invertedControls());
    bar.setStep(2.0);
    bar.setRangeMaximum(100, true);
    QCOMPARE(spin->maximum(), 200.0);
    bar.setValue(30);
    QCOMPARE(spin->value(), 140.0);
    // The spies are made after the first setValue, so they count just what the edit of the spin
    // box below sets off.
    QSignalSpy barMoves(&bar, &QScrollBar::valueChanged);
    QSignalSpy spinMoves(spin, &QDoubleSpinBox::valueChanged);
    spin->setValue(137.2);
    // 100 - 68.6 + 0.4999 truncated: 31; the bar then puts the spin box on its step, and nothing echoes.
    QCOMPARE(bar.value(), 31);
    QCOMPARE(spin->value(), 138.0);
    QCOMPARE(barMoves.count(), 1);
    // One signal for the typed 137.2 and one for the correction to 138. A third would mean that
    // the correction had gone back through the bar.
    QCOMPARE(spinMoves.count(), 2);
    // Steps from the oldest end: 100 - 31 = 69, which at 2 s each is the 138 in the spin box.
    QCOMPARE(bar.stepsFromStart(), 69);
}

void TestPlotGrid::scrollBarRanges_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("barMax");
    QTest::addColumn<double>("spinMax");
    QTest::addColumn<double>("spinValue");
    QTest::addColumn<int>("barValue");
    // 100 records of 0.5 s make a spin box range of 50 s, with the view at its end.
    QTest::newRow("grows and follows") << 0.5 << 0 << 100 << 100 << 50.0 << 50.0 << 0;
    // 8000 records of 1 s exceed the 7200 s limit, so the range stays at the 100 it had, yet the
    // view still jumps to the newest data.
    QTest::newRow("beyond two hours: range kept, newest shown")
        << 1.0 << 100 << 8000 << 100 << 100.0 << 100.0 << 0;
    // The limit itself is still accepted: 7200 steps of 1 s are exactly two hours.
    QTest::newRow("up to two hours") << 1.0 << 0 << 7200 << 7200 << 7200.0 << 7200.0 << 0;
}

void TestPlotGrid::scrollBarRanges()
{
    QFETCH(double, step);
    QFETCH(int, before);
    QFETCH(int, count);
    QFETCH(int, barMax);
    QFETCH(double, spinMax);
    QFETCH(double, spinValue);
    QFETCH(int, barValue);
    QWidget page;
    CSpectrScrollBar bar(Qt::Horizontal, &page);
    bar.setStep(step);
    if (before)
        bar.growRange(before, true);
    // Scrolls back to the middle first, for example to 50 of 100, so that the expected bar value
    // of 0 shows a real move to the newest data. With an empty range this sets 0 and changes
    // nothing.
    bar.setValue(bar.maximum() / 2);
    bar.growRange(count, true);
    QCOMPARE(bar.maximum(), barMax);
    QCOMPARE(bar.spinMaximum(), spinMax);
    QCOMPARE(bar.spinValue(), spinValue);
    QCOMPARE(bar.value(), barValue);
    // A reset empties both ranges, whatever growRange had left in them.
    bar.resetRange();
    QCOMPARE(bar.maximum(), 0);
    QCOMPARE(bar.spinMaximum(), 0.0);
}

void TestPlotGrid::scrollBarGrowsOncePerFrame_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("before");
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("one device") << 0.5 << 100 << QList<int>{101, 102, 103};
    // The counts need not rise: 118 and 119 come after larger ones and must not shrink the range
    // again, which ends at 121.
    QTest::newRow("devices at different counts") << 0.5 << 100 << QList<int>{120, 118, 121, 119};
    QTest::newRow("within the range: the view stays") << 0.5 << 100 << QList<int>{50, 60};
    QTest::newRow("beyond two hours, then within") << 1.0 << 100 << QList<int>{8000, 150};
    // Keeping just the largest waiting count would fail here: 8000 is over two hours and would be
    // refused, and the 150 that did fit would be lost with it.
    QTest::newRow("within, then beyond two hours") << 1.0 << 100 << QList<int>{150, 8000, 120};
    QTest::newRow("beyond two hours only") << 1.0 << 100 << QList<int>{8000, 9000};
    // 7000 and 7200 are taken in turn, while 7201 is one second too long and leaves the range at
    // 7200.
    QTest::newRow("up to two hours from nothing") << 1.0 << 0 << QList<int>{7000, 7200, 7201};
}

// Counts given for the frame leave the bar and the spin box as growRange with each, one by one, does, and
// change them once, at the frame.
void TestPlotGrid::scrollBarGrowsOncePerFrame()
{
    QFETCH(double, step);
    QFETCH(int, before);
    QFETCH(QList<int>, counts);
    QWidget page;
    CSpectrScrollBar now(Qt::Horizontal, &page);
    CSpectrScrollBar later(Qt::Horizontal, &page);
    // Both bars start from the same step, range and position, so a difference at the end can come
    // only from the way the counts were given. One is the reference, the other is under test.
    for (CSpectrScrollBar *bar : {&now, &later}) {
        bar->setStep(step);
        if (before)
            bar->growRange(before, true);
        // With a range of 100 this is 33, away from the newest data, so it shows whether the view
        // was moved. With an empty range it is 0.
        bar->setValue(bar->maximum() / 3); // scrolled back
    }
    const double spinBefore = later.spinValue();
    QSignalSpy ranges(&later, &QScrollBar::rangeChanged);
    QSignalSpy spins(later.spinBox(), &QDoubleSpinBox::valueChanged);
    for (int count : counts) {
        now.growRange(count, true);
        later.growRangeLater(count);
    }
    // Up to the tick the waiting counts must not show at all: same maximum, same time and no range
    // signal.
    QCOMPARE(later.maximum(), before);
    QCOMPARE(later.spinValue(), spinBefore);
    QCOMPARE(ranges.count(), 0);
    KvlFrameClock::instance()->tick();
    QCOMPARE(later.maximum(), now.maximum());
    QCOMPARE(later.value(), now.value());
    QCOMPARE(later.spinMaximum(), now.spinMaximum());
    QCOMPARE(later.spinValue(), now.spinValue());
    // Zero is allowed as well as one, since counts within the present range, such as 50 and 60 of
    // 100, leave it unchanged.
    QVERIFY(ranges.count() <= 1);
    QVERIFY(spins.count() <= 1);
    // Nothing waits for the next frame.
    KvlFrameClock::instance()->tick();
    QCOMPARE(later.maximum(), now.maximum());
    QCOMPARE(later.spinValue(), now.spinValue());
}

// What waits for the frame comes before any other change of the ranges, and a reset drops it.
void TestPlotGrid::scrollBarGrowthWaitingAndOtherChanges()
{
    QWidget page;
    CSpectrScrollBar bar(Qt::Horizontal, &page);
    bar.setStep(1.0);
    bar.growRangeLater(80);
    // The waiting 80 is applied first, and 60 then lies within the range, so the maximum is 80.
    // Taken the other way round, or with the 80 dropped, the bar would show 60 here.
    bar.growRange(60, true);
    QCOMPARE(bar.maximum(), 80);
    QCOMPARE(bar.spinValue(), 80.0);
    bar.growRangeLater(90);
    bar.setStep(2.0); // the 90 records were counted in steps of 1 s
    // 90 records at the old step of 1 s give a spin box range of 90 s. Had the new step of 2 s
    // been set before the waiting count was applied, the range would have come out as 180.
    QCOMPARE(bar.maximum(), 90);
    QCOMPARE(bar.spinMaximum(), 90.0);
    bar.growRangeLater(100);
    bar.resetRange();
    // The tick comes after the reset on purpose: a count of 100 still waiting would grow the range
    // again here.
    KvlFrameClock::instance()->tick();
    QCOMPARE(bar.maximum(), 0);
    QCOMPARE(bar.spinMaximum(), 0.0);
    // A bar deleted before the frame is not touched by it.
    auto *gone = new CSpectrScrollBar(Qt::Horizontal, &page);
    gone->growRangeLater(10);
    delete gone;
    // The frame clock outlives the bar, so this tick would reach a deleted object if the bar's
    // request were still registered.
    KvlFrameClock::instance()->tick();
}

void TestPlotGrid::scrollBarRepaintsWhatMoves_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("count");   // grown to, following the newest; -1: the value moves instead
    QTest::addColumn<int>("painted"); // 0 nothing, 1 within the handle's old and new places, 2 the bar
    // In a range this long the handle already has the style's shortest length, and with the value
    // at 0 it stays at the right end, so one more step moves nothing on screen.
    QTest::newRow("long range grows: the handle stays at its shortest") << 5000 << 5001 << 0;
    QTest::newRow("long range grows by many") << 5000 << 6000 << 0;
    QTest::newRow("short range grows: the handle shrinks") << 20 << 21 << 1;
    QTest::newRow("short range grows by many") << 20 << 200 << 1;
    QTest::newRow("the value leaves the end") << 5000 << -1 << 2;
    // With an empty range the handle fills the groove, so the first step changes the whole bar.
    QTest::newRow("from empty") << 0 << 1 << 2;
}

// A change of the range or the value repaints what it moves of the bar, and only that; either way the
// window shows what a paint of the whole bar now shows.
void TestPlotGrid::scrollBarRepaintsWhatMoves()
{
    QFETCH(int, before);
    QFETCH(int, count);
    QFETCH(int, painted);
    QWidget page;
    page.resize(420, 60);
    auto *bar = new CSpectrScrollBar(Qt::Horizontal, &page);
    bar->setGeometry(0, 0, 400, 18);
    bar->spinBox()->move(0, 22); // beside the bar, as the page places it: its repaints are its own
    // A plain widget clear of the bar's rectangle. Updating it brings a paint of the window
    // without asking for one of the bar, so a paint event of the bar means that the bar itself
    // asked.
    auto *sentinel = new QWidget(&page);
    sentinel->setGeometry(300, 40, 10, 10);
    PaintLog paints;
    // The filter goes in before the page is shown, so the first paint is counted as well.
    bar->installEventFilter(&paints);
    sentinel->installEventFilter(&paints);
    bar->setStep(1.0);
    if (before)
        bar->growRange(before, true);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Whatever waits to be painted is painted with the sentinel's next paint (one update of the window).
    auto settle = [&] {
        const int sentinelPaints = paints.count(sentinel);
        sentinel->update();
        QTRY_VERIFY(paints.count(sentinel) > sentinelPaints);
    };
    // Grabs what the window really shows. Rendering the bar into an image would paint it afresh
    // and hide pixels that a partial repaint had left stale. The fixed pixel format makes two
    // grabs directly comparable.
    auto screen = [&] {
        return page.screen()
            ->grabWindow(page.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32)
            .copy(bar->geometry());
    };
    // The paints caused by showing the page have to be over before the count and the picture are
    // taken, or they would be put down to the change under test.
    settle();
    const int barPaints = paints.count(bar);
    QVERIFY(barPaints > 0);
    const QImage old = screen();
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    // Reads the bar's state anew on each call, so the same lambda gives the handle's rectangle
    // before and after the change.
    auto handle = [&] {
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    };
    const QRect handleBefore = handle();
    if (count < 0)
        bar->setValue(bar->maximum() / 2);
    else
        bar->growRange(count, true);
    settle();
    // Compares two yes-or-no values: the bar got a paint event exactly when the row expects one.
    // How much was painted is checked below.
    QCOMPARE(paints.count(bar) > barPaints, painted > 0);
    if (painted == 1) {
        // Around the handle's places, not the whole bar.
        const QRect handles = handleBefore | handle();
        const QRect region = paints.last(bar).boundingRect();
        QVERIFY(handle() != handleBefore);
        // The repainted region must cover both the old and the new place of the handle, or remains
        // of the old one could stay behind. It must also be narrower than 200 px, half of the
        // bar's 400.
        QVERIFY2(region.contains(handles) && region.width() < bar->width() / 2,
                 qPrintable(QDebug::toString(region)));
    } else if (painted == 2) {
        QCOMPARE(paints.last(bar), QRegion(bar->rect()));
    }
    const QImage shown = screen();
    QCOMPARE(shown != old, painted > 0);
    // A full repaint must give the same picture as the partial one. A difference would mean that
    // the change had left some part of the bar out of date.
    bar->repaint();
    QCOMPARE(screen(), shown);
}

// Where the style puts a part of the bar, as the bar itself asks for it.
static QRect scrollBarPart(const QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    // Has to be passed on, since the bar is inverted: without it the style would put the handle
    // for value 0 at the left end. The maximum, value and page step likewise decide where the
    // handle sits and how long it is.
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

void TestPlotGrid::scrollBarLook_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("enabled");
    // Each state is drawn in both themes, which makes ten rows; the theme's name goes into the
    // row's name to keep the rows apart.
    for (GuiRender::Theme theme : {GuiRender::Theme::Light, GuiRender::Theme::Dark}) {
        const char *name = GuiRender::themeName(theme);
        QTest::addRow("%s, newest data, long range", name) << int(theme) << 5000 << 0 << true;
        QTest::addRow("%s, oldest data, short range", name) << int(theme) << 20 << 20 << true;
        QTest::addRow("%s, in the middle", name) << int(theme) << 100 << 30 << true;
        QTest::addRow("%s, empty range", name) << int(theme) << 0 << 0 << true;
        QTest::addRow("%s, disabled", name) << int(theme) << 100 << 70 << false;
    }
}

// What a user sees of the bar: the groove, the handle where the value puts it (the newest data at the
// right end), the arrows, each in the colours the palette gives, greyed while disabled.
void TestPlotGrid::scrollBarLook()
{
    QFETCH(int, theme);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(bool, enabled);
    QWidget page;
    GuiRender::applyTheme(&page, GuiRender::Theme(theme));
    auto *bar = new CSpectrScrollBar(Qt::Horizontal, &page);
    bar->setGeometry(0, 0, 400, 18);
    page.resize(400, 18);
    bar->setRangeMaximum(maximum, true);
    bar->setValue(value);
    bar->setEnabled(enabled);
    const QString name = QStringLiteral("CSpectrScrollBar-%1-%2-%3-%4")
                             .arg(QLatin1String(GuiRender::themeName(GuiRender::Theme(theme))))
                             .arg(maximum)
                             .arg(value)
                             .arg(enabled ? "enabled" : "disabled");
    const QImage image = GuiRender::render(bar, name);
    const CSpectrScrollBar::Colours colours = CSpectrScrollBar::colours(bar->palette(), enabled);
    // The pixel checks below tell handle, outline and groove apart by colour, so they prove
    // something only if these colours differ.
    QVERIFY(colours.handle.rgb() != colours.groove.rgb());
    QVERIFY(colours.outline.rgb() != colours.groove.rgb());
    QCOMPARE(colours.arrow,
             bar->palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));

    const QRect handle = scrollBarPart(bar, QStyle::SC_ScrollBarSlider);
    const QRect groove = scrollBarPart(bar, QStyle::SC_ScrollBarGroove);
    QVERIFY(groove.contains(handle));
    QCOMPARE(image.pixel(handle.center()), colours.handle.rgb());
    QCOMPARE(image.pixel(handle.topLeft()), colours.outline.rgb());
    QCOMPARE(image.pixel(handle.bottomRight()), colours.outline.rgb());
    // The handle stands where the value is: the newest data (value 0) at the right end.
    const double fromLeft = maximum > 0 ? double(maximum - value) / maximum : 0.0;
    // The handle's centre travels over the groove's width less the handle's own, starting half a
    // handle from the left. The check below allows 2 px for the rounding to whole pixels.
    const double expected
        = groove.left() + handle.width() / 2.0 + fromLeft * (groove.width() - handle.width());
    QVERIFY2(std::abs(handle.center().x() - expected) <= 2.0,
             qPrintable(QStringLiteral("%1 vs %2").arg(handle.center().x()).arg(expected)));
    // The groove is seen beside the handle unless the handle fills it.
    if (handle.width() < groove.width() - 4) {
        // Takes the side of the handle with more free groove and reads one pixel in from that end.
        // At value 0 the handle stands at the right, so the left end is read.
        const int x = handle.left() - groove.left() > groove.right() - handle.right() ? groove.left() + 1
                                                                                      : groove.right() - 1;
        QCOMPARE(image.pixel(x, groove.center().y()), colours.groove.rgb());
    } else {
        QCOMPARE(maximum, 0);
    }
    for (QStyle::SubControl part : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
        const QRect arrow = scrollBarPart(bar, part);
        QVERIFY(!arrow.isEmpty());
        // An arrow's exact pixels depend on how it is drawn, so it is enough that its colour
        // occurs within the button. Going through rgb() drops the alpha, as the rendered pixels
        // are compared as opaque.
        QVERIFY(GuiRender::holdsColour(image, arrow, QColor(colours.arrow.rgb())));
        QCOMPARE(image.pixel(arrow.topLeft()), colours.outline.rgb());
    }
}

// A drag of the handle moves the value as the style's own bar does, and the handle looks pressed until
// the button comes up.
void TestPlotGrid::scrollBarDragLook()
{
    QWidget page;
    GuiRender::applyTheme(&page, GuiRender::Theme::Dark);
    auto *bar = new CSpectrScrollBar(Qt::Horizontal, &page);
    bar->setGeometry(0, 0, 400, 18);
    page.resize(400, 18);
    bar->setRangeMaximum(100, true);
    // The mouse events below go to a shown page, so its exposure is waited for first.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const CSpectrScrollBar::Colours colours = CSpectrScrollBar::colours(bar->palette(), true);
    const QRect handle = scrollBarPart(bar, QStyle::SC_ScrollBarSlider);
    QCOMPARE(bar->value(), 0);
    QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
    QVERIFY(bar->isSliderDown());
    QCOMPARE(GuiRender::render(bar, QStringLiteral("CSpectrScrollBar-dark-pressed")).pixel(handle.center()),
             colours.pressed.rgb());
    // The handle starts at the right end. Its travel is shorter than the bar's 400 px, so 100 px
    // to the left is more than a quarter of the 100 steps; the check for over 20 leaves some room.
    const QPoint to = handle.center() - QPoint(100, 0);
    // A move has no button of its own, but it has to report the left button as still held, or the
    // scroll bar wouldn't take it as a drag.
    QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    QVERIFY(!bar->isSliderDown());
    QVERIFY2(bar->value() > 20, qPrintable(QString::number(bar->value()))); // dragged left: back in time
    // The handle has moved, so its place is asked for again. At the old centre the picture could
    // show the groove.
    const QRect now = scrollBarPart(bar, QStyle::SC_ScrollBarSlider);
    QCOMPARE(GuiRender::render(bar, QStringLiteral("CSpectrScrollBar-dark-dragged")).pixel(now.center()),
             colours.handle.rgb());
}

void TestPlotGrid::scrollBarStepKept_data()
{
    QTest::addColumn<double>("refused");
    // The step is a divisor when a time is turned into a bar value, so zero, infinity or NaN would
    // give no usable integer, and a negative step would turn the time axis round.
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -0.25;
    QTest::newRow("infinite") << qInf();
    QTest::newRow("not a number") << qQNaN();
}

void TestPlotGrid::scrollBarStepKept()
{
    QFETCH(double, refused);
    QWidget page;
    CSpectrScrollBar bar(Qt::Horizontal, &page);
    bar.setStep(0.25);
    // A refused step leaves the earlier 0.25 in force; it is neither clamped nor reset.
    bar.setStep(refused);
    QCOMPARE(bar.step(), 0.25);
    bar.growRange(40, true);
    // 3.3 s divided by the step of 0.25 s is 13.2 steps from the start. 40 - 13.2 + 0.4999 is
    // 27.2999, cut to 27.
    bar.spinBox()->setValue(3.3);
    QCOMPARE(bar.value(), 27); // 40 - 13.2 + 0.4999, an ordinary integer
}

void TestPlotGrid::scrollTimeAndOrigin()
{
    QWidget page;
    CSpectrScrollBar bar(Qt::Horizontal, &page);
    bar.setRangeMaximum(100, true);
    bar.spinBox()->setValue(80);
    // With a range of 100 and the box at 80, a time within the range gives the box's own 80, while
    // 120, past the end, gives 100.
    QCOMPARE(bar.scrollTime(90), 80.0);
    QCOMPARE(bar.scrollTime(120), 100.0);

    bar.setRangeMaximum(50, true);
    bar.resetOrigin(true);
    // Resetting with true gives the range as a negative origin, here -50. Setting the range to 60
    // then makes the origin 60, and a reset with false leaves it at that.
    QCOMPARE(bar.origin(), -50.0);
    bar.setRangeMaximum(60, true);
    QCOMPARE(bar.origin(), 60.0);
    bar.resetOrigin(false);
    QCOMPARE(bar.origin(), 60.0);
    bar.setLastTime(QDateTime::fromSecsSinceEpoch(1700000000));
    QCOMPARE(bar.lastTime(), 1700000000);

    // The spin box is a child of the page, so the bar has to pass its own visibility on. The page
    // is never shown here, so isVisible would be false in both cases; isHidden tells an explicit
    // hide from a parent that isn't shown.
    bar.setVisible(false);
    QVERIFY(bar.spinBox()->isHidden());
    bar.setVisible(true);
    QVERIFY(!bar.spinBox()->isHidden());
}

void TestPlotGrid::spinBoxSize_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("barHeight");
    QTest::addColumn<QSize>("size");
    // 76.8 is 4 % of 1920 and is raised to the minimum width of 90. For 2560 the same share is
    // 102.4, cut to 102.
    QTest::newRow("1920 wide: 76.8 is below 90") << 1920 << 20 << QSize(90, 26);
    QTest::newRow("2560 wide") << 2560 << 20 << QSize(102, 26);
    QTest::newRow("tall bar") << 1920 << 50 << QSize(90, 35);
}

void TestPlotGrid::spinBoxSize()
{
    QFETCH(int, screenWidth);
    QFETCH(int, barHeight);
    QFETCH(QSize, size);
    // The screen width is passed in as a plain number, so sizes for screens other than the one
    // running the test can be checked.
    QCOMPARE(CSpectrScrollBar::spinBoxSize(screenWidth, barHeight), size);
}

void TestPlotGrid::labelHintsAndPaint()
{
    CChartVerticalLabel label(QStringLiteral("#1234"), nullptr, true);
    QLabel plain(QStringLiteral("#1234"));
    // The vertical label must ask for what a plain label with the same text asks for, with width
    // and height swapped; otherwise a layout would reserve the space the wrong way round.
    QCOMPARE(label.sizeHint(), plain.sizeHint().transposed());
    QCOMPARE(label.minimumSizeHint(), plain.minimumSizeHint().transposed());
    // A vertical caption reads downwards: its text runs along the label's height.
    const QRect ink = labelInk(label, QSize(22, 120), QStringLiteral("CChartVerticalLabel-vertical"));
    QVERIFY(ink.height() > 2 * ink.width());
    // The label is 120 px high, so centred text has its middle near row 60. The tolerance covers
    // the uneven space above and below the letters.
    QVERIFY(qAbs(ink.center().y() - 60) < 6);
}

// A caption longer than its plot is high, and the run of several devices' boxes, stay inside the label.
void TestPlotGrid::longCaptionStaysInside_data()
{
    QTest::addColumn<int>("devices");
    QTest::newRow("one device") << 1;
    QTest::newRow("three devices") << 3;
}

void TestPlotGrid::longCaptionStaysInside()
{
    QFETCH(int, devices);
    CChartVerticalLabel label(QStringLiteral("#12345  Sync Out"), nullptr, true);
    // The condition on devices keeps the colour map empty for a single device, so that row tests
    // the plain caption. With three, the serials 101 to 103 each get an entry, through the
    // reference that devColors() returns.
    for (int i = 0; i < devices && devices > 1; ++i)
        label.devColors()[HylDeviceId(HylDeviceType(68), uint16_t(101 + i))] = QColor(Qt::green);
    const QRect ink
        = labelInk(label, QSize(22, 72), QStringLiteral("CChartVerticalLabel-long-%1").arg(devices));
    // With no ink the rectangle would be null and its edges would say nothing about the caption.
    QVERIFY(!ink.isEmpty());
    // Nothing reaches the ends: a cut caption would run into both.
    QVERIFY2(ink.top() > 0 && ink.bottom() < label.height() - 1,
             qPrintable(QStringLiteral("%1..%2").arg(ink.top()).arg(ink.bottom())));
}

void TestPlotGrid::fixedContainerSize_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("size");
    // Here 300 px come off each side: 1920 - 300 = 1620 and 1080 - 300 = 780.
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QSize(1620, 780);
    // The width still loses 300, but the height doesn't: 768 - 300 would be 468, and 564 is
    // expected. The portrait row shows the same for a narrow width, with 793 in place of 780.
    QTest::newRow("1366 x 768") << QSize(1366, 768) << QSize(1066, 564);
    QTest::newRow("portrait 1080 x 1920") << QSize(1080, 1920) << QSize(793, 1620);
}

void TestPlotGrid::fixedContainerSize()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, size);
    QCOMPARE(CModelChartPlotGridWidget::fixedContainerSize(screen), size);
}

void TestPlotGrid::placementOrder_data()
{
    QTest::addColumn<int>("grouping");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("by channel") << 0
                                << QStringList{"#1234 RMSGraph", "#1234 IMPPAGraph", "#5678 RMSGraph",
                                               "#5678 IMPPAGraph"};
    QTest::newRow("by plot type") << 1
                                  << QStringList{"#1234 RMSGraph", "#5678 RMSGraph", "#1234 IMPPAGraph",
                                                 "#5678 IMPPAGraph"};
}

void TestPlotGrid::placementOrder()
{
    QFETCH(int, grouping);
    QFETCH(QStringList, captions);
    CModelChartPlotGridWidget grid(nullptr, true);
    // The impulse plot is added before the statistics plot, yet the expected captions list
    // RMSGraph first. The placement thus has to come from the grid's own order of kinds and not
    // from the order of the addPlot calls.
    for (const HylDeviceId &devId : {kDevA, kDevB}) {
        auto *imp = new KvlImpPlotMPA(7200, 10, 60, 12800, false, CChartsSettings(), true);
        imp->setDevId(devId);
        grid.addPlot(devId, KvlPlotImpMPA, imp, nullptr);
        grid.addPlot(devId, KvlPlotWavStats, statsPlot(devId), nullptr);
    }
    grid.setDevices({kDevA, kDevB});
    grid.setPlotGroupMode(grouping);
    grid.rebuildLayout();
    QStringList placed;
    for (QWidget *container : grid.containers())
        placed << labelOf(container)->text() + QLatin1Char(' ') + container->accessibleName();
    QCOMPARE(placed, captions);
    // A device or a kind left out of the lists is not placed.
    grid.setPlotTypeOrder({KvlPlotImpMPA});
    grid.setDevices({kDevB});
    grid.rebuildLayout();
    QCOMPARE(containerNames(grid), QStringList{"IMPPAGraph"});
}

void TestPlotGrid::containerNamesAndLabels()
{
    // A global that the grid's colours depend on; the style sheets expected below are those for 2.
    // It is set to 1 at the end for the tests that follow.
    colorTheme = 2;
    CModelChartPlotGridWidget grid(nullptr, false);
    grid.addPlot(kDevA, KvlPlotFFT, spectrumPlot({kDevA}), nullptr);
    grid.addPlot(kDevA, KvlPlotOctave, new KvlOctavePlot(Qt::AlignLeft), nullptr);
    grid.addPlot(kDevB, KvlPlotFFT, spectrumPlot({kDevA, kDevB, kDevC}), nullptr);
    // A null plot is accepted and still gets a container with a caption, under the general name
    // wdgGraph.
    grid.addPlot(kDevB, KvlPlotWave, nullptr, nullptr);
    grid.setDevices({kDevA, kDevB});
    grid.rebuildLayout();
    QCOMPARE(containerNames(grid), (QStringList{"FFTGraph", "wdgGraph", "FFTMultipleGraph", "wdgGraph"}));
    const QList<QWidget *> containers = grid.containers();
    QCOMPARE(labelOf(containers[0])->text(), QStringLiteral("#1234"));
    QCOMPARE(labelOf(containers[1])->text(), QStringLiteral("#1234"));
    // Three devices' serial numbers, in device order, each with its comma.
    QCOMPARE(labelOf(containers[2])->text(), QStringLiteral("1234, 4321, 5678, "));
    QCOMPARE(labelOf(containers[2])->devColors().size(), std::size_t(3));
    CChartVerticalLabel *label = labelOf(containers[3]);
    QCOMPARE(label->accessibleName(), QStringLiteral("widgetPanel"));
    QCOMPARE(label->styleSheet(), QStringLiteral("background: #404040"));
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(label->height(), 22);
    QVERIFY(!label->isVertical());
    QCOMPARE(containers[3]->styleSheet(), QStringLiteral("background: rgb(55, 55, 77);"));
    colorTheme = 1;
}

void TestPlotGrid::registration()
{
    CModelChartPlotGridWidget grid(nullptr, false);
    // The guarded pointer turns null when the grid deletes the plot, which is how the removal is
    // checked further down.
    QPointer<KvlWavStatsPlot> first = statsPlot(kDevA);
    auto *axis = new KvlTimeScaleWidget;
    grid.addPlot(kDevA, KvlPlotWavStats, first, axis);
    QCOMPARE(grid.timeScaleOf(first), axis);
    // The grid is going to refuse this plot, so it stays with the test, and the unique_ptr frees
    // it.
    std::unique_ptr<KvlWavStatsPlot> second(statsPlot(kDevA));
    LogCapture log;
    grid.addPlot(kDevA, KvlPlotWavStats, second.get(), nullptr);
    QVERIFY(log.has(KvlLogLevel::Warning, "chart",
                    "tried to overwrite the existing plot \"" + kDevA.friendlyName() + "\" 4"));
    QCOMPARE(grid.plots().at(kDevA).at(KvlPlotWavStats).data(), first.data());
    // A time axis given with a third-octave plot is not taken.
    auto *octave = new KvlOctavePlot(Qt::AlignLeft);
    // A time axis that isn't taken stays with the caller as well, hence the unique_ptr.
    std::unique_ptr<KvlTimeScaleWidget> unused(new KvlTimeScaleWidget);
    grid.addPlot(kDevA, KvlPlotOctave, octave, unused.get());
    QVERIFY(!grid.timeScaleOf(octave));
    // Removing another widget leaves the entry; removing the plot drops it with its time axis.
    grid.removePlot(kDevA, KvlPlotWavStats, second.get());
    QCOMPARE(grid.plots().at(kDevA).at(KvlPlotWavStats).data(), first.data());
    QPointer<KvlTimeScaleWidget> guardedAxis = axis;
    grid.removePlot(kDevA, KvlPlotWavStats, first);
    QVERIFY(!grid.plots().at(kDevA).count(KvlPlotWavStats));
    // The grid deletes the plot and its axis through deferred deletion. No event loop returns
    // inside a test, so these events are sent by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(!guardedAxis);
    // The plot is deleted behind the grid's back, so clear() and rebuildLayout() must also cope
    // with an entry whose widget has gone.
    delete octave;
    grid.clear();
    grid.rebuildLayout();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(grid.plots().empty());
    QCOMPARE(grid.count(), 0);
}

void TestPlotGrid::sizeModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("stretches");
    QTest::addColumn<int>("minimumHeight");
    QTest::newRow("expand") << 1 << false << QList<int>{300, 300, 300} << QList<int>{0, 0, 0} << 900;
    QTest::newRow("expand with a multi-device spectrum")
        << 1 << true << QList<int>{300, 300, 150, 300} << QList<int>{0, 1, 0} << 1050;
    QTest::newRow("shrink to fit") << 0 << false << QList<int>{150, 150, 150} << QList<int>{0, 0, 0} << 450;
    // Shrinking uses 150 throughout, so the four entries make 600. The extra room for the spectrum
    // comes from its container's stretch of 2, where the other two have 0.
    QTest::newRow("shrink with a multi-device spectrum")
        << 0 << true << QList<int>{150, 150, 150, 150} << QList<int>{0, 2, 0} << 600;
}

void TestPlotGrid::sizeModes()
{
    QFETCH(int, mode);
    QFETCH(bool, multi);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, stretches);
    QFETCH(int, minimumHeight);
    CModelChartPlotGridWidget grid(nullptr, true);
    grid.addPlot(kDevA, KvlPlotWavStats, statsPlot(kDevA), nullptr);
    grid.addPlot(kDevA, KvlPlotFFT,
                 spectrumPlot(multi ? QList<HylDeviceId>{kDevA, kDevB} : QList<HylDeviceId>{kDevA}), nullptr);
    // A kind without a widget takes its place in the sizes and stretches just like the others.
    grid.addPlot(kDevA, KvlPlotWave, nullptr, nullptr);
    grid.setDevices({kDevA});
    grid.setPlotSizeMode(mode);
    grid.rebuildLayout();
    QCOMPARE(grid.minimumSize(), QSize(150, minimumHeight));
    QList<int> found;
    for (QWidget *container : grid.containers())
        found << container->sizePolicy().verticalStretch();
    QCOMPARE(found, stretches);
    QCOMPARE(grid.lastSizes(), sizes);
    QWidget *fft = grid.plots().at(kDevA).at(KvlPlotFFT);
    QCOMPARE(fft->sizePolicy().verticalStretch(), multi ? 6 : 1);
    QCOMPARE(fft->sizePolicy().verticalPolicy(),
             mode == 1 ? QSizePolicy::MinimumExpanding : QSizePolicy::Expanding);
    QCOMPARE(fft->minimumSize(), QSize(150, 150));

    // Maximum expand: containers and plots of the fixed height from the screen.
    grid.setPlotSizeMode(2);
    grid.adjustPlotSizes();
    const int H
        = CModelChartPlotGridWidget::fixedContainerSize(QGuiApplication::primaryScreen()->geometry().size())
              .height();
    for (QWidget *container : grid.containers())
        QCOMPARE(container->maximumHeight(), H);
    QCOMPARE(fft->maximumHeight(), H);
}

void TestPlotGrid::timeAxisPlacement()
{
    for (bool vertical : {false, true}) {
        CModelChartPlotGridWidget grid(nullptr, vertical);
        auto *plot = statsPlot(kDevA);
        QPointer<KvlTimeScaleWidget> axis = new KvlTimeScaleWidget;
        grid.addPlot(kDevA, KvlPlotWavStats, plot, axis);
        grid.setDevices({kDevA});
        grid.rebuildLayout();
        QWidget *container = grid.containers().value(0);
        QVERIFY(container);
        if (vertical) {
            QVERIFY(!container->isAncestorOf(axis));
            // A vertical grid doesn't put the axis into the container, so nothing there would
            // delete it and the test does so itself.
            delete axis.data();
            continue;
        }
        QVERIFY(container->isAncestorOf(axis));
        QCOMPARE(axis->plot(), plot);
        QCOMPARE(axis->height(), 35);
        QCOMPARE(axis->minimumWidth(), 50);
        // The colours belong to the colorTheme in force, which the earlier test that changed it
        // set back to 1 at its end.
        QCOMPARE(axis->styleSheet(), QStringLiteral("background: rgb(55, 55, 77);color: rgb(255, 255, 222)"));
        // Deleted with its plot.
        delete plot;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!axis);
        QVERIFY(!grid.timeScaleOf(plot));
    }
}

void TestPlotGrid::rebuildAfterDeviceLeft()
{
    CModelChartPlotGridWidget grid(nullptr, false);
    QPointer<KvlWavStatsPlot> a = statsPlot(kDevA);
    QPointer<KvlWavStatsPlot> b = statsPlot(kDevB);
    QPointer<KvlTimeScaleWidget> axisA = new KvlTimeScaleWidget;
    grid.addPlot(kDevA, KvlPlotWavStats, a, axisA);
    grid.addPlot(kDevB, KvlPlotWavStats, b, nullptr);
    grid.setDevices({kDevA, kDevB});
    grid.rebuildLayout();
    // Clears away what the first rebuild left for deletion, so that the deletions checked below
    // stem from the second one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    grid.setDevices({kDevA});
    grid.rebuildLayout();
    // Before the event loop runs, A already sits in its new container.
    QVERIFY(grid.containers().value(0)->isAncestorOf(a));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(a);
    QVERIFY(axisA);
    // B was not placed again, so it stayed in its old container and was deleted with it. The
    // grid's entry for B remains, but its guarded pointer is null.
    QVERIFY(!b);
    QVERIFY(grid.plots().at(kDevB).at(KvlPlotWavStats).isNull());
    QCOMPARE(grid.count(), 1);
    QCOMPARE(containerNames(grid), QStringList{"RMSGraph"});
    // The next rebuild still runs over the null entry.
    grid.setDevices({kDevA, kDevB});
    grid.rebuildLayout();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // B is listed again while its plot is gone, so it gets the same general container as a kind
    // registered with a null plot.
    QCOMPARE(containerNames(grid), (QStringList{"RMSGraph", "wdgGraph"}));
}

void TestPlotGrid::renderHorizontalGrid()
{
    colorTheme = 2;
    CModelChartPlotGridWidget grid(nullptr, false);
    GuiRender::applyTheme(&grid, GuiRender::Theme::Dark);
    // A spectrogram of 60 s at 80 ms records up to 6400 Hz, with its time axis under it.
    auto *spectrogram = new KvlSpectrumPlot(60, 0.08, 6400, 410);
    spectrogram->setDevId(kDevA);
    auto *timeAxis = new KvlTimeScaleWidget;
    grid.addPlot(kDevA, KvlPlotSpectrogram, spectrogram, timeAxis);
    KvlFFTPlot *spectrum = spectrumPlot({kDevA, kDevB, kDevC});
    grid.addPlot(kDevB, KvlPlotFFT, spectrum, nullptr);
    grid.setDevices({kDevA, kDevB});
    // The grid is given its size and shown before the rebuild, so the new containers are laid out
    // at the real width of 1620 px.
    grid.resize(1620, 420);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.rebuildLayout();
    // The old containers are deleted first and the remaining events handled after that, so the
    // picture holds just the new layout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    const QImage image = GuiRender::render(&grid, QStringLiteral("CModelChartPlotGridWidget"));
    QVERIFY(!GuiRender::isBlank(image));
    QVERIFY(grid.containers().value(0)->isAncestorOf(spectrogram));
    QVERIFY(grid.containers().value(0)->isAncestorOf(timeAxis));

    // The caption of the spectrum plot: three boxes of the curves' colours, in device order, 5 px apart.
    CChartVerticalLabel *label = labelOf(grid.containers().value(1));
    QVERIFY(label);
    // The picture is of the whole grid, so the label's corner is translated into grid coordinates
    // before its pixels are read.
    const QPoint origin = label->mapTo(&grid, QPoint(0, 0));
    std::vector<QColor> colours;
    // The expected colours are taken from the plot itself, in the order of its curves, so the test
    // holds for whatever colours the curves are given.
    for (const auto &[devId, curve] : spectrum->plotCurves())
        colours.push_back(curve.color);
    QCOMPARE(colours.size(), std::size_t(3));
    // Runs of each box colour along the middle row of the caption, left to right.
    QList<std::pair<int, int>> runs; // (first column, last column) per box in order found
    QList<int> order;
    for (int x = origin.x(); x < origin.x() + label->width(); ++x) {
        for (int i = 0; i < 3; ++i) {
            if (image.pixelColor(x, origin.y() + 1) == colours[size_t(i)]) {
                // A pixel extends the last run if it has the same colour and directly follows it;
                // otherwise it starts a new run. A box broken by a gap would thus appear twice in
                // the order and fail the comparison below.
                if (!order.isEmpty() && order.last() == i && runs.last().second == x - 1) {
                    runs.last().second = x;
                } else {
                    order << i;
                    runs << std::make_pair(x, x);
                }
            }
        }
    }
    // This also makes sure that there are exactly three runs before the lines below index into
    // them, as a failed comparison leaves the test.
    QCOMPARE(order, (QList<int>{0, 1, 2}));
    // The columns strictly between two boxes: if one ended at column 14 and the next began at 20,
    // this would be 20 - 14 - 1 = 5.
    QCOMPARE(runs[1].first - runs[0].second - 1, 5);
    QCOMPARE(runs[2].first - runs[1].second - 1, 5);
    colorTheme = 1;
}

QTEST_MAIN(TestPlotGrid)
#include "tst_plotgrid.moc"
