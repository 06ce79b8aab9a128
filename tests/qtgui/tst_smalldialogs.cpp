/*
 * Drives three small widgets through their setters, signals and mouse clicks, and checks both the
 * state they report and the pixels they draw. Panel tests set a numeric pin function and compare
 * the list, the check boxes and the value read back. Dialog tests click the buttons and watch
 * signals, the shared device or the end of the modal loop. The render tests run once per theme row
 * and apply the theme after the widget is built.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <memory>

#include "qtgui/widgets/CDeviceAliasDialog.h"
#include "qtgui/widgets/HylSpecialFeaturesPanel.h"
#include "qtgui/widgets/KvlAboutBox.h"
#include "support/GuiRender.h"
#include "support/LogCapture.h"

using GuiRender::Theme;

// Special features panel, device alias dialog and about box, driven and rendered as a user sees them.
class TestSmallDialogs : public QObject
{
    Q_OBJECT

private:
    // Found by object name, so renaming the widget in the form makes this return null.
    static QComboBox *syncList(HylSpecialFeaturesPanel &panel)
    {
        return panel.findChild<QComboBox *>(QStringLiteral("cbSyncType"));
    }
    static QCheckBox *box(QWidget &widget, const char *name)
    {
        return widget.findChild<QCheckBox *>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("qtgui_tst_smalldialogs")); }

    void featuresFreshPanel()
    {
        HylSpecialFeaturesPanel panel;
        QCOMPARE(int(panel.auxPinFunction()), 0);
        QCOMPARE(int(panel.auxPinMessage()), 0);
        QVERIFY(!panel.showAdvanced());
        QCOMPARE(panel.windowTitle(), QStringLiteral("Form"));
        QComboBox *list = syncList(panel);
        QVERIFY(list);
        QStringList items;
        // Flattens each entry to "text=data" so one comparison covers texts, values and order. The
        // order matters elsewhere: the user choice test picks entries by index, and index differs
        // from value, as index 2 holds type 1 and index 3 holds type 4.
        for (int i = 0; i < list->count(); ++i)
            items << QStringLiteral("%1=%2").arg(list->itemText(i)).arg(list->itemData(i).toInt());
        QCOMPARE(items, QStringList({"Sync In - Falling Edge=0", "Sync In - Rising Edge=2",
                                     "Sync Out - Falling Edge=1", "Sync Disabled=4"}));
        QCOMPARE(box(panel, "cbxAllowWake")->text(),
                 QStringLiteral("Alow hydrophone to wake using shorting plug."));
        QCOMPARE(box(panel, "cbxDecodePpsTime")->text(), QStringLiteral("Decode time from PPS"));
        QVERIFY(box(panel, "cbxDecodePpsTime")->isEnabled());
        panel.setShowAdvanced(true);
        QVERIFY(panel.showAdvanced());
    }

    // The low five bits of the function hold the sync type and 0x20 is the wake flag. So 0x22 is
    // wake plus type 2, a rising edge input. A refused type keeps its wake flag: 0x37 is 0x20 plus
    // type 0x17, which the list lacks, and it reads back as 0x24, wake plus type 4. In these rows
    // odd types give the "Encode" text and even ones "Decode".
    void featuresFromSettings_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("wake");
        QTest::addColumn<bool>("ppsEnabled");
        QTest::addColumn<QString>("ppsText");
        QTest::addColumn<int>("readBack");
        QTest::newRow("0x22") << 0x22 << "Sync In - Rising Edge" << true << true << "Decode time from PPS"
                              << 0x22;
        QTest::newRow("1") << 1 << "Sync Out - Falling Edge" << false << true << "Encode time in PPS" << 1;
        QTest::newRow("4") << 4 << "Sync Disabled" << false << false << "Decode time from PPS" << 4;
        QTest::newRow("0x20") << 0x20 << "Sync In - Falling Edge" << true << true << "Decode time from PPS"
                              << 0x20;
        // A type the list lacks is shown, and read back, as disabled; the box follows the requested type.
        QTest::newRow("3 is refused") << 3 << "Sync Disabled" << false << true << "Encode time in PPS" << 4;
        QTest::newRow("0x37 is refused")
            << 0x37 << "Sync Disabled" << true << true << "Encode time in PPS" << 0x24;
    }
    void featuresFromSettings()
    {
        QFETCH(int, function);
        QFETCH(QString, item);
        QFETCH(bool, wake);
        QFETCH(bool, ppsEnabled);
        QFETCH(QString, ppsText);
        QFETCH(int, readBack);
        HylSpecialFeaturesPanel panel;
        // Starts from wake on and type 1, so a row has to change existing state instead of passing
        // on the defaults. Row "1", for example, must clear the wake box.
        panel.setAuxPinFunction(AuxPinFunc(0x21));
        panel.setAuxPinMessage(AuxPinMsg(1));
        // Mirrors the list's values 0, 1, 2 and 4. For 0x37 the masked type is 23, above 4, so a
        // warning is expected; for 0x22 it is 2, so none may appear.
        const bool refused = (function & 0x1F) == 3 || (function & 0x1F) > 4;
        // Created after the preparing calls, so the warning looked for belongs to the row's own
        // function value.
        LogCapture log;
        panel.setAuxPinFunction(AuxPinFunc(function));
        QCOMPARE(log.has(KvlLogLevel::Warning, "gui", "BAD SYNC TYPE!!"), refused);
        QCOMPARE(syncList(panel)->currentText(), item);
        QCOMPARE(box(panel, "cbxAllowWake")->isChecked(), wake);
        QCOMPARE(box(panel, "cbxDecodePpsTime")->isEnabled(), ppsEnabled);
        QCOMPARE(box(panel, "cbxDecodePpsTime")->text(), ppsText);
        QCOMPARE(int(panel.auxPinFunction()), readBack);
        // The PPS check state is never touched by the sync type, enabled or not.
        QCOMPARE(int(panel.auxPinMessage()), 1);
    }

    void featuresUserChoice()
    {
        HylSpecialFeaturesPanel panel;
        panel.setAuxPinMessage(AuxPinMsg(1));
        QComboBox *list = syncList(panel);
        list->setCurrentIndex(2);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the test sends the signal itself after moving the index.
        emit list->activated(2);
        QCOMPARE(box(panel, "cbxDecodePpsTime")->text(), QStringLiteral("Encode time in PPS"));
        list->setCurrentIndex(3);
        emit list->activated(3);
        QVERIFY(!box(panel, "cbxDecodePpsTime")->isEnabled());
        // Disabling sync greys out the PPS box but keeps its check mark.
        QVERIFY(box(panel, "cbxDecodePpsTime")->isChecked());
        QCOMPARE(int(panel.auxPinFunction()), 4);
        panel.setAuxPinMessage(AuxPinMsg(2));
        // Message 2 also replaces the earlier 1, which is why the result is 0 and not a leftover
        // check.
        QCOMPARE(int(panel.auxPinMessage()), 0);
    }

    void featuresRender_data() { GuiRender::addThemeRows(); }
    void featuresRender()
    {
        QFETCH(int, theme);
        HylSpecialFeaturesPanel panel;
        // Type 4 disables the PPS box, so the picture holds greyed-out text as well as normal
        // text.
        panel.setAuxPinFunction(AuxPinFunc(4));
        GuiRender::applyTheme(&panel, Theme(theme));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QImage image = GuiRender::render(
            &panel, QStringLiteral("HylSpecialFeaturesPanel-%1").arg(GuiRender::themeName(Theme(theme))));
        // Equal sizes mean one image pixel per widget unit.
        QCOMPARE(image.size(), panel.size());
        const QStringList poor = GuiRender::poorContrast(image, &panel);
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));
        // What a user sees: both groups, the disabled PPS box, every control inside the panel.
        for (const char *name :
             {"groupBox_3", "groupBox_4", "cbSyncType", "cbxDecodePpsTime", "cbxAllowWake"}) {
            QWidget *w = panel.findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(w && w->isVisible(), name);
            // QRect's bottomRight is the last point inside the rectangle, (99, 19) for a 100 by 20
            // widget, so a control that ends exactly at the panel's edge still passes.
            QVERIFY2(panel.rect().contains(w->mapTo(&panel, w->rect().bottomRight())), name);
        }
        QVERIFY(!box(panel, "cbxDecodePpsTime")->isEnabled());
    }

    void aliasDialog_data() { GuiRender::addThemeRows(); }
    void aliasDialog()
    {
        QFETCH(int, theme);
        // The test keeps its own shared pointer to the device, so it can read the alias directly
        // after each click.
        auto dev = std::make_shared<HylDevice>(HYL_DEV_HYDREL_HF);
        dev->setSerial(1234);
        dev->setAlias("bow");
        CDeviceAliasDialog dialog(dev);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Alias: Hydrel HF #1234 (bow)"));
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("lneAlias"));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("btnOk"));
        auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("btnCancel"));
        QVERIFY(edit && ok && cancel);
        QCOMPARE(edit->text(), QStringLiteral("bow"));
        QCOMPARE(dialog.minimumSize(), QSize(250, 90));

        GuiRender::applyTheme(&dialog, Theme(theme));
        dialog.show();
        // Waits for activation, not just exposure, because QApplication::focusWidget reports a
        // widget only while its window is active.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), ok);
        const QImage image = GuiRender::render(
            &dialog, QStringLiteral("CDeviceAliasDialog-%1").arg(GuiRender::themeName(Theme(theme))));
        const QStringList poor = GuiRender::poorContrast(image, &dialog);
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));
        QCOMPARE(ok->text(), QStringLiteral("Ok"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));

        // The three handlers append to one list, so the comparisons check the sequence of signals
        // and not just their presence.
        QStringList order;
        connect(&dialog, &CDeviceAliasDialog::devAliasAccepted, this, [&](std::shared_ptr<HylDevice> d) {
            order << QStringLiteral("alias %1").arg(d->alias().c_str());
        });
        connect(&dialog, &QDialog::accepted, this, [&] { order << QStringLiteral("accepted"); });
        connect(&dialog, &QDialog::rejected, this, [&] { order << QStringLiteral("rejected"); });

        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(order, QStringList{"rejected"});
        // Neither button hides the dialog here, unlike the plain QDialog accept and reject. Code
        // that shows it has to close it in answer to the signals.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dev->alias(), std::string("bow"));

        order.clear();
        edit->setText(QStringLiteral("  stern buoy \t"));
        QTest::mouseClick(ok, Qt::LeftButton);
        // The alias signal comes before accepted, and the device already carries the new name when
        // it fires, since the handler reads it from the device. Outer spaces and the tab are
        // trimmed while the inner space stays.
        QCOMPARE(order, QStringList({"alias stern buoy", "accepted"}));
        QCOMPARE(dev->alias(), std::string("stern buoy"));
        QVERIFY(dialog.isVisible());

        edit->setText(QStringLiteral("   "));
        QTest::mouseClick(ok, Qt::LeftButton);
        // Blank input is accepted and clears the alias; the old name is not kept.
        QCOMPARE(dev->alias(), std::string());
    }

    void aboutBox_data() { GuiRender::addThemeRows(); }
    void aboutBox()
    {
        QFETCH(int, theme);
        // The background comes from the program's resource bundle; here a plain dark picture stands in.
        static const bool registered = GuiRender::registerImage(
            QStringLiteral(":/res/KvlQtCommon/img/aboutbox_bg.png"), 64, 48, QColor(20, 40, 70));
        // The static runs the registration once, although this function runs again for each theme
        // row.
        QVERIFY(registered);

        KvlAboutBox about(QStringLiteral("Tarn II"), QStringLiteral("2.0.1"),
                          QStringLiteral("2026-12-13 10:00"));
        const int h = QGuiApplication::screens().first()->geometry().height();
        // Both sides derive from the screen height and the cast drops fractions: a height of 900
        // gives 450 by 337.
        QCOMPARE(about.size(), QSize(int(0.5 * h), int(0.375 * h)));
        // Equal minimum and maximum sizes keep the box from being resized.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QCOMPARE(about.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
        QVERIFY(about.isModal());
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("timeLabel"))->text(),
                 QStringLiteral("Build: 2026-12-13 10:00"));
        QVERIFY(about.findChild<QLabel *>(QStringLiteral("copyrightLabel"))
                    ->text()
                    .contains(QString::number(QDate::currentDate().year())));
        auto *link = about.findChild<QLabel *>(QStringLiteral("linkLabel"));
        QVERIFY(link->openExternalLinks());
        QCOMPARE(link->textFormat(), Qt::RichText);

        GuiRender::applyTheme(&about, Theme(theme));
        // Runs modally as the main window runs it; Ok closes it.
        QImage image;
        // Queued before exec because exec blocks until the box closes. The timer fires inside that
        // modal loop, takes the picture while the box is open, then clicks Ok to let exec return.
        QTimer::singleShot(0, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal == &about);
            image = GuiRender::render(
                &about, QStringLiteral("KvlAboutBox-%1").arg(GuiRender::themeName(Theme(theme))));
            auto *buttons = about.findChild<QDialogButtonBox *>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        about.exec();
        QVERIFY(!about.isVisible());
        // The image starts out empty, so matching sizes also prove that the timer callback ran and
        // rendered the box.
        QCOMPARE(image.size(), about.size());
        // The background picture fills the box.
        QCOMPARE(QColor(image.pixel(4, 4)), QColor(20, 40, 70));
        for (const char *name : {"appLabel", "verLabel", "timeLabel", "copyrightLabel", "linkLabel"}) {
            QLabel *label = about.findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY2(label && about.rect().contains(label->mapTo(&about, label->rect().center())), name);
        }
    }
};

QTEST_MAIN(TestSmallDialogs)
#include "tst_smalldialogs.moc"
