// kvl-test: netns
// The resend reaches a simulated hydrophone on 127.0.0.41:50000.
#include <QtTest>

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>

#include <memory>
#include <thread>

#include "app/devicepanel/CFormDevEpoch.h"
#include "app/jobsetup/CModelTriggers.h"
#include "app/shell/TarnResources.h"
#include "support/DevicePanelFixture.h"
#include "support/GuiRender.h"
#include "support/ModalDriver.h"
#include "support/SimJobMember.h"

using GuiRender::Theme;

namespace {

// Numbers count from 0 while the tab's rows count from 1: a trigger built here with number 2 is
// shown in row 3. The result is enabled, so a device given it has an active trigger from the
// start.
std::shared_ptr<HylTrigger_5_6> bandTrigger(int number, uint32_t minHz, uint32_t maxHz, int16_t threshold)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    t->setTrigNum(uint8_t(number));
    t->setEnabled(1);
    t->setMinFreq(minHz);
    t->setMaxFreq(maxHz);
    t->setThreshold(threshold);
    t->setEffect(0x20);
    t->eventTrg().flag = 1;
    return t;
}

// The cast is unchecked, so the element must really be a HylTrigger_5_6, as those from bandTrigger
// are. The reference is valid as long as something still holds the trigger.
const HylTrigger_5_6 &band(const std::shared_ptr<HylTrigger> &t)
{
    return static_cast<const HylTrigger_5_6 &>(*t);
}

// The tab over a device panel's models, with its status bar.
struct EpochTab
{
    // Declared before the tab because the tab is built from this fixture's controller and
    // settings. Members are destroyed in reverse order, so the tab goes first, while both still
    // exist.
    DevicePanelFixture p;
    std::unique_ptr<CFormDevEpoch> tab;

    EpochTab()
        : tab(std::make_unique<CFormDevEpoch>(nullptr, p.ctrl, p.settings))
    {
        tab->setStatusBar(&p.bar);
        p.attachStatusBar();
        tab->resize(900, 300);
    }
    // Finds a row's widget by object name, made of the prefix and the row number counted from 1:
    // "spbMin_" and 3 give "spbMin_3". The type asked for must match the widget's class.
    template<typename T>
    T *w(const char *prefix, int n)
    {
        // The joined name is a temporary that lives until the end of this full expression, long
        // enough for the lookup to read its characters.
        return GuiRender::child<T>(*tab, (QByteArray(prefix) + QByteArray::number(n)).constData());
    }
    QPushButton *button(const char *name) { return GuiRender::child<QPushButton>(*tab, name); }
    // Row n (from 1) as a user fills it in.
    void fill(int n, int minHz, int maxHz, int threshold)
    {
        // These setters go through the widgets and not the model, so the tab's own signal handling
        // has to carry the values on. A value outside a spin box's range would be clamped to it.
        w<QSpinBox>("spbMin_", n)->setValue(minHz);
        w<QSpinBox>("spbMax_", n)->setValue(maxHz);
        w<QSpinBox>("spbThreshold_", n)->setValue(threshold);
        w<QCheckBox>("chbEnable_", n)->setChecked(true);
    }
    // Reads the five rows from top to bottom. An empty row reads 0, so the tests use thresholds
    // above 0 and a 0 in an expected list marks a row without a trigger.
    QList<int> thresholds()
    {
        QList<int> values;
        for (int n = 1; n <= 5; ++n)
            values << w<QSpinBox>("spbThreshold_", n)->value();
        return values;
    }
    // Not the opposite of buttonsDisabled(): with some buttons on and others off, both return
    // false. A test that wants the four in one state has to ask for that state by its own
    // function.
    bool buttonsEnabled()
    {
        for (const char *name :
             {"btnSelectAllDevEpoch", "btnClearSelDevEpoch", "btnClearDevEpoch", "btnApplyDevEpoch"})
            if (!button(name)->isEnabled())
                return false;
        return true;
    }
    bool buttonsDisabled()
    {
        for (const char *name :
             {"btnSelectAllDevEpoch", "btnClearSelDevEpoch", "btnClearDevEpoch", "btnApplyDevEpoch"})
            if (button(name)->isEnabled())
                return false;
        return true;
    }
    // One connected device (or array of them) in the current job, the first selected and shown.
    std::shared_ptr<HylDevice> showOne(bool array = false, int members = 1)
    {
        // At least one member is required, because the first device is both shown and returned.
        // Serials run from 31, so two members are 31 and 32. The job comes first, then the
        // selection, then the showing, so that the panel's models already know the device when the
        // tab loads it.
        QList<std::shared_ptr<HylDevice>> devices;
        for (int i = 0; i < members; ++i)
            devices << DevicePanelFixture::device(uint16_t(31 + i));
        p.setJob(devices, array);
        p.select(0);
        tab->showDevice(devices.first(), true);
        return devices.first();
    }
};

// Averages the lightness, 0 for black to 255 for white, of every second pixel in every second row.
// A quarter of the pixels is enough to tell a dark background from a light one.
double meanLightness(const QImage &image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            sum += QColor(image.pixel(x, y)).lightness();
    // The divisor counts the pixels visited, rounding up for odd sizes: a height of 5 visits rows
    // 0, 2 and 4, and (5 + 1) / 2 is 3. A 900 by 300 image gives 450 * 150 = 67500 samples. The
    // image must not be empty, or there would be nothing to divide by.
    return double(sum) / ((image.height() + 1) / 2 * ((image.width() + 1) / 2));
}

} // namespace

class TestDevEpochTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }
    // QtTest runs this after each test function and each data row, also when a check failed and
    // returned early. The theme and the program's style sheet outlive a single tab, so a dark row
    // would otherwise colour the tests after it.
    void cleanup()
    {
        GuiRender::clearProgramSheet();
        colorTheme = 1;
    }

    void appliedListLeavesEmptyRowsOutAndRenumbers()
    {
        EpochTab t;
        t.showOne();
        // Rows 1 and 3 are filled and row 2 is left empty between them, which is the gap the
        // applied list has to close.
        t.fill(1, 100, 2000, 120);
        t.fill(3, 300, 4000, 140);
        t.button("btnApplyDevEpoch")->click();

        // A failing QCOMPARE returns from the test, so this count also keeps the next line from
        // indexing an empty list.
        QCOMPARE(t.p.sent.size(), 1);
        const CModelDeviceSettings::TriggerList &sent = t.p.sent[0].triggers;
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(band(sent[0]).trigNum(), 0);
        QCOMPARE(band(sent[0]).threshold(), 120);
        // The trigger from row 3 goes out with number 1, not 2: numbers follow the position in the
        // sent list and not the row it was typed in.
        QCOMPARE(band(sent[1]).trigNum(), 1);
        QCOMPARE(band(sent[1]).threshold(), 140);
        QCOMPARE(band(sent[1]).minFreq(), 300u);
        // The copies kept for the resend are numbered alike.
        const HylTriggerList &kept = t.tab->triggerModel()->m_triggers;
        QCOMPARE(kept.size(), size_t(2));
        QCOMPARE(band(kept[1]).trigNum(), 1);
        // Compares pointers, not contents: the kept trigger has to be another object than the sent
        // one, so that a change to one does not show in the other.
        QVERIFY(kept[1] != sent[1]);

        // Sending: buttons off and the wait cursor until the device reports or the resend is due.
        QVERIFY(t.buttonsDisabled());
        QCOMPARE(t.tab->cursor().shape(), Qt::WaitCursor);
        QVERIFY(t.p.barShows(QStringLiteral("Applying Device Epoch Settings"), 1));
    }

    void applyOfTheDevicesOwnTriggersSendsNothing()
    {
        EpochTab t;
        auto device = DevicePanelFixture::device(31);
        // The triggers have to be on the device before it is shown, since showing loads the rows
        // from it. That is why this test builds the device itself and does not use showOne().
        device->setTriggers({bandTrigger(0, 100, 2000, 120), bandTrigger(1, 300, 4000, 140)});
        t.p.setJob({device});
        t.p.select(0);
        t.tab->showDevice(device, true);
        QCOMPARE(t.thresholds(), QList<int>({120, 140, 0, 0, 0}));
        // Loading the rows must not count as an edit. Otherwise a device that was merely looked at
        // would be sent its own list back by the apply below.
        QVERIFY(!t.tab->triggerModel()->m_edited);

        t.button("btnApplyDevEpoch")->click();
        QVERIFY(t.p.sent.isEmpty());
        QVERIFY(t.buttonsEnabled());
        QVERIFY(t.p.bar.currentMessage().isEmpty());
        QCOMPARE(t.tab->cursor().shape(), Qt::ArrowCursor);
    }

    void oneResendUnlessTheDeviceReportsItsList_data()
    {
        QTest::addColumn<bool>("readBack");
        QTest::newRow("no read-back: one resend") << false;
        QTest::newRow("read-back in time: none") << true;
    }
    // Follows an apply to the wire and counts frames at the simulated device: 'S' for the set-up
    // and 'R' for the enquiry. The reported list has to cancel the resend, and without a report
    // the resend happens once and then ends the waiting state.
    void oneResendUnlessTheDeviceReportsItsList()
    {
        QFETCH(bool, readBack);
        EpochTab t;
        t.p.settings->setTriggerSetup(nullptr); // through the controller to the simulated device
        // Longer than the set-up with its enquiry takes (two steps of the device controller).
        constexpr int kResendMs = 1200;
        // The delay also sets the length of the test: the quiet period at the end is measured from
        // this same constant, so both stay in step when it is changed.
        t.tab->setResendDelayMs(kResendMs);
        SimJobMember member(*t.p.ctrl, 41, QStringLiteral("127.0.0.41"));
        QVERIFY2(member.peer.isListening(), qPrintable(member.peer.errorString()));
        QVERIFY(member.open());
        auto device = DevicePanelFixture::device(41);
        HylJobSettings settings;
        settings.setFftRate(SampRate(512000));
        device->setJobSettings(settings);
        t.p.setJob({device}, false, true);
        t.p.select(0);
        t.tab->showDevice(device, true);
        t.fill(1, 100, 2000, 120);

        t.button("btnApplyDevEpoch")->click();
        // Waiting for the set-up frame first makes sure the apply has reached the device before
        // the two cases part.
        QTRY_COMPARE(member.peer.framesWithCode('S').size(), 1);
        // The set-up ends with an enquiry of the device's list. The device controller does not send a trigger
        // it has sent already: a resend shows on the wire as one more enquiry.
        if (readBack) {
            // The controller relays the device's list from its device thread.
            std::thread reporter([&] { emit t.p.ctrl->signalTrigUdated(device->deviceId()); });
            // The lambda captures locals by reference, so the thread has to end before they go.
            // Emitting from another thread queues the signal for receivers living in this one,
            // hence the polling check that follows.
            reporter.join();
            QTRY_VERIFY(t.buttonsEnabled());
            QCOMPARE(t.tab->cursor().shape(), Qt::ArrowCursor);
        } else {
            // Without a report the buttons are still off right after the set-up has arrived. They
            // come back when the resend is due, 1200 ms after it was scheduled, well within the 5
            // seconds allowed.
            QVERIFY(!t.buttonsEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(t.buttonsEnabled(), 5000);
            QCOMPARE(t.tab->cursor().shape(), Qt::ArrowCursor);
        }
        // One enquiry belongs to the set-up itself. A second one appears when no list was
        // reported, and it is the trace the resend leaves.
        QTRY_COMPARE_WITH_TIMEOUT(member.peer.framesWithCode('R').size(), readBack ? 1 : 2, 5000);
        QTest::qWait(kResendMs + 50); // past the resend's moment: nothing more
        QCOMPARE(member.peer.framesWithCode('R').size(), readBack ? 1 : 2);
        // Still one set-up frame in both cases, because the trigger had already been sent and the
        // resend does not repeat it.
        QCOMPARE(member.peer.framesWithCode('S').size(), 1);
        member.controller->closeChannel(HYL_CHAN_COMMAND);
        TarnJobControllerTestAccess::devControllers(*t.p.ctrl).clear();
    }

    // What a user sees: a primary's rows and buttons editable, a secondary's shown but disabled, in both
    // themes.
    void arraySecondaryReadOnlyPrimaryEditable_data() { GuiRender::addThemeRows(); }
    void arraySecondaryReadOnlyPrimaryEditable()
    {
        QFETCH(int, theme);
        // The theme is chosen before the tab is built, so that anything the constructor reads from
        // it already fits the row: 2 for dark, 1 for light.
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        EpochTab t;
        QVERIFY(GuiRender::applyProgramTheme(t.tab.get(), Theme(theme)));
        auto primary = DevicePanelFixture::device(31);
        auto secondary = DevicePanelFixture::device(32);
        // Numbers 0 and 2 leave number 1 out on purpose, so the primary is shown with a gap in row
        // 2.
        primary->setTriggers({bandTrigger(0, 100, 2000, 120), bandTrigger(2, 500, 8000, 95)});
        secondary->setTriggers({bandTrigger(0, 200, 3000, 110)});
        t.p.setJob({primary, secondary}, true);
        const QString suffix = theme == int(Theme::Dark) ? QStringLiteral("-dark") : QString();

        t.p.select(0);
        t.tab->showDevice(primary, true);
        QVERIFY(t.buttonsEnabled());
        QVERIFY(GuiRender::child<QGroupBox>(*t.tab, "grbEpochs")->isEnabled());
        QVERIFY(t.w<QSpinBox>("spbMin_", 1)->isEnabled());
        // A loaded trigger goes to the row of its own number, so the gap stays visible: 120 in row
        // 1, nothing in row 2, 95 in row 3.
        QCOMPARE(t.thresholds(), QList<int>({120, 0, 95, 0, 0}));
        const QImage editable = GuiRender::render(t.tab.get(), QStringLiteral("CFormDevEpoch") + suffix);
        QVERIFY(!GuiRender::isBlank(editable));

        t.p.select(1);
        t.tab->showDevice(secondary, true);
        QVERIFY(t.buttonsDisabled());
        QVERIFY(!GuiRender::child<QGroupBox>(*t.tab, "grbEpochs")->isEnabled());
        // Qt reports a child of a disabled parent as disabled, so switching off the group box is
        // enough to lock the five rows.
        for (int n = 1; n <= 5; ++n)
            QVERIFY(!t.w<QSpinBox>("spbMin_", n)->isEnabled());
        // The primary's 95 in row 3 has to be gone: showing another device replaces the rows and
        // does not merge the two lists.
        QCOMPARE(t.thresholds(), QList<int>({110, 0, 0, 0, 0}));
        const QImage readOnly
            = GuiRender::render(t.tab.get(), QStringLiteral("CFormDevEpoch-secondary") + suffix);
        QVERIFY(readOnly != editable);

        // The theme's background, not the other's.
        const double lightness = meanLightness(editable);
        // The two limits leave a band from 110 to 170 that belongs to neither theme, so a
        // half-applied sheet of middling lightness fails in both rows.
        if (theme == int(Theme::Dark))
            QVERIFY2(lightness < 110, qPrintable(QString::number(lightness)));
        else
            QVERIFY2(lightness > 170, qPrintable(QString::number(lightness)));
    }

    void clearAllNamesTheArrayOrTheDevice_data()
    {
        // The array wording needs both an array job and more than one member: an array of one and
        // two separate devices are each named as a single device. A target of "device " is a
        // prefix that the test completes.
        QTest::addColumn<bool>("array");
        QTest::addColumn<int>("members");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("target");
        QTest::newRow("array of two, yes") << true << 2 << true << "All devices in array";
        QTest::newRow("one device, yes") << false << 1 << true << "device ";
        QTest::newRow("array of one, no") << true << 1 << false << "device ";
        QTest::newRow("two devices not an array, no") << false << 2 << false << "device ";
    }
    void clearAllNamesTheArrayOrTheDevice()
    {
        QFETCH(bool, array);
        QFETCH(int, members);
        QFETCH(bool, yes);
        QFETCH(QString, target);
        EpochTab t;
        auto device = t.showOne(array, members);
        // A filled row is needed to get as far as the question. With no trigger in the tab the
        // button shows a status message and opens no box.
        t.fill(2, 100, 2000, 120);
        // The name comes from the device, which does not exist yet when the data rows are built,
        // so it is appended here.
        if (target.startsWith(QLatin1String("device ")))
            target += QString::fromStdString(device->friendlyName());
        ModalDriver modals;
        // The answer is prepared before the click because the box opens and is answered while the
        // click is still running; the count is checked directly afterwards, without waiting.
        modals.answer(yes ? QMessageBox::Yes : QMessageBox::No);
        t.button("btnClearDevEpoch")->click();

        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen()[0].title,
                 QStringLiteral("Confirm removing all configured triggers from Hydrel!"));
        QCOMPARE(modals.seen()[0].text,
                 QStringLiteral("Do you really want to remove all configured triggers from ") + target
                     + QStringLiteral("? (To apply changes use 'Apply Device Epoch "
                                      "Settings' command)"));
        // Yes empties the rows and No leaves row 2 with its 120. In both cases the device is
        // untouched.
        QCOMPARE(t.thresholds(), yes ? QList<int>({0, 0, 0, 0, 0}) : QList<int>({0, 120, 0, 0, 0}));
        QVERIFY(t.p.sent.isEmpty()); // the empty set goes out only with an apply
    }

    void nothingToClearOrApplyAsksNothing()
    {
        EpochTab t;
        t.showOne();
        ModalDriver modals;
        for (const char *name : {"btnClearDevEpoch", "btnApplyDevEpoch"}) {
            // Cleared before each click so that the second button has to show the message itself
            // and cannot pass on the one left by the first.
            t.p.bar.clearMessage();
            t.button(name)->click();
            QVERIFY(t.p.barShows(
                QStringLiteral("You don't have any epoch triggers or selected one in the selected device."),
                3));
        }
        QCOMPARE(modals.count(), 0);
        QVERIFY(t.p.sent.isEmpty());

        // A device gone from the command channel: nothing to work on.
        t.p.settings->currentDevice()->setCncPortStatus(HYL_CONN_LOST);
        // With a trigger in row 1 the list is no longer empty, so the message that follows can
        // come only from the lost connection.
        t.fill(1, 100, 2000, 120);
        t.button("btnApplyDevEpoch")->click();
        QVERIFY(t.p.barShows(QStringLiteral("Device isn't connected."), 3));
        QVERIFY(t.p.sent.isEmpty());
    }

    // A row's delete button removes that row's trigger, also with an empty row above it; the rest move up.
    void deleteButtonRemovesItsOwnRowsTrigger_data()
    {
        // The "after" lists keep the zeros of the rows as they stand around the removed trigger;
        // the test closes the gaps itself.
        QTest::addColumn<int>("pressed");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QString>("message");
        QTest::newRow("row 3 below an empty row") << 3 << true << QList<int>({120, 0, 0, 150, 0}) << "";
        QTest::newRow("row 1") << 1 << true << QList<int>({140, 0, 0, 150, 0}) << "";
        QTest::newRow("row 5 after two empty rows") << 5 << true << QList<int>({120, 0, 140, 0, 0}) << "";
        QTest::newRow("the empty row 2") << 2 << true << QList<int>({120, 0, 140, 0, 150}) << "";
        QTest::newRow("not connected")
            << 3 << false << QList<int>({120, 0, 140, 0, 150}) << "Device isn't connected.";
    }
    void deleteButtonRemovesItsOwnRowsTrigger()
    {
        QFETCH(int, pressed);
        QFETCH(bool, connected);
        QFETCH(QList<int>, after);
        QFETCH(QString, message);
        EpochTab t;
        auto device = t.showOne();
        t.fill(1, 100, 2000, 120);
        t.fill(3, 300, 4000, 140);
        // Rows 1, 3 and 5 hold 120, 140 and 150, so a row's number differs from its trigger's
        // position in the list. Deleting by the wrong one of the two would remove another trigger.
        t.fill(5, 500, 6000, 150);
        if (!connected)
            device->setCncPortStatus(HYL_CONN_LOST);
        t.w<QPushButton>("btnDel_", pressed)->click();

        // The rows as loaded from the remaining list: compacted from row 1 unless nothing was removed.
        QList<int> expected = after;
        // Dropping the zeros and padding to five gives the compacted rows: {120, 0, 0, 150, 0}
        // becomes {120, 150, 0, 0, 0}. Pressing the empty row 2 or working without a connection
        // removes nothing, and then the gaps stay as typed.
        if (connected && pressed != 2) {
            expected.removeAll(0);
            while (expected.size() < 5)
                expected << 0;
        }
        QCOMPARE(t.thresholds(), expected);
        QCOMPARE(t.p.bar.currentMessage(), message);
        QVERIFY(t.p.sent.isEmpty());
    }

    void programTriggersIntoTheDevice_data()
    {
        // In the "not connected" row the answer is Yes but goes unused, since the connection is
        // checked before anything is asked.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("array");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("sent");
        QTest::newRow("not connected") << false << false << true << false;
        QTest::newRow("declined") << true << false << false << false;
        QTest::newRow("one device") << true << false << true << true;
        QTest::newRow("array") << true << true << true << true;
    }
    void programTriggersIntoTheDevice()
    {
        QFETCH(bool, connected);
        QFETCH(bool, array);
        QFETCH(bool, yes);
        QFETCH(bool, sent);
        EpochTab t;
        auto device = t.showOne(array, array ? 2 : 1);
        if (!connected)
            device->setCncPortStatus(HYL_CONN_LOST);
        ModalDriver modals;
        modals.answer(yes ? QMessageBox::Yes : QMessageBox::No);
        const CFormDevEpoch::TriggerList program{bandTrigger(0, 50, 1000, 100),
                                                 bandTrigger(1, 60, 1100, 101)};

        // The return value says whether the set went out: false both for a lost connection and for
        // a declined question.
        QCOMPARE(t.tab->handleEpochToDev(program), sent);

        // Without a connection no box was opened, so the test ends here and does not go on to read
        // the first seen one.
        if (!connected) {
            QCOMPARE(modals.count(), 0);
            QVERIFY(t.p.barShows(QStringLiteral("Device isn't connected."), 3));
            return;
        }
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen()[0].title, QStringLiteral("Confirm setting configured triggers into Hydrel!"));
        QCOMPARE(
            modals.seen()[0].text,
            array
                ? QStringLiteral("Do you really want to set up all configured triggers from program into the "
                                 "all device's array?")
                : QStringLiteral("Do you really want to set up all configured triggers from program into "
                                 "device ")
                      + QString::fromStdString(device->friendlyName()) + QLatin1Char('?'));
        QCOMPARE(t.p.sent.isEmpty(), !sent);
        if (sent) {
            QCOMPARE(t.p.sent[0].id, device->deviceId()); // the primary first in an array
            QCOMPARE(t.p.sent[0].triggers.size(), size_t(2));
            // Once confirmed, the program's triggers also fill the tab, so it shows what was sent.
            // After a refusal the rows keep what they had, here nothing.
            QCOMPARE(t.thresholds(), QList<int>({100, 101, 0, 0, 0}));
        } else {
            QCOMPARE(t.thresholds(), QList<int>({0, 0, 0, 0, 0}));
        }
    }

    // "Device Triggers Data edited" only for trigger data that arrived and was not shown yet, in a live
    // job; the next showing of the current tab says the new data is there.
    void clearViewAndShowReportUnshownTriggerData_data()
    {
        // Ready and paused count as live here and pending does not. The running row has no new
        // data, which shows that the state alone does not bring the message.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("newData");
        QTest::addColumn<QString>("message");
        QTest::newRow("ready, new data") << int(TarnJobStateReady) << true << "Device Triggers Data edited";
        QTest::newRow("paused, new data") << int(TarnJobStatePaused) << true << "Device Triggers Data edited";
        QTest::newRow("running, nothing new") << int(TarnJobStateRunning) << false << "";
        QTest::newRow("pending, new data") << int(TarnJobStatePending) << true << "";
    }
    void clearViewAndShowReportUnshownTriggerData()
    {
        QFETCH(int, state);
        QFETCH(bool, newData);
        QFETCH(QString, message);
        EpochTab t;
        auto device = t.showOne();
        t.fill(1, 100, 2000, 120);
        // Stands for trigger data arriving while the device is already on show: the tab notes it
        // as unshown until the next showDevice().
        if (newData)
            t.tab->handleTriggersUpdated(device->deviceId());
        TarnJobControllerTestAccess::setState(*t.p.ctrl, TarnJobCtrlState(state));

        t.tab->clearView();
        QVERIFY(t.buttonsDisabled());
        QVERIFY(!GuiRender::child<QGroupBox>(*t.tab, "grbEpochs")->isEnabled());
        QCOMPARE(t.thresholds(), QList<int>({0, 0, 0, 0, 0}));
        QCOMPARE(t.p.bar.currentMessage(), message);
        if (!message.isEmpty())
            QCOMPARE(t.p.bar.styleSheet(), t.p.barLevelStyle(0));

        // Removes the message of clearView(), so the next check sees what showDevice() itself
        // reports.
        t.p.bar.clearMessage();
        t.tab->showDevice(device, true);
        // This message depends on the unshown data alone: the pending row, which was silent on
        // clearing, gets it as well.
        QCOMPARE(t.p.bar.currentMessage(),
                 newData ? QStringLiteral("New triggers data is displayed.") : QString());
        QVERIFY(t.buttonsEnabled());
        // The controller goes back to pending before the fixture is torn down, so that its
        // destruction does not start from a live job.
        TarnJobControllerTestAccess::setState(*t.p.ctrl, TarnJobStatePending);
    }
};

// Supplies main() with an application object and runs the slots of the class. The moc file has to
// be included below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestDevEpochTab)
#include "tst_devepochtab.moc"
