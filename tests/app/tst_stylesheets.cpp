/*
 * Checks that the resource bundle is complete and that the light and dark style sheets have the
 * intended effect. The first tests work on names and files: pictures must decode, and paths named
 * in the sheets or in the sources must exist in the bundle. The roles test instead builds a column
 * of sample widgets, applies a theme, draws the column to an image and compares pixels with
 * expected colours. The resources have to be registered before any of this, and the program-wide
 * sheet is removed after each test.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>

#include "app/shell/TarnResources.h"
#include "support/GuiRender.h"

using GuiRender::Theme;

namespace {

// Lists the files below a resource folder, subfolders included and folders themselves left out.
// Sorting gives failures a repeatable order, which the iterator does not promise.
QStringList resourcesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The accessible name carries the role that the sheets style; an empty role gives a plain check
// box. The box has no parent yet: adding it to the gallery's layout hands its ownership to the
// gallery.
QCheckBox *checkBox(const QString &text, const QString &role, bool checked, bool enabled)
{
    auto *box = new QCheckBox(text);
    box->setAccessibleName(role);
    box->setChecked(checked);
    box->setEnabled(enabled);
    return box;
}

} // namespace

class TestStyleSheets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTarnResources(); }
    // Qt Test calls this after each data row too, and also when a check has ended the test early,
    // so one theme's sheet cannot colour the next row.
    void cleanup() { GuiRender::clearProgramSheet(); }

    // Every picture of the bundle can be read (the SVG switches need Qt's SVG image plug-in installed).
    void everyImageLoads()
    {
        const QStringList files = resourcesUnder(QStringLiteral(":/res"));
        // These known names prove that the bundle is registered and that the listing reaches into
        // subfolders, including a file name with a space.
        QVERIFY(files.contains(QStringLiteral(":/res/tarnstylesheet.qss")));
        QVERIFY(files.contains(QStringLiteral(":/res/tarnstylesheet_dark.qss")));
        QVERIFY(files.contains(QStringLiteral(":/res/installer/img/new_icon_svg.ico")));
        QVERIFY(files.contains(QStringLiteral(":/res/KvlQtCommon/img/Cancel 2_48px.png")));
        int images = 0;
        for (const QString &file : files) {
            if (file.endsWith(QLatin1String(".qss")))
                continue;
            // read() decodes the whole picture, so a damaged file fails here even if its header is
            // fine.
            QImageReader reader(file);
            QVERIFY2(!reader.read().isNull(), qPrintable(file + QLatin1String(": ") + reader.errorString()));
            ++images;
        }
        // Guards against an empty or shortened list, for which the loop above would pass without
        // testing much.
        QVERIFY(images > 100);
    }

    // What the sheets and the forms of the program and its widget library name is in the bundle.
    void everyReferencedPathExists()
    {
        // The capture leaves out the url( ) wrapper: url(:/res/a b.png) yields :/res/a b.png. It
        // runs up to the closing bracket, so spaces in names are kept.
        const QRegularExpression sheetUrl(QStringLiteral("url\\((:/res/[^)]+)\\)"));
        // Gaps are gathered from both passes and reported together, so one run shows them all.
        QStringList missing;
        for (int theme : {1, 2}) {
            const QString sheet = loadStyleSheet(theme);
            QVERIFY(!sheet.isEmpty());
            for (auto it = sheetUrl.globalMatch(sheet); it.hasNext();) {
                const QString path = it.next().captured(1);
                if (!QFile::exists(path))
                    missing << path;
            }
        }
        // Matches both :/res/ and :res/ and ends at a quote, an apostrophe, an angle bracket or a
        // closing round bracket, which covers string literals in code as well as XML text in
        // forms.
        const QRegularExpression sourcePath(QStringLiteral(":/?res/[^\"<>)']+"));
        for (const char *folder : {"app", "qtgui", "plots"}) {
            QDirIterator it(QStringLiteral(KVL_SOURCE_DIR "/") + QLatin1String(folder),
                            {QStringLiteral("*.ui"), QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(file.readAll());
                for (auto m = sourcePath.globalMatch(text); m.hasNext();) {
                    QString path = m.next().captured(0);
                    if (path.endsWith(QLatin1Char('/')))
                        continue; // a folder that code appends names to
                    // The short form needs its slash before the lookup: :res/a.png becomes
                    // :/res/a.png.
                    if (!path.startsWith(QLatin1String(":/")))
                        path.insert(1, QLatin1Char('/'));
                    if (!QFile::exists(path))
                        missing << it.fileName() + QLatin1String(": ") + path;
                }
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    // 2 selects the dark sheet. The unset value 0 falls back to the light one, so a sheet is
    // available in that case as well.
    void styleSheetPaths()
    {
        QCOMPARE(styleSheetPath(2), QStringLiteral(":/res/tarnstylesheet_dark.qss"));
        QCOMPARE(styleSheetPath(1), QStringLiteral(":/res/tarnstylesheet.qss"));
        QCOMPARE(styleSheetPath(0), QStringLiteral(":/res/tarnstylesheet.qss"));
    }

    // Both sheets parse, and the roles look as each sheet says, sampled on a gallery of role widgets.
    void roles_data() { GuiRender::addThemeRows(); }
    void roles()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        const bool dark = t == Theme::Dark;
        // Qt drops a style sheet that it cannot parse and merely prints a warning. Turning that
        // warning into a failure must happen before the theme is applied below.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Cc]ould not parse")));

        QWidget gallery;
        QVERIFY(GuiRender::applyProgramTheme(&gallery, t));
        auto *grid = new QGridLayout(&gallery);
        QCheckBox *on = checkBox(QStringLiteral("Array Mode"), QStringLiteral("toggleSwitch"), true, true);
        QCheckBox *off = checkBox(QStringLiteral("UTC"), QStringLiteral("toggleSwitch"), false, true);
        QCheckBox *disabled
            = checkBox(QStringLiteral("Vertical Chart Display"), QStringLiteral("toggleSwitch"), true, false);
        QCheckBox *plain = checkBox(QStringLiteral("Plain check box"), QString(), true, true);
        QCheckBox *plainDisabled = checkBox(QStringLiteral("Plain disabled"), QString(), false, false);
        QCheckBox *stream = checkBox(QStringLiteral("Stream"), QStringLiteral("streamingSwitch"), true, true);
        auto *start = new QPushButton(QStringLiteral("Start Streams"));
        start->setAccessibleName(QStringLiteral("btnStart"));
        start->setMinimumSize(160, 30);
        auto *pause = new QPushButton(QStringLiteral("Pause Streams"));
        pause->setAccessibleName(QStringLiteral("btnPauseStream"));
        pause->setMinimumSize(160, 30);
        auto *expand = new QPushButton(QStringLiteral("  Expand"));
        expand->setAccessibleName(QStringLiteral("expandBtn"));
        expand->setMinimumSize(160, 30);
        auto *group = new QGroupBox(QStringLiteral("Recording on the computer"));
        group->setAccessibleName(QStringLiteral("grpDataLogging"));
        group->setMinimumHeight(40);
        auto *table = new QTableWidget(2, 2);
        table->setMaximumHeight(90);
        auto *tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("Charts"));
        tabs->addTab(new QWidget, QStringLiteral("Device Setup"));
        tabs->setMaximumHeight(60);
        int row = 0;
        // The widgets stand one per row in a single column, so no sampled area can pick up colours
        // from a neighbour beside it. The layout also makes them children of the gallery, which
        // deletes them.
        for (QWidget *w : std::initializer_list<QWidget *>{on, off, disabled, plain, plainDisabled, stream,
                                                           start, pause, expand, group, table, tabs})
            grid->addWidget(w, row++, 0);
        gallery.resize(420, gallery.sizeHint().height());
        gallery.show();
        // Layout and style have to be settled before the picture is taken, as the sample positions
        // are worked out from the widgets' real geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&gallery));
        const QImage image
            = GuiRender::render(&gallery, QStringLiteral("TarnStyleSheet-") + GuiRender::themeName(t));

        // A strip 60 pixels wide at the widget's left edge, where the indicator sits, converted to
        // gallery coordinates because the image shows the whole gallery.
        const auto leftPart = [&](QWidget *w) {
            return QRect(w->mapTo(&gallery, QPoint(0, 0)), QSize(60, w->height()));
        };
        // Switch pictures, not check box frames: the track colours of the SVG switches.
        QVERIFY(GuiRender::holdsColour(image, leftPart(on), QColor(0x2e, 0x7d, 0x32)));
        QVERIFY(GuiRender::holdsColour(image, leftPart(off), QColor(0x8a, 0x8f, 0x96)));
        QVERIFY(GuiRender::holdsColour(image, leftPart(disabled), QColor(0x9a, 0xa0, 0xa6)));
        // The counter-check: a ticked box without a role must not get the green switch, so the
        // picture depends on the role.
        QVERIFY(!GuiRender::holdsColour(image, leftPart(plain), QColor(0x2e, 0x7d, 0x32)));
        QVERIFY(GuiRender::holdsColour(image, leftPart(stream),
                                       QColor(0x15, 0x65, 0xc0))); // checked: the WAV picture
        // A disabled switch's text in rgb(90, 90, 102) in both sheets; a plain disabled check box is light
        // grey only in the light sheet, which has the class rule.
        const auto textPart = [&](QWidget *w) {
            return QRect(w->mapTo(&gallery, QPoint(45, 0)), QSize(w->width() - 45, w->height()));
        };
        QVERIFY(GuiRender::holdsColour(image, textPart(disabled), QColor(90, 90, 102)));
        // Works in both directions: the light sheet must produce this grey and the dark one must
        // not.
        QCOMPARE(GuiRender::holdsColour(image, textPart(plainDisabled), QColor(211, 211, 211)), !dark);

        // Six pixels from the left edge at half height is button background, clear of the caption
        // in a button at least 160 pixels wide.
        const auto centreLeft = [&](QWidget *w) {
            return GuiRender::colourAt(image, &gallery, w, QPoint(6, w->height() / 2));
        };
        QCOMPARE(centreLeft(start), dark ? QColor(0x01, 0x52, 0x03) : QColor(0x9a, 0xfc, 0x9d));
        QCOMPARE(centreLeft(pause), dark ? QColor(0x67, 0x70, 0x01) : QColor(0xf4, 0xff, 0x78));
        QCOMPARE(centreLeft(expand), dark ? QColor(0x01, 0x2c, 0x45) : QColor(0xbf, 0xe1, 0xf5));
        // The data-logging group's background is a rule of the light sheet only.
        const QColor groupBg = GuiRender::colourAt(image, &gallery, group,
                                                   QPoint(group->width() / 2, group->height() * 3 / 4));
        // Fusion tints a group box's frame a little over the sheet's background.
        const bool groupTinted = qAbs(groupBg.red() - 195) <= 4 && qAbs(groupBg.green() - 220) <= 4
                                 && qAbs(groupBg.blue() - 255) <= 4;
        // Four steps either way are allowed per channel, so a red of 191 to 199 passes. In the
        // dark theme the colour has to fall outside that range.
        QCOMPARE(groupTinted, !dark);
        // Taken from the viewport, which leaves out headers and frame, and near its bottom right
        // corner, since the cells hold no text to disturb it.
        const QColor tableBg
            = GuiRender::colourAt(image, &gallery, table->viewport(),
                                  QPoint(table->viewport()->width() - 4, table->viewport()->height() - 4));
        QCOMPARE(tableBg, dark ? QColor(0x13, 0x17, 0x21) : QColor(0xEA, 0xEF, 0xFF));
    }
};

QTEST_MAIN(TestStyleSheets)
#include "tst_stylesheets.moc"
