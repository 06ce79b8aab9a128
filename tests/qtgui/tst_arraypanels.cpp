/*
 * Drives a channel list widget, two table models and two job settings panels through Qt Test,
 * checking what a user sees and which values end up in a job record. A typical panel test sets
 * widgets by object name, takes jobSettings(), reduces it to a map with tagValues and compares
 * that with a literal map; some then load the record into a second panel to check the way back.
 * ListRig does the same job for the channel list by wrapping a shown list, its table and a signal
 * spy. Button images are registered in initTestCase before any test builds a widget, because the
 * render test samples their colours.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>

#include <memory>

#include "hyiface/device/ArrayJobSettings.h"
#include "qtgui/widgets/ChannelTableModel.h"
#include "qtgui/widgets/DepotJobSettingsPanel.h"
#include "qtgui/widgets/GtnJobSettingsPanel.h"
#include "qtgui/widgets/KvlChanList.h"
#include "qtgui/widgets/KvlChanStatTblMdl.h"
#include "support/GuiRender.h"
#include "support/LogCapture.h"

using GuiRender::child;
using GuiRender::Theme;
using Serials = QList<unsigned short>;

namespace {

// Clicks a check box or radio button on its indicator, as a user does.
void clickBox(QAbstractButton *button)
{
    // The point is 8 pixels in from the left edge at half height, because the centre of a wide
    // button can lie right of its indicator and text, where a click does not toggle it.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Picks a combo box entry as a user would. setCurrentIndex alone does not emit activated, which Qt
// reserves for user interaction, so the signal is emitted by hand after the index has changed and
// slots already see the new entry.
void choose(QComboBox *box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Tag values of a record by key, for comparing whole records at a glance.
QMap<int, qint64> tagValues(const ArrayJobSettings &s, std::initializer_list<JobTagKey> keys)
{
    QMap<int, qint64> values;
    for (JobTagKey key : keys) {
        // Checking the map first lets an expected record state that a tag must be missing, which
        // differs from a tag that is present with value 0. The literal has to stay equal to
        // kAbsent below.
        if (!s.map().count(key)) {
            values[key] = -999;
            continue;
        }
        switch (key) {
        case ARRAY_CTRL_MODE:
            values[key] = s.arrCtrlMode();
            break;
        case ARRAY_WAVE_LOG_MODE:
            values[key] = s.arrWavLogMode();
            break;
        case ARRAY_FFT_LOG_MODE:
            values[key] = s.arrFftLogMode();
            break;
        case ARRAY_WAVE_LOG_LENGTH:
            values[key] = s.arrWavLogLen();
            break;
        case ARRAY_FFT_LOG_LENGTH:
            values[key] = s.arrFftLogLen();
            break;
        case ARRAY_LOG_START_TIME:
            // The cast turns a start time of -1 into 4294967295, which is kNoStart, while ordinary
            // times such as 1709620200 pass through unchanged.
            values[key] = uint32_t(s.gtnLogStartTime());
            break;
        case ARRAY_DUTY_CYCLE_TIME:
            values[key] = s.gtnDutyCyclePeriod();
            break;
        case ARRAY_DUTY_RUN_TIME:
            values[key] = s.gtnDutyCycleActive();
            break;
        case ARRAY_DUTY_DATA_TYPE:
            values[key] = s.gtnDutyCycleDataType();
            break;
        case WAVE_LOG_MODE:
            values[key] = s.wavLogMode();
            break;
        case FFT_LOG_MODE:
            values[key] = s.fftLogMode();
            break;
        case WAVE_LOG_LENGTH:
            values[key] = s.wavLogLen();
            break;
        case FFT_LOG_LENGTH:
            values[key] = s.fftLogLen();
            break;
        case LOG_START_TIME:
            // Same cast as for the array-level start time, so both levels can be compared with
            // kNoStart.
            values[key] = uint32_t(s.wavLogStartTime());
            break;
        case DUTY_CYCLE_TIME:
            values[key] = s.dutyCyclePeriod();
            break;
        case DUTY_RUN_TIME:
            values[key] = s.dutyCycleActive();
            break;
        case ARRAY_DEV_TYPE:
            values[key] = s.arrDevType();
            break;
        case CONSERVE_BATT:
            values[key] = s.consvBatt();
            break;
        default:
            // A key without a case gives -1 whatever the record holds, so a new key needs its own
            // case before a test can compare its value.
            values[key] = -1;
            break;
        }
    }
    return values;
}

// What tagValues reports for a key that is not in the record's map; it must match the literal used
// there.
constexpr qint64 kAbsent = -999;
// A start time of -1, meaning no delayed start, as it looks after the uint32_t cast in tagValues.
constexpr qint64 kNoStart = 0xFFFFFFFF;

// Copies the record's device list into the QList type that the expected values use, keeping the
// order, so that QCOMPARE can compare the two directly.
Serials serialsOf(const ArrayJobSettings &settings)
{
    return Serials(settings.deviceList().cbegin(), settings.deviceList().cend());
}

} // namespace

// Channel list, channel status table and the Gantry Unit and Depot Station job settings panels.
class TestArrayPanels : public QObject
{
    Q_OBJECT

private:
    // A shown channel list with shortcuts for its table, buttons and serial editor. The spy is
    // declared after the list, so it is destroyed first and never outlives the object it watches.
    struct ListRig
    {
        KvlChanList list;
        QTableView *table;
        std::unique_ptr<QSignalSpy> changed;
        ListRig()
        {
            table = child<QTableView>(list, "tblChannelList");
            changed = std::make_unique<QSignalSpy>(&list, &KvlChanList::listChanged);
            // The window has to be exposed before the tests type into it: openEditor looks for a
            // visible spin box, and commit expects the editor to hold the keyboard focus.
            list.show();
            QVERIFY(QTest::qWaitForWindowExposed(&list));
        }
        // The cast relies on the table using the ChannelTableModel directly; a proxy model in
        // between would make it invalid.
        ChannelTableModel *model() { return static_cast<ChannelTableModel *>(table->model()); }
        // Makes the serial cell of the row both current and selected, dropping any earlier
        // selection. The button tests check the current index and the selection separately, so
        // both are set here.
        void select(int row)
        {
            table->selectionModel()->setCurrentIndex(model()->index(row, 1),
                                                     QItemSelectionModel::ClearAndSelect);
        }
        void click(const char *button)
        {
            QTest::mouseClick(child<QToolButton>(list, button), Qt::LeftButton);
        }
        // Types a serial into the open editor and commits it with Return.
        void commit(const QString &text)
        {
            // QTRY_VERIFY runs the event loop until the editor appears, so the caller may click
            // the add button and commit straight away.
            QTRY_VERIFY(openEditor());
            QSpinBox *editor = openEditor();
            // The keys below are sent straight to the editor and would arrive even without focus,
            // so focus is checked on its own: a user's typing must land here without a further
            // click.
            QCOMPARE(QApplication::focusWidget(), editor);
            // A new channel opens with 0 in the editor; selecting it makes the typed digits
            // replace that text instead of joining it.
            editor->selectAll();
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, Qt::Key_Return);
            // The commit and the closing of the editor may need further events after the key
            // press, so the list is not read until the editor is gone.
            QTRY_VERIFY(!openEditor());
        }
        // The serial editor shown in the table, if one is open.
        QSpinBox *openEditor()
        {
            for (QSpinBox *editor : table->findChildren<QSpinBox *>()) {
                // A closed editor can remain a child of the table until its deferred deletion
                // runs, so visibility decides whether one is open.
                if (editor->isVisible())
                    return editor;
            }
            return nullptr;
        }
    };

private slots:
    void initTestCase()
    {
        // Gives this test program a name of its own before any widget exists, since Qt derives
        // default settings and data locations from the application name.
        QCoreApplication::setApplicationName(QStringLiteral("qtgui_tst_arraypanels"));
        // The program's resource bundle provides the button images; plain squares stand in here.
        QVERIFY(GuiRender::registerImage(QStringLiteral(":/img/up_48.png"), 48, 48, QColor(0, 160, 0)));
        QVERIFY(GuiRender::registerImage(QStringLiteral(":/img/down_48.png"), 48, 48, QColor(0, 160, 0)));
        // Move buttons are green and add and remove buttons red. channelListRender looks for
        // exactly these colours at the button centres, so the two places have to change together.
        QVERIFY(GuiRender::registerImage(QStringLiteral(":/img/plus_48.png"), 48, 48, QColor(200, 0, 0)));
        QVERIFY(GuiRender::registerImage(QStringLiteral(":/img/minus_48.png"), 48, 48, QColor(200, 0, 0)));
    }

    // Every notice agrees with the rows, through every kind of change; ranges outside the list and
    // absent serials change nothing, and positions past 255 are not cut to 8 bits.
    void channelModelNotices()
    {
        ChannelTableModel model;
        // Held by pointer because the tester must be dropped partway through, before rows are
        // removed from inside the list.
        auto tester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.insertRows(0, 2));
        // Inserted rows start with serial 0, the value that stands for a channel not yet filled
        // in.
        QCOMPARE(model.deviceList(), Serials({0, 0}));
        QVERIFY(model.setData(model.index(0, 1), 1234));
        QCOMPARE(changed.count(), 1);
        // Column 0 holds the channel number, which follows from the row and cannot be written.
        QVERIFY(!model.setData(model.index(0, 0), 7));
        // Writing works through the edit role, the default of setData; the display role is refused
        // and leaves the row as it was.
        QVERIFY(!model.setData(model.index(0, 1), 99, Qt::DisplayRole));
        model.addDevice(77);
        // The list is now 1234, 0, 77. Moving 1234 down swaps it with the 0, and moving 77 up then
        // swaps it with 1234, giving 0, 77, 1234.
        model.moveDown(1234);
        QCOMPARE(model.deviceList(), Serials({0, 1234, 77}));
        model.moveUp(77);
        QCOMPARE(model.deviceList(), Serials({0, 77, 1234}));
        // One notice from the edit above leaves two for the two moves: a move is reported as
        // changed cells, not as rows removed and inserted.
        QCOMPARE(changed.count(), 3);

        // With three rows, inserting at row 3 would still append, so 4 is the first row that is
        // out of range for insertion. The other pairs cover a negative row, a count of zero and a
        // negative count.
        for (auto [row, count] : {std::pair{-1, 1}, {4, 1}, {0, 0}, {0, -2}}) {
            QVERIFY(!model.insertRows(row, count));
            QVERIFY(!model.removeRows(row, count));
        }
        // Row 2 exists but row 3 does not; the call is refused as a whole instead of being cut
        // down to the one valid row.
        QVERIFY(!model.removeRows(2, 2));
        // The table is flat, so a cell cannot be the parent of new rows.
        QVERIFY(!model.insertRows(0, 1, model.index(0, 0)));
        // Serial 5 is not in the list, so the moves and the removal find no row and send no
        // notice.
        model.moveUp(5);
        model.moveDown(5);
        model.removeDevice(5);
        QCOMPARE(model.deviceList(), Serials({0, 77, 1234}));
        QCOMPARE(changed.count(), 3);

        // Committing 0, more than 65535 or no number removes the channel.
        QVERIFY(!model.setData(model.index(2, 1), 70000));
        // setData returns false for the refused value, and the row may go only once events run,
        // hence the waiting comparison. The rows removed up to the tester's reset are the last
        // ones, so no later row is renumbered.
        QTRY_COMPARE(model.deviceList(), Serials({0, 77}));
        QVERIFY(!model.setData(model.index(1, 1), QStringLiteral("x")));
        QTRY_COMPARE(model.deviceList(), Serials({0}));
        model.setDeviceList({4, 5, 6});
        // Replacing the whole list sends no dataChanged, so the count stays at 3.
        QCOMPARE(changed.count(), 3);
        model.removeDevice(6);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // Moving in an empty list must do nothing, even for 0, the serial that new rows carry.
        model.moveUp(0);

        // The channel numbers follow the rows, so a removal inside the list renumbers the rows after it:
        // the notices are checked here without the tester's check that later rows keep their data.
        tester.reset();
        // Removing 5 leaves 4, 0, 6. Committing 0 to row 1, which already holds 0, still counts as
        // a refused value and takes that row away, leaving 4, 6.
        model.setDeviceList({4, 5, 0, 6});
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.removeDevice(5);
        QVERIFY(!model.setData(model.index(1, 1), 0));
        QTRY_COMPARE(model.deviceList(), Serials({4, 6}));
        QCOMPARE(removed.count(), 2);
        // The arguments of rowsRemoved are parent, first row and last row. The two checks read the
        // first row of one removal and the last row of the other, both being row 1.
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(removed.at(1).at(2).toInt(), 1);
        // Serial 6 has moved from row 3 to row 1 and is now shown as channel 2.
        QCOMPARE(model.data(model.index(1, 0)).toInt(), 2);

        // Positions past 255 are not cut to 8 bits.
        Serials many;
        // Serial s sits at position s - 1, so positions can be read off the serials in the checks
        // below.
        for (unsigned short s = 1; s <= 300; ++s)
            many << s;
        model.setDeviceList(many);
        model.moveUp(258); // position 257
        // Serial 258 leaves position 257 and trades places with 257. Cut to 8 bits, position 257
        // would become 1 and the swap would hit serials 1 and 2 at the top, which the next check
        // rules out.
        QCOMPARE(model.deviceList().mid(255, 3), Serials({256, 258, 257}));
        QCOMPARE(model.deviceList().mid(0, 2), Serials({1, 2}));
        // 300 is already last, so moving it down changes nothing.
        model.moveDown(300);
        QCOMPARE(model.deviceList().last(), 300);
        // Channels count from 1: serial 300 at position 299 is channel 300, and channel 257 is
        // position 256, where the move above put serial 258.
        QCOMPARE(model.deviceChannel(300), 300u);
        QCOMPARE(model.channelDevice(257), 258);
    }

    // Checks single cells and headers without a view, and the two lookups between serial and
    // channel number.
    void channelModelCells()
    {
        ChannelTableModel model;
        model.setDeviceList({101, 102, 103});
        // The first column is the row plus one, so row 1 shows channel 2.
        QCOMPARE(model.data(model.index(1, 0)).toInt(), 2);
        QCOMPARE(model.data(model.index(1, 1), Qt::EditRole).toInt(), 102);
        QCOMPARE(model.data(model.index(1, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        // A role the model does not serve gives an invalid value, which views read as nothing to
        // show.
        QVERIFY(!model.data(model.index(1, 1), Qt::ToolTipRole).isValid());
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Chan."));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Serial#"));
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("Enter the hydrophone serial number for this channel."));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        QCOMPARE(model.deviceChannel(102), 2u);
        // Because channels count from 1, 0 is free to mean that the serial is not in the list.
        QCOMPARE(model.deviceChannel(104), 0u);
        QCOMPARE(model.channelDevice(2), 102);
        // Channels 0 and 4 lie just outside the valid range 1 to 3 and give serial 0 instead of
        // reading past the list.
        QCOMPARE(model.channelDevice(0), 0);
        QCOMPARE(model.channelDevice(4), 0);
    }

    // Follows a new channel from the add button through its editor to the commit, and checks when
    // the list reports a change.
    void channelListAddAndCommit()
    {
        ListRig rig;
        rig.click("btnAddChan");
        // The row appears at once with serial 0 and is part of the channel list before the user
        // has typed anything.
        QCOMPARE(rig.model()->deviceList(), Serials({0}));
        QTRY_VERIFY(rig.openEditor());
        QCOMPARE(rig.openEditor()->value(), 0);
        // The editor accepts more than 65535, the largest serial an unsigned short can hold, so it
        // is the model that turns down a value such as 70000.
        QCOMPARE(rig.openEditor()->maximum(), 99999);
        QCOMPARE(rig.table->currentIndex(), rig.model()->index(0, 1));
        // An unfilled row is not reported yet; listChanged comes with the committed serial.
        QCOMPARE(rig.changed->count(), 0);
        rig.commit(QStringLiteral("1234"));
        QCOMPARE(rig.list.channelList(), Serials({1234}));
        QCOMPARE(rig.changed->count(), 1);

        // 0 and values above 65535 take the new channel away again.
        for (const QString &refused : {QStringLiteral("0"), QStringLiteral("70000")}) {
            rig.click("btnAddChan");
            QCOMPARE(rig.list.channelList(), Serials({1234, 0}));
            rig.commit(refused);
            QTRY_COMPARE(rig.list.channelList(), Serials({1234}));
        }
        // Adding a row and losing it again to a refused value sends no signal, so the count still
        // shows the one real commit.
        QCOMPARE(rig.changed->count(), 1);
    }

    // Checks the move and remove buttons against the selection, the list order and the number of
    // change signals.
    void channelListButtons()
    {
        ListRig rig;
        rig.list.setChannelList(Serials{101, 102, 103});
        // Setting the list from the program is silent; the signal is kept for changes made through
        // the widget.
        QCOMPARE(rig.changed->count(), 0);
        QCOMPARE(rig.list.channelList(), Serials({101, 102, 103}));

        // Without a selection the buttons do nothing.
        rig.table->selectionModel()->clear();
        for (const char *button : {"btnMoveUp", "btnMoveDn", "btnRemoveChan"})
            rig.click(button);
        QCOMPARE(rig.list.channelList(), Serials({101, 102, 103}));
        QCOMPARE(rig.changed->count(), 0);

        // The first row cannot go up and the last cannot go down. Both clicks leave the order, the
        // current row and the signal count as they were.
        rig.select(0);
        rig.click("btnMoveUp");
        rig.select(2);
        rig.click("btnMoveDn");
        QCOMPARE(rig.list.channelList(), Serials({101, 102, 103}));
        QCOMPARE(rig.table->currentIndex().row(), 2);
        QCOMPARE(rig.changed->count(), 0);

        rig.select(1);
        rig.click("btnMoveUp");
        QCOMPARE(rig.list.channelList(), Serials({102, 101, 103}));
        QCOMPARE(rig.table->currentIndex().row(), 0);
        // No new selection is made here: the current row followed serial 102 to row 0, so this
        // click moves the same serial back down.
        rig.click("btnMoveDn");
        QCOMPARE(rig.list.channelList(), Serials({101, 102, 103}));
        QCOMPARE(rig.table->currentIndex().row(), 1);
        // The selection has to follow as well as the current index, so that repeated clicks keep
        // acting on the same channel.
        QVERIFY(rig.table->selectionModel()->isSelected(rig.model()->index(1, 1)));
        QCOMPARE(rig.changed->count(), 2);

        rig.click("btnRemoveChan");
        QCOMPARE(rig.list.channelList(), Serials({101, 103}));
        QCOMPARE(rig.changed->count(), 3);

        // Duplicate serials: the first row with the serial moves or goes, whichever is selected.
        rig.list.setChannelList(std::vector<unsigned short>{5, 0, 6, 0});
        // Row 3 holds the second 0, but the move looks for the serial and finds the first 0 at row
        // 1, which trades places with 5.
        rig.select(3);
        rig.click("btnMoveUp");
        QCOMPARE(rig.list.channelList(), Serials({0, 5, 6, 0}));
        // Again the second 0 is selected and the first one, now at row 0, is removed.
        rig.select(3);
        rig.click("btnRemoveChan");
        QCOMPARE(rig.list.channelList(), Serials({5, 6, 0}));
    }

    // Checks the status table model, whose four rows hold fixed placeholder text.
    void channelStatusTable()
    {
        QObject owner;
        KvlChanStatTblMdl model(&owner);
        // The model does not become a child of the object passed in, so whoever creates it must
        // also destroy it; here it lives on the stack.
        QVERIFY(!model.parent());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.columnCount(), 4);
        // A cell has no child rows, which a flat model must report for any valid parent.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QStringList headers;
        // The loop goes one section past the last column to check the fallback: section 4 is
        // titled with its own number. Qt's default header would count from 1 and show 5.
        for (int c = 0; c < 5; ++c)
            headers << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({"Ch.", "Serial", "Link", "Synch", "4"}));
        QCOMPARE(model.headerData(2, Qt::Vertical).toInt(), 2);
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        for (int r = 0; r < 4; ++r) {
            QStringList row;
            for (int c = 0; c < 4; ++c) {
                row << model.data(model.index(r, c)).toString();
                QCOMPARE(model.data(model.index(r, c), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
            }
            // The channel column counts from 0 here, unlike the channel list, where numbers start
            // at 1.
            QCOMPARE(row, QStringList({QString::number(r), "No Device", "n/a", "n/a"}));
        }
    }

    void channelListRender_data() { GuiRender::addThemeRows(); }
    void channelListRender()
    {
        // The column name and type must match what addThemeRows sets up, as QFETCH looks the value
        // up by name.
        QFETCH(int, theme);
        KvlChanList list;
        list.setChannelList(Serials{101, 7, 55});
        // The theme goes on before the window is shown, so that layout and picture both use its
        // fonts and margins.
        GuiRender::applyTheme(&list, Theme(theme));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.windowTitle(), QStringLiteral("Frame"));
        QCOMPARE(list.frameShape(), QFrame::StyledPanel);
        QCOMPARE(list.frameShadow(), QFrame::Raised);
        const QImage image
            = GuiRender::render(&list, QStringLiteral("chanlist-%1").arg(GuiRender::themeName(Theme(theme))));
        auto *table = child<QTableView>(list, "tblChannelList");
        QVERIFY(table->verticalHeader()->isHidden());
        QCOMPARE(table->horizontalHeader()->isVisible(), true);
        QCOMPARE(table->rowHeight(0), 20);
        // The button images show, each button inside the frame.
        for (auto [name, colour] : {std::pair{"btnMoveUp", QColor(0, 160, 0)},
                                    {"btnMoveDn", QColor(0, 160, 0)},
                                    {"btnAddChan", QColor(200, 0, 0)},
                                    {"btnRemoveChan", QColor(200, 0, 0)}}) {
            auto *button = child<QToolButton>(list, name);
            // mapTo converts the button's corner into frame coordinates, since a button's own
            // position is relative to its direct parent.
            QVERIFY2(list.rect().contains(QRect(button->mapTo(&list, QPoint()), button->size())), name);
            // The button centre in widget coordinates is used as a pixel position, which needs a
            // picture with one pixel per widget unit.
            QCOMPARE(QColor(image.pixel(button->mapTo(&list, button->rect().center()))), colour);
        }
        // All three channels fit in the table.
        QVERIFY(table->visualRect(table->model()->index(2, 1)).bottom() < table->viewport()->height());
    }

    // Pins down a new panel's widgets and the record it writes when nothing has been touched.
    void depotInitialState()
    {
        DepotJobSettingsPanel panel;
        QCOMPARE(panel.size(), QSize(707, 384));
        auto *types = child<QComboBox>(panel, "cbDevType");
        QCOMPARE(types->count(), 2);
        QCOMPARE(types->itemText(0), QStringLiteral("Hydrel HF"));
        // Each entry carries its device type number as item data, and deviceType() returns that
        // number, not the index: entry 0 stands for 5 and entry 1 for 7.
        QCOMPARE(types->itemData(1).toInt(), 7);
        QCOMPARE(int(panel.deviceType()), 5);
        for (const char *name : {"cbWavRecording", "cbFftRecording"}) {
            QVERIFY2(child<QCheckBox>(panel, name)->isChecked(), name);
            QCOMPARE(child<QCheckBox>(panel, name)->accessibleName(), QStringLiteral("toggleSwitch"));
        }
        QVERIFY(child<QRadioButton>(panel, "rbRecOnDepot")->isChecked());
        QVERIFY(child<QCheckBox>(panel, "cbConsvBatt")->isChecked());
        QVERIFY(!child<QCheckBox>(panel, "cbDutyCycle")->isChecked());
        QVERIFY(!child<QCheckBox>(panel, "cbFftDutyCycle")->isChecked());
        QVERIFY(!child<QSpinBox>(panel, "sbPeriod")->isEnabled());
        QVERIFY(!child<QSpinBox>(panel, "sbActiveTime")->isEnabled());
        // The spin boxes start at 2 and 1 although duty cycling is off. The record below still
        // gets 1 and 1, because equal period and active time is how no duty cycling is written.
        QCOMPARE(child<QSpinBox>(panel, "sbPeriod")->value(), 2);
        QCOMPARE(child<QSpinBox>(panel, "sbActiveTime")->value(), 1);
        // The start time group has no check box, so this panel cannot leave the start time out;
        // the Gantry Unit panel can.
        QVERIFY(!child<QGroupBox>(panel, "gbLoggingDelay")->isCheckable());
        auto *date = child<QDateEdit>(panel, "deStartDate");
        QCOMPARE(date->date(), QDate::currentDate());
        QCOMPARE(date->minimumDate(), QDate(2010, 1, 5));
        QCOMPARE(date->timeSpec(), Qt::UTC);
        QCOMPARE(child<QTimeEdit>(panel, "teStartTime")->time(), QTime(12, 0));
        QCOMPARE(child<QLabel>(panel, "lblLogMode")->text(), QStringLiteral("Recording"));
        QCOMPARE(child<QLabel>(panel, "lblRef")->text(), QStringLiteral("Ref. Level"));

        // The start time always applies; the Depot Station option puts it on the array level.
        const qint64 today
            = QDateTime(QDate::currentDate(), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
        // With station storage the control mode is 1 and the recording modes go into the
        // array-level tags. The hydrophone-level modes are written as 0 and their start time as
        // none, while the hydrophone-level duty period is left out altogether.
        QCOMPARE(
            tagValues(panel.jobSettings(),
                      {ARRAY_CTRL_MODE, ARRAY_WAVE_LOG_MODE, ARRAY_FFT_LOG_MODE, WAVE_LOG_MODE, FFT_LOG_MODE,
                       ARRAY_LOG_START_TIME, LOG_START_TIME, ARRAY_DUTY_CYCLE_TIME, ARRAY_DUTY_RUN_TIME,
                       ARRAY_DUTY_DATA_TYPE, DUTY_CYCLE_TIME, ARRAY_DEV_TYPE, CONSERVE_BATT}),
            (QMap<int, qint64>{{ARRAY_CTRL_MODE, 1},
                               {ARRAY_WAVE_LOG_MODE, 1},
                               {ARRAY_FFT_LOG_MODE, 1},
                               {WAVE_LOG_MODE, 0},
                               {FFT_LOG_MODE, 0},
                               {ARRAY_LOG_START_TIME, today},
                               {LOG_START_TIME, kNoStart},
                               {ARRAY_DUTY_CYCLE_TIME, 1},
                               {ARRAY_DUTY_RUN_TIME, 1},
                               {ARRAY_DUTY_DATA_TYPE, 1},
                               {DUTY_CYCLE_TIME, kAbsent},
                               {ARRAY_DEV_TYPE, 5},
                               {CONSERVE_BATT, 1}}));
    }

    // Hydrophone storage, waveform on, spectrum off, no duty cycling; and the same record read back.
    void depotHydrophoneStorage()
    {
        DepotJobSettingsPanel panel;
        // Starts from the other storage option than the default, which moves the recording modes,
        // duty times and start time to the hydrophone-level tags.
        clickBox(child<QRadioButton>(panel, "rbRecOnHyl"));
        child<QCheckBox>(panel, "cbFftRecording")->setChecked(false);
        child<QDateEdit>(panel, "deStartDate")->setDate(QDate(2024, 3, 5));
        child<QTimeEdit>(panel, "teStartTime")->setTime(QTime(6, 30));
        child<QComboBox>(panel, "cbDevType")->setCurrentIndex(1);
        panel.findChild<KvlChanList *>(QStringLiteral("frChannelWidget"))
            ->setChannelList(Serials{101, 7, 55});
        const ArrayJobSettings record = panel.jobSettings();
        // The mirror image of the initial record: the array-level modes are 0 and the array start
        // time is none. 1709620200 is 2024-03-05 06:30 in UTC. The array duty period is absent,
        // but the duty data type is still written at array level.
        QCOMPARE(
            tagValues(record, {ARRAY_CTRL_MODE, ARRAY_WAVE_LOG_MODE, ARRAY_FFT_LOG_MODE, WAVE_LOG_MODE,
                               FFT_LOG_MODE, DUTY_CYCLE_TIME, DUTY_RUN_TIME, ARRAY_LOG_START_TIME,
                               LOG_START_TIME, ARRAY_DUTY_DATA_TYPE, ARRAY_DUTY_CYCLE_TIME, ARRAY_DEV_TYPE}),
            (QMap<int, qint64>{{ARRAY_CTRL_MODE, 0},
                               {ARRAY_WAVE_LOG_MODE, 0},
                               {ARRAY_FFT_LOG_MODE, 0},
                               {WAVE_LOG_MODE, 1},
                               {FFT_LOG_MODE, 0},
                               {DUTY_CYCLE_TIME, 1},
                               {DUTY_RUN_TIME, 1},
                               {ARRAY_LOG_START_TIME, kNoStart},
                               {LOG_START_TIME, 1709620200},
                               {ARRAY_DUTY_DATA_TYPE, 1},
                               {ARRAY_DUTY_CYCLE_TIME, kAbsent},
                               {ARRAY_DEV_TYPE, 7}}));
        // The serials are deliberately unsorted, so this also shows that channel order survives.
        QCOMPARE(serialsOf(record), Serials({101, 7, 55}));

        // A new panel starts with station storage, spectrum on, today's date and device type 5, so
        // the checks on those fields can pass only if the record was read.
        DepotJobSettingsPanel back;
        back.setJobSettings(record);
        QVERIFY(child<QRadioButton>(back, "rbRecOnHyl")->isChecked());
        QVERIFY(child<QCheckBox>(back, "cbWavRecording")->isChecked());
        QVERIFY(!child<QCheckBox>(back, "cbFftRecording")->isChecked());
        // Period and active time come back as 1 and 1, not as the initial 2 and 1; being equal,
        // they leave the duty switch off, which in turn disables the spectrum duty switch.
        QCOMPARE(child<QSpinBox>(back, "sbPeriod")->value(), 1);
        QCOMPARE(child<QSpinBox>(back, "sbActiveTime")->value(), 1);
        QVERIFY(!child<QCheckBox>(back, "cbDutyCycle")->isChecked());
        QVERIFY(!child<QCheckBox>(back, "cbFftDutyCycle")->isEnabled());
        QCOMPARE(child<QDateEdit>(back, "deStartDate")->date(), QDate(2024, 3, 5));
        QCOMPARE(child<QTimeEdit>(back, "teStartTime")->time(), QTime(6, 30));
        QCOMPARE(int(back.deviceType()), 7);
        QCOMPARE(back.findChild<KvlChanList *>(QStringLiteral("frChannelWidget"))->channelList(),
                 Serials({101, 7, 55}));
        QCOMPARE(
            tagValues(back.jobSettings(), {ARRAY_CTRL_MODE, WAVE_LOG_MODE, LOG_START_TIME, DUTY_CYCLE_TIME}),
            tagValues(record, {ARRAY_CTRL_MODE, WAVE_LOG_MODE, LOG_START_TIME, DUTY_CYCLE_TIME}));
    }

    // Loads a hand-made record with control mode 1 and checks the widgets, then the record the
    // panel writes from them.
    void depotStationRecord()
    {
        DepotJobSettingsPanel panel;
        // Selects the other storage option first, so that the record has to switch it back.
        clickBox(child<QRadioButton>(panel, "rbRecOnHyl"));
        ArrayJobSettings record;
        record.setArrCtrlMode(GtnControlMode(1));
        record.setArrWavLogMode(HylLogMode(1));
        record.setArrFftLogMode(HylLogMode(0));
        // Period 10 and active time 2 differ, which turns the duty switch on. Data type 3 checks
        // the spectrum duty switch as well, where 1 would leave it off.
        record.setGtnDutyCyclePeriod(10);
        record.setGtnDutyCycleActive(2);
        record.setGtnDutyCycleDataType(3);
        // -1 stands for no delayed start.
        record.setGtnLogStartTime(-1);
        record.setArrDevType(HYL_DEV_HYDREL_AF);
        record.setConsvBatt(0);
        panel.setJobSettings(record);
        QVERIFY(child<QRadioButton>(panel, "rbRecOnDepot")->isChecked());
        QVERIFY(child<QCheckBox>(panel, "cbWavRecording")->isChecked());
        QVERIFY(!child<QCheckBox>(panel, "cbFftRecording")->isChecked());
        QVERIFY(child<QCheckBox>(panel, "cbDutyCycle")->isChecked());
        QVERIFY(child<QCheckBox>(panel, "cbFftDutyCycle")->isChecked());
        QVERIFY(child<QSpinBox>(panel, "sbPeriod")->isEnabled());
        QVERIFY(!child<QCheckBox>(panel, "cbConsvBatt")->isChecked());
        // No delayed start shows the earliest date the edit offers.
        QCOMPARE(child<QDateEdit>(panel, "deStartDate")->date(), QDate(2010, 1, 5));
        QCOMPARE(tagValues(panel.jobSettings(), {ARRAY_CTRL_MODE, ARRAY_DUTY_CYCLE_TIME, ARRAY_DUTY_RUN_TIME,
                                                 ARRAY_DUTY_DATA_TYPE, ARRAY_DEV_TYPE, CONSERVE_BATT}),
                 (QMap<int, qint64>{{ARRAY_CTRL_MODE, 1},
                                    {ARRAY_DUTY_CYCLE_TIME, 10},
                                    {ARRAY_DUTY_RUN_TIME, 2},
                                    {ARRAY_DUTY_DATA_TYPE, 3},
                                    {ARRAY_DEV_TYPE, 7},
                                    {CONSERVE_BATT, 0}}));
    }

    // A record without tags of its own checks the hydrophone option and leaves the rest, apart from the
    // duty switches following the spin boxes.
    void depotEmptyRecord()
    {
        DepotJobSettingsPanel panel;
        auto *list = panel.findChild<KvlChanList *>(QStringLiteral("frChannelWidget"));
        // The list, device type and spectrum switch are given values that differ from a new
        // panel's, so a reset to defaults would show up below.
        list->setChannelList(Serials{11, 12});
        panel.setDeviceType(HYL_DEV_HYDREL_AF);
        child<QCheckBox>(panel, "cbFftRecording")->setChecked(false);
        panel.setJobSettings(ArrayJobSettings());
        QVERIFY(child<QRadioButton>(panel, "rbRecOnHyl")->isChecked());
        QCOMPARE(list->channelList(), Serials({11, 12}));
        QCOMPARE(int(panel.deviceType()), 7);
        QVERIFY(!child<QCheckBox>(panel, "cbFftRecording")->isChecked());
        QVERIFY(child<QCheckBox>(panel, "cbDutyCycle")->isChecked()); // 2 and 1 differ
        // The duty switch went on because the untouched spin boxes still hold 2 and 1, and that
        // enables the spectrum duty switch with it.
        QVERIFY(child<QCheckBox>(panel, "cbFftDutyCycle")->isEnabled());
    }

    // Checks which duty widgets are enabled in each switch position and counts how often
    // settingsEdited is sent.
    void depotDutyAndSignals()
    {
        DepotJobSettingsPanel panel;
        QSignalSpy edited(&panel, &DepotJobSettingsPanel::settingsEdited);
        auto *wave = child<QCheckBox>(panel, "cbWavRecording");
        auto *duty = child<QCheckBox>(panel, "cbDutyCycle");
        auto *fftDuty = child<QCheckBox>(panel, "cbFftDutyCycle");
        auto *period = child<QSpinBox>(panel, "sbPeriod");
        auto *active = child<QSpinBox>(panel, "sbActiveTime");
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        clickBox(duty);
        QVERIFY(period->isEnabled() && active->isEnabled() && fftDuty->isEnabled());
        QCOMPARE(edited.count(), 1);
        // Setting the spin boxes from code sends no settingsEdited: the count is 2 after the next
        // click, one for each of the two clicks.
        period->setValue(10);
        active->setValue(2);
        clickBox(fftDuty);
        QCOMPARE(edited.count(), 2);
        QCOMPARE(tagValues(panel.jobSettings(),
                           {ARRAY_DUTY_CYCLE_TIME, ARRAY_DUTY_RUN_TIME, ARRAY_DUTY_DATA_TYPE}),
                 (QMap<int, qint64>{
                     {ARRAY_DUTY_CYCLE_TIME, 10}, {ARRAY_DUTY_RUN_TIME, 2}, {ARRAY_DUTY_DATA_TYPE, 3}}));

        clickBox(wave);
        QVERIFY(!wave->isChecked());
        // Turning waveform recording off disables the whole duty group, although the duty switch
        // itself stays checked.
        for (QWidget *w : {static_cast<QWidget *>(duty), static_cast<QWidget *>(period),
                           static_cast<QWidget *>(active), static_cast<QWidget *>(fftDuty)})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(edited.count(), 3);
        clickBox(wave);
        // The duty switch was still on, so its spin boxes come back without being switched on
        // again.
        QVERIFY(duty->isEnabled() && period->isEnabled() && fftDuty->isEnabled());
        // Unlike the spin boxes, a check box reports a change made from code too; this call is one
        // of the four that take the count from 3 to 7.
        duty->setChecked(false);
        QVERIFY(!period->isEnabled() && !fftDuty->isEnabled());
        clickBox(wave);
        clickBox(wave);
        // With duty cycling off, turning the waveform back on enables the duty switch but not the
        // boxes that depend on it.
        QVERIFY(duty->isEnabled() && !period->isEnabled() && !active->isEnabled());
        QCOMPARE(edited.count(), 7);

        // The user's own edits report; setters of lists and spin boxes do not.
        edited.clear();
        choose(child<QComboBox>(panel, "cbProcMode"), 1);
        choose(child<QComboBox>(panel, "cbSpecSampRate"), 3);
        // One click changes two radio buttons, one on and one off, yet it must add one to the
        // count and not two.
        clickBox(child<QRadioButton>(panel, "rbRecOnHyl"));
        clickBox(child<QCheckBox>(panel, "cbConsvBatt"));
        // editingFinished is emitted by hand to stand for leaving the field, since that signal,
        // not a value change, marks the user's edit.
        emit child<QSpinBox>(panel, "sbWavFileLen")->editingFinished();
        emit child<QTimeEdit>(panel, "teStartTime")->editingFinished();
        // Two combo boxes, one radio button, one check box and two finished edits make six.
        QCOMPARE(edited.count(), 6);
        panel.setProcMode(HylFftProc(6));
        panel.setDeviceType(HYL_DEV_HYDREL_AF);
        QCOMPARE(edited.count(), 6);
        auto *list = panel.findChild<KvlChanList *>(QStringLiteral("frChannelWidget"));
        list->setChannelList(Serials{3, 4});
        QCOMPARE(edited.count(), 6);
        QTest::mouseClick(child<QToolButton>(*list, "btnAddChan"), Qt::LeftButton);
        auto *table = child<QTableView>(*list, "tblChannelList");
        // The add button gave row 2 with serial 0 and no report. Writing 9 into it completes the
        // channel, and that is the one edit counted here.
        table->model()->setData(table->model()->index(2, 1), 9);
        QCOMPARE(edited.count(), 7);
        // The panel goes while an editor holds the focus: the editor's last editingFinished reaches
        // no half-destroyed panel.
        child<QSpinBox>(panel, "sbWavFileLen")->setFocus();
    }

    void depotDeviceType()
    {
        DepotJobSettingsPanel panel;
        // Moves away from the initial type 5 first, so that the final check tells a kept value
        // from a reset to the default.
        panel.setDeviceType(HYL_DEV_HYDREL_AF);
        LogCapture log;
        // 8 is not among the offered types, so the setter logs a warning and keeps the current
        // selection.
        panel.setDeviceType(HylDeviceType(8));
        QVERIFY(log.has(KvlLogLevel::Warning, "gui", "Invalid device type 8, value not set."));
        QCOMPARE(int(panel.deviceType()), 7);
    }

    // Start times stay within 32 signed bits: the date edits end before 2038-01-19.
    void startDatesBounded()
    {
        DepotJobSettingsPanel depot;
        // This date lies far beyond what a signed 32-bit second count can hold, so the edit has to
        // keep it within its own range.
        child<QDateEdit>(depot, "deStartDate")->setDate(QDate(2106, 2, 7));
        child<QTimeEdit>(depot, "teStartTime")->setTime(QTime(23, 59));
        const qint64 depotStart
            = tagValues(depot.jobSettings(), {ARRAY_LOG_START_TIME})[ARRAY_LOG_START_TIME];
        // 0x7FFFFFFF seconds falls in the early hours of 2038-01-19, so 18 January is the last
        // date on which any time of day still fits.
        QVERIFY(depotStart > 0 && depotStart <= 0x7FFFFFFF);

        GtnJobSettingsPanel gantry;
        auto *group = child<QGroupBox>(gantry, "gbLoggingDelay");
        // The start delay is optional in this panel; unchecked, the record carries no start time.
        QVERIFY(group->isCheckable() && !group->isChecked());
        auto *date = child<QDateEdit>(gantry, "deStartDate_2");
        QCOMPARE(date->date(), QDate(2010, 1, 5));
        QCOMPARE(date->minimumDate(), QDate(2010, 1, 5));
        // The group must be checked before the record is taken, or the date would be left out of
        // it.
        group->setChecked(true);
        date->setDate(QDate(2040, 1, 1));
        const qint64 gantryStart
            = tagValues(gantry.jobSettings(), {ARRAY_LOG_START_TIME})[ARRAY_LOG_START_TIME];
        // 2040 is held back to the last allowed date, and the time keeps its initial 12:00 UTC.
        QCOMPARE(gantryStart,
                 QDateTime(QDate(2038, 1, 18), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch());
    }

    // Neither storage option: control mode 1, the array-level tags carry the recording.
    void gantryRecords()
    {
        GtnJobSettingsPanel panel;
        QCOMPARE(panel.size(), QSize(786, 435));
        // The six values are all different from one another apart from none being 0, so a value
        // written under the wrong tag shows up in the comparison.
        panel.setWavLogMode(HylLogMode(1));
        panel.setSpecLogMode(HylLogMode(2));
        panel.setWavFileLen(15);
        panel.setSpecFileLen(20);
        panel.setDutyCyclePeriod(60);
        panel.setDutyCycleActive(10);
        ArrayJobSettings record = panel.jobSettings();
        // The modes are written at both levels, 0 for the hydrophones, while file lengths and duty
        // times appear at array level only. Absent entries check that the panel leaves a tag out
        // instead of writing 0.
        QCOMPARE(tagValues(record,
                           {ARRAY_CTRL_MODE, WAVE_LOG_MODE, FFT_LOG_MODE, ARRAY_WAVE_LOG_MODE,
                            ARRAY_FFT_LOG_MODE, ARRAY_WAVE_LOG_LENGTH, ARRAY_FFT_LOG_LENGTH,
                            ARRAY_LOG_START_TIME, ARRAY_DUTY_CYCLE_TIME, ARRAY_DUTY_RUN_TIME, WAVE_LOG_LENGTH,
                            LOG_START_TIME, ARRAY_DEV_TYPE, CONSERVE_BATT, ARRAY_DUTY_DATA_TYPE}),
                 (QMap<int, qint64>{{ARRAY_CTRL_MODE, 1},
                                    {WAVE_LOG_MODE, 0},
                                    {FFT_LOG_MODE, 0},
                                    {ARRAY_WAVE_LOG_MODE, 1},
                                    {ARRAY_FFT_LOG_MODE, 2},
                                    {ARRAY_WAVE_LOG_LENGTH, 15},
                                    {ARRAY_FFT_LOG_LENGTH, 20},
                                    {ARRAY_LOG_START_TIME, kNoStart},
                                    {ARRAY_DUTY_CYCLE_TIME, 60},
                                    {ARRAY_DUTY_RUN_TIME, 10},
                                    {WAVE_LOG_LENGTH, kAbsent},
                                    {LOG_START_TIME, kAbsent},
                                    {ARRAY_DEV_TYPE, kAbsent},
                                    {CONSERVE_BATT, kAbsent},
                                    {ARRAY_DUTY_DATA_TYPE, kAbsent}}));
        QVERIFY(!record.map().count(AUX_PIN));

        // Such a record read back shows "Off": the panel reads only the hydrophone-level tags.
        GtnJobSettingsPanel back;
        // Set to 1 beforehand so that "Off" can only come from the record, whose hydrophone-level
        // waveform mode is 0.
        back.setWavLogMode(HylLogMode(1));
        back.setJobSettings(record);
        QCOMPARE(child<QComboBox>(back, "cbWavLogMode")->currentText(), QStringLiteral("Off"));
        QVERIFY(!child<QRadioButton>(back, "rbRecOnHyl")->isChecked());
        QVERIFY(!child<QRadioButton>(back, "rbRecOnGtn")->isChecked());

        // The array hard drive option: control mode 0 and the hydrophone-level tags.
        child<QRadioButton>(panel, "rbRecOnHyl")->setChecked(true);
        record = panel.jobSettings();
        // The same settings now sit under the hydrophone-level tags. The array modes are written
        // as 0, and the array start time is dropped altogether.
        QCOMPARE(tagValues(record, {ARRAY_CTRL_MODE, ARRAY_WAVE_LOG_MODE, ARRAY_FFT_LOG_MODE, WAVE_LOG_MODE,
                                    FFT_LOG_MODE, WAVE_LOG_LENGTH, LOG_START_TIME, DUTY_CYCLE_TIME,
                                    ARRAY_LOG_START_TIME}),
                 (QMap<int, qint64>{{ARRAY_CTRL_MODE, 0},
                                    {ARRAY_WAVE_LOG_MODE, 0},
                                    {ARRAY_FFT_LOG_MODE, 0},
                                    {WAVE_LOG_MODE, 1},
                                    {FFT_LOG_MODE, 2},
                                    {WAVE_LOG_LENGTH, 15},
                                    {LOG_START_TIME, kNoStart},
                                    {DUTY_CYCLE_TIME, 60},
                                    {ARRAY_LOG_START_TIME, kAbsent}}));
        // This time the values are at the level the panel reads, so modes 1 and 2 and the active
        // time of 10 come back.
        back.setJobSettings(record);
        QCOMPARE(int(back.wavLogMode()), 1);
        QCOMPARE(int(back.specLogMode()), 2);
        QCOMPARE(back.dutyCycleActive(), 10u);
    }

    void gantryMembers()
    {
        GtnJobSettingsPanel panel;
        auto *list = panel.findChild<KvlChanList *>(QStringLiteral("frChannelWidget"));
        list->setChannelList(Serials{101, 7, 55});
        const ArrayJobSettings record = panel.jobSettings();
        QCOMPARE(serialsOf(record), Serials({101, 7, 55}));
        GtnJobSettingsPanel back;
        back.setJobSettings(record);
        QCOMPARE(back.findChild<KvlChanList *>(QStringLiteral("frChannelWidget"))->channelList(),
                 Serials({101, 7, 55}));
        // The Gantry Unit panel has the device type box but offers no entries, in line with its
        // record having no device type tag.
        QCOMPARE(child<QComboBox>(back, "cbDevType")->count(), 0);
    }

    void panelsRender_data()
    {
        // Column names and types must match the QFETCH calls in panelsRender.
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("depot");
        QTest::newRow("gantry light") << int(Theme::Light) << false;
        QTest::newRow("gantry dark") << int(Theme::Dark) << false;
        QTest::newRow("depot light") << int(Theme::Light) << true;
        QTest::newRow("depot dark") << int(Theme::Dark) << true;
    }
    void panelsRender()
    {
        QFETCH(int, theme);
        QFETCH(bool, depot);
        // Held as a plain QWidget because both panels use the same object names for their shared
        // children, so one set of checks serves both.
        std::unique_ptr<QWidget> panel;
        if (depot)
            panel = std::make_unique<DepotJobSettingsPanel>();
        else
            panel = std::make_unique<GtnJobSettingsPanel>();
        panel->findChild<KvlChanList *>(QStringLiteral("frChannelWidget"))
            ->setChannelList(Serials{101, 7, 55});
        GuiRender::applyTheme(panel.get(), Theme(theme));
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        // An empty name matches any check box. The search stops at direct children, which keeps it
        // from finding the check boxes nested inside the groups.
        auto *sw = panel->findChild<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(sw);
        QCOMPARE(sw->accessibleName(), QStringLiteral("advancedSwitch"));
        // Checked after the panel is shown, as children of a hidden window are never visible and
        // the check would prove nothing earlier.
        QVERIFY(!child<QWidget>(*panel, "cbGain")->isVisible());
        // Reveals the advanced widgets before the picture is taken; the list of names below
        // includes cbGain, which was hidden until now.
        sw->setChecked(true);
        const QImage image
            = GuiRender::render(panel.get(), QStringLiteral("%1-%2").arg(depot ? "depotpanel" : "gantrypanel",
                                                                         GuiRender::themeName(Theme(theme))));
        QCOMPARE(image.size(), panel->size());
        for (const char *name : {"frChannelWidget", "groupBox", "groupBox_2", "gbLoggingDelay", "groupBox_3",
                                 "cbGain", "lblRef", "cbDevType"}) {
            auto *w = child<QWidget>(*panel, name);
            // A widget can be visible and still be cut off, so its rectangle is also mapped into
            // the panel and must lie completely inside.
            QVERIFY2(w->isVisible()
                         && panel->rect().contains(QRect(w->mapTo(panel.get(), QPoint()), w->size())),
                     name);
        }
        QVERIFY(panel->rect().contains(sw->geometry()));
        // QRect::right() is the last column inside the rectangle, one less than the true edge.
        // Adding 1 gives the edge, and 5 more pixels of margin reach the panel's right side.
        QCOMPARE(sw->geometry().right() + 1 + 5, panel->width());
        QCOMPARE(child<QLabel>(*panel, "lblAccumVal")->text(), QStringLiteral("1"));
        QVERIFY(!child<QComboBox>(*panel, "cbGain")->isEnabled());
        if (depot) {
            QCOMPARE(child<QGroupBox>(*panel, "groupBox_3")->title(),
                     QStringLiteral("Depot Station Settings"));
            QVERIFY(child<QCheckBox>(*panel, "cbConsvBatt")->isVisible());
            QVERIFY(child<QCheckBox>(*panel, "cbConsvBatt")->graphicsEffect());
            QVERIFY(!child<QSpinBox>(*panel, "sbPeriod")->isEnabled());
            QCOMPARE(child<QLabel>(*panel, "label_12")->text(),
                     QStringLiteral(
                         "If Recording Mode is On, data is recorded on the hydrophones in single-channel "
                         "form. The Depot Station controls the hydrophones' data collection settings but "
                         "does not record data on its hard drive."));
        } else {
            QCOMPARE(child<QGroupBox>(*panel, "groupBox_3")->title(), QStringLiteral("Array Settings"));
            QCOMPARE(child<QLabel>(*panel, "label_12")->text(),
                     QStringLiteral(
                         "Data is recorded on the hydrophones. The array configures the hydcrophones but "
                         "does not connect to their data streams."));
            QCOMPARE(child<QRadioButton>(*panel, "rbRecOnHyl")->text(),
                     QStringLiteral("Use Array Hard Drive for Data Storage"));
            QVERIFY(child<QRadioButton>(*panel, "rbRecOnGtn")->font().bold());
            QCOMPARE(child<QCheckBox>(*panel, "checkBox")->text(),
                     QStringLiteral("Log Epoch Trigger Events"));
            // The date is disabled because its group starts unchecked.
            QVERIFY(!child<QDateEdit>(*panel, "deStartDate_2")->isEnabled());
        }
        QVERIFY(child<QLabel>(*panel, "label_9")->wordWrap());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included after the
// class because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestArrayPanels)
#include "tst_arraypanels.moc"
