/*
 * Drives a stream adapter with hand-built input and checks which signals it emits, in what order
 * and with what content. Input takes three ways: wire bytes through takeReceived, ready payloads
 * as in a replay, and data-collect answers as in scan mode. A recorder connected to the adapter
 * notes the signals as they come, and the tests compare its lists. Device record, power band and
 * noise filter are adapter state, so a test sets them before the input that depends on them.
 */
#include <QtTest>

#include <cmath>
#include <vector>

#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/logging/KvlNoiseFilter.h"
#include "support/DataCollectEncoder.h"
#include "support/LoggerPayloads.h"
#include "support/StreamEncoder.h"

using namespace StreamEncoder;

namespace {

// Matches the type 5 and serial number 1234 that wavHeaderFrame writes into its device info; the
// recorder checks that data signals carry this id.
const HylDeviceId kDevice(HylDeviceType(5), 1234);

// A device record of kDevice with the given job rates; 0 leaves a rate's tag out.
HylDevice deviceWithJob(uint32_t wavRate, uint32_t fftRate, uint32_t fftAccum = 0)
{
    // Takes the serial number before the type, the reverse of the HylDeviceId constructor.
    HylDevice device(kDevice.serialNo(), kDevice.devType(), KvlNetHostInfo(), HylJobTagMap());
    HylJobSettings job(HylJobTagMap{});
    if (wavRate)
        job.setWavRate(SampRate(wavRate));
    if (fftRate)
        job.setFftRate(SampRate(fftRate));
    if (fftAccum)
        job.setFftAccum(fftAccum);
    // Handed over after its rates are set, so the result does not depend on whether the device
    // copies the job.
    device.setJobSettings(job);
    return device;
}

// Just time and sequence number vary; the rate of 8000 in the WAV setup is fixed, so a test of the
// sequence check changes nothing but the numbers. The format 0x82 is the one wavDataFrame uses for
// its chunks.
Bytes wavHeaderFrame(int32_t time, uint64_t seq)
{
    return frame('2', cat({eventKey(1, time, seq), deviceInfo(0, 5, {1, 2, 3}, 1234, -1765),
                           streamStatus(215, 450, 87, 1, 1, 0), wavSetup(8000, 3, 0x82, 0),
                           amplScaling(0, 4, 2, 32767, 0, 3000000, -3000000)}));
}

// A sample takes two bytes, so 40 samples make a chunk of 80 bytes. The filler 0x11 differs from
// the characters that frames are made with, so the end of such a frame does not look like the
// start of another.
Bytes wavDataFrame(int32_t time, uint64_t seq, uint16_t samples)
{
    return frame(
        '1', cat({eventKey(1, time, seq), dataChunk(0, 1, 0x82, samples, Bytes(size_t(samples) * 2, 0x11))}));
}

// One byte per bin, where 0x82 chunks have two bytes per sample and 0x83 chunks three. The time
// stamp and sequence number are the same in each frame, which is enough for tests that look at
// bins and power.
Bytes spectrumFrame(const Bytes &bins)
{
    return frame('1', cat({eventKey(1, 1700000000, 0), dataChunk(0, 1, 0x81, uint16_t(bins.size()), bins)}));
}

// Hands the bytes over in a single call, so several frames joined with cat are decoded from one
// delivery. Tests about cut frames call takeReceived themselves.
void feed(HylStreamAdapter &adapter, const Bytes &bytes)
{
    adapter.takeReceived(bytes.data(), bytes.size());
}

// Every signal of the adapter that carries a payload, in the order of emission.
struct Recorder
{
    // The adapter is the context object and lives in the test's thread, so the lambdas run
    // directly inside the emission and the lists are up to date when the feeding call returns. The
    // lambdas hold this: a recorder must stay where it was built for as long as the adapter is
    // given input.
    explicit Recorder(HylStreamAdapter &adapter)
    {
        QObject::connect(
            &adapter, &HylStreamAdapter::eventHeader, &adapter,
            [this](std::shared_ptr<HylStreamEventHeaderPayload> p, HylDeviceId, std::shared_ptr<HylDevice>) {
                order << "header";
                headers.push_back(p);
            });
        QObject::connect(&adapter, &HylStreamAdapter::streamDataReady, &adapter,
                         [this](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId id) {
                             order << "data";
                             data.push_back(p);
                             // A mismatch leaves just this lambda: the test is marked as failed
                             // but goes on. The payload is stored before the check, so later index
                             // accesses still find it.
                             QVERIFY(id == kDevice);
                         });
        QObject::connect(&adapter, &HylStreamAdapter::streamNotify, &adapter,
                         [this](std::shared_ptr<HylStreamNotifyPayload> p, HylDeviceId) {
                             order << "notify";
                             notifyCodes.push_back(p->errorCode());
                         });
        QObject::connect(&adapter, &HylStreamAdapter::streamStatusData, &adapter,
                         [this](std::shared_ptr<HylStatusDataPayload>, HylDeviceId) { order << "status"; });
        QObject::connect(&adapter, &HylStreamAdapter::streamDataLost, &adapter,
                         [this](HylDeviceId) { order << "lost"; });
        QObject::connect(&adapter, &HylStreamAdapter::streamStopped, &adapter,
                         [this] { order << "stopped"; });
        QObject::connect(&adapter, &HylStreamAdapter::dataCollectRunEnded, &adapter,
                         [this] { order << "ended"; });
        QObject::connect(&adapter, &HylStreamAdapter::signalTotalPower, &adapter,
                         [this](const HylDeviceId &, double value) {
                             order << "power";
                             power.push_back(value);
                         });
        // Header errors and noise texts go into lists of their own and not into order, so the
        // expected sequences of signals are not disturbed by them.
        QObject::connect(&adapter, &HylStreamAdapter::headerError, &adapter,
                         [this](QString text, HylDeviceId, unsigned rate, unsigned delta) {
                             errors.push_back({text, rate, delta});
                         });
        QObject::connect(
            &adapter, &HylStreamAdapter::signalNoNoiseFltr, &adapter,
            [this](std::string text, HylDeviceId) { noiseTexts << QString::fromStdString(text); });
    }

    struct HeaderError
    {
        QString text;
        unsigned rate;
        // Unsigned, so a step backwards shows up as a wrapped, very large number.
        unsigned delta;
    };

    QStringList order;
    // The payload objects themselves are kept, which lets a test compare them by identity with
    // those in a delivery.
    std::vector<std::shared_ptr<HylStreamEventHeaderPayload>> headers;
    std::vector<std::shared_ptr<HylStreamDataPayload>> data;
    std::vector<uint32_t> notifyCodes;
    std::vector<double> power;
    std::vector<HeaderError> errors;
    QStringList noiseTexts;
};

// Encodes the answer and has it parsed again by HylDataCollectCmd, so the adapter gets a command
// built from bytes, as from the device. The shared pointer owns the parsed command.
std::shared_ptr<const HylDataCollectCmd> answerOf(const DataCollectEncoder &encoder)
{
    const std::vector<uint8_t> payload = encoder.payload();
    return std::shared_ptr<const HylDataCollectCmd>(
        HylDataCollectCmd::create(payload.data(), payload.size()));
}

// The contents are the same 300 bytes for each block; what matters is seqNum, from which the
// adapter tells a lost block.
DcWaveBlock waveBlock(uint16_t seqNum)
{
    DcWaveBlock wave;
    wave.seqNum = seqNum;
    wave.samples = std::vector<uint8_t>(300, 0x5A);
    return wave;
}

DcSpectrum spectrum(std::vector<uint8_t> bins)
{
    DcSpectrum spec;
    spec.bins = std::move(bins);
    return spec;
}

// Copies one byte per sample, which fits spectra; of chunks with wider samples it would return
// just the leading part. The local chunk keeps the data alive while it is copied.
std::vector<uint8_t> bytesOf(const std::shared_ptr<HylStreamDataPayload> &payload)
{
    const auto chunk = payload->data();
    return std::vector<uint8_t>(chunk->data().get(), chunk->data().get() + chunk->numSamples());
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which runs once per row.
// Each run builds its own adapter, so no ring content, filter or sequence number carries over from
// one test to the next.
class TestStreamReception : public QObject
{
    Q_OBJECT
private slots:
    void notificationFrameOfEightBytesIsDecoded()
    {
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        Recorder rec(adapter);
        feed(adapter, frame('0', notify(2)));
        QCOMPARE(rec.notifyCodes, std::vector<uint32_t>{2});
    }

    // TCP may hand a frame over in pieces of any size: none of them may be lost, whatever they start with.
    void frameCutIntoShortReadsIsDecodedWhole_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("1 byte") << 1;
        QTest::newRow("3 bytes") << 3;
        QTest::newRow("8 bytes") << 8;
        QTest::newRow("9 bytes") << 9;
    }
    void frameCutIntoShortReadsIsDecodedWhole()
    {
        QFETCH(int, piece);
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        // The data frame's samples are counted against the job's WAV rate, so the device record
        // comes before the bytes.
        adapter.updateDeviceInfo(deviceWithJob(8000, 0));
        Recorder rec(adapter);
        const Bytes wire = cat({wavHeaderFrame(1700000000, 8000), wavDataFrame(1700000000, 8000, 40)});
        // The last piece is usually shorter than the others; std::min keeps the read inside the
        // buffer.
        for (size_t at = 0; at < wire.size(); at += size_t(piece))
            adapter.takeReceived(wire.data() + at, std::min(wire.size() - at, size_t(piece)));
        // Exactly one header and one data signal: a frame decoded twice or dropped at a cut would
        // change the list.
        QCOMPARE(rec.order, QStringList({"header", "data"}));
        QCOMPARE(int(rec.data.front()->data()->numSamples()), 40);
    }

    // Eight seconds of a 24-bit stream at the devices' highest rate and at their lowest, handed over a
    // tenth of a second at a time: each frame is decoded, and the ring's writes start again at its front
    // after each batch, where cycling through its capacity would make all of it resident.
    void ringPagesFollowTheStreamRate_data()
    {
        QTest::addColumn<uint32_t>("rate");
        QTest::newRow("512000 S/s") << 512000u;
        QTest::newRow("1000 S/s") << 1000u;
    }
    void ringPagesFollowTheStreamRate()
    {
        QFETCH(uint32_t, rate);
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        adapter.updateDeviceInfo(deviceWithJob(rate, 0));
        Recorder rec(adapter);
        // A tenth of a second, but at most 21000 samples: at 512000 S/s a tenth would be 51200
        // samples or 153600 bytes, while 21000 samples are 63000 bytes, so count and byte size
        // both stay below 65536. At 1000 S/s a frame has 100 samples.
        const uint32_t perFrame = std::min<uint32_t>(21000, rate / 10);
        Bytes wire;
        std::size_t frames = 0;
        for (uint64_t seq = 0; seq < 8ull * rate; seq += perFrame, ++frames) {
            // The time stamp moves on with each full second of samples. The fill byte is the
            // frame's number, so frames 48 to 50 consist of the characters '0' to '2', with which
            // frames are also made; they must still be decoded as plain data.
            const Bytes f = frame('1', cat({eventKey(1, 1700000000 + int32_t(seq / rate), seq),
                                            dataChunk(0, 1, 0x83, uint16_t(perFrame),
                                                      Bytes(std::size_t(perFrame) * 3, uint8_t(frames)))}));
            wire.insert(wire.end(), f.begin(), f.end());
        }
        // Three bytes per sample for a tenth of a second: 153600 bytes at 512000 S/s, 300 at 1000
        // S/s. Frames are a different size, so deliveries cut them at changing places.
        const std::size_t delivery = std::size_t(rate) * 3 / 10;
        uint64_t reach = 0;
        for (std::size_t at = 0; at < wire.size(); at += delivery) {
            adapter.takeReceived(wire.data() + at, std::min(delivery, wire.size() - at));
            // Keeps the highest end of the ring's content seen after a delivery; a single look at
            // the end of the loop would miss an earlier excursion.
            reach = std::max(reach, adapter.ring().endIndex());
        }
        QCOMPARE(rec.data.size(), frames);
        // The fill byte proves that the last frame's own bytes arrived: at 512000 S/s there are
        // 196 frames, so it is 195.
        QCOMPARE(rec.data.back()->data()->data()[0], uint8_t(frames - 1));
        // Writes may run past the front area by no more than one delivery. The reached index is
        // printed on failure.
        QVERIFY2(reach <= HylStreamAdapter::kRingFrontBytes + delivery,
                 QByteArray::number(quint64(reach)).constData());
    }

    void junkBeforeAFrameIsSkipped()
    {
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        Recorder rec(adapter);
        // Fed separately, so the junk is already in the adapter when the real frame comes and must
        // not hide its start.
        feed(adapter, Bytes{'x', 'y', 'z', 0, 1, 2, 3, 4});
        feed(adapter, frame('0', notify(4)));
        QCOMPARE(rec.notifyCodes, std::vector<uint32_t>{4});
    }

    // A frame whose last byte could start the next frame waits a moment for the bytes that tell whether
    // it was cut off; when nothing follows (the device paused or stopped), it is handed on as it is.
    void frameEndingLikeAFrameStartIsHandedOnWhenNothingFollows()
    {
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        Recorder rec(adapter);
        // Two samples of two bytes, the last byte being the character '1', which is also a frame
        // type.
        feed(adapter,
             frame('1', cat({eventKey(1, 1700000000, 0), dataChunk(0, 1, 0x82, 2, Bytes{7, 0, 0, '1'})})));
        // Keeps the event loop running until the adapter stops waiting; a plain comparison right
        // after feed would look too early.
        QTRY_COMPARE(rec.data.size(), size_t(1));
        QCOMPARE(rec.data.front()->data()->data()[3], uint8_t('1'));
    }

    // Device spectra come in half-dB steps; replayed spectra are stored in dB already.
    void spectrumBytesAreConverted_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<Bytes>("in");
        QTest::addColumn<Bytes>("out");
        // Halving rounds up: 255 gives 127.5 and becomes 128, 1 gives 0.5 and becomes 1, while 254
        // and 60 divide evenly.
        const Bytes in{255, 254, 1, 0, 60};
        QTest::newRow("live spectrum") << int(HylStreamSpectrum) << in << Bytes{128, 127, 1, 0, 30};
        QTest::newRow("replayed spectrum") << int(HylStreamSpectrumFile) << in << in;
    }
    void spectrumBytesAreConverted()
    {
        QFETCH(int, type);
        QFETCH(Bytes, in);
        QFETCH(Bytes, out);
        HylStreamAdapter adapter(HylStreamType(type), 51679, kDevice, 1000, false);
        Recorder rec(adapter);
        // A live spectrum comes as wire bytes, a replayed one as a finished payload, so each row
        // takes the path of its stream type.
        if (type == HylStreamSpectrum)
            feed(adapter, spectrumFrame(in));
        else
            adapter.handleStreamMessagePayload(LoggerPayloads::spectrumPayload(1700000000, 0, 0, in));
        // The power is announced before the data it was computed from. No header is expected, as
        // none was sent.
        QCOMPARE(rec.order, QStringList({"power", "data"}));
        QCOMPARE(bytesOf(rec.data.front()), out);
    }

    // Level offset = reference level - sensitivity = -180 - (-170) = -10 dB; a half-dB byte 60 is 30 dB.
    void totalPowerOverTheBand_data()
    {
        QTest::addColumn<Bytes>("bins");
        QTest::addColumn<bool>("narrowBand");
        QTest::addColumn<double>("total");
        // Bins are added as linear powers, not as dB: a byte of 60 is 30 dB, less 10 is 20 dB or
        // 100 in linear terms. Two such bins make 200, about 23.01 dB and not 40.
        QTest::newRow("one bin") << Bytes{60} << false << 20.0;
        QTest::newRow("two bins") << Bytes{60, 60} << false << 10.0 * std::log10(200.0);
        QTest::newRow("no bin in the band: 0, not -inf") << Bytes{60, 60} << true << 0.0;
        QTest::newRow("empty spectrum") << Bytes{} << false << 0.0;
    }
    void totalPowerOverTheBand()
    {
        QFETCH(Bytes, bins);
        QFETCH(bool, narrowBand);
        QFETCH(double, total);
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDevice, 1000, false);
        // Without these settings both bins of the second row count. With the band of 10000 to
        // 20000 the same two bins lie outside, the sum is zero, and the result has to be 0, since
        // the logarithm of zero is minus infinity.
        if (narrowBand) {
            CSignalPowerSettings band;
            band.setRates(64000, 64000, true);
            band.setMinFreqFFT(10000);
            band.setMaxFreqFFT(20000);
            adapter.setSignalPowerSet(band);
        }
        adapter.setRefType(eReferenceType(3)); // the offset stays reference level minus sensitivity
        Recorder rec(adapter);
        feed(adapter, spectrumFrame(bins));
        // One power value is expected per spectrum, also for an empty one or one without a bin in
        // the band.
        QCOMPARE(rec.power.size(), size_t(1));
        // Compared with a tolerance, because powers and logarithms do not come out exact in
        // floating point.
        QVERIFY2(std::fabs(rec.power.front() - total) < 1e-9, qPrintable(QString::number(rec.power.front())));
    }

    // A chunk whose format announces no bytes carries none, whatever its sample count says.
    void spectrumChunkHoldingFewerBytesThanBinsIsReadOnlyAsFarAsItGoes()
    {
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDevice, 1000, false);
        Recorder rec(adapter);
        // The chunk claims 300 bins but holds no byte; trusting the count would read past its end.
        // The payload is still handed on, with a total power of 0.
        feed(adapter, frame('1', cat({eventKey(1, 1700000000, 0), dataChunk(0, 0, 0x81, 300, Bytes{})})));
        QCOMPARE(rec.power, std::vector<double>{0.0});
        QCOMPARE(rec.data.size(), size_t(1));
    }

    // With the WAVE_SAMPLE_RATE tag the sequence numbers of consecutive WAV headers must step by the rate.
    void sequenceCheck_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("rateTag");
        QTest::addColumn<qulonglong>("second");
        QTest::addColumn<int>("errors");
        // Steps are counted from a first header at 8000. 16000 is a step of 8000 and fits. 24000
        // is a step of 16000, above the rate, and is reported twice; 12000 is a step of 4000,
        // below it, and is reported once.
        QTest::newRow("step of the rate") << int(HylStreamWaveform) << true << 16000ULL << 0;
        QTest::newRow("twice the rate") << int(HylStreamWaveform) << true << 24000ULL << 2;
        QTest::newRow("half the rate") << int(HylStreamWaveform) << true << 12000ULL << 1;
        QTest::newRow("backwards") << int(HylStreamWaveform) << true << 4000ULL << 1;
        QTest::newRow("no rate tag") << int(HylStreamWaveform) << false << 24000ULL << 0;
        QTest::newRow("spectrum stream") << int(HylStreamSpectrum) << true << 24000ULL << 0;
        QTest::newRow("sequence 0 skips the exact check") << int(HylStreamWaveform) << true << 0ULL << 0;
    }
    void sequenceCheck()
    {
        QFETCH(int, type);
        QFETCH(bool, rateTag);
        QFETCH(qulonglong, second);
        QFETCH(int, errors);
        HylStreamAdapter adapter(HylStreamType(type), 51678, kDevice, 1000, false);
        // The device without the WAV rate still has an FFT rate of 8000, so that row shows that
        // the FFT rate is not used in its place.
        adapter.updateDeviceInfo(rateTag ? deviceWithJob(8000, 8000) : deviceWithJob(0, 8000));
        Recorder rec(adapter);
        // Both headers go in with one call; the check compares the second with the first, so a
        // single header could not raise an error.
        feed(adapter, cat({wavHeaderFrame(1700000000, 8000), wavHeaderFrame(1700000001, second)}));
        QCOMPARE(int(rec.errors.size()), errors);
        QCOMPARE(int(rec.headers.size()), 2); // reported, never dropped
        for (const auto &e : rec.errors) {
            QCOMPARE(e.text, QStringLiteral("Sequence delta is not equal the sample rate!"));
            QCOMPARE(e.rate, 8000u);
            // Computed with the same wrap as in the adapter: going back from 8000 to 4000 gives
            // 4294963296.
            QCOMPARE(e.delta, unsigned(second - 8000));
        }
    }

    void lastBlockOfAnEventIsMarked()
    {
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        adapter.updateDeviceInfo(deviceWithJob(8000, 0));
        Recorder rec(adapter);
        // At 8000 S/s one second is complete after 8000 samples, so the second block of 4000 is
        // the last of its time stamp. Without the rate from the device record there would be
        // nothing to count against.
        feed(adapter, cat({wavHeaderFrame(1700000000, 8000), wavDataFrame(1700000000, 8000, 4000),
                           wavDataFrame(1700000000, 12000, 4000), wavDataFrame(1700000001, 16000, 4000)}));
        QCOMPARE(rec.data.size(), size_t(3));
        QVERIFY(!rec.data[0]->eventKey()->isLastEvent());
        QVERIFY(rec.data[1]->eventKey()->isLastEvent());
        QVERIFY(!rec.data[2]->eventKey()->isLastEvent()); // a new time stamp starts counting again
    }

    // With a consumer of deliveries, a pass of decoding leaves as one delivery of its headers and payloads
    // in order, the objects their own signals carry; a notification in the pass comes after a delivery of
    // what came before it. Outside a pass (scan answers) each header and payload is a delivery of its own.
    // Their own signals follow the delivery, never precede it: a job stopped on a payload seen by its
    // signal must find that payload queued to the WAV logger ahead of the stop.
    void passLeavesAsOneDelivery()
    {
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        adapter.updateDeviceInfo(deviceWithJob(8000, 0));
        Recorder rec(adapter);
        std::vector<std::shared_ptr<const HylStreamDelivery>> deliveries;
        // Writes into the recorder's own list, which puts deliveries and single signals into one
        // common order.
        QObject::connect(&adapter, &HylStreamAdapter::streamDelivered, &adapter,
                         [&](std::shared_ptr<const HylStreamDelivery> delivery, HylDeviceId id) {
                             // The size is read before the delivery is moved away in the next
                             // statement.
                             rec.order << QStringLiteral("delivery of %1").arg(delivery->items.size());
                             deliveries.push_back(std::move(delivery));
                             QVERIFY(id == kDevice);
                         });
        // One call makes one pass. The notification splits it: the header and two data payloads
        // before it form the first delivery, the payload after it the second.
        feed(adapter, cat({wavHeaderFrame(1700000000, 8000), wavDataFrame(1700000000, 8000, 40),
                           wavDataFrame(1700000000, 8040, 40), frame('0', notify(2)),
                           wavDataFrame(1700000000, 8080, 40)}));
        QCOMPARE(rec.order,
                 QStringList({"delivery of 3", "header", "data", "data", "notify", "delivery of 1", "data"}));
        QCOMPARE(deliveries.size(), size_t(2));
        const std::vector<HylStreamDelivery::Item> &first = deliveries[0]->items;
        // Items hold the same objects as the single signals, not copies. An item carries either a
        // header together with its device, or data.
        QCOMPARE(first[0].header, rec.headers[0]);
        QVERIFY(first[0].device && !first[0].data);
        QCOMPARE(first[1].data, rec.data[0]);
        QCOMPARE(first[2].data, rec.data[1]);
        QVERIFY(!first[1].header && !first[2].header);
        QCOMPARE(deliveries[1]->items[0].data, rec.data[2]);

        // A pass with nothing but a notification must not produce an empty delivery.
        feed(adapter, frame('0', notify(2)));
        QCOMPARE(deliveries.size(), size_t(2)); // nothing to deliver

        rec.order.clear();
        // A single answer yields both a header and data here, yet they leave as two deliveries,
        // since no pass of decoding is open to collect them.
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().wave(waveBlock(0)).wavTime(0, 1700000001)));
        QCOMPARE(rec.order, QStringList({"delivery of 1", "header", "delivery of 1", "data"}));
    }

    void statusFrameIsPassedOn()
    {
        HylStreamAdapter adapter(HylStreamSensor, 51678, kDevice, 1000, false);
        Recorder rec(adapter);
        feed(adapter, frame('5', cat({trigStatus(2, {1, 2, 0, 0, 0}), endOfStatus()})));
        // Shows that the status signal comes once and nothing else with it; the recorder does not
        // look into the status payload.
        QCOMPARE(rec.order, QStringList({"status"}));
    }

    // Without a socket only the signals are left of a notification's effect.
    void notificationCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("2 stream timeout") << 2 << QStringList({"notify"});
        QTest::newRow("3 stream is stopped") << 3 << QStringList({"notify"});
        QTest::newRow("4 invalid start message") << 4 << QStringList({"notify"});
        // The stop is signalled after the notification, so a listener knows the code before it
        // learns that the stream has ended. Codes 2 to 4 leave the stream unstopped.
        QTest::newRow("5 device is logging") << 5 << QStringList({"notify", "stopped"});
        // An unknown code is treated like 5 and ends the stream.
        QTest::newRow("9 unknown") << 9 << QStringList({"notify", "stopped"});
    }
    void notificationCodes()
    {
        QFETCH(int, code);
        QFETCH(QStringList, order);
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        Recorder rec(adapter);
        feed(adapter, frame('0', notify(uint32_t(code))));
        QCOMPARE(rec.order, order);
    }

    void replayDispatchesWithoutChecks()
    {
        // The file variant of the stream type is what turns the live checks off; the device record
        // has the WAV rate, so its absence is not the reason.
        HylStreamAdapter adapter(HylStreamWaveformFile, 51678, kDevice, 1000, false);
        adapter.updateDeviceInfo(deviceWithJob(8000, 0));
        Recorder rec(adapter);
        adapter.handleStreamMessagePayload(LoggerPayloads::wavHeader(1700000000, 8000, 1234));
        // A step of 32000 at a rate of 8000, which a live waveform stream would report as a header
        // error.
        adapter.handleStreamMessagePayload(LoggerPayloads::wavHeader(1700000001, 40000, 1234));
        adapter.handleStreamMessagePayload(LoggerPayloads::dataPayload(1700000001, 40000, 0, 8000));
        adapter.handleStreamMessagePayload(std::make_shared<HylStreamNotifyPayload>(2));
        // A payload of the bare base type matches no signal and is passed over silently.
        adapter.handleStreamMessagePayload(std::make_shared<HylStreamMessagePayload>());
        QCOMPARE(rec.order, QStringList({"header", "header", "data", "notify"}));
        QVERIFY(rec.errors.empty());
        // 8000 samples complete a second at this rate, but on replay no end of event is marked.
        QVERIFY(!rec.data.front()->eventKey()->isLastEvent());
    }

    // Scan mode: data-collect answers of the command channel become stream payloads.
    void scanModeWave()
    {
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        Recorder rec(adapter);
        // The first answer opens a header before its data. The next one lies in the same second
        // and the third has no time at all, so both add just data.
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().wave(waveBlock(0)).wavTime(0, 1700000000)));
        QCOMPARE(rec.order, QStringList({"header", "data"}));
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().wave(waveBlock(1)).wavTime(100, 1700000000)));
        adapter.handleDataCollectMessage(answerOf(DataCollectEncoder().wave(waveBlock(2))));
        QCOMPARE(rec.order, QStringList({"header", "data", "data", "data"}));
        // Block 4 after block 2 leaves a gap. The block itself is still delivered, and the loss is
        // told after it.
        adapter.handleDataCollectMessage(answerOf(DataCollectEncoder().wave(waveBlock(4)))); // block 3 lost
        QCOMPARE(rec.order.mid(4), QStringList({"data", "lost"}));
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().spectrum(spectrum({1})).specTime(0, 1)));
        QCOMPARE(rec.order.size(), 6); // a spectrum answer means nothing to a waveform stream
    }

    // The channel of the answers went and came back: the answers after it are a run of their own. Its
    // first answer opens a header even inside a second, and its block numbers start afresh without a
    // loss; a run's end without answers is not told.
    void scanModeRunEndsWithItsChannel()
    {
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        Recorder rec(adapter);
        // No answer has come yet, so there is no run to end and no signal.
        adapter.endDataCollectRun();
        QVERIFY(rec.order.isEmpty());
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().wave(waveBlock(0)).wavTime(0, 1700000000)));
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().wave(waveBlock(1)).wavTime(100, 1700000000)));
        adapter.endDataCollectRun();
        // The second call finds the run already ended, so "ended" appears once.
        adapter.endDataCollectRun();
        QCOMPARE(rec.order, QStringList({"header", "data", "data", "ended"}));
        // Block 0 after block 1 would be a gap within a run, and a time of 300 is not the start of
        // a second; ending the run clears both memories, so a header and no loss follow.
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().wave(waveBlock(0)).wavTime(300, 1700000100)));
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().wave(waveBlock(1)).wavTime(400, 1700000100)));
        QCOMPARE(rec.order.mid(4), QStringList({"header", "data", "data"}));
        // The new header has the time of the new run's answer and not that of the old run.
        QCOMPARE(int64_t(rec.headers.back()->eventKey()->timeStamp()), int64_t(1700000100));
    }

    void scanModeSpectrum()
    {
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDevice, 1000, false);
        Recorder rec(adapter);
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().spectrum(spectrum({7, 255})).specTime(0, 1700000005)));
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().spectrum(spectrum({7, 255})).specTime(9, 1700000005)));
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().spectrum(spectrum({7, 255})).specTime(0, 1700000006)));
        // Two spectra of the same second share one header; the step to 1700000006 opens the next.
        // Each spectrum brings its own power before its data.
        QCOMPARE(rec.order,
                 QStringList({"header", "power", "data", "power", "data", "header", "power", "data"}));
        // Scan answers hold half-dB steps too: 7 becomes 3.5 and rounds to 4, 255 becomes 128.
        QCOMPARE(bytesOf(rec.data.back()), (std::vector<uint8_t>{4, 128}));
        // A wave answer means nothing to a spectrum stream, so the list stays at eight entries.
        adapter.handleDataCollectMessage(
            answerOf(DataCollectEncoder().wave(waveBlock(1)).wavTime(0, 1700000000)));
        QCOMPARE(rec.order.size(), 8);
    }

    void noiseFilterWithoutFileSwitchesOff()
    {
        QTemporaryDir dir;
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDevice, 1000, false);
        // The job's FFT rate is what a noise curve is matched with, so it is known before the mode
        // is requested.
        adapter.updateDeviceInfo(deviceWithJob(0, 64000));
        Recorder rec(adapter);
        // The directory is still empty: the read fails, the text is sent, and the mode falls back
        // to off.
        adapter.setNoiseFiltMode(NoiseFilterSubtract, dir.path());
        QCOMPARE(rec.noiseTexts,
                 QStringList({"There is no FFT ambient noise filter file or the device FFT sample rate "
                              "isn't equal to the noise filter sample rate."}));
        QCOMPARE(adapter.noiseFiltMode(), NoiseFilterOff);

        // A calibration written later is found by the next request: the failed read was not kept.
        LoggerPayloads::writeCalibrationLog(dir.path(), kDevice, {{50, 60}});
        adapter.setNoiseFiltMode(NoiseFilterSubtract, dir.path());
        QCOMPARE(adapter.noiseFiltMode(), NoiseFilterSubtract);
    }

    void noiseFilterIsSubtractedFromConvertedBins()
    {
        QTemporaryDir dir;
        LoggerPayloads::writeCalibrationLog(dir.path(), kDevice, {{50, 60, 70}, {52, 62, 72}});
        // The expected curve is read and averaged from the same log by the filter class, so the
        // test checks the subtraction and does not fix the averaging in numbers of its own.
        KvlNoiseFilter expected(kDevice, dir.path(), SampRate(2000));
        QVERIFY(expected.read(64000));
        expected.calcAvg();

        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDevice, 1000, false);
        adapter.updateDeviceInfo(deviceWithJob(0, 64000));
        Recorder rec(adapter);
        adapter.setNoiseFiltMode(NoiseFilterSubtract, dir.path());
        QVERIFY(rec.noiseTexts.isEmpty());
        // In half-dB steps these are 50, 60 and 70 dB after conversion.
        feed(adapter, spectrumFrame({100, 120, 140}));

        const auto chunk = rec.data.front()->data();
        QVERIFY(chunk->isNoiseFiltered());
        // The byte values stay unfiltered; the filtered ones are in dData, as doubles that can
        // also be fractional or negative.
        QCOMPARE(bytesOf(rec.data.front()), (std::vector<uint8_t>{50, 60, 70}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(chunk->dData()[i], double(float(50 + 10 * i) - expected.data()[size_t(i)]));
        // The total power is still that of the converted bins, with offset 0.
        const double sum = std::pow(10.0, 5.0) + std::pow(10.0, 6.0) + std::pow(10.0, 7.0);
        // The sum is 11100000, which gives about 70.45 dB; subtracting the curve first would give
        // a lower value.
        QVERIFY(std::fabs(rec.power.front() - 10 * std::log10(sum)) < 1e-9);

        // The job moves to another rate: the curve no longer fits.
        adapter.setSampleRate(deviceWithJob(0, 32000).jobSettings());
        QCOMPARE(rec.noiseTexts,
                 QStringList({"The device FFT sample rate isn't equal to the noise filter sample rate., "
                              "noise filter has: 64000"}));
        QCOMPARE(adapter.noiseFiltMode(), NoiseFilterOff);
        feed(adapter, spectrumFrame({100}));
        QVERIFY(!rec.data.back()->data()->isNoiseFiltered());
    }

    void noiseFilterOfAnotherRate()
    {
        QTemporaryDir dir;
        LoggerPayloads::writeCalibrationLog(dir.path(), kDevice, {{50, 60}});
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDevice, 1000, false);
        adapter.updateDeviceInfo(deviceWithJob(0, 64000));
        adapter.setNoiseFiltMode(NoiseFilterCheck, dir.path());
        QCOMPARE(adapter.noiseFiltMode(), NoiseFilterCheck);

        // Connected after the first request, so the recorder holds just the texts that come after
        // the change of rate.
        Recorder rec(adapter);
        adapter.updateDeviceInfo(deviceWithJob(0, 32000));
        adapter.setNoiseFiltMode(NoiseFilterCheck,
                                 dir.path()); // the curve read before is kept, not read again
        // The last text is looked at, because the update of the device before it may have sent one
        // as well.
        QCOMPARE(rec.noiseTexts.last(),
                 QStringLiteral("The device FFT sample rate isn't equal to the noise filter "
                                "sample rate."));
        QCOMPARE(adapter.noiseFiltMode(), NoiseFilterOff);
    }

    void adapterKeepsItsOwnNoiseCurve()
    {
        auto given = std::make_shared<KvlNoiseFilter>(kDevice, QString(), SampRate(64000));
        given->data() = {10.0f, 20.0f};
        HylStreamAdapter adapter(HylStreamSpectrum, 51679, kDevice, 1000, false);
        adapter.updateDeviceInfo(deviceWithJob(0, 64000));
        adapter.setNoiseFilter(given);
        // Changed after the adapter was given the filter. An adapter that shared the object would
        // subtract 90 and not 20.
        given->data() = {90.0f, 90.0f};
        adapter.setNoiseFiltMode(NoiseFilterSubtract, QString());
        Recorder rec(adapter);
        feed(adapter, spectrumFrame({100, 100}));
        // A byte of 100 is 50 dB, and 50 less the 20 given at first is 30; with the changed curve
        // it would be -40.
        QCOMPARE(rec.data.front()->data()->dData()[1], 30.0);
    }

    void noiseFilterOnlyForSpectrumStreams()
    {
        HylStreamAdapter adapter(HylStreamWaveform, 51678, kDevice, 1000, false);
        Recorder rec(adapter);
        // On a waveform stream the request sends no text, although the directory offers no filter.
        adapter.setNoiseFiltMode(NoiseFilterSubtract, QStringLiteral("/nonexistent"));
        QVERIFY(!adapter.ifNoiseFilterSuitable());
        QVERIFY(rec.noiseTexts.isEmpty());
        adapter.setSampleRate(deviceWithJob(8000, 0).jobSettings()); // mode 2 and no filter on a WAV stream
        QCOMPARE(rec.noiseTexts.size(), 1);
        // The missing filter is noticed when the sample rate is set: one text is sent and the mode
        // goes to off.
        QCOMPARE(adapter.noiseFiltMode(), NoiseFilterOff);
    }
};

// Supplies a main with a QCoreApplication and no GUI, whose event processing the waiting test
// relies on. The test class is defined in this source, so the moc output has to be included here
// as well.
QTEST_GUILESS_MAIN(TestStreamReception)
#include "tst_streamreception.moc"
