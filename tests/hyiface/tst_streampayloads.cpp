/*
 * Checks how the payload classes decode bytes, without a stream reader in between. Each test
 * builds chunks with the StreamEncoder helpers, joins them with cat and hands the bytes to a
 * payload type's static create through make. It then reads the result back through the getters.
 * The table-driven test of unknown chunks also compares the diagnostics printed while decoding. No
 * state is shared between tests, so they can run in any order.
 */
#include <QtTest>

#include <iostream>
#include <memory>
#include <sstream>

#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "support/LogCapture.h"
#include "support/StreamEncoder.h"

using namespace StreamEncoder;

namespace {
template<class T>
std::unique_ptr<T> make(const Bytes &b)
{
    // create returns a raw pointer that the caller owns; wrapping it at once frees the payload
    // even when a failing QVERIFY or QCOMPARE returns early from the test.
    return std::unique_ptr<T>(T::create(b.data(), b.size()));
}
} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name plus _data first to
// build its rows, so such a pair must be renamed together.
class TestStreamPayloads : public QObject
{
    Q_OBJECT
private slots:
    void arrayEventHeader()
    {
        const Bytes p = cat({eventKey(1, 1000, 77, 0), deviceInfo(1, 8, {1, 2, 3}, 100, -1700, 255),
                             deviceInfo(1, 5, {2, 1, 13}, 1002, -1710, 2), streamStatus(10, 20, 30, 1, 4, 1),
                             streamStatus(11, 21, 31, 1, 4, 2), fftSetup(1, 64000, 1024, 0, 2, 512, 4, 0, 1),
                             amplScaling(1, 4, 3, 8388607, 0, 3000000, -3000000)});
        auto h = make<HylStreamEventHeaderPayload>(p);
        QVERIFY(h->eventKey());
        QCOMPARE(h->eventKey()->seqNum(), 77u);
        QCOMPARE(h->deviceInfoChunks().size(), size_t(1));
        // Two device infos went in, but the list holds only serial 1002: the one with serial 100
        // is reported through arrayMasterInfo and left out of the list.
        QCOMPARE(h->deviceInfoChunks()[0]->serialNo(), uint16_t(1002));
        QVERIFY(h->isArray());
        QCOMPARE(h->arrayMasterInfo()->serialNo(), uint16_t(100));
        QCOMPARE(h->streamStatusChunks().size(), size_t(2));
        QCOMPARE(h->numChannels(), uint8_t(2));
        QVERIFY(h->streamSetupChunk().fftSetup());
        QVERIFY(!h->streamSetupChunk().wavSetup());
        QCOMPARE(h->amplScalingChunks().size(), size_t(1));
        QVERIFY(!h->isAdjacent());
    }

    void laterSetupReplacesEarlier()
    {
        // Both orders are tried, so the outcome must come from position in the payload and not
        // from a preference for one kind of set-up.
        auto h = make<HylStreamEventHeaderPayload>(
            cat({wavSetup(32000, 0, 0x83, 1), fftSetup(0, 32000, 512, 0, 0, 256, 1, 0)}));
        QVERIFY(h->streamSetupChunk().fftSetup());
        QVERIFY(!h->streamSetupChunk().wavSetup());
        auto w = make<HylStreamEventHeaderPayload>(
            cat({fftSetup(0, 32000, 512, 0, 0, 256, 1, 0), wavSetup(32000, 0, 0x83, 1)}));
        QVERIFY(w->streamSetupChunk().wavSetup());
        QVERIFY(!w->streamSetupChunk().fftSetup());
    }

    // Unknown types and versions end the payload; what came before is kept and the diagnostic
    // names the type and the bytes dropped.
    void unknownChunksEndThePayload_data()
    {
        QTest::addColumn<QByteArray>("payloadKind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("chunksKept");

        const Bytes key = eventKey(0, 5, 6);
        const Bytes data = dataChunk(0, 1, 0x82, 1, {0, 1});
        // The rows carry QByteArray, a type Qt's meta-type system already knows; the test turns it
        // back into Bytes.
        auto qb = [](const Bytes &b) {
            return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
        };

        const Bytes hdrB = cat({key, data});
        // The count in the message covers the whole chunk with its header: 12 bytes plus 2 of
        // samples gives 14.
        QTest::newRow("data chunk in header")
            << QByteArray("header") << qb(hdrB)
            << QString("Unknown chunk type in header.B. Skipping %1bytes.\n").arg(data.size()) << 1;
        // The one chunk kept is the first status. The key of version 2 ends the reading without a
        // diagnostic, so the status after it is not counted.
        QTest::newRow("header key version 2")
            << QByteArray("header")
            << qb(cat({streamStatus(0, 0, 0, 0, 0, 0), rawChunk('A', 2, Bytes(12)),
                       streamStatus(0, 0, 0, 0, 0, 0)}))
            << QString() << 1;
        QTest::newRow("data version 2") << QByteArray("data") << qb(cat({key, rawChunk('B', 2, Bytes(8))}))
                                        << QString("Unsupported data chunk version\n") << 1;
        // The type letter follows "data" directly, so the replace turns the text into "dataH.
        // Skipping 8bytes."
        QTest::newRow("status chunk in data")
            << QByteArray("data") << qb(cat({key, tempHumid(1, 2)}))
            << QString("Unknown chunk type in data. Skipping 8bytes.\n").replace(". Skip", "H. Skip") << 1;
        // The J chunk ends the payload silently: the battery before it is kept, the H chunk after
        // it is not.
        QTest::newRow("status K J H")
            << QByteArray("status") << qb(cat({battery(1, 2, {}), endOfStatus(), tempHumid(1, 2)}))
            << QString() << 1;
        QTest::newRow("status H version 1")
            << QByteArray("status") << qb(cat({trigStatus(1, {}), tempHumid(1, 2, 1), battery(1, 2, {})}))
            << QString() << 1;
        // The 7 bytes are a 4-byte chunk header plus 3 of content. Status payloads word this
        // message as data payloads do.
        QTest::newRow("unknown in status")
            << QByteArray("status") << qb(cat({heading({}), rawChunk('Z', 0, Bytes(3))}))
            << QString("Unknown chunk type in data") + "Z. Skipping 7bytes.\n"
            << 1;
    }

    void unknownChunksEndThePayload()
    {
        QFETCH(QByteArray, payloadKind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, output);
        QFETCH(int, chunksKept);
        const Bytes b(bytes.begin(), bytes.end());
        // Must exist before make runs, since the diagnostics are printed during decoding.
        LogCapture out;
        int kept = 0;
        if (payloadKind == "header") {
            auto h = make<HylStreamEventHeaderPayload>(b);
            kept = (h->eventKey() ? 1 : 0) + int(h->streamStatusChunks().size())
                   + int(h->deviceInfoChunks().size());
        } else if (payloadKind == "data") {
            auto d = make<HylStreamDataPayload>(b);
            QVERIFY(!d->data());
            kept = (d->eventKey() ? 1 : 0);
        } else {
            auto s = make<HylStatusDataPayload>(b);
            kept = !!s->trigChunk() + !!s->headChunk() + !!s->temhumChunk() + !!s->battChunk();
            // A count of 1 would also fit if the wrong chunk had survived, so this row checks
            // which one it was.
            if (QByteArray(QTest::currentDataTag()) == "status K J H")
                QVERIFY(s->battChunk() && !s->temhumChunk());
        }
        QCOMPARE(QString::fromStdString(out.text()), output);
        QCOMPARE(kept, chunksKept);
    }

    void dataPayloadAndItsSetters()
    {
        auto d = make<HylStreamDataPayload>(
            cat({eventKey(1, 5, 6, 1), dataChunk(3, 1, 0x83, 2, {1, 2, 3, 4, 5, 6})}));
        QVERIFY(d->eventKey() && d->data());
        QCOMPARE(d->numChannels(), uint8_t(0));
        d->setLastEvent(true);
        d->setTimeGap(-2);
        d->setNoiseFiltered(true);
        // The chunk was built with 2 samples, so reading back 4 shows that the value comes from
        // this call.
        d->ResetD(4);
        QVERIFY(d->eventKey()->isLastEvent());
        QCOMPARE(d->eventKey()->timeGap(), -2);
        QVERIFY(d->data()->isNoiseFiltered());
        QCOMPARE(d->data()->numDSamps(), 4u);

        HylStreamDataPayload empty(nullptr, nullptr); // setters without chunks do nothing
        empty.setLastEvent(true);
        empty.setNoiseFiltered(true);
        empty.ResetD(3);
    }

    void notifyTexts_data()
    {
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("wideStart");
        QTest::newRow("0") << 0u << "No error."
                           << "No error.";
        QTest::newRow("1") << 1u << "No streaming connection availaible on this port."
                           << "Unable to start stream";
        QTest::newRow("3")
            << 3u << "Stream is stopped."
            << "Stream stopped by stop stream message or \u201CStop All Streams\u201D command.";
        QTest::newRow("5") << 5u << "Device is logging, could not start stream."
                           << "Unable to stream data (device's";
        // A code without a text of its own gets the same fallback in both forms.
        QTest::newRow("9") << 9u << "Unknown Stream Error."
                           << "Unknown Stream Error.";
    }

    void notifyTexts()
    {
        QFETCH(uint32_t, code);
        QFETCH(QString, text);
        QFETCH(QString, wideStart);
        auto n = make<HylStreamNotifyPayload>(notify(code));
        QCOMPARE(n->errorCode(), code);
        QCOMPARE(QString::fromStdString(n->errorStr()), text);
        // Only the start is compared. fromStdString decodes UTF-8, so the curly quotes in the row
        // for code 3 match only if errorStrWide returns UTF-8.
        QVERIFY(QString::fromStdString(n->errorStrWide()).startsWith(wideStart));
    }

    void threeBytePayloadsAreEmpty()
    {
        // One byte short of a chunk header, so even the leading 'A' must not produce an event key.
        const Bytes three{'A', 0, 0};
        auto h = make<HylStreamEventHeaderPayload>(three);
        QVERIFY(!h->eventKey() && h->deviceInfoChunks().empty() && h->numChannels() == 0);
        auto d = make<HylStreamDataPayload>(three);
        QVERIFY(!d->eventKey() && !d->data());
        auto s = make<HylStatusDataPayload>(three);
        QVERIFY(!s->trigChunk() && !s->headChunk() && !s->temhumChunk() && !s->battChunk());
        auto n = make<HylStreamNotifyPayload>(three);
        QCOMPARE(n->errorCode(), 0u); // the code's bytes are missing: the default stays
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStreamPayloads)
#include "tst_streampayloads.moc"
