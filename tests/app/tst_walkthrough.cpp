// kvl-test: netns
// A new user's first session with the program, driven through its windows on an X server of the test's
// own: start, a job, a simulated hydrophone found and connected, live charts, a WAV recording, its
// replay, quit. The simulator listens on a veth pair of the test's network namespace (discovery by
// broadcast, FTP on 21, command and stream ports), and the program runs in-process from its own entry.

// The program's own entry, compiled here under another name so that the test can run it in-process.
#define main tarnProgramMain
#include "app/main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

#include "app/chart/CFormChart.h"
#include "app/common/GuiFunctions.h"
#include "app/common/ProgramSettings.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnLogging.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "app/shell/CDlgSplash.h"
#include "app/shell/MainWindow.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "support/ControlEncoder.h"
#include "support/GuiRender.h"
#include "support/ModalDriver.h"
#include "support/NetnsVethPair.h"
#include "support/PrivateXvfb.h"
#include "support/SimDevice.h"

// A step goes on only while nothing has failed: a failed check inside a helper returns from the helper
// alone.
#define WALK_DO(call)                                                                                        \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

namespace {

constexpr uint16_t kSerial = 301;
constexpr int kRate = 64000;
constexpr int kRecordSeconds = 8;
const QString kClient = QStringLiteral("Harbour Authority");
const QString kJobName = QStringLiteral("Pier survey");
const QString kPersonnel = QStringLiteral("A. Newcomer");

QString screensDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../screens/walkthrough");
}

QString stripMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// What sox makes of a file: rate, channels and samples; rate 0 when it cannot read it.
struct SoxInfo
{
    int rate = 0;
    int channels = 0;
    qint64 samples = 0;
};

SoxInfo soxInfo(const QString &path)
{
    SoxInfo info;
    const auto ask = [&path](const char *what) -> qint64 {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {QStringLiteral("--i"), QLatin1String(what), path});
        if (!sox.waitForFinished(10000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0)
            return 0;
        return sox.readAllStandardOutput().trimmed().toLongLong();
    };
    info.rate = int(ask("-r"));
    info.channels = int(ask("-c"));
    info.samples = ask("-s");
    return info;
}

QStringList wavFilesIn(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.wav"), QStringLiteral("*.WAV")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The visible plots of a kind on a page, the first one first.
template<typename Plot>
QList<Plot *> visiblePlots(QWidget *page)
{
    QList<Plot *> plots;
    if (!page)
        return plots;
    for (Plot *p : page->findChildren<Plot *>()) {
        if (p->isVisible())
            plots << p;
    }
    return plots;
}

// The level curve of the spectrum plot's first device, as numbers.
QList<double> curveLevels(KvlFFTPlot *plot)
{
    QList<double> levels;
    if (!plot || plot->plotCurves().empty())
        return levels;
    const plotCurve &curve = plot->plotCurves().begin()->second;
    if (!curve.level)
        return levels;
    for (unsigned i = 0; i < plot->numBins(); ++i)
        levels << curve.level[i];
    return levels;
}

} // namespace

// The walk itself: made when the program has made its application object (a start-up routine), it
// arms the modal driver before the main window is built, starts the simulator, and runs the steps
// once the program's own event loop runs.
class Walk : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        QStringList passed;
        QString failed;
        bool ran = false;
    };

    Walk(Result &result, QString simError)
        : m_result(result)
        , m_modals(QStringLiteral("walkthrough/modal"))
        , m_simError(std::move(simError))
    {
        QDir().mkpath(screensDir());
        // The start-up dialog of a first run: OK once the window behind it is initialised, as a user who
        // looks at the options first would.
        m_modals.answerWith([this](QWidget *modal) {
            m_splashSeen = qobject_cast<CDlgSplash *>(modal) != nullptr;
            if (auto *dontAsk = modal->findChild<QCheckBox *>(QStringLiteral("chbDontAsk")))
                m_splashDontAsk = dontAsk->isChecked();
            auto *poll = new QTimer(modal);
            connect(poll, &QTimer::timeout, modal, [this, modal] {
                if (!m_splashKept) {
                    if (!modal->windowHandle() || !modal->windowHandle()->isExposed())
                        return;
                    m_splashKept = true;
                    keepScreen(modal, QStringLiteral("0-startup-dialog"));
                }
                MainWindow *w = mainWindow();
                if (w && w->isInitialised()) {
                    if (auto *ok = modal->findChild<QPushButton *>(QStringLiteral("btnOK")))
                        ok->click();
                    else
                        qobject_cast<QDialog *>(modal)->reject();
                }
            });
            poll->start(20);
        });
        m_begin.setInterval(20);
        connect(&m_begin, &QTimer::timeout, this, &Walk::beginWhenShown);
        m_begin.start();
        m_sinceStart.start();
    }

    static MainWindow *mainWindow()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *w = qobject_cast<MainWindow *>(top))
                return w;
        }
        return nullptr;
    }

private:
    // The steps run inside the program's own event loop, not in the start-up dialog's.
    void beginWhenShown()
    {
        MainWindow *w = mainWindow();
        if (!w || !w->isVisible() || QApplication::activeModalWidget()
            || QThread::currentThread()->loopLevel() != 1) {
            if (m_sinceStart.elapsed() > 60000) {
                m_begin.stop();
                m_result.failed = QStringLiteral("the start: no main window to use after 60 s");
                abandon();
            }
            return;
        }
        m_begin.stop();
        m_window = w;
        m_result.ran = true;
        const struct
        {
            const char *name;
            void (Walk::*run)();
        } steps[] = {
            {"start", &Walk::stepStart},
            {"job-setup", &Walk::stepJobSetup},
            {"find-and-connect", &Walk::stepConnect},
            {"charts-streaming", &Walk::stepStreams},
            {"wav-recording", &Walk::stepRecording},
            {"replay", &Walk::stepReplay},
            {"quit", &Walk::stepQuit},
        };
        int n = 0;
        for (const auto &step : steps) {
            ++n;
            m_step = QStringLiteral("step %1 (%2)").arg(n).arg(QLatin1String(step.name));
            (this->*step.run)();
            const bool ok = !QTest::currentTestFailed();
            QWidget *shown = QApplication::activeModalWidget();
            keepScreen(shown ? shown : m_window.data(), QStringLiteral("%1-%2%3")
                                                            .arg(n)
                                                            .arg(QLatin1String(step.name))
                                                            .arg(ok ? QString() : QStringLiteral("-failed")));
            if (!ok) {
                m_result.failed = m_step;
                qWarning("The walk-through stopped at %s", qPrintable(m_step));
                reportModals();
                abandon();
                return;
            }
            m_result.passed << QLatin1String(step.name);
        }
        reportModals();
    }

    // What the program asked the user besides what the steps answered, for the log.
    void reportModals() const
    {
        for (const ModalDriver::Seen &seen : m_modals.seen())
            qInfo("modal window %s \"%s\" %s", qPrintable(seen.className), qPrintable(seen.title),
                  qPrintable(seen.text));
    }

    // The whole screen, once it shows the window: a window just shown or changed is painted from the
    // event loop, and the X server has it when the program has sent it.
    static QImage keepScreen(QWidget *top, const QString &name)
    {
        const auto grab = [] {
            QScreen *screen = QGuiApplication::primaryScreen();
            return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
        };
        QImage image;
        if (top && top->isVisible() && QTest::qWaitForWindowExposed(top, 10000)) {
            // What the window shows now, not its last painted state: pending changes are painted here.
            QCoreApplication::sendPostedEvents();
            top->repaint();
            const QRect area(top->mapToGlobal(QPoint(0, 0)), top->size());
            const bool shown = QTest::qWaitFor(
                [&] {
                    image = grab();
                    return !image.isNull() && !GuiRender::isBlank(image.copy(area));
                },
                10000);
            if (!shown)
                qWarning("%s: the screen did not show the window; the picture is kept as it was",
                         qPrintable(name));
        } else {
            image = grab();
        }
        image.save(GuiRender::screenPath(QStringLiteral("walkthrough/") + name));
        return image;
    }

    // Chooses a menu entry: it must be in that menu of the menu bar, enabled, and read as expected.
    void choose(const char *menuName, const char *actionName, const QString &text)
    {
        auto *menu = m_window->findChild<QMenu *>(QLatin1String(menuName));
        auto *action = m_window->findChild<QAction *>(QLatin1String(actionName));
        QVERIFY2(menu && action && menu->actions().contains(action),
                 qPrintable(why(text + QStringLiteral(" is not in ") + QLatin1String(menuName))));
        QTRY_VERIFY2(action->isEnabled(), qPrintable(why(text + QStringLiteral(" is not offered"))));
        QTRY_COMPARE(stripMnemonic(action->text()), text);
        action->trigger();
    }

    // The colour the screen shows at a point of a widget.
    static QColor screenColour(QWidget *widget, QPoint at)
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPoint global = widget->mapToGlobal(at);
        return screen->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
    }

    // After a failed step: the program ends as a user would end it, without the question.
    void abandon()
    {
        for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                d->reject();
            else
                QApplication::activeModalWidget()->close();
        }
        if (m_window)
            m_window->close();
        QCoreApplication::quit();
    }

    QString why(const QString &what) const { return m_step + QStringLiteral(": ") + what; }

    QTabWidget *mainTabs() const { return m_window->findChild<QTabWidget *>(QStringLiteral("mainTabWdg")); }

    // Clicks the tab of that page, as a user does.
    void showPage(QTabWidget *tabs, QWidget *page)
    {
        QVERIFY2(tabs && page, qPrintable(why(QStringLiteral("no such page"))));
        const int index = tabs->indexOf(page);
        QVERIFY2(index >= 0, qPrintable(why(QStringLiteral("the page is not a tab"))));
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QTRY_COMPARE(tabs->currentWidget(), page);
    }

    // Clicks a button where the user sees it; it must be there and enabled.
    void press(QAbstractButton *button)
    {
        QVERIFY2(button, qPrintable(why(QStringLiteral("no such button"))));
        QVERIFY2(button->isVisible() && button->isEnabled(),
                 qPrintable(why(button->objectName() + QStringLiteral(" is hidden or disabled"))));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    template<typename T>
    T *find(QWidget *in, const char *name)
    {
        return in ? in->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    // 1. The first-run start-up dialog was answered with OK; the main window shows the Device Setup page
    // on its Device Link tab.
    void stepStart()
    {
        QVERIFY2(m_simError.isEmpty(), qPrintable(why(QStringLiteral("simulator: ") + m_simError)));
        QVERIFY2(m_splashSeen, qPrintable(why(QStringLiteral("no start-up dialog was shown"))));
        QVERIFY2(m_splashDontAsk,
                 qPrintable(why(QStringLiteral("a first run shows \"Don't ask again\" checked"))));
        QTabWidget *tabs = mainTabs();
        QVERIFY2(tabs, qPrintable(why(QStringLiteral("the main window has no pages"))));
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << stripMnemonic(tabs->tabText(i));
        QCOMPARE(titles, QStringList({"Charts", "Program Setup", "Device Setup"}));
        auto *setup = qobject_cast<CFormDeviceSetup *>(tabs->currentWidget());
        QVERIFY2(setup, qPrintable(why(QStringLiteral("the current page is not Device Setup"))));
        QTRY_VERIFY2(setup->isAncestorOf(m_window->findChild<CFormDeviceLink *>()),
                     qPrintable(why(QStringLiteral("no Device Link tab"))));
        auto *link = m_window->findChild<CFormDeviceLink *>();
        QTRY_VERIFY2(link->isVisible(), qPrintable(why(QStringLiteral("the Device Link tab is not shown"))));
        // The prompt line tells the next step in its highlight colour, or in its calm colour once the
        // highlight has had its 3 s.
        auto *prompt = find<QLabel>(link, "lblPromtSelDev");
        QVERIFY2(prompt && !prompt->text().isEmpty(), qPrintable(why(QStringLiteral("no prompt"))));
        const auto promptColour = [prompt] {
            return screenColour(prompt, QPoint(prompt->width() - 4, prompt->height() / 2));
        };
        QTRY_VERIFY2(promptColour() == QColor(0xff, 0xff, 0x03) || promptColour() == QColor(0xf7, 0xff, 0xde),
                     qPrintable(why(QStringLiteral("the prompt line is %1").arg(promptColour().name()))));
    }

    // 2. Program Setup: the job's details and recording of WAV files on the computer; Apply.
    void stepJobSetup()
    {
        auto *setup = m_window->findChild<CFormTarnSetup *>();
        WALK_DO(showPage(mainTabs(), setup));
        CFormTarnJobDetails *details = setup->m_formJobDetails;
        QVERIFY2(details && details->isVisible(), qPrintable(why(QStringLiteral("no job details page"))));
        const struct
        {
            const char *field;
            QString text;
        } fields[] = {{"leJobName", kJobName}, {"leClient", kClient}, {"lePersonnel", kPersonnel}};
        for (const auto &f : fields) {
            auto *edit = find<QLineEdit>(details, f.field);
            QVERIFY2(edit, qPrintable(why(QLatin1String(f.field))));
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, f.text);
            QTest::keyClick(edit, Qt::Key_Return); // editingFinished
            QCOMPARE(edit->text(), f.text);
        }
        CFormTarnLogging *logging = details->m_formLogging;
        auto *jobTabs = find<QTabWidget>(details, "tabWdgJobSetup");
        WALK_DO(showPage(jobTabs, logging));
        auto *wav = find<QCheckBox>(logging, "chbWAVRecording");
        QVERIFY2(wav, qPrintable(why(QStringLiteral("no WAV recording switch"))));
        if (!wav->isChecked())
            WALK_DO(press(wav));
        QTRY_VERIFY(wav->isChecked());
        WALK_DO(press(find<QPushButton>(details, "btnApply")));
        QTRY_COMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Job parameters were updated"));

        // The applied job is what the next job starts from.
        QTRY_VERIFY2(QFileInfo::exists(MainWindow::lastJobPath()),
                     qPrintable(why(QStringLiteral("no job file after Apply"))));
        TarnJob saved(true, MainWindow::lastJobPath(), 0);
        QCOMPARE(saved.jobDetails().client(), kClient);
        QCOMPARE(saved.jobDetails().jobName(), kJobName);
        QCOMPARE(saved.jobDetails().personnel(), kPersonnel);
        QVERIFY2(saved.logSettings().logWAVEMode() != HylLogMode(0),
                 qPrintable(why(QStringLiteral("WAV recording is not in the saved job"))));
        // Recordings go to the program's data folder unless the user picks another.
        QCOMPARE(saved.logSettings().wavOutputDir(), defaultDataFolder());
    }

    // 3. Device Setup: Find All Units lists the simulated hydrophone; select it, Add, Connect and Apply.
    void stepConnect()
    {
        auto *setup = m_window->findChild<CFormDeviceSetup *>();
        WALK_DO(showPage(mainTabs(), setup));
        CFormDeviceLink *link = setup->m_linkPage;
        setup->setCurrentTab(link);
        QTRY_VERIFY(link->isVisible());
        const std::shared_ptr<CModelDeviceLink> model = link->model();
        // "Find All Units" (or "Refresh units" when the enquiry at start found something already).
        auto *refresh = find<QPushButton>(link, "btnRefresh");
        QTRY_VERIFY(refresh->isEnabled());
        WALK_DO(press(refresh));
        auto *avail = find<QTableView>(link, "tblAvailableDev");
        const auto rowOfSim = [avail] {
            for (int r = 0; r < avail->model()->rowCount(); ++r) {
                if (avail->model()->index(r, 2).data().toInt() == kSerial)
                    return r;
            }
            return -1;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            rowOfSim() >= 0, qPrintable(why(QStringLiteral("the simulated device was not found"))), 20000);
        // Its port test settles before it is picked: Add is offered only for a reachable device.
        QTRY_VERIFY2_WITH_TIMEOUT(
            std::any_of(
                model->m_availTblModel.deviceList().cbegin(), model->m_availTblModel.deviceList().cend(),
                [](const auto &d) { return d->serial() == kSerial && d->netStat() == HYL_NET_REACHABLE; }),
            qPrintable(why(QStringLiteral("the device did not become reachable"))), 20000);
        const int row = rowOfSim();
        // The row's status cell shows the device reachable: green.
        const QRect status = avail->visualRect(avail->model()->index(row, 0));
        QTRY_COMPARE(screenColour(avail->viewport(), status.center()), QColor(Qt::green));
        QTest::mouseClick(avail->viewport(), Qt::LeftButton, {},
                          avail->visualRect(avail->model()->index(row, 2)).center());
        QTRY_VERIFY(avail->selectionModel()->isRowSelected(row, {}));
        WALK_DO(press(find<QPushButton>(link, "btnAddDev")));
        QTRY_COMPARE(model->m_jobTblModel.numDevices(), 1);
        WALK_DO(press(find<QPushButton>(link, "btnConnectApply")));

        const std::shared_ptr<TarnJobController> ctrl = m_window->jobController();
        QTRY_VERIFY2_WITH_TIMEOUT(ctrl->currentJob() && ctrl->currentJob()->channelDevices().size() == 1
                                      && ctrl->currentJob()->channelDevices().at(0).serialNo() == kSerial,
                                  qPrintable(why(QStringLiteral("the job does not hold the device"))), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            ctrl->jobState() == TarnJobStateReady,
            qPrintable(why(QStringLiteral("the job is not ready: state %1").arg(ctrl->jobState()))), 40000);
        // The job keeps the details set up before.
        QCOMPARE(ctrl->currentJob()->jobDetails().client(), kClient);
        CFormDeviceSettings *settings = setup->m_settingsPage;
        auto *connectButton = find<QPushButton>(settings, "btnConnectDev");
        QTRY_VERIFY(connectButton->isChecked());
        QCOMPARE(connectButton->text(), QStringLiteral("Disconnect"));
        // The job's table lists it, connected: green in its status cell.
        auto *jobView = find<QTableView>(settings, "tblJobDev");
        QTRY_COMPARE(jobView->model()->rowCount(), 1);
        const QModelIndex device = jobView->model()->index(0, 0);
        QVERIFY2(device.data().toString().contains(QString::number(kSerial)),
                 qPrintable(why(QStringLiteral("the job table shows ") + device.data().toString())));
        const QRect cell = jobView->visualRect(device);
        QTRY_COMPARE(screenColour(jobView->viewport(), QPoint(cell.left() + 5, cell.center().y())),
                     QColor(Qt::green));
    }

    CFormChart *chartPage() const { return m_window->findChild<CFormChart *>(); }

    // Two moments of the live charts: the spectrogram has more records, the spectrum another curve, and
    // the spectrogram's region of the screen another picture.
    void checkChartsMove(QWidget *page, const QString &what)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(!visiblePlots<KvlSpectrumPlot>(page).isEmpty()
                                      && visiblePlots<KvlSpectrumPlot>(page).first()->numRecs() > 0,
                                  qPrintable(why(what + QStringLiteral(": the spectrogram gets no records"))),
                                  20000);
        KvlSpectrumPlot *spectrogram = visiblePlots<KvlSpectrumPlot>(page).first();
        const QList<KvlFFTPlot *> spectra = visiblePlots<KvlFFTPlot>(page);
        KvlFFTPlot *spectrum = spectra.isEmpty() ? nullptr : spectra.first();
        QVERIFY2(spectrum, qPrintable(why(what + QStringLiteral(": no spectrum plot"))));
        QTRY_VERIFY2_WITH_TIMEOUT(!curveLevels(spectrum).isEmpty(),
                                  qPrintable(why(what + QStringLiteral(": the spectrum has no curve"))),
                                  10000);
        const uint64_t records = spectrogram->numRecs();
        const QList<double> levels = curveLevels(spectrum);
        const QRect region(spectrogram->mapToGlobal(QPoint(0, 0)), spectrogram->size());
        const QImage before = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(region);
        QTRY_VERIFY2_WITH_TIMEOUT(spectrogram->numRecs() > records + 10 && curveLevels(spectrum) != levels,
                                  qPrintable(why(what + QStringLiteral(": the charts stand still"))), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(region) != before,
            qPrintable(why(what + QStringLiteral(": the spectrogram looks the same"))), 10000);
    }

    // 4. Charts: wave streaming, Start Streams; spectrum and spectrogram move.
    void stepStreams()
    {
        CFormChart *chart = chartPage();
        WALK_DO(showPage(mainTabs(), chart));
        auto *pages = find<QTabWidget>(chart, "tabMainCharts");
        WALK_DO(showPage(pages, find<QWidget>(chart, "tabSpectrumSetting")));
        auto *wave = find<QCheckBox>(chart, "chbStreamType");
        QTRY_VERIFY2(wave && wave->isEnabled(),
                     qPrintable(why(QStringLiteral("the stream switch is not offered"))));
        if (!wave->isChecked())
            WALK_DO(press(wave));
        QTRY_COMPARE(wave->text(), QStringLiteral("Wave Streaming"));
        auto *start = find<QPushButton>(chart, "btnStartJob");
        QTRY_VERIFY2(start->isEnabled(), qPrintable(why(QStringLiteral("the page offers no start"))));
        QCOMPARE(start->text(), QStringLiteral("Start Streams"));
        WALK_DO(choose("menuCharts", "actStartJob", QStringLiteral("Start Streams")));
        QTRY_COMPARE(start->text(), QStringLiteral("Stop Streams"));
        QTRY_VERIFY2_WITH_TIMEOUT(m_window->jobController()->jobState() == TarnJobStateRunning,
                                  qPrintable(why(QStringLiteral("the job is not running"))), 10000);
        WALK_DO(checkChartsMove(chart, QStringLiteral("live")));
    }

    // 5. A few seconds of wave streaming are recorded; Stop Streams; sox reads the file as the device sent
    // it.
    void stepRecording()
    {
        const QString folder = defaultDataFolder();
        const qint64 enough = qint64(kRecordSeconds) * kRate * 3;
        QTRY_VERIFY2_WITH_TIMEOUT(
            !wavFilesIn(folder).isEmpty() && QFileInfo(wavFilesIn(folder).constLast()).size() > enough,
            qPrintable(why(QStringLiteral("no growing WAV file in %1: %2")
                               .arg(folder, wavFilesIn(folder).join(QLatin1Char(','))))),
            30000);
        CFormChart *chart = chartPage();
        auto *start = find<QPushButton>(chart, "btnStartJob");
        WALK_DO(choose("menuCharts", "actStartJob", QStringLiteral("Stop Streams")));
        QTRY_COMPARE(start->text(), QStringLiteral("Start Streams"));
        QTRY_VERIFY2_WITH_TIMEOUT(m_window->jobController()->jobState() == TarnJobStateReady,
                                  qPrintable(why(QStringLiteral("the job did not stop"))), 10000);
        m_recorded = wavFilesIn(folder).constLast();
        // The writer closes the file in a thread of its own: the header then tells the length.
        QTRY_VERIFY2_WITH_TIMEOUT(soxInfo(m_recorded).samples >= qint64(kRecordSeconds) * kRate,
                                  qPrintable(why(QStringLiteral("sox does not read %1").arg(m_recorded))),
                                  10000);
        const SoxInfo info = soxInfo(m_recorded);
        QCOMPARE(info.rate, kRate);
        QCOMPARE(info.channels, 1);
        const QString copy = screensDir() + QStringLiteral("/recorded.wav");
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_recorded, copy));
    }

    // 6. Charts, Files Replay: Load File (the file dialog), Play File; the spectrogram moves; Stop Playing.
    void stepReplay()
    {
        CFormChart *chart = chartPage();
        auto *pages = find<QTabWidget>(chart, "tabMainCharts");
        WALK_DO(showPage(pages, find<QWidget>(chart, "tabReplayFiles")));
        m_modals.answerFile(m_recorded);
        WALK_DO(choose("menuFilesReplay", "actLoadFile", QStringLiteral("Load File")));
        QTRY_COMPARE(m_modals.pendingAnswers(), 0);
        QCOMPARE(m_modals.seen().constLast().className, QStringLiteral("QFileDialog"));
        auto *list = find<QListWidget>(chart, "lstReplayFiles");
        QTRY_VERIFY2(list->count() == 1 && list->item(0)->text().contains(QFileInfo(m_recorded).fileName()),
                     qPrintable(why(QStringLiteral("the replay list does not show the file"))));
        auto *play = find<QPushButton>(chart, "btnPlay");
        WALK_DO(choose("menuFilesReplay", "actPlayFile", QStringLiteral("Play File")));
        QTRY_VERIFY2(play->isChecked(), qPrintable(why(QStringLiteral("the replay did not start"))));
        QCOMPARE(play->text(), QStringLiteral("Stop"));
        WALK_DO(checkChartsMove(chart, QStringLiteral("replay")));
        QVERIFY2(play->isChecked(), qPrintable(why(QStringLiteral("the replay ended before Stop Playing"))));
        WALK_DO(choose("menuFilesReplay", "actStopPlaying", QStringLiteral("Stop Playing")));
        QTRY_VERIFY2(!play->isChecked(), qPrintable(why(QStringLiteral("the replay did not stop"))));
        QCOMPARE(play->text(), QStringLiteral("Play"));
    }

    // 7. Program, Close, Yes: the window closes and the program's files are written.
    void stepQuit()
    {
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        m_modals.answer(QMessageBox::Yes);
        WALK_DO(choose("menuProgram", "actClose", QStringLiteral("Close")));
        QCOMPARE(m_modals.seen().constLast().text, QStringLiteral("Are you sure you want to quit?"));
        QTRY_VERIFY2(!m_window->isVisible(), qPrintable(why(QStringLiteral("the window stays"))));
        QTRY_COMPARE(lastClosed.count(), 1);
        QVERIFY(QFileInfo(SProgramSettings::filePath()).isFile());
        QVERIFY(QSettings(SProgramSettings::filePath(), QSettings::IniFormat)
                    .value(QStringLiteral("width"))
                    .toInt()
                > 0);
        QVERIFY(QFileInfo(MainWindow::lastJobPath()).isFile());
        TarnJob last(true, MainWindow::lastJobPath(), 0);
        QCOMPARE(last.jobDetails().client(), kClient);
        QCOMPARE(last.channelDevices().size(), 1);
        QCOMPARE(last.channelDevices().at(0).serialNo(), kSerial);
    }

    Result &m_result;
    ModalDriver m_modals;
    QTimer m_begin;
    QElapsedTimer m_sinceStart;
    QPointer<MainWindow> m_window;
    QString m_simError;
    QString m_step;
    QString m_recorded;
    bool m_splashSeen = false;
    bool m_splashKept = false;
    bool m_splashDontAsk = false;
};

namespace {

// What the start-up routine reaches: made by the test before the program's entry runs.
struct Stage
{
    Walk::Result result;
    QHostAddress simAddress;
    QString simFolder;
    std::unique_ptr<SimDevice> sim;
    std::unique_ptr<Walk> walk;
    QString simError;
};
Stage *g_stage = nullptr;

// Runs as soon as the program has made its application object, before its main window.
void armWalk()
{
    if (!g_stage)
        return;
    Stage &stage = *g_stage;
    // The sound the hydrophone hears: noise, so that every spectrum differs from the one before.
    const QString noise = stage.simFolder + QStringLiteral("/noise.wav");
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-b"),
               QStringLiteral("24"), noise, QStringLiteral("synth"), QStringLiteral("3"),
               QStringLiteral("whitenoise"), QStringLiteral("vol"), QStringLiteral("0.00005")});
    sox.waitForFinished(20000);
    SimDeviceConfig cfg;
    cfg.address = stage.simAddress;
    cfg.identity.serial = kSerial;
    cfg.discoveryBind = QHostAddress::AnyIPv4;
    cfg.ftpRoot = stage.simFolder;
    cfg.wavRate = kRate;
    cfg.fftRate = kRate;
    cfg.signal = SimSignal::wavFile(noise);
    if (!cfg.signal.isValid())
        stage.simError = QStringLiteral("noise: ") + cfg.signal.errorString();
    stage.sim = std::make_unique<SimDevice>(cfg);
    if (!stage.sim->isReady())
        stage.simError += stage.sim->errorString();
    // What the device holds of its job set-up, as a real device reports it when asked.
    stage.sim->control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, kRate),
                                      ControlEncoder::scalarTag(FFT_SAMPLE_RATE, kRate),
                                      ControlEncoder::scalarTag(WAVE_GAIN, 0)});
    stage.walk = std::make_unique<Walk>(stage.result, stage.simError);
    // The walk and the simulator end with the program's event loop, while the application lives.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        g_stage->walk.reset();
        g_stage->sim.reset();
    });
}

} // namespace

class TestWalkthrough : public QObject
{
    Q_OBJECT

private slots:
    void walkThrough()
    {
        NetnsVethPair link(QStringLiteral("kvlwalk"), QStringLiteral("10.77.0"));
        QVERIFY2(link.isValid(), qPrintable(link.errorString()));
        PrivateXvfb xvfb(QStringLiteral("1920x1080x24"));
        QVERIFY2(xvfb.isValid(), qPrintable(xvfb.errorString()));

        // A new user: an empty home, no desktop, no sound server.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        for (const char *sub : {"config", "data", "cache", "runtime", "Documents"})
            QVERIFY(QDir(home.path()).mkpath(QLatin1String(sub)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
        qputenv("DISPLAY", xvfb.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_SCALE_FACTOR", "1");
        for (const char *name :
             {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "PULSE_SERVER", "XAUTHORITY"})
            qunsetenv(name);
        // A session bus that is not there, rather than none at all: D-Bus would try to start one.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                QByteArrayLiteral("unix:path=") + home.filePath(QStringLiteral("runtime/bus")).toLocal8Bit());

        QTemporaryDir simFolder;
        QVERIFY(simFolder.isValid());
        Stage stage;
        stage.simAddress = link.peerAddress();
        stage.simFolder = simFolder.path();
        g_stage = &stage;
        qAddPreRoutine(armWalk);

        char name[] = "Tarn2";
        char *argv[] = {name, nullptr};
        int argc = 1;
        const int exitCode = tarnProgramMain(argc, argv);
        g_stage = nullptr;

        QVERIFY2(stage.simError.isEmpty(), qPrintable(stage.simError));
        QVERIFY2(stage.result.ran, "the program's window never came up");
        QVERIFY2(stage.result.failed.isEmpty(),
                 qPrintable(QStringLiteral("stopped at ") + stage.result.failed));
        QCOMPARE(stage.result.passed, QStringList({"start", "job-setup", "find-and-connect",
                                                   "charts-streaming", "wav-recording", "replay", "quit"}));
        QCOMPARE(exitCode, 0);
    }
};

QTEST_APPLESS_MAIN(TestWalkthrough)
#include "tst_walkthrough.moc"
