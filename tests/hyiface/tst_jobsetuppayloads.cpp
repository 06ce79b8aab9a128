/*
 * Checks how the job setup command and its enquiry counterpart write their requests and decode the
 * device's replies. Requests are compared byte for byte. Replies are decoded from literal bytes or
 * ControlEncoder payloads, after which the resulting tag map, error record and log text are
 * examined. Both classes share the layout of setup type, tag count and then key, length and value
 * per tag, but an enquiry reply has one more byte in front. They also differ in how they treat
 * repeated and empty tags, so several tests run the same tags through both.
 */
#include <QtTest>

#include <memory>

#include "hyiface/protocol/HylJobSetupCmd.h"
#include "support/ControlEncoder.h"
#include "support/LogCapture.h"
#include "support/SerializedBytes.h"

namespace {

// Requires FFT_ACCUM to be in the map: at() throws std::out_of_range if it is missing, and the
// result of the cast is used without a null check.
uint32_t accumOf(const HylJobTagMap &tags)
{
    return std::dynamic_pointer_cast<HylFftAccumTag>(tags.at(FFT_ACCUM))->value();
}

using ControlEncoder::scalarTag;

} // namespace

class TestJobSetupPayloads : public QObject
{
    Q_OBJECT
private slots:
    void requests()
    {
        // The expected bytes are the setup type 20 (14 00), the tag count (01 00), the key 7, the
        // value length 4 and the value 1000 (E8 03 00 00), all little-endian.
        HylJobTagMap tags{{FFT_ACCUM, std::make_shared<HylFftAccumTag>(1000)}};
        QCOMPARE(serialized(HylJobSetupCmd(tags, 20)),
                 QByteArray("\x14\x00\x01\x00\x07\x00\x04\x00\xE8\x03\x00\x00", 12));
        // For type 20 the count is written even when there are no tags. With type 7 the command
        // sends the type alone and leaves the given tags out, and the enquiry sends only the type
        // in either case.
        QCOMPARE(serialized(HylJobSetupCmd({}, 20)), QByteArray("\x14\x00\x00\x00", 4));
        QCOMPARE(serialized(HylJobSetupCmd(tags, 7)), QByteArray("\x07\x00", 2));
        QCOMPARE(serialized(HylJobSetupEnq(tags, 20)), QByteArray("\x14\x00", 2));
        QCOMPARE(HylJobSetupCmd({}, 20).commandCode(), uint8_t('D'));
        QCOMPARE(HylJobSetupEnq({}, 20).commandCode(), uint8_t('F'));

        // Keys go out in ascending order and the tag objects are shared, not copied.
        auto rate = std::make_shared<HylWavSampleRateTag>(uint32_t(96000));
        // The map is filled in the opposite order on purpose, so the ascending keys on the wire
        // come from the map's sorting and not from the order of insertion.
        HylJobTagMap two{{WAVE_SAMPLE_RATE, rate}, {FFT_ACCUM, std::make_shared<HylFftAccumTag>(2)}};
        HylJobSetupCmd cmd(two, 20);
        QCOMPARE(cmd.jobSetup().at(WAVE_SAMPLE_RATE).get(), rate.get());
        const QByteArray bytes = serialized(cmd);
        // Type and count take 4 bytes and a scalar tag takes 8, so the keys sit at offsets 4 and
        // 12. FFT_ACCUM (7) comes before WAVE_SAMPLE_RATE (0x0E).
        QCOMPARE(bytes.mid(4, 2), QByteArray("\x07\x00", 2));
        QCOMPARE(bytes.mid(12, 2), QByteArray("\x0E\x00", 2));
    }

    void tagReply()
    {
        // The capture is set up before decoding so that it can show that a well-formed reply logs
        // nothing. The reply bytes are the same as those of the request above.
        LogCapture out;
        auto cmd = decode<HylJobSetupCmd>(QByteArray("\x14\x00\x01\x00\x07\x00\x04\x00\xE8\x03\x00\x00", 12));
        QCOMPARE(cmd->setupType(), JobSetupType(20));
        QVERIFY(cmd->containsTag(FFT_ACCUM));
        QVERIFY(!cmd->isError());
        QVERIFY(!cmd->error());
        QCOMPARE(accumOf(cmd->jobSetup()), 1000u);
        QCOMPARE(out.text(), std::string());
    }

    void unknownKeyIsSkippedByItsLength()
    {
        ControlEncoder::Tag unknown;
        // 0x0100 appears in the log as 256. The value is three bytes long, so the following tag
        // starts at an odd offset; it is found only if the reader advances by the stated length
        // without any rounding.
        unknown.key = 0x0100;
        unknown.value = QByteArray("abc");
        const QByteArray reply = ControlEncoder::jobSetupPayload({unknown, scalarTag(FFT_ACCUM, 5)});
        LogCapture out;
        auto cmd = decode<HylJobSetupCmd>(reply);
        QCOMPARE(out.text(), std::string("HylJobSetupCmd::deserialize: Unrecognized key, ignoring: 256\n"));
        QCOMPARE(accumOf(cmd->jobSetup()), 5u);

        // Clearing the capture keeps the command's message out of the comparison for the enquiry.
        out.clear();
        auto enq
            = decode<HylJobSetupEnq>(ControlEncoder::jobSetupEnqPayload({unknown, scalarTag(FFT_ACCUM, 6)}));
        QCOMPARE(out.text(), std::string("HylJobSetupEnq::deserialize: Unrecognized key, ignoring: 256\n"));
        QCOMPARE(accumOf(enq->jobSetup()), 6u);
    }

    // The two readers settle a repeated key differently: with the values 1 and 2 the command keeps
    // the last one, the enquiry the first.
    void duplicates()
    {
        const QList<ControlEncoder::Tag> tags{scalarTag(FFT_ACCUM, 1), scalarTag(FFT_ACCUM, 2)};
        QCOMPARE(accumOf(decode<HylJobSetupCmd>(ControlEncoder::jobSetupPayload(tags))->jobSetup()), 2u);
        QCOMPARE(accumOf(decode<HylJobSetupEnq>(ControlEncoder::jobSetupEnqPayload(tags))->jobSetup()), 1u);
    }

    // Each tag is read from exactly the bytes its length gives: a padded device list (odd count) or a
    // zero-length tag cannot shift the tags behind it.
    void tagsAreFramedByTheirLength()
    {
        // The value is 6 bytes long: count, one serial and the pad. The count of 1 keeps the pad
        // from being read as a second serial, and the length of 6 carries the reader past it to
        // the next tag.
        ControlEncoder::Tag list;
        list.key = ARRAY_SERIALS;
        ControlEncoder::appendU16(list.value, 1);
        ControlEncoder::appendU16(list.value, 0x1234);
        ControlEncoder::appendU16(list.value, 0); // pad
        ControlEncoder::Tag empty;
        empty.key = FFT_PTS_PER;
        const QList<ControlEncoder::Tag> tags{list, empty, scalarTag(FFT_ACCUM, 9)};

        LogCapture out;
        auto cmd = decode<HylJobSetupCmd>(ControlEncoder::jobSetupPayload(tags));
        auto serials = std::dynamic_pointer_cast<GtnDeviceListTag>(cmd->jobSetup().at(ARRAY_SERIALS));
        QVERIFY(serials);
        QCOMPARE(serials->deviceList(), std::vector<uint16_t>{0x1234});
        QVERIFY(!cmd->containsTag(FFT_PTS_PER));
        QCOMPARE(accumOf(cmd->jobSetup()), 9u);
        // The command logs the empty tag under its key number, 4, and leaves it out of the map
        // instead of storing a zero value.
        QCOMPARE(out.text(), std::string("HylJobSetupCmd::deserialize: Incomplete tag, ignoring: 4\n"));

        // The enquiry passes over a zero-length tag without a word.
        out.clear();
        auto enq = decode<HylJobSetupEnq>(ControlEncoder::jobSetupEnqPayload(tags));
        QVERIFY(!enq->containsTag(FFT_PTS_PER));
        QCOMPARE(accumOf(enq->jobSetup()), 9u);
        QCOMPARE(out.text(), std::string());
    }

    // A reply shorter than its tag count announces keeps the tags that arrived whole and nothing built
    // from missing bytes.
    void shortReplyKeepsOnlyWholeTags_data()
    {
        // The complete reply is 28 bytes long, with tags starting at 4, 12 and 20. The column
        // "cut" gives the number of bytes left, and "kept" the number of tags that still end
        // within them.
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("kept");
        // 14 00 | 03 00 | tag 07 (8 bytes) | tag 0E (8 bytes) | tag 04 (8 bytes)
        QTest::newRow("inside the third value") << 26 << 2;
        // At 22 bytes the third tag has its key but no length. At 26 the header is whole, but only
        // two of the four value bytes are there. Both cases keep two tags.
        QTest::newRow("inside the third header") << 22 << 2;
        QTest::newRow("after the second tag") << 20 << 2;
        QTest::newRow("inside the first value") << 9 << 0;
        // Three bytes hold the setup type and half of the count. The test body checks the setup
        // type for every row, so a cut has to leave at least the two type bytes.
        QTest::newRow("no count") << 3 << 0;
    }

    void shortReplyKeepsOnlyWholeTags()
    {
        QFETCH(int, cut);
        QFETCH(int, kept);
        const QByteArray reply = ControlEncoder::jobSetupPayload(
            {scalarTag(FFT_ACCUM, 1), scalarTag(WAVE_SAMPLE_RATE, 2), scalarTag(FFT_PTS_PER, 3)});
        LogCapture out;
        auto cmd = decode<HylJobSetupCmd>(reply.left(cut));
        QCOMPARE(int(cmd->jobSetup().size()), kept);
        QCOMPARE(cmd->setupType(), JobSetupType(20));
        // An enquiry reply has one byte ahead of the setup type. Adding it after the cut makes the
        // reply end at the same place within the tags as for the command.
        auto enq = decode<HylJobSetupEnq>(QByteArray(1, '\0') + reply.left(cut));
        QCOMPARE(int(enq->jobSetup().size()), kept);
    }

    void otherSetupTypes()
    {
        LogCapture out;
        // A type other than 20 is no error, but the bytes after it are not read as a tag count,
        // and the map stays empty.
        auto cmd = decode<HylJobSetupCmd>(QByteArray("\x07\x00\x01\x00", 4));
        QCOMPARE(cmd->setupType(), JobSetupType(7));
        QVERIFY(!cmd->isError());
        QVERIFY(cmd->jobSetup().empty());
        // After the leading byte, FF FF in place of the setup type marks an error reply, and F6 FF
        // is the error code.
        auto enq = decode<HylJobSetupEnq>(QByteArray("\x00\xFF\xFF\xF6\xFF", 5));
        QCOMPARE(enq->setupType(), JobSetupType(0xFFFF));
        QVERIFY(enq->jobSetup().empty());
        enq = decode<HylJobSetupEnq>(QByteArray("\x00\x07\x00", 3));
        // One capture covers all three decodes, so the messages must appear in the order of the
        // calls.
        QCOMPARE(out.text(), std::string("HylJobSetupCmd::deserialize: Non Tag-Based setup.\n"
                                         "HylJobSetupEnq::deserialize: JobSetup Error Returned!\n"
                                         "HylJobSetupEnq::deserialize: Non Tag-Based setup.\n"));
    }

    void errorReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QString p = "Job Setup Error: ";
        // An error reply is FF FF, the error code, the setup type and, for this code, the key of
        // the offending tag, all little-endian. Key 2 is turned into its name for the text.
        QTest::newRow("unrecognized tag") << QByteArray("\xFF\xFF\xF3\xFF\x14\x00\x02\x00", 8) << 0xFFF3
                                          << p + "Unrecognized Tag: FFT_SAMPLE_RATE";
        // 0x1234 is not in the key-name table, so the text falls back to its decimal form, 4660.
        QTest::newRow("bad length, unknown key")
            << ControlEncoder::jobSetupBadTagPayload(0xFFF4, 0x1234) << 0xFFF4
            << p + "Invalid tag length: Unrecognized Key (4660)";
        // The verdicts are printed in key order and not in the order they arrive, so
        // FFT_SAMPLE_RATE (2) comes before WAVE_SAMPLE_RATE (0x0E). A verdict of 0 means no
        // complaint about that tag, and FFT_ACCUM is left out.
        QTest::newRow("verdicts")
            << ControlEncoder::jobSetupVerdictsPayload(
                   {{WAVE_SAMPLE_RATE, 5}, {FFT_SAMPLE_RATE, 4}, {FFT_ACCUM, 0}})
            << 0xFFF5
            << p + "Invalid or conflicting value: \nFFT_SAMPLE_RATE: Too High; WAVE_SAMPLE_RATE: Too Low; ";
        QTest::newRow("verdicts all zero") << ControlEncoder::jobSetupVerdictsPayload({{FFT_ACCUM, 0}})
                                           << 0xFFF5 << p + "Invalid or conflicting value: \n";
        // Code 9 has no text of its own. The key is still named, but nothing follows it, not even
        // the closing semicolon.
        QTest::newRow("verdict without text")
            << ControlEncoder::jobSetupVerdictsPayload({{FFT_ACCUM, 9}, {AUX_PIN, 1}}) << 0xFFF5
            << p
                   + "Invalid or conflicting value: \nAUX_PIN: Value is not "
                     "valid; FFT_ACCUM: ";
        // Chopping the last byte leaves the second verdict incomplete. It is dropped, while the
        // whole one before it is still reported.
        QTest::newRow("verdict cut short")
            << ControlEncoder::jobSetupVerdictsPayload({{AUX_PIN, 2}, {FFT_ACCUM, 3}}).chopped(1) << 0xFFF5
            << p
                   + "Invalid or conflicting value: \nAUX_PIN: Value is in "
                     "conflict with another tag value; ";
        QTest::newRow("time") << ControlEncoder::jobSetupErrorPayload(0xFFF6) << 0xFFF6
                              << p + "Invalid time.";
        QTest::newRow("reserved") << ControlEncoder::jobSetupErrorPayload(0xFFF7) << 0xFFF7
                                  << p + "Non-zero bytes found in reserved area.";
        QTest::newRow("duty") << ControlEncoder::jobSetupErrorPayload(0xFFF8) << 0xFFF8
                              << p + "Invalid duty cycle settings.";
        QTest::newRow("dsp") << ControlEncoder::jobSetupErrorPayload(0xFFF9) << 0xFFF9
                             << p + "Failed to communicate with DSP.";
        QTest::newRow("memory") << ControlEncoder::jobSetupErrorPayload(0xFFFA) << 0xFFFA
                                << p + "Memory allocation failed.";
        QTest::newRow("small") << ControlEncoder::jobSetupErrorPayload(0xFFFB) << 0xFFFB
                               << p + "Message payload was too small for the message type.";
        QTest::newRow("unused") << ControlEncoder::jobSetupErrorPayload(0xFFFC) << 0xFFFC
                                << p + "Unused Error Code.";
        QTest::newRow("trigger") << ControlEncoder::jobSetupErrorPayload(0xFFFD) << 0xFFFD
                                 << p + "Trigger could generate too much data.";
        QTest::newRow("too much") << ControlEncoder::jobSetupErrorPayload(0xFFFE) << 0xFFFE
                                  << p + "Too much data to log (change sample rate).";
        QTest::newRow("not ready") << ControlEncoder::jobSetupErrorPayload(0xFFFF) << 0xFFFF
                                   << p + "The device is not ready to receive setup messages.";
        // A code outside the known range still counts as an error, because the FF FF marker
        // decides that and not the code.
        QTest::newRow("unknown") << ControlEncoder::jobSetupErrorPayload(0x0001) << 0x0001
                                 << p + "Unknown Error";
    }

    void errorReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QFETCH(QString, text);
        LogCapture out;
        auto cmd = decode<HylJobSetupCmd>(reply);
        QVERIFY(cmd->isError());
        QVERIFY(cmd->jobSetup().empty());
        // QVERIFY leaves the test function on failure, so the error record is not dereferenced
        // when it is missing.
        QVERIFY(cmd->error());
        QCOMPARE(int(cmd->error()->errorCode()), code);
        QCOMPARE(QString::fromStdString(cmd->error()->toString()), text);
        QCOMPARE(out.text(), std::string("HylJobSetupCmd::deserialize: JobSetup Error Returned!\n"));
    }

    void errorRecord()
    {
        auto cmd = decode<HylJobSetupCmd>(QByteArray("\xFF\xFF\xF3\xFF\x14\x00\x02\x00", 8));
        QCOMPARE(cmd->error()->badTagKey(), FFT_SAMPLE_RATE);
        QCOMPARE(cmd->error()->setupType(), JobSetupType(20));

        // When the same key gets two verdicts, the later one replaces the earlier, so only code 4
        // remains.
        auto verdicts
            = decode<HylJobSetupCmd>(ControlEncoder::jobSetupVerdictsPayload({{AUX_PIN, 2}, {AUX_PIN, 4}}));
        QCOMPARE(verdicts->error()->tagErrors(), (std::map<JobTagKey, TagErrCode>{{AUX_PIN, 4}}));

        // A default-made record already has the error code for tag verdicts, so verdicts can be
        // added to it directly. Its key is 0 because no single tag is to blame.
        HylJobSetupErr made;
        QCOMPARE(made.errorCode(), JobErrCode(0xFFF5));
        QCOMPARE(made.setupType(), JobSetupType(20));
        QCOMPARE(made.badTagKey(), JobTagKey(0));
        // The second call overwrites the first, so the text shows only the wording for code 3.
        made.addErr(FFT_ACCUM, 1);
        made.addErr(FFT_ACCUM, 3);
        QCOMPARE(made.toString(),
                 std::string("Job Setup Error: Invalid or conflicting value: \nFFT_ACCUM: Unchecked; "));
        QCOMPARE(HylJobSetupErr(JobErrCode(0xFFF6), 20).toString(),
                 std::string("Job Setup Error: Invalid time."));
    }
};

QTEST_GUILESS_MAIN(TestJobSetupPayloads)
#include "tst_jobsetuppayloads.moc"
