// Our own WAV logs read back clean: every INFO field the writer puts in a file of each kind (single
// hydrophone and array) comes back from the header reader, the replay and the merger exactly, and reading
// them prints nothing.
#include <QtTest>

#include <QTemporaryDir>

#include "common/CircularByteBuffer.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/logfiles/KvlWavHeaderProcessor.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtcommon/logging/KvlWavMerger.h"
#include "support/LogCapture.h"
#include "support/WavLogFixture.h"

using namespace WavLogFixture;

namespace {

const QDateTime kStart(QDate(2025, 3, 14), QTime(12, 0, 0), Qt::UTC);

// A single hydrophone's log with every field the writer writes set to a value of its own; the name has
// an odd length, so its INAM text carries a padding space.
Spec singleHydrophone()
{
    Spec spec;
    spec.sampleRate = 1000;
    spec.frames = 4000;
    spec.serials = {1234};
    spec.time = kStart.toSecsSinceEpoch();
    spec.sensitivity = -171;
    spec.fillInfo = [](KvlWavInfoData &info) {
        auto &hf = static_cast<KvlWavInfoDataHF &>(info);
        hf.setHwVersion("2.1", 0);
        hf.setHwRelease("R7");
        hf.setVoltsPk(0.5f);
        hf.setHumidity(456, 0);
        hf.setTemperature(-123, 0);
        hf.setBatteryPercent(87, 0);
        hf.setMaxCount(32768);
        hf.setSeqNum(42);
        stHEADING_CHUNK_V0 head;
        head.sAccelX = -5;
        head.sAccelY = 6;
        head.sAccelZ = 1000;
        head.sMagX = -300;
        head.sMagY = 0;
        head.sMagZ = 7;
        hf.setHeadStatus(std::make_shared<HylStreamHeadStatusChunkV0>(new stHEADING_CHUNK_V0(head)));
    };
    return spec;
}

Spec array()
{
    Spec spec;
    spec.channels = 3;
    spec.frames = 4000;
    spec.serials = {700, 701, 702, 703};
    spec.sensitivity = -176;
    spec.time = kStart.toSecsSinceEpoch();
    spec.fillInfo = [](KvlWavInfoData &info) {
        info.setVoltsPk(0.5f);
        info.setSeqNum(99);
        for (unsigned char ch = 1; ch <= 3; ++ch) {
            info.setHumidity(uint16_t(400 + ch), ch);
            info.setTemperature(short(-100 - ch), ch);
        }
    };
    return spec;
}

// The INFO body (list type and sub-chunks) as the file holds it.
QByteArray infoBody(const QString &path)
{
    const QByteArray bytes = readAll(path);
    const qsizetype list = chunkAt(bytes, "LIST");
    return list < 0 ? QByteArray() : bytes.mid(list + 8, qsizetype(u32At(bytes, list + 4)));
}

QByteArray serialized(const KvlWavInfoData &info)
{
    const std::vector<uint8_t> body = info.serialized();
    return QByteArray(reinterpret_cast<const char *>(body.data()), qsizetype(body.size()));
}

std::shared_ptr<KvlWavInfoData> readByHeaderReader(const QString &path, int channels)
{
    const QByteArray bytes = readAll(path);
    KvlWavHeaderProcessor reader(channels);
    CircularByteBuffer buffer(uint64_t(bytes.size()) + 16);
    buffer.write(reinterpret_cast<const uint8_t *>(bytes.constData()), uint64_t(bytes.size()));
    WavReadEvent event(buffer);
    for (int step = 0; step < 64 && !reader.isAtEndState() && !reader.needMore(); ++step)
        reader.dispatch(&event);
    return reader.isAtEndState() && reader.header() ? reader.header()->info() : nullptr;
}

// Nothing may reach the diagnostics while a file is read.
struct Quiet
{
    LogCapture log;
    std::string said() const { return log.text(); }
};

} // namespace

class TestWavReadBack : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SFFT_PARAMS m_savedParams;

private slots:
    void init() { m_savedParams = FFT_Params_WAV.snapshot(); }
    void cleanup()
    {
        FFT_Params_WAV.setPtsPerFftAndUpdates(m_savedParams.ptsPerFft, m_savedParams.updatesPerSec);
    }

    void everyInfoFieldComesBack_data()
    {
        QTest::addColumn<bool>("isArray");
        QTest::newRow("single hydrophone") << false;
        QTest::newRow("array of three channels") << true;
    }

    void everyInfoFieldComesBack()
    {
        QFETCH(bool, isArray);
        const Spec spec = isArray ? array() : singleHydrophone();
        const QString path
            = write(m_dir.path(), isArray ? "GTN700_20250314_120000" : "TNW1234_20250314_120000", spec);
        QVERIFY(!path.isEmpty());
        const QByteArray written = infoBody(path);
        QVERIFY(!written.isEmpty());

        Quiet quiet;
        const std::shared_ptr<KvlWavInfoData> header = readByHeaderReader(path, spec.channels);
        QVERIFY(header);
        // Written again from what was read, the INFO list is the one in the file: no field lost or moved.
        QCOMPARE(serialized(*header), written);
        if (!isArray) {
            const auto hf = std::dynamic_pointer_cast<KvlWavInfoDataHF>(header);
            QVERIFY(hf);
            QCOMPARE(hf->hwVersion(0), std::string("2.1"));
            QCOMPARE(hf->hwRelease(0), std::string("R7"));
            QCOMPARE(hf->modelStr(0), std::string());
            QCOMPARE(hf->maxCount(), 32768);
            QCOMPARE(hf->seqNum(), 42ull);
            QCOMPARE(hf->filename(), std::string("TNW1234_20250314_120000 "));
        }

        KvlWAVFile replay(path);
        replay.setAdaptFftLength(false);
        QVERIFY2(replay.headerPrepare(true), qPrintable(replay.errorString()));
        const std::shared_ptr<KvlWavInfoData> played = replay.header()->info();
        // Replay names the file and the source kind itself; every other field is the file's.
        played->setFilename(header->filename());
        played->setDeviceType(header->deviceType(0), 0);
        QCOMPARE(serialized(*played), written);
        QCOMPARE(quiet.said(), std::string());
    }

    // The merger reads a single hydrophone's log without a word, keeps its readings in the merged file
    // and names the merge log it really wrote, also a second later.
    void mergerReadsASingleHydrophoneLog()
    {
        QTemporaryDir in, out;
        Spec spec = singleHydrophone();
        spec.frames = 600 * 1000;
        const QString path = write(in.path(), "TNW1234_20250314_120000", spec);
        QVERIFY(!path.isEmpty());
        KvlWavMerger merger;
        merger.addFile(path);
        merger.setChannels({1234});
        merger.setFileLength(10);
        merger.setStartTime(kStart);
        merger.setEndTime(kStart.addSecs(600));
        merger.setOutputDir(out.path());
        QSignalSpy complete(&merger, &KvlWavMerger::mergeComplete);
        {
            Quiet quiet;
            merger.startMerge();
            QCOMPARE(quiet.said(), std::string());
        }
        QCOMPARE(complete.size(), 1);

        const QStringList logs = QDir(out.path()).entryList({"MERGELOG_*.txt"});
        QCOMPARE(logs.size(), 1);
        const QString opened = QDir::toNativeSeparators(out.filePath(logs.first()));
        QCOMPARE(merger.logFileName(), opened);
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        QVERIFY(QTest::qWaitFor([second] { return QDateTime::currentSecsSinceEpoch() != second; }, 2000));
        QCOMPARE(merger.logFileName(), opened);

        const QStringList merged = QDir(out.path()).entryList({"MERGED_*.wav"});
        QCOMPARE(merged.size(), 1);
        KvlWAVFile replay(out.filePath(merged.first()));
        replay.setAdaptFftLength(false);
        QVERIFY2(replay.headerPrepare(true), qPrintable(replay.errorString()));
        const auto info = replay.header()->info();
        QCOMPARE(info->sensitivity(1), short(-171));
        QCOMPARE(info->humidity(1), uint16_t(456));
        QCOMPARE(info->temperature(1), short(-123));
    }
};

QTEST_GUILESS_MAIN(TestWavReadBack)
#include "tst_wavreadback.moc"
