#include <cmath>

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "PlotTestSupport.h"
#include "plots/CCommonFreqScaleDraw.h"
#include "plots/FreqWAVScaleDraw.h"
#include "plots/KvlFrameClock.h"
#include "plots/KvlPlotGrid.h"
#include "plots/KvlSpectrumPlot.h"

namespace {

const HylDeviceId kDev(HylDeviceType(5), 101);
const HylDeviceId kPellowDev(HylDeviceType(15), 7);

// A spectrum of one-byte bins, all `level` unless given per bin; with an event key unless time < 0.
std::shared_ptr<HylStreamDataPayload> spectrum(int64_t time, std::vector<uint8_t> bins, uint64_t seq = 0,
                                               bool corrupted = false)
{
    auto chunk = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(1), uint8_t(0x81), uint16_t(bins.size()),
                                                        uint32_t(bins.size()), corrupted);
    std::copy(bins.begin(), bins.end(), chunk->data().get());
    std::shared_ptr<HylEventKeyChunk> key;
    if (time >= 0) {
        auto *record = new stKEY_CHUNK_V1;
        record->timeStamp = int32_t(time);
        record->setSeqNum(seq);
        key = std::make_shared<HylEventKeyChunkV1>(record);
    }
    auto payload = std::make_shared<HylStreamDataPayload>(key, chunk);
    payload->m_streamType = HylStreamSpectrum;
    return payload;
}

std::shared_ptr<HylStreamDataPayload> flat(int64_t time, uint8_t level, unsigned bins, uint64_t seq = 0)
{
    return spectrum(time, std::vector<uint8_t>(bins, level), seq);
}

std::shared_ptr<HylStreamEventHeaderPayload> header(bool adjacent)
{
    auto payload = std::make_shared<HylStreamEventHeaderPayload>(
        nullptr, HylStreamEventHeaderPayload::DeviceInfoList{},
        HylStreamEventHeaderPayload::StreamStatusList{}, HylStreamSetupContainer{},
        HylStreamEventHeaderPayload::AmplScalingList{}, uint8_t(1), nullptr);
    payload->m_streamType = HylStreamSpectrum;
    payload->setAdjacent(adjacent);
    return payload;
}

// Ring rows whose first bin is 0 (filled gaps), by position.
QList<int> emptyRows(const KvlSpectrumRasterData &raster)
{
    QList<int> rows;
    for (uint64_t r = 0; r < std::min<uint64_t>(raster.numRecs(), raster.maxRecs()); ++r)
        if (raster.valueMatrix()[r * raster.numBins()] == 0.0f)
            rows.append(int(r));
    return rows;
}

} // namespace

class TestSpectrumPlot : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void colourRange();
    void gapFilling_data();
    void gapFilling();
    void pictureOnScreen_data();
    void pictureOnScreen();
    void scrolledPictureMatchesAFreshOne_data();
    void scrolledPictureMatchesAFreshOne();
    void scrollingKeepsStoredPixels();
    void levelRangeSuggestion();
    void pauseAndResume();
    void scrollHandsOnRecords();
    void cursorReadout_data();
    void cursorReadout();
    void resizeAndZoom();
    void historyPictureAtScreenResolution_data();
    void historyPictureAtScreenResolution();
    void frameClockDrawsOnceAFrameWhileShown();
    void shownNow_data();
    void shownNow();
};

void TestSpectrumPlot::construction()
{
    KvlSpectrumPlot plot(60, 1.0, 24000.0, 512.0);
    QCOMPARE(plot.plotType(), KvlPlotSpectrogram);
    QVERIFY(plot.qt_metacast("IStreamHandler"));
    QVERIFY(plot.qt_metacast("com.kvl.IStreamHandler"));
    QVERIFY(qobject_cast<IStreamHandler *>(&plot));
    QCOMPARE(plot.canvas()->yAxis->range(), QCPRange(0, 512));
    QCOMPARE(plot.freqScaleDraw()->label(0.0), QStringLiteral("Hz"));
    QCOMPARE(plot.freqScaleDraw()->label(256.0), CCommonFreqScaleDraw::formatFreqLabel(12000.0, true));
    QCOMPARE(plot.freqScaleDraw()->label(256.0), QStringLiteral("12k"));
    // Time runs from the span at the left to the newest record at the right, on a hidden axis.
    QCOMPARE(plot.canvas()->xAxis->range(), QCPRange(0, 60));
    QVERIFY(plot.canvas()->xAxis->rangeReversed());
    QVERIFY(!plot.canvas()->xAxis->visible());
    QCOMPARE(plot.grid()->xDiv(), QVector<double>({0, 10, 20, 30, 40, 50, 60}));
    // The bin grid over the full range.
    const QVector<double> yDiv = plot.grid()->yDiv();
    const QVector<double> expected{0, 85.333, 170.667, 256, 341.333, 426.667, 512};
    QCOMPARE(yDiv.size(), expected.size());
    for (int i = 0; i < yDiv.size(); ++i)
        QVERIFY2(std::abs(yDiv[i] - expected[i]) < 1e-3, qPrintable(QString::number(yDiv[i])));
    QCOMPARE(plot.colorScale()->barWidth(), 5);
    QCOMPARE(plot.sizeHint().height(), 512);
    QCOMPARE(plot.minimumSizeHint().height(), 256);
}

void TestSpectrumPlot::colourRange()
{
    KvlSpectrumPlot plot(60, 1.0, 24000.0, 512.0);
    QCOMPARE(plot.colorScale()->dataRange(), QCPRange(48, 148));
    QCOMPARE(plot.spectrogram()->dataRange(), QCPRange(48, 148));
    plot.setLevelRef_dB(40.7);
    plot.setLevelStep_dB(10.2);
    QCOMPARE(plot.levelRef_dB(), 40.0);
    QCOMPARE(plot.spectrogram()->dataRange(), QCPRange(40, 90));
    QCOMPARE(plot.rasterData()->interval(Qt::ZAxis).maxValue, 90.0);
    // The scale's gradient reached the map: NaN stays transparent.
    QCOMPARE(plot.spectrogram()->gradient().nanHandling(), QCPColorGradient::nhTransparent);
}

void TestSpectrumPlot::gapFilling_data()
{
    QTest::addColumn<QList<qint64>>("stamps");
    QTest::addColumn<bool>("pellow");
    QTest::addColumn<bool>("adjacent");
    QTest::addColumn<qint64>("records");
    QTest::addColumn<QList<int>>("empty");
    QTest::newRow("stamps 100 101 105")
        << QList<qint64>{100, 101, 105} << false << false << 6ll << QList<int>{2, 3, 4};
    QTest::newRow("adjacent records") << QList<qint64>{100, 101, 105} << false << true << 3ll << QList<int>{};
    QTest::newRow("2 s gap") << QList<qint64>{100, 102} << false << false << 2ll << QList<int>{};
    QTest::newRow("3 s gap") << QList<qint64>{100, 103} << false << false << 4ll << QList<int>{1, 2};
    QTest::newRow("stamp back") << QList<qint64>{100, 50, 51} << false << false << 3ll << QList<int>{};
    // A day's clock jump fills one ring at most (7200 records of 1 s).
    QTest::newRow("a day's jump") << QList<qint64>{100, 86500} << false << false << 7202ll << QList<int>{};
    QTest::newRow("Pellow sequence") << QList<qint64>{0x10000, 0x40000} << true << false << 4ll
                                     << QList<int>{1, 2};
    QTest::newRow("Pellow sequence reset")
        << QList<qint64>{0x40000, 0x10000} << true << false << 2ll << QList<int>{};
}

void TestSpectrumPlot::gapFilling()
{
    QFETCH(QList<qint64>, stamps);
    QFETCH(bool, pellow);
    QFETCH(bool, adjacent);
    KvlSpectrumPlot plot(60, 1.0, 4000.0, 4.0);
    plot.handleStreamEventHdr(header(adjacent), kDev);
    for (qint64 stamp : stamps) {
        if (pellow)
            plot.handleStreamData(flat(1000, 100, 4, uint64_t(stamp)), kPellowDev);
        else
            plot.handleStreamData(flat(stamp, 100, 4), kDev);
    }
    QTEST(qint64(plot.numRecs()), "records");
    if (plot.numRecs() < 100)
        QTEST(emptyRows(*plot.rasterData()), "empty");
    // After a reset the next record starts a new time line.
    plot.resetData();
    plot.handleStreamData(flat(500, 100, 4), kDev);
    plot.handleStreamData(flat(501, 100, 4), kDev);
    QCOMPARE(plot.numRecs(), uint64_t(2));
}

void TestSpectrumPlot::pictureOnScreen_data()
{
    PlotTest::addThemeRows();
}

void TestSpectrumPlot::pictureOnScreen()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    // 40 records of 64 bins in a 60 s span: the left third holds no record yet.
    KvlSpectrumPlot plot(60, 1.0, 6400.0, 64.0);
    PlotTest::applyTheme(&plot, window, text);
    plot.setDevId(kDev);
    plot.setDeviceScale(PlotTest::dataScale(-180.0f, -170.0f)); // -10 dB
    plot.resize(700, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    for (int k = 0; k < 40; ++k) {
        std::vector<uint8_t> bins(64, 150); // 140 dB
        if (k == 39)
            bins[10] = 98; // the newest record: 88 dB in bin 10
        plot.handleStreamData(spectrum(1000 + k, bins, 0, k == 25), kDev);
    }
    plot.replot();
    QCustomPlot *canvas = plot.canvas();
    QCPColorGradient gradient = plot.spectrogram()->gradient();
    const QCPRange range = plot.spectrogram()->dataRange();
    auto at = [canvas](const QImage &image, double seconds, double bin) {
        return image.pixel(int(canvas->xAxis->coordToPixel(seconds)), int(canvas->yAxis->coordToPixel(bin)));
    };
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QImage image = PlotTest::render(&plot, QStringLiteral("spectrumplot-") + tag);

    // The newest record stands at the right edge, bin 10 over 10 .. 11 in the colour of 88 dB.
    QVERIFY(PlotTest::near(at(image, 0.5, 10.5), gradient.color(88, range), 4));
    QVERIFY(PlotTest::near(at(image, 0.5, 11.5), gradient.color(140, range), 4));
    QVERIFY(PlotTest::near(at(image, 0.5, 9.5), gradient.color(140, range), 4));
    QVERIFY(PlotTest::near(at(image, 1.5, 10.5), gradient.color(140, range), 4));
    // The corrupted record (the 26th of 40, 14 records before the newest) is a column of the lowest
    // colour at its time.
    QVERIFY(PlotTest::near(at(image, 14.5, 40.5), gradient.color(range.lower, range), 4));
    QVERIFY(PlotTest::near(at(image, 13.5, 40.5), gradient.color(140, range), 4));
    // Before the first record nothing is held: the image is transparent there.
    const QRect area = canvas->axisRect()->rect();
    const QImage &map = plot.spectrogram()->image();
    QCOMPARE(qAlpha(map.pixel(int(canvas->xAxis->coordToPixel(50.0)) - area.left(), 20)), 0);
    QCOMPARE(qAlpha(map.pixel(int(canvas->xAxis->coordToPixel(30.0)) - area.left(), 20)), 255);
    // The frequency axis labels in orange, the colour bar's in the theme's text colour.
    QCOMPARE(canvas->yAxis->tickLabelColor(), QColor(255, 155, 0));
    QCOMPARE(plot.colorScale()->axis()->tickLabelColor(), text);
    QVERIFY(PlotTest::countColour(image, image.rect(), QColor(255, 155, 0), 24) > 20);

    // Zoomed to 10 .. 30 s and bins 0 .. 32, the corrupted column stands at its time on the new scale.
    plot.zoomer()->zoom(QRectF(10, 0, 20, 32));
    QCOMPARE(canvas->xAxis->range(), QCPRange(10, 30));
    QCOMPARE(canvas->yAxis->range(), QCPRange(0, 32));
    image = PlotTest::render(&plot, QStringLiteral("spectrumplot-zoomed-") + tag);
    QVERIFY(PlotTest::near(at(image, 14.5, 20.5), gradient.color(range.lower, range), 4));
    QVERIFY(PlotTest::near(at(image, 15.5, 20.5), gradient.color(140, range), 4));
}

void TestSpectrumPlot::scrolledPictureMatchesAFreshOne_data()
{
    QTest::addColumn<uint64_t>("budget");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("paused");
    QTest::newRow("exact records") << KvlSpectrumRasterData::kDefaultHistoryBudget << 150 << 40;
    // 30 exact records of 32 bins; the rest merged 1024 to a history row: the view shows the exact ones,
    // the row still taking records and, after 1054 records, a finished one. A pause keeps no more than
    // the 30 exact records.
    QTest::newRow("merged history") << uint64_t(60 * 32 * 2) << 1200 << 30;
}

void TestSpectrumPlot::scrolledPictureMatchesAFreshOne()
{
    // Redrawn after every record, the picture scrolls and colours only new columns (and those whose record
    // has been merged into the history since), on its own layer repainted alone; it must equal the picture
    // coloured at once from the same records, both while the left part holds no record yet (transparent)
    // and once the span is full, and so must the widget.
    QFETCH(uint64_t, budget);
    QFETCH(int, records);
    QFETCH(int, paused);
    auto make = [budget] {
        auto plot = std::make_unique<KvlSpectrumPlot>(20, 0.25, 3200.0, 32.0);
        plot->rasterData()->setHistoryBudget(budget);
        plot->resize(433, 300);
        plot->show();
        return plot;
    };
    auto live = make();
    auto part = make();
    auto once = make();
    QVERIFY(QTest::qWaitForWindowExposed(live.get()) && QTest::qWaitForWindowExposed(part.get())
            && QTest::qWaitForWindowExposed(once.get()));
    part->setPause(true);
    for (int r = 0; r < records; ++r) {
        std::vector<uint8_t> bins(32);
        for (int b = 0; b < 32; ++b)
            bins[size_t(b)] = uint8_t(60 + (r * 7 + b * 13) % 90);
        live->handleStreamData(spectrum(-1, bins), kDev);
        // Straight into the history: nothing drawn on the way.
        once->rasterData()->addSpectrumRecord(bins.data(), 32, nullptr, 0, false, false);
        if (r < paused)
            part->handleStreamData(spectrum(-1, bins), kDev);
        if (r == paused - 1) {
            part->setPause(false);
            part->replot();
            QCOMPARE(live->spectrogram()->image(), part->spectrogram()->image());
            QCOMPARE(live->grab().toImage(), part->grab().toImage());
        }
    }
    QVERIFY(live->spectrogram()->imagesColoured() > 100);
    const int coloured = once->spectrogram()->imagesColoured();
    once->spectrogram()->invalidateCache();
    once->replot();
    QCOMPARE(once->spectrogram()->imagesColoured(), coloured + 1);
    QCOMPARE(live->spectrogram()->image(), once->spectrogram()->image());
    QCOMPARE(live->grab().toImage(), once->grab().toImage());
}

void TestSpectrumPlot::scrollingKeepsStoredPixels()
{
    // Records of 0.25 s in a 16 s time scale over 340-odd pixels: about 5.3 pixels a record, so that a
    // record lands on a different fraction of a pixel each time. Every record is flat and dim but for one
    // bright marker record.
    KvlSpectrumPlot plot(20, 0.25, 3200.0, 32.0);
    plot.setDeviceScale(PlotTest::dataScale(-180.0f, -170.0f)); // -10 dB: red and blue
    plot.resize(433, 300);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.timeScaleChanged(16.0);
    plot.resetToFirstZoomStack();
    plot.replot();
    QCustomPlot *canvas = plot.canvas();
    const QRect area = canvas->axisRect()->rect();
    const int width = area.width();
    QCOMPARE(canvas->xAxis->range(), QCPRange(0, 16));
    const double perPixel = 16.0 / width;
    QVERIFY(std::abs(0.25 / perPixel - std::round(0.25 / perPixel)) > 0.1);
    constexpr int kMarker = 10;
    int fed = 0;
    auto feed = [&](int count) {
        for (int i = 0; i < count; ++i, ++fed)
            plot.handleStreamData(flat(-1, fed == kMarker ? 140 : 60, 32), kDev);
    };
    const int row = area.height() / 2;
    // The columns where the time axis puts the marker record's time, give or take the pixel the picture may
    // lag the newest record by (the newest whole pixel stands at the right edge).
    auto axisColumns = [&](int records) {
        const double newest = records * 0.25;
        QList<int> columns;
        for (int x = 0; x < width; ++x) {
            const double t = newest - canvas->xAxis->pixelToCoord(area.left() + x + 0.5);
            if (t >= kMarker * 0.25 && t < (kMarker + 1) * 0.25)
                columns.append(x);
        }
        return columns;
    };
    auto bright = [row](const QImage &image) {
        QList<int> columns;
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, row)) == 255 && qRed(image.pixel(x, row)) > 200)
                columns.append(x);
        return columns;
    };

    feed(30);
    const QImage ring = plot.spectrogram()->ring().copy();
    const int offset = plot.spectrogram()->ringOffset();
    const QList<int> stored = bright(ring);
    const QList<int> shown = bright(plot.spectrogram()->image());
    QVERIFY2(stored.size() >= 5 && stored.size() <= 6, qPrintable(QString::number(stored.size())));
    QCOMPARE(shown.size(), stored.size());
    const QList<int> expected = axisColumns(30);
    QVERIFY(std::abs(shown.first() - expected.first()) <= 1 && std::abs(shown.last() - expected.last()) <= 1);

    // Twenty records later the marker's pixels are the same bytes at the same place in the ring; only the
    // columns of the new pixels were written, and the picture moved left by as many pixels, where the
    // time axis puts the marker now.
    feed(20);
    const QImage &now = plot.spectrogram()->ring();
    const int moved = ((plot.spectrogram()->ringOffset() - offset) % width + width) % width;
    QVERIFY2(std::abs(moved - 20 * 0.25 / perPixel) <= 1.0, qPrintable(QString::number(moved)));
    int written = 0;
    for (int x = 0; x < width; ++x) {
        bool same = true;
        for (int y = 0; y < area.height() && same; ++y)
            same = ring.pixel(x, y) == now.pixel(x, y);
        written += same ? 0 : 1;
        if (stored.contains(x))
            QVERIFY2(same, qPrintable(QString::number(x)));
    }
    QVERIFY2(written <= moved, qPrintable(QString::number(written)));
    const QList<int> later = bright(plot.spectrogram()->image());
    QCOMPARE(later.size(), shown.size());
    QCOMPARE(later.first(), shown.first() - moved);
    const QList<int> axis = axisColumns(50);
    QVERIFY(std::abs(later.first() - axis.first()) <= 1 && std::abs(later.last() - axis.last()) <= 1);
    // The widget shows the ring in order: the marker stands where the picture has it (grid lines aside);
    // the window, updated over the data area alone by each record, shows the same.
    const QImage widget = PlotTest::render(&plot, QStringLiteral("spectrumplot-ring"));
    QCoreApplication::processEvents();
    auto screen = [&plot] {
        return plot.screen()->grabWindow(plot.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    QCOMPARE(screen(), widget);
    // Windows come in premultiplied ARGB32 (opaque parts are copied onto them) or RGB32 (blended or drawn
    // as RGB32 there): the same picture on either, drawn over the same colour with no background of the
    // widget's own.
    auto sameOnBothFormats = [&plot] {
        QImage premultiplied(plot.size(), QImage::Format_ARGB32_Premultiplied);
        QImage rgb(plot.size(), QImage::Format_RGB32);
        premultiplied.fill(Qt::magenta);
        rgb.fill(Qt::magenta);
        plot.render(&premultiplied, {}, {}, QWidget::DrawChildren);
        plot.render(&rgb, {}, {}, QWidget::DrawChildren);
        return premultiplied.convertToFormat(QImage::Format_RGB32) == rgb;
    };
    // Before the records reach the left edge, the columns that show them are opaque and the rest is not.
    const QRect opaque = plot.spectrogram()->opaqueRegion().boundingRect();
    QVERIFY(opaque.height() >= area.height() - 1);
    QVERIFY(opaque.left() > area.left() && opaque.right() == area.right());
    QVERIFY(sameOnBothFormats());
    // Once records fill the data area, the image covers it opaquely (the rows of the bins) and nothing
    // under it is composed there: the window still shows what a full render shows.
    feed(40);
    QCOMPARE(plot.spectrogram()->opaqueRegion().boundingRect().left(), area.left());
    QVERIFY(plot.spectrogram()->opaqueRegion().boundingRect().height() >= area.height() - 1);
    QCoreApplication::processEvents();
    QCOMPARE(screen(), plot.grab().toImage().convertToFormat(QImage::Format_RGB32));
    QVERIFY(sameOnBothFormats());
    QCOMPARE(plot.spectrogram()->ring().format(), QImage::Format_ARGB32_Premultiplied);
    auto redRows = [&](int x) {
        int rows = 0;
        for (int y = 0; y < area.height(); ++y)
            rows += qRed(widget.pixel(area.left() + x, area.top() + y)) > 200 ? 1 : 0;
        return rows;
    };
    for (int x : later)
        QVERIFY(redRows(x) > area.height() * 4 / 5);
    QVERIFY(redRows(later.first() - 1) < area.height() / 5);
    QVERIFY(redRows(later.last() + 1) < area.height() / 5);
    // Until records fill the span, a record repaints the window from the oldest record on; after a clear,
    // from where the records were, so that the columns they leave show nothing again.
    plot.resetData();
    feed(3);
    QCoreApplication::processEvents();
    QCOMPARE(screen(), plot.grab().toImage().convertToFormat(QImage::Format_RGB32));
    feed(2);
    QCoreApplication::processEvents();
    QCOMPARE(screen(), plot.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestSpectrumPlot::levelRangeSuggestion()
{
    KvlSpectrumPlot plot(60, 1.0, 4000.0, 8.0);
    plot.setDevId(kDev);
    plot.setDeviceScale(PlotTest::dataScale(-180.0f, -170.0f)); // -10 dB
    QSignalSpy spy(&plot, &KvlSpectrumPlot::signalSpectrMinMaxChng);
    plot.setAutoScaleV(true); // nothing seen yet: nothing suggested
    QCOMPARE(spy.count(), 0);
    plot.handleStreamData(spectrum(1, {40, 60, 80, 110, 50, 50, 50, 50}), kDev); // 30 .. 100 dB
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), 29.0);
    QCOMPARE(spy.at(0).at(1).toDouble(), 101.0);
    QCOMPARE(spy.at(0).at(2).value<HylDeviceId>(), kDev);
    plot.handleStreamData(spectrum(2, {50, 60, 80, 150, 50, 50, 50, 50}), kDev); // 40 .. 140 dB
    QCOMPARE(spy.count(), 1);
    plot.setAutoScaleV(false);
    plot.setAutoScaleV(true);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toDouble(), 39.0);
}

void TestSpectrumPlot::pauseAndResume()
{
    KvlSpectrumPlot plot(60, 1.0, 4000.0, 4.0);
    plot.resize(500, 300);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    for (int i = 0; i < 5; ++i)
        plot.handleStreamData(flat(100 + i, uint8_t(1 + i), 4), kDev);
    plot.replot();
    const int coloured = plot.spectrogram()->imagesColoured();
    plot.setPause(true);
    for (int i = 5; i < 15; ++i)
        plot.handleStreamData(flat(100 + i, uint8_t(1 + i), 4), kDev);
    QCOMPARE(plot.numRecs(), uint64_t(5));
    QCOMPARE(plot.spectrogram()->imagesColoured(), coloured);
    plot.setPause(false);
    QCOMPARE(plot.numRecs(), uint64_t(15));
    for (int p = 0; p < 15; ++p)
        QCOMPARE(plot.rasterData()->valueMatrix()[uint64_t(p) * 4], float(1 + p));
    QVERIFY(plot.spectrogram()->imagesColoured() > coloured);
}

void TestSpectrumPlot::scrollHandsOnRecords()
{
    KvlSpectrumPlot plot(7200, 1.0, 4000.0, 4.0);
    plot.setDevId(kDev);
    QSignalSpy spy(&plot, &KvlSpectrumPlot::scrollFFTDataReady);
    KvlSpectrumRasterData &raster = *plot.rasterData();
    // 7300 records: the ring of 7200 is full and the next record goes to position 100.
    for (int r = 0; r < 7300; ++r) {
        const double levels[] = {double(r % 997), 1.0, 2.0, 3.0};
        raster.addSpectrumRecord(nullptr, 0, levels, 4, false, r == 7199);
    }
    plot.scroll(0);
    plot.scroll(100);
    // The view ends 100 s before the newest record.
    QCOMPARE(plot.canvas()->xAxis->range(), QCPRange(100, 160));
    plot.scroll(101);
    plot.scroll(100000); // beyond the held records: the oldest held one (record 100)
    QCOMPARE(spy.count(), 4);
    auto level = [&spy](int i) {
        return spy.at(i).at(0).value<std::shared_ptr<HylStreamDataPayload>>()->data()->dData()[0];
    };
    QCOMPARE(level(0), double(7299 % 997));
    QCOMPARE(level(1), double(7199 % 997));
    QCOMPARE(level(2), double(7198 % 997));
    QCOMPARE(level(3), double(100 % 997));
    const auto payload = spy.at(1).at(0).value<std::shared_ptr<HylStreamDataPayload>>();
    QCOMPARE(payload->m_streamType, HylStreamSpectrum);
    QCOMPARE(payload->eventKey()->timeStamp(), int64_t(100));
    QCOMPARE(payload->eventKey()->seqNum(), uint64_t(7199 * 4));
    QCOMPARE(payload->data()->numSamples(), uint16_t(4));
    QCOMPARE(payload->data()->numDSamps(), 4u);
    QVERIFY(payload->data()->isNoiseFiltered());
    QVERIFY(!spy.at(2).at(0).value<std::shared_ptr<HylStreamDataPayload>>()->data()->isNoiseFiltered());
    QCOMPARE(spy.at(1).at(1).value<HylDeviceId>(), kDev);

    // A ring not yet full: scrolling past its records stops at the oldest one.
    KvlSpectrumPlot young(60, 1.0, 4000.0, 4.0);
    QSignalSpy youngSpy(&young, &KvlSpectrumPlot::scrollFFTDataReady);
    for (int r = 0; r < 50; ++r) {
        const double levels[] = {double(r), 0, 0, 0};
        young.rasterData()->addSpectrumRecord(nullptr, 0, levels, 4, false, false);
    }
    young.formScrollData(60);
    young.formScrollData(10);
    QCOMPARE(youngSpy.count(), 2);
    QCOMPARE(youngSpy.at(0).at(0).value<std::shared_ptr<HylStreamDataPayload>>()->data()->dData()[0], 0.0);
    QCOMPARE(youngSpy.at(1).at(0).value<std::shared_ptr<HylStreamDataPayload>>()->data()->dData()[0], 39.0);
}

void TestSpectrumPlot::cursorReadout_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("time");
    QTest::newRow("minutes") << 126 << 0.7 << QStringLiteral("2 min 4 sec.");
    QTest::newRow("seconds") << 60 << 0.3 << QStringLiteral("59 sec.");
    QTest::newRow("hours") << 3726 << 0.3 << QStringLiteral("1 hours 2 min 5 sec.");
}

void TestSpectrumPlot::cursorReadout()
{
    QFETCH(int, records);
    QFETCH(double, seconds);
    KvlSpectrumPlot plot(7200, 1.0, 24000.0, 512.0);
    plot.setDevId(kDev);
    plot.setDeviceScale(PlotTest::dataScale(-169.75f, -170.0f)); // +0.25 dB
    plot.resize(700, 600);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    for (int r = 0; r < records; ++r) {
        const std::vector<uint8_t> bins(512, 87);
        plot.rasterData()->addSpectrumRecord(bins.data(), 512, nullptr, 0, false, false);
    }
    QSignalSpy spy(&plot, &KvlSpectrumPlot::cursorReadout);
    QCustomPlot *canvas = plot.canvas();
    const QPointF pos(canvas->xAxis->coordToPixel(seconds), canvas->yAxis->coordToPixel(256.3));
    QVERIFY(plot.calcCursor(pos));
    const double y = canvas->yAxis->pixelToCoord(pos.y());
    QFETCH(QString, time);
    QCOMPARE(spy.last().at(0).toString(),
             QString::fromStdString(kDev.friendlyName()) + QStringLiteral(", Cursor: 87.25 dB re uPa, ")
                 + plot.freqScaleDraw()->label(y) + QStringLiteral("Hz, ") + time);
    QVERIFY(plot.freqScaleDraw()->label(y).startsWith(QStringLiteral("12")));

    // Off the data area, and on leaving the canvas, the read-out empties.
    QVERIFY(!plot.calcCursor(QPointF(2, 2)));
    QCOMPARE(spy.last().at(0).toString(), QString());
    QMouseEvent move(QEvent::MouseMove, pos, canvas->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    QVERIFY(!spy.last().at(0).toString().isEmpty());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas, &leave);
    QCOMPARE(spy.last().at(0).toString(), QString());
}

void TestSpectrumPlot::resizeAndZoom()
{
    KvlSpectrumPlot plot(60, 1.0, 24000.0, 512.0);
    QSignalSpy resized(&plot, &KvlSpectrumPlot::signalResize);
    plot.resize(800, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QVERIFY(!resized.isEmpty());
    QCOMPARE(resized.last().at(0).toInt(), 740);
    plot.replot();
    // Records per pixel follow the data area: 60 records over its width.
    QCOMPARE(plot.rasterData()->recsPerPixel(), 60.0 / plot.canvas()->axisRect()->width());

    // A visible range of 80 bins spans 3750 Hz: kilo labels; 16 bins (750 Hz) plain hertz.
    plot.zoomer()->zoom(QRectF(0, 100, 60, 80));
    QVERIFY(plot.freqScaleDraw()->kiloFormat());
    QCOMPARE(plot.canvas()->yAxis->range(), QCPRange(100, 180));
    plot.zoomer()->zoom(QRectF(0, 100, 60, 16));
    QVERIFY(!plot.freqScaleDraw()->kiloFormat());
    // A zoom beyond the bins or the span is clipped to them.
    plot.zoomer()->zoom(QRectF(-10, 500, 30, 40));
    QCOMPARE(plot.canvas()->yAxis->range(), QCPRange(500, 512));
    QCOMPARE(plot.canvas()->xAxis->range().lower, 0.0);
}

void TestSpectrumPlot::historyPictureAtScreenResolution_data()
{
    QTest::addColumn<unsigned>("span");
    QTest::addColumn<bool>("exact");
    QTest::newRow("20 min") << 1200u << true;
    QTest::newRow("30 min") << 1800u << false;
    QTest::newRow("2 h") << 7200u << false;
}

void TestSpectrumPlot::historyPictureAtScreenResolution()
{
    // Records of 0.256 s (whose levels, where merged, rise slowly with time) drawn from a history held
    // exactly and from one in the budget of 16384-point spectra (as many rows as 6554 bins take), over
    // 1300-odd pixels. Where the budget holds the scale exactly the pictures are the same; where it merges,
    // no row takes more records than a pixel column shows, so a column shows what its neighbour shows at
    // most.
    QFETCH(unsigned, span);
    QFETCH(bool, exact);
    const uint64_t rows = KvlSpectrumRasterData::kDefaultHistoryBudget / (6554 * 2);
    auto make = [span](uint64_t budget) {
        auto plot = std::make_unique<KvlSpectrumPlot>(span, 0.256, 3200.0, 32.0);
        plot->rasterData()->setHistoryBudget(budget);
        plot->resize(1360, 200);
        plot->show();
        return plot;
    };
    auto held = make(KvlSpectrumRasterData::kDefaultHistoryBudget);
    auto planned = make(rows * 32 * 2);
    QVERIFY(QTest::qWaitForWindowExposed(held.get()) && QTest::qWaitForWindowExposed(planned.get()));
    for (auto *plot : {held.get(), planned.get()}) {
        plot->handleTimeScaleChanged(span, false);
        plot->replot();
        QCOMPARE(plot->canvas()->xAxis->range().size(), double(span));
    }
    QVERIFY(planned->rasterData()->plotWidth() > 1250);
    const int total = 28125 + 500;
    std::vector<uint8_t> bins(32);
    for (int r = 0; r < total; ++r) {
        for (int b = 0; b < 32; ++b)
            bins[size_t(b)] = uint8_t(exact ? 10 + (r * 7 + b) % 90 : 10 + r * 100 / total + b / 4);
        held->rasterData()->addSpectrumRecord(bins.data(), 32, nullptr, 0, false, false);
        planned->rasterData()->addSpectrumRecord(bins.data(), 32, nullptr, 0, false, false);
    }
    QCOMPARE(held->rasterData()->mergeFactor(), 1u);
    QVERIFY(planned->rasterData()->mergeFactor() > 1);
    for (auto *plot : {held.get(), planned.get()}) {
        plot->spectrogram()->invalidateCache();
        plot->replot();
    }
    const QImage ideal = held->spectrogram()->image();
    const QImage drawn = planned->spectrogram()->image();
    QCOMPARE(drawn.size(), ideal.size());
    if (exact) {
        QCOMPARE(drawn, ideal);
        return;
    }
    auto column = [](const QImage &image, int x) {
        QList<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            colours.append(image.pixel(x, y));
        return colours;
    };
    int moved = 0;
    for (int x = 0; x < drawn.width(); ++x) {
        const QList<QRgb> shown = column(drawn, x);
        if (shown == column(ideal, x))
            continue;
        ++moved;
        QVERIFY2((x > 0 && shown == column(ideal, x - 1))
                     || (x + 1 < drawn.width() && shown == column(ideal, x + 1)),
                 qPrintable(QString::number(x)));
    }
    // The levels step every 280-odd records: few columns show their neighbour's.
    QVERIFY(moved < drawn.width() / 4);
}

QTEST_MAIN(TestSpectrumPlot)
#include "tst_spectrumplot.moc"

void TestSpectrumPlot::frameClockDrawsOnceAFrameWhileShown()
{
    QWidget window;
    auto *plot = new KvlSpectrumPlot(60, 1.0, 4000.0, 4.0, &window);
    plot->resize(500, 300);
    window.resize(500, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    plot->replot();
    // Without the frame clock every record that fills a pixel's worth is drawn as it comes.
    int coloured = plot->spectrogram()->imagesColoured();
    plot->handleStreamData(flat(100, 5, 4), kDev);
    QCOMPARE(plot->spectrogram()->imagesColoured(), coloured + 1);

    plot->setFrameClocked(true);
    coloured = plot->spectrogram()->imagesColoured();
    for (int i = 1; i <= 20; ++i)
        plot->handleStreamData(flat(100 + i, uint8_t(5 + i), 4), kDev);
    QCOMPARE(plot->spectrogram()->imagesColoured(), coloured);
    QVERIFY(plot->isFramePending());
    KvlFrameClock::instance()->tick();
    // One picture for the twenty records, showing the newest.
    QCOMPARE(plot->spectrogram()->imagesColoured(), coloured + 1);
    QVERIFY(!plot->isFramePending());
    const QRect area = plot->canvas()->axisRect()->rect();
    const QRgb newest = plot->spectrogram()->image().pixel(area.width() - 1, area.height() / 2);
    plot->spectrogram()->invalidateCache();
    plot->setFrameClocked(false);
    plot->handleStreamData(flat(121, 25, 4), kDev);
    QCOMPARE(plot->spectrogram()->image().pixel(area.width() - 1, area.height() / 2), newest);
    plot->setFrameClocked(true);

    // A plot not shown is not drawn; shown again, it draws what came meanwhile at the next tick.
    plot->hide();
    coloured = plot->spectrogram()->imagesColoured();
    plot->handleStreamData(flat(122, 40, 4), kDev);
    KvlFrameClock::instance()->tick();
    QCOMPARE(plot->spectrogram()->imagesColoured(), coloured);
    QVERIFY(plot->isFramePending());
    plot->show();
    QTRY_COMPARE(plot->spectrogram()->imagesColoured(), coloured + 1);
    QVERIFY(!plot->isFramePending());
}

void TestSpectrumPlot::shownNow_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("shown");
    QTest::newRow("in the scroll area's view") << "view" << true;
    QTest::newRow("partly in the view") << "edge" << true;
    QTest::newRow("scrolled out of the view") << "scrolled" << false;
    QTest::newRow("covered by an opaque sibling") << "covered" << false;
    QTest::newRow("beside an opaque sibling") << "beside" << true;
    QTest::newRow("its page hidden") << "hidden" << false;
    QTest::newRow("window minimised") << "minimised" << false;
}

// Whether a plot counts as shown: seen through the page it lies in, not covered, in a window not minimised.
void TestSpectrumPlot::shownNow()
{
    QFETCH(QString, place);
    QFETCH(bool, shown);
    QWidget window;
    window.resize(400, 300);
    auto *area = new QScrollArea(&window);
    area->setGeometry(0, 0, 400, 200);
    auto *page = new QWidget;
    page->resize(380, 1000);
    auto *plot = new KvlSpectrumPlot(60, 1.0, 4000.0, 4.0, page);
    plot->setGeometry(0, 100, 380, 150);
    area->setWidget(page);
    auto *cover = new QWidget(&window);
    cover->setAttribute(Qt::WA_OpaquePaintEvent);
    cover->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (place == QLatin1String("edge"))
        area->verticalScrollBar()->setValue(240);
    else if (place == QLatin1String("scrolled"))
        area->verticalScrollBar()->setValue(500);
    else if (place == QLatin1String("covered") || place == QLatin1String("beside")) {
        cover->setGeometry(place == QLatin1String("covered") ? QRect(0, 0, 400, 300) : QRect(0, 0, 400, 99));
        cover->show();
    } else if (place == QLatin1String("hidden"))
        page->hide();
    else if (place == QLatin1String("minimised"))
        window.setWindowState(Qt::WindowMinimized);
    QCOMPARE(plot->isShownNow(), shown);
}
