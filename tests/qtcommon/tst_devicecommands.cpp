// The device controller's commands and answers against a simulated device on 127.0.0.44:50000. Timed
// commands go through the controller's single-shot seam: the test records the delays asked for and
// fires the actions itself in the order of their due times, so nothing depends on wall-clock spacing.
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylEnquireTimeSync.h"
#include "hyiface/protocol/HylJobSetupCmd.h"
#include "hyiface/protocol/HylSetTimeCmd.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtcommon/devicelink/DepotDeviceController.h"
#include "qtcommon/devicelink/GtnDeviceController.h"
#include "qtcommon/devicelink/HylDeviceController.h"
#include "qtcommon/devicelink/HylWavStreamMerger.h"
#include "support/ControlEncoder.h"
#include "support/LogCapture.h"
#include "support/SimControlPeer.h"

namespace {

// Both ends use this address: init() makes the simulated peer listen on it and hydrophone() puts
// it into the device's host info, so the two have to change together.
const char kDevice[] = "127.0.0.44";
// The fixed "now" of every Probe. It has to fit into 32 bits signed, because the set-time tests
// cast it to int32_t and int.
constexpr int64_t kNow = 1700000000;

// Serial number 1234 is the same in every device built here; dataCollectionStarts() relies on it
// when it starts device 999 and expects no effect.
std::shared_ptr<HylDevice> hydrophone(HylDeviceType type = HYL_DEV_HYDREL_HF, const HylJobTagMap &map = {})
{
    return std::make_shared<HylDevice>(uint16_t(1234), type, KvlNetHostInfo(KvlIpAddr(kDevice)), map);
}

// The smallest job set-up that can be told apart by its content: one tag holding the WAV rate,
// which CommandLog and the answer tests read back through wavRate().
HylJobTagMap rateMap(int rate)
{
    HylJobTagMap map;
    map[JobTagKey(14)] = HylJobSettingsTag::fromString("$WAVE_SAMPLE_RATE=" + std::to_string(rate));
    return map;
}

// Each call makes a new object, so two triggers with the same number and threshold are equal in
// content but are different pointers. triggerSetup() needs both properties.
std::shared_ptr<HylTrigger> levelTrigger(int number, int16_t threshold = 100)
{
    auto t = std::make_shared<HylTrigger_5_6>();
    t->setTrigNum(uint8_t(number));
    t->setThreshold(threshold);
    t->setEnabled(1);
    t->setMaxFreq(1000);
    return t;
}

// Single shots asked for by the controller, fired by the test in the order they fall due. now() is the
// test's clock in ms, moved on by at() before a call and by fire() to each shot's due time.
struct Shots
{
    // The due time is absolute on the test's clock, not the delay asked for, so shots requested at
    // different moments can be compared directly.
    struct Shot
    {
        int dueMs;
        std::function<void()> action;
    };
    // Replaces the controller's timer with this queue. The stored function keeps a pointer to this
    // object, so the Shots must stay at its address while the controller can still ask for shots.
    void install(KvlDeviceController &c)
    {
        c.setSingleShot([this](int delay, std::function<void()> action) {
            shots.push_back({nowMs + delay, std::move(action)});
        });
    }
    void at(int ms) { nowMs = ms; }
    // Runs until the queue is empty, including shots that an action adds while it runs. An action
    // that kept asking for another shot would therefore keep this loop going for good.
    void fireAll()
    {
        while (!shots.empty()) {
            // min_element returns the first of equal elements, and push_back and erase keep the
            // order of the rest, so shots due at the same time fire in the order they were asked
            // for.
            auto next = std::min_element(shots.begin(), shots.end(),
                                         [](const Shot &a, const Shot &b) { return a.dueMs < b.dueMs; });
            // The shot is copied out and erased before it runs, because its action may call back
            // into the queue, and a push_back could move the elements and leave the iterator
            // dangling.
            const Shot shot = *next;
            shots.erase(next);
            // The clock moves before the action runs, so a delay asked for inside it counts from
            // the due time: a shot due at 200 that asks for 200 more is queued for 400.
            nowMs = shot.dueMs;
            shot.action();
        }
    }
    int nowMs = 0;
    std::vector<Shot> shots;
};

// "time code" for every command the controller hands to its adapter; triggers with their number,
// job set-ups with their WAV rate.
struct CommandLog
{
    // Connect this before the calls under test, since earlier commands are not recorded. The
    // lambda reads the clock through a reference, so the Shots must outlive the log's connections.
    CommandLog(KvlDeviceController &c, const Shots &shots)
    {
        QObject::connect(&c, &KvlDeviceController::adapterCmdReady, &context,
                         [this, &shots](std::shared_ptr<HylControlMsgPayload> p) {
                             // The time is the test clock at the moment the command is handed
                             // over, so an entry such as "200 D:64000" means that the shot due at
                             // 200 ms sent it.
                             QString entry = QString::number(shots.nowMs) + ' ' + QChar(p->commandCode());
                             if (auto *t = dynamic_cast<HylTrigger_5_6 *>(p.get()))
                                 entry += QString::number(t->trigNum());
                             if (auto *d = dynamic_cast<HylJobSetupCmd *>(p.get()))
                                 entry += ':' + QString::number(HylJobSettings(d->jobSetup()).wavRate());
                             entries << entry;
                             // The bare codes are kept beside the text entries so that the same
                             // sequence can be compared with what arrived at the simulated device.
                             codes += char(p->commandCode());
                         });
    }
    // Receiver of the connection, so Qt drops the connection when the log is destroyed and the
    // lambda no longer runs with a dangling pointer.
    QObject context;
    QStringList entries;
    QByteArray codes;
};

// Codes of the frames in the order the peer holds them. They cross a real socket, so callers that
// expect a frame poll with QTRY_COMPARE instead of reading once.
QByteArray peerCodes(const SimControlPeer &device)
{
    QByteArray codes;
    for (const SimFrame &f : device.frames())
        codes += f.code;
    return codes;
}

// The controller with the computer's clock fixed and its adapter in reach.
template<class Base>
class Probe : public Base
{
public:
    using Base::Base;
    using Base::m_adapter;
    // Answers equal to this value count towards synchronisation; setTimeAnswers() uses kNow + 1 as
    // the value that differs.
    int64_t now = kNow;

protected:
    // Replaces the system clock, without which a comparison of an answer with the computer's time
    // would depend on when the test runs.
    int64_t currentTimeUtc() const override { return now; }
};

// Counts of the controller's answer signals, by name.
struct AnswerLog
{
    explicit AnswerLog(KvlDeviceController &c)
    {
        // Builds a slot without parameters. Qt lets a functor take fewer arguments than the signal
        // has, so one helper serves signals of different signatures. Only the name's pointer is
        // captured, which is sound because the names are string literals.
        auto count = [this](const char *name) {
            return [this, name] {
                seen << name;
            };
        };
        QObject::connect(&c, &KvlDeviceController::timeChanged, &context, count("timeChanged"));
        QObject::connect(&c, &KvlDeviceController::timeChangeErr, &context, count("timeChangeErr"));
        QObject::connect(&c, &KvlDeviceController::jobSetupGotFromDev, &context, count("jobSetupGotFromDev"));
        QObject::connect(&c, &KvlDeviceController::jobSetupReadFromDev, &context,
                         count("jobSetupReadFromDev"));
        QObject::connect(&c, &KvlDeviceController::jobSettingsChanged, &context, count("jobSettingsChanged"));
        // Needs its own lambda because the test also looks at the error object, which is kept here
        // after the signal has returned.
        QObject::connect(&c, &KvlDeviceController::jobSetupErr, &context,
                         [this](std::shared_ptr<KvlDevice>, std::shared_ptr<HylJobSetupErr> e) {
                             seen << "jobSetupErr";
                             jobSetupError = e;
                         });
        // The signal is overloaded, so the version with the bool has to be picked explicitly. The
        // flag goes into the recorded name, which lets one list comparison check it along with the
        // order.
        QObject::connect(&c, qOverload<KvlDevice, bool>(&KvlDeviceController::enquireResponse), &context,
                         [this](const KvlDevice &, bool needUpdate) {
                             seen << (needUpdate ? "enquireResponse(update)" : "enquireResponse");
                         });
        QObject::connect(&c, &KvlDeviceController::signalEnqTrig, &context, count("signalEnqTrig"));
        QObject::connect(&c, &KvlDeviceController::signalTrigUdated, &context, count("signalTrigUdated"));
        QObject::connect(&c, &KvlDeviceController::signalDevReset, &context, count("signalDevReset"));
        QObject::connect(&c, &KvlDeviceController::enquireResponseTimeSync, &context,
                         [this](std::shared_ptr<const HylEnquireTimeSync>, std::shared_ptr<HylDevice> d) {
                             seen << (d ? "enquireResponseTimeSync" : "enquireResponseTimeSync(no device)");
                         });
        // These two signals belong to the derived controller. For a plain KvlDeviceController the
        // cast gives null and the block is skipped, so the same log works for both kinds.
        if (auto *hyl = qobject_cast<HylDeviceController *>(&c)) {
            QObject::connect(hyl, &HylDeviceController::enquireResponseExt, &context,
                             count("enquireResponseExt"));
            QObject::connect(hyl, &HylDeviceController::dataCollected, &context,
                             [this](std::shared_ptr<const HylDataCollectCmd> p) {
                                 seen << "dataCollected";
                                 // Holding the shared pointer keeps each answer alive, so its
                                 // chunks can be examined after collection has gone on or stopped.
                                 collected.push_back(p);
                             });
        }
    }
    QObject context;
    QStringList seen;
    std::shared_ptr<HylJobSetupErr> jobSetupError;
    std::vector<std::shared_ptr<const HylDataCollectCmd>> collected;
};

} // namespace

// QtTest calls init() and cleanup() around every test function and every data row, so each row
// starts with a fresh peer that has no frames and no altered answers.
class TestDeviceCommands : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimControlPeer> m_device;

    // A controller of the given kind with its command channel open.
    template<class Controller>
    std::unique_ptr<Probe<Controller>> opened(std::shared_ptr<HylDevice> device = hydrophone())
    {
        auto c = std::make_unique<Probe<Controller>>(std::move(device), HYL_CONNTYPE_TCP);
        bool open = false;
        QObject::connect(c.get(), &KvlDeviceController::channelOpen, c.get(), [&open] { open = true; });
        c->openChannel(HYL_CHAN_COMMAND);
        // Waiting runs the event loop, which the socket needs in order to connect; a plain loop on
        // the flag would never see it change.
        if (!QTest::qWaitFor([&open] { return open; }))
            return nullptr;
        return c;
    }

private slots:
    void init()
    {
        m_device = std::make_unique<SimControlPeer>(QHostAddress(kDevice));
        // Checked first, so that an occupied port is reported with the socket's own error and not
        // as a later timeout.
        QVERIFY2(m_device->isListening(), qPrintable(m_device->errorString()));
    }
    // The peer has to go before the next init(): there the new one is constructed before the
    // assignment would drop the old one, and both want the same address and port.
    void cleanup() { m_device.reset(); }

    // In each row F falls 400 ms after its call, whether or not the set-up was queued; queueing
    // only moves D from 0 to 200 ms.
    void jobSetupSchedule_data()
    {
        QTest::addColumn<QList<int>>("callAtMs");
        QTest::addColumn<QList<int>>("rates");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("queued") << QList<int>{0} << QList<int>{64000} << true
                                << QStringList{"200 D:64000", "400 F"};
        QTest::newRow("at once") << QList<int>{0} << QList<int>{64000} << false
                                 << QStringList{"0 D:64000", "400 F"};
        // The release of the first call, at 200, already takes the newer set-up, so 64000 is never
        // sent and no second D follows. Both calls still get their F: 0 + 400 = 400 and 100 + 400
        // = 500.
        QTest::newRow("two queued within 200 ms: the second only, at the first release")
            << QList<int>{0, 100} << QList<int>{64000, 128000} << true
            << QStringList{"200 D:128000", "400 F", "500 F"};
    }
    void jobSetupSchedule()
    {
        QFETCH(QList<int>, callAtMs);
        QFETCH(QList<int>, rates);
        QFETCH(bool, queued);
        QFETCH(QStringList, expected);
        auto controller = opened<KvlDeviceController>();
        QVERIFY(controller);
        Shots shots;
        shots.install(*controller);
        CommandLog log(*controller, shots);
        for (int i = 0; i < callAtMs.size(); ++i) {
            // The clock is set before each call, because the delays the controller asks for are
            // added to it.
            shots.at(callAtMs.at(i));
            controller->sendJobSetup(rateMap(rates.at(i)), queued);
            // State 1 is entered by the call itself, even while a queued set-up still waits.
            // jobSetupAnswers() shows the states that follow: 2 after acceptance and 3 after an
            // error.
            QCOMPARE(int(controller->device()->configStat()), 1);
        }
        shots.fireAll();
        QCOMPARE(log.entries, expected);
        // Shows that each command handed to the adapter also reached the device, in the same
        // order.
        QTRY_COMPARE(peerCodes(*m_device), log.codes);
        QCOMPARE(m_device->framesWithCode('D').size(), 1);
    }

    // A trigger set-up leaves a waiting job set-up in place, and each release sends its own kind.
    void jobSetupSurvivesTriggerSetup()
    {
        auto controller = opened<KvlDeviceController>();
        QVERIFY(controller);
        Shots shots;
        shots.install(*controller);
        CommandLog log(*controller, shots);
        controller->sendJobSetup(rateMap(64000), true);
        shots.at(50);
        // Comes 50 ms after the job set-up, so the two sequences interleave: D at 200, S at 50 +
        // 200 = 250, F at 400 and R at 50 + 400 = 450.
        controller->setupTriggers({levelTrigger(1)}, true);
        shots.fireAll();
        // The parentheses around the list keep the preprocessor from splitting the macro's
        // arguments at the commas inside the braces.
        QCOMPARE(log.entries, (QStringList{"200 D:64000", "250 S1", "400 F", "450 R"}));
        QTRY_COMPARE(peerCodes(*m_device), QByteArray("DSFR"));
    }

    // The held list is what the device object has before the call, the wanted list is what is
    // asked for. Commands are spaced by 200 ms, and where an enquiry is requested R comes 200 ms
    // after the last command, or at 200 if there was none.
    void triggerSetup_data()
    {
        using Triggers = std::vector<std::shared_ptr<HylTrigger>>;
        QTest::addColumn<Triggers>("held");
        QTest::addColumn<Triggers>("wanted");
        QTest::addColumn<bool>("enquireAfter");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("deviceTakesList");
        const Triggers one{levelTrigger(1)}, two{levelTrigger(1), levelTrigger(2)};
        // The wanted triggers are new objects with the same content, so this row passes only if
        // the controller compares triggers by value and not by pointer.
        QTest::newRow("equal list: the enquiry only")
            << two << Triggers{levelTrigger(1), levelTrigger(2)} << true << QStringList{"200 R"} << false;
        QTest::newRow("one added: that one alone, no clearing")
            << one << Triggers{levelTrigger(1), levelTrigger(2)} << true << QStringList{"200 S2", "400 R"}
            << true;
        // Trigger 1 differs in its threshold (90 against 100) and trigger 2 is gone, so adding
        // alone is not enough. U goes out at once, the first S waits until 400, the second until
        // 600, and R follows at 800.
        QTest::newRow("one changed, one missing: clear first, then all")
            << two << Triggers{levelTrigger(1, 90), levelTrigger(3)} << true
            << QStringList{"0 U", "400 S1", "600 S3", "800 R"} << true;
        // The device object still holds the old two triggers after the clear command has been
        // sent, hence the false in the last column.
        QTest::newRow("empty list: clear")
            << two << Triggers{} << true << QStringList{"0 U", "200 R"} << false;
        QTest::newRow("none held, no enquiry")
            << Triggers{} << two << false << QStringList{"200 S1", "400 S2"} << true;
    }
    void triggerSetup()
    {
        using Triggers = std::vector<std::shared_ptr<HylTrigger>>;
        QFETCH(Triggers, held);
        QFETCH(Triggers, wanted);
        QFETCH(bool, enquireAfter);
        QFETCH(QStringList, expected);
        QFETCH(bool, deviceTakesList);
        auto controller = opened<KvlDeviceController>();
        QVERIFY(controller);
        // Sets the state that the controller compares the wanted list with; without it every row
        // would act as if no triggers were held.
        controller->device()->setTriggers(held);
        Shots shots;
        shots.install(*controller);
        CommandLog log(*controller, shots);
        controller->setupTriggers(wanted, enquireAfter);
        shots.fireAll();
        QCOMPARE(log.entries, expected);
        // The vectors hold shared pointers, so equality here means the very same trigger objects,
        // which tells the held list from a wanted list of equal content.
        QCOMPARE(controller->device()->triggers() == (deviceTakesList ? wanted : held), true);
        QTRY_COMPARE(peerCodes(*m_device), log.codes);
    }

    // Expected payloads are four bytes, lowest byte first. Both 0 and -1 become all ones, which
    // asks for the time instead of setting it.
    void setTime_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("0 reads the clock") << qint64(0) << QByteArray::fromHex("FFFFFFFF");
        QTest::newRow("-1 reads the clock") << qint64(-1) << QByteArray::fromHex("FFFFFFFF");
        QTest::newRow("a time") << qint64(kNow) << ControlEncoder::setTimePayload(int32_t(kNow));
        // The value is 2^32 + 5. The upper half is dropped and 5 is sent as 05 00 00 00.
        QTest::newRow("low 32 bits") << (qint64(1) << 32 | 5) << QByteArray::fromHex("05000000");
    }
    void setTime()
    {
        QFETCH(qint64, time);
        QFETCH(QByteArray, payload);
        auto controller = opened<KvlDeviceController>();
        QVERIFY(controller);
        controller->sendSetTime(time);
        QTRY_COMPARE(m_device->framesWithCode('A').size(), 1);
        // Compared as hex text so that a failure prints readable bytes.
        QCOMPARE(m_device->framesWithCode('A').first().payload.toHex(), payload.toHex());
    }

    // Set-time answers: two in a row equal to the computer's clock mark the device synchronised; an
    // all-ones answer is a time-change error and starts no clock.
    void setTimeAnswers_data()
    {
        QTest::addColumn<QList<qint64>>("answers"); // -1: all ones
        QTest::addColumn<bool>("synchronised");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("two equal") << QList<qint64>{kNow, kNow} << true
                                   << QStringList{"timeChanged", "timeChanged"};
        QTest::newRow("equal, then different")
            << QList<qint64>{kNow, kNow + 1} << false << QStringList{"timeChanged", "timeChanged"};
        // The different answer breaks the run, so the last one counts as the first of a new run
        // and is not enough. The next row adds one more equal answer and reaches two.
        QTest::newRow("equal, different, equal") << QList<qint64>{kNow, kNow + 1, kNow} << false
                                                 << QStringList{"timeChanged", "timeChanged", "timeChanged"};
        QTest::newRow("equal, different, then a pair")
            << QList<qint64>{kNow, kNow + 1, kNow, kNow} << true << QStringList(4, "timeChanged");
        QTest::newRow("all ones") << QList<qint64>{-1} << false << QStringList{"timeChangeErr"};
    }
    void setTimeAnswers()
    {
        QFETCH(QList<qint64>, answers);
        QFETCH(bool, synchronised);
        QFETCH(QStringList, seen);
        // No channel is opened: the answers are passed straight to the handler, so neither the
        // socket nor the event loop plays a part.
        Probe<KvlDeviceController> controller(hydrophone(), HYL_CONNTYPE_TCP);
        AnswerLog log(controller);
        for (qint64 t : answers)
            controller.handleAdapterResponse(std::make_shared<HylSetTimeCmd>(int(t)));
        QCOMPARE(controller.device()->timeSync(), synchronised);
        QCOMPARE(log.seen, seen);
        const bool clock = answers.back() != -1;
        QCOMPARE(controller.isClockRunning(), clock);
        if (clock)
            QCOMPARE(controller.device()->timeUtc(), int32_t(answers.back()));
    }

    void jobSetupAnswers()
    {
        auto controller = opened<KvlDeviceController>();
        QVERIFY(controller);
        AnswerLog log(*controller);
        controller->sendJobSetup(rateMap(128000), false);
        // The acceptance comes back over the socket. Only after it are the state and the settings
        // compared, since the call itself leaves the state at 1.
        QTRY_COMPARE(log.seen, QStringList{"jobSetupGotFromDev"});
        QCOMPARE(int(controller->device()->configStat()), 2);
        QCOMPARE(int(controller->device()->jobSettings().wavRate()), 128000);

        // Created only now, so the captured text covers the refused set-up and not the accepted
        // one before it.
        LogCapture diagnostics;
        m_device->setJobSetupError(ControlEncoder::jobSetupErrorPayload(0xFFF2));
        controller->sendJobSetup(rateMap(64000), false);
        QTRY_COMPARE(log.seen, (QStringList{"jobSetupGotFromDev", "jobSetupErr"}));
        QVERIFY(log.jobSetupError);
        QCOMPARE(int(log.jobSetupError->errorCode()), 0xFFF2);
        QCOMPARE(int(controller->device()->configStat()), 3);
        // A refused set-up leaves the last accepted settings in place: still 128000, although
        // 64000 was sent last.
        QCOMPARE(int(controller->device()->jobSettings().wavRate()), 128000);
        // The log prints the code in decimal: 0xFFF2 is 65522.
        QVERIFY(QString::fromStdString(diagnostics.text()).contains("JOB SETUP ERROR CODE: 65522"));
    }

    // The first enquiry answer with settings makes them ready; an equal answer changes nothing; a later
    // change makes them not ready until the job settles them.
    void jobSetupEnquiryAnswers()
    {
        Probe<KvlDeviceController> controller(hydrophone(), HYL_CONNTYPE_TCP);
        AnswerLog log(controller);
        auto answer = [](int rate) {
            return std::make_shared<HylJobSetupEnq>(rateMap(rate), 20);
        };
        controller.handleAdapterResponse(answer(64000));
        QCOMPARE(log.seen, (QStringList{"jobSettingsChanged", "jobSetupReadFromDev"}));
        QVERIFY(controller.settingsReady());
        // Cleared before each further answer, so that every comparison covers the signals of a
        // single answer.
        log.seen.clear();
        controller.handleAdapterResponse(answer(64000));
        QCOMPARE(log.seen, QStringList{"jobSetupReadFromDev"});
        QVERIFY(controller.settingsReady());
        log.seen.clear();
        controller.handleAdapterResponse(answer(128000));
        QCOMPARE(log.seen, (QStringList{"jobSettingsChanged", "jobSetupReadFromDev"}));
        QVERIFY(!controller.settingsReady());
        QCOMPARE(int(controller.device()->jobSettings().wavRate()), 128000);
    }

    // Enquiry, trigger list, reset and time-sync answers from the device, each with its signals.
    void deviceAnswers()
    {
        auto controller = opened<HylDeviceController>();
        QVERIFY(controller);
        AnswerLog log(*controller);
        controller->sendEnquire();
        // Sent twice on purpose. The first answer brings news about the device and carries the
        // update flag; the second repeats it and comes without the flag.
        controller->sendEnquire();
        // Two answers with two signals each make four. Waiting for the number first lets the next
        // line compare the full order once.
        QTRY_COMPARE(log.seen.size(), 4);
        QCOMPARE(log.seen, (QStringList{"enquireResponse(update)", "enquireResponseExt", "enquireResponse",
                                        "enquireResponseExt"}));
        QCOMPARE(controller->device()->firmwareVer(), std::string("3.1.4"));

        ControlEncoder::LevelTrigger t;
        t.trigNum = 2;
        m_device->setTriggers({ControlEncoder::levelTriggerRecord(t)});
        log.seen.clear();
        controller->enquireTriggers();
        // The first list answer changes the held triggers and gives signalTrigUdated and
        // signalEnqTrig; the equal second one gives signalEnqTrig alone. With one signal each for
        // reset and time sync that makes five.
        controller->enquireTriggers();
        controller->resetDevice();
        controller->enquireTimeSync();
        QTRY_COMPARE(log.seen.size(), 5);
        QCOMPARE(log.seen, (QStringList{"signalTrigUdated", "signalEnqTrig", "signalEnqTrig",
                                        "signalDevReset", "enquireResponseTimeSync"}));
        QCOMPARE(int(controller->device()->triggers().size()), 1);
        QCOMPARE(controller->device()->trigger(2) != nullptr, true);
    }

    // Answers of an unexpected class are passed over ("R" still reports the enquiry); a missing payload
    // only writes its line; the base controller does nothing with data-collect answers.
    void unexpectedAnswers()
    {
        LogCapture diagnostics;
        Probe<KvlDeviceController> controller(hydrophone(), HYL_CONNTYPE_TCP);
        AnswerLog log(controller);
        auto notAList = std::make_shared<HylTrigger_5_6>();
        // Gives a trigger object the code of a trigger list answer, so the choice by code succeeds
        // while the cast to the expected class fails.
        notAList->setCommandCode('R');
        controller.handleAdapterResponse(notAList);
        controller.handleAdapterResponse(std::make_shared<HylDataCollectCmd>(0x20));
        controller.handleAdapterResponse(nullptr);
        QCOMPARE(log.seen, QStringList{"signalEnqTrig"});
        // The expected text contains the complete function signature as the compiler spells it, so
        // renaming the method or changing its parameter type changes this message too.
        QVERIFY(QString::fromStdString(diagnostics.text())
                    .contains("nullptr == resp: virtual void KvlDeviceController::handleAdapterResponse("
                              "std::shared_ptr<const HylControlMsgPayload>)"));

        // The derived controller checks for null itself and logs its own class name, which is what
        // distinguishes its line from the base controller's in the same capture.
        Probe<HylDeviceController> hydrophoneController(hydrophone(), HYL_CONNTYPE_TCP);
        hydrophoneController.handleAdapterResponse(nullptr);
        QVERIFY(QString::fromStdString(diagnostics.text())
                    .contains("nullptr == resp: virtual void HylDeviceController::handleAdapterResponse("));
    }

    // Bit 0x20 of the mask selects the wave rule and 0x10 the spectrum period of 250 ms. At 64000
    // a wait of 64 ms spans 4096 samples, and at 128000 the same number takes 32 ms. At 512000
    // they would last only 8 ms, but 30 is expected.
    void scanWait_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("rate"); // 0: no rate tag
        QTest::addColumn<int>("waitMs");
        QTest::newRow("wave 8000") << 0x20 << 8000 << 125;
        QTest::newRow("wave 32000") << 0x20 << 32000 << 32;
        QTest::newRow("wave 64000") << 0x20 << 64000 << 64;
        QTest::newRow("wave 128000") << 0x20 << 128000 << 32;
        QTest::newRow("wave 512000") << 0x20 << 512000 << 30;
        QTest::newRow("wave and spectrum: the wave rule") << 0x30 << 64000 << 64;
        QTest::newRow("spectrum") << 0x10 << 64000 << 250;
        QTest::newRow("neither") << 0x01 << 64000 << 0;
        // Without a rate tag the result is the same as in the row for 32000.
        QTest::newRow("wave without a rate tag: 32000") << 0x20 << 0 << 32;
        QTest::newRow("wave at 500: no wave period, the spectrum one") << 0x20 << 500 << 250;
    }
    void scanWait()
    {
        QFETCH(int, mask);
        QFETCH(int, rate);
        QFETCH(int, waitMs);
        // The controller has no open channel here: the wait and the mask are worked out and
        // announced without one.
        HylDeviceController controller(hydrophone(HYL_DEV_HYDREL_HF, rate ? rateMap(rate) : HylJobTagMap()),
                                       HYL_CONNTYPE_TCP);
        std::vector<std::pair<int, int>> conf;
        connect(&controller, &KvlDeviceController::setDataScanConf, this, [&](uint16_t wait, uint8_t m) {
            conf.push_back({wait, m});
        });
        controller.startDataCollect(uint8_t(mask));
        QCOMPARE(controller.scanWait(), waitMs);
        QCOMPARE(int(controller.scanMask()), mask);
        // Comparing the whole vector also checks that the configuration was announced exactly
        // once.
        QCOMPARE(conf, (std::vector<std::pair<int, int>>{{waitMs, mask}}));
    }

    // Requests with the wave time entry ("C" with its second byte) every period; every answer reaches
    // the job through dataCollected only, those asking for more and those without a block (none was
    // due yet) included; stopping leaves scan mode.
    void dataCollection()
    {
        // A block per poll period at 8000 samples/s.
        m_device->setDataCollect(8000, 24, SimSignal::sine(1000), 1000);
        // Makes the first answers ask for more, which the check of bit 0x80 on the front answer
        // depends on.
        m_device->setMoreAtOnce(2);
        auto controller = opened<HylDeviceController>(hydrophone(HYL_DEV_HYDREL_HF, rateMap(8000)));
        QVERIFY(controller);
        AnswerLog log(*controller);
        HylCommandAdapter *adapter = controller->m_adapter;
        controller->startDataCollect(0x28);
        // Counts only answers that carry a wave block, since the collected list also holds those
        // that came before a block was due.
        const auto blocks = [&log] {
            return std::count_if(log.collected.begin(), log.collected.end(),
                                 [](const auto &answer) { return bool(answer->getChunk(DataCollWave)); });
        };
        // Five blocks of 1000 samples at 8000 per second take over half a second of real time; the
        // long limit leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(blocks() >= 5, 20000);
        QVERIFY(adapter->isCollectingData());
        // 0x28 is the scan mask and 0x20 the second byte, which requests the wave time entry.
        QCOMPARE(m_device->framesWithCode('C').first().payload.toHex(), QByteArray("2820"));
        // Builds a list of the same length filled with one name, so the comparison fails if any
        // other signal came in between.
        QCOMPARE(log.seen, QStringList(log.seen.size(), "dataCollected"));
        QCOMPARE(log.collected.front()->scanMask() & 0x80, 0x80);
        // The time entry has to be present exactly when the wave block is: neither may come
        // without the other.
        for (const auto &answer : log.collected)
            QCOMPARE(bool(answer->getChunk(DataCollWavTime)), bool(answer->getChunk(DataCollWave)));
        controller->stopDataCollect();
        // Leaving scan mode is not immediate, so the adapter's state is polled. The controller's
        // mask still reads 0x28 afterwards and thus does not tell whether collection is running.
        QTRY_VERIFY(!adapter->isCollectingData());
        QCOMPARE(int(controller->scanMask()), 0x28);
    }

    void dataCollectionStarts()
    {
        auto controller = opened<HylDeviceController>();
        QVERIFY(controller);
        HylCommandAdapter *adapter = controller->m_adapter;
        // Another device's start changes nothing.
        controller->startDevDataCollect(HylDeviceId(HYL_DEV_HYDREL_HF, 999), 0x10);
        QCOMPARE(int(controller->scanMask()), 0);
        // A mask without a period sends one request and leaves scan mode.
        controller->startDevDataCollect(controller->device()->deviceId(), 0x02);
        QCOMPARE(int(controller->scanMask()), 2);
        QTRY_COMPARE(m_device->framesWithCode('C').size(), 1);
        QTRY_VERIFY(!adapter->isCollectingData());
        // The enquiry marks a later point in the frame order: the sequence CE then shows that no
        // second request went out before it.
        controller->sendEnquire();
        QTRY_COMPARE(m_device->framesWithCode('E').size(), 1);
        QCOMPARE(peerCodes(*m_device), QByteArray("CE"));
    }

    // With matchingClass false the device is a plain HylDevice that merely carries the type
    // number. The rows show that the controller class follows the number, while a device of the
    // wrong class is replaced.
    void factory_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("matchingClass");
        QTest::addColumn<QString>("controllerClass");
        QTest::addColumn<int>("deviceType");
        for (int type : {5, 7, 15})
            QTest::addRow("type %d", type) << type << true << "HylDeviceController" << type;
        QTest::newRow("type 8") << 8 << true << "GtnDeviceController" << 8;
        // The replacement does not keep the requested number: it reports type 0, although the
        // controller is still the one for type 8.
        QTest::newRow("type 8 of another class: a new device of type 0")
            << 8 << false << "GtnDeviceController" << 0;
        QTest::newRow("type 13") << 13 << true << "DepotDeviceController" << 13;
        QTest::newRow("type 13 of another class") << 13 << false << "DepotDeviceController" << 0;
        QTest::newRow("type 16") << 16 << true << "QvrDeviceController" << 16;
        // The array kind's controller always holds an array device: a new one of type 16.
        QTest::newRow("type 16 of another class") << 16 << false << "QvrDeviceController" << 16;
        // Types without a controller of their own get the base class and keep their device.
        for (int type : {1, 2, 18, 65})
            QTest::addRow("type %d", type) << type << true << "KvlDeviceController" << type;
    }
    void factory()
    {
        QFETCH(int, type);
        QFETCH(bool, matchingClass);
        QFETCH(QString, controllerClass);
        QFETCH(int, deviceType);
        std::shared_ptr<HylDevice> device = matchingClass ? HylDevice::createDevice(HylDeviceType(type))
                                                          : std::make_shared<HylDevice>(HylDeviceType(type));
        const auto controller = KvlDeviceController::createController(device, HYL_CONNTYPE_TCP);
        QVERIFY(controller);
        // className() gives the class of the actual object, not that of the pointer it is held by.
        QCOMPARE(QString(controller->metaObject()->className()), controllerClass);
        QCOMPARE(int(controller->device()->devType()), deviceType);
        // Without a parent no other QObject deletes the controller, so its lifetime rests with the
        // caller.
        QVERIFY(!controller->parent());
        // The array kind has no framed command channel.
        QCOMPARE(controller->hasAdapter(), type != 16);
        if (type == 16)
            QVERIFY(dynamic_cast<QvrDevice *>(controller->device()));
    }

    void factoryWithoutDevice()
    {
        LogCapture diagnostics;
        // A missing device yields a null result together with a diagnostic line, so callers have
        // to test what they get back.
        QVERIFY(!KvlDeviceController::createController(nullptr, HYL_CONNTYPE_TCP));
        QVERIFY(!diagnostics.text().empty());
    }

    void wavStreamMerger()
    {
        // An empty tag map names no array members, so there are no channels and no sample storage,
        // yet the count of 5 is set all the same.
        HylWavStreamMerger none(HylJobTagMap(), 64000, 3);
        QCOMPARE(int(none.numChannels()), 0);
        QCOMPARE(none.storedData().samples.size(), 0);
        QCOMPARE(none.storedData().count, 5);

        HylJobTagMap map;
        // The number of channels is taken from this list of serials: three entries give three
        // channels.
        map[ARRAY_SERIALS] = std::make_shared<GtnDeviceListTag>(std::vector<uint16_t>{101, 102, 103});
        HylWavStreamMerger three(map, 1000, 3);
        QCOMPARE(int(three.numChannels()), 3);
        const HylWavStreamMerger::StoredData &s = three.storedData();
        QCOMPARE(s.channelFlags.size(), 3);
        // Sizes grow with the count of 5 and the 3 channels: 5 * 3 = 15 states and as many losses,
        // and two times for each, 30 in all. The samples come to 5 * 1000 * 3 * 3 = 45000.
        QCOMPARE(s.blockStates.size(), 15);
        QCOMPARE(s.samples.size(), 5 * 1000 * 3 * 3);
        QCOMPARE(s.blockTimes.size(), 30);
        QCOMPARE(s.blockLosses.size(), 15);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for sockets and waits
// without needing a display.
QTEST_GUILESS_MAIN(TestDeviceCommands)
#include "tst_devicecommands.moc"
