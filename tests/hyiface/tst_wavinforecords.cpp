/*
 * Tests the INFO record that describes a recording inside a WAV file, together with the small
 * format and data-size records beside it. Records for a single hydrophone and for an array are
 * filled through setters or from a stream's event header, serialized, and then either taken apart
 * by a small splitter of the test's own or read back by the class's create. Measurements travel as
 * text inside the comment, so many cases are about units, padding and parsing. Other cases feed in
 * cut, oversized or foreign input, which has to give a record with defaults, not an exception.
 */
#include <QtTest>

#include <iostream>
#include <memory>
#include <sstream>

#include "hyiface/device/HylDevice.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "support/LittleEndianBytes.h"
#include "support/LogCapture.h"
#include "support/StreamEncoder.h"

namespace {
struct SubChunk
{
    std::string id;
    std::string text;
};

// Splits an INFO body into its sub-chunks, as a file inspector would: checks the layout rules on the way.
std::vector<SubChunk> subChunks(const std::vector<uint8_t> &body)
{
    // A body without the INFO mark gives an empty list, which a caller's size check turns into a
    // failure. A sub-chunk that claims more bytes than are left ends the walk, so the text ranges
    // stay inside the body.
    std::vector<SubChunk> out;
    if (body.size() < 4 || std::string(body.begin(), body.begin() + 4) != "INFO")
        return out;
    size_t pos = 4;
    while (pos + 8 <= body.size()) {
        const uint32_t n = leU32At(body, pos + 4);
        if (pos + 8 + n > body.size())
            break;
        out.push_back({std::string(body.begin() + pos, body.begin() + pos + 4),
                       std::string(body.begin() + pos + 8, body.begin() + pos + 8 + n)});
        // The next id is expected right after the text, with no pad byte skipped. Writers must
        // therefore put padding inside the counted length, or the ids after it would be misread.
        pos += 8 + n;
    }
    return out;
}

template<class T>
std::unique_ptr<T> readBack(const std::vector<uint8_t> &body)
{
    // create hands over a raw pointer that the caller owns; the unique_ptr takes it.
    return std::unique_ptr<T>(T::create(body.data(), body.size()));
}

const char *DefaultComment
    = "0.300000 V pk, -177 dBV re 1uPa, 0.0 % RH, 0.0 deg C, 0 %, 0 = Max Count, 0 = Seq #";

// A stream's event header as a device writes it: an array's when members are given (its host unit's
// device chunk, then each member's device and status chunks), else a hydrophone's.
std::shared_ptr<HylStreamEventHeaderPayload> streamHeader(HylStreamType type, int members = 0,
                                                          bool withStatus = true)
{
    using namespace StreamEncoder;
    // The values the later checks rely on: time 1700000000, sequence number 42, and a peak of
    // 3000000, which the record shows as 3.0 volts.
    Bytes bytes = cat({eventKey(1, 1700000000, 42), wavSetup(8000, 3, 0x83, 0),
                       amplScaling(0, 4, 3, 32767, 0, 3000000, -3000000)});
    if (members == 0) {
        bytes = cat({bytes, deviceInfo(0, 5, {1, 2, 3}, 321, -1765)});
        if (withStatus)
            bytes = cat({bytes, streamStatus(215, 45, 8, 1, 1, 0)});
    } else {
        // The host unit is written under channel 255, ahead of the members, which count from 1.
        // The channel number is worked into serial number, sensitivity and temperature, so a value
        // that lands at the wrong member shows up: member 2 has 1002, -1702 and 202.
        bytes = cat({bytes, deviceInfo(1, 8, {1, 0, 0}, 900, 0, 255)});
        for (int ch = 1; ch <= members; ++ch)
            bytes = cat({bytes,
                         deviceInfo(1, 5, {1, 2, 3}, uint16_t(1000 + ch), int16_t(-1700 - ch), uint8_t(ch)),
                         streamStatus(int16_t(200 + ch), 400, 90, 1, 1, uint8_t(ch))});
    }
    std::shared_ptr<HylStreamEventHeaderPayload> header(
        HylStreamEventHeaderPayload::create(bytes.data(), bytes.size()));
    // The stream type is set on the finished header, since it is not among the chunks above. It
    // has to be there before a record is made, because it decides how the status values are
    // scaled.
    header->m_streamType = type;
    return header;
}

} // namespace

class TestWavInfoRecords : public QObject
{
    Q_OBJECT
private slots:
    void padStringToMultiplesOfFour_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // An empty string is already a multiple of four and stays empty; five characters grow to
        // eight.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("3") << "abc"
                           << "abc ";
        QTest::newRow("4") << "abcd"
                           << "abcd";
        QTest::newRow("5") << "abcde"
                           << "abcde   ";
    }

    void padStringToMultiplesOfFour()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        std::string s = in.toStdString();
        padString(s);
        QCOMPARE(QString::fromStdString(s), out);
    }

    void fmtAndBlockRecords()
    {
        // Low byte first: 00 7D 00 00 is 32000 and 00 EE 02 00 is 192000. The numbers agree with
        // each other: two channels of 24 bits make 6 bytes a block, and 32000 * 6 is 192000.
        const uint8_t body[] = {0x01, 0x00, 0x02, 0x00, 0x00, 0x7D, 0x00, 0x00,
                                0x00, 0xEE, 0x02, 0x00, 0x06, 0x00, 0x18, 0x00};
        std::unique_ptr<KvlWavFmtData> fmt(KvlWavFmtData::create(body, sizeof body));
        QCOMPARE(fmt->compCode(), uint16_t(1));
        QCOMPARE(fmt->numChannels(), uint16_t(2));
        QCOMPARE(fmt->sampleRate(), 32000u);
        QCOMPARE(fmt->bytesPerSec(), 192000u);
        QCOMPARE(fmt->blockAlign(), uint16_t(6));
        QCOMPARE(fmt->bitsPerSamp(), uint16_t(24));
        // Five bytes hold two whole fields and one byte of the sample rate. The partial field is
        // not filled from that byte but keeps its initial 0.
        std::unique_ptr<KvlWavFmtData> shortFmt(KvlWavFmtData::create(body, 5));
        QCOMPARE(shortFmt->numChannels(), uint16_t(2));
        QCOMPARE(shortFmt->sampleRate(), 0u); // cut short: initial value

        KvlWavDataChunk block;
        block.setNumChannels(2);
        block.setBitDepth(24);
        block.setNumSamples(500);
        // 2 channels * 24 bits * 500 samples / 8 = 3000 bytes.
        QCOMPARE(block.dataSize(), 3000u);
        block.setNumChannels(255);
        block.setBitDepth(32);
        block.setNumSamples(65535);
        // The size at large settings, 66,845,700 bytes, needs far more than 16 bits.
        QCOMPARE(block.dataSize(), uint64_t(255) * 32 * 65535 / 8);

        KvlWavSetupData setup;
        setup.setBitDepth(12);
        // Whole bytes only: 12 / 8 gives 1, and the remaining four bits are dropped.
        QCOMPARE(setup.bytesPerSample(), uint8_t(1));

        KvlWavHeader header;
        QVERIFY(!header.fmt() && !header.info());
        QCOMPARE(header.dataSize(), 0u);
        QVERIFY(!header.isBigEndian());
    }

    void defaultSingleHydrophoneBody()
    {
        KvlWavInfoDataHF rec;
        const auto body = rec.serialized();
        // 4 bytes for INFO, 6 * 8 for the sub-chunk heads, and 12 + 2 + 22 + 0 + 0 + 84 for the
        // texts make 172.
        QCOMPARE(body.size(), size_t(172));
        uint64_t len = 0;
        // serialize writes into a buffer the caller provides, so the size is asked for first. Both
        // ways of writing must give the same bytes.
        std::vector<uint8_t> buf(rec.serializedSize());
        rec.serialize(&len, buf.data());
        QCOMPARE(len, uint64_t(172));
        QVERIFY(buf == body);

        const auto subs = subChunks(body);
        QCOMPARE(subs.size(), size_t(6));
        // The order is part of the check. The comment has 83 characters and gets one space, while
        // the 22 characters of the date stay as they are.
        const std::pair<const char *, std::string> expect[] = {{"IART", "No device #0"},
                                                               {"IPRD", "  "},
                                                               {"ICRD", "1970-01-01T00:00:00+00"},
                                                               {"ISFT", ""},
                                                               {"INAM", ""},
                                                               {"ICMT", std::string(DefaultComment) + " "}};
        for (size_t i = 0; i < 6; ++i) {
            QCOMPARE(subs[i].id, std::string(expect[i].first));
            QCOMPARE(subs[i].text, expect[i].second);
        }
        QCOMPARE(QString::fromStdString(rec.datetimeStr()), QString("1970-01-01T00:00:00+00"));
    }

    void singleHydrophoneTexts()
    {
        KvlWavInfoDataHF rec;
        rec.setDeviceType(HYL_DEV_HYDREL_HF, 0);
        rec.setSerialNo(1234, 0);
        // Humidity and temperature are kept in tenths: 456 is written as 45.6 and 123 as 12.3.
        rec.setHumidity(456, 0);
        rec.setTemperature(123, 0);
        rec.setBatteryPercent(87, 0);
        rec.setMaxCount(8388608);
        rec.setSeqNum(42);
        rec.setFilename("odd.wav");
        rec.setTime(-5);
        QCOMPARE(QString::fromStdString(rec.comment()),
                 QString("0.300000 V pk, -177 dBV re 1uPa, 45.6 % RH, 12.3 deg C, 87 %, 8388608 = Max Count, "
                         "42 = Seq #"));
        const auto body = rec.serialized();
        // Starts at 4 for the INFO mark. If the sum of heads and texts equals the body size, there
        // are no stray bytes between or after the sub-chunks.
        uint64_t sum = 4;
        for (const auto &s : subChunks(body)) {
            QVERIFY2(s.text.size() % 2 == 0, s.id.c_str());
            sum += 8 + s.text.size();
            if (s.id == "IART")
                QCOMPARE(s.text, std::string("Hydrel HF #1234 "));
            if (s.id == "INAM")
                QCOMPARE(s.text, std::string("odd.wav "));
            if (s.id == "ICRD")
                QVERIFY(s.text.empty()); // before 1970: no date
        }
        QCOMPARE(sum, uint64_t(body.size()));
        // The reader does not strip the padding: a name of odd length comes back with its added
        // space.
        QCOMPARE(QString::fromStdString(readBack<KvlWavInfoDataHF>(body)->filename()), QString("odd.wav "));
    }

    // A file this program wrote reads back with every value it carries.
    void singleHydrophoneRoundTrip_data()
    {
        QTest::addColumn<bool>("withHead");
        QTest::newRow("plain") << false;
        QTest::newRow("with sensors") << true;
    }

    void singleHydrophoneRoundTrip()
    {
        QFETCH(bool, withHead);
        KvlWavInfoDataHF rec;
        rec.setDeviceType(HYL_DEV_HYDREL_HF, 0);
        rec.setSerialNo(4321, 0);
        rec.setSensitivity(-165, 0);
        rec.setHumidity(456, 0);
        rec.setTemperature(-37, 0);
        rec.setBatteryPercent(87, 0);
        rec.setVoltsPk(2.7f);
        rec.setMaxCount(8388608);
        // Does not fit in 32 bits, so it shows that the sequence number keeps its full width
        // through the text.
        rec.setSeqNum(123456789012ull);
        rec.setTime(1715934605); // 2024-05-17T08:30:05
        // Both this name (16 characters) and the file name below (22) have an even length, so they
        // come back without added spaces and can be compared directly.
        rec.setCreator("Kelvane' Tarn II");
        rec.setFilename("HF4321_20240517_083005");
        rec.setHwVersion("2.1.13", 0);
        if (withHead) {
            // Negative, positive and smallest 16-bit values, to show that the sign survives the
            // trip.
            auto r = new stHEADING_CHUNK_V0;
            r->sAccelX = -12;
            r->sAccelZ = 1000;
            r->sMagY = -32768;
            rec.setHeadStatus(std::make_shared<HylStreamHeadStatusChunkV0>(r));
        }
        const auto back = readBack<KvlWavInfoDataHF>(rec.serialized());
        QCOMPARE(back->deviceType(0), HYL_DEV_HYDREL_HF);
        QCOMPARE(back->serialNo(0), uint16_t(4321));
        QCOMPARE(back->sensitivity(0), short(-165));
        QCOMPARE(back->humidity(0), uint16_t(456));
        QCOMPARE(back->temperature(0), short(-37));
        QCOMPARE(back->batteryPercent(0), uint8_t(87));
        // Volts pass through decimal text; 2.7 has to come back as the very same float.
        QCOMPARE(back->voltsPk(), rec.voltsPk());
        QCOMPARE(back->maxCount(), 8388608);
        QCOMPARE(back->seqNum(), 123456789012ull);
        QCOMPARE(back->timestamp(), 1715934605ll);
        QCOMPARE(QString::fromStdString(back->creatorStr()), QString("Kelvane' Tarn II"));
        QCOMPARE(QString::fromStdString(back->filename()), QString("HF4321_20240517_083005"));
        QCOMPARE(QString::fromStdString(back->hwVersion(0)), QString("2.1.13"));
        // The sensor block is optional, and its absence must read as a null pointer, not as a
        // block of zeros.
        QCOMPARE(bool(back->headStatus()), withHead);
        if (withHead) {
            QCOMPARE(back->headStatus()->sAccelX(), int16_t(-12));
            QCOMPARE(back->headStatus()->sAccelZ(), int16_t(1000));
            QCOMPARE(back->headStatus()->sMagY(), int16_t(-32768));
        }
    }

    // Comments as devices write them: the comma form without battery and the array's semicolon form.
    void deviceCommentForms_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<float>("volts");
        QTest::addColumn<int>("sens");
        QTest::addColumn<int>("hum");
        QTest::addColumn<int>("temp");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<qulonglong>("seq");
        QTest::newRow("comma")
            << "0.3 V pk, -170 dBV re 1uPa, 45.6 % RH, 12.3 deg C, 8388608 = Max Count, 42 = Seq #" << 0.3f
            << -170 << 456 << 123 << 8388608 << 42ull;
        // The lists start with a comma, so the first value stands after it. A single-hydrophone
        // record takes the first of several: -171, not -172. Humidity and temperature come out in
        // tenths, 40.5 as 405.
        QTest::newRow("semicolon") << "Vpk=0.5;V re 1uPa=,-171,-172;%RH=,40.5;deg C=,10.9;Seq # =7" << 0.5f
                                   << -171 << 405 << 109 << 0 << 7ull;
        // Once the sensitivity fails to parse, the values behind it are not taken either: 45.6 %
        // RH gives 0. The volts in front of it are kept.
        QTest::newRow("comma, not a number")
            << "0.3 V pk, x dBV re 1uPa, 45.6 % RH" << 0.3f << 0 << 0 << 0 << 0 << 0ull;
        // Here a bad item costs just its own value: volts stay at the default 0.3, the
        // out-of-range humidity gives 0, and the temperature after it is still read as 109. A
        // negative sequence number gives 0.
        QTest::newRow("semicolon, not a number") << "Vpk=zz;V re 1uPa=,-171;%RH=,1e999;deg C=,10.9;Seq # =-3"
                                                 << 0.3f << -171 << 0 << 109 << 0 << 0ull;
    }

    void deviceCommentForms()
    {
        QFETCH(QString, comment);
        QFETCH(float, volts);
        QFETCH(int, sens);
        QFETCH(int, hum);
        QFETCH(int, temp);
        QFETCH(int, maxCount);
        QFETCH(qulonglong, seq);
        std::string text = comment.toStdString();
        // The padding comes before the length is taken, so the length written below covers the
        // added spaces too.
        padString(text);
        std::vector<uint8_t> body{'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T'};
        // Writes the length as four bytes, low byte first, as the sub-chunk head requires.
        for (int i = 0; i < 4; ++i)
            body.push_back(uint8_t(text.size() >> (8 * i)));
        body.insert(body.end(), text.begin(), text.end());
        LogCapture out;
        const auto rec = readBack<KvlWavInfoDataHF>(body);
        QCOMPARE(rec->voltsPk(), volts);
        QCOMPARE(int(rec->sensitivity(0)), sens);
        QCOMPARE(int(rec->humidity(0)), hum);
        QCOMPARE(int(rec->temperature(0)), temp);
        QCOMPARE(rec->maxCount(), maxCount);
        QCOMPARE(qulonglong(rec->seqNum()), seq);
    }

    void unknownSubChunksAreReportedAndSkipped()
    {
        // Two unknown sub-chunks: IXYZ with two bytes of data, then a second INFO with length 0,
        // which inside the body counts as a tag like any other. Both must be stepped over by their
        // length for INAM to be found.
        std::vector<uint8_t> body{'I', 'N', 'F', 'O', 'I', 'X', 'Y', 'Z', 2, 0, 0,
                                  0,   'a', 'b', 'I', 'N', 'F', 'O', 0,   0, 0, 0};
        const std::string nam = "name";
        body.insert(body.end(), {'I', 'N', 'A', 'M', 4, 0, 0, 0});
        body.insert(body.end(), nam.begin(), nam.end());
        LogCapture out;
        const auto rec = readBack<KvlWavInfoDataHF>(body);
        QCOMPARE(out.text(), std::string("Ignoring tagIXYZ\nIgnoring tagINFO\n"));
        QCOMPARE(QString::fromStdString(rec->filename()), QString("name"));
    }

    // Damaged bodies from files: every prefix of a real body, and lengths far beyond the body, give a
    // record and never an exception or a read past the bytes (the sanitizers watch the reads).
    void damagedBodiesNeverThrowOrOverread()
    {
        KvlWavInfoDataHF hf;
        hf.setTime(1715934605);
        hf.setCreator("creator");
        KvlWavInfoDataGTN gtn(3);
        gtn.setDeviceType(HylDeviceType(8), 0);
        // Both readers get both bodies, so each class also meets the layout that the other one
        // writes.
        for (const auto &body : {hf.serialized(), gtn.serialized()}) {
            LogCapture out;
            // Runs from no bytes up to the full body. For n = 0 the data pointer may be null, and
            // create has to accept that with a length of 0.
            for (size_t n = 0; n <= body.size(); ++n) {
                std::vector<uint8_t> cut(body.begin(), body.begin() + n); // exact-size heap block
                try {
                    delete KvlWavInfoDataHF::create(cut.data(), cut.size());
                    delete KvlWavInfoDataGTN::create(cut.data(), cut.size());
                } catch (...) {
                    QFAIL("a reader threw");
                }
            }
            std::vector<uint8_t> huge = body;
            // Bytes 8 to 11 are the length of the first sub-chunk, after INFO and its id. It now
            // claims 4294967295 bytes, so a reader must compare it with what is left, without
            // letting the sum overflow.
            huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;
            delete KvlWavInfoDataHF::create(huge.data(), huge.size());
            delete KvlWavInfoDataGTN::create(huge.data(), huge.size());
        }
        const std::string garbage = "INFOIART\x09\0\0\0no hash!!ICMT\x0c\0\0\0Vpk=;;;;;;;=";
        std::vector<uint8_t> g(garbage.begin(), garbage.end());
        delete KvlWavInfoDataGTN::create(g.data(), g.size());
        delete KvlWavInfoDataHF::create(g.data(), g.size());
    }

    // The record a stream's header opens a file with, in one call: the header's chunks in the record's
    // units (whole dB, a scan stream's tenths scaled up, the sample depth's largest count), the device
    // as its controller read it, the host and every member of an array.
    void recordFromAStreamHeader()
    {
        HylDevice device(HYL_DEV_HYDREL_HF);
        device.setFirmwareRel("2.1");
        device.setModelString("HF-9");
        device.setFirmwareVer("7");
        // The source points to the device and does not copy it here, so the device must outlive
        // the calls below.
        const KvlWavInfoData::StreamSource source{"Kelvane' tarn2", "HF_20231114_221320", &device, nullptr};

        const auto hf = KvlWavInfoData::fromStreamHeader(*streamHeader(HylStreamWaveform), source);
        QVERIFY(hf);
        QCOMPARE(hf->timestamp(), 1700000000LL);
        QCOMPARE(hf->seqNum(), 42ULL);
        QCOMPARE(hf->filename(), std::string("HF_20231114_221320"));
        QCOMPARE(hf->creatorStr(), std::string("Kelvane' tarn2"));
        QCOMPARE(hf->serialNo(0), uint16_t(321));
        // The chunk has -1765 tenths of a dB; the half is dropped toward zero, giving -176 and not
        // -177.
        QCOMPARE(hf->sensitivity(0), short(-176));
        QCOMPARE(hf->temperature(0), short(215));
        QCOMPARE(hf->humidity(0), uint16_t(45));
        QCOMPARE(hf->batteryPercent(0), uint8_t(8));
        // Joined from the firmware release and the model string, with a space between; the
        // firmware version stands alone in hwVersion.
        QCOMPARE(hf->hwRelease(0), std::string("2.1 HF-9"));
        QCOMPARE(hf->hwVersion(0), std::string("7"));
        // 8388608, from the sample depth, although the scaling chunk itself carries 32767.
        QCOMPARE(hf->maxCount(), 1 << 23);
        QCOMPARE(hf->voltsPk(), 3.0f);

        const auto scan = KvlWavInfoData::fromStreamHeader(*streamHeader(HylStreamWaveformScan), source);
        QVERIFY(scan);
        // The same status chunk as before, with each value times ten: 215, 45 and 8 become 2150,
        // 450 and 80.
        QCOMPARE(scan->temperature(0), short(2150));
        QCOMPARE(scan->humidity(0), uint16_t(450));
        QCOMPARE(scan->batteryPercent(0), uint8_t(80));

        // An array needs no device from the caller: host and members are described by the header's
        // own chunks.
        const auto array = KvlWavInfoData::fromStreamHeader(*streamHeader(HylStreamWaveform, 2), {});
        QVERIFY(array);
        QCOMPARE(array->numChannels(), uint8_t(2));
        // Channel 0 is the host, with the serial number sent under channel 255; the members keep
        // their channel numbers.
        QCOMPARE(array->serialNo(0), uint16_t(900));
        QCOMPARE(array->serialNo(2), uint16_t(1002));
        QCOMPARE(array->sensitivity(2), short(-170));
        QCOMPARE(array->temperature(1), short(201));
    }

    // A header that lacks a chunk the record is built from, or a hydrophone's header without the device
    // its controller read, makes no record.
    void incompleteHeaderMakesNoRecord()
    {
        HylDevice device(HYL_DEV_HYDREL_HF);
        const KvlWavInfoData::StreamSource source{"c", "f", &device, nullptr};
        // The first header lacks the status chunk. The second is complete, but for a hydrophone
        // the source must also name its device.
        QVERIFY(!KvlWavInfoData::fromStreamHeader(*streamHeader(HylStreamWaveform, 0, false), source));
        QVERIFY(!KvlWavInfoData::fromStreamHeader(*streamHeader(HylStreamWaveform), {}));
        auto noMember = streamHeader(HylStreamWaveform, 2);
        const auto devices = noMember->deviceInfoChunks();
        // Rebuilt with one device chunk while two channels are announced and the other chunks are
        // kept. The mismatch must refuse the whole array, not give a record with one member.
        const HylStreamEventHeaderPayload shortArray(
            noMember->eventKey(), {devices.front()}, noMember->streamStatusChunks(),
            noMember->streamSetupChunk(), noMember->amplScalingChunks(), uint8_t(2),
            noMember->arrayMasterInfo());
        QVERIFY(!KvlWavInfoData::fromStreamHeader(shortArray, {}));
    }

    void arrayRecordShape()
    {
        KvlWavInfoDataGTN zero(0);
        // An array has at least one member, so a request for 0 channels gives 1.
        QCOMPARE(zero.numChannels(), uint8_t(1));
        QCOMPARE(zero.serialNo(0), uint16_t(1)); // host type 0 answers with channel 1
        zero.setDeviceType(HylDeviceType(8), 0);
        // With a host type set, channel 0 answers with the host's own serial number, which is
        // still 0. A member's serial number starts out as its channel number.
        QCOMPARE(zero.serialNo(0), uint16_t(0));
        QCOMPARE(zero.serialNo(1), uint16_t(1));

        KvlWavInfoDataGTN rec(2);
        rec.setSensitivity(-170, 2);
        // Setting the count it already has changes nothing. A different count starts the members
        // over: the sensitivity goes back to 0 and the serial number from 77 to 1, so the count
        // must be set before the member values.
        rec.setNumChannels(2);
        QCOMPARE(rec.sensitivity(2), short(-170));
        rec.setSerialNo(77, 1);
        rec.setNumChannels(3);
        QCOMPARE(rec.sensitivity(2), short(0));
        QCOMPARE(rec.serialNo(1), uint16_t(1));

        KvlWavInfoDataGTN hfHost(3);
        hfHost.setDeviceType(HYL_DEV_HYDREL_HF, 0);
        hfHost.setSerialNo(500, 1);
        // With a hydrophone type as host, the number set through channel 1 is also the answer for
        // channel 2.
        QCOMPARE(hfHost.serialNo(2), uint16_t(500));
        // Channel 9 lies beyond the three members and gives default values instead of reading past
        // them.
        QCOMPARE(hfHost.hwVersion(9), std::string("0"));
        QCOMPARE(hfHost.sensitivity(9), short(0));
    }

    void arrayBodyAndRoundTrip()
    {
        KvlWavInfoDataGTN rec(2);
        rec.setDeviceType(HylDeviceType(8), 0);
        rec.setSerialNo(100, 0);
        for (unsigned char ch : {1, 2}) {
            rec.setDeviceType(HYL_DEV_HYDREL_HF, ch);
            rec.setSerialNo(uint16_t(1000 + ch), ch);
        }
        const auto subs = subChunks(rec.serialized());
        QCOMPARE(subs.size(), size_t(4));
        QCOMPARE(subs[0].id, std::string("ISFT"));
        QCOMPARE(subs[1].id, std::string("ICRD"));
        // The date's 22 characters are filled up to 24 with zero bytes, while the
        // single-hydrophone record leaves it at 22.
        QCOMPARE(subs[1].text, std::string("1970-01-01T00:00:00+00") + std::string(2, '\0'));
        // The host comes first, then the members in channel order. The text has 40 characters,
        // already a multiple of four, so no padding follows.
        QCOMPARE(subs[2].text, std::string("GTN #100,Hydrel HF #1001,Hydrel HF #1002"));
        QCOMPARE(subs[3].text,
                 std::string("Vpk=0.300000;V re 1uPa=,0,0;%RH=,0.0,0.0;deg C=,0.0,0.0;Seq # =0"));

        rec.setSensitivity(-171, 1);
        rec.setSensitivity(-172, 2);
        rec.setHumidity(405, 2);
        rec.setTemperature(-109, 1);
        rec.setSeqNum(99);
        rec.setTime(1715934605);
        const auto back = readBack<KvlWavInfoDataGTN>(rec.serialized());
        QCOMPARE(back->numChannels(), uint8_t(2));
        QCOMPARE(back->deviceType(0), HylDeviceType(8)); // the array names map back to their kinds
        QCOMPARE(back->serialNo(0), uint16_t(100));
        QCOMPARE(back->serialNo(1), uint16_t(1001));
        QCOMPARE(back->serialNo(2), uint16_t(1002));
        QCOMPARE(back->deviceType(2), HYL_DEV_HYDREL_HF);
        QCOMPARE(back->sensitivity(1), short(-171));
        QCOMPARE(back->sensitivity(2), short(-172));
        QCOMPARE(back->humidity(2), uint16_t(405));
        QCOMPARE(back->temperature(1), short(-109));
        QCOMPARE(back->seqNum(), 99ull);
        QCOMPARE(back->timestamp(), 1715934605ll);
        // The lookup goes by serial number here: 1002 belongs to channel 2, hence -172.
        QCOMPARE(back->sensitivitySerial(1002), short(-172));
    }

    void arraySensitivityListSkipsEmptyItems()
    {
        // The empty item between the two values must not take up a channel, or -171 would miss
        // channel 2. The humidity and temperature lists are empty altogether.
        const std::string text = "Vpk=0.3;V re 1uPa=,-170,,-171;%RH=;deg C=;Seq # =1";
        std::string padded = text;
        padString(padded);
        std::vector<uint8_t> body{'I', 'N', 'F', 'O', 'I', 'A', 'R', 'T', 16, 0, 0, 0};
        const std::string art = "GTN #1,a #2,b #3";
        body.insert(body.end(), art.begin(), art.end());
        // The padded text has 52 characters, so its length fits in the low byte and the other
        // three are 0.
        body.insert(body.end(), {'I', 'C', 'M', 'T', uint8_t(padded.size()), 0, 0, 0});
        body.insert(body.end(), padded.begin(), padded.end());
        LogCapture out;
        const auto rec = readBack<KvlWavInfoDataGTN>(body);
        // Three names, of which the first is the host, leave two members.
        QCOMPARE(rec->numChannels(), uint8_t(2));
        QCOMPARE(rec->sensitivity(1), short(-170));
        QCOMPARE(rec->sensitivity(2), short(-171));
        QCOMPARE(rec->seqNum(), 1ull); // the 16-byte IART did not eat the comment
    }
};

QTEST_GUILESS_MAIN(TestWavInfoRecords)
#include "tst_wavinforecords.moc"
