/*
 * Tests the replay of spectrum text logs by KvlFFTFile, using small logs that the tests write to a
 * temporary directory and partly damage on purpose. A replay test calls headerPrepare, sets the
 * speed or the band, connects to the signals and only then calls processData, because records may
 * arrive as soon as the reader runs. Each spectrum played comes back as header, power and data
 * signals, which lambdas collect in local containers. The test waits for threadFinished with the
 * event loop running and then compares what was collected. Other tests stop after headerPrepare
 * and check pacing, refused files or the buffering of epoch lines.
 */
#include <QtTest>

#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <fstream>

#include "hyiface/device/FftParams.h"
#include "hyiface/logfiles/KvlSpecWriter.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "support/LogCapture.h"
#include "support/SpecLogFixture.h"

namespace {

// The player does not report this identity as its channel: it keeps the serial number 1234 but
// replaces the type with HYL_DEV_FFT_TXT_FILE. The type 5 given here comes back in the device info
// chunk of the replayed header.
const HylDeviceId recorder(HylDeviceType(5), 1234);

KvlSpectrumFileHeader header(uint32_t points, uint32_t rate, uint16_t accums)
{
    return SpecLogFixture::header(recorder, points, rate, accums);
}

} // namespace

// One temporary directory serves all tests and is removed with the object, so each test gives its
// logs a name stem of its own.
class TestFftReplay : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void pace_data()
    {
        QTest::addColumn<int>("accums");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<qint64>("quadruple");
        // The last column is a quarter of the base with the fraction dropped: 500 / 4 = 125, and
        // 50 / 4 = 12.
        QTest::newRow("62 accumulations") << 62 << qint64(500) << qint64(125);
        QTest::newRow("8 accumulations") << 8 << qint64(50) << qint64(12);
        QTest::newRow("2 accumulations") << 2 << qint64(0) << qint64(0);
        // Zero accumulations has a base of 1, while two accumulations come down to 0. At quadruple
        // speed both give 0, since 1 / 4 is 0 in whole numbers.
        QTest::newRow("no accumulations") << 0 << qint64(1) << qint64(0);
    }
    void pace()
    {
        QFETCH(int, accums);
        QFETCH(qint64, base);
        QFETCH(qint64, quadruple);
        const QString path = SpecLogFixture::writeLog(m_dir.path(), L"pace" + std::to_wstring(accums),
                                                      header(1024, 64000, uint16_t(accums)),
                                                      {std::vector<uint8_t>(410, 60)});
        KvlFFTFile player(path);
        QVERIFY(player.headerPrepare(true));
        QCOMPARE(player.baseTime(), base);
        // Until a speed is set, the timer runs at the base time.
        QCOMPARE(player.timerTime(), base);
        player.setReplayVel(ReplayQuadruple, 1);
        QCOMPARE(player.timerTime(), quadruple);
    }

    void refusesLogsWithoutSpectra()
    {
        const QString good = SpecLogFixture::writeLog(m_dir.path(), L"good", header(1024, 64000, 8),
                                                      {std::vector<uint8_t>(410, 60)});
        std::string text;
        {
            // Binary mode keeps every byte, so that dataOffset, a position in the file, can be
            // used below as an index into this string.
            std::ifstream in(good.toStdString(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        KvlFFTFile probe(good);
        QVERIFY(probe.headerPrepare(true));
        QCOMPARE(probe.fileDate()->numBins(), int16_t(410));
        QCOMPARE(probe.channelDevices(), QList<HylDeviceId>({HylDeviceId(HYL_DEV_FFT_TXT_FILE, 1234)}));
        // 1741953600 is 2025-03-14 12:00:00 UTC, the time of the first spectrum.
        QCOMPARE(probe.curTime(), qint64(1741953600));
        const size_t data = size_t(probe.dataOffset());

        // The temporary stream is destroyed at the end of its statement, so the file is flushed
        // and closed before its path is handed out.
        auto variant = [&](const std::string &name, const std::string &content) {
            QString path = m_dir.filePath(QString::fromStdString(name));
            std::ofstream(path.toStdString(), std::ios::binary) << content;
            return path;
        };
        // The data offset points at the column headings, not at the first spectrum, so the next
        // line feed ends the headings line.
        const size_t lineEnd = text.find('\n', data);
        // The column headings replaced by another word, and five blank lines before the first spectrum.
        const QString noHeading
            = variant("noheading.txt", text.substr(0, data) + "Tame" + text.substr(data + 4));
        const QString blanks
            = variant("blanks.txt", text.substr(0, lineEnd + 1) + "\n\n\n\n\n" + text.substr(lineEnd + 1));
        // Three line feeds are added after the one that ends the headings. This log must still be
        // accepted, while the one with five added is refused.
        const QString fourBlanks
            = variant("fourblanks.txt", text.substr(0, lineEnd + 1) + "\n\n\n" + text.substr(lineEnd + 1));
        const QString headingOnly = variant("headingonly.txt", text.substr(0, lineEnd + 1));
        // The last path is never created, so a file that cannot be opened must make headerPrepare
        // return false just like a malformed one.
        for (const QString &path : {noHeading, blanks, headingOnly, m_dir.filePath("missing.txt")}) {
            KvlFFTFile player(path);
            QVERIFY2(!player.headerPrepare(true), qPrintable(path));
        }
        KvlFFTFile four(fourBlanks);
        QVERIFY(four.headerPrepare(true));
    }

    void playsHeaderPowerAndData()
    {
        std::vector<std::vector<uint8_t>> spectra{std::vector<uint8_t>(512, 40),
                                                  std::vector<uint8_t>(512, 50)};
        // A single peak in the first spectrum shows both that levels keep their bin and that the
        // power sum takes this bin in.
        spectra[0][5] = 100;
        const QString path
            = SpecLogFixture::writeLog(m_dir.path(), L"play", header(1024, 64000, 62), spectra);
        KvlFFTFile player(path);
        QVERIFY(player.headerPrepare(true));
        player.setReplayVel(ReplayMax, 1);
        QStringList order;
        std::vector<std::shared_ptr<HylStreamDataPayload>> data;
        std::vector<double> powers;
        std::shared_ptr<HylStreamEventHeaderPayload> firstHeader;
        std::shared_ptr<HylDevice> device;
        // With this as the context object the lambdas run in the test's thread, so the containers
        // they fill need no lock.
        connect(
            &player, &KvlDataFile::streamHeaderReady, this,
            [&](std::shared_ptr<HylStreamEventHeaderPayload> h, HylDeviceId, std::shared_ptr<HylDevice> d) {
                order << "header";
                if (!firstHeader) {
                    firstHeader = h;
                    device = d;
                }
            });
        connect(&player, &KvlDataFile::signalTotalPower, this, [&](HylDeviceId id, double p) {
            order << "power";
            powers.push_back(p);
            // A mismatch here marks the test as failed but leaves only the lambda; the test
            // function itself goes on.
            QCOMPARE(id, HylDeviceId(HYL_DEV_FFT_TXT_FILE, 1234));
        });
        connect(&player, &KvlDataFile::streamDataReady, this,
                [&](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) {
                    order << "data";
                    data.push_back(p);
                });
        QSignalSpy done(&player, &KvlDataFile::threadFinished);
        LogCapture log;
        player.processData();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        // The header is sent again before every spectrum, not once per file, and the power comes
        // before the data it belongs to.
        QCOMPARE(order, QStringList({"header", "power", "data", "header", "power", "data"}));
        // The log's own column headings are passed over as its own, not reported as a damaged line.
        QVERIFY2(!log.has(KvlLogLevel::Warning, "speclog", "not a spectrum line"), log.text().c_str());

        QCOMPARE(firstHeader->m_streamType, HylStreamType(2));
        QCOMPARE(firstHeader->eventKey()->seqNum(), 77ull);
        QCOMPARE(firstHeader->eventKey()->timeStamp(), int64_t(1741953600));
        QCOMPARE(firstHeader->deviceInfoChunks().at(0)->sensitivity(), int16_t(-1705));
        QCOMPARE(firstHeader->deviceInfoChunks().at(0)->model(), HylDeviceType(5));
        const auto fft = firstHeader->streamSetupChunk().fftSetup();
        QCOMPARE(fft->accumCount(), uint16_t(62));
        QCOMPARE(fft->numPoints(), uint16_t(1024));
        QCOMPARE(firstHeader->streamStatusChunks().at(0)->temperature(),
                 int16_t(player.fileDate()->temperature()));
        // Rules out that the comparison above passed merely because both sides were zero.
        QVERIFY(player.fileDate()->temperature() != 0);
        QCOMPARE(device->firmwareVer(), std::string("v1.2.3"));
        QCOMPARE(uint32_t(device->jobSettings().fftRate()), 64000u);
        QCOMPARE(device->jobSettings().fftAccum(), 62u);

        QCOMPARE(data.at(1)->eventKey()->timeStamp(), int64_t(1741953601));
        const auto chunk = std::static_pointer_cast<const HylStreamDataChunkV0>(data.at(0)->data());
        QCOMPARE(chunk->format(), uint8_t(131));
        // The payload carries all 512 levels, although the power below is summed over 410 of them.
        QCOMPARE(chunk->numSamples(), uint16_t(512));
        QCOMPARE(chunk->data()[5], uint8_t(100));
        QCOMPARE(data.at(0)->m_streamType, HylStreamType(2));

        // Default signal-power settings: the whole usable band, bins 0 to 409.
        const double ref = double(player.fileHeader()->refLeveluPa());
        // Levels are turned from decibels into linear power before they are added: 409 bins at 40
        // and the peak at 100. The peak dominates, so the result is about 100.002 + ref; without
        // it the sum would be near 66.1 + ref. The second spectrum gives 50 + 10 * log10(410),
        // about 76.13 + ref. One bin too many would shift that by about 0.01, far above the
        // tolerance.
        const double sum0 = 409 * std::pow(10.0, (40 + ref) * 0.1) + std::pow(10.0, (100 + ref) * 0.1);
        QVERIFY(std::abs(powers.at(0) - 10 * std::log10(sum0)) < 1e-9);
        QVERIFY(std::abs(powers.at(1) - 10 * std::log10(410 * std::pow(10.0, (50 + ref) * 0.1))) < 1e-9);
    }

    // A log as a crash or a power cut leaves it: its last line without a line end is read once, or passed
    // over when it is cut short; the replay ends all the same, and reports its end. A line damaged inside
    // the log is passed over, counted and named by its number; the lines after it play.
    void damagedEndsEndTheReplay_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("spectra");
        QTest::addColumn<QList<int>>("damaged"); // the spectra (from 0) whose lines are damaged inside
        QTest::newRow("whole") << "" << 20 << QList<int>();
        QTest::newRow("without its last line end") << "chop 1" << 20 << QList<int>();
        QTest::newRow("last line cut short") << "chop 10" << 19 << QList<int>();
        QTest::newRow("cut after a level's TAB") << "after tab" << 19 << QList<int>();
        // The count of -1 is a placeholder: the test works out the real number once it has cut the
        // text.
        QTest::newRow("cut in half") << "half" << -1 << QList<int>();
        QTest::newRow("CRLF without its last CRLF") << "crlf" << 20 << QList<int>();
        QTest::newRow("levels that are no numbers") << "letters" << 20 << QList<int>{5};
        QTest::newRow("line of zero bytes") << "zeros" << 20 << QList<int>{5};
        QTest::newRow("300 fields more") << "more" << 20 << QList<int>{5};
        QTest::newRow("half its levels") << "fewer" << 20 << QList<int>{5};
        QTest::newRow("five damaged lines") << "fewer" << 20 << QList<int>{2, 5, 6, 11, 18};
    }
    void damagedEndsEndTheReplay()
    {
        QFETCH(QString, edit);
        QFETCH(int, spectra);
        QFETCH(QList<int>, damaged);
        std::vector<std::vector<uint8_t>> levels;
        // Spectrum i has the level 40 + i in all its bins, so the first level of a played record
        // tells which spectrum it was.
        for (int i = 0; i < 20; ++i)
            levels.emplace_back(410, uint8_t(40 + i));
        const QString path
            = SpecLogFixture::writeLog(m_dir.path(), L"end" + std::to_wstring(QTest::currentDataTag()[0]),
                                       header(1024, 64000, 62), levels);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // The edits rely on this ending: taking off one character removes only the line feed and
        // leaves the last level closed by its TAB.
        QVERIFY(text.endsWith("\t\n"));
        if (edit == "chop 1") {
            text.chop(1);
        } else if (edit == "chop 10") {
            text.chop(10);
        } else if (edit == "after tab") {
            text.chop(1);
            // Cuts right after a TAB, at least 39 characters before the end. The rest still ends
            // in a TAB like a whole line, so only its number of levels shows that it is short.
            text.truncate(text.lastIndexOf('\t', text.size() - 40) + 1);
        } else if (edit == "half") {
            KvlFFTFile probe(path);
            QVERIFY(probe.headerPrepare(true));
            text.truncate(text.size() / 2);
            // The whole lines before the cut, but for the column headings.
            spectra = int(text.mid(probe.dataOffset()).count('\n')) - 1;
            // Makes sure that the cut fell among the spectra and not in the file header or the
            // last line.
            QVERIFY(spectra > 1 && spectra < 19);
        } else if (edit == "crlf") {
            text.replace("\n", "\r\n");
            text.chop(2);
        }
        // The number of the file's line that holds spectrum i (from 1), the column headings before the first.
        int firstSpectrumLine = 0;
        {
            // The probe reads the file on disk, which is still unedited. Its offset fits the text
            // in the rows that name damaged spectra, as those have not changed the text up to
            // here.
            KvlFFTFile probe(path);
            QVERIFY(probe.headerPrepare(true));
            // With n line feeds before the offset, the headings are line n + 1 and the first
            // spectrum is line n + 2.
            firstSpectrumLine = int(text.left(probe.dataOffset()).count('\n')) + 2;
        }
        QList<QByteArray> lines = text.split('\n');
        for (const int i : damaged) {
            // File lines count from 1 and the list from 0, hence the - 1.
            QByteArray &line = lines[firstSpectrumLine - 1 + i];
            // Six leading fields and 410 levels, each closed by a TAB, make 416.
            QVERIFY(line.count('\t') == 416);
            // Hides the vector of the same name outside the loop; here it is the position where
            // the levels of this line begin.
            qsizetype levels = 0; // after the six fields before the levels
            for (int tabs = 0; tabs < 6; ++tabs)
                levels = line.indexOf('\t', levels) + 1;
            // Each edit breaks one thing: letters keep the field count, zeros keep the length,
            // more keeps the real levels and adds to them, and fewer still ends in a TAB. The line
            // feed is not part of the line, so the lines around it stay intact.
            if (edit == "letters")
                line = line.left(levels) + QByteArray("x\t").repeated(410);
            else if (edit == "zeros")
                line.fill('\0');
            else if (edit == "more")
                line += QByteArray("1\t").repeated(300);
            else if (edit == "fewer")
                line.truncate(line.lastIndexOf('\t', line.size() / 2) + 1);
        }
        // Puts back exactly the line feeds that the split took out, so a text without a last line
        // end stays without one.
        text = lines.join('\n');
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();

        KvlFFTFile player(path);
        QVERIFY(player.headerPrepare(true));
        player.setReplayVel(ReplayMax, 1);
        std::vector<int> played;
        connect(&player, &KvlDataFile::streamDataReady, this,
                [&](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) {
                    const auto chunk = std::static_pointer_cast<const HylStreamDataChunkV0>(p->data());
                    played.push_back(chunk->data()[0]);
                });
        QSignalSpy finished(&player, &KvlDataFile::streamFileFinished);
        QSignalSpy done(&player, &KvlDataFile::threadFinished);
        player.processData();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        QCOMPARE(finished.size(), 1);
        // The player lets go of its reader by the time the end is reported.
        QVERIFY(player.reader() == nullptr);
        std::vector<int> expected;
        // Damage at 2, 5, 6, 11 and 18 leaves 15 values: 40, 41, 43, 44, 47 and so on up to 59.
        for (int i = 0; i < spectra; ++i) {
            if (!damaged.contains(i))
                expected.push_back(40 + i);
        }
        QCOMPARE(played, expected);
        std::vector<int64_t> named;
        // Only the first three damaged lines are named, while the count covers them all: five
        // damaged lines give a count of 5 and the lines of spectra 2, 5 and 6.
        for (qsizetype i = 0; i < damaged.size() && i < 3; ++i)
            named.push_back(firstSpectrumLine + damaged.at(i));
        // A last line that is merely cut short is not counted: the rows that cut the end expect 0
        // here.
        QCOMPARE(player.passedOverCount(), int64_t(damaged.size()));
        QCOMPARE(player.passedOverLines(), named);
    }

    void bandOutsideGivesZeroPower()
    {
        // Bins are 64000 / 1024 = 62.5 Hz apart, so 100 levels reach to about 6250 Hz, while the
        // band set below starts at 20000 Hz, near bin 320.
        const QString path = SpecLogFixture::writeLog(m_dir.path(), L"band", header(1024, 64000, 62),
                                                      {std::vector<uint8_t>(100, 80)});
        KvlFFTFile player(path);
        QVERIFY(player.headerPrepare(true));
        player.setReplayVel(ReplayMax, 1);
        CSignalPowerSettings band;
        band.setRates(64000, 64000, true);
        band.setMinFreqWave(20000);
        band.setMaxFreqWave(25000);
        band.setRates(64000, 64000, true); // the spectrum band follows the waveform band
        std::vector<double> powers;
        connect(&player, &KvlDataFile::signalTotalPower, this,
                [&](HylDeviceId, double p) { powers.push_back(p); });
        QSignalSpy done(&player, &KvlDataFile::threadFinished);
        // Given before the reader starts: given after, its first record could already be summed over
        // the default band on a busy machine.
        player.setSignalPowerSet(band);
        player.processData();
        // Fetched before the wait, because the player has no reader any more once the replay has
        // ended.
        auto *reader = qobject_cast<KvlFFTDataThread *>(player.reader());
        QVERIFY(reader->firstBin() > 100);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        // The power signal is still sent for a spectrum without a bin in the band, and it carries
        // exactly 0.0 rather than the minus infinity that the logarithm of an empty sum would
        // give.
        QCOMPARE(powers, std::vector<double>({0.0}));
    }

    void epochLinesMoveToBuffer()
    {
        const QString path = SpecLogFixture::writeLog(m_dir.path(), L"epoch", header(1024, 64000, 8),
                                                      {std::vector<uint8_t>(10, 1)});
        KvlFFTFile player(path);
        QVERIFY(player.headerPrepare(true));
        // A copy, so the key stays valid when the second headerPrepare sets up the player anew.
        const HylDeviceId id = player.channelDevices().first();
        player.handleTrigActiveStr("line 1", id);
        QVERIFY(
            player.headerPrepare(false)); // the next file of the same device: its lines wait in the buffer
        QVERIFY(player.epochLogLists().value(id).isEmpty());
        player.setAdjacent(true, 1); // and come back when that file continues the previous one
        QCOMPARE(player.epochLogLists().value(id), QList<QString>({"line 1"}));
    }
};

// The guiless main provides a QCoreApplication, whose event loop the waits above need to deliver
// queued signals.
QTEST_GUILESS_MAIN(TestFftReplay)
#include "tst_fftreplay.moc"
