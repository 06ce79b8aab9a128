/*
 * Drives a sample-rate combo box and a device table model as a form would, and compares texts,
 * signals and painted pixels with fixed values. Devices enter the table as shared pointers; a
 * proxy turns the table into a one-column list, and a delegate paints the rows of that list as
 * cards. Signal spies are attached before the first change and their counts run on through a test,
 * so a step added in the middle shifts the numbers checked after it.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QListView>
#include <QTableView>

#include <memory>

#include "qtgui/widgets/HylStatusTable.h"
#include "qtgui/widgets/SampleRateSelector.h"
#include "support/GuiRender.h"

using GuiRender::Theme;

namespace {

using DevPtr = std::shared_ptr<HylDevice>;

// The table is handed the same pointer the caller keeps, so a test can later compare identity or
// change the device behind the table. The serial is cut to 16 bits.
DevPtr makeDevice(int type, int serial)
{
    auto dev = std::make_shared<HylDevice>(HylDeviceType(type));
    dev->setSerial(uint16_t(serial));
    return dev;
}

QStringList entries(const QComboBox &box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

} // namespace

// Sample-rate selector and the device status table with its list proxy and card delegate.
class TestStatusTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("qtgui_tst_statustable")); }

    // ---- sample-rate selector ----

    void selectorLists()
    {
        SampleRateSelector selector; // as a form builds it
        QSignalSpy changed(&selector, &SampleRateSelector::rateChanged);
        QCOMPARE(selector.minRate(), SampRate(1000));
        QCOMPARE(selector.maxRate(), SampRate(512000));
        QCOMPARE(selector.hylDevType(), HYL_DEV_HYDREL_HF);
        const QStringList ordinary = entries(selector);
        QCOMPARE(ordinary.size(), 10);
        // The texts put a bandwidth of 0.4 times the rate before the rate itself: 1000 * 0.4 = 400
        // Hz and 512000 * 0.4 = 204.8 kHz.
        QCOMPARE(ordinary.first(), QStringLiteral("400 Hz (1 kS/s)"));
        QCOMPARE(ordinary.last(), QStringLiteral("204.8 kHz (512 kS/s)"));
        QCOMPARE(selector.currentIndex(), 0);
        QCOMPARE(selector.sampleRate(), SampRate(1000));

        selector.setHylDevType(HYL_DEV_QVR);
        QCOMPARE(selector.count(), 11);
        QCOMPARE(selector.itemText(10), QStringLiteral("192 kHz (480 kS/s)"));
        QCOMPARE(selector.itemText(6), QStringLiteral("19.2 kHz (48 kS/s)"));
        // Index 4 is the witness: a rebuilt list starts again at 0, so setting the same type twice
        // must leave 4 standing.
        selector.setCurrentIndex(4);
        selector.setHylDevType(HYL_DEV_QVR);
        QCOMPARE(selector.currentIndex(), 4); // not rebuilt
        QCOMPARE(changed.count(), 0);

        selector.setHylDevType(HYL_DEV_PELLOW);
        QCOMPARE(selector.currentIndex(), 0); // another type, though the same table: rebuilt
        QCOMPARE(changed.count(), 0);
        selector.setSampleRate(SampRate(120000));
        QCOMPARE(selector.currentText(), QStringLiteral("48 kHz (120 kS/s)"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<SampRate>(), SampRate(120000));
        // 512000 belongs to the ordinary table and is absent from this one. An unlisted rate
        // leaves the selection and the spy as they were, whereas a listed rate emits even if it is
        // already current.
        selector.setSampleRate(SampRate(512000));
        QCOMPARE(selector.sampleRate(), SampRate(120000));
        QCOMPARE(changed.count(), 1);
        selector.setSampleRate(SampRate(120000));
        QCOMPARE(changed.count(), 2);

        selector.setSampleRate(SampRate(96000));
        // bandwidth() is half the rate, 96000 / 2 = 48000, and differs from the bandwidth in the
        // text, 96000 * 0.4 = 38.4 kHz.
        QCOMPARE(selector.bandwidth(), SpectrumBw(48000));
        QCOMPARE(selector.currentText(), QStringLiteral("38.4 kHz (96 kS/s)"));

        // The user's activation emits, also for the entry already current.
        changed.clear();
        // QComboBox emits activated when a user picks an entry, so emitting it by hand plays the
        // user's part. setCurrentIndex from code does not emit it, hence the count stays 1 below.
        emit selector.activated(selector.currentIndex());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<SampRate>(), SampRate(96000));
        selector.setCurrentIndex(1);
        QCOMPARE(changed.count(), 1);
    }

    void selectorBounds()
    {
        SampleRateSelector selector(nullptr, SampRate(1000), SampRate(512000));
        // The lower bound is inclusive: 16000 stays, and the four rates below it leave the list,
        // 10 - 4 = 6.
        selector.setMinRate(SampRate(16000));
        const QStringList listed = entries(selector);
        QCOMPARE(listed.size(), 6);
        QCOMPARE(listed.first(), QStringLiteral("6400 Hz (16 kS/s)"));
        QCOMPARE(selector.itemData(1).toInt(), 32000);
        QCOMPARE(selector.sampleRate(), SampRate(16000));
        // A maximum of 8000 below the minimum of 16000 lets no rate through. Without a current
        // entry both getters answer 0.
        selector.setMaxRate(SampRate(8000));
        QCOMPARE(selector.count(), 0);
        QCOMPARE(selector.sampleRate(), SampRate(0));
        QCOMPARE(selector.bandwidth(), SpectrumBw(0));
    }

    void bandwidthTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<uint>("rate");
        QTest::addColumn<QString>("name");
        QTest::newRow("K rate on Pellow") << 15 << 48000u << "19.2 kHz";
        QTest::newRow("K rate on Hydrel HF has no entry") << 5 << 48000u << "";
        QTest::newRow("ordinary rate") << 5 << 512000u << "204.8 kHz";
        QTest::newRow("ordinary rate on QVR has no entry") << 16 << 512000u << "";
        QTest::newRow("rate a device made up") << 7 << 12345u << "";
        // Type 17 follows directly on QVR's 16 and still gets the ordinary table, so the K types
        // are not simply "15 and up". 64000 * 0.4 = 25.6 kHz.
        QTest::newRow("type 17 uses the ordinary table") << 17 << 64000u << "25.6 kHz";
    }
    void bandwidthTexts()
    {
        QFETCH(int, type);
        QFETCH(uint, rate);
        QFETCH(QString, name);
        QCOMPARE(SampleRateSelector::bandwidthString(SampRate(rate), HylDeviceType(type)), name);
        SampleRateSelector selector;
        selector.setHylDevType(HylDeviceType(type));
        QCOMPARE(selector.bandwidthString(SampRate(rate)), name);
        QCOMPARE(selector.rateString(SampRate(rate)).isEmpty(), name.isEmpty());
        QCOMPARE(selector.rateString(99), QString());
        // A SpectrumBw is looked up as half a rate: 24000 stands for 48000, which the K table
        // lists and the ordinary one lacks.
        QCOMPARE(selector.rateString(SpectrumBw(24000)), SampleRateSelector::isKType(HylDeviceType(type))
                                                             ? QStringLiteral("19.2 kHz (48 kS/s)")
                                                             : QString());
    }

    void selectorRenders_data() { GuiRender::addThemeRows(); }
    void selectorRenders()
    {
        QFETCH(int, theme);
        QWidget host;
        auto *selector = new SampleRateSelector(&host);
        // The type goes first: it selects the table that lists 120000, and a later change of type
        // would put the index back to 0.
        selector->setHylDevType(HYL_DEV_QVR);
        selector->setSampleRate(SampRate(120000));
        selector->move(10, 10);
        selector->resize(220, selector->sizeHint().height());
        host.resize(240, 50);
        GuiRender::applyTheme(&host, Theme(theme));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage image = GuiRender::render(
            &host, QStringLiteral("SampleRateSelector-%1").arg(GuiRender::themeName(Theme(theme))));
        QVERIFY(!image.isNull());
        QVERIFY(selector->isEnabled());
        QCOMPARE(selector->currentText(), QStringLiteral("48 kHz (120 kS/s)"));
    }

    // ---- status table ----

    void tableRowsAndNotices()
    {
        HylStatusTable table;
        HylStatListProxyModel proxy;
        proxy.setSourceModel(&table);
        // The testers listen from here on and check the models' changes against the rules of
        // QAbstractItemModel; in QtTest mode a breach fails this test. They must exist before the
        // first change to see it.
        QAbstractItemModelTester direct(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester listed(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&table, &HylStatusTable::deviceListChanged);
        QSignalSpy cells(&table, &QAbstractItemModel::dataChanged);

        table.clearTable();
        QCOMPARE(changed.count(), 1);

        DevPtr a = makeDevice(HYL_DEV_HYDREL_HF, 7);
        table.addDevice(a);
        // Another object with the same type and serial is a duplicate: no row and no signal. The
        // count of 2 is the clear plus the first add.
        table.addDevice(makeDevice(HYL_DEV_HYDREL_HF, 7));
        QCOMPARE(table.numDevices(), 1);
        QCOMPARE(changed.count(), 2);
        DevPtr b = makeDevice(HYL_DEV_HYDREL_AF, 7);
        table.addDevice(b);
        table.addDevice(makeDevice(HYL_DEV_QVR, 16));
        QCOMPARE(table.numDevices(), 3);
        QCOMPARE(proxy.rowCount(), 3);
        QCOMPARE(proxy.columnCount(), 1);
        QCOMPARE(proxy.index(1, 0).data().toString(), QStringLiteral("Hydrel AF #7"));
        for (int r = 0; r < 3; ++r)
            QCOMPARE(proxy.index(r, 0).data(Qt::UserRole + 1).value<HylDevice>().deviceId(),
                     table.deviceList().at(r)->deviceId());

        HylDevice stranger(HYL_DEV_HYDREL_HF);
        stranger.setSerial(99);
        // An id the table does not hold is ignored by both calls: no row is added and no
        // dataChanged goes out.
        table.updateDevice(stranger);
        table.deviceUpdated(stranger.deviceId());
        QCOMPARE(cells.count(), 0);
        QCOMPARE(table.numDevices(), 3);

        HylDevice fresh(HYL_DEV_HYDREL_AF);
        fresh.setSerial(7);
        fresh.setModelString("AF-2");
        // The new content goes into the object the table already holds, which is why b, the
        // caller's pointer to it, shows the new model. One dataChanged covers row 1 from column 0
        // to 10.
        table.updateDevice(fresh);
        QCOMPARE(b->modelString(), std::string("AF-2"));
        QCOMPARE(cells.count(), 1);
        QCOMPARE(cells.at(0).at(0).toModelIndex(), table.index(1, 0));
        QCOMPARE(cells.at(0).at(1).toModelIndex(), table.index(1, 10));

        QVERIFY(table.containsDevice(HylDeviceId(HYL_DEV_QVR, 16)));
        // The lookup returns the very pointer added first. Column 9 leads to the device of its
        // row, while row 3 does not exist among three rows and yields null.
        QCOMPARE(table.device(7, HYL_DEV_HYDREL_HF), a);
        QCOMPARE(table.deviceAtIndex(table.index(1, 9)), b);
        QVERIFY(!table.deviceAtIndex(table.index(3, 0)));

        table.removeDevice(HylDeviceId(HYL_DEV_HYDREL_HF, 7));
        // Removing the same id twice counts once: 1 clear + 3 adds + 1 removal = 5, and the last
        // clear makes it 6.
        table.removeDevice(HylDeviceId(HYL_DEV_HYDREL_HF, 7));
        QCOMPARE(table.numDevices(), 2);
        QCOMPARE(changed.count(), 5);
        table.clearTable();
        QCOMPARE(proxy.rowCount(), 0);
        QCOMPARE(changed.count(), 6);
    }

    void tableValues()
    {
        HylStatusTable table;
        DevPtr dev = makeDevice(HYL_DEV_HYDREL_HF, 7);
        dev->setBattPercent(87);
        dev->setTemperature(21.456f);
        dev->setHumidity(100.0f);
        dev->setSensitivity(-171.5f);
        dev->setLinkType(HYL_LINK_USB);
        dev->setFirmwareRel("1.2.3");
        table.addDevice(dev);
        const QStringList headers{"Device", "Model", "Status", "Link",     "Sens",    "Temp",
                                  "Hum",    "Batt",  "Sync",   "Time Src", "Firmware"};
        QCOMPARE(table.columnCount(), 11);
        for (int c = 0; c < 11; ++c) {
            QCOMPARE(table.headerData(c, Qt::Horizontal).toString(), headers.at(c));
            // 0x84 is Qt::AlignVCenter (0x80) with Qt::AlignHCenter (0x04).
            QCOMPARE(table.data(table.index(0, c), Qt::TextAlignmentRole).toInt(), 0x84);
        }
        QCOMPARE(table.headerData(0, Qt::Vertical).toInt(), 0);
        QVERIFY(!table.headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());
        QCOMPARE(table.data(table.index(0, 7)).toString(), QStringLiteral("87%"));
        // One decimal, padded to at least four characters: 21.456 becomes 21.5, 100.0 runs to
        // five, and 5.3 below gets a leading blank.
        QCOMPARE(table.data(table.index(0, 5)).toString(), QStringLiteral("21.5"));
        QCOMPARE(table.data(table.index(0, 6)).toString(), QStringLiteral("100.0"));
        QCOMPARE(table.data(table.index(0, 3)).toString(), QStringLiteral("USB"));
        QCOMPARE(table.data(table.index(0, 10), Qt::EditRole).toString(), QStringLiteral("1.2.3"));
        QCOMPARE(table.data(table.index(0, 4)).typeId(), QMetaType::Float);
        QCOMPARE(table.data(table.index(0, 4)).toFloat(), -171.5f);
        QCOMPARE(table.data(table.index(0, 0), Qt::UserRole).value<HylDeviceId>(), dev->deviceId());
        QVERIFY(!table.data(table.index(0, 0), Qt::ToolTipRole).isValid());
        QVERIFY(!table.data(table.index(1, 0)).isValid());
        // No signal and no update call: the table reads the shared device at the moment data() is
        // called.
        dev->setTemperature(5.3f);
        QCOMPARE(table.data(table.index(0, 5)).toString(), QStringLiteral(" 5.3"));
    }

    void cardTexts_data()
    {
        QTest::addColumn<int>("aux");
        QTest::addColumn<QString>("mark");
        // The mark follows the value without its 0x20 bit: 0x22 leaves 2 and 0x20 leaves 0, both
        // (S); 0x03 and 0x21 leave 3 and 1, both (M); 0x24 leaves 4, which has no mark.
        QTest::newRow("0x02 sync in, rising") << 0x02 << "(S)";
        QTest::newRow("0x22 with wake") << 0x22 << "(S)";
        QTest::newRow("0x20 sync in, wake") << 0x20 << "(S)";
        QTest::newRow("0x03 sync out, rising") << 0x03 << "(M)";
        QTest::newRow("0x21 sync out, wake") << 0x21 << "(M)";
        QTest::newRow("4 disabled") << 4 << "";
        QTest::newRow("0x24 disabled, wake") << 0x24 << "";
    }
    void cardTexts()
    {
        QFETCH(int, aux);
        QFETCH(QString, mark);
        QCOMPARE(StatusItemDelegate::syncMark(AuxPinFunc(aux)), mark);

        HylDevice dev(HYL_DEV_HYDREL_HF);
        HylJobSettings settings;
        // Mode 1 is written as (L) and mode 0 as nothing, but the blank after it stays, hence two
        // blanks behind "FFT:". The rates give 32000 * 0.4 = 12.8 kHz and 4000 * 0.4 = 1600 Hz.
        settings.setWavLogMode(HylLogMode(1));
        settings.setFftLogMode(HylLogMode(0));
        settings.setWavRate(SampRate(32000));
        settings.setFftRate(SampRate(4000));
        dev.setJobSettings(settings);
        QCOMPARE(StatusItemDelegate::secondLine(dev), QStringLiteral("WAV: (L) 12.8 kHz  FFT:  1600 Hz"));
        settings.setFftLogMode(HylLogMode(2));
        settings.setWavRate(SampRate(48000)); // a K rate on an ordinary device: no name
        dev.setJobSettings(settings);
        QCOMPARE(StatusItemDelegate::secondLine(dev), QStringLiteral("WAV: (L)   FFT: (T) 1600 Hz"));
        // Job settings without rate or log tags still give a line.
        dev.setJobSettings(HylJobSettings());
        QVERIFY(StatusItemDelegate::secondLine(dev).startsWith(QStringLiteral("WAV:  ")));
        QCOMPARE(StatusItemDelegate::configIcon(2), QStringLiteral(":/img/Accepted_16px.png"));
        QVERIFY(StatusItemDelegate::configIcon(7).isEmpty());
    }

    void cardPainting_data() { GuiRender::addThemeRows(); }
    void cardPainting()
    {
        QFETCH(int, theme);
        // A plain blue image under the path configIcon(2) returns, so a blue pixel later proves
        // that the icon was drawn. Being static, it is registered once although the test runs for
        // each theme.
        static const bool icons
            = GuiRender::registerImage(QStringLiteral(":/img/Accepted_16px.png"), 16, 16, QColor(0, 0, 255));
        QVERIFY(icons);
        HylStatusTable table;
        HylStatListProxyModel proxy;
        proxy.setSourceModel(&table);
        DevPtr accepted = makeDevice(HYL_DEV_HYDREL_HF, 7);
        accepted->setConfigStat(HylJobConfigStatus(2));
        HylJobSettings settings;
        settings.setWavLogMode(HylLogMode(1));
        settings.setAuxFunc(AuxPinFunc(0x22));
        accepted->setJobSettings(settings);
        table.addDevice(accepted);
        table.addDevice(makeDevice(HYL_DEV_QVR, 16));

        QListView view;
        view.setModel(&proxy);
        // A view does not take ownership of its delegate; the parent given here deletes it.
        auto *delegate = new StatusItemDelegate(&view);
        view.setItemDelegate(delegate);
        view.resize(260, 120);
        GuiRender::applyTheme(&view, Theme(theme));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setCurrentIndex(proxy.index(1, 0));
        view.selectionModel()->select(proxy.index(1, 0), QItemSelectionModel::ClearAndSelect);
        const QImage image = GuiRender::render(
            &view, QStringLiteral("HylStatusTable-cards-%1").arg(GuiRender::themeName(Theme(theme))));
        QStyleOptionViewItem option;
        QCOMPARE(delegate->sizeHint(option, proxy.index(0, 0)), QSize(175, 30));

        const QColor windowText = view.palette().color(QPalette::Active, QPalette::WindowText);
        // visualRect() is in viewport coordinates while the image shows the whole view, so the
        // point is mapped before the pixel is read.
        const auto at = [&](int row, QPoint offset) {
            const QRect cell = view.visualRect(proxy.index(row, 0));
            return QColor(image.pixel(view.viewport()->mapTo(&view, cell.topLeft() + offset)));
        };
        // Unselected row: outlined box with the icon inside; selected row: filled box.
        QCOMPARE(at(0, QPoint(0, 15)), windowText);
        // The outline runs through x = 0 and x = 17, which leaves 16 columns between, the width of
        // the icon. Point (8, 3) lies inside the box but off the icon: empty in this row, filled
        // in the selected one.
        QCOMPARE(at(0, QPoint(17, 15)), windowText);
        QCOMPARE(at(0, QPoint(8, 14)), QColor(0, 0, 255));
        QVERIFY(at(0, QPoint(8, 3)) != windowText);
        QCOMPARE(at(1, QPoint(8, 3)), windowText);
        QCOMPARE(at(1, QPoint(8, 25)), windowText);
    }
};

QTEST_MAIN(TestStatusTable)
#include "tst_statustable.moc"
