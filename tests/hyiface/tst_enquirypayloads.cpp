/*
 * Checks how payload bytes, without any framing, turn into enquiry, set-time, reset and channel
 * status commands, and what those commands serialize to. An enquiry answer has a fixed part
 * followed by a record; the device type in the fixed part picks the record's class, and the
 * version in the record decides which fields are read. Fields that are not read keep their
 * defaults, so the tests fill records with values that differ from these. Short or empty payloads
 * are part of the contract and must still give a command object.
 */
#include <QtTest>

#include <memory>

#include "hyiface/protocol/ArrChanStatCmd.h"
#include "hyiface/protocol/HylEnquireCmd.h"
#include "hyiface/protocol/HylResetCmd.h"
#include "hyiface/protocol/HylSetTimeCmd.h"
#include "support/ControlEncoder.h"
#include "support/SerializedBytes.h"

namespace {

// Each field set here is non-zero or non-empty, so a field that was skipped can be told from one
// that was read. The version is left at the encoder's default.
ControlEncoder::HFRecord fullHF()
{
    ControlEncoder::HFRecord r;
    // As a signed 16-bit value, 0xF90C is 63756 - 65536 = -1780, so the test also covers the sign.
    r.sensitivity = int16_t(0xF90C);
    r.temperature = 215;
    r.humidity = 431;
    r.battStat = 2;
    r.battPercent = 87;
    r.hardwareRev = 3;
    r.linkType = 1;
    r.firmwareRel = "R7";
    r.syncStatus = 4;
    r.timeSrc = 2;
    r.modelString = "HF-200";
    return r;
}

} // namespace

class TestEnquiryPayloads : public QObject
{
    Q_OBJECT
private slots:
    void fixedPart()
    {
        ControlEncoder::Enquiry e;
        e.serial = 0xBEEF;
        e.firmwareVer = "12345678"; // fills the field: no NUL
        e.buildDate = "Mar  3 2024 10:11";
        e.devType = 1;
        e.status = 6;
        // Device type 1 has no record class, so the extra byte behind the fixed part must be
        // ignored and must not produce device data.
        auto cmd = decode<HylEnquireCmd>(ControlEncoder::enquiryPayload(e) + QByteArray("\x00", 1));
        QCOMPARE(cmd->serial(), uint16_t(0xBEEF));
        QCOMPARE(cmd->firmwareVer(), std::string("12345678"));
        QCOMPARE(cmd->buildDate(), std::string("Mar  3 2024 10:11"));
        QCOMPARE(cmd->devType(), uint8_t(1));
        QCOMPARE(cmd->status(), uint8_t(6));
        QVERIFY(!cmd->deviceData());
        QCOMPARE(cmd->commandCode(), uint8_t('E'));
        // The request has no payload, and a command filled from an answer still serializes to
        // nothing.
        QCOMPARE(serialized(*cmd), QByteArray());
    }

    void emptyAnswerKeepsDefaults()
    {
        // No bytes at all still yields a command, with zero numbers, empty strings and no record.
        auto cmd = decode<HylEnquireCmd>(QByteArray());
        QCOMPARE(cmd->serial(), uint16_t(0));
        QCOMPARE(cmd->firmwareVer(), std::string());
        QVERIFY(!cmd->deviceData());
    }

    void recordByDeviceType_data()
    {
        QTest::addColumn<int>("devType");
        QTest::addColumn<QString>("kind");
        QTest::newRow("5") << 5 << "HF";
        QTest::newRow("7") << 7 << "HF";
        QTest::newRow("15") << 15 << "HF";
        QTest::newRow("8") << 8 << "GTN";
        QTest::newRow("13") << 13 << "Depot";
        // An empty kind means no record: all three casts in the test must then fail.
        QTest::newRow("1") << 1 << "";
    }

    void recordByDeviceType()
    {
        QFETCH(int, devType);
        QFETCH(QString, kind);
        ControlEncoder::Enquiry e;
        e.devType = uint8_t(devType);
        // The same HF bytes go out for all device types, so the class can depend on the type
        // alone. For GTN and Depot the contents would be meaningless, and just the class is
        // checked.
        e.record = ControlEncoder::hfRecord(fullHF());
        auto cmd = decode<HylEnquireCmd>(ControlEncoder::enquiryPayload(e));
        auto d = cmd->deviceData();
        // Casting a null pointer gives null again, so the row without a record needs no branch of
        // its own.
        QCOMPARE(bool(std::dynamic_pointer_cast<HylEnqHFData>(d)), kind == "HF");
        QCOMPARE(bool(std::dynamic_pointer_cast<HylEnqGTNData>(d)), kind == "GTN");
        QCOMPARE(bool(std::dynamic_pointer_cast<HylEnqDepotData>(d)), kind == "Depot");
    }

    // The rows sit on both sides of the steps at 3, 4 and 5, where groups of fields are added; 9
    // plays a device newer than this code. Row 2, for example, expects the sensitivity -1780 and
    // defaults for the rest.
    void hfRecordByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("0") << 0;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("4") << 4;
        QTest::newRow("5") << 5;
        QTest::newRow("9") << 9;
    }

    void hfRecordByVersion()
    {
        QFETCH(int, version);
        ControlEncoder::HFRecord r = fullHF();
        r.version = uint8_t(version);
        ControlEncoder::Enquiry e;
        e.devType = 5;
        e.record = ControlEncoder::hfRecord(r);
        // Bytes a newer device might add behind what this version defines.
        e.record += QByteArray("\x77\x77", 2);
        auto cmd = decode<HylEnquireCmd>(ControlEncoder::enquiryPayload(e));
        auto hf = std::dynamic_pointer_cast<HylEnqHFData>(cmd->deviceData());
        QVERIFY(hf);
        // The version is reported as received: 9 stays 9, although the fields are read as for
        // version 5.
        QCOMPARE(int(hf->enqVersion()), version);
        // Sensitivity arrives with version 1, before the other measurements, which start at 3.
        QCOMPARE(hf->sensitivity(), int16_t(version >= 1 ? -1780 : 0));
        QCOMPARE(hf->temperature(), int16_t(version >= 3 ? 215 : 0));
        QCOMPARE(hf->humidity(), uint16_t(version >= 3 ? 431 : 0));
        QCOMPARE(hf->battStat(), uint8_t(version >= 3 ? 2 : 0));
        QCOMPARE(hf->battPercent(), uint8_t(version >= 3 ? 87 : 0));
        QCOMPARE(hf->hardwareRev(), uint8_t(version >= 3 ? 3 : 0));
        QCOMPARE(hf->linkType(), uint8_t(version >= 3 ? 1 : 0));
        // Firmware release, sync status and time source come as a group with version 4.
        QCOMPARE(hf->firmwareRel(), std::string(version >= 4 ? "R7" : ""));
        QCOMPARE(hf->syncStatus(), uint8_t(version >= 4 ? 4 : 0));
        QCOMPARE(hf->timeSrc(), uint8_t(version >= 4 ? 2 : 0));
        // Versions above 5 read as 5: the model name ends at its NUL.
        QCOMPARE(hf->modelString(), std::string(version >= 5 ? "HF-200" : ""));
    }

    void hfModelNameRunsToTheEndWithoutNul()
    {
        ControlEncoder::Enquiry e;
        e.devType = 7;
        e.record = ControlEncoder::hfRecord(fullHF());
        // Removes the NUL that ends the model name, the record's last byte. The name must then
        // stop at the end of the payload without losing a character or reading beyond it.
        e.record.chop(1);
        auto cmd = decode<HylEnquireCmd>(ControlEncoder::enquiryPayload(e));
        QCOMPARE(std::dynamic_pointer_cast<HylEnqHFData>(cmd->deviceData())->modelString(),
                 std::string("HF-200"));
    }

    void gtnAndDepotRecords()
    {
        ControlEncoder::GTNRecord g;
        g.hardwareRev = 9;
        g.linkType = 4;
        g.firmwareRel = "G1.0";
        ControlEncoder::Enquiry e;
        e.devType = 8;
        e.record = ControlEncoder::gtnRecord(g);
        // The command is a temporary that dies at the end of this statement; the shared pointer
        // keeps its record alive for the checks.
        auto gtn = std::dynamic_pointer_cast<HylEnqGTNData>(
            decode<HylEnquireCmd>(ControlEncoder::enquiryPayload(e))->deviceData());
        QVERIFY(gtn);
        QCOMPARE(gtn->hardwareRev(), uint8_t(9));
        QCOMPARE(gtn->linkType(), uint8_t(4));
        QCOMPARE(gtn->firmwareRel(), std::string("G1.0"));

        ControlEncoder::DepotRecord d;
        // All eight bytes differ, so a swapped byte order or a value cut to 32 bits would show.
        d.hddSpace = 0x0123456789ABCDEFull;
        // These are 19 characters; the first 16 fill the field and leave no room for a NUL, so the
        // reader has to stop at the field's width.
        d.modelString = "0123456789abcdefXYZ"; // cut to its 16-byte field
        d.hardwareRev = 1;
        d.linkType = 2;
        d.syncStatus = 3;
        d.timeSrc = 4;
        d.hddStat = 5;
        d.battPercent = 66;
        e.devType = 13;
        e.record = ControlEncoder::depotRecord(d);
        auto depot = std::dynamic_pointer_cast<HylEnqDepotData>(
            decode<HylEnquireCmd>(ControlEncoder::enquiryPayload(e))->deviceData());
        QVERIFY(depot);
        QCOMPARE(depot->hddSpace(), 0x0123456789ABCDEFull);
        QCOMPARE(depot->modelString(), std::string("0123456789abcdef"));
        QCOMPARE(depot->hardwareRev(), uint8_t(1));
        QCOMPARE(depot->linkType(), uint8_t(2));
        QCOMPARE(depot->syncStatus(), uint8_t(3));
        QCOMPARE(depot->timeSrc(), uint8_t(4));
        QCOMPARE(depot->hddStat(), uint8_t(5));
        QCOMPARE(depot->battPercent(), uint8_t(66));

        d.version = 0;
        // With version 0, no field may be read, however many bytes follow. Had the 0x11 filler
        // been taken for data, the disk space and battery level would not be 0.
        e.record = ControlEncoder::depotRecord(d) + QByteArray(30, '\x11');
        depot = std::dynamic_pointer_cast<HylEnqDepotData>(
            decode<HylEnquireCmd>(ControlEncoder::enquiryPayload(e))->deviceData());
        QCOMPARE(depot->hddSpace(), 0ull);
        QCOMPARE(depot->battPercent(), uint8_t(0));
    }

    void setTimeResetAndChannelStatus()
    {
        // The time is a 32-bit number sent low byte first: 1000 = 0x03E8 gives E8 03 00 00.
        QCOMPARE(serialized(HylSetTimeCmd(1000)), QByteArray("\xE8\x03\x00\x00", 4));
        QCOMPARE(HylSetTimeCmd(1000).commandCode(), uint8_t('A'));
        // Negative times must come back unchanged, so the value is read as signed.
        QCOMPARE(decode<HylSetTimeCmd>(ControlEncoder::setTimePayload(-2))->time(), -2);
        // Three bytes are too few for the number; the result is -1, not a value pieced together
        // from what is there.
        QCOMPARE(decode<HylSetTimeCmd>(QByteArray("\x01\x02\x03", 3))->time(), -1);

        QCOMPARE(serialized(HylResetCmd()), QByteArray());
        QCOMPARE(HylResetCmd().commandCode(), uint8_t('Y'));
        // An empty payload is a complete reset command, so decoding must return an object, not
        // null.
        QVERIFY(decode<HylResetCmd>(QByteArray()));

        QCOMPARE(serialized(ArrChanStatCmd(-1)), QByteArray("\xFF\xFF\xFF\xFF", 4));
        QCOMPARE(ArrChanStatCmd(1).commandCode(), uint8_t(0));
        QCOMPARE(decode<ArrChanStatCmd>(QByteArray("\x05\x00\x00\x00", 4))->time(), 5);
        // Too short a payload gives 0 here, whereas the set-time command gives -1; the two
        // defaults must not be merged.
        QCOMPARE(decode<ArrChanStatCmd>(QByteArray("\x05", 1))->time(), 0);
    }
};

QTEST_GUILESS_MAIN(TestEnquiryPayloads)
#include "tst_enquirypayloads.moc"
