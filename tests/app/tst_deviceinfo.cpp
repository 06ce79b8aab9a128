/*
 * Tests the HTML panels that describe a device and the tab widget that shows them. The panel tests
 * fill device objects with fixed values, call the static builders of CModelDeviceSettings and
 * compare the strings they return. The tab test builds a page around one connected device, feeds
 * it values, renders it in each theme, then drives it with trigger and status events. The builders
 * read the global colorTheme, so a test that changes it has to put it back to 1, the value the
 * fixed rows expect.
 */
#include <QtTest>

#include <QLabel>
#include <QTableView>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDeviceInfo.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/DevicePanelForms.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/DevicePanelFixture.h"
#include "support/GuiRender.h"
#include "support/TarnJobControllerTestAccess.h"
#include "support/TimeZoneScope.h"

using Access = TarnJobControllerTestAccess;

namespace {

// Attribute text handed to the builders, which place it inside the opening p tag of a panel.
// Expected strings embed the same constant, so it can change without touching the rows.
const QString kStyle = QStringLiteral("style=\"color: black; font-size: 14px; \"");

// Makes a device that the tab accepts. The port status matters: the tab test overrides it to get a
// device that showDevice ignores.
std::shared_ptr<HylDevice> connectedDevice(uint16_t serial, HylDeviceType type = HYL_DEV_HYDREL_HF)
{
    auto d = HylDevice::createDevice(type);
    d->setSerial(serial);
    d->setCncPortStatus(HYL_CONN_CONNECTED);
    d->setNetStat(HylNetworkStatus(0));
    return d;
}

// The number counts from 0 while the panel prints it from 1, so trigger(0, ...) appears as cell
// "1".
std::shared_ptr<HylTrigger_5_6> trigger(int number, bool enabled, int regime)
{
    auto t = std::make_shared<HylTrigger_5_6>();
    t->setTrigNum(uint8_t(number));
    t->setEnabled(enabled ? 1 : 0);
    t->setStatus(TrigRegime(regime));
    return t;
}

// Builds the expected style with the program's own function. The trigger row therefore checks
// which colour, size and background each number receives, not how the style text is spelled.
QString cell(const QString &rgb, int px, bool background)
{
    return CModelDeviceSettings::triggerNumberStyle(QStringLiteral("#b9bdbd"), rgb, px, background);
}

// Feeds a head record through procStreamData, the way stream data enters the device, with the
// other three payload parts left null. Values are raw integers; the panel scales them for display.
void setHeading(HylDevice &d, int16_t ax, int16_t mx)
{
    auto *record = new stHEADING_CHUNK_V0;
    record->sAccelX = ax;
    record->sAccelY = 2;
    record->sAccelZ = -3;
    record->sMagX = mx;
    record->sMagY = 0;
    record->sMagZ = 7;
    d.procStreamData(HylStatusDataPayload(nullptr, std::make_shared<HylStreamHeadStatusChunkV0>(record),
                                          nullptr, nullptr));
}

// The Device Settings page as far as the tab needs it: the device panel with one connected device,
// selected.
struct Page : DevicePanelFixture
{
    std::shared_ptr<HylDevice> device;
    // Declared in the derived struct, so it is destroyed before the fixture base that holds the
    // ctrl it was given.
    std::unique_ptr<CFormDeviceInfo> tab;

    // The base is initialised first and copies d into its list; only then is d moved into the
    // device member. Both refer to the same object, so values set through device reach the panel.
    explicit Page(std::shared_ptr<HylDevice> d = connectedDevice(1234))
        : DevicePanelFixture({d})
        , device(std::move(d))
    {
        // No parent widget is given, which leaves the unique_ptr as the tab's sole owner.
        tab = std::make_unique<CFormDeviceInfo>(nullptr, ctrl, settings);
    }
    Ui_CFormDeviceInfo *ui() const { return tab->form(); }
};

} // namespace

class TestDeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test function. The fixed rows expect the colours of theme
    // 1.
    void initTestCase()
    {
        registerStreamMetaTypes();
        colorTheme = 1;
    }

    // Every panel of fixed device records, byte for byte.
    void panels_data()
    {
        // The panel column selects the branch in panels() that prepares the device and calls the
        // builder; html is the complete expected result.
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("html");
        // Time 0 is midnight UTC, and New York is five hours behind in winter, hence 19:00 on the
        // previous day.
        QTest::newRow("time at 0, New York")
            << "time"
            << "<p style=\"background-color: rgba(90, 107, 219, 0.9); color: white; font-size: 16px; "
               "\"><l>Device "
               "Time:</l> 1970-01-01 00:00:00 (UTC); <l> 1969-12-31 19:00:00 (EST)</l></p>";
        // Shows the scaling of raw values: acceleration is divided by 1000, so 1000 gives 1 and -3
        // gives -0.003, while magnetometer values are multiplied by 100, so -5 gives -500 and 7
        // gives 700.
        QTest::newRow("head status")
            << "head"
            << "<p/><p " + kStyle
                   + "><u><b>Accelerometer and Magnetometer</b></u><br>Accelerometer: 1; 0.002; -0.003<br>"
                     "Magnetometer: -500; 0; 700<br></p>";
        // The sync and time source texts come from HylUtil, so this row checks that the panel uses
        // them, not their wording.
        QTest::newRow("status, discharging")
            << "status"
            << "<p " + kStyle
                   + "><u><b>Status</b></u><br>Battery: 87% (Discharging)<br>(External Power is "
                     "disconnected.)<br>"
                     "Temperature: 12.5 C<br>Rel. Humidity: 41.25%<br>Time Sync: "
                   + QString::fromStdString(HylUtil::syncStatusStr(HylSyncStatus(5))) + "<br>Time Source: "
                   + QString::fromStdString(HylUtil::timeSrcString(HylTimeSource(1))) + "<br></p>";
        // Device strings must appear as text, not as markup. The "%2" in the firmware string would
        // be taken for a placeholder if the panel were filled by chained QString::arg calls.
        QTest::newRow("properties, markup escaped")
            << "properties"
            << "<p " + kStyle
                   + "><u><b>Properties</b></u><br>Model: &lt;img src=x&gt;<br>Build Date: Jan &amp; Feb<br>"
                     "Firmware Release: %2 1.2<br>Hardware Release: 3<br>Sensitivity: -170.5 dBV re µPa<br>"
                     "Spectrum Reference Level: -160 dBV<br></p>";
        // Mode 3 has no name and falls back to "Unknown"; the tab test covers mode 2,
        // "Manual/Static". Addresses are passed as 32-bit numbers with the first octet in the
        // highest byte, so 0xC0 prints as 192.
        QTest::newRow("network, mode 3")
            << "network"
            << "<p " + kStyle
                   + "><u><b>Network Configuration:</b></u><br>IP Address: 192.168.1.20<br>MAC Address: "
                     "0a:1b:2c:3d:4e:5f<br>Subnet: 255.255.255.0<br>Gateway: 192.168.1.1<br>Address Mode: "
                     "Unknown<br></p>";
        const QString on = "style=\"color: rgb(0, 165, 0); font-size: 14px; font-weight: bold;\"";
        const QString off = "style=\"color: rgb(70, 77, 77); font-size: 14px; font-weight: bold;\"";
        // The frequency shown is the sample rate divided by 2.5: 64000 gives 25,600 and 1024000
        // gives 409,600. Log mode 2 reads "On, Epoch" and mode 0 "Off", and a recording that is
        // off still lists its rates.
        QTest::newRow("recording, epoch and off")
            << "recording"
            << "<p/><p " + kStyle + "><u><b>Recording Status</b></u><br>Record <b>WAV</b>: <span " + on
                   + ">On, Epoch</span> (<span " + on
                   + ">25,600</span> Hz)<br>Gives 64,000 Samples/second<br>" + "Record <b>FFT</b>: <span "
                   + off + ">Off</span> (<span " + off
                   + ">409,600</span>  Hz)<br>Gives 1.024E+06 Samples/second<br></p>";
        // Five cells appear although two triggers are passed. Missing numbers look the same as the
        // disabled trigger 3, shown as "4". Font size 0 falls back to 10, and the empty title
        // gives the "Epoch" heading.
        QTest::newRow("triggers 0 green, 3 disabled, font 0")
            << "triggers"
            << "<p " + kStyle + "><u><b>Epoch</b></u><br><span " + cell("3, 252, 3", 10, true)
                   + ">1</span><span " + cell("179, 179, 179", 10, false) + ">2</span><span "
                   + cell("179, 179, 179", 10, false) + ">3</span><span " + cell("179, 179, 179", 10, false)
                   + ">4</span><span " + cell("179, 179, 179", 10, false) + ">5</span></p>";
        // HOST, M1 and M2 are placeholders that panels() replaces with the devices' friendly names
        // before comparing.
        QTest::newRow("array host, two members")
            << "array"
            << "<p " + kStyle + "><u><b>Host Device: </b></u><br>HOST<br></p><p " + kStyle
                   + "><u><b>Array's Device: </b></u><br><u>1. M1</u><br><u>2. M2</u><br>";
    }
    void panels()
    {
        QFETCH(QString, panel);
        QFETCH(QString, html);
        auto d = connectedDevice(1234);
        QString got;
        if (panel == "time") {
            // The zone must stay in force until deviceTimeHtml has run, because the local time is
            // worked out there.
            const TimeZoneScope zone("America/New_York");
            d->setTimeUtc(0);
            got = CModelDeviceSettings::deviceTimeHtml(d);
        } else if (panel == "head") {
            setHeading(*d, 1000, -5);
            got = CModelDeviceSettings::headStatusHtml(d, kStyle);
        } else if (panel == "status") {
            d->setBattPercent(87);
            d->setBattStat(HylBattStatus(2));
            d->setTemperature(12.5f);
            d->setHumidity(41.25f);
            d->setSyncStatus(HylSyncStatus(5));
            d->setSysTimeStatus(HylTimeSource(1));
            got = CModelDeviceSettings::statusHtml(d, kStyle);
        } else if (panel == "properties") {
            d->setModelString("<img src=x>");
            d->setBuildDate("Jan & Feb");
            d->setFirmwareRel("%2 1.2");
            d->setHardwareRev(3);
            d->setSensitivity(-170.5f);
            HylJobSettings s;
            s.setFftRef(-160);
            d->setJobSettings(s);
            got = CModelDeviceSettings::propertiesHtml(d, kStyle);
        } else if (panel == "network") {
            const uint8_t mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
            d->setNetHostInfo(KvlNetHostInfo(0xC0A80114, 0xFFFFFF00, 0xC0A80101, 0, mac, 3));
            got = CModelDeviceSettings::netConfigHtml(d, kStyle);
        } else if (panel == "recording") {
            HylJobSettings s;
            s.setWavRate(SampRate(64000));
            s.setWavLogMode(HylLogMode(2));
            s.setFftRate(SampRate(1024000));
            s.setFftLogMode(HylLogMode(0));
            d->setJobSettings(s);
            got = CModelDeviceSettings::recordingStatusHtml(d, kStyle);
        } else if (panel == "triggers") {
            got = CModelDeviceSettings::triggersStatusHtml({trigger(0, true, 2), trigger(3, false, 2)},
                                                           kStyle, QString(), 0, false);
        } else if (panel == "array") {
            // The member list is reached through QvrDevice, while createDevice returns the base
            // type.
            auto array = std::dynamic_pointer_cast<QvrDevice>(HylDevice::createDevice(HYL_DEV_QVR));
            array->setSerial(900);
            for (int i = 1; i <= 2; ++i) {
                auto member = HylDevice::createDevice(HYL_DEV_PELLOW);
                member->setSerial(uint16_t(i));
                member->setAlias("ARRAYMEMBER" + std::to_string(i));
                array->devList()->push_back(member);
            }
            got = CModelDeviceSettings::hostArrayHtml(array, kStyle);
            const auto name = [](const std::shared_ptr<HylDevice> &dev) {
                return QString::fromStdString(dev->friendlyName()).toHtmlEscaped();
            };
            // Replacement is case sensitive, so the heading "Host Device" stays intact. The calls
            // run in turn over text already filled in, so a name containing a later placeholder
            // would be altered too.
            html.replace("HOST", name(array))
                .replace("M1", name(array->devList()->at(0)))
                .replace("M2", name(array->devList()->at(1)));
        }
        // A panel name that matches no branch leaves got empty, and the row fails here.
        QCOMPARE(got, html);
    }

    // The legend and a title in place of the heading; the dark theme's recording colours.
    void triggerLegendAndDarkColours()
    {
        const QString html = CModelDeviceSettings::triggersStatusHtml({}, kStyle, "<b>T</b>", 12, true);
        QVERIFY(html.startsWith("<p " + kStyle + "><b>T</b><span "));
        QVERIFY(html.endsWith("<p style=\"margin:0px;\"><span style=\"font-size:10pt; font-weight:700;"
                              "color:#bebebe;\">Trigger Disabled</span></p>"));
        // This paragraph style belongs to the legend lines; the trigger cells are spans. The count
        // thus gives five legend entries, the last being "Trigger Disabled".
        QCOMPARE(html.count("<p style=\"margin:0px;\">"), 5);
        colorTheme = 2;
        auto d = connectedDevice(5);
        const QString dark = CModelDeviceSettings::recordingStatusHtml(d, kStyle);
        // Restored before the checks, since a failing QVERIFY returns from the function at once
        // and would leave the dark theme set for later tests.
        colorTheme = 1;
        QVERIFY(dark.contains("color: #adcccc;"));
        QVERIFY(!dark.contains("rgb(70, 77, 77)"));
    }

    // What the tab shows of a connected device, in both themes; an unconnected device changes nothing.
    void tabShowsDevice_data() { GuiRender::addThemeRows(); }
    void tabShowsDevice()
    {
        QFETCH(int, theme);
        // Translates the row's theme into the program's own value, before the page is built.
        colorTheme = theme == int(GuiRender::Theme::Dark) ? 2 : 1;
        Page p;
        GuiRender::pinStyleAndFont();
        GuiRender::applyProgramTheme(p.tab.get(), GuiRender::Theme(theme));
        p.device->setTimeUtc(1741953600);
        p.device->setModelString("HF-1");
        const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
        p.device->setNetHostInfo(KvlNetHostInfo(0x7F000005, 0xFF000000, 0x7F000001, 0, mac, 2));
        // Covers regimes 2, 1, 0 and 3 enabled, plus one disabled trigger, so the rendered label
        // has each regime colour to draw.
        p.device->setTriggers({trigger(0, true, 2), trigger(1, true, 1), trigger(2, true, 0),
                               trigger(3, true, 3), trigger(4, false, 0)});
        setHeading(*p.device, 1000, -5);

        // Nothing is shown before a device's values arrive: no placeholder names.
        for (const QLabel *label : p.tab->findChildren<QLabel *>())
            QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName()));

        auto stranger = connectedDevice(77);
        // Replaces the connected status from the helper, so showDevice must leave the labels
        // empty. The same device later supplies a foreign device id.
        stranger->setCncPortStatus(HylPortConnStatus(2));
        p.tab->showDevice(stranger);
        QVERIFY(p.ui()->lblDeviceTime->text().isEmpty());

        p.tab->showDevice(p.device);
        // Matches the UTC part of the text, so the result does not depend on the time zone of the
        // machine.
        QVERIFY(p.ui()->lblDeviceTime->text().contains("2025-03-14 12:00:00"));
        QVERIFY(p.ui()->lblDeviceProps->text().contains("Model: HF-1"));
        QVERIFY(p.ui()->lblDeviceNetCfg->text().contains("Manual/Static"));
        // Recording off in the theme's off colour.
        QVERIFY(p.ui()->lblRecordStatus->text().contains(
            theme == int(GuiRender::Theme::Dark) ? "#adcccc" : "rgb(70, 77, 77)"));
        QVERIFY(p.ui()->lblHeadStatus->text().contains("Magnetometer: -500; 0; 700"));
        // An empty title, size 14 and the legend are what the tab must pass. The content itself is
        // covered by the panel rows.
        QCOMPARE(p.ui()->lblEpoch->text(),
                 CModelDeviceSettings::triggersStatusHtml(p.device->triggers(), p.tab->textStyle(), QString(),
                                                          14, true));
        const QImage image = GuiRender::render(
            p.tab.get(), QStringLiteral("CFormDeviceInfo-") + GuiRender::themeName(GuiRender::Theme(theme)));
        QVERIFY(!GuiRender::isBlank(image));
        // The panels' text stands out in both looks; the trigger legend keeps its regime colours and the
        // device time its fixed white on blue.
        const QStringList fixedColours{QStringLiteral("lblEpoch"), QStringLiteral("lblDeviceTime")};
        const QStringList poor = GuiRender::poorContrast(image, p.tab.get(), fixedColours);
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));
        // The trigger numbers in their regime colours: green, blue, grey, yellow.
        const QRect epoch(p.ui()->lblEpoch->mapTo(p.tab.get(), QPoint(0, 0)), p.ui()->lblEpoch->size());
        for (const QColor &c :
             {QColor(3, 252, 3), QColor(0, 0, 255), QColor(125, 125, 125), QColor(255, 204, 0)})
            QVERIFY2(GuiRender::holdsColour(image, epoch, c), qPrintable(c.name()));
        QCOMPARE(p.tab->textStyle().contains(theme == int(GuiRender::Theme::Dark) ? "white" : "black"), true);

        // A trigger event of the device refreshes its panel; one of the program or another device does not.
        p.ui()->lblEpoch->clear();
        // Carries the shown device's own id, so the trigger type 0 alone accounts for the event
        // being ignored. The label was cleared first, so any text afterwards proves a refresh.
        SActiveTrigger program;
        program.devId = p.device->deviceId();
        program.trigType = TrigType(0);
        p.tab->handleTrigActive(program);
        QVERIFY(p.ui()->lblEpoch->text().isEmpty());
        SActiveTrigger own = program;
        own.trigType = TrigType(1);
        // Sent through the controller's signal instead of a direct call, which also checks that
        // the tab is connected to it. The next line expects the text at once, so the slot has to
        // run during the emit.
        emit p.ctrl->signalTrigActive(own);
        QVERIFY(!p.ui()->lblEpoch->text().isEmpty());
        p.ui()->lblEpoch->clear();
        p.tab->handleStatusData(stranger->deviceId());
        QVERIFY(p.ui()->lblEpoch->text().isEmpty());
        p.tab->handleStatusData(p.device->deviceId());
        QVERIFY(!p.ui()->lblEpoch->text().isEmpty());
        p.tab->clearView();
        QVERIFY(p.ui()->lblDeviceNetCfg->text().isEmpty());
        // Undoes the program-wide look applied for this row, so that the next one starts without
        // it.
        GuiRender::clearProgramSheet();
        colorTheme = 1;
    }
};

// With widgets in use this macro creates a QApplication, which the tab needs. The moc file is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
