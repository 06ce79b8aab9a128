/*
 * Drives the dotted address edit through simulated keys and mouse clicks in a real window, then
 * checks texts, focus, selection and emitted signals. Each keyboard or click test builds an
 * EditWindow, waits until it is active, sets the focus and sends events to it. The window records
 * octetEdited and editingFinished in one list, so a test sees their order as well as their number.
 * The key cases are table rows read by one test function, with the key script played by type().
 * The mask and rendering tests need no focus and build the edit on their own.
 */
#include <QtTest>

#include <QLineEdit>
#include <QVBoxLayout>

#include "qtgui/widgets/KvlIpEdit.h"
#include "support/GuiRender.h"

using GuiRender::Theme;

namespace {

// An address edit with a plain line edit after it, so that Tab can leave the address.
struct EditWindow
{
    // The record outlives the window: fields still finish their editing while the window closes.
    QStringList signalsSeen;
    // The index in this list serves as the octet number, 0 to 3. The pointers belong to the window
    // and dangle once it is destroyed.
    QList<KvlIpOctetEdit *> fields;
    QWidget window;
    KvlIpEdit *edit = new KvlIpEdit;
    QLineEdit *after = new QLineEdit;

    EditWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(after);
        fields = edit->findChildren<KvlIpOctetEdit *>();
        // Recorded as octet0 to octet3, counted from zero: leaving the second field gives octet1.
        QObject::connect(edit, &KvlIpEdit::octetEdited, &window,
                         [this](KvlIpOctet o) { signalsSeen << QStringLiteral("octet%1").arg(int(o)); });
        QObject::connect(edit, &KvlIpEdit::editingFinished, &window,
                         [this] { signalsSeen << QStringLiteral("finished"); });
    }
    // Four empty fields read as "|||", and 10 in the first field alone as "10|||".
    QString texts() const
    {
        QStringList t;
        for (const KvlIpOctetEdit *f : fields)
            t << f->text();
        return t.join(QLatin1Char('|'));
    }
    // Gives 0 to 3 for an address field, 4 for the line edit after it, and -1 when the focus is
    // elsewhere or nowhere.
    int focusedField() const
    {
        QWidget *focus = QApplication::focusWidget();
        if (focus == after)
            return 4;
        // The cast pointer is only compared, never dereferenced, so a focus widget of another type
        // or null does no harm.
        return int(fields.indexOf(static_cast<KvlIpOctetEdit *>(focus)));
    }
};

// Keys as the user types them, always to the widget holding the focus: digits, and <dot> <right> <left>
// <bs> <space> <tab> <home> <end>.
void type(const QString &script)
{
    static const QMap<QString, Qt::Key> keys{{"<dot>", Qt::Key_Period},  {"<right>", Qt::Key_Right},
                                             {"<left>", Qt::Key_Left},   {"<bs>", Qt::Key_Backspace},
                                             {"<space>", Qt::Key_Space}, {"<tab>", Qt::Key_Tab},
                                             {"<home>", Qt::Key_Home},   {"<end>", Qt::Key_End}};
    // Blanks separate tokens and are dropped, so a typed space has to be written as <space>.
    for (const QString &token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (keys.contains(token)) {
            const Qt::Key key = keys.value(token);
            // The dot and the space are sent as characters, as the digits are; 0 marks the keys
            // that are sent by key code.
            const char text = key == Qt::Key_Period ? '.' : key == Qt::Key_Space ? ' ' : 0;
            if (text)
                QTest::keyClick(QApplication::focusWidget(), text);
            else
                QTest::keyClick(QApplication::focusWidget(), key);
            continue;
        }
        // A token that is not in the table is typed character by character: "255" becomes three
        // clicks. The focus widget is looked up anew for each one, since any key may have moved
        // the focus.
        for (QChar c : token)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
}

} // namespace

// The dotted address field: keys as a user types an address, the mask test, the mouse's select-on-click.
class TestIpEdit : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        // preset and texts hold the four fields joined by bars. start and focus are field indexes,
        // where focus may be 4 for the line edit after the address. emitted is the exact signal
        // sequence. An empty selected means that the selection is not checked, not that there is
        // none.
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("texts");
        QTest::addColumn<int>("focus");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<QString>("selected");

        // Three dots leave three fields, hence three signals. The fourth field keeps the focus, so
        // neither octet3 nor finished appears.
        QTest::newRow("typing an address with dots")
            << "|||" << 0 << "192 <dot> 168 <dot> 1 <dot> 20"
            << "192|168|1|20" << 3 << QStringList{"octet0", "octet1", "octet2"} << "";
        QTest::newRow("dot at the end of an empty field stays") << "10|||" << 1 << "<dot>"
                                                                << "10|||" << 1 << QStringList{} << "";
        QTest::newRow("right at the end of an empty field stays") << "10|||" << 1 << "<right>"
                                                                  << "10|||" << 1 << QStringList{} << "";
        QTest::newRow("dot inside a field is refused") << "192|||" << 0 << "<home> <right> <dot>"
                                                       << "192|||" << 0 << QStringList{} << "";
        // Home puts the caret at position 0, the only place where this jump is expected. The field
        // jumped to ends up wholly selected, so the expected selection is 192.
        QTest::newRow("backspace at the start of field 2 jumps back without deleting")
            << "192|168||" << 1 << "<home> <bs>"
            << "192|168||" << 0 << QStringList{"octet1"} << "192";
        QTest::newRow("left at the start of field 2 jumps back")
            << "192|168||" << 1 << "<home> <left>"
            << "192|168||" << 0 << QStringList{"octet1"} << "192";
        QTest::newRow("space inside a field jumps and inserts nothing")
            << "192|168||" << 0 << "<home> <right> <space>"
            << "192|168||" << 1 << QStringList{"octet0"} << "168";
        // There is no field to jump to, so finished comes alone, without octet3: the focus has not
        // left the field.
        QTest::newRow("right at the end of field 4 finishes, focus stays")
            << "10|0|0|1" << 3 << "<end> <right>"
            << "10|0|0|1" << 3 << QStringList{"finished"} << "";
        QTest::newRow("left at the start of field 1 finishes, focus stays")
            << "10|0|0|1" << 0 << "<home> <left>"
            << "10|0|0|1" << 0 << QStringList{"finished"} << "";
        // Leaving the last field reports the octet first and the whole address second; the order
        // is part of the check.
        QTest::newRow("tab out of field 4") << "10|0|0|" << 3 << "5 <tab>"
                                            << "10|0|0|5" << 4 << QStringList{"octet3", "finished"} << "";
        QTest::newRow("tab from field 1 to field 2") << "|||" << 0 << "10 <tab>"
                                                     << "10|||" << 1 << QStringList{"octet0"} << "";
        // Only a separator key or Tab moves on, so a full field keeps the focus and emits nothing.
        QTest::newRow("third digit does not jump") << "|||" << 0 << "255"
                                                   << "255|||" << 0 << QStringList{} << "";
        QTest::newRow("a fourth digit is refused") << "|||" << 0 << "2550"
                                                   << "255|||" << 0 << QStringList{} << "";
    }
    void keys()
    {
        QFETCH(QString, preset);
        QFETCH(int, start);
        QFETCH(QString, script);
        QFETCH(QString, texts);
        QFETCH(int, focus);
        QFETCH(QStringList, emitted);
        QFETCH(QString, selected);

        EditWindow w;
        // The split keeps empty parts, so "|||" yields four empty strings and the loop below can
        // index all four. A preset with fewer than three bars would run past the list.
        const QStringList values = preset.split(QLatin1Char('|'));
        for (int i = 0; i < 4; ++i)
            w.fields[i]->setText(values[i]);
        w.window.show();
        // Without an active window there is no focus widget for the keys to go to.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.edit->setOctetFocus(KvlIpOctet(start));
        QCOMPARE(w.focusedField(), start);
        // Drops whatever the preset and the first focus change emitted, so that only the script's
        // signals are compared.
        w.signalsSeen.clear();

        type(script);
        QCOMPARE(w.texts(), texts);
        QCOMPARE(w.focusedField(), focus);
        QCOMPARE(w.signalsSeen, emitted);
        // A row that names a selection must have a focus of 0 to 3, because focus indexes the
        // fields here.
        if (!selected.isEmpty())
            QCOMPARE(w.fields[focus]->selectedText(), selected);
    }

    void typedAddressReadsBack()
    {
        EditWindow w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.edit->setOctetFocus(KvlIpOctetFirst);
        type("192 <dot> 168 <dot> 1 <dot> 20");
        QCOMPARE(w.edit->ipAddress(), KvlIpAddr("192.168.1.20"));
        QCOMPARE(w.edit->octetValue(KvlIpOctetFourth), 20);

        w.edit->setIpAddress(KvlIpAddr("10.0.255.7"));
        QCOMPARE(w.texts(), QStringLiteral("10|0|255|7"));
        w.edit->clear();
        QVERIFY(w.edit->isEmpty());
        QCOMPARE(w.edit->ipAddress(), KvlIpAddr(0u));
        // A single zero counts as content: the third field shows "0" and the edit is no longer
        // empty.
        w.edit->setOctet(KvlIpOctetThird, 0);
        QVERIFY(!w.edit->isEmpty());
        QCOMPARE(w.texts(), QStringLiteral("||0|"));
    }

    void clickSelectsOnceThenPlacesTheCaret()
    {
        EditWindow w;
        w.edit->setIpAddress(KvlIpAddr("192.168.1.20"));
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // The focus starts outside the address, so the first click is the one that brings it in
        // and selects 168. The second click, at the same point, finds the field already focused
        // and drops the selection.
        w.after->setFocus();
        KvlIpOctetEdit *second = w.fields[1];
        QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
        QCOMPARE(second->selectedText(), QStringLiteral("168"));
        QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
        QCOMPARE(second->selectedText(), QString());
        // A field reached by a jump is selected at once; the next click places the caret.
        w.edit->setOctetFocus(KvlIpOctetFirst);
        // End comes first because a dot is refused while the caret stands inside the digits.
        type("<end> <dot>");
        QCOMPARE(second->selectedText(), QStringLiteral("168"));
        QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
        QCOMPARE(second->selectedText(), QString());
    }

    void mask_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("255.255.255.0") << "255.255.255.0" << true;
        QTest::newRow("255.255.0.0") << "255.255.0.0" << true;
        QTest::newRow("255.255.255.252") << "255.255.255.252" << true;
        QTest::newRow("255.0.255.0") << "255.0.255.0" << false;
        QTest::newRow("255.255.0.255") << "255.255.0.255" << false;
        QTest::newRow("255.255.255.255") << "255.255.255.255" << false;
        QTest::newRow("0.0.0.0") << "0.0.0.0" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("0.255.255.255") << "0.255.255.255" << false;
    }
    void mask()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        KvlIpEdit edit;
        // The empty row leaves the edit as constructed, which tests an address never filled in
        // rather than one set to zero.
        if (!address.isEmpty())
            edit.setIpAddress(KvlIpAddr(address.toStdString()));
        QCOMPARE(edit.isValidMask(), valid);
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        // The program sets its theme before it builds its forms; so does this test.
        QWidget host;
        GuiRender::applyTheme(&host, Theme(theme));
        QCoreApplication::processEvents();
        auto *edit = new KvlIpEdit(&host);
        edit->setIpAddress(KvlIpAddr("192.168.1.20"));
        edit->setGeometry(0, 0, 200, 26);
        host.resize(200, 26);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage image = GuiRender::render(
            &host, QStringLiteral("KvlIpEdit-%1").arg(GuiRender::themeName(Theme(theme))));
        // The fields' own sheets leave them the theme's editor colours: light digits on dark in the dark
        // theme, dark on white in the light one.
        const QList<QLineEdit *> parts = edit->findChildren<QLineEdit *>();
        // Four fields and three separators, since the separators are line edits too.
        QCOMPARE(parts.size(), 7);
        for (QLineEdit *part : parts) {
            QVERIFY(part->isVisible());
            const QPalette colours = part->palette();
            // Lightness runs from 0 to 255, and the absolute difference lets one check serve both
            // themes: black on white gives 255, and so does white on black.
            QVERIFY(
                qAbs(colours.color(QPalette::Text).lightness() - colours.color(QPalette::Base).lightness())
                > 150);
        }
        // Checks a painted pixel, near the top in the middle of the image, because a right palette
        // alone does not prove that the background is drawn with it.
        QCOMPARE(QColor(image.pixel(image.width() / 2, 3)), parts.first()->palette().color(QPalette::Base));
        // Separators sit between the fields and never take the focus.
        QCOMPARE(edit->layout()->count(), 7);
        // Fields and separators alternate in the layout, so item 1 is the dot between the first
        // two fields.
        QCOMPARE(qobject_cast<QLineEdit *>(edit->layout()->itemAt(1)->widget())->text(), QStringLiteral("."));
        QCOMPARE(edit->layout()->itemAt(1)->widget()->focusPolicy(), Qt::NoFocus);
    }
};

// Creates the QApplication that the widgets and the focus lookups depend on, then runs the slots
// above.
QTEST_MAIN(TestIpEdit)
#include "tst_ipedit.moc"
