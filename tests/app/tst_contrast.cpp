#include <QtTest>

#include <QAction>
#include <QTabBar>
#include <QTabWidget>

#include <optional>

#include "app/common/ColorScheme.h"
#include "app/common/GuiFunctions.h"
#include "app/shell/MainWindow.h"
#include "app/shell/TarnResources.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"

using GuiRender::Theme;
using namespace MainWindowFixture;

namespace {

// Texts in colours fixed on purpose whatever the look: the prompt line's highlight and the start-up
// dialog's green version and build lines, meant for its picture.
const QStringList kExempt{QStringLiteral("lblPromtSelDev"), QStringLiteral("lblAppVer"),
                          QStringLiteral("lblBuildTime")};

// The tabs whose pages hold no tab widget of their own, each shown in turn; visit runs on each page.
// The window brings its device page forward by itself when a device of the job does not answer: each
// page, with the pages that hold it, is brought forward again right before it is looked at.
void visitPages(QTabWidget *tabs, const QString &path, const std::function<void(const QString &)> &visit,
                const std::function<void()> &holders = {})
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabEnabled(i) || !tabs->isTabVisible(i))
            continue;
        const std::function<void()> forward = [holders, tabs, i] {
            if (holders)
                holders();
            tabs->setCurrentIndex(i);
        };
        forward();
        QCoreApplication::processEvents();
        const QString here = path + QLatin1Char('/') + tabs->tabText(i).remove(QLatin1Char('&'));
        QList<QTabWidget *> inner;
        for (QTabWidget *t : tabs->widget(i)->findChildren<QTabWidget *>()) {
            QWidget *up = t->parentWidget();
            while (up && !qobject_cast<QTabWidget *>(up))
                up = up->parentWidget();
            // Shown within its page (whether or not the window brought another page forward meanwhile).
            bool shown = up == tabs;
            for (QWidget *w = t; shown && w != tabs->widget(i); w = w->parentWidget())
                shown = !w->isHidden();
            if (shown)
                inner << t;
        }
        if (inner.isEmpty()) {
            forward();
            visit(here);
        }
        for (QTabWidget *t : std::as_const(inner))
            visitPages(t, here, visit, forward);
    }
}

QString fileName(QString where)
{
    return where.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('_'));
}

} // namespace

// Every page of the main window and the dialogs its menus open, on a light desktop, in the light look and
// in the dark look forced as TARN2_COLOR_SCHEME=dark forces it: each text of a label or a table cell must
// stand out from its ground by WCAG's contrast ratio for text, 4.5:1.
class TestContrast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        GuiRender::pinStyleAndFont();
    }
    void cleanup()
    {
        ColorScheme::setOverride(std::nullopt);
        GuiRender::clearProgramSheet();
        QApplication::setPalette(GuiRender::palette(Theme::Light));
    }

    void pagesAndDialogs_data() { GuiRender::addThemeRows(); }
    void pagesAndDialogs()
    {
        QFETCH(int, theme);
        const bool dark = Theme(theme) == Theme::Dark;
        const QString look = QString::fromLatin1(GuiRender::themeName(Theme(theme)));
        // The program's start: a light desktop, the look decided (forced dark or not) before the window.
        QApplication::setPalette(GuiRender::palette(Theme::Light));
        ColorScheme::setOverride(dark ? std::optional<bool>(true) : std::nullopt);
        ColorScheme::applyPalette();
        setColorThemeFromPlatform();
        QCOMPARE(colorTheme, dark ? 2 : 1);
        writeIni({{QStringLiteral("askAgain"), 1}});
        Recorders rec;
        std::unique_ptr<MainWindow> window = makeSplashedWindow(rec);
        qApp->setStyleSheet(loadStyleSheet(colorTheme));
        window->resize(1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A job of two hydrophones: the tables have rows to read.
        window->setJobDev(JobFixture::deviceIds({1234, 1235}), false);

        QStringList poor;
        auto check = [&](QWidget *root, const QString &where) {
            const QImage image
                = GuiRender::render(root, QStringLiteral("contrast/%1%2").arg(look, fileName(where)));
            for (const QString &text : GuiRender::poorContrast(image, root, kExempt))
                poor << where + QStringLiteral(": ") + text;
        };
        auto *pages = window->findChild<QTabWidget *>(QStringLiteral("mainTabWdg"));
        QVERIFY(pages);
        QStringList visited;
        visitPages(pages, QString(), [&](const QString &where) {
            visited << where;
            check(window.get(), where);
        });
        QVERIFY2(visited.size() >= 10, qPrintable(visited.join(QLatin1String(", "))));

        // The dialogs of the menus.
        for (const char *name : {"actAbout", "actProgramInit", "actAudioFilterSettings", "actAddOpt"}) {
            auto *action = window->findChild<QAction *>(QLatin1String(name));
            QVERIFY2(action, name);
            ModalDriver modals;
            modals.answerWith([&](QWidget *modal) {
                check(modal, QStringLiteral("/") + QLatin1String(name));
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            });
            action->trigger();
            QVERIFY2(QTest::qWaitFor([&] { return modals.pendingAnswers() == 0; }, 5000), name);
        }
        window->close();
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));
    }

    // Every page of the main window with a two-hydrophone job, in the window a screen gives it: as the
    // program opens it (85 % of the screen's free area, no less than the window's least size) and
    // maximised (the screen less a task bar of 48 and a title bar of 32 pixels). No label or control text
    // is cut, and each lies inside the window.
    void pagesTextsWhole_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280 x 800, maximised") << QSize(1280, 720);
        QTest::newRow("1920 x 1080, as opened") << QSize(1920, 1080) * 0.85;
        QTest::newRow("1920 x 1080, maximised") << QSize(1920, 1000);
    }
    void pagesTextsWhole()
    {
        QFETCH(QSize, window);
        QApplication::setPalette(GuiRender::palette(Theme::Light));
        setColorThemeFromPlatform();
        writeIni({{QStringLiteral("askAgain"), 1}});
        Recorders rec;
        std::unique_ptr<MainWindow> main = makeSplashedWindow(rec);
        qApp->setStyleSheet(loadStyleSheet(colorTheme));
        main->resize(window);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        main->setJobDev(JobFixture::deviceIds({1234, 1235}), false);
        QCOMPARE(main->size(), window);
        auto *pages = main->findChild<QTabWidget *>(QStringLiteral("mainTabWdg"));
        QVERIFY(pages);
        QStringList cut;
        visitPages(pages, QString(), [&](const QString &where) {
            GuiRender::render(main.get(), QStringLiteral("whole/%1x%2%3")
                                              .arg(window.width())
                                              .arg(window.height())
                                              .arg(fileName(where)));
            for (const QString &text : GuiRender::cutTexts(main.get()))
                cut << where + QStringLiteral(": ") + text;
        });
        // Each on a line of its own: a failure message alone would be cut short.
        for (const QString &text : std::as_const(cut))
            qInfo().noquote() << text;
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 texts cut").arg(cut.size())));
    }
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
