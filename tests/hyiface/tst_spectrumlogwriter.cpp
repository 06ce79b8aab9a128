/*
 * Checks the text header of the log files and the writer that creates, fills and splits them.
 * Header tests stream a header and compare the text, or write it to a file and read it back,
 * damaged forms included. Writer tests pass records as events to KvlSpecWriter, dispatching until
 * the event is consumed, and then look at the announced names, the record count, the error code
 * and the files themselves. The files go into one temporary directory shared by the tests, so file
 * names matter: a name already taken normally gets a number added.
 */
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

#include "hyiface/device/HylDevice.h"
#include "hyiface/logfiles/KvlSpecWriter.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "support/LogCapture.h"
#include "support/TimeZoneScope.h"

namespace fs = std::filesystem;

namespace {

// Labels are right-aligned in 17 columns, followed by a space, a tab and the value. The text stops
// after the last column heading without a newline, because the bin frequencies continue that line
// once a spectrum has told how many bins there are. The 160 dB is the -10 dB volt reference minus
// the default sensitivity of -170 dB.
const char *const kSpectrumHeader = "File Details:\n"
                                    "        File Type \tSpectrum\n"
                                    "     File Version \t6\n"
                                    "       Start Date \t2024-03-05\n"
                                    "       Start Time \t23:59:59\n"
                                    "        Time Zone \tUTC\n"
                                    "           Author \tKelvane' Tarn II\n"
                                    "         Computer \tHOST\n"
                                    "             User \tUSER\n"
                                    "           Client \tCLIENT\n"
                                    "              Job \tJOB\n"
                                    "        Personnel \tPERSONNEL\n"
                                    "  Starting Sample \t0\n"
                                    "         FFT data \tdirect FFT data from hydrophone\n"
                                    "\n"
                                    "Device Details:\n"
                                    "           Device \tHydrel HF\n"
                                    "              S/N \t1234\n"
                                    "         Firmware \tv1.2.3, r\n"
                                    "            Model \tHF-1\n"
                                    "\n"
                                    "Setup:\n"
                                    "     dB Ref re 1V \t -10\n"
                                    "   dB Ref re 1uPa \t 160\n"
                                    "Sample Rate [S/s] \t64000\n"
                                    "         FFT Size \t1024\n"
                                    "   Bin Width [Hz] \t62.500000\n"
                                    "  Window Function \tHann\n"
                                    "      Overlap [%] \t50.000000\n"
                                    "Power Calculation \tSlidingWin\n"
                                    "    Accumulations \t4\n"
                                    "\n"
                                    "Data:\n"
                                    "Time\tComment\tTemperature\tHumidity\tSequence #\tData Points\t";

// The common starting point for the tests. What it leaves unset, such as names, FFT size, overlap
// and sensitivity, shows up in the expected text as the header's defaults, so a changed default
// fails here as well.
KvlSpectrumFileHeader spectrumHeader()
{
    KvlSpectrumFileHeader header;
    header.setStartDt(1709683199); // 2024-03-05 23:59:59 UTC
    // The device type is what the header prints as the device name, the second number is the
    // serial number.
    header.setDeviceId(HylDeviceId(HylDeviceType(5), 1234));
    header.setFirmware("v1.2.3, r");
    header.setDevModel("HF-1");
    header.setSampleRate(64000);
    header.setRefLevelVolts(-10);
    header.setPowerCalc(1);
    header.setAccums(4);
    return header;
}

std::string text(const KvlSpectrumFileHeader &header)
{
    std::ostringstream os;
    os << header;
    return os.str();
}

// Opened in binary so that the bytes are compared as they are on disk, without newline
// translation. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Feeds one record to the writer as a logger does; returns the names announced as new files.
std::vector<std::wstring> feed(KvlSpecWriter &writer, KvlSpectrumEventData *record, int logType = 0)
{
    std::vector<std::wstring> announced;
    SpecStreamEvent event(record);
    event.setLogType(SENSOR_LOG_TYPE(logType));
    // One dispatch need not consume the event, since the writer may change state first and handle
    // it on the next pass. The guard ends the loop after ten passes, so a writer that never
    // consumes fails a test instead of hanging it.
    for (int guard = 0; !event.isConsumed() && guard < 10; ++guard) {
        writer.dispatch(&event);
        // Asked after every pass, so a new name is caught whichever pass opened the file.
        if (writer.isNewFile())
            announced.push_back(writer.outputFileName());
    }
    return announced;
}

// Only the battery part is present; the other three stay null, so a motion record made from this
// payload has no readings.
std::shared_ptr<HylStatusDataPayload> batteryPayload()
{
    auto *batt = new stBATT_CHUNK_V0;
    batt->battPercent = 75;
    return std::make_shared<HylStatusDataPayload>(nullptr, nullptr, nullptr,
                                                  std::make_shared<HylStreamBatteryChunkV0>(batt));
}

// Counts the lines that begin with the given text. Searching backwards from position 0 can match
// only at the start, and the comparison adds 1 or 0.
int countLines(const std::string &text, const std::string &start)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.rfind(start, 0) == 0;
    return n;
}

} // namespace

// QTemporaryDir deletes the directory when the test object goes away. Until then files from
// earlier tests remain, so a new test should use a file name of its own, or expect a number in the
// name.
class TestSpectrumLogWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    fs::path dir() const { return fs::path(m_dir.path().toStdString()); }
    std::wstring wdir() const { return m_dir.path().toStdWString(); }

private slots:
    // Runs before each test function and stops it early if the temporary directory could not be
    // created.
    void init() { QVERIFY(m_dir.isValid()); }

    void spectrumHeaderText() { QCOMPARE(text(spectrumHeader()), std::string(kSpectrumHeader)); }

    void headerKinds()
    {
        KvlSpectrumFileHeader header = spectrumHeader();
        // The mode decides which sections the header has. This one keeps the file and device
        // blocks but leaves out computer, user, client, personnel, starting sample, firmware,
        // model and the whole set-up.
        header.setTypeMode(FFTMode(8));
        std::string t = text(header);
        QVERIFY(t.find("Wave Data Time Test") != std::string::npos);
        for (const char *absent :
             {"Computer", "User", "Client", "Personnel", "Starting Sample", "Firmware", "Model", "Setup:"})
            QVERIFY2(t.find(absent) == std::string::npos, absent);
        QVERIFY(
            t.find("\n\nDevice Details:\n           Device \tHydrel HF\n              S/N \t1234\n\nData:\n")
            != std::string::npos);

        // These two modes print the set-up title with nothing below it and no line on the source
        // of the FFT data.
        for (int kind : {7, 9}) {
            header.setTypeMode(FFTMode(kind));
            t = text(header);
            QVERIFY(t.find("Setup:\n\nData:\n") != std::string::npos);
            QVERIFY(t.find("FFT data") == std::string::npos);
        }

        header.setTypeMode(FFTMode(2));
        SSELSettings sel;
        // The interval is in tenths of a second, so 15 prints as 1.5 seconds, while the window is
        // in whole seconds: 90 gives 1 minute 30 seconds.
        sel.m_timeInterval = 15;
        sel.m_timeWindow = 90;
        header.setSELSettings(sel);
        t = text(header);
        QVERIFY(t.find("     TimeInterval \t1.5 seconds\n       TimeWindow \t1 minute 30 seconds \n"
                       "       FilterType \tIIRButterWorth\n  CutOffFrequency \t20 Hz\n\nData:\n")
                != std::string::npos);
        // With the default settings the line for the cutoff frequency is left out altogether.
        sel.setDefault();
        header.setSELSettings(sel);
        QVERIFY(text(header).find("CutOffFrequency") == std::string::npos);

        header.setTypeMode(FFTMode(4));
        SImpDetectSettings imp;
        // The ambient noise level line is expected with this flag set.
        imp.setImpUseAmbientLvl(true);
        header.setImpSettings(imp);
        t = text(header);
        QVERIFY(t.find("      Sensitivity \t-170dB Ref re 1uPa\n\nImpulse Detection:\n"
                       "Detection Threshold \t20dB Ref re 1uPa\n    Reset Threshold \t10dB Ref re 1uPa\n"
                       "Ambient Noise Level \t120dB Ref re 1uPa\n\nData:\n")
                != std::string::npos);

        // The default FFT size stands in for a size of 0, in the size, the bin width and the overlap.
        header = spectrumHeader();
        header.setNumPts(0);
        // The overlap is the part of an FFT shared with the next one: (1024 - 256) / 1024 = 75 %.
        // Computed with the stored size of 0, it would divide by zero.
        header.setNumPtsBtw(256);
        t = text(header);
        QVERIFY(t.find("FFT Size \t1024\n   Bin Width [Hz] \t62.500000\n") != std::string::npos);
        QVERIFY(t.find("Overlap [%] \t75.000000\n") != std::string::npos);
        header.setIfDeviceFFT(false);
        QVERIFY(text(header).find("FFT data \tFFT calculations results from the program\n")
                != std::string::npos);
    }

    // The largest unit that is not zero comes first, and all smaller ones follow even when they
    // are 0, so 3600 ends in "0 minute 0 second ". Both 0 and 1 take the singular, and the text
    // ends in a space. 7322 is 2 * 3600 + 2 * 60 + 2.
    void durationTexts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("59") << 59 << "59 seconds ";
        QTest::newRow("1") << 1 << "1 second ";
        QTest::newRow("90") << 90 << "1 minute 30 seconds ";
        QTest::newRow("120") << 120 << "2 minutes 0 second ";
        QTest::newRow("3600") << 3600 << "1 hour 0 minute 0 second ";
        QTest::newRow("7322") << 7322 << "2 hours 2 minutes 2 seconds ";
    }

    void durationTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(specDurationText(seconds)), expected);
    }

    void headerReadBack()
    {
        KvlSpectrumFileHeader written = spectrumHeader();
        written.setNumPtsBtw(256);
        written.setClientName("  Sea Trials");
        written.setJobName("Job 7");
        const fs::path path = dir() / "read.txt";
        // A negative, a positive and a zero zone, as the label is written differently for each.
        // The file is written anew on every pass.
        for (int zone : {-5, 3, 0}) {
            written.setTimeZone(zone);
            {
                // The inner block closes the stream, so the whole text is on disk before the
                // header is read.
                std::ofstream out(path, std::ios::binary);
                out << written << "\n0.00\t62.50\t\n01:00:00\t\t0\t0\t1\t1\t5\t\n";
            }
            // The file's times are UTC; the reader must not shift them by the machine's zone.
            TimeZoneScope tz("America/New_York");
            KvlSpectrumFileHeader read;
            LogCapture out;
            // The result is the offset of the column heading line, just after "Data:", so a caller
            // can go on reading from there. Failure is reported as -1.
            const int64_t pos = read.deserialise(path.wstring());
            QVERIFY(pos > 0);
            QCOMPARE(read.timeZone(), int16_t(zone));
            // The same start is expected for all three zones: the zone is kept as information and
            // does not shift the time.
            QCOMPARE(read.startDt(), uint64_t(1709683199));
            QCOMPARE(read.startDate(), std::string("2024-03-05"));
            // The file holds the overlap but not the points between FFTs, so these are worked out
            // on reading: 1024 * (1 - 0.75) = 256.
            QCOMPARE(read.numPtsBtw(), 256u);
            QCOMPARE(read.overlap(), 75.0f);
            QCOMPARE(read.sampleRate(), 64000u);
            QCOMPARE(read.numPts(), 1024u);
            QCOMPARE(read.sensitivity(), -170.0f);
            QCOMPARE(read.refLevelVolts(), int16_t(-10));
            QCOMPARE(read.accums(), uint16_t(4));
            // The leading blanks belong to the value. Labels are padded with blanks too, so a
            // reader may trim the label but not what follows the tab.
            QCOMPARE(read.clientName(), std::string("  Sea Trials"));
            QCOMPARE(read.jobName(), std::string("Job 7"));
            QCOMPARE(read.devId().devType(), HylDeviceType(5));
            QCOMPARE(read.devId().serialNo(), uint16_t(1234));
            QCOMPARE(read.readBinWidth(), 62.5f);
            // A header the program wrote itself must be read without any message, the check of its
            // bin width included.
            QCOMPARE(out.text(), std::string());
            const std::string content = readFile(path);
            QVERIFY(content.compare(size_t(pos), 5, "Time\t") == 0);
        }
    }

    void headerReadFailures()
    {
        KvlSpectrumFileHeader header;
        QCOMPARE(header.deserialise((dir() / "missing.txt").wstring()), int64_t(-1));

        // Without the "Data:" line there is no place where records start, so the header is refused
        // although its fields are readable.
        const fs::path noData = dir() / "nodata.txt";
        // The stream is a temporary: it is closed at the end of the statement, and the file is
        // complete when the next line reads it.
        std::ofstream(noData) << "       Start Date \t2024-03-05\nSample Rate [S/s] \t100\n";
        QCOMPARE(header.deserialise(noData.wstring()), int64_t(-1));

        const fs::path noRate = dir() / "norate.txt";
        // The sample rate is the number that may not be damaged. Other unreadable numbers, such as
        // the starting sample below, fall back to 0 and the header is still accepted.
        std::ofstream(noRate) << "       Start Date \t2024-03-05\nSample Rate [S/s] \tx\nData:\n";
        QCOMPARE(header.deserialise(noRate.wstring()), int64_t(-1));

        // Damaged numbers read as 0; a bin width at odds with rate and size is reported and accepted.
        const fs::path odd = dir() / "odd.txt";
        // The rate and size give 1000 / 100 = 10 Hz, against the 3.5 Hz in the file.
        std::ofstream(odd)
            << "       Start Date \t2024-03-05\n  Starting Sample \tabc\nSample Rate [S/s] \t1000\n"
               "         FFT Size \t100\n   Bin Width [Hz] \t3.5\nData:\n";
        LogCapture out;
        QVERIFY(header.deserialise(odd.wstring()) > 0);
        QCOMPARE(header.startSample(), uint64_t(0));
        // The message contains the text of the failed condition, so rewording that condition in
        // the header's code also changes what is expected here.
        QVERIFY(out.text().find("fabs(m_binWidth - binWidth()) > 1.e-3") != std::string::npos);
    }

    // The points between FFTs follow from size and overlap; a damaged overlap must still give a count.
    void headerOverlapOutOfRange_data()
    {
        QTest::addColumn<QString>("fftSize");
        QTest::addColumn<QString>("overlap");
        QTest::addColumn<uint32_t>("between");
        // The count is size * (1 - overlap / 100), here 1024 * 0.25 = 256. Above 100 % it turns
        // negative and with "inf" it is not finite; neither can be converted to uint32_t with a
        // defined result, so 0 is expected for both.
        QTest::newRow("ordinary") << "1024"
                                  << "75" << 256u;
        QTest::newRow("above 100 %") << "1024"
                                     << "14464" << 0u;
        QTest::newRow("infinite") << "1024"
                                  << "inf" << 0u;
        // The largest 32-bit size cannot be held exactly in a float: it rounds up to 4294967296,
        // one more than uint32_t can take. The result has to stay at the maximum.
        QTest::newRow("largest size, next to no overlap") << "4294967295"
                                                          << "1e-30" << 4294967295u;
    }

    void headerOverlapOutOfRange()
    {
        QFETCH(QString, fftSize);
        QFETCH(QString, overlap);
        QFETCH(uint32_t, between);
        const fs::path path = dir() / "overlap.txt";
        std::ofstream(path)
            << "       Start Date \t2024-03-05\nSample Rate [S/s] \t1000\n         FFT Size \t"
            << fftSize.toStdString() << "\n      Overlap [%] \t" << overlap.toStdString() << "\nData:\n";
        KvlSpectrumFileHeader header;
        LogCapture out;
        QVERIFY(header.deserialise(path.wstring()) > 0);
        QCOMPARE(header.numPtsBtw(), between);
    }

    void headerFromEventHeader()
    {
        // The key supplies two header fields: its time becomes the start of the file and its
        // sequence number the starting sample.
        auto *key = new stKEY_CHUNK_V0;
        key->timeStamp = 1709683199;
        key->setSeqNum(4096);
        auto *info = new stDEVICE_CHUNK_V0;
        info->model = 5;
        // The version numbers are printed in array order as v2.1.13, and the release text set on
        // the device follows after a comma.
        info->fwVer[0] = 2;
        info->fwVer[1] = 1;
        info->fwVer[2] = 13;
        info->serialNo = 1234;
        // In tenths of a decibel: -1655 becomes -165.5.
        info->sensitivity = -1655;
        auto *fft = new stFFT_SETUP_CHUNK_V0;
        fft->sampleRate = 64000;
        fft->numPoints = 2048;
        // The field is unsigned, so -10 is stored as 65526 and has to be read back as a signed
        // 16-bit number.
        fft->refLevel = uint16_t(-10);
        fft->procType = 2;
        fft->samplesBtwFfts = 1024;
        fft->accumCount = 16;
        const HylStreamEventHeaderPayload withFft(
            std::make_shared<HylEventKeyChunkV0>(key), {std::make_shared<HylDeviceInfoChunkV0>(info)}, {},
            HylStreamSetupContainer(
                std::shared_ptr<const HylFftSetupChunk>(std::make_shared<HylFftSetupChunkV0>(fft))),
            {}, 1, nullptr);
        auto device = HylDevice::createDevice(HylDeviceType(5));
        device->setFirmwareVer("");
        device->setFirmwareRel("r7");
        // The event header gives the model only as a number; the model text in the header comes
        // from the device object.
        device->setModelString("HF-1");

        std::unique_ptr<KvlSpectrumFileHeader> header(
            KvlSpectrumFileHeader::fromEventHdr(withFft, device, FFTMode(0)));
        QCOMPARE(header->typeMode(), FFTMode(0));
        QCOMPARE(header->startDt(), uint64_t(1709683199));
        QCOMPARE(header->startSample(), uint64_t(4096));
        QCOMPARE(header->devId().serialNo(), uint16_t(1234));
        QCOMPARE(header->firmware(), std::string("v2.1.13, r7"));
        QCOMPARE(header->sensitivity(), -165.5f);
        QCOMPARE(header->devModel(), std::string("HF-1"));
        QCOMPARE(header->refLevelVolts(), int16_t(-10));
        QCOMPARE(header->sampleRate(), 64000u);
        QCOMPARE(header->numPts(), 2048u);
        QCOMPARE(header->numPtsBtw(), 1024u);
        QCOMPARE(header->powerCalc(), uint16_t(2));
        QCOMPARE(header->accums(), uint16_t(16));

        // Without an FFT set-up a spectrum log warns; without device information it still gets a header.
        const HylStreamEventHeaderPayload bare(nullptr, {}, {}, HylStreamSetupContainer(), {}, 1, nullptr);
        LogCapture out;
        header.reset(KvlSpectrumFileHeader::fromEventHdr(bare, device, FFTMode(0)));
        QVERIFY(header);
        QCOMPARE(header->devId().serialNo(), uint16_t(0));
        QVERIFY(
            out.text().find(" WARNING: Event header contains no fft setup chunk. Fft Logger may be connected "
                            "to the wrong stream.")
            != std::string::npos);
        // Neither device information nor a device object is available here, so the code may not
        // follow the device pointer without a test.
        header.reset(KvlSpectrumFileHeader::fromEventHdr(bare, nullptr, FFTMode(2)));
        QVERIFY(header);
    }

    void writerOpensAnnouncesAndWrites()
    {
        KvlSpecWriter writer(600, wdir());
        KvlSpectrumFileHeader header = spectrumHeader();
        header.setFname(L"spec_a");
        // The name is given without an extension; the writer adds .txt and announces the name
        // without its directory.
        QCOMPARE(feed(writer, &header), std::vector<std::wstring>{L"spec_a.txt"});
        QVERIFY(!writer.isNewFile());

        auto *bytes = new uint8_t[3]{10, 20, 255};
        auto *key = new stKEY_CHUNK_V0;
        // This time is midnight and so a multiple of the 600 s interval. The spectrum records sent
        // with log type 0 still go into the open file, as the empty lists below show.
        key->timeStamp = 1709683200;
        HylStreamDataPayload payload(std::make_shared<HylEventKeyChunkV0>(key),
                                     std::make_shared<HylStreamDataChunkV0>(0, 1, 1, 3, bytes, false));
        std::unique_ptr<KvlSpectrumFileData> record(KvlSpectrumFileData::fromStreamData(payload));
        record->setTemperature(21.5f);
        record->setSeqNum(8);
        QVERIFY(feed(writer, record.get()).empty());
        QVERIFY(feed(writer, record.get()).empty());
        // Closes the file, after which its contents can be compared as a whole.
        writer.finishFile();
        QCOMPARE(writer.numRecs(), 2u);
        QCOMPARE(writer.errorCode(), 0u);

        // Two decimals for temperature and humidity, although the record sets none: the precision
        // is left on the stream by the header and bin rows.
        const std::string line = "00:00:00\t\t21.50\t0.00\t8\t3\t10\t20\t255\t\n";
        // The first record completes the heading line with one frequency per bin, i * 62.5 Hz for
        // three bins, and the second adds nothing to it.
        QCOMPARE(readFile(dir() / "spec_a.txt"),
                 std::string(kSpectrumHeader) + "0.00\t62.50\t125.00\t\n" + line + line);
    }

    void writerKeepsNumbersOutOfTheUserLocale()
    {
        // Stands in for a user locale with a decimal comma. A file stream takes over the global
        // locale when it is constructed, so without a locale of its own the writer would put
        // 62,500000 into the header, and a reader expecting a point would stop at the comma.
        struct CommaDecimal : std::numpunct<char>
        {
            char do_decimal_point() const override { return ','; }
        };
        // std::locale::global returns the previous locale, which is kept so that it can be put
        // back.
        const std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
        {
            KvlSpecWriter writer(600, wdir());
            KvlSpectrumFileHeader header = spectrumHeader();
            header.setFname(L"locale");
            feed(writer, &header);
            writer.finishFile();
        }
        // Restored before the check, because a failing QVERIFY returns at once and the comma would
        // stay in force for later tests.
        std::locale::global(old);
        QVERIFY(readFile(dir() / "locale.txt").find("62.500000") != std::string::npos);
    }

    void countModeRollsOverWithoutOverwriting()
    {
        KvlSpecWriter writer(600, wdir());
        // Switches from splitting by time to splitting by record count. With at most 3 records a
        // file, 7 records make files of 3, 3 and 1.
        writer.setTimeType(false);
        writer.setMaxNumRecs(3);
        // The writer's own header is prepared directly, as a battery log gets no header event: its
        // first record opens the file.
        writer.currHeader().setTypeMode(FFTMode(7));
        writer.currHeader().setFname(L"batt");
        std::vector<std::wstring> announced;
        for (int i = 0; i < 7; ++i) {
            std::unique_ptr<KvlBatteryData> record(KvlBatteryData::fromStreamData(batteryPayload()));
            // 1000 to 1006 s is 00:16:40 to 00:16:46. Padded to 12 columns, these times begin with
            // four blanks, which is the text counted below.
            record->setDataTime(1000 + i);
            for (const std::wstring &name : feed(writer, record.get(), 1))
                announced.push_back(name);
        }
        writer.finishFile();
        QCOMPARE(announced, (std::vector<std::wstring>{L"batt.txt", L"batt_2.txt", L"batt_3.txt"}));
        QCOMPARE(countLines(readFile(dir() / "batt.txt"), "    00:16:4"), 3);
        QCOMPARE(countLines(readFile(dir() / "batt_2.txt"), "    00:16:4"), 3);
        QCOMPARE(countLines(readFile(dir() / "batt_3.txt"), "    00:16:4"), 1);

        // Without a limit every record goes into one file.
        KvlSpecWriter single(600, wdir());
        single.setTimeType(false);
        single.currHeader().setFname(L"one");
        for (int i = 0; i < 5; ++i) {
            std::unique_ptr<KvlBatteryData> record(KvlBatteryData::fromStreamData(batteryPayload()));
            feed(single, record.get(), 1);
        }
        QCOMPARE(single.numRecs(), 5u);
    }

    void timeModeSplitsOncePerBoundary()
    {
        // The interval is 60 s. The file opens at 120, 130 stays in it, the first 180 starts the
        // second file and 240 the third.
        KvlSpecWriter writer(60, wdir());
        writer.currHeader().setFname(L"timed");
        std::vector<std::wstring> announced;
        // The first record opens the file even on a boundary; later boundary records split once.
        for (uint64_t time : {120, 130, 180, 180, 180, 185, 240}) {
            std::unique_ptr<KvlBatteryData> record(KvlBatteryData::fromStreamData(batteryPayload()));
            record->setDataTime(time);
            for (const std::wstring &name : feed(writer, record.get(), 1))
                announced.push_back(name);
        }
        writer.finishFile();
        QCOMPARE(announced, (std::vector<std::wstring>{L"timed.txt", L"timed_2.txt", L"timed_3.txt"}));
        // The second file holds the three records at 180 s and the one at 185 s. A split on every
        // record at the boundary would spread the equal times over several files.
        QCOMPARE(countLines(readFile(dir() / "timed_2.txt"), "    00:03:0"), 4);
    }

    void headerRolloverByUpdateRate()
    {
        // 1800 is a multiple of the interval of 600 s, so the second value is how far past the
        // boundary the next header lies. It starts a new file only if that is less than the update
        // rate: 4 is below 5, but 5 is not. For 0.25 the remainder 0 still counts, which would be
        // lost if the rate were cut to the integer 0.
        for (const auto &[rate, remainder, splits] :
             {std::tuple{5.0f, 4u, true}, {5.0f, 5u, false}, {0.25f, 0u, true}, {0.25f, 1u, false}}) {
            KvlSpecWriter writer(600, wdir());
            writer.setUpdateRate(rate);
            KvlSpectrumFileHeader first = spectrumHeader();
            // 10 s past a boundary, outside both rates: the first header opens a file whatever its
            // time.
            first.setStartDt(1200 + 10);
            first.setFname(L"upd_first");
            feed(writer, &first);
            // A copy, so the set-up is the same and only the time can cause the change of file.
            KvlSpectrumFileHeader next = first;
            next.setStartDt(1800 + remainder);
            next.setFname(L"upd_next");
            QCOMPARE(!feed(writer, &next).empty(), splits);
            writer.finishFile();
        }
    }

    void setupChangeFinishesTheFile()
    {
        KvlSpecWriter writer(600, wdir());
        KvlSpectrumFileHeader header = spectrumHeader();
        header.setFname(L"setup");
        feed(writer, &header);
        KvlSpectrumFileHeader changed = header;
        // A different set-up cannot share a file with the old one. The header event puts the
        // writer into its end state and announces nothing; the file is closed by the event after
        // it.
        changed.setSampleRate(32000);
        QVERIFY(feed(writer, &changed).empty());
        QVERIFY(writer.isAtEndState());

        KvlSpectrumFileData spectrum;
        feed(writer, &spectrum); // consumed by the end state, which closes the file
        QVERIFY(!writer.isAtEndState());
        const std::string closed = readFile(dir() / "setup.txt");
        feed(writer, &spectrum); // no file in the initial state: dropped
        KvlSpectrumStatsData stats;
        feed(writer, &stats);
        QCOMPARE(readFile(dir() / "setup.txt"), closed);

        // A motion record may open a file by itself, but only when it carries a device identity:
        // nothing is written for serial number 0, and with serial number 7 the same record starts
        // a file.
        std::unique_ptr<KvlAccMagData> accMag(KvlAccMagData::fromStreamData(batteryPayload()));
        QVERIFY(feed(writer, accMag.get(), 0).empty()); // serial 0: no file
        accMag->setDevInfo(HylDeviceId(HylDeviceType(5), 7));
        QCOMPARE(feed(writer, accMag.get(), 0).size(), size_t(1));
    }

    void emptyClickListsAndAppendedLogs()
    {
        KvlSpecWriter writer(600, wdir());
        writer.currHeader().setTypeMode(FFTMode(9));
        // Copied from the writer's header, so mode and set-up agree and the event simply opens the
        // file.
        KvlSpectrumFileHeader header = writer.currHeader();
        header.setFname(L"clicks");
        feed(writer, &header);
        KvlClickData empty;
        feed(writer, &empty);
        feed(writer, &empty);
        // The second empty list adds nothing: one record is counted, and the file ends in the
        // heading row's last separator and a single newline.
        QCOMPARE(writer.numRecs(), 1u);
        writer.finishFile();
        const std::string clicks = readFile(dir() / "clicks.txt");
        QVERIFY(clicks.size() > 3 && clicks.compare(clicks.size() - 3, 3, ", \n") == 0);

        std::ofstream(dir() / "adjacent.txt") << "earlier\n";
        KvlSpectrumFileHeader adjacent;
        adjacent.setTypeMode(FFTMode(2));
        // A log belonging to a sound file can be continued in a file that is already there. The
        // name comes from the adjacent name and gets no number, the old text stays, and a blank
        // line takes the place of the file header.
        adjacent.setWavFile(true);
        adjacent.setAdjacent(true);
        adjacent.setAdjFname(L"adjacent");
        QCOMPARE(feed(writer, &adjacent), std::vector<std::wstring>{L"adjacent.txt"});
        KvlSpectrumStatsData stats;
        feed(writer, &stats);
        writer.finishFile();
        const std::string appended = readFile(dir() / "adjacent.txt");
        QVERIFY(appended.rfind("earlier\n\n", 0) == 0);
        QVERIFY(appended.find("File Details:") == std::string::npos);
    }

    // A log of a few lines a minute (battery records) must not wait in memory for the file to close: a
    // program that is killed, or a computer whose power fails, keeps every record written so far.
    void eachRecordReachesTheFileAtOnce()
    {
        // An interval of 0 switches off the splitting by time, so the first record at midnight, a
        // boundary for many intervals, cannot start another file.
        KvlSpecWriter writer(0, wdir());
        writer.currHeader().setTypeMode(FFTMode(FFT_LOG_BATTERY));
        writer.currHeader().setFname(L"battery");
        for (uint64_t time : {1709683200, 1709683205}) {
            std::unique_ptr<KvlBatteryData> record(KvlBatteryData::fromStreamData(batteryPayload()));
            record->setDataTime(time);
            feed(writer, record.get(), 1);
        }
        QCOMPARE(writer.numRecs(), 2u);
        // Read while the writer still holds the file open.
        const std::string text = readFile(dir() / "battery.txt");
        QCOMPARE(countLines(text, "    00:00:0"), 2);
        // The last character has to be the newline: a flushed record must be there in full, not
        // cut in the middle of a line.
        QVERIFY(!text.empty() && text.back() == '\n');
        writer.finishFile();
        // Closing adds no bytes, so nothing was still waiting in a buffer.
        QCOMPARE(readFile(dir() / "battery.txt"), text);
    }

    // Logs are named by the time of their data: replaying a recording writes its sound exposure and impulse
    // logs under the names the live logs of that minute already have, and a second run of the program
    // meets the first one's files. A file that is there stays as it is; the new log takes the next number.
    void aFileAlreadyThereIsNeverReplaced()
    {
        {
            // The block closes the stream, so the file is complete on disk before the writer looks
            // for a free name.
            std::ofstream live(dir() / "TNSE1234_20240305_235900.txt");
            live << "the live log\n";
        }
        KvlSpecWriter writer(0, wdir());
        KvlSpectrumFileHeader header = spectrumHeader();
        header.setFname(L"TNSE1234_20240305_235900");
        QCOMPARE(feed(writer, &header), std::vector<std::wstring>{L"TNSE1234_20240305_235900_2.txt"});
        writer.finishFile();
        // A name already taken is an ordinary case and must not be counted as an error.
        QCOMPARE(writer.errorCode(), 0u);
        QCOMPARE(readFile(dir() / "TNSE1234_20240305_235900.txt"), std::string("the live log\n"));
        // With no spectrum written, the file is the header text alone, without frequencies or a
        // final newline.
        QCOMPARE(readFile(dir() / "TNSE1234_20240305_235900_2.txt"), text(spectrumHeader()));

        // But a device's noise calibration is one file, found by its name: a new calibration replaces it.
        {
            std::ofstream older(dir() / "F_CAL_1234_PROG.txt");
            older << "the calibration before\n";
        }
        KvlSpecWriter calibration(0, wdir());
        KvlSpectrumFileHeader noise = spectrumHeader();
        noise.setTypeMode(FFTMode(FFT_LOG_NOISE_CALIBRATION));
        noise.setFname(L"F_CAL_1234_PROG");
        QCOMPARE(feed(calibration, &noise), std::vector<std::wstring>{L"F_CAL_1234_PROG.txt"});
        calibration.finishFile();
        // The exact comparison also shows that the old text is gone and was not added to.
        QCOMPARE(readFile(dir() / "F_CAL_1234_PROG.txt"), text(noise));
        QVERIFY(!fs::exists(dir() / "F_CAL_1234_PROG_2.txt"));
    }

    void failedOpenIsReportedNotAnnounced()
    {
        // Several levels of the path are absent, and the writer is expected to fail rather than
        // create them. The failure shows in the error code and the log, while no name is
        // announced, so a caller cannot list a file that does not exist.
        KvlSpecWriter writer(0, (dir() / "no" / "such" / "folder").wstring());
        KvlSpectrumFileHeader header = spectrumHeader();
        LogCapture out;
        QVERIFY(feed(writer, &header).empty());
        QCOMPARE(writer.errorCode(), 1u);
        QVERIFY(!out.text().empty());

        // An interval of 0 means no time split (and no division by it).
        KvlSpecWriter zero(0, wdir());
        zero.currHeader().setFname(L"zero");
        // With an interval of 60 these times would all be boundaries, and a remainder taken with 0
        // would be undefined behaviour.
        for (uint64_t time : {0, 60, 120}) {
            std::unique_ptr<KvlBatteryData> record(KvlBatteryData::fromStreamData(batteryPayload()));
            record->setDataTime(time);
            feed(zero, record.get(), 1);
        }
        // Headers can start a new file by time as well, so the interval of 0 is tried with a
        // header event too. The count stays at the three battery records.
        KvlSpectrumFileHeader later = spectrumHeader();
        feed(zero, &later);
        QCOMPARE(zero.numRecs(), 3u);
        QCOMPARE(zero.errorCode(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestSpectrumLogWriter)
#include "tst_spectrumlogwriter.moc"
