// Local spectra of replayed WAV logs: every channel of a file of several channels gets the spectra that a
// file of that channel's samples alone gets, and those are the spectra of the samples played handed on
// unbroken. Its level statistics and impulse records are those of the channel alone too. A player numbers the
// blocks of all channels from one running total, so each channel's own numbers skip the other channels'
// samples; the spectra must not take those skips for lost samples.
#include <QtTest>

#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "acoustics/KvlLocalSpectrumProcessor.h"
#include "acoustics/KvlWaveStreamProcessor.h"
#include "hyiface/device/FftParams.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "support/WavLogFixture.h"
#include "support/WavePayloads.h"

namespace {

struct Spectrum
{
    int32_t time = 0;
    std::vector<double> levels;
    bool operator==(const Spectrum &) const = default;
};

// Equality is exact on every float, so the statistics of the two replays must agree to the last
// bit, not within a tolerance.
struct Levels
{
    int64_t time = 0;
    uint32_t samples = 0;
    float peak = 0, pkPk = 0, mean = 0, spl = 0, selCum = 0;
    bool operator==(const Levels &) const = default;
};

// A local spectrum processor and a wave processor per channel of a player, wired as the job controller
// wires a replay, with the spectra, level statistics and impulse records they emit.
struct ReplayedSpectra
{
    // Declared first, so it is destroyed last, after the processors connected to it.
    KvlWAVFile player;
    std::vector<std::unique_ptr<KvlLocalSpectrumProcessor>> procs;
    std::vector<std::unique_ptr<KvlWaveStreamProcessor>> waveProcs;
    std::vector<std::vector<Spectrum>> spectra;
    std::vector<std::vector<Levels>> levels;
    std::vector<int> impulseRecords;
    std::vector<uint64_t> played; // samples per channel

    // The handlers made in play() keep this object's address, so it has to stay in place while
    // signals can still arrive.
    explicit ReplayedSpectra(const QString &path)
        : player(path)
    {}

    // Makes every connection before processData() starts the replay, so that no header or block is
    // missed. Meant for one call per object: a second would connect everything again and append to
    // spectra and levels, which resize() does not clear.
    bool play()
    {
        if (!player.headerPrepare(true))
            return false;
        player.setReplayVel(ReplayMax, int(player.channelDevices().size()));
        const int channels = int(player.channelDevices().size());
        // Sized before anything is connected, because the handlers index these by channel without
        // checking the range.
        spectra.resize(std::size_t(channels));
        levels.resize(std::size_t(channels));
        impulseRecords.assign(std::size_t(channels), 0);
        played.assign(std::size_t(channels), 0);
        QObject::connect(&player, &KvlDataFile::streamDataReady, &player,
                         [this](std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId id) {
                             // indexOf() gives -1 for an id that is not one of the file's
                             // channels; such a block is not counted.
                             const qsizetype c = player.channelDevices().indexOf(id);
                             if (c >= 0)
                                 played[std::size_t(c)] += payload->data()->numSamples();
                         });
        for (int c = 0; c < channels; ++c) {
            const auto device = player.formDev(c);
            if (!device)
                return false;
            auto proc = std::make_unique<KvlLocalSpectrumProcessor>(*device);
            KvlLocalSpectrumProcessor *p = proc.get();
            // Each processor is connected to the headers and blocks of all channels. Nothing here
            // filters by id, so keeping to its own channel is left to the processor and is part of
            // what the comparison covers.
            QObject::connect(&player, &KvlDataFile::streamHeaderReady, p,
                             &KvlLocalSpectrumProcessor::handleStreamEventHdr);
            QObject::connect(&player, &KvlDataFile::streamDataReady, p,
                             &KvlLocalSpectrumProcessor::handleStreamData);
            // c is captured by value, since the loop variable has moved on by the time spectra
            // arrive.
            QObject::connect(p, &KvlLocalSpectrumProcessor::streamDataReady, p,
                             [this, c](std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId) {
                                 const auto &chunk = payload->data();
                                 Spectrum s;
                                 s.time = payload->eventKey()->timeStamp();
                                 // Copies the values out, so the record does not depend on how
                                 // long the payload's buffer lives.
                                 s.levels.assign(chunk->dData().get(),
                                                 chunk->dData().get() + chunk->numSamples());
                                 spectra[std::size_t(c)].push_back(std::move(s));
                             });
            // Moving the pointer does not move the processor, so p and its connections stay valid.
            // Kept in the member because a local one would be gone at the end of this turn, before
            // the replay starts.
            procs.push_back(std::move(proc));

            auto wave = std::make_unique<KvlWaveStreamProcessor>(device->deviceId());
            KvlWaveStreamProcessor *w = wave.get();
            // Set before any header arrives and the same for every channel and file, so a
            // difference in levels cannot come from the settings.
            w->setSEParams(FFT_DISP_PKRMS, WAVE_DISP_SPECTROGRAM, SSELSettings(), 0);
            QObject::connect(&player, &KvlDataFile::streamHeaderReady, w,
                             &KvlWaveStreamProcessor::handleStreamEventHdr);
            QObject::connect(&player, &KvlDataFile::streamDataReady, w,
                             &KvlWaveStreamProcessor::handleStreamData);
            QObject::connect(w, &KvlWaveStreamProcessor::waveStatsReady, w,
                             [this, c](std::shared_ptr<SWavStatistics> s, HylDeviceId) {
                                 // Fills Levels by position. The last five members are all floats,
                                 // so a changed order there would still compile and mix up the
                                 // levels.
                                 levels[std::size_t(c)].push_back({s->timeStamp, s->numSamples, s->peakDb,
                                                                   s->pkPkDb, s->meanDb, s->splRmsDb,
                                                                   s->selCumDb});
                             });
            QObject::connect(w, &KvlWaveStreamProcessor::impStatsReady, w,
                             [this, c](std::shared_ptr<SImpulseStatistics>, HylDeviceId) {
                                 ++impulseRecords[std::size_t(c)];
                             });
            waveProcs.push_back(std::move(wave));
        }
        // Created before the replay starts, so that an early finish is recorded too.
        QSignalSpy done(&player, &KvlDataFile::threadFinished);
        if (!player.processData())
            return false;
        // wait() runs the event loop and only notices a signal that comes after it is called. If
        // threadFinished was already delivered during processData(), wait() runs out after 20 s
        // and returns false, and the recorded count of 1 still makes the result true.
        return done.wait(20000) || done.size() == 1;
    }
};

// The level spectra of one channel's first samples handed to a processor for the device as one
// unbroken stream of frame-long blocks, numbered by the channel's own count, the last block marked as
// the file's end.
std::vector<std::vector<double>> unbrokenSpectra(const HylDevice &device, const WavLogFixture::Spec &spec,
                                                 unsigned channel, uint64_t samples)
{
    KvlLocalSpectrumProcessor proc(device);
    std::vector<std::vector<double>> levels;
    // Only the levels are kept: the blocks here are cut and timed differently from the player's,
    // so times are not compared.
    QObject::connect(&proc, &KvlLocalSpectrumProcessor::streamDataReady, &proc,
                     [&levels](std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId) {
                         const auto &chunk = payload->data();
                         levels.emplace_back(chunk->dData().get(),
                                             chunk->dData().get() + chunk->numSamples());
                     });
    const unsigned b = spec.bits / 8;
    WavePayloads::Header h;
    h.rate = spec.sampleRate;
    h.bytesPerSample = uint8_t(b);
    h.deviceType = device.deviceId().devType();
    h.serial = device.deviceId().serialNo();
    h.streamType = HylStreamWaveformScan;
    proc.handleStreamEventHdr(WavePayloads::header(h), proc.devId());
    // Read when called, after the replay may have adapted the length to the rate, so the caller
    // must play the file first. It must not be 0, or the loop below would never advance.
    const uint64_t n = FFT_Params_WAV.snapshot().ptsPerFft;
    // With 12000 samples and a length of 512, this hands on 23 full blocks and a last one of 224
    // samples starting at 11776.
    for (uint64_t first = 0; first < samples; first += n) {
        std::vector<int32_t> counts;
        for (uint64_t j = first; j < std::min(first + n, samples); ++j) {
            uint32_t v = 0;
            // Puts the sample together from its bytes, lowest first.
            for (unsigned k = 0; k < b; ++k)
                v |= uint32_t(WavLogFixture::sampleByte(j, channel, k)) << (8 * k);
            const unsigned unused = 32 - 8 * b; // sign-extended from the sample's width
            // For 24 bits, unused is 8: 0xFFFFFF becomes 0xFFFFFF00, which is -256, and shifting
            // back gives -1.
            counts.push_back(int32_t(v << unused) >> unused);
        }
        WavePayloads::Data d;
        d.bytesPerSample = uint8_t(b);
        // The numbers run 0, n, 2n and so on without a skip, which is what makes this stream
        // unbroken.
        d.seq = first;
        d.sampleNum = 0;
        d.time = int32_t(spec.time + int64_t(first / spec.sampleRate));
        // Also true when the samples divide evenly: with 1024 samples and a length of 512, the
        // block at 512 is the last.
        d.lastEvent = first + n >= samples;
        d.streamType = HylStreamWaveformScan;
        proc.handleStreamData(WavePayloads::data(counts, d), proc.devId());
    }
    return levels;
}

} // namespace

class TestReplayedSpectra : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SFFT_PARAMS m_saved;

private slots:
    // Runs before each data row, as cleanup() runs after each, so one row's adapted length does
    // not reach the next.
    void init() { m_saved = FFT_Params_WAV.snapshot(); }
    // Replay adapts the process-wide waveform spectrum length to low rates: put it back.
    void cleanup() { FFT_Params_WAV.setPtsPerFftAndUpdates(m_saved.ptsPerFft, m_saved.updatesPerSec); }

    // Rates whose blocks are not all one spectrum length long, so that a channel's frames span blocks:
    // 8 kHz plays blocks of 1024 and 976 samples, 2 kHz blocks of 500 samples for a length of 512.
    void everyChannelAsItsOwnFile_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<uint32_t>("rate");
        QTest::addColumn<int>("bits");
        // The values must have exactly the column types, hence the u on the rates: a plain int
        // would not match uint32_t.
        QTest::newRow("one channel, 8 kHz") << 1 << 8000u << 16;
        QTest::newRow("two channels, 8 kHz") << 2 << 8000u << 16;
        QTest::newRow("four channels, 8 kHz") << 4 << 8000u << 16;
        QTest::newRow("two channels, 2 kHz") << 2 << 2000u << 24;
        QTest::newRow("four channels, 2 kHz") << 4 << 2000u << 24;
        QTest::newRow("one channel, 64 kHz") << 1 << 64000u << 24;
        QTest::newRow("two channels, 64 kHz") << 2 << 64000u << 24;
    }
    void everyChannelAsItsOwnFile()
    {
        QFETCH(int, channels);
        QFETCH(uint32_t, rate);
        QFETCH(int, bits);
        WavLogFixture::Spec spec;
        spec.channels = uint16_t(channels);
        spec.sampleRate = rate;
        spec.bits = uint8_t(bits);
        spec.frames = rate * 6;
        spec.serials = {700, 701, 702, 703, 704};
        // All rows share one directory, so channels and rate together must name a file uniquely;
        // rows differing only in bits would get the same name.
        const QString name = QStringLiteral("all_%1_%2").arg(channels).arg(rate);
        const QString all = WavLogFixture::write(m_dir.path(), name.toStdString(), spec);
        QVERIFY(!all.isEmpty());
        ReplayedSpectra together(all);
        QVERIFY(together.play());
        QCOMPARE(int(together.spectra.size()), channels);

        for (int c = 0; c < channels; ++c) {
            WavLogFixture::Spec alone = spec;
            alone.channels = 1;
            // Gives the one-channel file the samples that channel c has in the joint file.
            alone.channelBase = unsigned(c);
            alone.serials = {uint16_t(800 + c)};
            const QString one = WavLogFixture::write(
                m_dir.path(), QStringLiteral("one_%1_%2_%3").arg(channels).arg(rate).arg(c).toStdString(),
                alone);
            QVERIFY(!one.isEmpty());
            ReplayedSpectra single(one);
            QVERIFY(single.play());
            const std::vector<Spectrum> &expected = single.spectra.front();
            // Without this, two replays that emit nothing would pass as equal.
            QVERIFY(!expected.empty());
            const auto device = single.player.formDev(0);
            QVERIFY(device);
            // Uses the number of samples really played rather than spec.frames, so the reference
            // covers the same stretch as the replay.
            const auto unbroken = unbrokenSpectra(*device, spec, unsigned(c), single.played.front());
            // Must precede the loop, which indexes expected by the size of unbroken.
            QCOMPARE(unbroken.size(), expected.size());
            for (std::size_t i = 0; i < unbroken.size(); ++i)
                QVERIFY2(unbroken[i] == expected[i].levels, qPrintable(QStringLiteral("spectrum %1").arg(i)));
            QCOMPARE(together.played[std::size_t(c)], single.played.front());
            const std::vector<Spectrum> &got = together.spectra[std::size_t(c)];
            // Checked apart from the contents so that a failure reports both counts.
            QVERIFY2(got.size() == expected.size(),
                     qPrintable(QStringLiteral("channel %1: %2 spectra, alone %3")
                                    .arg(c)
                                    .arg(got.size())
                                    .arg(expected.size())));
            // Compares time stamps as well as levels, both exactly.
            QVERIFY2(got == expected, qPrintable(QStringLiteral("channel %1: other spectra").arg(c)));

            QVERIFY(!single.levels.front().empty());
            QVERIFY2(together.levels[std::size_t(c)] == single.levels.front(),
                     qPrintable(QStringLiteral("channel %1: other levels").arg(c)));
            // Only the number of impulse records is compared, not their contents, and it may be 0
            // for both.
            QCOMPARE(together.impulseRecords[std::size_t(c)], single.impulseRecords.front());
        }
    }
};

// Sets up a core application without a GUI, whose event loop the wait in play() relies on.
QTEST_GUILESS_MAIN(TestReplayedSpectra)
#include "tst_replayedspectra.moc"
