/*
 * Builds the recording panel once per theme row, checks its widget properties, then renders it and
 * samples single pixels. The setup step registers two solid-colour images first, so a button that
 * shows the right image can be recognised by one pixel at its centre. Widget positions are mapped
 * into the panel and used directly as image coordinates.
 */
#include <QtTest>

#include <QLabel>
#include <QToolButton>

#include "qtgui/widgets/KvlRecordControls.h"
#include "support/GuiRender.h"

using GuiRender::child;
using GuiRender::Theme;

// The recording controls as a user sees them: read-out, buttons with the bundle's images, file name.
class TestRecordControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("qtgui_tst_recordcontrols"));
        // Registered before a panel is built, so the images exist when its buttons look for them.
        // Red and blue differ, which also catches swapped icons.
        QVERIFY(GuiRender::registerImage(QStringLiteral(":/img/record_48px.png"), 48, 48, QColor(220, 0, 0)));
        QVERIFY(GuiRender::registerImage(QStringLiteral(":/img/stop_50px.png"), 50, 50, QColor(0, 0, 200)));
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        // The program sets its theme before it builds its forms.
        QApplication::setPalette(GuiRender::palette(Theme(theme)));
        KvlRecordControls controls;
        QCOMPARE(controls.windowTitle(), QStringLiteral("Frame"));
        QCOMPARE(controls.frameShape(), QFrame::StyledPanel);
        QCOMPARE(controls.frameShadow(), QFrame::Raised);
        auto *readout = child<QLabel>(controls, "label");
        QCOMPARE(readout->text(), QStringLiteral("00:00:00 / 00:00:00"));
        QCOMPARE(readout->font().pointSize(), 20);
        QVERIFY(readout->font().bold());
        QCOMPARE(readout->alignment(), Qt::AlignCenter);
        QCOMPARE(readout->textInteractionFlags(), Qt::NoTextInteraction);
        QCOMPARE(readout->maximumSize(), QSize(350, 30));
        QCOMPARE(child<QLabel>(controls, "label_2")->text(), QStringLiteral("Current File:"));
        QCOMPARE(child<QLabel>(controls, "label_3")->text(), QStringLiteral("[FILENAME]"));

        controls.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controls));
        const QImage image = GuiRender::render(
            &controls, QStringLiteral("recordcontrols-%1").arg(GuiRender::themeName(Theme(theme))));
        // The read-out keeps its light background and its dark digits in both themes.
        const QRect area(readout->mapTo(&controls, QPoint()), readout->size());
        QCOMPARE(QColor(image.pixel(area.topLeft() + QPoint(2, 2))), QColor(255, 255, 244));
        QCOMPARE(QColor(image.pixel(area.topLeft())), QColor(Qt::black));
        int dark = 0;
        // Skips two pixels at each end so the black frame is not counted as digits. A label with
        // left 10 and width 350 has right 359, so x runs from 12 to 357.
        for (int x = area.left() + 2; x < area.right() - 1; ++x)
            dark += QColor(image.pixel(x, area.center().y())).lightness() < 80 ? 1 : 0;
        QVERIFY2(dark > 10, qPrintable(QString::number(dark)));
        // The buttons show the bundle's images.
        for (auto [name, colour] :
             {std::pair{"toolButton", QColor(220, 0, 0)}, {"toolButton_2", QColor(0, 0, 200)}}) {
            auto *button = child<QToolButton>(controls, name);
            QVERIFY2(controls.rect().contains(QRect(button->mapTo(&controls, QPoint()), button->size())),
                     name);
            // The images are one flat colour, so the centre pixel keeps that colour even if the
            // icon is scaled.
            QCOMPARE(QColor(image.pixel(button->mapTo(&controls, button->rect().center()))), colour);
        }
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestRecordControls)
#include "tst_recordcontrols.moc"
