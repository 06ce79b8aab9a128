/*
 * Checks the data server tab from three sides: what its widgets show, what the job's stream
 * settings hold, and which UDP datagrams reach a socket on the loopback address. Each test builds
 * its own Fixture, so no job, socket or tab is shared between tests. The tab starts detached;
 * setModelDataServer() fills the widgets from the model's job, and from then on an edit goes to
 * that job and, for the statistics switches, on to the wave processor. Published values then
 * travel from the controller's signals to the socket, where nextType() reads back the kind of
 * sentence.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <vector>

#include "acoustics/KvlWaveStreamProcessor.h"
#include "app/chart/CModelDataServer.h"
#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CFormUDPDataServer.h"
#include "app/shell/TarnResources.h"
#include "qtcommon/devicelink/IStreamHandler.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"

using GuiRender::Theme;
using Access = TarnJobControllerTestAccess;

namespace {

// A job whose data server sends to a program listening on 127.0.0.1, the server
// model, one wave processor in the controller (the device streamer the
// statistics switches update) and the tab.
struct Fixture
{
    // The order of the members matters: the job, the model and the tab are all made from `jobs`,
    // so it must be built first. Destruction runs the other way, so the tab and the model go
    // before the controller's owner.
    JobFixture jobs;
    std::shared_ptr<TarnJob> job = jobs.makeCurrentJob({JobFixture::deviceId(1234)});
    QUdpSocket rx;
    std::shared_ptr<CModelDataServer> model = std::make_shared<CModelDataServer>(jobs.controller);
    KvlWaveStreamProcessor processor{JobFixture::deviceId(1234)};
    CFormUDPDataServer tab{jobs.controller, nullptr};

    Fixture()
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The port is
        // known only after the bind, which is why the settings take it from the socket afterwards.
        if (!rx.bind(QHostAddress::LocalHost, 0))
            qFatal("cannot bind a UDP socket on 127.0.0.1");
        CServerStreamSettings &s = job->srvStreamSettings();
        s.setUDPServerPort(rx.localPort());
        s.setStreamSgnPower(true);
        s.setUseDevAlias(false);
        // Not the statistics mode, which makes statistics whatever the server asks.
        processor.setFFTReg(FFTMode(1));
        Access::waveProcs(*jobs.controller).insert(JobFixture::deviceId(1234), &processor);
    }
    // The controller's map holds a bare pointer to `processor`. A destructor's body runs before
    // the members are destroyed, so the entry is gone before the processor is.
    ~Fixture() { Access::waveProcs(*jobs.controller).clear(); }

    template<typename T>
    T *w(const char *name)
    {
        return GuiRender::child<T>(tab, name);
    }
    QCheckBox *box(const char *name) { return w<QCheckBox>(name); }
    QSpinBox *port() { return w<QSpinBox>("spbUDPPort"); }

    // The sentence type (0 total power, 1 wave statistics) of the next datagram;
    // -1 when none comes.
    int nextType()
    {
        // Waiting is for an empty queue only: a datagram that has already arrived may give no
        // further ready signal, and the wait would then run its full five seconds.
        if (!rx.hasPendingDatagrams() && !rx.waitForReadyRead(5000))
            return -1;
        QByteArray bytes(int(rx.pendingDatagramSize()), Qt::Uninitialized);
        rx.readDatagram(bytes.data(), bytes.size());
        // The type is the last character before the first comma, so a head that ends in "1" yields
        // 1. An empty head counts as no sentence and gives -1.
        const QByteArray head = bytes.left(bytes.indexOf(','));
        return head.isEmpty() ? -1 : head.right(1).toInt();
    }
    void publishStats()
    {
        auto stats = std::make_shared<SWavStatistics>();
        stats->splRmsDb = 120;
        // Emitting the controller's own signal starts at the point where the server takes over, so
        // no device data has to be computed first.
        emit jobs.controller->waveStatsReady(stats, JobFixture::deviceId(1234));
    }
    // A total power, always sent while signal power is on: whatever arrives
    // before it was sent before it.
    void publishPower() { emit jobs.controller->signalTotalPower(JobFixture::deviceId(1234), 90.0); }
};

struct Switch
{
    const char *name;
    std::function<bool(const CServerStreamSettings &)> get;
};

// The order is part of the contract: render() pairs these entries by index with its list of
// captions, so a new switch needs its caption at the same place there.
const QList<Switch> &switches()
{
    static const QList<Switch> list{
        {"chbSignalPower",
         [](const CServerStreamSettings &s) {
             return s.isStreamSgnPower();
         }},
        {"chbPeak",
         [](const CServerStreamSettings &s) {
             return s.isStreamPeak();
         }},
        {"chbSPLrms",
         [](const CServerStreamSettings &s) {
             return s.isStreamSPLrms();
         }},
        {"chbSELcum",
         [](const CServerStreamSettings &s) {
             return s.isStreamSELcum();
         }},
        {"chbStreamAlias",
         [](const CServerStreamSettings &s) {
             return s.isUseDevAlias();
         }},
    };
    return list;
}

} // namespace

class TestDataServerTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        registerStreamMetaTypes();
        colorTheme = 1;
    }

    void modelFillsTheWidgets()
    {
        Fixture f;
        CServerStreamSettings &s = f.job->srvStreamSettings();
        s.setStreamPeak(true);
        s.setStreamSELcum(true);
        s.setUseDevAlias(true);
        f.tab.setModelDataServer(f.model);
        QCOMPARE(f.port()->value(), int(f.rx.localPort()));
        QVERIFY(f.box("chbSignalPower")->isChecked());
        QVERIFY(f.box("chbPeak")->isChecked());
        // The one switch left untouched. It shows that each box follows its own setting and is not
        // simply ticked along with the others.
        QVERIFY(!f.box("chbSPLrms")->isChecked());
        QVERIFY(f.box("chbSELcum")->isChecked());
        QVERIFY(f.box("chbStreamAlias")->isChecked());
        QVERIFY(f.processor.isStatsProc()); // the write-back updated the device streamers

        // A model without any job: the port at its least, every switch off, and
        // nothing stored.
        Fixture none;
        // The model was built while this job was still current, so the empty result also shows
        // that it does not hold on to that job. The fixture's shared pointer keeps the job itself
        // alive.
        none.jobs.clearCurrentJob();
        none.tab.setModelDataServer(none.model);
        QCOMPARE(none.port()->value(), 1);
        for (const Switch &sw : switches())
            QVERIFY2(!none.box(sw.name)->isChecked(), sw.name);
    }

    // Each switch and the port reach the model's job at once; the port with every
    // value typed.
    void editsReachTheJob()
    {
        Fixture f;
        f.tab.setModelDataServer(f.model);
        const CServerStreamSettings &s = f.job->srvStreamSettings();
        for (const Switch &sw : switches()) {
            QCheckBox *box = f.box(sw.name);
            // Two clicks test both directions whatever the starting state, and leave each switch
            // as it was for the next one.
            for (int i = 0; i < 2; ++i) {
                box->click();
                QVERIFY2(sw.get(s) == box->isChecked(), sw.name);
            }
        }
        QLineEdit *editor = f.port()->findChild<QLineEdit *>();
        // Without the selection the typed digits would join the old port number instead of
        // replacing it.
        editor->selectAll();
        QList<int> seen;
        // Reads the job, not the widget. Slots run in the order they were connected, so the tab's
        // own slot has already stored the value when this one looks.
        connect(f.port(), &QSpinBox::valueChanged, this, [&] { seen.append(s.UDPServerPort()); });
        QTest::keyClicks(editor, QStringLiteral("6001"));
        QCOMPARE(seen, (QList<int>{6, 60, 600, 6001}));
        QCOMPARE(s.UDPServerPort(), uint16_t(6001));
    }

    // Ticking "SPL rms" makes the server send wave statistics and updates the
    // device streamers; once the last of peak, SPL rms and SEL cum is off no
    // statistics sentence goes out.
    void statisticsStream()
    {
        Fixture f;
        f.tab.setModelDataServer(f.model);
        QVERIFY(!f.processor.isStatsProc());
        f.publishStats();
        f.publishPower();
        // The statistics were published first, so a statistics sentence would have made this 1.
        QCOMPARE(f.nextType(), 0);

        f.box("chbSPLrms")->setChecked(true);
        QVERIFY(f.processor.isStatsProc());
        f.publishStats();
        QCOMPARE(f.nextType(), 1);

        // Peak goes on before SPL rms goes off, so at least one statistics switch stays on
        // throughout and the stream must survive the change.
        f.box("chbPeak")->setChecked(true);
        f.box("chbSPLrms")->setChecked(false);
        f.publishStats();
        QCOMPARE(f.nextType(), 1);
        f.box("chbPeak")->setChecked(false);
        QVERIFY(!f.processor.isStatsProc());
        f.publishStats();
        f.publishPower();
        QCOMPARE(f.nextType(), 0);
        // Two values were published and one datagram was read; an empty queue confirms that
        // nothing else followed the total power.
        QVERIFY(!f.rx.hasPendingDatagrams());
    }

    void loads()
    {
        Fixture f;
        f.tab.setModelDataServer(f.model);
        QSignalSpy portChanges(f.port(), &QSpinBox::valueChanged);
        // QSignalSpy can be neither copied nor moved, so the vector holds pointers to the spies.
        std::vector<std::unique_ptr<QSignalSpy>> switchChanges;
        for (const Switch &sw : switches())
            switchChanges.push_back(std::make_unique<QSignalSpy>(f.box(sw.name), &QCheckBox::stateChanged));
        auto changes = [&] {
            int n = int(portChanges.count());
            for (const auto &spy : switchChanges)
                n += int(spy->count());
            return n;
        };

        // Equal values: no widget changes, so no slot runs.
        f.tab.loadJob(f.job);
        QCOMPARE(changes(), 0);

        // The file job, while the current job is the model's: shown, and nothing
        // written anywhere.
        std::shared_ptr<TarnJob> file = f.jobs.makeFileJob();
        file->srvStreamSettings().setUDPServerPort(7000);
        file->srvStreamSettings().setStreamSPLrms(true);
        file->srvStreamSettings().setStreamSgnPower(false);
        // Copies, not references: a reference would change along with the job and the comparison
        // below could never fail.
        const CServerStreamSettings before = f.job->srvStreamSettings();
        const CServerStreamSettings fileBefore = file->srvStreamSettings();
        f.tab.loadJob(file);
        QCOMPARE(f.port()->value(), 7000);
        QVERIFY(f.box("chbSPLrms")->isChecked());
        QVERIFY(!f.box("chbSignalPower")->isChecked());
        QVERIFY(f.job->srvStreamSettings() == before);
        QVERIFY(file->srvStreamSettings() == fileBefore);
        // The file job has SPL rms on and its box is ticked, yet the processor stays off, because
        // only the model's job may steer the streamers.
        QVERIFY(!f.processor.isStatsProc());

        // The model's job again: its values written back, the streamers following
        // its switches.
        f.job->srvStreamSettings().setStreamSELcum(true);
        // SEL cum was set directly in the job, so neither the tab nor the processor knows of it
        // until this load.
        f.tab.loadJob(f.job);
        QCOMPARE(f.port()->value(), int(f.rx.localPort()));
        QVERIFY(f.box("chbSELcum")->isChecked());
        QVERIFY(!f.box("chbSPLrms")->isChecked());
        QVERIFY(f.processor.isStatsProc());
        f.publishStats();
        QCOMPARE(f.nextType(), 1);
    }

    void withoutModelOnlyTheWidget()
    {
        // setModelDataServer() is never called here, so the edits have no job to go to.
        Fixture f;
        const CServerStreamSettings before = f.job->srvStreamSettings();
        f.box("chbSPLrms")->setChecked(true);
        f.box("chbSignalPower")->setChecked(false);
        f.port()->setValue(4000);
        QVERIFY(f.box("chbSPLrms")->isChecked());
        QVERIFY(f.job->srvStreamSettings() == before);
        QVERIFY(!f.processor.isStatsProc());
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        Fixture f;
        // expandedTo() takes the larger value in each direction: a hint of 600 x 400 would give
        // 729 x 400.
        f.tab.resize(f.tab.sizeHint().expandedTo(QSize(729, 300)));
        QVERIFY(GuiRender::applyProgramTheme(&f.tab, Theme(theme)));
        QCOMPARE(f.w<QGroupBox>("grbValuesStream")->title(), QStringLiteral("Values to Stream"));
        QCOMPARE(f.w<QGroupBox>("grbUDPParams")->title(), QStringLiteral("UDP Socket Parameters"));
        QCOMPARE(f.w<QLabel>("lblUDPPort")->text(), QStringLiteral("UDP Port:"));
        const QStringList texts{"Signal Power", "Peak", "SPL rms", "SEL cum", "Use Device Alias"};
        for (int i = 0; i < switches().size(); ++i) {
            QCheckBox *box = f.box(switches().at(i).name);
            QCOMPARE(box->text(), texts.at(i));
            QCOMPARE(box->layoutDirection(), Qt::RightToLeft);
            // The fixture's job has signal power on, but no model is attached yet, so this box is
            // off as well.
            QVERIFY(!box->isChecked());
        }
        QCOMPARE(f.port()->minimum(), 1);
        QCOMPARE(f.port()->maximum(), 65535);
        QVERIFY(!GuiRender::isBlank(GuiRender::render(&f.tab, QStringLiteral("CFormUDPDataServer-fresh-")
                                                                  + GuiRender::themeName(Theme(theme)))));
        f.job->srvStreamSettings().setStreamPeak(true);
        f.tab.setModelDataServer(f.model);
        QVERIFY(f.box("chbSignalPower")->isChecked());
        QVERIFY(!GuiRender::isBlank(GuiRender::render(&f.tab, QStringLiteral("CFormUDPDataServer-model-")
                                                                  + GuiRender::themeName(Theme(theme)))));
        GuiRender::clearProgramSheet();
    }
};

// The test class is declared in a .cpp file, so its meta-object code has to be included after it;
// otherwise the program does not link.
QTEST_MAIN(TestDataServerTab)
#include "tst_dataservertab.moc"
