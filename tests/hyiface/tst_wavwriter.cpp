#include <QtTest>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sys/resource.h>

#include "common/CircularByteBuffer.h"
#include "hyiface/logfiles/KvlWavHeaderProcessor.h"
#include "hyiface/logfiles/KvlWavWriter.h"
#include "support/LittleEndianBytes.h"
#include "support/TmpfsDisk.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fileBytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const auto u32At = &leU32At<Bytes>;
const auto u16At = &leU16At<Bytes>;

// Feeds a record the way the WAV logger does: dispatch until the writer has consumed it.
struct Driver
{
    KvlWavWriter &writer;
    int newFiles = 0;

    void feed(KvlWavEventData *rec, int timeStamp = 0, uint64_t seq = 0)
    {
        WavStreamEvent ev(rec, timeStamp, seq);
        for (int i = 0; i < 10 && !ev.isConsumed(); ++i) {
            writer.dispatch(&ev);
            newFiles += writer.isNewFile();
        }
        QVERIFY(ev.isConsumed());
    }

    void info(KvlWavInfoData &rec) { feed(&rec, int(rec.timestamp()), rec.seqNum()); }

    void setup(uint32_t rate, uint8_t bits, bool big = false, int16_t gain = 0)
    {
        KvlWavSetupData s;
        s.setSampleRate(rate);
        s.setBitDepth(bits);
        s.setBigEndian(big);
        s.setGain(gain);
        feed(&s);
    }

    void data(const Bytes &samples, uint8_t channels, uint8_t bits, uint32_t sampleNum = 0)
    {
        KvlWavDataChunk c;
        c.setNumChannels(channels);
        c.setBitDepth(bits);
        c.setNumSamples(uint16_t(samples.size() / (channels * (bits / 8))));
        c.setSampleNum(sampleNum);
        c.setData(samples.data());
        feed(&c);
    }
};

std::unique_ptr<KvlWavInfoDataHF> hfInfo(const std::string &name, long long time = 1700000001)
{
    auto rec = std::make_unique<KvlWavInfoDataHF>();
    rec->setFilename(name);
    rec->setTime(time);
    rec->setDeviceType(HYL_DEV_HYDREL_HF, 0);
    rec->setSerialNo(1234, 0);
    return rec;
}

Bytes pattern(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 31 + seed + (i >> 8));
    return b;
}

// Reads a header back as the replay does: file bytes into a ring, dispatch until the end state.
std::unique_ptr<KvlWavHeaderProcessor> readHeader(const Bytes &file, int channels, size_t block = 7)
{
    auto reader = std::make_unique<KvlWavHeaderProcessor>(channels);
    CircularByteBuffer ring(1025);
    size_t pos = 0;
    WavReadEvent ev(ring);
    for (int guard = 0; guard < 100000 && !reader->isAtEndState(); ++guard) {
        if (reader->needMore() || ring.size() == 0) {
            if (pos >= file.size())
                break;
            const size_t n = std::min(block, file.size() - pos);
            pos += ring.write(file.data() + pos, n);
        }
        reader->dispatch(&ev);
    }
    return reader;
}

QString runTool(const QString &program, const QStringList &args, QByteArray *stdoutBytes = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (stdoutBytes)
        *stdoutBytes = p.readAllStandardOutput();
    return QString::fromUtf8(stdoutBytes ? *stdoutBytes : p.readAllStandardOutput()).trimmed();
}

// The part of realFullDiskLeavesReadableFiles that runs in the mount namespace, the test program started
// again with "--fill-disk": one or more writers record 16,000 S/s onto the small disk on `disk` until it is
// full and some more, then stop. Each writer's error code and cause go to the standard output, one line
// each, and the files left on the disk are copied to `kept`, which outlives the namespace.
int fillDisk(const QStringList &args)
{
    if (args.size() != 6)
        return 2;
    const fs::path disk = args[0].toStdString();
    const fs::path kept = args[1].toStdString();
    const int bits = args[2].toInt();
    const int channels = args[3].toInt();
    const QStringList names = args[4].split(',');
    const uint64_t feedBytes = args[5].toULongLong();
    const size_t frameBytes = size_t(channels * bits / 8);
    constexpr size_t framesPerBlock = 1000;

    std::vector<std::unique_ptr<KvlWavWriter>> writers;
    const auto feed = [](KvlWavWriter &writer, KvlWavEventData *rec) {
        WavStreamEvent ev(rec, 0, 0);
        for (int i = 0; i < 10 && !ev.isConsumed(); ++i)
            writer.dispatch(&ev);
    };
    for (const QString &name : names) {
        writers.push_back(std::make_unique<KvlWavWriter>(3600, disk.wstring()));
        auto info = hfInfo(name.toStdString());
        feed(*writers.back(), info.get());
        KvlWavSetupData setup;
        setup.setSampleRate(16000);
        setup.setBitDepth(uint8_t(bits));
        feed(*writers.back(), &setup);
    }
    // Each writer's samples are one long pattern, seeded by its place, so that a file shows which it holds.
    std::vector<Bytes> samples;
    for (size_t w = 0; w < writers.size(); ++w)
        samples.push_back(pattern(size_t(feedBytes), uint8_t(w + 1)));
    for (size_t at = 0; at + framesPerBlock * frameBytes <= feedBytes; at += framesPerBlock * frameBytes) {
        for (size_t w = 0; w < writers.size(); ++w) {
            KvlWavDataChunk c;
            c.setNumChannels(uint8_t(channels));
            c.setBitDepth(uint8_t(bits));
            c.setNumSamples(uint16_t(framesPerBlock));
            c.setSampleNum(uint32_t(at / frameBytes));
            c.setData(samples[w].data() + at);
            feed(*writers[w], &c);
        }
    }
    for (size_t w = 0; w < writers.size(); ++w) {
        writers[w]->setStopLogging(true);
        writers[w]->finishFile();
        std::cout << names[int(w)].toStdString() << ' ' << int(writers[w]->errorCode()) << ' '
                  << writers[w]->errorCause().value() << std::endl;
    }
    for (const auto &entry : fs::directory_iterator(disk))
        fs::copy_file(entry.path(), kept / entry.path().filename());
    return 0;
}

// A file-size limit that stands for a full disk while it lives: a write beyond it fails with EFBIG, and
// SIGXFSZ, which would end the test, is ignored meanwhile.
struct FileSizeLimit
{
    explicit FileSizeLimit(int bytes)
        : oldHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = rlim_t(bytes);
        set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    void (*oldHandler)(int);
    rlimit old{};
    bool set = false;
};

} // namespace

class TestWavWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    int m_tmpfsRuns = 0;
    fs::path dir() const { return fs::path(m_tmp.path().toStdString()); }
    fs::path freshDir(const char *name) const
    {
        fs::path p = dir() / name;
        fs::create_directories(p);
        return p;
    }

private slots:
    // A 10 s mono 24-bit file with a 300-byte INFO body, checked byte by byte, by our reader and by sox.
    void layoutOfAFinishedFile()
    {
        const fs::path folder = freshDir("layout");
        KvlWavWriter writer(60, folder.wstring());
        Driver d{writer};
        auto info = hfInfo(std::string(124, 'n')); // an INFO body of 300 bytes
        QCOMPARE(info->serializedSize(), uint64_t(300));
        d.info(*info);
        QCOMPARE(d.newFiles, 1);
        d.setup(64000, 24);
        const Bytes samples = pattern(1920000);
        for (size_t off = 0; off < samples.size(); off += 3000) {
            KvlWavDataChunk c;
            c.setNumChannels(1);
            c.setBitDepth(24);
            c.setNumSamples(1000);
            c.setSampleNum(uint32_t(off / 3));
            c.setData(samples.data() + off);
            d.feed(&c);
        }
        QCOMPARE(writer.length(), 10u);
        writer.setStopLogging(true);
        writer.finishFile();
        QVERIFY(writer.isInitFile());

        const fs::path file = folder / (std::string(124, 'n') + ".wav");
        const Bytes b = fileBytes(file);
        QCOMPARE(b.size(), size_t(1920352));
        QCOMPARE(std::string(b.begin(), b.begin() + 4), std::string("RIFF"));
        QCOMPARE(u32At(b, 4), 1920344u);
        QCOMPARE(std::string(b.begin() + 12, b.begin() + 16), std::string("LIST"));
        QCOMPARE(u32At(b, 16), 300u);
        QCOMPARE(std::string(b.begin() + 320, b.begin() + 324), std::string("fmt "));
        QCOMPARE(u32At(b, 324), 16u);
        QCOMPARE(u16At(b, 328), uint16_t(1));
        QCOMPARE(u16At(b, 330), uint16_t(1));
        QCOMPARE(u32At(b, 332), 64000u);
        QCOMPARE(u32At(b, 336), 192000u);
        QCOMPARE(u16At(b, 340), uint16_t(3));
        QCOMPARE(u16At(b, 342), uint16_t(24));
        QCOMPARE(u32At(b, 348), 1920000u);
        QVERIFY(std::equal(samples.begin(), samples.end(), b.begin() + 352));

        for (size_t block : {size_t(7), size_t(1025)}) {
            auto reader = readHeader(b, 1, block);
            QVERIFY(reader->isAtEndState());
            QCOMPARE(reader->errorCode(), 0);
            QCOMPARE(reader->headerSize(), 352u);
            QCOMPARE(reader->listChunkSize(), 300u);
            QVERIFY(!reader->isBigEndian());
            auto h = reader->header();
            QCOMPARE(h->dataSize(), 1920000u);
            QCOMPARE(h->fmt()->sampleRate(), 64000u);
            QCOMPARE(h->info()->serialNo(0), uint16_t(1234));
            QCOMPARE(h->info()->timestamp(), 1700000001ll);
        }

        const QString path = QString::fromStdString(file.string());
        QCOMPARE(runTool("soxi", {"-c", path}), QString("1"));
        QCOMPARE(runTool("soxi", {"-r", path}), QString("64000"));
        QCOMPARE(runTool("soxi", {"-b", path}), QString("24"));
        QCOMPARE(runTool("soxi", {"-s", path}), QString("640000"));
        QByteArray raw;
        runTool("sox", {path, "-t", "raw", "-"}, &raw);
        QCOMPARE(size_t(raw.size()), samples.size());
        QVERIFY(
            std::equal(samples.begin(), samples.end(), reinterpret_cast<const uint8_t *>(raw.constData())));
    }

    // Arrays, odd sizes and big-endian files; each finished file matches sox (RIFF) and our reader.
    void shapesOfFiles_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("frames");
        QTest::newRow("4ch 16-bit") << 4 << 16 << false << 1000;
        QTest::newRow("3ch 8-bit, odd size") << 3 << 8 << false << 5;
        QTest::newRow("2ch 32-bit") << 2 << 32 << false << 300;
        QTest::newRow("1ch 24-bit big-endian") << 1 << 24 << true << 500;
    }

    void shapesOfFiles()
    {
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(bool, bigEndian);
        QFETCH(int, frames);
        const fs::path folder = freshDir(QTest::currentDataTag());
        KvlWavWriter writer(60, folder.wstring());
        writer.setBigEndian(bigEndian); // the form tag follows the set-up known when the file opens
        Driver d{writer};
        KvlWavInfoDataGTN array{uint8_t(channels)};
        array.setDeviceType(HylDeviceType(8), 0);
        array.setFilename("shape");
        array.setTime(1700000001);
        KvlWavInfoDataHF single;
        single.setFilename("shape");
        single.setTime(1700000001);
        KvlWavInfoData &info = channels > 1 ? static_cast<KvlWavInfoData &>(array) : single;
        d.info(info);
        d.setup(48000, uint8_t(bits), bigEndian);
        const Bytes samples = pattern(size_t(frames) * channels * bits / 8, 7);
        d.data(samples, uint8_t(channels), uint8_t(bits));
        writer.setStopLogging(true);
        writer.finishFile();

        const fs::path file = folder / "shape.wav";
        const Bytes b = fileBytes(file);
        const uint32_t n = uint32_t(info.serializedSize());
        QCOMPARE(std::string(b.begin(), b.begin() + 4), std::string(bigEndian ? "RIFX" : "RIFF"));
        QCOMPARE(u32At(b, 4), uint32_t(b.size() - 8)); // no pad byte, even for odd data
        QCOMPARE(u32At(b, 24 + n), 16u);               // little-endian in RIFX files too
        QCOMPARE(u16At(b, 30 + n), uint16_t(channels));
        QCOMPARE(u32At(b, 36 + n), uint32_t(channels * bits / 8 * 48000));
        QCOMPARE(u16At(b, 40 + n), uint16_t(channels * bits / 8));
        QCOMPARE(u32At(b, 48 + n), uint32_t(samples.size()));
        QVERIFY(std::equal(samples.begin(), samples.end(), b.begin() + 52 + n));

        auto reader = readHeader(b, channels);
        QVERIFY(reader->isAtEndState());
        QCOMPARE(reader->errorCode(), 0);
        QCOMPARE(reader->isBigEndian(), bigEndian);
        QCOMPARE(reader->headerSize(), 52 + n);
        QCOMPARE(reader->header()->fmt()->numChannels(), uint16_t(channels));
        QCOMPARE(reader->header()->info()->numChannels(), uint8_t(channels));

        if (!bigEndian) { // sox reads RIFX headers as big-endian, which these files do not have
            const QString path = QString::fromStdString(file.string());
            QCOMPARE(runTool("soxi", {"-c", path}), QString::number(channels));
            QCOMPARE(runTool("soxi", {"-b", path}), QString::number(bits));
            QCOMPARE(runTool("soxi", {"-s", path}), QString::number(frames));
            if (bits > 8) {
                QByteArray raw;
                runTool("sox", {path, "-t", "raw", "-"}, &raw);
                QVERIFY(
                    raw
                    == QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size())));
            }
        }
    }

    // Where files end: clock boundary, lost samples, channel count, set-up change, length limit.
    void fileSplits()
    {
        const fs::path folder = freshDir("splits");
        {
            KvlWavWriter writer(60, folder.wstring());
            Driver d{writer};
            const Bytes block = pattern(512 * 3);

            auto first = hfInfo("a", 1700000030);
            d.info(*first);
            d.setup(1000, 24);
            d.data(block, 1, 24, 1000);
            auto within = hfInfo("unused", 1700000041); // not on a boundary: consumed
            d.info(*within);
            QCOMPARE(d.newFiles, 1);
            auto boundary = hfInfo("b", 1700000040); // 1,700,000,040 is a multiple of 60
            d.info(*boundary);
            QCOMPARE(d.newFiles, 2);
            QCOMPARE(writer.outputFileName(), std::wstring(L"b.wav"));
            d.setup(1000, 24);

            // 1000 + 512 expected, 1600 arrives: 88 samples lost; the next INFO ends the file.
            d.data(block, 1, 24, 1000);
            d.data(block, 1, 24, 1600);
            auto afterLoss = hfInfo("c", 1700000043);
            d.info(*afterLoss);
            QCOMPARE(d.newFiles, 3);
            d.setup(1000, 24);

            // A two-channel block in a one-channel file ends it and starts the next file; so does the
            // one-channel block after it. Each block lands whole in a file of its own layout.
            d.data(block, 1, 24, 0);
            d.data(pattern(100 * 6), 2, 24, 512);
            QCOMPARE(d.newFiles, 4);
            QCOMPARE(writer.outputFileName(), std::wstring(L"c_1.wav"));
            d.data(block, 1, 24, 612);
            QCOMPARE(d.newFiles, 5);

            // A new rate ends file c_2: the INFO record of its second and the new set-up start the next
            // file, which takes the following blocks.
            auto e = hfInfo("e", 1700000044);
            d.info(*e);
            QCOMPARE(d.newFiles, 5);
            d.setup(2000, 24);
            QCOMPARE(d.newFiles, 6);
            QCOMPARE(writer.outputFileName(), std::wstring(L"e.wav"));
            d.data(block, 1, 24, 1124);
            QVERIFY(!writer.isInitFile());

            // The block that reaches the length limit goes into the ending file.
            writer.setMaxLength(1);
            auto f = hfInfo("f", 1700000045);
            d.info(*f);
            d.setup(1000, 8);
            d.data(pattern(999), 1, 8);
            QVERIFY(!writer.isInitFile());
            d.data(pattern(1), 1, 8);
            QVERIFY(writer.isInitFile());
        } // the writer waits for its finishing tasks
        auto soxi = [&folder](const char *option, const char *name) {
            return runTool("soxi", {option, QString::fromStdString((folder / name).string())});
        };
        for (const char *name : {"c.wav", "c_2.wav", "e.wav"}) {
            QCOMPARE(soxi("-c", name), QString("1"));
            QCOMPARE(soxi("-s", name), QString("512"));
        }
        QCOMPARE(soxi("-c", "c_1.wav"), QString("2"));
        QCOMPARE(soxi("-s", "c_1.wav"), QString("100"));
        const Bytes c1 = fileBytes(folder / "c_1.wav");
        QVERIFY(std::equal(c1.end() - 600, c1.end(), pattern(100 * 6).begin()));
        QCOMPARE(soxi("-r", "e.wav"), QString("2000"));
        QCOMPARE(u32At(fileBytes(folder / "f.wav"), 4), uint32_t(fs::file_size(folder / "f.wav") - 8));
        QCOMPARE(fs::file_size(folder / "f.wav") - fs::file_size(folder / "e.wav"),
                 uintmax_t(1000 - 3 * 512));
        QCOMPARE(fs::file_size(folder / "e.wav"), fs::file_size(folder / "a.wav")); // one block each
        QVERIFY(!fs::exists(folder / "unused.wav"));
    }

    // Samples lost just before a boundary: the boundary ends the file as it would anyway, and the next file,
    // which starts whole, is not split again at its first second for the loss of the one before.
    void lossBeforeABoundaryStaysWithItsFile()
    {
        const fs::path folder = freshDir("lossboundary");
        {
            KvlWavWriter writer(60, folder.wstring());
            Driver d{writer};
            const Bytes block = pattern(512 * 3);
            auto first = hfInfo("a", 1700000038);
            d.info(*first);
            d.setup(1000, 24);
            d.data(block, 1, 24, 1000);
            d.data(block, 1, 24, 1600); // 88 samples lost
            auto boundary = hfInfo("b", 1700000040);
            d.info(*boundary);
            QCOMPARE(d.newFiles, 2);
            d.setup(1000, 24);
            d.data(block, 1, 24, 1000);
            auto next = hfInfo("unused", 1700000041);
            d.info(*next);
            QCOMPARE(d.newFiles, 2);
            QCOMPARE(writer.outputFileName(), std::wstring(L"b.wav"));
        }
        QVERIFY(!fs::exists(folder / "unused.wav"));
    }

    void dataBufferBoundaryAndLargeBlocks()
    {
        const fs::path folder = freshDir("buffer");
        KvlWavWriter writer(3600, folder.wstring());
        Driver d{writer};
        auto info = hfInfo("buf");
        d.info(*info);
        d.setup(48000, 8);
        const uintmax_t headerBytes = 52 + info->serializedSize();
        for (int i = 0; i < 8; ++i)
            d.data(pattern(65500), 1, 8);
        d.data(pattern(288), 1, 8);
        QVERIFY(fs::file_size(folder / "buf.wav") <= headerBytes); // exactly full: still held
        d.data(pattern(289), 1, 8);
        QCOMPARE(fs::file_size(folder / "buf.wav"), headerBytes + 524288);
        // Larger than the whole buffer (blocks from a 255-channel array can be): goes straight to disk.
        Bytes huge = pattern(1200000, 5);
        KvlWavDataChunk wide;
        wide.setNumChannels(20);
        wide.setBitDepth(8);
        wide.setNumSamples(60000);
        wide.setData(huge.data());
        writer.setStopLogging(true); // the file that ends is finished before feed returns
        d.feed(&wide);               // 20 channels in a 1-channel file: it ends, the next file takes them
        QCOMPARE(fs::file_size(folder / "buf.wav"), headerBytes + 524288 + 289);
        QCOMPARE(fs::file_size(folder / "buf_1.wav"), headerBytes + 1200000);
        writer.finishFile();
        const Bytes b = fileBytes(folder / "buf_1.wav");
        QVERIFY(std::equal(huge.begin(), huge.end(), b.end() - 1200000));
        QCOMPARE(u32At(b, 4), uint32_t(b.size() - 8));
    }

    // What a crash of the program or a power cut leaves of the file being written is what the disk holds
    // at that moment: its sizes must be those of the samples already there, or readers take it for empty.
    void fileBeingWrittenReadsAsItsSamplesSoFar_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("samplesPerBlock");
        QTest::addColumn<int>("blocks");
        QTest::newRow("the buffer written out twice") << 1 << 1000 << 400;
        QTest::newRow("blocks larger than the buffer") << 4 << 60000 << 2;
    }
    void fileBeingWrittenReadsAsItsSamplesSoFar()
    {
        QFETCH(int, channels);
        QFETCH(int, samplesPerBlock);
        QFETCH(int, blocks);
        const fs::path folder = freshDir(QTest::currentDataTag());
        KvlWavWriter writer(3600, folder.wstring());
        Driver d{writer};
        KvlWavInfoDataGTN array{uint8_t(channels)};
        array.setDeviceType(HylDeviceType(8), 0);
        array.setFilename("open");
        array.setTime(1700000001);
        auto single = hfInfo("open");
        d.info(channels > 1 ? static_cast<KvlWavInfoData &>(array) : *single);
        d.setup(64000, 24);
        const size_t blockBytes = size_t(samplesPerBlock) * size_t(channels) * 3;
        const Bytes samples = pattern(blockBytes * size_t(blocks));
        for (int i = 0; i < blocks; ++i) {
            KvlWavDataChunk c;
            c.setNumChannels(uint8_t(channels));
            c.setBitDepth(24);
            c.setNumSamples(uint16_t(samplesPerBlock));
            c.setSampleNum(uint32_t(i * samplesPerBlock));
            c.setData(samples.data() + size_t(i) * blockBytes);
            d.feed(&c);
        }

        // Read while the writer still holds the file open, as it would stand after a crash.
        const fs::path path = folder / "open.wav";
        const Bytes b = fileBytes(path);
        const uint32_t header = 52 + u32At(b, 16);
        QVERIFY2(b.size() >= header + 524288, "no samples reached the file yet");
        QCOMPARE(u32At(b, 4), uint32_t(b.size() - 8));
        QCOMPARE(u32At(b, header - 4), uint32_t(b.size() - header));
        QVERIFY(std::equal(b.begin() + header, b.end(), samples.begin()));
        QCOMPARE(runTool("soxi", {"-s", QString::fromStdString(path.string())}),
                 QString::number((b.size() - header) / (3 * size_t(channels))));

        // Finished, the file holds every sample.
        writer.setStopLogging(true);
        writer.finishFile();
        const Bytes whole = fileBytes(path);
        QCOMPARE(whole.size(), size_t(header) + samples.size());
        QCOMPARE(u32At(whole, 4), uint32_t(whole.size() - 8));
        QCOMPARE(u32At(whole, header - 4), uint32_t(samples.size()));
    }

    void finishingAndNames()
    {
        const fs::path folder = freshDir("finish");
        {
            KvlWavWriter writer(60, folder.wstring());
            Driver d{writer};
            auto one = hfInfo("same");
            d.info(*one);
            d.setup(1000, 16);
            d.data(pattern(200), 1, 16);
            writer.finishFile();         // not stopping: patched on its own thread
            auto again = hfInfo("same"); // same name within the same second
            d.info(*again);
            QCOMPARE(writer.outputFileName(), std::wstring(L"same_1.wav"));
            d.setup(1000, 16);
            d.data(pattern(400), 1, 16);
            // Destroying the writer finishes the open file and waits for every finishing task.
        }
        const Bytes first = fileBytes(folder / "same.wav");
        const Bytes second = fileBytes(folder / "same_1.wav");
        QCOMPARE(u32At(first, first.size() - 204), 200u);
        QCOMPARE(u32At(first, 4), uint32_t(first.size() - 8));
        QCOMPARE(u32At(second, second.size() - 404), 400u);
        QCOMPARE(u32At(second, 4), uint32_t(second.size() - 8));

        KvlWavWriter writer(60, folder.wstring());
        Driver d{writer};
        auto stop = hfInfo("stop");
        d.info(*stop);
        d.setup(1000, 16);
        d.data(pattern(100), 1, 16);
        writer.setStopLogging(true);
        writer.finishFile();
        const Bytes s = fileBytes(folder / "stop.wav");
        QCOMPARE(u32At(s, 4), uint32_t(s.size() - 8)); // complete when finishFile returns
        writer.finishFile();
        QVERIFY(writer.isInitFile());
        QCOMPARE(fileBytes(folder / "stop.wav"), s);

        // Stopped before any set-up: a form header alone is no WAV file, and none is left.
        auto early = hfInfo("early");
        d.info(*early);
        writer.setStopLogging(true);
        writer.finishFile();
        QVERIFY(!fs::exists(folder / "early.wav"));

        // The record's name stays inside the logging folder.
        auto escape = hfInfo("../outside");
        d.info(*escape);
        QCOMPARE(writer.outputFileName(), std::wstring(L".._outside.wav"));
        QVERIFY(fs::exists(folder / ".._outside.wav"));
    }

    void errors()
    {
        QCOMPARE(QString::fromStdString(KvlWavWriter::errorStr(WavWriteErr(7))), QString("Unknown Error."));
        KvlWavWriter idle;
        QCOMPARE(idle.length(), 0u);
        idle.setMaxLength(0); // a zero length would divide by zero on the next INFO record
        QCOMPARE(idle.maxLength(), 1);

        const fs::path missing = dir() / "not-yet";
        KvlWavWriter writer(60, missing.wstring());
        Driver d{writer};
        auto info = hfInfo("x");
        d.info(*info);
        QCOMPARE(writer.errorCode(), WavWriteOpenError);
        QCOMPARE(QString::fromStdString(KvlWavWriter::errorStr(writer.errorCode())),
                 QString("Error opening wav file for writing."));
        // What the system said is the cause: a missing folder is no full disk.
        QCOMPARE(writer.errorCause(), std::make_error_code(std::errc::no_such_file_or_directory));
        QVERIFY(!KvlWavWriter::isNoRoom(writer.errorCause()));
        d.setup(1000, 16);
        d.data(pattern(10), 1, 16);
        writer.setStopLogging(true);
        writer.finishFile();
        writer.clearErr();
        fs::create_directories(missing); // a later INFO record tries again
        d.info(*info);
        QCOMPARE(writer.errorCode(), WavWriteNoError);
        QVERIFY(fs::exists(missing / "x.wav"));
        writer.finishFile();

        // An INFO body too large for the header block that replay reads: reported, file still whole.
        const fs::path folder = freshDir("errors");
        KvlWavWriter big(60, folder.wstring());
        Driver bd{big};
        KvlWavInfoDataGTN many(200);
        many.setFilename("many");
        bd.info(many);
        QCOMPARE(big.errorCode(), WavWriteInfoError);
        bd.setup(1000, 16);
        bd.data(pattern(200 * 2 * 3), 200, 16);
        big.setStopLogging(true);
        big.finishFile();
        const Bytes b = fileBytes(folder / "many.wav");
        QCOMPARE(u32At(b, 4), uint32_t(b.size() - 8));
        QCOMPARE(u32At(b, 16), uint32_t(many.serializedSize()));
    }

    // A full disk while recording: the failed write is reported, and what stays on the disk is a WAV
    // file whose sizes match the bytes it holds (whole sample frames of them), or no file at all.
    void fullDiskLeavesReadableFilesOrNone_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("fileLeft");
        QTest::newRow("full among the samples") << 64 * 1024 + 1 << true;
        // The usual case on a disk that fills a page at a time: the last write stops on a whole sample.
        QTest::newRow("full on a whole sample")
            << int(52 + hfInfo("full")->serializedSize() + 3 * 20000) << true;
        QTest::newRow("full within the header") << 40 << false;
    }
    void fullDiskLeavesReadableFilesOrNone()
    {
        QFETCH(int, limit);
        QFETCH(bool, fileLeft);
        const fs::path folder = freshDir(QTest::currentDataTag());
        WavWriteErr code = WavWriteNoError;
        std::error_code cause;
        {
            const FileSizeLimit full(limit);
            QVERIFY(full.set);
            KvlWavWriter writer(3600, folder.wstring());
            Driver d{writer};
            auto info = hfInfo("full");
            d.info(*info);
            d.setup(48000, 24);
            for (int i = 0; i < 16; ++i)
                d.data(pattern(3 * 16000), 1, 24);
            writer.setStopLogging(true);
            writer.finishFile();
            code = writer.errorCode();
            cause = writer.errorCause();
        }
        QCOMPARE(code, WavWriteDataError);
        QCOMPARE(QString::fromStdString(KvlWavWriter::errorStr(code)), QString("Failed to write wav data."));
        // The file-size limit that stands for the full disk is what the system names: no room.
        QCOMPARE(cause, std::make_error_code(std::errc::file_too_large));
        QVERIFY(KvlWavWriter::isNoRoom(cause));
        QVERIFY(KvlWavWriter::isNoRoom(std::make_error_code(std::errc::no_space_on_device)));

        QCOMPARE(fs::exists(folder / "full.wav"), fileLeft);
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), fileLeft ? 1 : 0);
        if (!fileLeft)
            return;
        const fs::path path = folder / "full.wav";
        const Bytes b = fileBytes(path);
        QVERIFY(b.size() <= size_t(limit));
        const uint32_t header = 52 + u32At(b, 16); // RIFF, LIST of the INFO body, fmt and data headers
        QCOMPARE(u32At(b, 4), uint32_t(b.size() - 8));
        QCOMPARE(u32At(b, header - 4), uint32_t(b.size() - header));
        QCOMPARE((b.size() - header) % 3, size_t(0));
        const Bytes block = pattern(3 * 16000);
        for (size_t k = header; k < b.size(); ++k)
            QCOMPARE(b[k], block[(k - header) % block.size()]);
        QCOMPARE(runTool("soxi", {"-s", QString::fromStdString(path.string())}),
                 QString::number((b.size() - header) / 3));
    }

    // A file moved while it is written and then torn by a full disk (the user tidies the folder as it
    // fills): the moved file is finished where it went, its sizes those of the whole frames it holds, and
    // it reads with sox and python's wave; the bytes of the torn frame stay after its data chunk.
    void movedFileTornByAFullDiskReadsWhereItWent()
    {
        const fs::path folder = freshDir("moved-torn");
        fs::create_directories(folder / "elsewhere");
        const int limit = 64 * 1024 + 1;
        WavWriteErr code = WavWriteNoError;
        {
            const FileSizeLimit full(limit);
            QVERIFY(full.set);
            KvlWavWriter writer(3600, folder.wstring());
            Driver d{writer};
            auto info = hfInfo("torn");
            d.info(*info);
            d.setup(48000, 24);
            for (int i = 0; i < 16; ++i) {
                if (i == 1)
                    fs::rename(folder / "torn.wav", folder / "elsewhere" / "torn.wav");
                d.data(pattern(3 * 16000), 1, 24);
            }
            writer.setStopLogging(true);
            writer.finishFile();
            code = writer.errorCode();
        }
        QCOMPARE(code, WavWriteDataError);
        QVERIFY(!fs::exists(folder / "torn.wav"));
        const fs::path moved = folder / "elsewhere" / "torn.wav";
        const Bytes b = fileBytes(moved);
        QCOMPARE(b.size(), size_t(limit));
        const uint32_t header = 52 + u32At(b, 16);
        const uint32_t data = u32At(b, header - 4);
        QCOMPARE(data, uint32_t((b.size() - header) / 3 * 3));
        QVERIFY(data < b.size() - header); // the torn frame is still there, after the data chunk
        QCOMPARE(u32At(b, 4), header - 8 + data);
        const QString shown = QString::fromStdString(moved.string());
        QCOMPARE(runTool("soxi", {"-s", shown}), QString::number(data / 3));
        QCOMPARE(runTool("python3", {"-c",
                                     "import sys, wave\n"
                                     "with wave.open(sys.argv[1]) as w:\n"
                                     "    print(w.getnframes(), len(w.readframes(w.getnframes())))",
                                     shown}),
                 QStringLiteral("%1 %2").arg(data / 3).arg(data));
    }

    // The same on a disk that really fills, a page at a time: its last write mostly stops on a whole sample
    // (at a page boundary), sometimes within one; before the writer's first flush got through (the sizes on
    // the disk still 0) or after some did; one device or two filling it together. Every file left has the
    // sizes of the whole samples it holds, which are those the writer was given, and sox and python's wave
    // module read it.
    void realFullDiskLeavesReadableFiles_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("kib");
        QTest::addColumn<QString>("ending"); // "whole", "torn" or "any": where the disk's last page ends
        QTest::newRow("16-bit mono, whole sample, no flush through") << 16 << 1 << 1 << 96 << "whole";
        QTest::newRow("16-bit mono, whole sample, two flushes through") << 16 << 1 << 1 << 1200 << "whole";
        QTest::newRow("24-bit mono, whole sample") << 24 << 1 << 1 << 160 << "whole";
        QTest::newRow("24-bit mono, torn frame") << 24 << 1 << 1 << 160 << "torn";
        QTest::newRow("24-bit mono, torn frame, a flush through") << 24 << 1 << 1 << 700 << "torn";
        QTest::newRow("16-bit stereo, whole sample") << 16 << 2 << 1 << 300 << "whole";
        QTest::newRow("16-bit stereo, torn frame") << 16 << 2 << 1 << 300 << "torn";
        QTest::newRow("24-bit stereo, whole sample") << 24 << 2 << 1 << 64 << "whole";
        QTest::newRow("24-bit stereo, torn frame") << 24 << 2 << 1 << 64 << "torn";
        QTest::newRow("two devices, 16-bit mono") << 16 << 1 << 2 << 512 << "any";
        QTest::newRow("two devices, 24-bit stereo") << 24 << 2 << 2 << 1500 << "any";
    }
    void realFullDiskLeavesReadableFiles()
    {
        QFETCH(int, bits);
        QFETCH(int, channels);
        QFETCH(int, devices);
        QFETCH(int, kib);
        QFETCH(QString, ending);
        const fs::path root = freshDir(qPrintable(QStringLiteral("tmpfs-%1").arg(m_tmpfsRuns++)));
        const fs::path disk = root / "disk";
        const fs::path kept = root / "kept";
        fs::create_directories(disk);
        fs::create_directories(kept);
        if (!TmpfsDisk::isAvailable(QString::fromStdString(disk.string())))
            QSKIP("no mount namespace with a tmpfs can be made here");

        // Where a lone file's last page ends in its samples follows from its header's size, which its
        // name sets (INAM is padded to an even length): a name and a disk size that end as the row says.
        const uint32_t frame = uint32_t(channels * bits / 8);
        QStringList names;
        uint64_t pages = uint64_t(kib) / 4;
        if (ending == "any") {
            for (int d = 1; d <= devices; ++d)
                names << QStringLiteral("dev%1").arg(d);
        } else {
            bool found = false;
            for (const char *name : {"disk", "disk1"}) {
                const uint32_t header = 52 + uint32_t(hfInfo(name)->serializedSize());
                for (uint64_t p = uint64_t(kib) / 4; p < uint64_t(kib) / 4 + frame && !found; ++p) {
                    if (((p * 4096 - header) % frame == 0) == (ending == "whole")) {
                        names = QStringList{name};
                        pages = p;
                        found = true;
                    }
                }
            }
            QVERIFY2(found, "no name and size end the disk as the row asks");
        }
        const uint64_t diskBytes = pages * 4096;
        // Enough for every device to meet the full disk, past the writer's buffer.
        const uint64_t feedBytes = diskBytes + 3 * KvlWavWriter::DataBufferSize;
        QByteArray output;
        const int rc = TmpfsDisk::run(
            QString::fromStdString(disk.string()), qint64(diskBytes), QCoreApplication::applicationFilePath(),
            {"--fill-disk", QString::fromStdString(disk.string()), QString::fromStdString(kept.string()),
             QString::number(bits), QString::number(channels), names.join(','), QString::number(feedBytes)},
            &output);
        QVERIFY2(rc == 0, output.constData());

        // Every writer met the full disk and says so.
        for (const QString &name : names)
            QVERIFY2(
                output.contains(
                    QStringLiteral("%1 %2 %3\n").arg(name).arg(int(WavWriteDataError)).arg(ENOSPC).toUtf8()),
                output.constData());
        QStringList left;
        for (const auto &entry : fs::directory_iterator(kept))
            left << QString::fromStdString(entry.path().filename().string());
        QVERIFY2(!left.isEmpty(), "no file left");
        uint64_t total = 0;
        for (const QString &file : left) {
            const fs::path path = kept / file.toStdString();
            const QString shown = QString::fromStdString(path.string());
            const int device = int(names.indexOf(file.chopped(4)));
            QVERIFY2(device >= 0, qPrintable(file));
            const Bytes b = fileBytes(path);
            total += b.size();
            const uint32_t header = 52 + u32At(b, 16);
            QVERIFY2(b.size() > header, qPrintable(file));
            const uint64_t data = b.size() - header;
            QCOMPARE(u32At(b, 4), uint32_t(b.size() - 8));
            QCOMPARE(u32At(b, header - 4), uint32_t(data));
            QCOMPARE(data % frame, uint64_t(0));
            const Bytes sent = pattern(size_t(data), uint8_t(device + 1));
            QVERIFY2(std::equal(sent.begin(), sent.end(), b.begin() + header), "samples not those sent");
            if (ending != "any")
                QCOMPARE(b.size() == diskBytes, ending == "whole");
            QCOMPARE(runTool("soxi", {"-s", shown}), QString::number(data / frame));
            QCOMPARE(runTool("soxi", {"-c", shown}), QString::number(channels));
            QCOMPARE(runTool("soxi", {"-b", shown}), QString::number(bits));
            QCOMPARE(runTool("python3", {"-c",
                                         "import sys, wave\n"
                                         "with wave.open(sys.argv[1]) as w:\n"
                                         "    print(w.getnchannels(), w.getsampwidth(), w.getnframes(), "
                                         "len(w.readframes(w.getnframes())))",
                                         shown}),
                     QStringLiteral("%1 %2 %3 %4").arg(channels).arg(bits / 8).arg(data / frame).arg(data));
        }
        QVERIFY(total <= diskBytes);
    }

    // A file that ends without samples is removed, whatever ended it, and leaves its name to the next
    // file: a device that sends a minute's first header twice, or a stop right after a header, leaves
    // no header-only file beside the recording.
    void fileWithoutSamplesIsRemoved_data()
    {
        QTest::addColumn<bool>("headerAgain");
        QTest::newRow("a minute's first header sent again") << true;
        QTest::newRow("stopped after the header") << false;
    }
    void fileWithoutSamplesIsRemoved()
    {
        QFETCH(bool, headerAgain);
        const fs::path folder = freshDir(headerAgain ? "again" : "stopped");
        {
            KvlWavWriter writer(60, folder.wstring());
            Driver d{writer};
            auto before = hfInfo("before", 1700000039);
            d.info(*before);
            d.setup(1000, 24);
            d.data(pattern(3 * 1000), 1, 24);
            auto minute = hfInfo("minute", 1700000040); // a multiple of 60: a file boundary
            for (int sent = 0; sent < (headerAgain ? 3 : 1); ++sent) {
                d.info(*minute);
                d.setup(1000, 24);
            }
            if (!headerAgain) {
                writer.setStopLogging(true);
                writer.finishFile();
                QVERIFY(!fs::exists(folder / "minute.wav"));
                d.info(*minute);
                d.setup(1000, 24);
            }
            d.data(pattern(3 * 1000, 7), 1, 24);
            QCOMPARE(writer.outputFileName(), std::wstring(L"minute.wav"));
        }
        QStringList names;
        for (const auto &entry : fs::directory_iterator(folder))
            names << QString::fromStdString(entry.path().filename().string());
        names.sort();
        QCOMPARE(names, (QStringList{"before.wav", "minute.wav"}));
        for (const QString &name : names)
            QCOMPARE(runTool("soxi", {"-s", QString::fromStdString((folder / name.toStdString()).string())}),
                     QString("1000"));
    }

    // A file moved while it is written (the user tidies the folder): nothing failed, and the moved file
    // is finished where it went, its sizes those of every sample written to it, also after the move.
    void movedFileIsFinishedWhereItWent()
    {
        const fs::path folder = freshDir("moved");
        fs::create_directories(folder / "elsewhere");
        const Bytes samples = pattern(3 * 64000 * 5); // 5 s, beyond the buffer: sizes updated on the way
        WavWriteErr code = WavWriteNoError;
        {
            KvlWavWriter writer(3600, folder.wstring());
            Driver d{writer};
            auto info = hfInfo("moving");
            d.info(*info);
            d.setup(64000, 24);
            const size_t block = 3 * 16000;
            for (size_t at = 0; at < samples.size(); at += block) {
                if (at == 3 * block)
                    fs::rename(folder / "moving.wav", folder / "elsewhere" / "moved.wav");
                d.data(Bytes(samples.begin() + long(at), samples.begin() + long(at + block)), 1, 24,
                       uint32_t(at / 3));
            }
            writer.finishFile(); // on its own thread, as at a file boundary
            auto next = hfInfo("next", 1700000002);
            d.info(*next);
            d.setup(64000, 24);
            d.data(pattern(300), 1, 24);
            writer.setStopLogging(true);
            writer.finishFile();
            code = writer.errorCode();
        }
        QCOMPARE(code, WavWriteNoError);
        QVERIFY(!fs::exists(folder / "moving.wav"));
        const fs::path moved = folder / "elsewhere" / "moved.wav";
        const Bytes b = fileBytes(moved);
        const uint32_t header = 52 + u32At(b, 16);
        QCOMPARE(b.size(), header + samples.size());
        QCOMPARE(u32At(b, 4), uint32_t(b.size() - 8));
        QCOMPARE(u32At(b, header - 4), uint32_t(samples.size()));
        QCOMPARE(runTool("soxi", {"-s", QString::fromStdString(moved.string())}), QString("320000"));
    }

    // Samples of another width than the file's header start the next file, with that width.
    void chunkOfAnotherDepthStartsTheNextFile()
    {
        const fs::path folder = freshDir("depth");
        {
            KvlWavWriter writer(60, folder.wstring());
            Driver d{writer};
            auto info = hfInfo("d");
            d.info(*info);
            d.setup(1000, 24);
            d.data(pattern(300), 1, 24);
            d.data(pattern(200, 7), 1, 16);
            QCOMPARE(d.newFiles, 2);
            d.data(pattern(200, 9), 1, 16);
            QCOMPARE(d.newFiles, 2);
            writer.setStopLogging(true);
            writer.finishFile();
            QCOMPARE(writer.errorCode(), WavWriteNoError);
        }
        const QString first = QString::fromStdString((folder / "d.wav").string());
        const QString next = QString::fromStdString((folder / "d_1.wav").string());
        QCOMPARE(runTool("soxi", {"-b", first}), QString("24"));
        QCOMPARE(runTool("soxi", {"-s", first}), QString("100"));
        QCOMPARE(runTool("soxi", {"-b", next}), QString("16"));
        QCOMPARE(runTool("soxi", {"-s", next}), QString("200"));
        const Bytes b = fileBytes(folder / "d_1.wav");
        QVERIFY(std::equal(b.end() - 400, b.end() - 200, pattern(200, 7).begin()));
        const auto header = readHeader(fileBytes(folder / "d_1.wav"), 1);
        QVERIFY(header->isAtEndState());
    }

    // A change of layout in the middle of a file: the record that carries it ends the file, and the next
    // file, named by the INFO record of the second it starts in, begins with it; no sample is lost.
    void layoutChangeStartsTheNextFileWhole_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("gain");
        QTest::addColumn<int>("channels");
        QTest::newRow("sample rate") << 2000 << 24 << 0 << 1;
        QTest::newRow("gain") << 1000 << 24 << 6 << 1;
        QTest::newRow("bit depth in the set-up") << 1000 << 16 << 0 << 1;
        QTest::newRow("channel count of a block") << 1000 << 24 << 0 << 2;
        QTest::newRow("channel count and depth of a block") << 1000 << 16 << 0 << 3;
    }
    void layoutChangeStartsTheNextFileWhole()
    {
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(int, gain);
        QFETCH(int, channels);
        const fs::path folder = freshDir(QTest::currentDataTag());
        const Bytes before = pattern(100 * 3, 3);
        const Bytes after = pattern(size_t(200 * channels * bits / 8), 5);
        {
            KvlWavWriter writer(60, folder.wstring());
            Driver d{writer};
            auto x = hfInfo("x", 1700000031);
            d.info(*x);
            d.setup(1000, 24);
            d.data(before, 1, 24, 0);
            auto y = hfInfo("y", 1700000032);
            d.info(*y);
            // Blocks of another shape come without a set-up of their own.
            if (channels == 1)
                d.setup(uint32_t(rate), uint8_t(bits), false, int16_t(gain));
            else
                d.setup(1000, 24);
            d.data(after, uint8_t(channels), uint8_t(bits), 100);
            QCOMPARE(d.newFiles, 2);
            writer.setStopLogging(true);
            writer.finishFile();
            QCOMPARE(writer.errorCode(), WavWriteNoError);
        }
        auto check = [&folder](const char *name, int rate, int bits, int channels, const Bytes &samples) {
            const QString path = QString::fromStdString((folder / name).string());
            QCOMPARE(runTool("soxi", {"-r", path}), QString::number(rate));
            QCOMPARE(runTool("soxi", {"-b", path}), QString::number(bits));
            QCOMPARE(runTool("soxi", {"-c", path}), QString::number(channels));
            QByteArray raw;
            runTool("sox", {path, "-t", "raw", "-"}, &raw);
            QVERIFY(raw
                    == QByteArray(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size())));
            QVERIFY(readHeader(fileBytes(folder / name), channels)->isAtEndState());
        };
        check("x.wav", 1000, 24, 1, before);
        check("y.wav", rate, bits, channels, after);
    }

    void readerOfHandMadeHeaders()
    {
        auto tagged = [](const char *tag, uint32_t size) {
            Bytes b(tag, tag + 4);
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(size >> (8 * i)));
            return b;
        };
        auto cat = [](std::initializer_list<Bytes> parts) {
            Bytes out;
            for (const auto &p : parts)
                out.insert(out.end(), p.begin(), p.end());
            return out;
        };
        const Bytes fmt2 = {1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
        const Bytes riff = cat({tagged("RIFF", 0), Bytes{'W', 'A', 'V', 'E'}});

        // A plain 44-byte header: no INFO, so a default record for the file's channels and error 2.
        // (The reader wants 20 bytes behind every chunk header it reads, so the data holds 12.)
        const Bytes plain = cat({riff, tagged("fmt ", 16), fmt2, tagged("data", 12), Bytes(12)});
        auto r = readHeader(plain, 2);
        QVERIFY(r->isAtEndState());
        QCOMPARE(r->errorCode(), 2);
        QCOMPARE(r->headerSize(), 44u);
        QVERIFY(dynamic_cast<KvlWavInfoDataGTN *>(r->header()->info().get()));
        QCOMPARE(r->header()->info()->numChannels(), uint8_t(2));

        // Small chunks of other kinds are skipped, wherever their bodies end in the deliveries.
        Bytes fact = cat({tagged("fact", 4), Bytes{1, 2, 3, 4}});
        Bytes odd = cat({riff, tagged("fmt ", 18), fmt2, Bytes{0, 0}, tagged("junk", 300), Bytes(300, 'j'),
                         fact, tagged("data", 12), Bytes(12)});
        for (size_t block : {size_t(1), size_t(7), size_t(64), size_t(1025)}) {
            auto s = readHeader(odd, 2, block);
            QVERIFY(s->isAtEndState());
            QCOMPARE(s->errorCode(), 2);
            QCOMPARE(s->header()->fmt()->sampleRate(), 48000u);
            // The samples start behind every chunk before them: 12 + 26 (an 18-byte fmt chunk) + 308 + 12
            // + 8.
            QCOMPARE(s->headerSize(), 366u);
        }

        // Not ours: error 1 and no header.
        const Bytes notWave = cat({tagged("RIFF", 0), Bytes{'W', 'A', 'V', 'X'}, Bytes(12)});
        const Bytes bigJunk = cat({riff, tagged("JUNK", 500), Bytes(600)});
        const Bytes allBits = cat({riff, tagged("JUNK", 0xFFFFFFFF), Bytes(600)});
        for (const Bytes &bad : {notWave, bigJunk, allBits}) {
            auto e = readHeader(bad, 1);
            QVERIFY(e->isAtEndState());
            QCOMPARE(e->errorCode(), 1);
            QVERIFY(!e->header());
        }

        // 19 bytes are not enough for a chunk header; fewer than 8 bytes of data never end the parse.
        KvlWavHeaderProcessor wait(1);
        CircularByteBuffer ring(1025);
        ring.write(plain.data(), 19);
        WavReadEvent ev(ring);
        wait.dispatch(&ev);
        QVERIFY(wait.needMore());
        ring.write(plain.data() + 19, 1);
        wait.dispatch(&ev);
        QVERIFY(!wait.needMore());
        auto shortData = readHeader(Bytes(plain.begin(), plain.end() - 5), 2);
        QVERIFY(!shortData->isAtEndState());
    }
};

int main(int argc, char *argv[])
{
    // Started again inside a mount namespace of its own by realFullDiskLeavesReadableFiles.
    if (argc > 1 && std::strcmp(argv[1], "--fill-disk") == 0) {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return fillDisk(args);
    }
    QCoreApplication app(argc, argv);
    TestWavWriter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_wavwriter.moc"
