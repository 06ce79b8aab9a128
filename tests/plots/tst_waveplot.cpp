/*
 * Checks the wave plot by feeding it hand-made stream headers and one-second sample payloads, then
 * reading back its ring buffer, history, curve, axes and drawn pixels. The helpers build those
 * payloads and a plot tied to one device, and the tests pass them straight to the plot's stream
 * handlers in the order a live stream would deliver them. Index 0 of the buffer is the first
 * sample of the newest second, and higher blocks hold earlier seconds. Tests build their own plot,
 * so none depends on what another left behind.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CCommonFreqScaleDraw.h"
#include "plots/KvlWavePlot.h"
#include "support/WavePayloads.h"

namespace {

// The device the plots are bound to. Tests that send under the same type with number 999 or 1 rely
// on these differing from 1234.
const HylDeviceId kDevice(HylDeviceType(5), 1234);

// Amplitudes are in microvolts while the plot's scale is in volts: 2500000 here reads back as a
// yMax of 2.5.
std::shared_ptr<HylStreamEventHeaderPayload> header(uint32_t rate, int32_t maxUv = 3000000,
                                                    int32_t minUv = -3000000, int32_t time = 1000)
{
    WavePayloads::Header spec;
    spec.rate = rate;
    spec.maxAmplitudeUv = maxUv;
    spec.minAmplitudeUv = minUv;
    spec.streamType = HylStreamRawWave;
    spec.time = time;
    return WavePayloads::header(spec);
}

// One second of volts as the wave processor hands it on: double samples, RawWave.
std::shared_ptr<HylStreamDataPayload> second(int32_t time, const std::vector<double> &volts)
{
    WavePayloads::Data spec;
    spec.streamType = HylStreamRawWave;
    spec.time = time;
    auto payload = WavePayloads::data({}, spec);
    // Sizes the payload for exactly as many doubles as are copied next; the copy writes through a
    // raw pointer with no bounds check.
    payload->ResetD(uint32_t(volts.size()));
    std::copy(volts.begin(), volts.end(), payload->data()->dData().get());
    return payload;
}

// The cycles are spread over the whole count and the last sample stops one step short of the next
// cycle, so with a whole number of cycles two such seconds join without a jump. 64000 samples with
// 50 cycles give 1280 samples per cycle.
std::vector<double> sine(size_t count, double amplitude, double cycles)
{
    std::vector<double> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = amplitude * std::sin(2 * M_PI * cycles * double(i) / double(count));
    return v;
}

// The device id has to be set before data is fed, since the plot ignores streams of other devices.
// The defaults give a buffer of 64000 * 2 = 128000 samples.
std::unique_ptr<KvlWavePlot> wavePlot(unsigned rate = 64000, int seconds = 2)
{
    auto plot = std::make_unique<KvlWavePlot>(rate, seconds);
    plot->setDevId(kDevice);
    return plot;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TestWavePlot : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void headerSetsFullScaleAndRate();
    void shortPayloadIsPaddedAtTheStart();
    void longPayloadRaisesTheRate();
    void decimationKeepsEveryPeak();
    void bucketsAreTheWindowsExtremes_data();
    void bucketsAreTheWindowsExtremes();
    void zoomedViewDrawsEverySampleWithSymbols();
    void historyKeepsEvery128thSample();
    void historyIsBounded();
    void pauseAndScroll();
    void baseZoomCoversTheWholeLength();
    void flatSignalGivesFiniteAxis();
    void traceInsideFullScale_data();
    void traceInsideFullScale();
};

void TestWavePlot::construction()
{
    auto plot = wavePlot();
    QCOMPARE(plot->bufferSize(), 128000);
    QCOMPARE(plot->plotType(), KvlPlotWave);
    QCOMPARE(plot->canvas()->accessibleName(), QStringLiteral("blackBG"));
    QCOMPARE(plot->canvas()->xAxis->range(), QCPRange(0, 2));
    QCOMPARE(plot->canvas()->yAxis->range(), QCPRange(-3, 3));
    QCOMPARE(plot->xScaleDraw()->label(0), QStringLiteral("0, Sec"));
    QCOMPARE(plot->yScaleDraw()->label(-3), QStringLiteral("-3, V"));
    QCOMPARE(plot->canvas()->xAxis->tickLabelColor(), QColor(255, 155, 0));
    // Lengths below one second are raised to 1, for zero and negative values alike, and the buffer
    // shrinks with the length to 64000 * 1 samples.
    plot->setTimeLength(0);
    QCOMPARE(plot->timeLength(), 1);
    QCOMPARE(plot->bufferSize(), 64000);
    plot->setTimeLength(-4);
    QCOMPARE(plot->timeLength(), 1);
}

void TestWavePlot::headerSetsFullScaleAndRate()
{
    auto plot = wavePlot();
    plot->handleStreamEventHdr(header(64000, 2500000, -2500000), HylDeviceId(HylDeviceType(5), 999));
    QCOMPARE(plot->yMax(), 3.0);
    auto other = header(64000, 2500000, -2500000);
    other->m_streamType = HylStreamWaveform;
    plot->handleStreamEventHdr(other, kDevice);
    QCOMPARE(plot->yMax(), 3.0);
    plot->handleStreamEventHdr(header(32000, 2500000, -2500000), kDevice);
    QCOMPARE(plot->yMax(), 2.5);
    QCOMPARE(plot->yMin(), -2.5);
    QCOMPARE(plot->sampleRate(), 32000u);
    // The buffer follows the new rate at an unchanged length: 32000 * 2 s = 64000.
    QCOMPARE(plot->bufferSize(), 64000);
    // A header with a rate of 0 keeps the rate.
    plot->handleStreamEventHdr(header(0), kDevice);
    QCOMPARE(plot->sampleRate(), 32000u);
}

// 48000 samples in a 64000-sample second leave 16000 missing. They become zeros at indexes 0 to
// 15999, so the received samples stay aligned with the end of their second.
void TestWavePlot::shortPayloadIsPaddedAtTheStart()
{
    auto plot = wavePlot();
    plot->handleStreamData(second(1000, std::vector<double>(64000, 0.5)), kDevice);
    plot->handleStreamData(second(1001, std::vector<double>(48000, 1.0)), kDevice);
    QCOMPARE(plot->bufferAt(0), 0.0);
    QCOMPARE(plot->bufferAt(15999), 0.0);
    QCOMPARE(plot->bufferAt(16000), 1.0);
    QCOMPARE(plot->bufferAt(63999), 1.0);
    // The second before moved one block back.
    QCOMPARE(plot->bufferAt(64000), 0.5);
    QCOMPARE(plot->bufferAt(127999), 0.5);
    // Payloads of other devices or kinds are left alone.
    plot->handleStreamData(second(1002, std::vector<double>(64000, 2.0)), HylDeviceId(HylDeviceType(5), 1));
    QCOMPARE(plot->bufferAt(16000), 1.0);
}

// 1500 samples in one second exceed the rate of 1000, so the rate becomes 1500 and the buffer 1500
// * 2 = 3000. Samples stored at the old rate no longer fit the new blocks, hence the zero at index
// 1500 where the previous second would otherwise be.
void TestWavePlot::longPayloadRaisesTheRate()
{
    auto plot = wavePlot(1000, 2);
    plot->handleStreamData(second(1000, std::vector<double>(1000, 0.5)), kDevice);
    QCOMPARE(plot->historySize(), 1);
    plot->handleStreamData(second(1001, std::vector<double>(1500, 1.0)), kDevice);
    QCOMPARE(plot->sampleRate(), 1500u);
    QCOMPARE(plot->bufferSize(), 3000);
    // Buffer and history were cleared before the new second went in.
    QCOMPARE(plot->bufferAt(0), 1.0);
    QCOMPARE(plot->bufferAt(1500), 0.0);
    QCOMPARE(plot->historySize(), 1);
}

// The curve takes a low and a high per bucket, at most 3000 points. For 128000 samples a bucket is
// ceil(2 * 128000 / 3000) = 86 samples, which makes 1489 buckets and 2978 points.
void TestWavePlot::decimationKeepsEveryPeak()
{
    auto plot = wavePlot();
    std::vector<double> quiet(64000, 0.0);
    plot->handleStreamData(second(1000, quiet), kDevice);
    // Neither index is a multiple of the 86-sample bucket (31337 is 33 past one, 40000 is 10
    // past), so taking just the first sample of each bucket would miss both spikes.
    quiet[31337] = 2.75; // one-sample spikes of either sign
    quiet[40000] = -2.5;
    plot->handleStreamData(second(1001, quiet), kDevice);
    const auto data = plot->curve()->data();
    QCOMPARE(data->size(), 2978);
    double top = 0, bottom = 0;
    for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
        top = std::max(top, it->value);
        bottom = std::min(bottom, it->value);
    }
    QCOMPARE(top, 2.75);
    QCOMPARE(bottom, -2.5);
    // The newest second ends at x = 2, its first sample at the block's right end.
    QCOMPARE((data->constEnd() - 1)->key, 2.0);
    QVERIFY(plot->curve()->scatterStyle().isNone());
}

void TestWavePlot::bucketsAreTheWindowsExtremes_data()
{
    QTest::addColumn<unsigned>("rate");
    QTest::addColumn<int>("seconds");
    // Rates that are and are not a whole number of the plot's chunks, windows whose buckets straddle the
    // blocks of the ring, and more seconds fed than the window holds (the ring turns over).
    QTest::newRow("64000 Hz, 2 s") << 64000u << 2;
    // 30021 samples in all, in buckets of 21; 10007 is not a multiple of 21, so some buckets span
    // two seconds.
    QTest::newRow("10007 Hz, 3 s") << 10007u << 3;
    // 1200004 samples in all, in buckets of 801.
    QTest::newRow("300001 Hz, 4 s") << 300001u << 4;
}

// Rebuilds the expected curve from bufferAt() alone, sample by sample, and demands the same points
// from the plot's own reduction.
void TestWavePlot::bucketsAreTheWindowsExtremes()
{
    QFETCH(unsigned, rate);
    QFETCH(int, seconds);
    auto plot = wavePlot(rate, seconds);
    // A fixed seed and wrapping unsigned arithmetic give the same noise on every run, with values
    // from 0 up to 0.99999.
    uint32_t x = 12345;
    for (int s = 0; s < seconds + 2; ++s) {
        std::vector<double> v(rate);
        for (double &d : v) {
            x = x * 1664525u + 1013904223u;
            d = double(int32_t(x >> 8) % 100000) * 1e-5;
        }
        v[rate / 3] = std::numeric_limits<double>::quiet_NaN(); // passed over, not the chunk around it
        // A peak well above the noise, right beside the NaN: dropping the surrounding chunk
        // because of the NaN would lose it. It falls by 0.1 each second, so a peak taken from the
        // wrong second shows up too.
        v[rate / 3 + 1] = 2.9 - s * 0.1;
        plot->handleStreamData(second(1000 + s, v), kDevice);
    }
    // The curve against a plain pass over every bucket of the window (neighbours share one sample).
    const qsizetype total = plot->bufferSize();
    // Must match the plot's own bucket size, or the points no longer line up.
    const qsizetype f = qsizetype(std::ceil(2.0 * double(total) / 3000));
    std::vector<double> expected;
    for (qsizetype b = 0; b < total && expected.size() < 3000; b += f) {
        // Comparisons with NaN are false, so a NaN later in the bucket is passed over, but one in
        // first place stays as both extremes.
        double lo = plot->bufferAt(b), hi = lo;
        for (qsizetype i = b; i < std::min(b + f + 1, total); ++i) {
            lo = plot->bufferAt(i) < lo ? plot->bufferAt(i) : lo;
            hi = plot->bufferAt(i) > hi ? plot->bufferAt(i) : hi;
        }
        expected.push_back(lo); // collected from the newest sample on, drawn in rising time
        expected.push_back(hi);
    }
    // Reversing also swaps each pair, so a bucket's high now comes before its low.
    std::reverse(expected.begin(), expected.end());
    const auto data = plot->curve()->data();
    QCOMPARE(data->size(), int(expected.size()));
    // Values must match exactly. NaN never equals itself, so a pair of NaNs is accepted
    // separately.
    for (int k = 0; k < data->size(); ++k)
        if (!(data->at(k)->value == expected[std::size_t(k)]
              || (std::isnan(data->at(k)->value) && std::isnan(expected[std::size_t(k)]))))
            QFAIL(qPrintable(QStringLiteral("point %1: %2, not %3")
                                 .arg(k)
                                 .arg(data->at(k)->value)
                                 .arg(expected[std::size_t(k)])));
}

// At 64000 Hz a view of 0.02 s holds 1280 samples, and the curve has two more. A view of 0.003 s
// holds 192, few enough for each sample to get a disc.
void TestWavePlot::zoomedViewDrawsEverySampleWithSymbols()
{
    auto plot = wavePlot();
    plot->handleStreamData(second(1000, sine(64000, 1.0, 50)), kDevice);
    plot->handleStreamData(second(1001, sine(64000, 1.0, 50)), kDevice);
    plot->zoomer()->zoom(QRectF(1.0, -3, 0.02, 6));
    plot->replot();
    QCOMPARE(plot->curve()->data()->size(), 1282);
    QVERIFY(plot->curve()->scatterStyle().isNone());
    plot->zoomer()->zoom(QRectF(1.0, -3, 0.003, 6));
    plot->replot();
    QVERIFY(plot->curve()->data()->size() < 250);
    QCOMPARE(plot->curve()->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    QCOMPARE(plot->curve()->scatterStyle().size(), 5.0);
}

// The ramp's values equal their indexes, so an entry tells which sample was kept. 64000 / 128
// gives 500 points, the last being sample 499 * 128 = 63872.
void TestWavePlot::historyKeepsEvery128thSample()
{
    auto plot = wavePlot();
    std::vector<double> ramp(64000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = double(i);
    plot->handleStreamData(second(1000, ramp), kDevice);
    auto entry = plot->historyAt(1000);
    QVERIFY(entry);
    QCOMPARE(entry[0], 0.0);
    QCOMPARE(entry[1], 128.0);
    QCOMPARE(entry[499], 499.0 * 128);
    // The same time stamp again keeps the entry.
    plot->handleStreamData(second(1000, std::vector<double>(64000, 7.0)), kDevice);
    QCOMPARE(plot->historyAt(1000)[1], 128.0);
    QCOMPARE(plot->historySize(), 1);
}

// Feeds 100 seconds more than the limit while paused: history goes on filling, and the oldest
// seconds make room for the newest.
void TestWavePlot::historyIsBounded()
{
    auto plot = wavePlot(600, 1);
    plot->setPause(true, 0);
    const std::vector<double> samples(600, 0.1);
    for (int t = 0; t < KvlWavePlot::kMaxHistorySeconds + 100; ++t)
        plot->handleStreamData(second(5000 + t, samples), kDevice);
    QCOMPARE(plot->historySize(), KvlWavePlot::kMaxHistorySeconds);
    QVERIFY(!plot->historyAt(5000));
    QVERIFY(plot->historyAt(5000 + KvlWavePlot::kMaxHistorySeconds + 99));
}

void TestWavePlot::pauseAndScroll()
{
    auto plot = wavePlot(1000, 2);
    // Each second is filled with its own time divided by 1000, so a drawn value names its second:
    // 0.998 is second 998.
    for (int t = 990; t <= 1000; ++t)
        plot->handleStreamData(second(t, std::vector<double>(1000, t / 1000.0)), kDevice);
    plot->setPause(true, 1000);
    // Arrives during the pause and still enters the buffer; the last check depends on it.
    plot->handleStreamData(second(1001, std::vector<double>(1000, 2.0)), kDevice);
    QCOMPARE(plot->bufferAt(0), 2.0);
    plot->scroll(3.2);
    QCOMPARE(plot->displayTime(), 998u);
    // The history view: seconds 998 and 999, 500 points each.
    QCOMPARE(plot->curve()->data()->size(), 1000);
    QCOMPARE(plot->curve()->data()->at(0)->value, 0.998);
    plot->scroll(0.4);
    QCOMPARE(plot->displayTime(), 1000u);
    // The live view shows the buffer with the second received during the pause.
    QCOMPARE((plot->curve()->data()->constEnd() - 1)->value, 2.0);
}

// The zoom stack's base covers only x from 2 to 5, yet the axis must still show all 10 seconds,
// and the scale's reference maximum must agree with it.
void TestWavePlot::baseZoomCoversTheWholeLength()
{
    auto plot = wavePlot(1000, 10);
    plot->handleStreamData(second(1000, sine(1000, 1.0, 3)), kDevice);
    plot->zoomer()->setZoomStack({QRectF(2, -1, 3, 2)});
    QCOMPARE(plot->canvas()->xAxis->range(), QCPRange(0, 10));
    QCOMPARE(plot->xScaleDraw()->refMax(), 10.0);
}

// An all-zero signal has equal minimum and maximum, so an axis fitted to it directly would have no
// height. The plot is shown first because ticks are worked out when the axes are laid out.
void TestWavePlot::flatSignalGivesFiniteAxis()
{
    auto plot = wavePlot(1000, 2);
    plot->resize(500, 300);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    plot->handleStreamData(second(1000, std::vector<double>(1000, 0.0)), kDevice);
    plot->handleStreamData(second(1001, std::vector<double>(1000, 0.0)), kDevice);
    const QCPRange range = plot->canvas()->yAxis->range();
    QVERIFY(range.size() > 0 && std::isfinite(range.lower) && std::isfinite(range.upper));
    QVERIFY(!plot->canvas()->yAxis->tickVector().isEmpty());
    for (double tick : plot->canvas()->yAxis->tickVector())
        QVERIFY(std::isfinite(tick));
}

void TestWavePlot::traceInsideFullScale_data()
{
    PlotTest::addThemeRows();
}

// A 2 V sine under a 2.5 V full scale leaves room on both sides, so the fitted axis and the
// clipping of the trace can be told apart in the picture.
void TestWavePlot::traceInsideFullScale()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    auto plot = wavePlot(8000, 2);
    PlotTest::applyTheme(plot.get(), window, text);
    plot->resize(700, 400);
    plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    plot->handleStreamEventHdr(header(8000, 2500000, -2500000), kDevice);
    plot->handleStreamData(second(1000, sine(8000, 2.0, 4)), kDevice);
    plot->handleStreamData(second(1001, sine(8000, 2.0, 4)), kDevice);
    plot->setAxisScales(true);
    const QImage image
        = PlotTest::render(plot.get(), QStringLiteral("waveplot-%1").arg(QTest::currentDataTag()));
    QCustomPlot *canvas = plot->canvas();
    const QRect area = canvas->axisRect()->rect();
    // The value axis ranges to the trace within the header's full scale of +-2.5 V.
    const QCPRange range = canvas->yAxis->range();
    // The trace is 4 V from peak to peak; a range over 3.9 V has to take in nearly all of it.
    QVERIFY2(range.lower >= -2.5 && range.upper <= 2.5 && range.size() > 3.9,
             qPrintable(QStringLiteral("%1 .. %2").arg(range.lower).arg(range.upper)));
    // Pixel rows grow downwards, so +2 V gives the top edge. The two extra pixels at either end
    // allow for the width of the line.
    const int top = int(canvas->yAxis->coordToPixel(2.0)) - 2,
              bottom = int(canvas->yAxis->coordToPixel(-2.0)) + 2;
    const QColor sky = plotColor(6);
    QVERIFY(PlotTest::countColour(image, QRect(area.left(), top, area.width(), bottom - top), sky, 40) > 500);
    // Clipped to the data area: nothing of it in the frame above or below.
    QCOMPARE(PlotTest::countColour(image, QRect(area.left(), 0, area.width(), area.top() - 2), sky, 40), 0);
    QCOMPARE(PlotTest::countColour(image, QRect(area.left(), area.bottom() + 3, area.width(), 40), sky, 40),
             0);
    // Both axes in orange, the frame in the theme's window colour.
    QVERIFY(PlotTest::countColour(image, QRect(area.left(), area.bottom() + 4, area.width(), 25),
                                  QColor(255, 155, 0), 50)
            > 20);
    QVERIFY(PlotTest::near(image.pixel(2, 2), window, 2));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestWavePlot)
#include "tst_waveplot.moc"
