/*
 * Checks the log records behind the spectrum, statistics, impulse, click, battery and motion logs:
 * their defaults, copying, text output and reading back. Most tests build a stream payload, turn
 * it into a record with fromStreamData, stream the record into a string and compare that with
 * literal text. Small helpers supply the payloads and the padding, and a second, plain formatter
 * serves as the reference for the spectrum line writer. The reading tests go the other way, from
 * text through deserialise to the fields, and include damaged lines that must be refused. The
 * tests share no record, but one changes a global FFT setting and has to restore it.
 */
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "support/TimeZoneScope.h"

namespace {

// Formats through a new stream with each call, so no precision, base or float format left by an
// earlier record can reach the text. Tests that depend on stream state build their own stream
// instead.
template<class Record>
std::string line(const Record &record)
{
    std::ostringstream os;
    os << record;
    return os.str();
}

template<class Record>
std::string headings()
{
    std::ostringstream os;
    Record::writeHeader(os);
    return os.str();
}

// Pads on the left to 12 bytes, as a right-aligned column does, and never cuts: "130" gets nine
// spaces in front, while "Time (HH:mm:ss.SSS)" comes back unchanged. The length counts bytes, not
// visible characters.
std::string w12(const std::string &text)
{
    return text.size() >= 12 ? text : std::string(12 - text.size(), ' ') + text;
}

// Wraps a time in seconds and a sequence number in the key chunk that event payloads carry. The
// raw record goes to the chunk and is not deleted here.
std::shared_ptr<const HylEventKeyChunk> eventKey(int32_t time, uint64_t seq)
{
    auto *record = new stKEY_CHUNK_V0;
    record->timeStamp = time;
    record->setSeqNum(seq);
    return std::make_shared<HylEventKeyChunkV0>(record);
}

// A spectrum payload of three byte bins, optionally with doubles.
HylStreamDataPayload spectrumPayload(bool withDoubles, bool noiseFiltered)
{
    // The first constructor argument becomes the record's first sample (70000, more than 16 bits
    // can hold) and the fourth is the bin count, which has to match the array.
    auto *bytes = new uint8_t[3]{10, 20, 255};
    auto chunk = std::make_shared<HylStreamDataChunkV0>(70000, 1, 1, 3, bytes, false);
    if (withDoubles) {
        // Values that tell conversions apart: truncation gives -3, 300 and 0, rounding would give
        // -4 and 301, and a byte could hold neither -3 nor 300.
        std::shared_ptr<double[]> d(new double[3]{-3.7, 300.9, 0.5});
        chunk->ResetD(d, 3);
    }
    // The flag decides which of the two sets of levels counts. With doubles present and the flag
    // set, the record reports a byte spectrum, though the doubles can still be reached.
    chunk->setNoiseFiltered(noiseFiltered);
    // 3723 s is 1 h 2 min 3 s, which the lines show as 01:02:03.
    return HylStreamDataPayload(eventKey(3723, 9), chunk);
}

// A spectrum line as the stream itself formats it, item by item: the reference for the line writer.
std::string streamedLine(std::ostream &os, const KvlSpectrumFileData &r)
{
    // Temperature and humidity are widened to double before printing, so this reference shows the
    // digits of the stored float, not of the literal it was set from.
    os << HylUtil::specTimeStamp(int64_t(r.dataTime())) << '\t' << r.comment() << '\t'
       << double(r.temperature()) << '\t' << double(r.humidity()) << '\t' << r.seqNum() << '\t' << r.numBins()
       << '\t';
    for (int i = 0; i < r.numBins(); ++i) {
        if (r.isDSpectrum()) {
            const double v = r.dSpectrum()[i];
            // NaN has to be tested first: its comparisons are all false, so it would fall through
            // to the cast. The two limits come before the cast as well, because converting a
            // double outside the int32_t range is undefined behaviour.
            os << (std::isnan(v)        ? 0
                   : v >= 2147483647.0  ? INT32_MAX
                   : v <= -2147483648.0 ? INT32_MIN
                                        : int32_t(v));
        } else {
            // Without the conversion to unsigned, a uint8_t would be written as a character: level
            // 10 would come out as a line feed.
            os << unsigned(r.spectrum()[i]);
        }
        os << '\t';
    }
    os << '\n';
    // The cast down is valid only because callers pass a std::ostringstream; with another kind of
    // stream it would be undefined behaviour.
    return static_cast<std::ostringstream &>(os).str();
}

// Groups thousands, as a user's locale may.
struct Grouping : std::numpunct<char>
{
    // The string holds the byte 3, not the digit: groups of three, so 16384 prints as 16'384 on a
    // stream with this locale.
    std::string do_grouping() const override { return "\3"; }
    char do_thousands_sep() const override { return '\''; }
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table of rows for the slot of the same name, which then runs once per row and picks
// up the columns with QFETCH.
class TestSpectrumLogRecords : public QObject
{
    Q_OBJECT
private slots:
    void statisticsRecordDefaults()
    {
        const SWavStatistics wav;
        QCOMPARE(sizeof(SWavStatistics), size_t(48));
        QCOMPARE(wav.headerRate, 32000u);
        // The extremes start at the opposite ends of the finite float range, so a running maximum
        // or minimum is replaced by the first ordinary sample.
        QCOMPARE(wav.maxDev, -3.4028235e38f);
        QCOMPARE(wav.minDev, 3.4028235e38f);

        const SImpulseStatistics imp;
        QCOMPARE(imp.numPoints, 0);
        QVERIFY(imp.levelTrace && imp.pressureTrace && imp.positionTrace);
        // The traces have to be separate arrays; if two shared one, filling the second would
        // overwrite the first.
        QVERIFY(imp.levelTrace != imp.pressureTrace && imp.pressureTrace != imp.positionTrace);

        const SClickStatistics clicks;
        QCOMPARE(clicks.numPoints, 1000);
        QVERIFY(clicks.timeTrace && clicks.snrTrace && clicks.timeTrace != clicks.snrTrace);
    }

    // Copy construction and assignment differ in where the arrays come from. A copy allocates its
    // own, while an assignment writes into those the target already has. In both, a trace missing
    // in the source is missing in the result.
    void impulseCopiesOwnTheirTraces()
    {
        SImpulseStatistics source;
        source.numPoints = 3;
        source.levelTrace[2] = 7.5f;
        source.positionTrace.reset();
        source.impulses.push_back({});
        source.impulses.back().bandLevels = {1.0f, 2.0f};

        SImpulseStatistics copy(source);
        QVERIFY(copy.levelTrace != source.levelTrace);
        QCOMPARE(copy.levelTrace[2], 7.5f);
        QVERIFY(!copy.positionTrace);
        QCOMPARE(copy.impulses.size(), size_t(1));
        // Writing to the copy and looking at the source shows that the values are not shared,
        // which differing addresses of the owners suggest but do not prove for the contents.
        copy.levelTrace[2] = 1.0f;
        QCOMPARE(source.levelTrace[2], 7.5f);

        // Assignment keeps the target's own arrays and follows absent ones.
        SImpulseStatistics target;
        // The address is taken before the assignment, so the later comparison shows that the array
        // was reused and not replaced by one of equal content.
        const float *ownLevels = target.levelTrace.get();
        target = source;
        QCOMPARE(target.levelTrace.get(), ownLevels);
        QCOMPARE(target.levelTrace[2], 7.5f);
        QVERIFY(!target.positionTrace);
    }

    // A count beyond the traces copies no more than they hold (checked by the address sanitizer).
    void copiesClampTheValueCount()
    {
        // The count is a plain field that can disagree with the arrays. The copy keeps the stated
        // 100000 as it is, yet must limit the number of values it moves.
        SImpulseStatistics imp;
        imp.numPoints = 100000;
        SImpulseStatistics impCopy(imp);
        impCopy = imp;
        QCOMPARE(impCopy.numPoints, 100000);

        SClickStatistics clicks;
        clicks.numPoints = 5000;
        // Index 999 is the last element of a trace with the default 1000 points, so it shows that
        // limiting the count to the capacity does not lose the final value.
        clicks.snrTrace[999] = 4.0;
        SClickStatistics clickCopy(clicks);
        QCOMPARE(clickCopy.snrTrace[999], 4.0);
        // A negative count has to mean nothing to copy. Converted to size_t, -3 would become a
        // length close to 2^64.
        clicks.numPoints = -3;
        clickCopy = clicks;
        QCOMPARE(clickCopy.snrTrace[999], 4.0);
    }

    void clickRecordCopiedTwiceReusesItsArrays()
    {
        auto stats = std::make_shared<SClickStatistics>();
        // The fields in order are the signal-to-noise ratio, amplitude, time in seconds,
        // milliseconds within that second and inter-click interval, as the columns checked in
        // eventLines show; the last one is not printed there.
        stats->clicks.push_back({1.5, 80.0, 100, 7.9, 12.0, 0});
        // fromStreamData returns a raw pointer that the caller has to delete, hence the unique_ptr
        // here and in the other tests.
        std::unique_ptr<KvlClickData> record(KvlClickData::fromStreamData(stats));
        const double *own = record->clickStats().timeTrace.get();
        QVERIFY(own != stats->timeTrace.get());
        // Setting the statistics again goes through the assignment that keeps the arrays: same
        // address as before, and a click list replaced rather than extended, so its size stays 1.
        record->setClickStats(*stats);
        QCOMPARE(record->clickStats().timeTrace.get(), own);
        QCOMPARE(record->clickStats().clicks.size(), size_t(1));

        auto imp = std::make_shared<SImpulseStatistics>();
        imp->levelTrace.reset();
        std::unique_ptr<KvlImpulseData> impRecord(KvlImpulseData::fromStreamData(imp));
        QVERIFY(!impRecord->imp().levelTrace);
        QVERIFY(impRecord->imp().pressureTrace);
    }

    void headerDefaults()
    {
        const KvlSpectrumFileHeader header;
        QCOMPARE(header.fname(), std::wstring(L"spectrumlog"));
        QCOMPARE(header.computerName(), std::string("HOST"));
        QCOMPARE(header.userName(), std::string("USER"));
        QCOMPARE(header.clientName(), std::string("CLIENT"));
        QCOMPARE(header.jobName(), std::string("JOB"));
        QCOMPARE(header.personnel(), std::string("PERSONNEL"));
        QCOMPARE(header.author(), std::string("Kelvane' Tarn II"));
        QCOMPARE(header.sensitivity(), -170.0f);
        QCOMPARE(header.overlap(), 50.0f);
        QVERIFY(header.isDeviceFFT());
        QCOMPARE(header.numPts(), 1024u);
        QCOMPARE(header.numPtsBtw(), 512u);
        // No sample rate is set yet, so the width is 0. With 64000 S/s and the default 1024 points
        // it becomes 64000 / 1024 = 62.5 Hz.
        QCOMPARE(header.binWidth(), 0.0f);
        QCOMPARE(header.refLeveluPa(), 170.0f);
        QCOMPARE(header.strTimeZone(), std::string("UTC"));

        KvlSpectrumFileHeader rated;
        rated.setSampleRate(64000);
        QCOMPARE(rated.binWidth(), 62.5f);
        // A size of 0 makes binWidth fall back on the global FFT parameters: 64000 / 2048 = 31.25
        // Hz.
        rated.setNumPts(0);
        FFT_Params_WAV.setPtsPerFft(2048);
        // The width is stored and the global put back before the comparison, because a failing
        // QCOMPARE returns from the function at once and would leave 2048 behind for the tests
        // that follow.
        const float width = rated.binWidth();
        FFT_Params_WAV.setPtsPerFft(1024);
        QCOMPARE(width, 31.25f);

        rated.setTimeZone(-5);
        QCOMPARE(rated.strTimeZone(), std::string("UTC --5"));
        rated.setTimeZone(3);
        QCOMPARE(rated.strTimeZone(), std::string("UTC +3"));
    }

    void labelTable()
    {
        // Labels are looked up by position, so an entry inserted or removed in the table shifts
        // the ones after it. These three fix positions near its end.
        QCOMPARE(std::string(specHeaderLabels[24]), std::string("FFT Size"));
        QCOMPARE(std::string(specHeaderLabels[39]), std::string("Data:"));
        QCOMPARE(std::string(specHeaderLabels[38]), std::string("dB Ref re 1 \xCE\xBCPa2s"));
    }

    void headingLines()
    {
        // Columns are padded to 12 and joined by a comma and a space. This heading ends without a
        // separator, while the click heading below ends with one; both forms are part of the file
        // format.
        QCOMPARE(headings<KvlSpectrumStatsData>(), w12("Time") + ", " + w12("SPLrms (dB)") + ", "
                                                       + w12("Peak (dB)") + ", " + w12("PkPk (dB)") + ", "
                                                       + w12("SELcum (dB)"));
        QCOMPARE(headings<KvlClickData>(), w12("Time (HH:mm:ss.SSS)") + ", " + w12("Comment") + ", "
                                               + w12("Amplitude (dB)") + ", Signal-to-noise Ratio (click), "
                                               + "Inter-click Interval (ms), ");
        QCOMPARE(headings<KvlWavTimeData>(), w12("Comp. Time") + ", " + w12("Device Time") + ", "
                                                 + w12("Data Size") + ", " + w12("Data Time") + ", "
                                                 + w12("Sequence"));
        // The last 14 characters are one separator of two and one column of twelve.
        QCOMPARE(headings<KvlAccMagData>().substr(headings<KvlAccMagData>().size() - 14),
                 std::string(", ") + w12("Magnt Z"));

        // The degree sign is its two UTF-8 bytes, which count as two columns.
        const std::string battery = headings<KvlBatteryData>();
        // The literal is split before the C because a hex escape takes in as many hex digits as
        // follow, and C is one of them.
        QVERIFY(battery.find(" Bat. Tempr. (\xC2\xB0"
                             "C), ")
                != std::string::npos);
        // "Voltage (mV)" fills its 12 columns exactly, so 12 plus the separator's 2 lands on the
        // next heading. That one is 17 bytes long and therefore starts there without padding.
        QVERIFY(battery.find("Bat. Tempr. (\xC2\xB0"
                             "C)")
                == battery.find(w12("Voltage (mV)")) + 14);

        const std::string impulse = headings<KvlImpulseData>();
        // A band heading is a number of six significant digits right-aligned in ten columns,
        // followed by Hz.
        QVERIFY(impulse.find(w12("Sequence #") + ", " + "   24.8031Hz, " + "     31.25Hz, ")
                != std::string::npos);
        QVERIFY(impulse.size() > 12 && impulse.substr(impulse.size() - 14) == "    203187Hz, ");
        int columns = 0;
        for (size_t at = impulse.find(", "); at != std::string::npos; at = impulse.find(", ", at + 1))
            ++columns;
        // This heading ends with a separator, so separators and columns are equal in number. From
        // 24.8031 to 203187 Hz is a factor of 8192, or 13 octaves; in third-octave steps that
        // makes 40 bands, after the ten fields that precede the levels in an impulse line.
        QCOMPARE(columns, 50);
    }

    void spectrumLines()
    {
        const HylStreamDataPayload bytesOnly = spectrumPayload(false, false);
        std::unique_ptr<KvlSpectrumFileData> record(KvlSpectrumFileData::fromStreamData(bytesOnly));
        QCOMPARE(record->dataTime(), uint64_t(3723));
        QCOMPARE(record->firstSample(), 70000u);
        QVERIFY(!record->isDSpectrum());
        record->setComment("c");
        record->setSeqNum(42);
        record->setTemperature(21.5f);
        record->setHumidity(40);
        // Fields end in a tab, the last bin included, so a tab stands before the newline. The
        // sequence number is the 42 set here, not the 9 of the event key.
        QCOMPARE(line(*record), std::string("01:02:03\tc\t21.5\t40\t42\t3\t10\t20\t255\t\n"));

        // Once a header has left the stream fixed, the bin row's precision of 2 shows.
        std::ostringstream fixed;
        // Precision and the fixed flag stay on a stream after use. They change 21.5 to 21.50 and
        // 40 to 40.00 but leave the levels alone, as those are written as integers.
        fixed << std::fixed << std::setprecision(2) << *record;
        QCOMPARE(fixed.str(), std::string("01:02:03\tc\t21.50\t40.00\t42\t3\t10\t20\t255\t\n"));

        const HylStreamDataPayload doubles = spectrumPayload(true, false);
        record.reset(KvlSpectrumFileData::fromStreamData(doubles));
        QVERIFY(record->isDSpectrum());
        // The fractions are cut towards zero, and 300 is not limited to a byte. Comment,
        // temperature, humidity and sequence number stay at their defaults, as the payload does
        // not set them.
        QCOMPARE(line(*record), std::string("01:02:03\t\t0\t0\t0\t3\t-3\t300\t0\t\n"));

        const HylStreamDataPayload filtered = spectrumPayload(true, true);
        // The noise-filtered flag makes the bytes the valid levels. A caller therefore has to ask
        // isDSpectrum and not merely test dSpectrum for null.
        record.reset(KvlSpectrumFileData::fromStreamData(filtered));
        QVERIFY(!record->isDSpectrum());
        QVERIFY(record->dSpectrum());
        QCOMPARE(record->spectrum()[2], uint8_t(255));
    }

    // The line writer formats the levels itself: the text must stay what the stream would write.
    void spectrumLineAsTheStreamWritesIt_data()
    {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<bool>("doubles");
        QTest::addColumn<QString>("streamState");
        const double inf = std::numeric_limits<double>::infinity();
        // The values lie on both sides of each change in the number of digits, 9 to 10 and 99 to
        // 100, and at both ends of the byte range.
        const QList<double> bytes{0, 1, 9, 10, 99, 100, 254, 255};
        // These cover the reference's branches: 2147483646.9 is still cut to 2147483646, while
        // 2147483647.0 and above give INT32_MAX, and NaN gives 0.
        const QList<double> extremes{-3.7,         300.9,        0.0,           -0.0, -0.9,
                                     1e-300,       std::nan(""), inf,           -inf, 2147483646.9,
                                     2147483647.0, 3e9,          -2147483648.0, -3e9, -1e300};
        // The names are matched as text by the prepared lambda in the test. "general" has no
        // branch there and means an untouched stream, so a misspelt name would quietly test that
        // state again.
        for (const char *state : {"general", "fixed 2", "grouping locale", "hex", "general 2", "scientific 3",
                                  "showpoint uppercase"}) {
            QTest::addRow("byte levels, %s", state) << bytes << false << QString::fromLatin1(state);
            QTest::addRow("ordinary, negative, zero and extreme doubles, %s", state)
                << extremes << true << QString::fromLatin1(state);
            QTest::addRow("no bins, %s", state) << QList<double>{} << false << QString::fromLatin1(state);
        }
        QList<double> device;
        // As 37 is odd, the sequence 0, 37, 74 and so on runs through all 256 byte values before
        // it repeats, which 820 bins do more than three times.
        for (int i = 0; i < 820; ++i)
            device << double((i * 37) % 256);
        QTest::newRow("820 byte levels") << device << false << QStringLiteral("fixed 2");
    }

    void spectrumLineAsTheStreamWritesIt()
    {
        QFETCH(QList<double>, levels);
        QFETCH(bool, doubles);
        QFETCH(QString, streamState);
        const int n = int(levels.size());
        // At least one element is allocated, so the row without bins also has a real array behind
        // its pointer.
        auto *bytes = new uint8_t[size_t(std::max(n, 1))]{};
        // With doubles the bytes stay 0, so a writer that took the wrong array would show it. It
        // also avoids casting values such as -3e9 to uint8_t.
        for (int i = 0; i < n; ++i)
            bytes[i] = doubles ? 0 : uint8_t(levels[i]);
        auto chunk = std::make_shared<HylStreamDataChunkV0>(0, 1, 1, uint16_t(n), bytes, false);
        if (doubles) {
            std::shared_ptr<double[]> d(new double[size_t(std::max(n, 1))]);
            for (int i = 0; i < n; ++i)
                d[i] = levels[i];
            chunk->ResetD(d, n);
        }
        // 86399 is the last second of a day, 23:59:59.
        std::unique_ptr<KvlSpectrumFileData> record(
            KvlSpectrumFileData::fromStreamData(HylStreamDataPayload(eventKey(86399, 0), chunk)));
        record->setComment("note");
        // The largest value has 20 digits, the longest a sequence number can be, and longer still
        // when the locale adds separators.
        record->setSeqNum(std::numeric_limits<uint64_t>::max());

        // Applied to both streams, so the written line and the reference start from the same
        // state. The raw Grouping pointer is not leaked: the locale takes over a facet created
        // with the default reference count.
        auto prepared = [&](std::ostringstream &os) {
            if (streamState == QLatin1String("fixed 2"))
                os << std::fixed << std::setprecision(2);
            else if (streamState == QLatin1String("grouping locale"))
                os.imbue(std::locale(std::locale::classic(), new Grouping));
            else if (streamState == QLatin1String("hex"))
                os << std::hex;
            else if (streamState == QLatin1String("general 2"))
                os << std::setprecision(2);
            else if (streamState == QLatin1String("scientific 3"))
                os << std::scientific << std::setprecision(3);
            else if (streamState == QLatin1String("showpoint uppercase"))
                os << std::showpoint << std::uppercase;
        };
        // Temperatures and humidities as the line writer formats them too: rounding, exponents, the largest
        // float, a NaN and infinities.
        const float nan = std::numeric_limits<float>::quiet_NaN(),
                    inf = std::numeric_limits<float>::infinity();
        // 0.005f is slightly less than 0.005, so with two fixed decimals it gives 0.00. The
        // largest float needs 39 digits before the point in that state, which tests the room for
        // long numbers.
        const std::pair<float, float> heads[]
            = {{-12.25f, 1234.5f}, {0.005f, -0.0f}, {3.4028235e38f, 1e-30f}, {nan, -nan}, {inf, -inf}};
        for (const auto &[temperature, humidity] : heads) {
            record->setTemperature(temperature);
            record->setHumidity(humidity);
            // New streams for each pair, since text and state would otherwise build up over the
            // passes.
            std::ostringstream written, reference;
            prepared(written);
            prepared(reference);
            written << *record;
            QCOMPARE(written.str(), streamedLine(reference, *record));
        }
    }

    void eventLines()
    {
        auto wav = std::make_shared<SWavStatistics>();
        wav->timeStamp = 60;
        wav->splRmsDb = 120.5f;
        wav->peakDb = 130;
        wav->pkPkDb = 136.25f;
        wav->selCumDb = 99.125f;
        std::unique_ptr<KvlSpectrumStatsData> stats(KvlSpectrumStatsData::fromStreamData(wav));
        // The statistics' own timestamp of 60 s is what the line shows; the record's data time
        // stays 0 and is not used.
        QCOMPARE(stats->dataTime(), uint64_t(0));
        QCOMPARE(line(*stats), w12("00:01:00") + ", " + w12("120.5") + ", " + w12("130") + ", "
                                   + w12("136.25") + ", " + w12("99.125") + "\n");

        auto imp = std::make_shared<SImpulseStatistics>();
        imp->timeStamp = 3600;
        imp->seqNum = 1000;
        SImpulseStatistics::SIMP one;
        one.selDb = 150.5;
        one.startSample = 10;
        one.endSample = 30;
        one.start90 = 12;
        one.end90 = 20;
        one.number = 7;
        one.bandLevels = {1.5f, 2.0f};
        // Two equal impulses give two equal lines: the record writes one line per impulse in its
        // list, and none at all for an empty list.
        imp->impulses = {one, one};
        std::unique_ptr<KvlImpulseData> impulses(KvlImpulseData::fromStreamData(imp));
        impulses->setComment("x");
        // Derived fields: the length is 30 - 10 = 20 samples, in a column of 15, the 90 % part is
        // 20 - 12 = 8, and the sequence number is 1000 + 10 = 1010, the record's number plus the
        // impulse's start sample.
        const std::string impLine = w12("01:00:00") + ", " + w12("x") + ", " + w12("150.5") + ", " + w12("0")
                                    + ", " + w12("0") + ", " + w12("0") + ", " + std::string(13, ' ') + "20, "
                                    + w12("8") + ", " + w12("7") + ", " + w12("1010") + ", " + w12("1.5")
                                    + ", " + w12("2") + "\n";
        QCOMPARE(line(*impulses), impLine + impLine);
        impulses->setImp(SImpulseStatistics());
        QCOMPARE(line(*impulses), std::string());

        auto clicks = std::make_shared<SClickStatistics>();
        // The milliseconds are cut, not rounded, and filled with zeros to three digits: 7.9 gives
        // .007, 42.0 gives .042 and 123.4 gives .123.
        clicks->clicks = {{1.5, 80.0, 100, 7.9, 12.0, 0}, {0, 0, 100, 42.0, 0, 0}, {0, 0, 100, 123.4, 0, 0}};
        std::unique_ptr<KvlClickData> clickRecord(KvlClickData::fromStreamData(clicks));
        const std::string clickLines = line(*clickRecord);
        QVERIFY(clickLines.rfind(w12("00:01:40") + ".007, " + w12("") + ", " + w12("80.00") + ", "
                                     + w12("1.50") + ", " + w12("12.00") + "\n",
                                 0)
                == 0);
        QVERIFY(clickLines.find("00:01:40.042, ") != std::string::npos);
        QVERIFY(clickLines.find("00:01:40.123, ") != std::string::npos);

        KvlWavTimeData wavTime;
        wavTime.setCurTime(1234);
        wavTime.setDataTime(1230);
        wavTime.setSizeData(512);
        wavTime.setProcTime(3);
        wavTime.setSeqNum(77);
        QCOMPARE(line(wavTime), w12("00:20:34") + ":234, " + w12("00:20:30") + ", " + w12("512") + ", "
                                    + w12("3") + ", " + w12("77") + "\n");

        auto *batt = new stBATT_CHUNK_V0;
        batt->battPercent = 75;
        batt->battStat = 1;
        batt->battTemperature = 215;
        batt->battVoltage = -1;
        auto *head = new stHEADING_CHUNK_V0;
        head->sAccelX = -12;
        head->sMagZ = 300;
        // The position of the argument decides the kind of chunk: head status second, battery
        // fourth. The same payload then feeds both the battery and the motion record.
        auto status = std::make_shared<HylStatusDataPayload>(
            nullptr, std::make_shared<HylStreamHeadStatusChunkV0>(head), nullptr,
            std::make_shared<HylStreamBatteryChunkV0>(batt));
        std::unique_ptr<KvlBatteryData> battery(KvlBatteryData::fromStreamData(status));
        battery->setDataTime(59);
        // The temperature is held in tenths, so 215 prints as 21.5. The voltage is signed and -1
        // stays -1.
        QCOMPARE(line(*battery), w12("00:00:59") + ", " + w12("") + ", " + w12("75") + ", " + w12("1") + ", "
                                     + w12("0") + ", " + w12("0") + ", " + w12("0") + ", " + w12("-1") + ", "
                                     + w12("21.5") + ", " + w12("0") + ", " + w12("0") + "\n");
        std::unique_ptr<KvlAccMagData> accMag(KvlAccMagData::fromStreamData(status));
        QCOMPARE(line(*accMag), w12("00:00:00") + ", " + w12("") + ", " + w12("-12") + ", " + w12("0") + ", "
                                    + w12("0") + ", " + w12("0") + ", " + w12("0") + ", " + w12("300")
                                    + "\n");
        // Without a head status there is nothing to print, and the record must write no line
        // rather than one of zeros.
        accMag->setAccMag(nullptr);
        QCOMPARE(line(*accMag), std::string());
    }

    void readingSpectrumLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("bins");
        QTest::newRow("full") << "01:02:03\tc\t21.50\t40.00\t42\t3\t10\t20\t255\t\n" << true << 3;
        // Levels that are not the count the line announces: a damaged line, whose bins would stand at other
        // frequencies.
        QTest::newRow("count says 5, 3 values") << "01:02:03\t\t0\t0\t1\t5\t1\t2\t3\t" << false << 0;
        QTest::newRow("count says 2, 3 values") << "01:02:03\t\t0\t0\t1\t2\t1\t2\t3\t" << false << 0;
        QTest::newRow("negative count") << "01:02:03\t\t0\t0\t1\t-3\t1\t2\t3\t" << false << 0;
        // A line that announces no bins is refused even though count and levels agree.
        QTest::newRow("no values") << "01:02:03\t\t0\t0\t1\t0\t" << false << 0;
        QTest::newRow("column headings")
            << "Time\tComment\tTemperature\tHumidity\tSequence #\tData Points\t0.00\t62.50\t" << false << 0;
        QTest::newRow("damaged number") << "01:02:03\t\tx\t0\t1\t1\t5\t" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }

    void readingSpectrumLines()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, bins);
        std::string textLine = text.toStdString();
        KvlSpectrumFileData record;
        QCOMPARE(record.deserialise(textLine, 0, "2024-03-05"), ok);
        if (ok) {
            QCOMPARE(int(record.numBins()), bins);
            QCOMPARE(record.spectrum()[0], uint8_t(bins == 3 && text.startsWith("01:02:03\tc") ? 10 : 1));
            QVERIFY(!record.isDSpectrum());
        }
    }

    // Logs as the writer lays them out, read back line by line as the replay does: every record as written,
    // whatever the length of its line; in a damaged log the damaged lines refused, and the lines after the
    // damage as written.
    void readingWholeLogs_data()
    {
        QTest::addColumn<int>("bins");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("device spectra") << 820 << 3 << false;
        QTest::newRow("16384-point spectra") << 8193 << 2 << false;
        // 32767 is the largest count that the int16_t given to setNumBins can hold.
        QTest::newRow("longest line") << 32767 << 1 << false;
        // Six lines leave an intact one before the four damaged ones and another after them, which
        // shows that reading recovers.
        QTest::newRow("damaged") << 820 << 6 << true;
    }

    void readingWholeLogs()
    {
        QFETCH(int, bins);
        QFETCH(int, lines);
        QFETCH(bool, damaged);
        constexpr uint64_t start = 1709640000; // 2024-03-05 12:00:00 UTC
        const auto level = [](int line, int bin) {
            return uint8_t(bin * 7 + line * 13);
        };
        std::string log;
        for (int i = 0; i < lines; ++i) {
            std::vector<uint8_t> values(static_cast<size_t>(bins));
            for (int b = 0; b < bins; ++b)
                values[size_t(b)] = level(i, b);
            KvlSpectrumFileData record;
            record.setSpectrum(values.data());
            record.setNumBins(int16_t(bins));
            record.setDataTime(start + uint64_t(i));
            record.setSeqNum(uint64_t(i) * 4096);
            record.setComment("c" + std::to_string(i));
            log += line(record);
        }

        // What each line must read as: its bins (none: refused).
        std::vector<int> expected(size_t(lines), bins);
        if (damaged) {
            std::vector<std::string> text;
            std::istringstream in(log);
            for (std::string l; std::getline(in, l);)
                text.push_back(l);
            // Where the value of a bin starts on a line (after the six fields before the bins).
            const auto binAt = [](const std::string &l, int bin) {
                // Goes past one tab per step, six for the leading fields and one more for each
                // earlier bin. The tabs have to exist: a failed find returns npos, and adding 1
                // would restart the search at 0.
                size_t at = 0;
                for (int tabs = 0; tabs < 6 + bin; ++tabs)
                    at = l.find('\t', at) + 1;
                return at;
            };
            // Keeping one character of bin 100 leaves 101 levels on a line that announces 820.
            text[1].resize(binAt(text[1], 100) + 1); // cut within bin 100: fewer levels than it announces
            expected[1] = 0;
            text[2].insert(binAt(text[2], 50), "\t"); // an empty field
            expected[2] = 0;
            text[3].replace(binAt(text[3], 400), 1, "x"); // a bin that is no number
            expected[3] = 0;
            // One before bin 0 is the tab behind the count, so the line now ends in 820 with no
            // level after it.
            text[4].resize(binAt(text[4], 0) - 1); // cut before the bin count
            expected[4] = 0;
            log.clear();
            // getline removed the newlines, so they are put back here.
            for (const std::string &l : text)
                log += l + "\n";
        }

        std::istringstream in(log);
        std::string text;
        for (int i = 0; i < lines; ++i) {
            QVERIFY(std::getline(in, text));
            // A new record per line, so nothing from the line before can pass for a value read
            // from this one.
            KvlSpectrumFileData record;
            // With an empty date, the day comes from the start time, and the line's time of day is
            // added to it.
            QCOMPARE(record.deserialise(text, start, std::string()), expected[size_t(i)] > 0);
            if (expected[size_t(i)] == 0)
                continue;
            QCOMPARE(int(record.numBins()), expected[size_t(i)]);
            QCOMPARE(record.dataTime(), start + uint64_t(i));
            QCOMPARE(record.seqNum(), uint64_t(i) * 4096);
            QCOMPARE(record.comment(), "c" + std::to_string(i));
            const std::shared_ptr<uint8_t[]> read = record.readSpectrum();
            for (int b = 0; b < record.numBins(); ++b)
                QCOMPARE(read[size_t(b)], level(i, b));
        }
    }

    // Times of day are read on the header's date, as UTC, whatever the machine's zone.
    void readTimesAreUtc()
    {
        // The zone is set away from UTC on purpose: read as New York time, 23:59:59 would come out
        // 18000 s later.
        TimeZoneScope zone("America/New_York");
        KvlSpectrumFileData record;
        std::string textLine = "23:59:59\tnote\t21.50\t40.00\t42\t1\t7\t";
        QVERIFY(record.deserialise(textLine, 0, "2024-03-05"));
        QCOMPARE(record.dataTime(), uint64_t(1709683199)); // 2024-03-05 23:59:59 UTC
        QCOMPARE(record.comment(), std::string("note"));
        QCOMPARE(record.temperature(), 215.0f);
        QCOMPARE(record.seqNum(), uint64_t(42));

        // No start date: the date of the file's start time.
        textLine = "00:00:10\t\t0\t0\t1\t1\t7\t";
        // The start lies on 5 March, whose midnight is 1709596800; ten seconds more give the
        // expected value.
        QVERIFY(record.deserialise(textLine, 1709683199, ""));
        QCOMPARE(record.dataTime(), uint64_t(1709596810));
    }
};

// Provides main with a QCoreApplication, so no display is needed. The moc include that follows is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestSpectrumLogRecords)
#include "tst_spectrumlogrecords.moc"
