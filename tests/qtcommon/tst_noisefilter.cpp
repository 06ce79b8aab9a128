/*
 * Checks how KvlNoiseFilter builds a noise curve, either from spectra added one by one or from a
 * calibration log on disk. addData() sums spectra bin by bin and counts them, and calcAvg() turns
 * the sums into a smoothed average and sets the count back to 1. read() fills the same sums and
 * count from a log that the tests write into a temporary directory, in two cases after cutting the
 * text. So a curve just read still holds sums, not averages.
 */
#include <QtTest>

#include <cmath>
#include <vector>

#include "qtcommon/logging/KvlNoiseFilter.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "support/LoggerPayloads.h"

using namespace LoggerPayloads;

namespace {

const HylDeviceId kDevice(HylDeviceType(5), 1234);

} // namespace

class TestNoiseFilter : public QObject
{
    Q_OBJECT
private slots:
    void averagesSumsThenSmoothsNeighbours()
    {
        // One bin keeps only its own term: 10 log10(10^(a/10)) + 0.5 - 3 = a - 2.5, with a the raised mean.
        KvlNoiseFilter oneBin;
        const double fifty = 50, fiftyOne = 51;
        // The flag picks the source: true reads the double pointer, false the byte pointer, and
        // the other one may be null.
        oneBin.addData(true, 1, &fifty, nullptr);
        oneBin.addData(true, 1, &fiftyOne, nullptr);
        QCOMPARE(oneBin.count(), 2);
        QCOMPARE(oneBin.data()[0], 101.0f);
        oneBin.calcAvg();
        // The raised mean is (101 + floor(2/2) + 1) / 2 = 51.5, which gives 49.
        QCOMPARE(oneBin.data()[0], 51.5f - 2.5f);
        QCOMPARE(oneBin.count(), 1);
        // With the count at 1 there is nothing left to average, so a repeated call changes
        // nothing.
        oneBin.calcAvg();
        QCOMPARE(oneBin.data()[0], 49.0f);

        // A flat curve: inner bins get both neighbours at half weight, the end bins one.
        KvlNoiseFilter flat;
        const std::vector<uint8_t> level(5, 60);
        flat.addData(false, 5, nullptr, level.data());
        flat.addData(false, 5, nullptr, level.data());
        flat.addData(false, 5, nullptr, level.data());
        flat.calcAvg();
        // (180 + 1 + 1) / 3 = 60.67. An end bin weighs 1 + 0.5 = 1.5 and comes to 59.93; an inner
        // bin weighs 1 + 0.5 + 0.5 = 2 and comes to 61.18.
        const double mean = (180.0 + 1 + 1) / 3; // (sum + floor(n/2) + 1) / n
        const auto expected = [&](double weight) {
            return float(10 * std::log10(std::pow(10.0, double(float(mean)) / 10) * weight) + 0.5) - 3.0f;
        };
        QCOMPARE(flat.data()[0], expected(1.5));
        QCOMPARE(flat.data()[4], expected(1.5));
        for (int j = 1; j < 4; ++j)
            QCOMPARE(flat.data()[j], expected(2.0));
        QVERIFY(std::abs(flat.data()[2] - flat.data()[0] - float(10 * std::log10(2.0 / 1.5))) < 1e-4);
    }

    // One spectrum is left unsmoothed; otherwise the peak of 200 would spread into its neighbours.
    void singleSpectrumStaysAsItWas()
    {
        KvlNoiseFilter filter;
        const std::vector<uint8_t> bins{10, 200, 37};
        filter.addData(false, 3, nullptr, bins.data());
        filter.calcAvg();
        QCOMPARE(filter.data(), (std::vector<float>{10, 200, 37}));
    }

    void lengthAndPointChangesEmptyTheCurve()
    {
        KvlNoiseFilter filter(kDevice, QStringLiteral("/x"), SampRate(64000));
        QCOMPARE(filter.numPts(), 1024u);
        const std::vector<uint8_t> bins(4, 1);
        filter.addData(false, 4, nullptr, bins.data());
        filter.addData(false, 4, nullptr, bins.data());
        // Resizing to the length the curve already has keeps the sums and the count.
        filter.resizeData(4);
        QCOMPARE(filter.count(), 2);
        filter.addData(false, 3, nullptr, bins.data()); // another bin count starts over
        QCOMPARE(filter.count(), 1);
        // Ones, not threes: the two spectra summed before were dropped.
        QCOMPARE(filter.data(), (std::vector<float>{1, 1, 1}));
        filter.setNumPts(1024);
        QCOMPARE(filter.count(), 1);
        filter.setNumPts(2048);
        QCOMPARE(filter.count(), 0);
        QVERIFY(filter.data().empty());

        // A copy carries the curve and identity, not the accumulation state.
        filter.addData(false, 3, nullptr, bins.data());
        KvlNoiseFilter copy;
        copy = filter;
        QCOMPARE(copy.data(), filter.data());
        QCOMPARE(copy.numPts(), 2048u);
        QCOMPARE(copy.rate(), SampRate(64000));
        // The source counts 1 at this point, yet the copy starts at 0.
        QCOMPARE(copy.count(), 0);
    }

    void fileNameFormEndsByOrigin()
    {
        KvlNoiseFilter filter(kDevice, QStringLiteral("/x"), SampRate(2000));
        QCOMPARE(filter.fileNameForm(), QStringLiteral("F_CAL_1234_DEV"));
        filter.setIfDeviceFFT(false);
        QCOMPARE(filter.fileNameForm(), QStringLiteral("F_CAL_1234_PROG"));
    }

    void readsTheCalibrationLogBack()
    {
        QTemporaryDir dir;
        const QString log = writeCalibrationLog(dir.path(), kDevice, {{50, 60, 70}, {52, 62, 72}});
        QVERIFY(QFile::exists(log));

        KvlNoiseFilter filter(kDevice, dir.path(), SampRate(0));
        QVERIFY(filter.read(64000));
        QCOMPARE(filter.count(), 2);
        // Sums of the two records: 50 + 52, 60 + 62 and 70 + 72.
        QCOMPARE(filter.data(), (std::vector<float>{102, 122, 142}));
        QCOMPARE(filter.rate(), SampRate(64000));
        QCOMPARE(filter.numPts(), 1024u);
        QCOMPARE(filter.dateTime(), QDateTime::fromSecsSinceEpoch(1700000010, Qt::UTC));
    }

    // A log recorded at another rate adds no spectra, but its rate, point count and date still
    // replace the filter's own: 2000 becomes 64000 and 512 becomes 1024.
    void otherRateFailsButKeepsTheLogsSetUp()
    {
        QTemporaryDir dir;
        writeCalibrationLog(dir.path(), kDevice, {{50, 60}});
        KvlNoiseFilter filter(kDevice, dir.path(), SampRate(2000));
        filter.setNumPts(512);
        QVERIFY(!filter.read(32000));
        QCOMPARE(filter.count(), 0);
        QCOMPARE(filter.rate(), SampRate(64000));
        QCOMPARE(filter.numPts(), 1024u);
        QCOMPARE(filter.dateTime(), QDateTime::fromSecsSinceEpoch(1700000010, Qt::UTC));

        // No log was written for serial 999, so there is nothing to open.
        KvlNoiseFilter missing(HylDeviceId(HylDeviceType(5), 999), dir.path(), SampRate(2000));
        QVERIFY(!missing.read(64000));
    }

    void logWithoutHeadingLineIsReadFromItsFirstRecord()
    {
        QTemporaryDir dir;
        const QString log = writeCalibrationLog(dir.path(), kDevice, {{50, 60}, {54, 64}});
        QByteArray text = contents(log);
        const int data = text.indexOf("Data:\n");
        QVERIFY(data > 0);
        // "Data:\n" is 6 bytes long, so this is the start of the line after it. The check on
        // "Time\t" makes sure the line removed is the heading and not a record.
        const int heading = data + 6;
        const int headingEnd = text.indexOf('\n', heading);
        QVERIFY(text.mid(heading, 5) == "Time\t");
        text.remove(heading, headingEnd - heading + 1);
        QFile out(log);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        // QFile buffers its writes, so the file has to be closed before the filter opens it.
        out.close();

        KvlNoiseFilter filter(kDevice, dir.path(), SampRate(0));
        QVERIFY(filter.read(64000));
        QCOMPARE(filter.count(), 2);
        // 50 + 54 and 60 + 64. A reader that skipped a line unconditionally would lose the first
        // record and count 1.
        QCOMPARE(filter.data(), (std::vector<float>{104, 124}));
    }

    void logEndingAfterItsHeaderHoldsNothing()
    {
        QTemporaryDir dir;
        const QString log = writeCalibrationLog(dir.path(), kDevice, {{50}});
        QByteArray text = contents(log);
        // Cuts right after the "Data:" line, which leaves the header with neither heading nor
        // records; read() then has to report failure.
        text.truncate(text.indexOf("Data:\n") + 6);
        QFile out(log);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        KvlNoiseFilter filter(kDevice, dir.path(), SampRate(0));
        QVERIFY(!filter.read(64000));
        QCOMPARE(filter.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNoiseFilter)
#include "tst_noisefilter.moc"
