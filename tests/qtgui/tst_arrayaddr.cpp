/*
 * Qt Test suite for editing an array's network addresses, covering the panel, the dialog around
 * it, the channel table's model and the table's cell delegate. The tests find widgets by object
 * name, drive them with simulated input or by emitting their signals, then read the result back
 * through the panel's getters, the dialog's address tags or the model's cells. Addresses are
 * compared as 32-bit integers, while table rows are compared as text so that numbering is checked
 * too. Each test builds its own widgets, so none depends on another having run first.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "qtgui/widgets/ArrayIpAddrDialog.h"
#include "qtgui/widgets/ArrayIpAddrPanel.h"
#include "qtgui/widgets/IpTblDelegate.h"
#include "qtgui/widgets/KvlIpAddrTblMdl.h"
#include "qtgui/widgets/KvlIpEdit.h"
#include "support/FirstOctetCases.h"
#include "support/GuiRender.h"

using GuiRender::Theme;

namespace {

// Expected values go through KvlIpAddr as well, so the tests never have to spell out the integer
// layout of an address.
uint32_t ip(const char *text)
{
    return KvlIpAddr(text).toInt();
}

template<typename T>
T *child(QWidget &parent, const char *name)
{
    return GuiRender::child<T>(parent, name);
}

QStringList shownAddresses(const KvlIpAddrTblMdl &model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows << model.index(r, 0).data().toString() + QLatin1Char(' ') + model.index(r, 1).data().toString();
    return rows;
}

} // namespace

// Array address editing: the controller's fields and their rules, the channel table with Add, Remove and
// Auto Config, and the dialog's address tags.
class TestArrayAddr : public QObject
{
    Q_OBJECT

private slots:
    // The mask passed here is the one firstOctetRule gives the panel before typing; the two must
    // stay equal for the expected masks to hold.
    void firstOctetRule_data() { FirstOctetCases::addRows(QStringLiteral("255.255.255.128")); }
    void firstOctetRule()
    {
        QFETCH(QString, first);
        QFETCH(QString, mask);
        QFETCH(bool, refused);
        ArrayIpAddrPanel panel;
        KvlNetHostInfo info(ip("172.16.0.9"));
        info.setSubnet(ip("255.255.255.128"));
        panel.setArrHostInfo(info);
        panel.show();
        // Keyboard focus needs an active window, so this wait has to come before the typing helper
        // runs.
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        FirstOctetCases::type(child<KvlIpEdit>(panel, "ipeIpAddr"), first);
        // The mask is checked both in the stored host info and in the visible field, because
        // either could change without the other.
        QCOMPARE(panel.netArrHostInfo().subnetMask().toInt(), ip(mask.toLatin1()));
        QCOMPARE(child<KvlIpEdit>(panel, "ipeSubnet")->ipAddress().toInt(), ip(mask.toLatin1()));
        QCOMPARE(child<QLabel>(panel, "lblErrorDisplay")->text(),
                 refused ? QStringLiteral("Please enter a value between 1 and 223, excluding 127.")
                         : QString());
    }

    void fieldRules()
    {
        ArrayIpAddrPanel panel;
        KvlNetHostInfo info(ip("10.1.0.1"));
        info.setSubnet(ip("255.255.0.0"));
        info.setGateway(ip("10.1.0.254"));
        panel.setArrHostInfo(info);
        auto *subnet = child<KvlIpEdit>(panel, "ipeSubnet");
        subnet->setIpAddress(KvlIpAddr("255.255.0.255"));
        emit subnet->editingFinished();
        QCOMPARE(child<QLabel>(panel, "lblErrorDisplay")->text(),
                 QStringLiteral("The subnet mask is not valid."));
        // A refused mask shows the error but leaves the last accepted mask in the host info.
        QCOMPARE(panel.netArrHostInfo().subnetMask().toInt(), ip("255.255.0.0"));

        auto *address = child<KvlIpEdit>(panel, "ipeIpAddr");
        address->setIpAddress(KvlIpAddr("10.1.0.2"));
        emit address->editingFinished();
        QCOMPARE(panel.netArrHostInfo().ipAddress().toInt(), ip("10.1.0.2"));
        // Accepting a good address also clears the message left by the refused mask.
        QCOMPARE(child<QLabel>(panel, "lblErrorDisplay")->text(), QString());

        auto *box = child<QCheckBox>(panel, "cbGatewayEnabled");
        // The gateway starts enabled here because the host info carries the nonzero gateway
        // 10.1.0.254. Unticking the box must empty the field, disable it and store 0.
        QVERIFY(panel.isGatewayEnabled());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!panel.isGatewayEnabled());
        QVERIFY(child<KvlIpEdit>(panel, "ipeGateway")->isEmpty());
        QVERIFY(!child<KvlIpEdit>(panel, "ipeGateway")->isEnabled());
        QCOMPARE(panel.netArrHostInfo().gateway().toInt(), 0u);
    }

    void addressTags()
    {
        ArrayIpAddrDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Array Network Configuration"));
        ArrayJobSettings in;
        in.setGtnAddress(ip("10.0.0.2"));
        in.setGtnSubnet(ip("255.0.0.0"));
        // A gateway tag that is present but 0 counts as switched off, so the tags read back below
        // have no gateway entry at all.
        in.setGtnGateway(0);
        in.setGtnDns(ip("10.0.0.1"));
        in.setAddrList({ip("10.0.0.3"), ip("10.0.0.4")});
        dialog.setAddressTags(in);
        ArrayIpAddrPanel *panel = dialog.panel();
        QVERIFY(!panel->isGatewayEnabled());
        QVERIFY(!child<KvlIpEdit>(*panel, "ipeGateway")->isEnabled());
        QVERIFY(panel->isDnsEnabled());
        // The dialog is never shown in this test, so isVisible() would be false for every widget;
        // isVisibleTo() tells whether the box itself is hidden within the panel.
        QVERIFY(!child<QCheckBox>(*panel, "cbDnsEnabled")->isVisibleTo(panel));

        const ArrayJobSettings out = dialog.getAddressTags();
        // Counting map entries tells a missing tag from one whose value is 0, which comparing
        // values could not do.
        QVERIFY(out.map().count(ARRAY_DNS));
        QVERIFY(!out.map().count(ARRAY_GATEWAY));
        QCOMPARE(out.gtnDns(), ip("10.0.0.1"));
        QCOMPARE(out.gtnAddress(), ip("10.0.0.2"));
        QCOMPARE(out.gtnSubnet(), ip("255.0.0.0"));
        QCOMPARE(out.addrList(), (std::vector<uint32_t>{ip("10.0.0.3"), ip("10.0.0.4")}));

        // Tags the settings lack show as 0.
        ArrayJobSettings bare;
        // The same dialog is reused on purpose: the mask, DNS and channel list from the first
        // settings must not survive the second call.
        bare.setGtnAddress(ip("10.0.0.9"));
        dialog.setAddressTags(bare);
        QCOMPARE(panel->netArrHostInfo().subnetMask().toInt(), 0u);
        QVERIFY(!panel->isDnsEnabled());
        QVERIFY(panel->chanAddrList().empty());
    }

    void autoConfig()
    {
        ArrayIpAddrDialog dialog;
        ArrayJobSettings in;
        in.setGtnGateway(ip("10.0.0.1"));
        in.setGtnDns(ip("10.0.0.1"));
        dialog.setAddressTags(in);
        QTest::mouseClick(child<QPushButton>(*dialog.panel(), "btnAuto"), Qt::LeftButton);
        const ArrayJobSettings out = dialog.getAddressTags();
        QCOMPARE(out.gtnAddress(), ip("192.168.101.10"));
        QCOMPARE(out.gtnSubnet(), ip("255.255.255.0"));
        QVERIFY(!out.map().count(ARRAY_GATEWAY));
        QVERIFY(!out.map().count(ARRAY_DNS));
        QCOMPARE(out.addrList(), (std::vector<uint32_t>{ip("192.168.101.11"), ip("192.168.101.12"),
                                                        ip("192.168.101.13"), ip("192.168.101.14")}));
    }

    void addOpensTheNewAddressForEditing()
    {
        ArrayIpAddrPanel panel;
        panel.show();
        // The test looks for the cell editor through the application's focus widget, which is only
        // set while a window is active.
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        auto *table = child<QTableView>(panel, "lvChanAddrs");
        QTest::mouseClick(child<QPushButton>(panel, "btnAddAddr"), Qt::LeftButton);
        // The cast relies on the table using KvlIpAddrTblMdl directly; putting a proxy model in
        // between would break it.
        QCOMPARE(shownAddresses(*static_cast<KvlIpAddrTblMdl *>(table->model())), QStringList{"1 0.0.0.0"});
        QCOMPARE(table->currentIndex(), table->model()->index(0, 1));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        // Item views parent their cell editors to the viewport, so this tells the new editor apart
        // from the panel's own address fields.
        QVERIFY(editor && editor->parent() == table->viewport());
        // Typing replaces the selected text; without the selection the digits would mix with the
        // initial 0.0.0.0.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("10.1.2.3"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits a Return on its next turn of the event loop.
        QTRY_COMPARE(panel.chanAddrList(), std::vector<uint32_t>{ip("10.1.2.3")});
        QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("10.1.2.3"));
    }

    void removeTakesTheCurrentRow()
    {
        ArrayIpAddrPanel panel;
        auto *table = child<QTableView>(panel, "lvChanAddrs");
        auto *remove = child<QPushButton>(panel, "btnRemoveAddr");
        panel.setChanAddrList(
            {ip("10.0.0.1"), ip("10.0.0.2"), ip("10.0.0.3"), ip("10.0.0.4"), ip("10.0.0.5")});
        // No row has been made current yet, so Remove must leave all five addresses alone.
        remove->click();
        QCOMPARE(panel.chanAddrList().size(), size_t(5));

        table->selectRow(3);
        remove->click();
        QCOMPARE(shownAddresses(*static_cast<KvlIpAddrTblMdl *>(table->model())),
                 QStringList({"1 10.0.0.1", "2 10.0.0.2", "3 10.0.0.3", "4 10.0.0.5"}));

        std::vector<uint32_t> many;
        for (uint32_t i = 0; i < 400; ++i)
            many.push_back(0x0A000000u + i);
        panel.setChanAddrList(many);
        // The same rule far down a long list: index 299 is channel 300, and the expected list
        // drops exactly that element.
        table->selectRow(299);
        remove->click();
        many.erase(many.begin() + 299);
        QCOMPARE(panel.chanAddrList(), many);
    }

    void model()
    {
        KvlIpAddrTblMdl model;
        {
            // The tester remembers a row's first column across row changes; the channel column numbers
            // rows, so it watches only the changes at the end of the list.
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model.setAddrList({ip("10.0.0.1"), ip("10.0.0.2")});
            model.addAddr(KvlIpAddr("10.0.0.3"));
            // The list holds three addresses, so inserting at 3 appends two blank rows, at indexes
            // 3 and 4.
            model.insertRows(3, 2);
            QVERIFY(model.setData(model.index(3, 1), QStringLiteral("192.168.0.7")));
            QVERIFY(model.setData(model.index(4, 1), QStringLiteral("no address")));
            // removeChan takes the channel number, which starts at 1, so 5 removes the row at
            // index 4.
            model.removeChan(5);
            model.setAddrList({ip("10.0.0.1"), ip("10.0.0.2"), ip("10.0.0.3"), ip("192.168.0.7")});
        }
        QCOMPARE(shownAddresses(model),
                 QStringList({"1 10.0.0.1", "2 10.0.0.2", "3 10.0.0.3", "4 192.168.0.7"}));
        // This insert lands in the middle and shifts later channel numbers, so it has to stay
        // outside the tester's scope above.
        model.insertRows(1, 1);
        QVERIFY(model.setData(model.index(1, 1), QStringLiteral("no address")));
        QCOMPARE(shownAddresses(model),
                 QStringList({"1 10.0.0.1", "2 0.0.0.0", "3 10.0.0.2", "4 10.0.0.3", "5 192.168.0.7"}));
        QVERIFY(!model.setData(model.index(1, 1), QStringLiteral("10.9.9.9"), Qt::DisplayRole));
        QVERIFY(!model.setData(model.index(1, 0), QStringLiteral("10.9.9.9")));
        QVERIFY(!model.setData(model.index(5, 1), QStringLiteral("10.9.9.9")));
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("0.0.0.0"));

        // 132 is Qt::AlignHCenter (4) plus Qt::AlignVCenter (128); the 1 expected for the address
        // column is Qt::AlignLeft.
        QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), 132);
        QCOMPARE(model.index(0, 1).data(Qt::TextAlignmentRole).toInt(), 1);
        QCOMPARE(model.index(0, 0).data(Qt::EditRole).toInt(), 1);
        QVERIFY(!model.index(0, 1).data(Qt::ToolTipRole).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Chan."));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Address"));
        QVERIFY(!model.headerData(1, Qt::Vertical).isValid());
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));

        // With five rows the valid channels are 1 to 5, so 0 and 6 are ignored.
        model.removeChan(0);
        model.removeChan(6);
        QCOMPARE(model.rowCount(), 5);
        model.removeChan(2);
        QCOMPARE(shownAddresses(model),
                 QStringList({"1 10.0.0.1", "2 10.0.0.2", "3 10.0.0.3", "4 192.168.0.7"}));
        model.setAddrList({});
        QCOMPARE(model.rowCount(), 0);
    }

    // Views, proxies and tests call the row operations directly: ranges outside the list are refused.
    void rowRangesOutsideTheListAreRefused_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("done");
        // The list has three entries, so row 1 with count 2 ends exactly at the end, while row 2
        // with count 2 reaches one too far.
        QTest::newRow("remove the tail") << false << 1 << 2 << true;
        QTest::newRow("remove past the end") << false << 2 << 2 << false;
        QTest::newRow("remove negative row") << false << -1 << 1 << false;
        QTest::newRow("remove none") << false << 0 << 0 << false;
        // 1 + INT_MAX does not fit in an int, so a range check that adds row and count would
        // overflow on this case.
        QTest::newRow("remove huge count") << false << 1 << INT_MAX << false;
        // Inserting at 3, the list's size, means appending and is allowed; 4 would leave a gap.
        QTest::newRow("insert at the end") << true << 3 << 1 << true;
        QTest::newRow("insert past the end") << true << 4 << 1 << false;
        QTest::newRow("insert negative") << true << -1 << 1 << false;
        QTest::newRow("insert none") << true << 0 << 0 << false;
    }
    void rowRangesOutsideTheListAreRefused()
    {
        QFETCH(bool, insert);
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(bool, done);
        KvlIpAddrTblMdl model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAddrList({1, 2, 3});
        QCOMPARE(insert ? model.insertRows(row, count) : model.removeRows(row, count), done);
        if (!done)
            QCOMPARE(model.addrList(), (std::vector<uint32_t>{1, 2, 3}));
        // Cells of this table have no child rows, so a valid parent is refused even when row and
        // count are fine.
        QVERIFY(!model.insertRows(0, 1, model.index(0, 0)));
    }

    void delegateEditsWithTheAddressField()
    {
        KvlIpAddrTblMdl model;
        model.setAddrList({ip("10.1.2.3")});
        IpTblDelegate delegate;
        QWidget host;
        QStyleOptionViewItem option;
        option.rect = QRect(3, 4, 150, 22);
        const QModelIndex cell = model.index(0, 1);
        // The editor becomes a child of host, which deletes it when the test ends.
        QWidget *editor = delegate.createEditor(&host, option, cell);
        auto *edit = qobject_cast<KvlIpEdit *>(editor);
        QVERIFY(edit);
        QCOMPARE(edit->parent(), &host);
        delegate.setEditorData(edit, cell);
        QCOMPARE(edit->ipAddress().toInt(), ip("10.1.2.3"));
        // Changing only the last octet, 3 to 99, shows that the other three came over from the
        // model and went back unchanged.
        edit->setOctet(KvlIpOctetFourth, 99);
        delegate.setModelData(edit, &model, cell);
        QCOMPARE(model.addrList(), std::vector<uint32_t>{ip("10.1.2.99")});
        delegate.updateEditorGeometry(edit, option, cell);
        QCOMPARE(edit->geometry(), option.rect);
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        ArrayIpAddrDialog dialog;
        // Auto Config fills the table, which gives the four rows counted at the end of this test.
        dialog.panel()->autoConfig();
        dialog.panel()->setError(QStringLiteral("The subnet mask is not valid."));
        GuiRender::applyTheme(&dialog, Theme(theme));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = GuiRender::render(
            &dialog, QStringLiteral("ArrayIpAddrDialog-%1").arg(GuiRender::themeName(Theme(theme))));
        QCOMPARE(image.size(), dialog.size());
        ArrayIpAddrPanel &panel = *dialog.panel();
        for (const char *name :
             {"gbIpDetails", "ipeIpAddr", "ipeSubnet", "ipeGateway", "cbGatewayEnabled", "lvChanAddrs",
              "btnAddAddr", "btnRemoveAddr", "btnAuto", "lblErrorDisplay"}) {
            // Looked up as plain QWidget, since the names belong to several widget types.
            QWidget *w = child<QWidget>(panel, name);
            QVERIFY2(w->isVisible(), name);
            // The corner is mapped into dialog coordinates, so a control pushed past the right or
            // bottom edge fails under its own name.
            QVERIFY2(dialog.rect().contains(w->mapTo(&dialog, w->rect().bottomRight())), name);
        }
        for (const char *name : {"lblDns", "ipeDnsServer", "cbDnsEnabled"})
            QVERIFY2(!child<QWidget>(panel, name)->isVisible(), name);
        QCOMPARE(child<QLabel>(panel, "lblErrorDisplay")->palette().color(QPalette::WindowText),
                 QColor(Qt::red));
        auto *buttons = child<QDialogButtonBox>(dialog, "buttonBox");
        QVERIFY(buttons->button(QDialogButtonBox::Ok) && buttons->button(QDialogButtonBox::Cancel));
        auto *table = child<QTableView>(panel, "lvChanAddrs");
        QCOMPARE(table->model()->rowCount(), 4);
        QVERIFY(table->verticalHeader()->isHidden());
    }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in this source file, not in a header.
QTEST_MAIN(TestArrayAddr)
#include "tst_arrayaddr.moc"
