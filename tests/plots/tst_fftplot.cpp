#include <cmath>

#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CFrequencyScaleDraw.h"
#include "plots/CKvlSplineGraph.h"
#include "plots/KvlCustomPlot.h"
#include "plots/KvlFFTPlot.h"
#include "qtcommon/devicelink/KvlBeep.h"

namespace {

const HylDeviceId kDevA(HylDeviceType(5), 101);
const HylDeviceId kDevB(HylDeviceType(5), 102);

// -180 - (-170): raw levels are shown 10 dB lower.
const KvlDataScale kScale = PlotTest::dataScale(-180.0f, -170.0f, 0.0f, 1);

std::shared_ptr<HylEventKeyChunk> key(int64_t time, uint8_t reserved0 = 0, uint8_t reserved1 = 0)
{
    auto *record = new stKEY_CHUNK_V1;
    record->timeStamp = int32_t(time);
    record->reserved[0] = reserved0;
    record->reserved[1] = reserved1;
    return std::make_shared<HylEventKeyChunkV1>(record);
}

// A spectrum of one-byte bins as a device's stream delivers it.
std::shared_ptr<HylStreamDataPayload> spectrum(int64_t time, const std::vector<uint8_t> &bins,
                                               bool filtered = false)
{
    auto chunk = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(1), uint8_t(0x81), uint16_t(bins.size()),
                                                        uint32_t(bins.size()), false);
    std::copy(bins.begin(), bins.end(), chunk->data().get());
    chunk->setNoiseFiltered(filtered);
    auto payload = std::make_shared<HylStreamDataPayload>(key(time), chunk);
    payload->m_streamType = HylStreamSpectrum;
    return payload;
}

std::shared_ptr<HylStreamDataPayload> flat(int64_t time, uint8_t raw, unsigned bins = 400)
{
    return spectrum(time, std::vector<uint8_t>(bins, raw));
}

// A spectrum computed on the computer: double levels.
std::shared_ptr<HylStreamDataPayload> doubles(int64_t time, const std::vector<double> &levels)
{
    auto chunk = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(1), uint8_t(0x81), uint16_t(0),
                                                        uint32_t(0), false);
    chunk->ResetD(uint32_t(levels.size()));
    std::copy(levels.begin(), levels.end(), chunk->dData().get());
    auto payload = std::make_shared<HylStreamDataPayload>(key(time), chunk);
    payload->m_streamType = HylStreamSpectrumScan;
    return payload;
}

// A device's epoch-stream record about its trigger `number` (1-based) in `state`.
std::shared_ptr<HylStreamDataPayload> epoch(uint8_t number, uint8_t state)
{
    auto chunk
        = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(0), uint8_t(0), uint16_t(0), uint32_t(0), false);
    auto payload = std::make_shared<HylStreamDataPayload>(key(50, number, state), chunk);
    payload->m_streamType = HylStreamEpoch;
    return payload;
}

std::shared_ptr<HylStatusDataPayload> statusFrame(const std::vector<uint8_t> &states)
{
    auto *record = new stTRIG_CHUNK_V0;
    record->numTrigs = uint8_t(states.size());
    std::copy(states.begin(), states.end(), record->state);
    return std::make_shared<HylStatusDataPayload>(std::make_shared<HylStreamTrigStatusChunkV0>(record),
                                                  nullptr, nullptr, nullptr);
}

// A level trigger on 1000 .. 1500 Hz.
std::shared_ptr<HylTrigger_5_6> levelTrigger(int num, TrigType kind, int16_t threshold = 100,
                                             int testType = 5, uint16_t duration = 0, uint16_t hold = 0)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(testType));
    t->setTrigNum(uint8_t(num));
    t->setEnabled(1);
    t->setDuration(duration);
    t->setEventHold(hold);
    t->setMinFreq(1000);
    t->setMaxFreq(1500);
    t->setThreshold(threshold);
    t->eventTrg().flag = kind;
    return t;
}

// A 4000 Hz plot of 400 bins of 10 Hz with the given devices on the same scale.
std::unique_ptr<KvlFFTPlot> fftPlot(std::initializer_list<HylDeviceId> devices = {kDevA})
{
    auto plot = std::make_unique<KvlFFTPlot>(4000.0, 10.0, 400);
    plot->setDevId(kDevA);
    for (const auto &dev : devices) {
        plot->addDevId(dev, 0.0, 4000, 10.0);
        plot->setDeviceScales(kScale, dev);
    }
    return plot;
}

std::shared_ptr<plotTrigger> onlyBand(const KvlFFTPlot &plot)
{
    const auto triggers = plot.plotTriggers();
    return triggers.size() == 1 ? triggers.begin()->second : nullptr;
}

// The regions of the paint events of the widgets it filters.
class PaintRegions : public QObject
{
public:
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

uint8_t shownState(const KvlFFTPlot &plot, int num, TrigType type, int serial)
{
    const auto t = plot.trigger(num, type, serial);
    return t ? plot.plotTriggers().at(t)->state : 255;
}

} // namespace

class TestFFTPlot : public QObject
{
    Q_OBJECT
private slots:
    void construction_data();
    void construction();
    void curvesAndPalette();
    void levelsFromPayloads();
    void redrawThrottle();
    void windowAndThinning();
    void autoScaleSuggestsTheDataRange();
    void bandGeometry_data();
    void bandGeometry();
    void programTriggerOverDevices();
    void bandsAndCurvesOnScreen_data();
    void bandsAndCurvesOnScreen();
    void curveFollowsItsLevels_data();
    void curveFollowsItsLevels();
    void sparseCurveByColumnsLooksStroked();
    void screenAfterPartialRepaints();
    void sparseCurvesLeaveNoTrace();
    void bandsRepaintWhereDrawn_data();
    void bandsRepaintWhereDrawn();
    void deviceTriggerReports();
    void checkAndReplaceTriggers();
    void alarmBeeps();
};

void TestFFTPlot::construction_data()
{
    QTest::addColumn<double>("maxFreq");
    QTest::addColumn<double>("binWidth");
    QTest::addColumn<unsigned>("bins");
    QTest::addColumn<unsigned>("expMaxFreq");
    QTest::addColumn<double>("expBinWidth");
    QTest::addColumn<unsigned>("drawPts");
    QTest::newRow("zero frequency and width") << 0.0 << 0.0 << 512u << 1000u << 1.0 << 512u;
    QTest::newRow("4096 bins thinned to 1500") << 24000.7 << 5.86 << 4096u << 24000u << 5.86 << 1500u;
}

void TestFFTPlot::construction()
{
    QFETCH(double, maxFreq);
    QFETCH(double, binWidth);
    QFETCH(unsigned, bins);
    KvlFFTPlot plot(maxFreq, binWidth, bins);
    QTEST(plot.maxFreq(), "expMaxFreq");
    QTEST(plot.binWidth(), "expBinWidth");
    QTEST(plot.maxDrawPts(), "drawPts");
    QCOMPARE(plot.plotType(), KvlPlotFFT);
    QCOMPARE(plot.canvas()->accessibleName(), QStringLiteral("blackBG"));
    // The fixed level axis: one step below the reference to six above, divided at the step.
    QCOMPARE(plot.canvas()->yAxis->range(), QCPRange(36, 120));
    QCOMPARE(plot.yScaleDraw()->majorTicks(), QVector<double>({36, 48, 60, 72, 84, 96, 108, 120}));
    QCOMPARE(plot.canvas()->xAxis->range(), QCPRange(0, plot.maxFreq()));
    // 0 reads "Hz" on either axis; other ticks keep the frequency labels.
    QCOMPARE(plot.yScaleDraw()->label(0.0), QStringLiteral("Hz"));
    QCOMPARE(plot.xScaleDraw()->label(0.0), QStringLiteral("Hz"));
}

void TestFFTPlot::curvesAndPalette()
{
    KvlFFTPlot plot(4000.0, 10.0, 400);
    plot.addDevId(kDevA, 0.0, 4000, 10.0);
    const QColor first = plot.crvPlot(kDevA)->color;
    QCOMPARE(first, QColor(0, 255, 255));
    plot.addDevId(kDevA, 0.0, 4000, 10.0);
    QCOMPARE(plot.plotCurves().size(), size_t(1));
    QCOMPARE(plot.crvPlot(kDevA)->color, first);
    for (uint16_t serial = 200; serial < 211; ++serial)
        plot.addDevId(HylDeviceId(HylDeviceType(5), serial), 0.0, 2000, 2.0);
    QCOMPARE(plot.crvPlot(HylDeviceId(HylDeviceType(5), 200))->color, QColor(255, 255, 0));
    // The twelfth device starts the palette again.
    QCOMPARE(plot.crvPlot(HylDeviceId(HylDeviceType(5), 210))->color, QColor(0, 255, 255));
    const plotCurve *narrow = plot.crvPlot(HylDeviceId(HylDeviceType(5), 200));
    QCOMPARE(narrow->freq[0], 1.0);
    QCOMPARE(narrow->freq[1], 3.0);
    QCOMPARE(narrow->freq[2], 5.0);
    // A device of a lower upper frequency leaves the plot's axis alone.
    QCOMPARE(plot.maxFreq(), 4000u);
    QCOMPARE(plot.binWidth(), 10.0);

    // A device's alias is shown as it stands, never as markup.
    HylDeviceId named(HylDeviceType(5), 300, KvlNetHostInfo(), "<b>Buoy</b>");
    plot.addDevId(named, 0.0, 8000, 20.0);
    QCOMPARE(plot.maxFreq(), 8000u);
    QCOMPARE(plot.binWidth(), 20.0);
    QCOMPARE(plot.plottableTitle(plot.crvPlot(named)->curve.get()).text,
             QString::fromStdString(named.friendlyName()));
    QVERIFY(plot.crvPlot(named)->curve->name().contains(QStringLiteral("<b>Buoy</b>")));
}

void TestFFTPlot::levelsFromPayloads()
{
    auto plot = fftPlot();
    plotCurve &curve = *plot->crvPlot(kDevA);
    plot->handleStreamData(flat(1, 100), kDevA);
    QCOMPARE(curve.level[0], 90.0);
    QCOMPARE(curve.level[399], 90.0);
    plot->handleStreamData(spectrum(2, std::vector<uint8_t>(400, 100), true), kDevA);
    QCOMPARE(curve.level[0], 100.0);

    std::vector<double> levels(400, 55.5);
    levels[7] = 80.25;
    plot->handleStreamData(doubles(3, levels), kDevA);
    QCOMPARE(curve.level[7], 70.25);
    QCOMPARE(curve.maxLevel, 70.25);
    QCOMPARE(curve.minLevel, 45.5);
    QCOMPARE(plot->maxY(), 70.25);
    QCOMPARE(plot->minY(), 45.5);

    // A spectrum without levels leaves the curve and its extremes as they were.
    plot->handleStreamData(doubles(4, {}), kDevA);
    plot->handleStreamData(spectrum(5, {}), kDevA);
    QCOMPARE(curve.level[7], 70.25);
    QCOMPARE(curve.maxLevel, 70.25);
    QCOMPARE(curve.minLevel, 45.5);

    // A longer spectrum is cut to the plot's bins; a shorter one updates only its first bins.
    plot->handleStreamData(flat(6, 30, 600), kDevA);
    QCOMPARE(curve.level[399], 20.0);
    plot->handleStreamData(flat(7, 60, 10), kDevA);
    QCOMPARE(curve.level[9], 50.0);
    QCOMPARE(curve.level[10], 20.0);

    // Other devices and stream kinds are dropped.
    plot->handleStreamData(flat(8, 200), kDevB);
    auto wave = flat(9, 200);
    wave->m_streamType = HylStreamWaveform;
    plot->handleStreamData(wave, kDevA);
    QCOMPARE(curve.level[0], 50.0);
}

void TestFFTPlot::redrawThrottle()
{
    qint64 now = 1000;
    auto single = fftPlot();
    single->setClock([&now] { return now; });
    const int singleBefore = single->redraws();
    for (int i = 0; i < 5; ++i, now += 100)
        single->handleStreamData(flat(i, 100), kDevA);
    // Every device has a new spectrum each time.
    QCOMPARE(single->redraws() - singleBefore, 5);

    now = 1000;
    auto pair = fftPlot({kDevA, kDevB});
    pair->setClock([&now] { return now; });
    const int pairBefore = pair->redraws();
    for (int i = 0; i < 9; ++i, now += 100)
        pair->handleStreamData(flat(i, 100), kDevA);
    // B stays silent: the first spectrum 250 ms after a redraw draws (1000, 1300, 1600).
    QCOMPARE(pair->redraws() - pairBefore, 3);
}

void TestFFTPlot::windowAndThinning()
{
    KvlFFTPlot plot(4096.0, 1.0, 4096);
    plot.addDevId(kDevA, 0.0, 4096, 1.0);
    plot.handleStreamData(flat(1, 100, 4096), kDevA);
    const auto graph = plot.crvPlot(kDevA)->curve;

    plot.zoomer()->zoom(QRectF(100, 36, 10, 84));
    // Bins 100 .. 110 are visible; one more on each side runs the line to the border.
    QCOMPARE(graph->data()->size(), 13);
    QCOMPARE(graph->data()->constBegin()->key, 99.5);
    QCOMPARE((graph->data()->constEnd() - 1)->key, 111.5);
    QCOMPARE(graph->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    QCOMPARE(graph->scatterStyle().size(), 5.0);

    plot.zoomer()->zoom(0);
    // All 4096 bins are visible: every third of them, no dots.
    QCOMPARE(graph->data()->size(), 1366);
    QCOMPARE((graph->data()->constBegin() + 1)->key, 3.5);
    QCOMPARE((graph->data()->constEnd() - 1)->key, 4095.5);
    QCOMPARE(graph->scatterStyle().shape(), QCPScatterStyle::ssNone);
}

void TestFFTPlot::autoScaleSuggestsTheDataRange()
{
    auto plot = fftPlot();
    QSignalSpy spy(plot.get(), &KvlFFTPlot::signalSpectrMinMaxChng);
    plot->setAutoScaleV(true);
    QCOMPARE(spy.count(), 0);
    plot->setAutoScaleV(false);
    std::vector<uint8_t> bins(400, 70);
    bins[0] = 50;  // 40 dB
    bins[5] = 100; // 90 dB
    plot->handleStreamData(spectrum(1, bins), kDevA);
    plot->handleStreamData(spectrum(2, bins), kDevA);
    QCOMPARE(spy.count(), 0);
    plot->setAutoScaleV(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), 39.0);
    QCOMPARE(spy.at(0).at(1).toDouble(), 91.0);
    QCOMPARE(spy.at(0).at(2).value<HylDeviceId>(), kDevA);
}

void TestFFTPlot::bandGeometry_data()
{
    QTest::addColumn<int>("testType");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("refType");
    QTest::addColumn<double>("levelRef");
    QTest::addColumn<double>("levelStep");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // The range 36 .. 120 widens to 32.4 .. 132 with a margin of 4.98.
    QTest::newRow("above threshold") << 5 << 100 << 1 << 48.0 << 12.0 << 100.0 << 132.0;
    QTest::newRow("edge closer than the margin") << 5 << 130 << 1 << 48.0 << 12.0 << 130.0 << 141.96;
    QTest::newRow("below threshold") << 6 << 50 << 1 << 48.0 << 12.0 << 32.4 << 50.0;
    QTest::newRow("reference type 2 shifts by the bin offset")
        << 5 << 100 << 2 << 48.0 << 12.0 << 90.0 << 132.0;
    // -120 .. -15 widens to -132 .. -13.5.
    QTest::newRow("negative range") << 6 << -125 << 1 << -105.0 << 15.0 << -132.0 << -125.0;
}

void TestFFTPlot::bandGeometry()
{
    QFETCH(int, testType);
    QFETCH(int, threshold);
    QFETCH(int, refType);
    QFETCH(double, levelRef);
    QFETCH(double, levelStep);
    KvlFFTPlot plot(4000.0, 10.0, 400);
    plot.setDeviceScale(PlotTest::dataScale(-180.0f, -170.0f, 10.0f, refType));
    plot.setLevelStep_dB(levelStep);
    plot.setLevelRef_dB(levelRef);
    const auto trigger = levelTrigger(0, TrigProgram, int16_t(threshold), testType);
    plot.setTriggers({trigger}, TrigProgram, 0);
    plot.rebuildTriggers();
    const auto pt = onlyBand(plot);
    QVERIFY(pt);
    QFETCH(double, low);
    QFETCH(double, high);
    const double shownLow = std::min(pt->bandPoints[1].y(), pt->baseLine);
    const double shownHigh = std::max(pt->bandPoints[1].y(), pt->baseLine);
    QVERIFY2(std::abs(shownLow - low) < 1e-3 && std::abs(shownHigh - high) < 1e-3,
             qPrintable(QStringLiteral("%1 .. %2").arg(shownLow).arg(shownHigh)));
    QCOMPARE(pt->bandPoints[0].x(), 1000.0);
    QCOMPARE(pt->bandPoints[2].x(), 1500.0);
    // The band item spans the same corners; the marker stands at the threshold corner.
    QCOMPARE(pt->band->topLeft->coords().x(), 1000.0);
    QVERIFY(std::abs(pt->band->bottomRight->coords().y() - low) < 1e-3);
    QVERIFY(std::abs(pt->band->topLeft->coords().y() - high) < 1e-3);
    QCPItemText *marker = plot.marker(plot.plotTriggers().begin()->first);
    QVERIFY(marker);
    QCOMPARE(marker->position->coords(), pt->bandPoints[1]);
    QCOMPARE(marker->text(), QStringLiteral("1, P"));
    QCOMPARE(marker->positionAlignment(), Qt::AlignLeft | (testType == 6 ? Qt::AlignTop : Qt::AlignBottom));
    // The plot evaluates against the threshold it draws, and never touches the caller's trigger.
    QCOMPARE(trigger->threshold(), int16_t(threshold));
}

void TestFFTPlot::programTriggerOverDevices()
{
    // Reference type 2 with a bin offset of 10: a 100 dB threshold stands and is tested at 90 dB.
    auto plot = fftPlot({kDevA, kDevB});
    const KvlDataScale shifted = PlotTest::dataScale(-180.0f, -170.0f, 10.0f, 2); // levels 20 dB below raw
    plot->setDeviceScales(shifted, kDevA);
    plot->setDeviceScales(shifted, kDevB);
    const auto given = levelTrigger(0, TrigProgram, 100, 5, 0, 5);
    plot->setTriggers({given}, TrigProgram, 0);
    const auto copy = plot->trigger(0, TrigProgram, 0);
    QVERIFY(copy && copy.get() != given.get());

    plot->handleStreamData(flat(10, 105), kDevA); // 85 dB: below 90
    QCOMPARE(shownState(*plot, 0, TrigProgram, 0), uint8_t(0));
    plot->handleStreamData(flat(11, 115), kDevA); // 95 dB: A active, B silent
    QCOMPARE(shownState(*plot, 0, TrigProgram, 0), uint8_t(2));
    plot->handleStreamData(flat(12, 60), kDevB);
    QCOMPARE(shownState(*plot, 0, TrigProgram, 0), uint8_t(2));
    plot->handleStreamData(flat(13, 60), kDevA); // A within its hold: post-event
    QCOMPARE(shownState(*plot, 0, TrigProgram, 0), uint8_t(3));
    plot->handleStreamData(flat(30, 60), kDevA);
    QCOMPARE(shownState(*plot, 0, TrigProgram, 0), uint8_t(0));
    QCOMPARE(given->eventTrg().regime, uint8_t(0));
    QCOMPARE(given->eventTrg().lastMet, int64_t(0));

    // A reset clears the activity of every device.
    plot->handleStreamData(flat(40, 115), kDevB);
    QCOMPARE(shownState(*plot, 0, TrigProgram, 0), uint8_t(2));
    plot->resetData();
    QCOMPARE(shownState(*plot, 0, TrigProgram, 0), uint8_t(0));
    for (const auto &[dev, event] : onlyBand(*plot)->devEvents) {
        QCOMPARE(event.regime, uint8_t(0));
        QCOMPARE(event.lastMet, int64_t(0));
        QCOMPARE(event.flag, uint8_t(TrigProgram));
    }
}

void TestFFTPlot::bandsAndCurvesOnScreen_data()
{
    PlotTest::addThemeRows();
}

void TestFFTPlot::bandsAndCurvesOnScreen()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    auto plot = fftPlot({kDevA, kDevB});
    PlotTest::applyTheme(plot.get(), window, text);
    plot->resize(600, 400);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    plot->setTriggers({levelTrigger(0, TrigProgram, 100, 5, 0, 5)}, TrigProgram, 0);
    // The chart view sets the level scales after the triggers: the markers come with that.
    plot->setLevelRef_dB(48.0);
    plot->handleStreamData(flat(10, 115), kDevA); // 105 dB
    plot->handleStreamData(flat(10, 60), kDevB);  // 50 dB
    plot->replot();

    QCustomPlot *canvas = plot->canvas();
    auto pixel = [canvas](const QImage &image, double freq, double level) {
        return image.pixel(int(canvas->xAxis->coordToPixel(freq)), int(canvas->yAxis->coordToPixel(level)));
    };
    auto blended = [](const QColor &c) {
        return QColor(int(c.red() * 0.33), int(c.green() * 0.33), int(c.blue() * 0.33));
    };
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    QImage image = PlotTest::render(plot.get(), QStringLiteral("fftplot-active-") + tag);
    QVERIFY(PlotTest::near(pixel(image, 1100, 114), blended(QColor(3, 252, 3)), 12));
    // Outside the band the data area stays black in both themes.
    QVERIFY(PlotTest::near(pixel(image, 2500, 114), Qt::black));
    // B's curve (yellow) runs at 50 dB beside the band.
    const QList<int> rows
        = PlotTest::rowsWithColour(image, int(canvas->xAxis->coordToPixel(3010)), QColor(255, 255, 0), 40);
    QVERIFY(!rows.isEmpty());
    const double row50 = canvas->yAxis->coordToPixel(50);
    QVERIFY2(std::abs(rows.first() - row50) <= 2 && std::abs(rows.last() - row50) <= 2,
             qPrintable(QString::number(rows.first())));
    // The axis labels stand out from the frame: pale yellow on dark, olive on light.
    const QColor labels = window.lightness() > 127 ? QColor(128, 128, 0) : QColor(255, 255, 155);
    QCOMPARE(canvas->xAxis->tickLabelColor(), labels);
    QVERIFY(PlotTest::countColour(image, image.rect(), labels, 24) > 20);

    plot->handleStreamData(flat(11, 60), kDevA); // post-event
    plot->replot();
    image = PlotTest::render(plot.get(), QStringLiteral("fftplot-afterTrig-") + tag);
    QVERIFY(PlotTest::near(pixel(image, 1100, 114), blended(QColor(255, 204, 0)), 12));
    QCOMPARE(plot->marker(plot->plotTriggers().begin()->first)->text(), QStringLiteral("1, P, AfterTrig"));

    // Zoomed to 1200 .. 2000 Hz the band ends at 1500 Hz on the new scale.
    plot->zoomer()->zoom(QRectF(1200, 36, 800, 84));
    image = PlotTest::render(plot.get(), QStringLiteral("fftplot-zoomed-") + tag);
    QCOMPARE(canvas->xAxis->range(), QCPRange(1200, 2000));
    QVERIFY(PlotTest::near(pixel(image, 1480, 114), blended(QColor(255, 204, 0)), 12));
    QVERIFY(PlotTest::near(pixel(image, 1520, 114), Qt::black));
}

void TestFFTPlot::curveFollowsItsLevels_data()
{
    PlotTest::addThemeRows();
}

void TestFFTPlot::screenAfterPartialRepaints()
{
    // New spectra repaint only the parts of the curve layer where the curves were or are, and the widget
    // composes only those parts and only the buffers that hold something: what the window shows must be
    // what a full render of the plot shows, and the picker's tracker, once shown, must be composed too.
    QWidget window;
    auto *plot = new KvlFFTPlot(25600.0, 64.0, 400, &window);
    plot->addDevId(kDevA, 0.0, 25600, 64.0);
    plot->setLevelRef_dB(48.0);
    window.resize(600, 400);
    plot->resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    plot->handleStreamData(flat(1, 100), kDevA);
    plot->replot();
    QCoreApplication::processEvents();
    auto screen = [&window] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    auto full = [&window] {
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QCOMPARE(screen(), full());
    const auto *canvas = static_cast<KvlCustomPlot *>(plot->canvas());
    const int idle = canvas->buffersComposed();
    qint64 now = 0;
    plot->setClock([&now] { return now; });
    for (int k = 0; k < 6; ++k) {
        std::vector<uint8_t> bins(400);
        for (unsigned b = 0; b < bins.size(); ++b)
            bins[b] = uint8_t(70 + (b * 7 + unsigned(k) * 40) % 60);
        now += 1000;
        plot->handleStreamData(spectrum(2 + k, bins), kDevA);
        QCoreApplication::processEvents();
        QCOMPARE(screen(), full());
    }
    // The overlays hold nothing while the mouse is away: fewer buffers than the plot has are composed.
    QVERIFY(idle < plot->canvas()->layerCount());
    const QPoint inside = plot->canvas()->axisRect()->rect().center();
    QMouseEvent move(QEvent::MouseMove, inside, plot->canvas()->mapToGlobal(inside), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot->canvas(), &move);
    QCoreApplication::processEvents();
    QCOMPARE(canvas->buffersComposed(), idle + 1);
    QCOMPARE(screen(), full());
}

// Spectra sparser than the pixels are drawn as curves on the data layer, whose buffer each new spectrum
// clears only where it held something: drawn again from scratch, the plot shows the same picture, with no
// trace of an earlier curve.
void TestFFTPlot::sparseCurvesLeaveNoTrace()
{
    QWidget window;
    auto *plot = new KvlFFTPlot(25600.0, 400.0, 64, &window);
    plot->addDevId(kDevA, 0.0, 25600, 400.0);
    plot->setLevelRef_dB(48.0);
    window.resize(600, 400);
    plot->resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qint64 now = 0;
    plot->setClock([&now] { return now; });
    auto grab = [&window] {
        return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QImage before;
    for (int k = 0; k < 5; ++k) {
        std::vector<uint8_t> bins(64);
        for (unsigned b = 0; b < bins.size(); ++b)
            bins[b] = uint8_t(60 + (b * 13 + unsigned(k) * 37) % 90);
        now += 1000;
        plot->handleStreamData(spectrum(1 + k, bins), kDevA);
        QCoreApplication::processEvents();
        const QImage shown = grab();
        QVERIFY(shown != before); // each spectrum moves the curve
        before = shown;
    }
    plot->canvas()->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(grab(), before);
}

void TestFFTPlot::bandsRepaintWhereDrawn_data()
{
    QTest::addColumn<bool>("band");
    QTest::newRow("a band that changes its state") << true;
    QTest::newRow("no band") << false;
}

// Levels that jump by more than a dB redraw the layer of the bands and markers: the plot is repainted
// where that layer held or holds something, never as a whole, and the window shows what a full render
// of the plot shows.
void TestFFTPlot::bandsRepaintWhereDrawn()
{
    QFETCH(bool, band);
    QWidget window;
    auto *plot = new KvlFFTPlot(4000.0, 10.0, 400, &window);
    plot->setDevId(kDevA);
    plot->addDevId(kDevA, 0.0, 4000, 10.0);
    plot->setDeviceScales(kScale, kDevA);
    if (band)
        plot->setTriggers({levelTrigger(0, TrigProgram, 100, 5, 0, 5)}, TrigProgram, 0);
    plot->setLevelRef_dB(48.0);
    window.resize(600, 400);
    plot->resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    plot->handleStreamData(flat(1, 60), kDevA);
    plot->replot();
    QCoreApplication::processEvents();
    QCustomPlot *canvas = plot->canvas();
    PaintRegions paints;
    canvas->installEventFilter(&paints);
    const QRect whole = canvas->rect();
    qint64 now = 0;
    plot->setClock([&now] { return now; });
    // Above the band's threshold and below it, by turns: the levels' extremes move by tens of dB.
    for (int k = 0; k < 4; ++k) {
        paints.regions.clear();
        now += 1000;
        plot->handleStreamData(flat(2 + k, k % 2 ? 60 : 115), kDevA);
        plot->replot();
        // The curve follows the levels: each step repaints something.
        QTRY_VERIFY(!paints.regions.isEmpty());
        QCoreApplication::processEvents();
        // A region "contains" a rectangle it merely overlaps: what matters is that part of it is left.
        for (const QRegion &painted : std::as_const(paints.regions))
            QVERIFY2(!(QRegion(whole) - painted).isEmpty(),
                     qPrintable(QDebug::toString(painted.boundingRect())));
        QCOMPARE(window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32),
                 window.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

void TestFFTPlot::curveFollowsItsLevels()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    auto plot = fftPlot();
    PlotTest::applyTheme(plot.get(), window, text);
    plot->resize(600, 400);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    plot->setLevelRef_dB(48.0);
    // A slope of 0.1 dB a bin from 50 dB, with a 30 dB peak on bins 200 .. 202.
    std::vector<uint8_t> bins(400);
    for (unsigned b = 0; b < bins.size(); ++b)
        bins[b] = uint8_t(60 + b / 10 + (b >= 200 && b <= 202 ? 30 : 0));
    plot->handleStreamData(spectrum(1, bins), kDevA);
    plot->replot();

    QCustomPlot *canvas = plot->canvas();
    const QColor cyan(0, 255, 255);
    // Rows of the curve's colour in the column of a frequency, and the row of a level, in the picture of
    // the whole plot.
    const QPoint offset = canvas->mapTo(plot.get(), QPoint(0, 0));
    auto rows = [&](const QImage &image, double freq) {
        return PlotTest::rowsWithColour(image, int(canvas->xAxis->coordToPixel(freq)) + offset.x(), cyan, 40);
    };
    auto row = [&](double level) {
        return canvas->yAxis->coordToPixel(level) + offset.y();
    };
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    struct Point
    {
        double freq, level;
    };
    QImage image = PlotTest::render(plot.get(), QStringLiteral("fftplot-curve-") + tag);
    for (const Point &p : {Point{555, 55}, Point{3055, 80}, Point{3955, 89}, Point{2015, 100}}) {
        const QList<int> found = rows(image, p.freq);
        QVERIFY2(!found.isEmpty() && std::abs(found.first() - row(p.level)) <= 2
                     && std::abs(found.last() - row(p.level)) <= 2,
                 qPrintable(QStringLiteral("%1 Hz: rows %2 .. %3, level at %4")
                                .arg(p.freq)
                                .arg(found.value(0))
                                .arg(found.value(found.size() - 1))
                                .arg(row(p.level))));
    }
    // The peak's flanks are drawn in full between slope and top.
    const QList<int> flank = rows(image, 2000);
    QVERIFY(!flank.isEmpty() && flank.first() <= row(95) && flank.last() >= row(75));

    // The next spectrum repaints the curves alone: nothing of the last one stays.
    plot->handleStreamData(flat(2, 90), kDevA); // 80 dB
    plot->replot();
    image = PlotTest::render(plot.get(), QStringLiteral("fftplot-curve-next-") + tag);
    for (const double freq : {555.0, 2000.0, 2015.0, 3955.0}) {
        const QList<int> found = rows(image, freq);
        QVERIFY(!found.isEmpty());
        QVERIFY(std::abs(found.first() - row(80)) <= 2 && std::abs(found.last() - row(80)) <= 2);
    }
    QCOMPARE(PlotTest::countColour(image, QRect(0, 0, image.width(), int(row(85))), cyan, 40), 0);
    QCOMPARE(PlotTest::countColour(image, QRect(0, int(row(75)), image.width(), image.height()), cyan, 40),
             0);
}

void TestFFTPlot::deviceTriggerReports()
{
    auto plot = fftPlot();
    std::vector<std::shared_ptr<HylTrigger>> device;
    device.push_back(levelTrigger(0, TrigDevice, 100, 5, 2));
    device.push_back(levelTrigger(1, TrigDevice));
    device.push_back(levelTrigger(2, TrigDevice));
    plot->addTriggers(device, TrigDevice, kDevA.serialNo());
    plot->addTriggers({levelTrigger(0, TrigProgram)}, TrigProgram, 0);
    plot->setLevelRef_dB(48.0);
    QVERIFY(plot->hasDevTriggers());

    // Before any report a device trigger follows the spectra, showing only inactive and active.
    plot->handleStreamData(flat(10, 115), kDevA);
    QCOMPARE(shownState(*plot, 0, TrigDevice, 101), uint8_t(0)); // pre-event is not shown
    plot->handleStreamData(flat(12, 115), kDevA);
    QCOMPARE(shownState(*plot, 0, TrigDevice, 101), uint8_t(2));

    // A status chunk's index is the trigger number: 3 is post-event, 7 inactive.
    plot->handleStreamData(flat(13, 60), kDevA);
    plot->handleStreamStatusData(statusFrame({2, 3, 7}), kDevA);
    QCOMPARE(shownState(*plot, 0, TrigDevice, 101), uint8_t(2));
    QCOMPARE(shownState(*plot, 1, TrigDevice, 101), uint8_t(3));
    QCOMPARE(shownState(*plot, 2, TrigDevice, 101), uint8_t(0));
    // Reported triggers follow the reports alone.
    plot->handleStreamData(flat(40, 60), kDevA);
    QCOMPARE(shownState(*plot, 0, TrigDevice, 101), uint8_t(2));
    QCOMPARE(shownState(*plot, 1, TrigDevice, 101), uint8_t(3));
    plot->replot();
    QCOMPARE(plot->marker(plot->trigger(1, TrigDevice, 101))->text(), QStringLiteral("2, U, AfterTrig"));
    QCOMPARE(plot->marker(plot->trigger(0, TrigProgram, 0))->text(), QStringLiteral("1, P, Inactive"));
    // The caller's triggers keep their own state.
    QCOMPARE(std::static_pointer_cast<HylTrigger_5_6>(device[1])->eventTrg().regime, uint8_t(0));

    // The epoch stream names the trigger 1-based in its first reserved byte and the state in the second.
    plot->handleStreamData(epoch(3, 2), kDevA);
    QCOMPARE(shownState(*plot, 2, TrigDevice, 101), uint8_t(2));
    plot->handleStreamData(epoch(3, 5), kDevA);
    QCOMPARE(shownState(*plot, 2, TrigDevice, 101), uint8_t(0));

    // Reports for triggers or devices the plot does not show change nothing.
    const auto before = plot->plotTriggers();
    plot->handleStreamData(epoch(9, 2), kDevA);
    plot->handleStreamData(epoch(2, 2), kDevB);
    plot->handleStreamStatusData(statusFrame({0, 0, 0}), HylDeviceId(HylDeviceType(5), 999));
    plot->handleStreamStatusData(std::make_shared<HylStatusDataPayload>(nullptr, nullptr, nullptr, nullptr),
                                 kDevA);
    QCOMPARE(shownState(*plot, 0, TrigDevice, 101), uint8_t(2));
    QCOMPARE(shownState(*plot, 1, TrigDevice, 101), uint8_t(3));

    // A trigger-status list changes the state without making it reported.
    auto listed = levelTrigger(2, TrigDevice);
    listed->eventTrg().regime = 3;
    plot->handleStreamTrigStatus({listed}, kDevA);
    QCOMPARE(shownState(*plot, 2, TrigDevice, 101), uint8_t(3));
}

void TestFFTPlot::checkAndReplaceTriggers()
{
    KvlFFTPlot plot(4000.0, 10.0, 400);
    plot.addDevId(kDevA, 0.0, 4000, 10.0);
    const std::vector<std::shared_ptr<HylTrigger>> shown{levelTrigger(0, TrigProgram),
                                                         levelTrigger(1, TrigProgram)};
    plot.setTriggers(shown, TrigProgram, 0);
    QVERIFY(plot.checkTriggers(shown, TrigProgram, 0));
    QVERIFY(!plot.checkTriggers({shown[0]}, TrigProgram, 0)); // the plot shows one the list lacks
    auto extra = shown;
    extra.push_back(levelTrigger(2, TrigProgram));
    QVERIFY(!plot.checkTriggers(extra, TrigProgram, 0)); // the list has one the plot lacks
    QVERIFY(!plot.checkTriggers({shown[0], levelTrigger(1, TrigProgram, 101)}, TrigProgram, 0));
    auto disabled = levelTrigger(1, TrigProgram);
    disabled->setEnabled(0);
    QVERIFY(!plot.checkTriggers({shown[0], disabled}, TrigProgram, 0));
    QVERIFY(plot.checkTriggers({}, TrigDevice, 7));
    // Triggers of other kinds, and disabled ones, are never shown.
    plot.addTriggers({std::make_shared<HylTrigger_4>(), disabled}, TrigProgram, 0);
    QCOMPARE(plot.plotTriggers().size(), size_t(2));

    plot.addTriggers({levelTrigger(0, TrigDevice)}, TrigDevice, 101);
    QVERIFY(plot.hasDevTriggers());
    plot.rebuildTriggers();
    plot.setTriggers(shown, TrigProgram, 0);
    QVERIFY(!plot.hasDevTriggers());
    QVERIFY(!plot.trigger(0, TrigDevice, 101));
    QCOMPARE(plot.plotTriggers().size(), size_t(2));
    // No marker of a removed trigger stays behind.
    QCOMPARE(plot.canvas()->itemCount() - 1, 2); // the two bands beside the "DATA DISABLED" label
}

void TestFFTPlot::alarmBeeps()
{
    int beeps = 0;
    kvlSetBeepHook([&beeps] { ++beeps; });
    auto plot = fftPlot();
    plot->setTriggers({levelTrigger(0, TrigProgram)}, TrigProgram, 0);
    plot->addTriggers({levelTrigger(1, TrigDevice)}, TrigDevice, 101);
    plot->handleStreamData(flat(10, 115), kDevA);
    QCOMPARE(beeps, 0);
    plot->setTrigAlarm(true);
    plot->handleStreamData(flat(11, 115), kDevA);
    plot->handleStreamData(flat(12, 115), kDevA);
    // One beep per evaluation of the active program trigger; device triggers never beep.
    QCOMPARE(beeps, 2);
    plot->handleStreamData(flat(13, 60), kDevA);
    QCOMPARE(beeps, 2);
    kvlSetBeepHook({});
}

void TestFFTPlot::sparseCurveByColumnsLooksStroked()
{
    // 300 bins over about 1000 pixels: a fitted curve without symbols. Drawn by pixel columns through the
    // fitted curve, and stroked by Qt along its Bezier segments: the same picture within the antialiased
    // edge.
    QImage images[2];
    for (int byColumns = 0; byColumns < 2; ++byColumns) {
        auto plot = std::make_unique<KvlFFTPlot>(3000.0, 10.0, 300);
        plot->setDevId(kDevA);
        plot->addDevId(kDevA, 0.0, 3000, 10.0);
        plot->setDeviceScales(kScale, kDevA);
        plot->setCurvesByColumns(byColumns == 1);
        plot->resize(1100, 400);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
        plot->setLevelRef_dB(48.0);
        std::vector<uint8_t> bins(300);
        for (unsigned b = 0; b < bins.size(); ++b)
            bins[b] = uint8_t(70 + 25 * std::sin(b * 0.07) + (b * 37) % 11 + (b == 160 ? 40 : 0));
        plot->handleStreamData(spectrum(1, bins), kDevA);
        plot->replot();
        const CKvlSplineGraph *curve = plot->plotCurves().begin()->second.curve.get();
        QVERIFY(curve->curveFitter().has_value());
        QVERIFY(curve->scatterStyle().isNone());
        images[byColumns] = PlotTest::render(
            plot.get(), QStringLiteral("fftplot-sparse-%1").arg(byColumns ? "columns" : "stroked"));
    }
    // Per pixel column of the data area, the curve's ink (cyan over black, the grey grid left out) and the
    // row at its centre: where the curve runs, as the eye takes it in.
    auto column = [](const QImage &image, int x, double &mass, double &centre) {
        mass = 0.0;
        double moment = 0.0;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb p = image.pixel(x, y);
            const double ink = std::max(0, std::min(qGreen(p), qBlue(p)) - qRed(p)) / 255.0;
            mass += ink;
            moment += ink * y;
        }
        centre = mass > 0.0 ? moment / mass : -1.0;
    };
    double worst = 0.0;
    int inked = 0, apart = 0;
    for (int x = 60; x < images[0].width() - 30; ++x) {
        double mass[2], centre[2];
        for (int k = 0; k < 2; ++k)
            column(images[k], x, mass[k], centre[k]);
        if (mass[0] < 0.5 && mass[1] < 0.5)
            continue;
        ++inked;
        QVERIFY2(mass[0] >= 0.5 && mass[1] >= 0.5, qPrintable(QStringLiteral("column %1").arg(x)));
        worst = std::max(worst, std::abs(centre[0] - centre[1]));
        apart += std::abs(centre[0] - centre[1]) > 1.5 ? 1 : 0;
    }
    // Within a pixel and a half everywhere but at the sharp peak, where the stroke's corner and the
    // columns' differ by a few pixels (measured: 4.2).
    QVERIFY(inked > 900);
    QVERIFY2(
        worst <= 6.0 && apart * 50 <= inked,
        qPrintable(
            QStringLiteral("worst %1 px, %2 of %3 columns beyond 1.5 px").arg(worst).arg(apart).arg(inked)));
}

QTEST_MAIN(TestFFTPlot)
#include "tst_fftplot.moc"
