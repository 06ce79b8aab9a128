/*
 * Builds data-collect answers with an encoder, parses them into commands and checks what
 * HylScanStreamConv makes of them: wave payloads, spectrum payloads and event headers. The
 * converter keeps state between calls, namely the next expected block number and a count of wraps,
 * so the slots create their own converter and the order of the calls on it matters. Taking the
 * wave or spectrum data out of an answer uses them up, so a fresh answer is encoded for each
 * block, while a header can still be drawn from an answer whose samples are gone.
 */
#include <QtTest>

#include <memory>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/protocol/HylScanStreamConv.h"
#include "support/DataCollectEncoder.h"
#include "support/LogCapture.h"

using Blocks = std::vector<int>;
// Lets the list of block numbers travel through a QTest data column. Blocks is only an alias, so
// this also covers the std::vector<int> column of deviceInformation.
Q_DECLARE_METATYPE(Blocks)

namespace {

// Goes through the encoded bytes and the real parser rather than filling a command by hand, so the
// tests depend on both of them. The shared pointer is the form in which the converter takes an
// answer.
std::shared_ptr<const HylDataCollectCmd> answerOf(const DataCollectEncoder &encoder)
{
    const std::vector<uint8_t> payload = encoder.payload();
    return std::shared_ptr<const HylDataCollectCmd>(
        HylDataCollectCmd::create(payload.data(), payload.size()));
}

// The defaults give one block of 24-bit little-endian samples: 300 bytes, or 100 samples. The gain
// of -3 and the time 1700000000 are read back by the slots below, so changing them here changes
// what those must expect.
std::shared_ptr<const HylDataCollectCmd> waveAnswer(uint16_t seqNum, uint8_t dataFormat = 0x18,
                                                    size_t bytes = 300)
{
    DcWaveBlock wave;
    wave.seqNum = seqNum;
    wave.dataFormat = dataFormat;
    wave.gain = -3;
    wave.samples = std::vector<uint8_t>(bytes, 0x5A);
    return answerOf(DataCollectEncoder().wave(wave).wavTime(0, 1700000000));
}

std::shared_ptr<const HylDataCollectCmd> spectrumAnswer(uint16_t seqNum, uint16_t accums, uint16_t ptsBtw = 0,
                                                        uint32_t rate = 64000)
{
    DcSpectrum spec;
    spec.seqNum = seqNum;
    spec.procType = 4;
    spec.accumsPerRslt = accums;
    spec.ptsBtwFft = ptsBtw;
    spec.ptsPerFft = 1024;
    spec.sampleRate = rate;
    spec.bins = std::vector<uint8_t>(410, 7);
    return answerOf(DataCollectEncoder().spectrum(spec).specTime(12, 1700000005));
}

} // namespace

class TestScanStreamConv : public QObject
{
    Q_OBJECT

    HylDevice m_device{HylDeviceType(5)};

private slots:
    // Each row lists the blocks fed in turn; the other columns describe the state after the last
    // one only. A row needs at least one block, since blockNumbering() takes blocks.back().
    void blockNumbering_data()
    {
        QTest::addColumn<Blocks>("blocks");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("message");
        QTest::addColumn<quint64>("next");
        QTest::addColumn<quint64>("rollOvers");
        QTest::newRow("first block 0") << Blocks{0} << false << "" << quint64(1) << quint64(0);
        QTest::newRow("first block 7")
            << Blocks{7} << true << "ordinary data loss (no roll): lost: 7 (cur: 7, next (must be): 0)\n"
            << quint64(8) << quint64(0);
        QTest::newRow("in order") << Blocks{0, 1, 2} << false << "" << quint64(3) << quint64(0);
        // The jump from 0 to 65535 is itself a loss, but it is not the block judged here. After
        // 65535 the converter expects 65536, so a 0 counts as one wrap, and the next number starts
        // over at 1.
        QTest::newRow("wrap 65535 to 0") << Blocks{0, 65535, 0} << false
                                         << "single step rollover: total: 1 (cur: 0, next (must be): 65536)\n"
                                         << quint64(1) << quint64(1);
        // Blocks 65535, 0 and 1 are missing: 65536 - 65535 + 2 = 3. A loss leaves the wrap count
        // at 0 even though the numbers passed the wrap.
        QTest::newRow("loss across the wrap")
            << Blocks{65533, 65534, 2} << true
            << "ordinary data loss (rolled): lost: 3 (cur: 2, next (must be): 65535)\n"
            << quint64(3) << quint64(0);
        // A repeat cannot be told from a loss of nearly a full round: from the expected 11 up to
        // 10 is 65536 - 11 + 10 = 65535 blocks.
        QTest::newRow("repeated block")
            << Blocks{9, 10, 10} << true
            << "ordinary data loss (rolled): lost: 65535 (cur: 10, next (must be): 11)\n"
            << quint64(11) << quint64(0);
    }
    void blockNumbering()
    {
        QFETCH(Blocks, blocks);
        QFETCH(bool, lost);
        QFETCH(QString, message);
        QFETCH(quint64, next);
        QFETCH(quint64, rollOvers);
        HylScanStreamConv conv;
        bool wasLost = false;
        std::shared_ptr<HylStreamDataPayload> payload;
        {
            // Swallows the messages of the leading blocks. Its scope ends before the second
            // capture starts, so that one holds only what the last block logs.
            LogCapture quiet;
            for (size_t i = 0; i + 1 < blocks.size(); ++i)
                conv.extractWaveData(waveAnswer(uint16_t(blocks[i])), m_device, wasLost);
        }
        LogCapture out;
        payload = conv.extractWaveData(waveAnswer(uint16_t(blocks.back())), m_device, wasLost);
        // In the wrap row the flag enters the last call as true, left by the jump to 65535, so the
        // false expected here has to be written by that call.
        QCOMPARE(wasLost, lost);
        QCOMPARE(QString::fromStdString(out.text()), message);
        QCOMPARE(conv.nextSeq(), next);
        QCOMPARE(conv.rollOvers(), rollOvers);
        QVERIFY(payload);
        // The payload carries the loss too, for a reader that sees only the data and not the flag.
        QCOMPARE(payload->data()->isCorrupted(), lost);
    }

    void wavePayloadAfterAWrap()
    {
        HylScanStreamConv conv;
        bool lost = false;
        LogCapture quiet;
        conv.extractWaveData(waveAnswer(0), m_device, lost);
        // Walk to the wrap without converting 65534 answers: the counter only needs the last block.
        for (int block : {65535, 0}) {
            if (block == 65535) {
                conv.extractWaveData(waveAnswer(65535), m_device, lost); // a loss, clears the wrap count
                continue;
            }
            const auto payload = conv.extractWaveData(waveAnswer(0), m_device, lost);
            QVERIFY(!lost);
            QCOMPARE(payload->m_streamType, HylStreamWaveformScan);
            // 300 bytes of 24-bit samples: 100 samples per block, 65536 blocks before this one.
            QCOMPARE(payload->eventKey()->seqNum(), uint64_t(65536) * 100);
            QCOMPARE(payload->eventKey()->timeStamp(), int64_t(1700000000));
            // The sequence number above counts samples, not blocks, so it grows by this number for
            // each block.
            QCOMPARE(payload->data()->numSamples(), uint16_t(100));
        }
    }

    // The rows show the top bit meaning opposite things on the two sides: set for big-endian in
    // the answer, set for little-endian in the chunk. 0x98 is big-endian with 24 bits and becomes
    // 0x03, three bytes; 0x18 becomes 0x83. The set-up format matches the chunk with the flag on
    // and has the top bit reversed with it off.
    void waveFormats_data()
    {
        QTest::addColumn<int>("dataFormat");
        QTest::addColumn<bool>("payload");
        QTest::addColumn<int>("dataChunkFormat");
        QTest::addColumn<int>("setupWithFlag");
        QTest::addColumn<int>("setupWithoutFlag");
        QTest::addColumn<int>("bitDepth");
        QTest::newRow("24-bit big-endian") << 0x98 << true << 0x03 << 0x03 << 0x83 << 24;
        QTest::newRow("24-bit little-endian") << 0x18 << true << 0x83 << 0x83 << 0x03 << 24;
        QTest::newRow("16-bit big-endian") << 0x90 << true << 0x02 << 0x02 << 0x82 << 16;
        // An unknown width leaves the width part of the set-up format at 0, and only the
        // byte-order bit remains.
        QTest::newRow("width code 2: no payload") << 0x02 << false << 0 << 0x80 << 0x00 << 0;
    }
    void waveFormats()
    {
        QFETCH(int, dataFormat);
        QFETCH(bool, payload);
        QFETCH(int, dataChunkFormat);
        QFETCH(int, setupWithFlag);
        QFETCH(int, setupWithoutFlag);
        QFETCH(int, bitDepth);
        HylScanStreamConv conv;
        bool lost = false;
        // Six bytes divide evenly by both widths: two 24-bit samples or three 16-bit ones.
        const auto answer = waveAnswer(0, uint8_t(dataFormat), 6);
        const auto data = conv.extractWaveData(answer, m_device, lost);
        QCOMPARE(conv.nextSeq(), 1u); // the numbering advances even when no payload comes out
        if (payload) {
            QVERIFY(!lost);
            const auto chunk = std::dynamic_pointer_cast<const HylStreamDataChunkV0>(data->data());
            QCOMPARE(int(chunk->format()), dataChunkFormat);
            QCOMPARE(int(chunk->numSamples()), 6 / (bitDepth / 8));
            // The last of the six bytes is checked, so a chunk cut short or altered at its end
            // fails.
            QCOMPARE(chunk->data()[5], uint8_t(0x5A));
        } else {
            // Block 0 was the expected number, so the flag here does not come from a gap: a block
            // whose width cannot be used is reported as lost as well.
            QVERIFY(lost);
            QVERIFY(!data);
        }

        // Both headers come from the answer whose data was converted above, so the format and gain
        // must still be readable after the samples are taken.
        const auto withFlag = conv.extractEventHdr(answer, m_device, HylStreamWaveform, true);
        const auto without = conv.extractEventHdr(answer, m_device, HylStreamWaveform, false);
        QCOMPARE(withFlag->m_streamType, HylStreamWaveformScan);
        QCOMPARE(int(withFlag->streamSetupChunk().wavSetup()->format()), setupWithFlag);
        QCOMPARE(int(without->streamSetupChunk().wavSetup()->format()), setupWithoutFlag);
        QCOMPARE(withFlag->streamSetupChunk().wavSetup()->gain(), int16_t(-3));
    }

    // The count limits follow from the 24-bit width: 2 to the power 23 is 8388608, so the range is
    // -8388608 to 8388607. The casts compare the counts as signed values. In spite of its name,
    // bytesPerSamp holds 24, the number of bits.
    void waveHeaderScaling()
    {
        HylScanStreamConv conv;
        const auto header = conv.extractEventHdr(waveAnswer(0, 0x98), m_device, HylStreamWaveform, true);
        const auto amplitude = header->amplScalingChunks().at(0);
        QCOMPARE(int32_t(amplitude->maxCount()), 8388607);
        QCOMPARE(int32_t(amplitude->minCount()), -8388608);
        QCOMPARE(amplitude->bytesPerSamp(), uint8_t(24));
        QCOMPARE(amplitude->maxAmplitude(), 3000000);
        QCOMPARE(amplitude->minAmplitude(), -3000000);
        QCOMPARE(header->numChannels(), uint8_t(1));
        QVERIFY(!header->isArray());
        QVERIFY(!header->streamSetupChunk().fftSetup());
    }

    void spectrumSequence_data()
    {
        QTest::addColumn<int>("accums");
        QTest::addColumn<int>("ptsBtw");
        QTest::addColumn<int>("rate");
        QTest::addColumn<quint64>("seq");
        // The number is in samples: spectrum number 10 times 1024 points times the spectra per
        // second, with 62.5 taken as 63, gives 645120.
        QTest::newRow("62.5 spectra per second") << 1 << 0 << 64000 << quint64(10 * 1024 * 63);
        // Below one spectrum per second the rate divides instead: 10 * 1024 / 0.625 = 16384.
        // Rounding 0.625 to a whole number first would give 10240.
        QTest::newRow("0.625 spectra per second") << 100 << 0 << 64000 << quint64(16384);
        // Zeros from a device leave the number 0 instead of converting infinity.
        QTest::newRow("no accumulations") << 0 << 0 << 64000 << quint64(0);
        // The step between spectra is 1024 - 1024 = 0 samples, so there is no rate to compute
        // with.
        QTest::newRow("no step") << 1 << 1024 << 64000 << quint64(0);
        QTest::newRow("no rate") << 1 << 0 << 0 << quint64(0);
    }
    void spectrumSequence()
    {
        QFETCH(int, accums);
        QFETCH(int, ptsBtw);
        QFETCH(int, rate);
        QFETCH(quint64, seq);
        HylScanStreamConv conv;
        const auto answer = spectrumAnswer(10, uint16_t(accums), uint16_t(ptsBtw), uint32_t(rate));
        const auto payload = conv.extractSpectrumData(answer, m_device);
        QVERIFY(payload);
        QCOMPARE(payload->m_streamType, HylStreamSpectrumScan);
        QCOMPARE(payload->eventKey()->seqNum(), seq);
        QCOMPARE(payload->eventKey()->timeStamp(), int64_t(1700000005));
        QCOMPARE(payload->data()->numSamples(), uint16_t(410));
        QCOMPARE(payload->data()->sampleNum(), 12u);
        QCOMPARE(payload->data()->data()[409], uint8_t(7));
        QCOMPARE(conv.nextSeq(), 0u); // spectra leave the wave numbering alone
    }

    void spectrumHeader()
    {
        // A device of its own, since the job settings changed here would otherwise reach the other
        // slots through m_device.
        HylDevice device(HylDeviceType(5));
        HylJobSettings job;
        job.setFftRef(-160);
        device.setJobSettings(job);
        HylScanStreamConv conv;
        const auto header = conv.extractEventHdr(spectrumAnswer(1, 4, 512), device, HylStreamSpectrum, true);
        QCOMPARE(header->m_streamType, HylStreamSpectrumScan);
        const auto fft = header->streamSetupChunk().fftSetup();
        QVERIFY(fft);
        // The reference level comes from the device's job settings, while the accumulations,
        // points and overlap below come from the answer.
        QCOMPARE(int16_t(fft->refLevel()), int16_t(-160));
        QCOMPARE(fft->accumCount(), uint16_t(4));
        QCOMPARE(fft->numPoints(), uint16_t(1024));
        QCOMPARE(fft->samplesBtwFfts(), uint16_t(512));
        QCOMPARE(fft->channel(), uint8_t(1));
        // A spectrum bin is one byte, so its highest count is 255.
        QCOMPARE(header->amplScalingChunks().at(0)->maxCount(), 255u);

        // An answer without a spectrum: still a header, with no set-up.
        const auto bare = conv.extractEventHdr(waveAnswer(0), device, HylStreamSpectrum, true);
        QCOMPARE(bare->m_streamType, HylStreamSpectrumScan);
        QVERIFY(!bare->streamSetupChunk().fftSetup());
        QVERIFY(!bare->streamSetupChunk().wavSetup());
    }

    // The first number counts only after a letter: without one it reads 0 and a warning is logged,
    // while the later numbers are still taken. A leading blank is accepted, and a missing third
    // number becomes 0 without a warning.
    void deviceInformation_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<std::vector<int>>("bytes");
        QTest::addColumn<bool>("warning");
        QTest::newRow("V2.1.13") << "V2.1.13" << std::vector<int>{2, 1, 13} << false;
        QTest::newRow("no letter before the numbers") << "2.1.13" << std::vector<int>{0, 1, 13} << true;
        QTest::newRow("two pieces") << " V3.4" << std::vector<int>{3, 4, 0} << false;
    }
    void deviceInformation()
    {
        QFETCH(QString, firmware);
        QFETCH(std::vector<int>, bytes);
        QFETCH(bool, warning);
        HylDevice device(HylDeviceType(5));
        device.setSerial(4321);
        device.setFirmwareVer(firmware.toStdString());
        device.setSensitivity(-170.55f);
        device.setBattStat(HylBattStatus(2));
        device.setBattPercent(87);
        HylScanStreamConv conv;
        DcWaveBlock wave;
        wave.samples = {1, 2, 3};
        // Humidity and temperature travel in the answer; the battery values, serial number,
        // firmware and sensitivity are read from the device.
        const auto answer = answerOf(DataCollectEncoder().humidity(456).temperature(-123).wave(wave));
        LogCapture out;
        const auto header = conv.extractEventHdr(answer, device, HylStreamWaveform, true);
        const auto info = header->deviceInfoChunks().at(0);
        QCOMPARE(int(info->model()), 5);
        QCOMPARE(info->serialNo(), uint16_t(4321));
        // Held in tenths and cut towards zero: -170.55 becomes -1705.5 and then -1705.
        QCOMPARE(info->sensitivity(), int16_t(-1705));
        QCOMPARE(info->channel(), uint8_t(1));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(int(info->fwVer()[i]), bytes[size_t(i)]);
        // The warning opens with the full signature of extractEventHdr, so a change to its
        // parameters or return type must be repeated in this text. For the other rows the log has
        // to stay empty.
        const std::string expected
            = warning ? "std::shared_ptr<HylStreamEventHeaderPayload> HylScanStreamConv::"
                        "extractEventHdr(std::shared_ptr<const HylDataCollectCmd>, const "
                        "HylDevice&, HylStreamType, bool): Warning: Invalid firmware version: "
                            + firmware.toStdString() + "\n"
                      : std::string();
        QCOMPARE(out.text(), expected);

        const auto status = header->streamStatusChunks().at(0);
        // The answer holds tenths and the status whole units, with the fraction cut off: -123
        // becomes -12, and 456 becomes 45 rather than 46.
        QCOMPARE(status->temperature(), int16_t(-12));
        QCOMPARE(int(status->humidity()), 45);
        QCOMPARE(int(status->batteryStat()), 2);
        QCOMPARE(int(status->batteryPercent()), 87);
    }

    void dataConvertsOnceOnly()
    {
        HylScanStreamConv conv;
        bool lost = false;
        const auto wave = waveAnswer(0);
        QVERIFY(conv.extractWaveData(wave, m_device, lost));
        // A second consumer of the same answer finds the samples gone: no payload, numbering untouched.
        QVERIFY(!conv.extractWaveData(wave, m_device, lost));
        // An answer without samples left is no loss. The flag stays false, and the next block
        // expected is still 1.
        QVERIFY(!lost);
        QCOMPARE(conv.nextSeq(), 1u);
        const auto spectrum = spectrumAnswer(1, 1);
        QVERIFY(conv.extractSpectrumData(spectrum, m_device));
        QVERIFY(!conv.extractSpectrumData(spectrum, m_device));
        // Answers without the data at all.
        QVERIFY(!conv.extractWaveData(spectrum, m_device, lost));
        QVERIFY(!conv.extractSpectrumData(wave, m_device));
        // A null answer is accepted and gives no payload, so a caller may pass on a failed parse.
        QVERIFY(!conv.extractWaveData(nullptr, m_device, lost));
    }
};

// Runs the slots without a GUI application. The class has Q_OBJECT inside a .cpp file, so the moc
// include has to follow its definition.
QTEST_GUILESS_MAIN(TestScanStreamConv)
#include "tst_scanstreamconv.moc"
