/*
 * Checks how the sound exposure settings move between a job, the widgets that edit them, and the
 * job again. One group of tests binds the settings model straight to a bare host dialog and
 * compares box values with stored fields. Another group drives the real dialog, including its
 * modal Ok, Cancel and close paths. Jobs come from a fixture and have to be prepared before the
 * model or dialog is built, because the widgets take their values when they are bound. The last
 * test draws the dialog in both themes and checks its fresh values and its contrast.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CDlgSoundExposureSet.h"
#include "app/jobsetup/CModelSEL.h"
#include "app/shell/TarnResources.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"
#include "ui_cdlgsoundexposureset.h"

using GuiRender::Theme;

namespace {

// The dialog's widgets on a plain host, bound to a model in form mode, as a tab binds it.
struct ModelHost
{
    // The order matters: setupUi creates the child widgets, findWidgets is then handed a host that
    // already holds them, and the connections are made once the lookup is done.
    explicit ModelHost(std::shared_ptr<TarnJobController> controller)
        : model(std::move(controller), false, &host)
    {
        ui.setupUi(&host);
        model.findWidgets(&host);
        model.setConnections();
    }
    // Declared before the model so that it is constructed before the model is given its address,
    // and is destroyed after the model.
    QDialog host;
    Ui_CDlgSoundExposureSet ui;
    CModelSEL model;
};

// Puts a unit and a window, in seconds, into the current job. Call it before building a ModelHost,
// which loads from that job. The unit codes used by the tests are 0 for seconds, 1 for minutes, 2
// for hours and 3 for unlimited.
std::shared_ptr<TarnJob> jobWithWindow(JobFixture &jobs, int unit, int window)
{
    std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
    job->SELSettings().m_timeWindowUnits = unit;
    job->SELSettings().m_timeWindow = window;
    return job;
}

} // namespace

class TestSoundExposure : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, ahead of the tests. The global colorTheme starts as 1, the light
    // theme; render() sets it again for its own rows.
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }

    // The setting holds tenths as a whole number, so 7 is shown as 0.7 and a typed 2.3 is stored
    // as 23.
    void timeInterval()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->SELSettings().m_timeInterval = 7;
        ModelHost h(jobs.controller);
        QCOMPARE(h.ui.dsbTimeInterval->value(), 0.7);
        // Filling the boxes on load must not count as an edit, or an untouched form would look
        // changed.
        QVERIFY(!h.model.isModified());
        h.ui.dsbTimeInterval->setValue(2.3);
        QCOMPARE(h.model.settings().m_timeInterval, 23);
        h.ui.dsbTimeInterval->setValue(0.7);
        QCOMPARE(h.model.settings().m_timeInterval, 7);
        // The value is back at the loaded 7, yet the model stays modified: the mark records that
        // an edit happened, not that the values differ.
        QVERIFY(h.model.isModified());
    }

    // The window is shown in the chosen unit and kept in whole seconds, computed from the value itself
    // and rounded to the nearest second, never from the value the box shows.
    void timeWindowUnits_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("choose"); // a unit chosen afterwards, -1 for none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("label");
        const QString minutes = QStringLiteral("Time Window (for cumulative SEL, minutes):");
        const QString hours = QStringLiteral("Time Window (for cumulative SEL, hours):");
        QTest::newRow("600 s in minutes") << 1 << 600 << -1 << "10.0" << 600 << minutes;
        // 600 s is about 0.17 h, below the box minimum of 1.0. The box therefore shows 1.0, and
        // the stored window follows it up to 3600 s.
        QTest::newRow("600 s, to hours") << 1 << 600 << 2 << "1.0" << 3600 << hours;
        // 5000 / 60 is 83.33, shown as 83.3. Reading the box back would give 83.3 * 60 = 4998, so
        // the expected 5000 proves that the stored seconds survive a change of unit.
        QTest::newRow("5000 s, hours to minutes") << 2 << 5000 << 1 << "83.3" << 5000 << minutes;
        // Seconds are shown without decimals, hence "5000" and not "5000.0".
        QTest::newRow("5000 s, to seconds") << 1 << 5000 << 0 << "5000" << 5000
                                            << QStringLiteral("Time Window (for cumulative SEL, seconds):");
        // 123 s is 2.05 minutes. The box shows 2.0, which would read back as 120, but loading
        // leaves the 123 alone.
        QTest::newRow("123 s in minutes stays 123 s") << 1 << 123 << -1 << "2.0" << 123 << minutes;
        QTest::newRow("3603 s in hours stays 3603 s") << 2 << 3603 << -1 << "1.0" << 3603 << hours;
        // Half a minute lies under the minimum of 1.0, so here loading does change the stored
        // value, from 30 to 60.
        QTest::newRow("30 s in minutes is a minute") << 1 << 30 << -1 << "1.0" << 60 << minutes;
        // 7 is not a known unit code. The window is taken as plain seconds, and the last check of
        // the test then requires the stored unit to match the list entry.
        QTest::newRow("unit 7 loads as seconds")
            << 7 << 90 << -1 << "90" << 90 << QStringLiteral("Time Window (for cumulative SEL, seconds):");
    }
    void timeWindowUnits()
    {
        QFETCH(int, unit);
        QFETCH(int, window);
        QFETCH(int, choose);
        QFETCH(QString, shown);
        QFETCH(int, stored);
        QFETCH(QString, label);
        JobFixture jobs;
        jobWithWindow(jobs, unit, window);
        ModelHost h(jobs.controller);
        // Rows with -1 check the state straight after loading. The entry is found by its unit
        // code, so the order of the list does not matter.
        if (choose >= 0)
            h.ui.cmbTimeWindow->setCurrentIndex(h.ui.cmbTimeWindow->findData(choose));
        QCOMPARE(h.ui.dsbTimeWindow->text(), shown);
        QCOMPARE(h.model.settings().m_timeWindow, stored);
        QCOMPARE(h.ui.lblTimeWindow->text(), label);
        QVERIFY(h.ui.dsbTimeWindow->isEnabled());
        QCOMPARE(h.ui.dsbTimeWindow->minimum(), 1.0);
        QCOMPARE(h.model.settings().m_timeWindowUnits, h.ui.cmbTimeWindow->currentData().toInt());
    }

    // Unlimited is stored as a window of -1, which must not leak into the box or into a later unit
    // as if it were a length.
    void unlimitedAndBack()
    {
        JobFixture jobs;
        jobWithWindow(jobs, 1, 600);
        ModelHost h(jobs.controller);
        h.ui.cmbTimeWindow->setCurrentIndex(h.ui.cmbTimeWindow->findData(3));
        QVERIFY(!h.ui.dsbTimeWindow->isEnabled());
        QCOMPARE(h.ui.lblTimeWindow->text(), QStringLiteral("Time Window (for cumulative SEL) is Unlimited"));
        QCOMPARE(h.model.settings().m_timeWindow, -1);
        // The earlier 600 s is not restored. Minutes start again from the box minimum, 1.0, which
        // is stored as 60 s.
        h.ui.cmbTimeWindow->setCurrentIndex(h.ui.cmbTimeWindow->findData(1));
        QVERIFY(h.ui.dsbTimeWindow->isEnabled());
        QCOMPARE(h.ui.dsbTimeWindow->value(), 1.0);
        QCOMPARE(h.model.settings().m_timeWindow, 60);
        // Seconds after unlimited keep what the box shows, not the unlimited mark.
        h.ui.cmbTimeWindow->setCurrentIndex(h.ui.cmbTimeWindow->findData(3));
        h.ui.cmbTimeWindow->setCurrentIndex(h.ui.cmbTimeWindow->findData(0));
        QCOMPARE(h.ui.dsbTimeWindow->value(), 1.0);
        QCOMPARE(h.model.settings().m_timeWindow, 1);
        // Typed values follow the unit, rounded to the nearest second.
        h.ui.cmbTimeWindow->setCurrentIndex(h.ui.cmbTimeWindow->findData(1));
        // 2.3 minutes * 60 gives 138 s.
        h.ui.dsbTimeWindow->setValue(2.3);
        QCOMPARE(h.model.settings().m_timeWindow, 138);
        // The upper limit is one day in either unit: 1440 minutes here, 24 hours below.
        QCOMPARE(h.ui.dsbTimeWindow->maximum(), 1440.0);
        h.ui.cmbTimeWindow->setCurrentIndex(h.ui.cmbTimeWindow->findData(2));
        QCOMPARE(h.ui.dsbTimeWindow->maximum(), 24.0);
    }

    void filterAndCutOff()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->SELSettings().IRFilterPar().irType = 2;
        ModelHost h(jobs.controller);
        // The job was loaded with type 2, which is shown as the Butterworth entry and rewritten to
        // 1 in the model's settings.
        QCOMPARE(h.ui.cmbFilterType->currentText(), QStringLiteral("IIR ButterWorth"));
        QCOMPARE(h.model.settings().IRFilterPar().irType, 1);
        // isHidden is asked instead of isVisible because the host is not shown, and children of an
        // unshown window report themselves as not visible.
        QVERIFY(!h.ui.spbCutOffFrequency->isHidden());
        QVERIFY(h.ui.spbCutOffFrequency->isEnabled());

        h.ui.cmbFilterType->setCurrentIndex(h.ui.cmbFilterType->findData(0));
        QCOMPARE(h.model.settings().IRFilterPar().irType, 0);
        QVERIFY(h.ui.spbCutOffFrequency->isHidden());
        QVERIFY(h.ui.lblCutOffFrequency->isHidden());
        QVERIFY(!h.ui.spbCutOffFrequency->isEnabled());
        h.ui.cmbFilterType->setCurrentIndex(h.ui.cmbFilterType->findData(1));
        QVERIFY(!h.ui.lblCutOffFrequency->isHidden());

        h.ui.spbCutOffFrequency->setMinimum(0); // a host whose box allows less
        h.ui.spbCutOffFrequency->setValue(10);
        // The box now lets 10 through, so the lower limit of 20 must come from the model itself.
        QCOMPARE(h.model.settings().IRFilterPar().seCutOffFreq, 20);
        h.ui.spbCutOffFrequency->setValue(500);
        QCOMPARE(h.model.settings().IRFilterPar().seCutOffFreq, 500);
    }

    // The check box switches the interval box off without losing its number: 45 is still stored
    // after the box is unticked and ticked again.
    void keepAllTime()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> job = jobs.makeCurrentJob();
        job->SELSettings().m_isInfinitKeepInterv = true;
        job->SELSettings().m_maxKeepInterv = 45;
        ModelHost h(jobs.controller);
        QVERIFY(h.ui.chbSPLPkInfinitInterv->isChecked());
        QVERIFY(!h.ui.spbSPLPkInterval->isEnabled());
        QCOMPARE(h.ui.spbSPLPkInterval->value(), 45);
        h.ui.chbSPLPkInfinitInterv->setChecked(false);
        QVERIFY(h.ui.spbSPLPkInterval->isEnabled());
        QVERIFY(!h.model.settings().m_isInfinitKeepInterv);
        h.ui.chbSPLPkInfinitInterv->setChecked(true);
        QVERIFY(!h.ui.spbSPLPkInterval->isEnabled());
        QCOMPARE(h.model.settings().m_maxKeepInterv, 45);
    }

    // applySettings reports whether it wrote anything. It reaches the current job alone, unlike Ok
    // in the dialog, which dialogOk expects to update the file job as well.
    void applyWritesTheCurrentJobOnly()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> current = jobs.makeCurrentJob();
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        ModelHost h(jobs.controller);
        QSignalSpy currentSpy(current.get(), &TarnJob::signalSEChanged);
        QSignalSpy fileSpy(file.get(), &TarnJob::signalSEChanged);
        QVERIFY(!h.model.applySettings()); // nothing changed
        h.ui.spbSPLPkThreshold->setValue(170);
        QVERIFY(h.model.applySettings());
        QVERIFY(!h.model.isModified());
        QCOMPARE(currentSpy.count(), 1);
        QCOMPARE(fileSpy.count(), 0);
        QCOMPARE(current->SELSettings().m_pkThresh, 170);
        QCOMPARE(file->SELSettings().m_pkThresh, 160);

        // With neither a current nor a file job there is nothing to write to. The call fails and
        // the edit must stay pending.
        jobs.clearCurrentJob();
        jobs.controller->setFileJob(nullptr);
        h.ui.spbSPLPkThreshold->setValue(150);
        QVERIFY(!h.model.applySettings());
        QVERIFY(h.model.isModified()); // kept for a later job
    }

    // Accepted goes with written settings in these rows, so Ok without a change ends as Rejected,
    // just like Cancel.
    void dialogOk_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("written");
        QTest::newRow("Ok unchanged") << "ok" << int(QDialog::Rejected) << false;
        QTest::newRow("Ok after a change") << "change, ok" << int(QDialog::Accepted) << true;
        QTest::newRow("Cancel after a change") << "change, cancel" << int(QDialog::Rejected) << false;
        QTest::newRow("closed after a change") << "change, close" << int(QDialog::Rejected) << false;
    }
    void dialogOk()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        QFETCH(bool, written);
        JobFixture jobs;
        std::shared_ptr<TarnJob> current = jobs.makeCurrentJob();
        std::shared_ptr<TarnJob> file = jobs.makeFileJob();
        // Set on the current job alone, so the file job can later show whether the whole record
        // was copied. The spies are created afterwards and do not count this step.
        current->SELSettings().setSEPrefix(QStringLiteral("CURSE"));
        QSignalSpy currentSpy(current.get(), &TarnJob::signalSEChanged);
        QSignalSpy fileSpy(file.get(), &TarnJob::signalSEChanged);

        CDlgSoundExposureSet dialog(jobs.controller, nullptr);
        ModalDriver modals;
        // The answer must be registered before exec(), which does not return until the dialog
        // closes. The action text is read from both ends: "change, ok" first edits the threshold,
        // then clicks Ok.
        modals.answerWith([&](QWidget *modal) {
            if (action.startsWith(QLatin1String("change")))
                GuiRender::child<QSpinBox>(*modal, "spbSELThreshold")->setValue(175);
            if (action.endsWith(QLatin1String("ok")))
                QTest::mouseClick(GuiRender::child<QPushButton>(*modal, "btnOk"), Qt::LeftButton);
            else if (action.endsWith(QLatin1String("cancel")))
                QTest::mouseClick(GuiRender::child<QPushButton>(*modal, "btnCancel"), Qt::LeftButton);
            else
                modal->close();
        });
        QCOMPARE(dialog.exec(), result);
        QCOMPARE(currentSpy.count(), written ? 1 : 0);
        QCOMPARE(fileSpy.count(), written ? 1 : 0);
        QCOMPARE(current->SELSettings().SELThreshold(), written ? 175 : 160);
        QCOMPARE(file->SELSettings().SELThreshold(), written ? 175 : 160);
        // The record goes whole: the current job's logging values reach the file job too.
        QCOMPARE(file->SELSettings().SEPrefix(), written ? QStringLiteral("CURSE") : QStringLiteral("TNSE"));
    }

    // Without any job the model binds nothing. The unit list stays empty because its entries come
    // from the binding, not from the form, and Ok must still cope with that.
    void dialogWithoutJob()
    {
        JobFixture jobs;
        CDlgSoundExposureSet dialog(jobs.controller, nullptr);
        auto *combo = GuiRender::child<QComboBox>(dialog, "cmbTimeWindow");
        QCOMPARE(combo->count(), 0); // nothing bound
        QTest::mouseClick(GuiRender::child<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void render_data() { GuiRender::addThemeRows(); }
    void render()
    {
        QFETCH(int, theme);
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        JobFixture jobs;
        // A file job alone, with no current job, is enough for the dialog to bind and show values.
        jobs.makeFileJob();
        CDlgSoundExposureSet dialog(jobs.controller, nullptr);
        QVERIFY(GuiRender::applyProgramTheme(&dialog, Theme(theme)));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Sound Exposure Settings (PkRMS plot)"));
        QCOMPARE(dialog.size(), QSize(554, 324));
        QCOMPARE(GuiRender::child<QDoubleSpinBox>(dialog, "dsbTimeWindow")->text(), QStringLiteral("2.0"));
        QCOMPARE(GuiRender::child<QComboBox>(dialog, "cmbTimeWindow")->currentText(),
                 QStringLiteral("minutes"));
        QCOMPARE(GuiRender::child<QLabel>(dialog, "lblTimeWindow")->text(),
                 QStringLiteral("Time Window (for cumulative SEL, minutes):"));
        QCOMPARE(GuiRender::child<QComboBox>(dialog, "cmbFilterType")->count(), 2);
        QCOMPARE(GuiRender::child<QDoubleSpinBox>(dialog, "dsbTimeInterval")->text(), QStringLiteral("1.0"));
        // A fresh job keeps peaks for all time, so the interval box next to it starts disabled.
        QVERIFY(GuiRender::child<QCheckBox>(dialog, "chbSPLPkInfinitInterv")->isChecked());
        QVERIFY(!GuiRender::child<QSpinBox>(dialog, "spbSPLPkInterval")->isEnabled());
        QVERIFY(GuiRender::child<QPushButton>(dialog, "btnOk")->isEnabled());
        const QImage image = GuiRender::render(&dialog, QStringLiteral("CDlgSoundExposureSet-fresh-")
                                                            + GuiRender::themeName(Theme(theme)));
        QVERIFY(!GuiRender::isBlank(image));
        // The findings are collected as text so that a failure lists them all, one per line.
        const QStringList poor = GuiRender::poorContrast(image, &dialog);
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));
        GuiRender::clearProgramSheet();
    }
};

QTEST_MAIN(TestSoundExposure)
#include "tst_soundexposure.moc"
