#include <QtTest>

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

#include "hyiface/device/FftParams.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "support/SpecLogFixture.h"
#include "support/WavLogFixture.h"

// A replay player stopped, restarted and destroyed at random moments of its playback, as a user's
// Stop, Play and closing the window do: every run reports its end exactly once, and nothing of a run
// reaches the player once the run has ended or was replaced.

namespace {

enum class Scenario { ToEnd, Stop, StopLikeChart, Restart, Destroy, Queue, Continued };
constexpr int kIterations = 50;
constexpr int kSpectrumRecords = 6;
constexpr uint32_t kWavFrames = 4000; // 0.5 s at 8 kHz: two quarter-second ticks

// What a player handed on: WAV samples, or spectra of a spectrum log, and its ends in their order.
struct Watch : QObject
{
    int ends = 0;
    int threadEnds = 0;
    uint64_t handedOn = 0;
    int endsOutOfOrder = 0;

    Watch(KvlDataFile *player, bool wav)
    {
        connect(player, &KvlDataFile::streamDataReady, this,
                [this, wav](std::shared_ptr<HylStreamDataPayload> p, HylDeviceId) {
                    handedOn += wav ? uint64_t(p->data()->numSamples()) : 1;
                });
        connect(player, &KvlDataFile::streamFileFinished, this, [this] { ++ends; });
        // A stream's end comes behind the end of its last file.
        connect(player, &KvlDataFile::threadFinished, this, [this] {
            ++threadEnds;
            if (ends == 0)
                ++endsOutOfOrder;
        });
    }
};

} // namespace

class TestReplayLifetime : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_wav[2];
    QString m_spec[2];
    SFFT_PARAMS m_savedParams;

    // A player of kind's first file, prepared to play at the highest speed.
    std::unique_ptr<KvlDataFile> player(bool wav, int index = 0)
    {
        if (wav) {
            auto p = std::make_unique<KvlWAVFile>(m_wav[index]);
            if (!p->headerPrepare(true))
                return nullptr;
            p->setReplayVel(ReplayMax, 1);
            return p;
        }
        auto p = std::make_unique<KvlFFTFile>(m_spec[index]);
        if (!p->headerPrepare(true))
            return nullptr;
        p->setReplayVel(ReplayMax, 1);
        return p;
    }
    static bool play(KvlDataFile *p)
    {
        if (auto *w = qobject_cast<KvlWAVFile *>(p))
            return w->processData();
        static_cast<KvlFFTFile *>(p)->processData();
        return true;
    }
    // Opens the next file of a queue on the same player, as the Charts page does at each file's end.
    static bool playNext(KvlDataFile *p, const QString &path)
    {
        if (auto *w = qobject_cast<KvlWAVFile *>(p)) {
            w->setFileName(path);
            return w->headerPrepare(false) && w->processData();
        }
        auto *f = static_cast<KvlFFTFile *>(p);
        f->setFileName(path);
        if (!f->headerPrepare(false))
            return false;
        f->processData();
        return true;
    }
    // What one whole run of kind's file hands on: its samples (the short tail a tick cannot fill is
    // not played), or its spectra.
    static uint64_t wholeRun(bool wav) { return wav ? kWavFrames : kSpectrumRecords; }

private slots:
    void initTestCase()
    {
        m_savedParams = FFT_Params_WAV.snapshot();
        WavLogFixture::Spec spec;
        spec.frames = kWavFrames;
        const QStringList wav = WavLogFixture::writeSplit(m_dir.path(), "TNW1234_20250314_12000", spec, 2);
        m_wav[0] = wav.at(0);
        m_wav[1] = wav.at(1);
        const KvlSpectrumFileHeader h
            = SpecLogFixture::header(HylDeviceId(HylDeviceType(5), 1234), 1024, 64000, 8);
        const std::vector<std::vector<uint8_t>> records(kSpectrumRecords, std::vector<uint8_t>(410, 60));
        m_spec[0] = SpecLogFixture::writeLog(m_dir.path(), L"first", h, records);
        m_spec[1] = SpecLogFixture::writeLog(m_dir.path(), L"second", h, records);
        QVERIFY(!m_wav[0].isEmpty() && !m_wav[1].isEmpty() && !m_spec[0].isEmpty() && !m_spec[1].isEmpty());
    }
    void cleanupTestCase()
    {
        FFT_Params_WAV.setPtsPerFftAndUpdates(m_savedParams.ptsPerFft, m_savedParams.updatesPerSec);
    }

    void stress_data()
    {
        QTest::addColumn<bool>("wav");
        QTest::addColumn<int>("scenario");
        QTest::addColumn<quint32>("seed");
        const struct
        {
            const char *name;
            Scenario scenario;
        } scenarios[] = {
            {"to its end", Scenario::ToEnd},
            {"stopped mid-play", Scenario::Stop},
            {"stopped as the Charts page stops", Scenario::StopLikeChart},
            {"restarted mid-play", Scenario::Restart},
            {"destroyed mid-play", Scenario::Destroy},
            {"queue of two files", Scenario::Queue},
            {"second file continues the first", Scenario::Continued},
        };
        quint32 seed = 20261214;
        for (const bool wav : {true, false})
            for (const auto &s : scenarios)
                QTest::addRow("%s, %s", wav ? "WAV" : "spectrum log", s.name)
                    << wav << int(s.scenario) << seed++;
    }
    void stress()
    {
        QFETCH(bool, wav);
        QFETCH(int, scenario);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        // A delay within a few ticks of the highest speed, so a stop finds the reader at any point of
        // its run: opening the file, between ticks, in its last tick, or already ended.
        const auto delay = [&] {
            const int ms = random.bounded(0, 25);
            if (ms > 0)
                QTest::qWait(ms);
            else
                QCoreApplication::processEvents();
        };
        for (int i = 0; i < kIterations; ++i) {
            std::unique_ptr<KvlDataFile> p = player(wav);
            QVERIFY(p);
            auto watch = std::make_unique<Watch>(p.get(), wav);
            int expectedEnds = 1;
            QVERIFY(play(p.get()));
            switch (Scenario(scenario)) {
            case Scenario::ToEnd:
                QTRY_COMPARE_WITH_TIMEOUT(watch->ends, 1, 10000);
                QCOMPARE(watch->handedOn, wholeRun(wav));
                break;
            case Scenario::Stop:
                delay();
                p->processStop();
                p->processStop();
                QTRY_COMPARE_WITH_TIMEOUT(watch->ends, 1, 10000);
                QVERIFY(watch->handedOn <= wholeRun(wav));
                break;
            case Scenario::StopLikeChart:
                // Stop, join the reader, take what it queued: the Charts page's Stop.
                delay();
                p->processStop();
                if (KvlDataThread *reader = p->reader())
                    QVERIFY(reader->wait(10000));
                QCoreApplication::sendPostedEvents(p.get(), QEvent::MetaCall);
                delay();
                p->processStop();
                QTRY_COMPARE_WITH_TIMEOUT(watch->ends, 1, 10000);
                break;
            case Scenario::Restart: {
                delay();
                // The run replaced at once reports nothing and hands on nothing more; the new one plays
                // the whole file.
                expectedEnds = watch->ends + 1;
                watch->handedOn = 0;
                QVERIFY(play(p.get()));
                QTRY_COMPARE_WITH_TIMEOUT(watch->ends, expectedEnds, 10000);
                QCOMPARE(watch->handedOn, wholeRun(wav));
                break;
            }
            case Scenario::Destroy:
                delay();
                watch.reset();
                p.reset(); // joins the reader, wherever it is
                break;
            case Scenario::Queue: {
                bool nextOpened = false;
                const QString next = wav ? m_wav[1] : m_spec[1];
                connect(p.get(), &KvlDataFile::threadFinished, watch.get(), [&] {
                    if (!nextOpened)
                        nextOpened = playNext(p.get(), next);
                });
                expectedEnds = 2;
                QTRY_COMPARE_WITH_TIMEOUT(watch->ends, expectedEnds, 10000);
                QVERIFY(nextOpened);
                QCOMPARE(watch->handedOn, 2 * wholeRun(wav));
                break;
            }
            case Scenario::Continued: {
                // The second file continues the stream: two file ends, one stream end. A stop at any
                // moment ends the stream, never continued.
                bool nextOpened = false;
                const QString next = wav ? m_wav[1] : m_spec[1];
                p->setContinuation([&] {
                    if (nextOpened)
                        return false;
                    nextOpened = playNext(p.get(), next);
                    return nextOpened;
                });
                const bool stop = random.bounded(2) == 1;
                if (stop) {
                    delay();
                    p->processStop();
                }
                QTRY_COMPARE_WITH_TIMEOUT(watch->threadEnds, 1, 10000);
                expectedEnds = nextOpened ? 2 : 1;
                if (!stop) {
                    QVERIFY(nextOpened);
                    QCOMPARE(watch->handedOn, 2 * wholeRun(wav));
                }
                break;
            }
            }
            if (watch) {
                // Nothing more arrives: no second end, no payload after the end.
                const uint64_t settled = watch->handedOn;
                QTest::qWait(random.bounded(0, 10));
                QCoreApplication::sendPostedEvents();
                QCOMPARE(watch->handedOn, settled);
                QCOMPARE(watch->ends, expectedEnds);
                QCOMPARE(watch->threadEnds, Scenario(scenario) == Scenario::Continued ? 1 : expectedEnds);
                QCOMPARE(watch->endsOutOfOrder, 0);
                QVERIFY(p->reader() == nullptr);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestReplayLifetime)
#include "tst_replaylifetime.moc"
