/*
 * Builds the device panel's Designer forms on bare widgets and checks their starting texts,
 * ranges, fonts, style classes, layout, translation and drawing. Some tests hold a form's Ui
 * object directly. The tests that run once per form go through buildByName, which gives back only
 * the widget with its Ui object kept alive behind it, so they find parts by object name. QtTest
 * runs the slots in the order they are declared, and that order matters: the program's images are
 * set aside first, and iconsFromResources later registers pictures under the same paths.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTranslator>

#include <functional>
#include <memory>

#include "app/devicepanel/DevicePanelForms.h"
#include "app/devicepanel/LinkHelpPrompts.h"
#include "support/GuiRender.h"

using GuiRender::Theme;

// The program's own images come with its library and are there from its loading on; the forms here are
// built without them first, then with pictures of this test's own, so the library's bundle is set aside.
static void setProgramImagesAside()
{
    // Q_CLEANUP_RESOURCE declares a function of the resource bundle and must be used outside any
    // namespace, so this wrapper stands ahead of the unnamed one.
    Q_CLEANUP_RESOURCE(tarn2res);
}

namespace {

// Builds one of the device panel forms on a bare widget, as the page classes will: the Ui object lives as
// long as the widget.
struct BuiltForm
{
    // Held on the heap, so the widget keeps its address when a BuiltForm is moved and the pointers
    // in the Ui object stay good.
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    // A shared_ptr<void> can hold any Ui class and still runs the right destructor. Being declared
    // last, it goes first; it holds plain pointers, and the widget deletes its own children
    // afterwards.
    std::shared_ptr<void> ui;
};

// Makes the widget, names it if a name is given, lets the Ui class fill it and ties the two
// together. The result can be moved but not copied, because of the unique_ptr.
template<typename Ui>
BuiltForm build(const QString &objectName = {})
{
    BuiltForm form;
    if (!objectName.isEmpty())
        form.widget->setObjectName(objectName);
    // Kept under its real type until setupUi has run; the assignment to the void pointer below
    // shares the same ownership.
    auto ui = std::make_shared<Ui>();
    ui->setupUi(form.widget.get());
    form.ui = ui;
    return form;
}

// Chooses the Ui class at run time so that tests can be driven by rows of class names. A form
// added to kForms needs a branch here as well.
BuiltForm buildByName(const QString &cls, const QString &objectName = {})
{
    if (cls == QLatin1String("CFormDeviceSetup"))
        return build<Ui_CFormDeviceSetup>(objectName);
    if (cls == QLatin1String("CFormDeviceLink"))
        return build<Ui_CFormDeviceLink>(objectName);
    if (cls == QLatin1String("CFormDeviceSettings"))
        return build<Ui_CFormDeviceSettings>(objectName);
    if (cls == QLatin1String("CFormRetrieveData"))
        return build<Ui_CFormRetrieveData>(objectName);
    if (cls == QLatin1String("CFormDeviceDataLog"))
        return build<Ui_CFormDeviceDataLog>(objectName);
    if (cls == QLatin1String("CFormDeviceSpecial"))
        return build<Ui_CFormDeviceSpecial>(objectName);
    if (cls == QLatin1String("CFormDevEpoch"))
        return build<Ui_CFormDevEpoch>(objectName);
    // Reached for CFormDeviceInfo and for any name not matched above. A mismatch shows up in
    // objectNameKept, where the built widget's name is compared with the one asked for.
    return build<Ui_CFormDeviceInfo>(objectName);
}

// Source of the rows of the per-form tests. With two themes each, these eight names give render
// sixteen rows.
const char *const kForms[]
    = {"CFormDeviceSetup",  "CFormDeviceLink",    "CFormDeviceSettings", "CFormDeviceInfo",
       "CFormRetrieveData", "CFormDeviceDataLog", "CFormDeviceSpecial",  "CFormDevEpoch"};

// To be called from a _data function only, since QtTest accepts columns and rows just there. Each
// row is named after its form, so a failure says which one it was.
void addFormRows()
{
    QTest::addColumn<QString>("cls");
    for (const char *cls : kForms)
        QTest::newRow(cls) << QString::fromLatin1(cls);
}

// Names of the form's widgets that carry the given accessible name.
QStringList withAccessibleName(QWidget &form, const QString &accessible)
{
    QStringList names;
    for (QWidget *child : form.findChildren<QWidget *>()) {
        // Scroll buttons inside a tab bar bring accessible names of Qt's own and would otherwise
        // slip into the result.
        if (child->accessibleName() == accessible && !qobject_cast<QTabBar *>(child->parentWidget()))
            names << child->objectName();
    }
    // findChildren follows the order of the object tree, which changes when a form is rearranged.
    // Sorting makes the result depend on the names alone, so expected lists must be written in
    // sorted order too.
    names.sort();
    return names;
}

// Records the context of every text that passes through translation, and translates nothing.
class ContextRecorder : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        contexts.insert(QString::fromLatin1(context));
        sources << QString::fromUtf8(sourceText);
        // A null string tells Qt that this translator has nothing, so the lookup goes on and ends
        // with the source text. The form therefore looks the same as without the recorder.
        return {};
    }
    // A QTranslator with no file loaded counts as empty, and installTranslator returns false for
    // an empty one. Saying otherwise lets the check on that return value pass.
    bool isEmpty() const override { return false; }

    // Both are mutable because translate is const in QTranslator, yet recording has to happen
    // inside it.
    mutable QSet<QString> contexts;
    mutable QStringList sources;
};

// "object name=accessible name" of every widget of a form that has one, leaving out the inner parts of
// Qt's own widgets (a tab bar's scroll buttons name themselves).
QStringList accessibleNames(QWidget &form)
{
    QStringList named;
    for (QWidget *child : form.findChildren<QWidget *>()) {
        if (child->accessibleName().isEmpty() || qobject_cast<QTabBar *>(child->parentWidget()))
            continue;
        // Joining both names in one string lets a single list comparison catch a missing class, an
        // extra one and one on the wrong widget.
        named << child->objectName() + QLatin1Char('=') + child->accessibleName();
    }
    named.sort();
    return named;
}

// From 23:59 a step up in each section wraps it round (minutes to 00, then hours to 00) rather than
// stopping at the end of the day.
bool wrapsToMidnight(QTimeEdit *edit)
{
    // With wrapping on, 23:59 becomes 23:00 after the minute step, the hour untouched, and 00:00
    // after the hour step. The edit is left at 00:00, so callers check its starting time
    // beforehand.
    edit->setTime(QTime(23, 59));
    // stepBy works on the current section, so the section has to be chosen before each step.
    edit->setCurrentSection(QDateTimeEdit::MinuteSection);
    edit->stepBy(1);
    // Taken now because the hour step below overwrites the time.
    const bool minutes = edit->time() == QTime(23, 0);
    edit->setCurrentSection(QDateTimeEdit::HourSection);
    edit->stepBy(1);
    return minutes && edit->time() == QTime(0, 0);
}

// Reads a pixel given in w's own coordinates out of a picture of root. root must be an ancestor of
// w or w itself, and the picture must have one pixel per widget unit, which render checks before
// it calls this. Alpha is dropped, so the colour comes back opaque.
QColor pixelAt(const QImage &image, QWidget *root, QWidget *w, QPoint inWidget)
{
    return QColor(image.pixel(w->mapTo(root, inWidget)));
}

} // namespace

// The device panel's Designer forms as a user meets them before the page classes fill them.
class TestDevicePanelForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Comes before any form is built, since sizes, wrapping and pixels further down depend on
        // style and font.
        GuiRender::pinStyleAndFont();
        // Also ahead of the first form, because iconsFromResources expects a button without a
        // picture at its start.
        setProgramImagesAside();
    }

    void freshDeviceLink()
    {
        QWidget w;
        Ui_CFormDeviceLink ui;
        ui.setupUi(&w);
        // The form opens on prompt 0; the wording itself is pinned in linkHelpPromptTexts.
        QCOMPARE(ui.lblPromtSelDev->text(), linkHelpPrompts.value(0));
        QCOMPARE(ui.lblPromtSelDev->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 41);"));
        QCOMPARE(ui.lblPromtSelDev->font().weight(), QFont::Normal);
        QCOMPARE(ui.lblDevCount->text(), QStringLiteral("(0)"));
        QCOMPARE(ui.lneIPAddress->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(ui.lneAllowedIPs->text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(ui.label->text(), QStringLiteral("Time device scan (msec):"));
        QCOMPARE(ui.btnConnectApply->toolTip(), QStringLiteral("and Apply them to Job"));
        QCOMPARE(ui.prbScanIPs->value(), 0);
        QVERIFY(ui.prbScanIPs->isTextVisible());
        QVERIFY(ui.grbRemoteConnect->isCheckable());
        QVERIFY(!ui.grbRemoteConnect->isChecked());
        QVERIFY(ui.grbRemoteConnect->isFlat());
        // A cleared checkable group disables what it holds until the user expands it.
        QVERIFY(!ui.btnNetWorkScan->isEnabled());
        // Checking the group is what a user does to expand it, and the same button is read before
        // and after to show that the group alone holds it back.
        ui.grbRemoteConnect->setChecked(true);
        QVERIFY(ui.btnNetWorkScan->isEnabled());
        // The form is not shown here, so isVisible would be false for everything. isVisibleTo asks
        // whether the header would appear once the table does.
        QVERIFY(!ui.tblAvailableDev->verticalHeader()->isVisibleTo(ui.tblAvailableDev));
        QVERIFY(!ui.tblJobDev->verticalHeader()->isVisibleTo(ui.tblJobDev));

        // The scan wait starts at 200 ms and is held to 100..5000.
        QCOMPARE(ui.spbTimeWaitScan->value(), 200);
        // setValue brings a value outside the range to the nearest limit: 50 becomes 100, and 6000
        // below becomes 5000.
        ui.spbTimeWaitScan->setValue(50);
        QCOMPARE(ui.spbTimeWaitScan->value(), 100);
        ui.spbTimeWaitScan->setValue(6000);
        QCOMPARE(ui.spbTimeWaitScan->value(), 5000);

        // Accessible names are style classes: only these two widgets carry one.
        QCOMPARE(accessibleNames(w),
                 QStringList({"grbRemoteConnect=chbRemoteConnect", "tblJobDev=tblSelectedDevices"}));
    }

    void linkHelpPromptTexts()
    {
        // Comparing the whole key list makes an added or dropped prompt fail, which the four text
        // checks alone would not do for an added one.
        QCOMPARE(linkHelpPrompts.keys(), QList<int>({0, 1, 2, 3}));
        QCOMPARE(linkHelpPrompts.value(0),
                 QStringLiteral("Click the \"Find All Units\" button to get devices list"));
        QCOMPARE(linkHelpPrompts.value(1), QStringLiteral("Select a hydrophone from the Device list below"));
        QCOMPARE(linkHelpPrompts.value(2),
                 QStringLiteral("Click the \"Add\" button (or double click left mouse "
                                "button) then click \"Connect and Apply\""));
        QCOMPARE(
            linkHelpPrompts.value(3),
            QStringLiteral("Add multiple hydrophones to the Connection Table. Arrange the hydrophones in the "
                           "desired list order then click \"Connect and Apply\""));
    }

    void freshDeviceSetupAndSettings()
    {
        QWidget setup;
        Ui_CFormDeviceSetup setupUi;
        setupUi.setupUi(&setup);
        // The tab widget starts without pages, and -1 is what QTabWidget reports when there is no
        // current one.
        QCOMPARE(setupUi.tabWdgDeviceSetup->count(), 0);
        QCOMPARE(setupUi.tabWdgDeviceSetup->currentIndex(), -1);
        QCOMPARE(setupUi.tabWdgDeviceSetup->tabShape(), QTabWidget::Triangular);
        QCOMPARE(setup.minimumSize(), QSize(900, 500));

        QWidget settings;
        Ui_CFormDeviceSettings ui;
        ui.setupUi(&settings);
        QVERIFY(ui.btnConnectDev->isCheckable());
        QVERIFY(!ui.btnConnectDev->isChecked());
        QCOMPARE(ui.btnConnectDev->text(), QStringLiteral("Connect"));
        // This button has no icon of its own and so has no entry in the table of
        // iconsFromResources.
        QVERIFY(ui.btnConnectDev->icon().isNull());
        QCOMPARE(ui.lblCurrentDev->text(), QStringLiteral("Current hydrophone from the list"));
        QCOMPARE(ui.lblCurrentDev->font().weight(), QFont::Bold);
        QCOMPARE(ui.lblCurrentDev->font().pointSize(), 10);
        QCOMPARE(ui.tabWdgDevSettings->count(), 0);
        QCOMPARE(ui.tabWdgDevSettings->currentIndex(), -1);
        QCOMPARE(ui.tabWdgDevSettings->elideMode(), Qt::ElideNone);
        // An empty list means that no widget of this form carries a style class, unlike the link
        // form with its two.
        QCOMPARE(accessibleNames(settings), QStringList());

        // The button column, top to bottom, with the status and connect buttons held apart by spacers.
        settings.resize(900, 700);
        settings.show();
        // Positions and heights are settled by the layout when the window is shown, so they are
        // read only after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        const QList<QPushButton *> column = {ui.btnClearJob, ui.btnRemoveFromJob, ui.btnBrowserDev,
                                             ui.btnResetDev, ui.btnStatus,        ui.btnConnectDev};
        // Each button is compared with the one before it, starting from the second. y() counts
        // from the parent's top, so the comparison has meaning only while the buttons share a
        // parent.
        for (int i = 1; i < column.size(); ++i)
            QVERIFY2(column[i]->y() > column[i - 1]->y(), qPrintable(column[i]->objectName()));
        // bottom() is the last row inside the rectangle, so a difference of 40 leaves 39 free
        // rows: with a bottom of 299, btnStatus may start at 339 or lower.
        QVERIFY(ui.btnStatus->y() - ui.btnResetDev->geometry().bottom() >= 40);
        // The job group and the tab widget share extra height 2 : 3, so the tabs grow more.
        const int groupBefore = ui.grpJobHydrophones->height(), tabsBefore = ui.tabWdgDevSettings->height();
        // The window grows by 500 pixels. If these two took all of it, 2 : 3 would give 200 to the
        // group and 300 to the tabs; the check asks only that the tabs gain more, which leaves
        // room for rounding and minimum heights.
        settings.resize(900, 1200);
        QVERIFY(ui.tabWdgDevSettings->height() - tabsBefore > ui.grpJobHydrophones->height() - groupBefore);
    }

    void freshDeviceInfo()
    {
        QWidget w;
        Ui_CFormDeviceInfo ui;
        ui.setupUi(&w);
        const QList<QLabel *> panels = {ui.lblDeviceStatus, ui.lblRecordStatus, ui.lblDeviceProps,
                                        ui.lblEpoch,        ui.lblDeviceNetCfg, ui.lblHeadStatus};
        // Until a page fills them, the time line and the panels show their own object names as
        // text.
        QCOMPARE(ui.lblDeviceTime->text(), ui.lblDeviceTime->objectName());
        for (QLabel *panel : panels) {
            QCOMPARE(panel->text(), panel->objectName());
            QCOMPARE(panel->frameShape(), QFrame::Box);
            QCOMPARE(panel->alignment(), Qt::AlignTop | Qt::AlignHCenter);
        }
        QVERIFY(ui.lblEpoch->toolTip().isEmpty());

        // Extra height goes to the row of panels; the device time line keeps its height.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Both heights are read before the resize, since the checks compare growth and not fixed
        // sizes that would vary with the font.
        const int timeHeight = ui.lblDeviceTime->height(), panelHeight = ui.lblDeviceStatus->height();
        w.resize(658, 708);
        QCOMPARE(ui.lblDeviceTime->height(), timeHeight);
        // The first and the last panel of the list are both measured, to show that the row grows
        // as a whole.
        QVERIFY(ui.lblDeviceStatus->height() > panelHeight + 100);
        QVERIFY(ui.lblHeadStatus->height() > panelHeight + 100);

        // The device time line never gets narrower than 650 px, so neither does the tab.
        QVERIFY(w.minimumSizeHint().width() >= 650);
        // 300 is well below the floor of 650, so the label's width afterwards shows that the limit
        // holds in practice and is not just a hint.
        w.resize(300, 354);
        QVERIFY(ui.lblDeviceTime->width() >= 650);
    }

    void freshRetrieveData()
    {
        QWidget w;
        Ui_CFormRetrieveData ui;
        ui.setupUi(&w);
        for (QDateEdit *date : {ui.deStartDate, ui.deEndDate}) {
            QCOMPARE(date->date(), QDate(2010, 1, 1));
            // One day before the earliest date is tried and the edit stays at 2010-01-01, so the
            // starting date is also the minimum.
            date->setDate(QDate(2009, 12, 31));
            QCOMPARE(date->date(), QDate(2010, 1, 1));
            QVERIFY(date->calendarPopup());
        }
        for (QTimeEdit *time : {ui.teStartTime, ui.teEndTime}) {
            QCOMPARE(time->time(), QTime(12, 0));
            QCOMPARE(time->displayFormat(), QStringLiteral("HH:mm"));
            // In UTC there is no daylight saving change, so no time of day is skipped or repeated.
            QCOMPARE(time->timeSpec(), Qt::UTC);
            // Kept last in the loop because it changes the time, and the default of 12:00 has to
            // be read first.
            QVERIFY(wrapsToMidnight(time));
        }
        QVERIFY(ui.rbFftWav->isChecked());
        QCOMPARE(ui.rbFftWav->text(), QStringLiteral("Waveform and Spectrum (fft) files"));
        // The three radio buttons exclude each other, so checking one must clear the default
        // without further code.
        ui.rbFft->setChecked(true);
        QVERIFY(!ui.rbFftWav->isChecked() && !ui.rbWav->isChecked());
        QVERIFY(ui.chbSearchRange->isChecked());
        QCOMPARE(ui.lblQueueLen->text(), QStringLiteral("Files queued:"));
        QCOMPARE(ui.lblQueueLenVal->text(), QStringLiteral("0"));
        QCOMPARE(ui.lblMaxDownloads->text(), QStringLiteral("Max Simultaneous Downloads:"));
        QCOMPARE(ui.spbMaxDownloads->value(), 1);
        QCOMPARE(ui.spbMaxDownloads->minimum(), 1);
        QCOMPARE(ui.spbMaxDownloads->maximum(), 100);
        for (QPushButton *b : {ui.btnStartQueue, ui.btnPauseQueue}) {
            QVERIFY(b->isCheckable());
            QVERIFY(!b->isChecked());
        }
        // In a dialog, an auto-default button can be pressed by Enter typed in another field.
        QVERIFY(!ui.btnFindDevFiles->autoDefault());

        // Bold group titles, normal-weight contents but for four named widgets that keep the bold.
        for (QGroupBox *group : {ui.grbDestFileDirectory, ui.grbFileSelection, ui.gbRemoteFiles})
            QCOMPARE(group->font().weight(), QFont::Bold);
        // Children take over their group's bold font unless the form gives them a weight of their
        // own. A widget newly put in a group therefore needs normal weight set, or an entry here.
        const QStringList bold = {"chbSearchRange", "lblSearchTypes", "spbMaxDownloads", "tblDownloadQueue"};
        for (QGroupBox *group : {ui.grbDestFileDirectory, ui.grbFileSelection, ui.gbRemoteFiles}) {
            // Only direct children are looked at; the inner parts of tables and spin boxes belong
            // to Qt and follow their owner.
            for (QWidget *child : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                const QFont::Weight expected
                    = bold.contains(child->objectName()) ? QFont::Bold : QFont::Normal;
                QVERIFY2(child->font().weight() == expected, qPrintable(child->objectName()));
            }
        }

        QCOMPARE(withAccessibleName(w, "btnDataLogging"),
                 QStringList({"btnBrowseDnld", "btnCancelQueue", "btnClearSelDlnQueue", "btnFindDevFiles",
                              "btnLoadDevFiles", "btnPauseQueue", "btnRemoveDevFiles", "btnSelectAllDlnQueue",
                              "btnStartQueue"}));
        QCOMPARE(withAccessibleName(w, "lblDataLogging"),
                 QStringList({"lblEndtime", "lblMaxDownloads", "lblSearchTypes", "lblStarttime"}));
        QCOMPARE(withAccessibleName(w, "rbDataLogging"), QStringList({"rbFft", "rbFftWav", "rbWav"}));
        QCOMPARE(withAccessibleName(w, "deDataLogging"), QStringList({"deEndDate", "deStartDate"}));
        QCOMPARE(withAccessibleName(w, "teDataLogging"), QStringList({"teEndTime", "teStartTime"}));
        // The style class need not match the prefix of the object name: lneDownloadDir takes its
        // look from cmbDataLogging.
        QCOMPARE(withAccessibleName(w, "cmbDataLogging"), QStringList({"lneDownloadDir"}));
        QCOMPARE(withAccessibleName(w, "chbDataLogging"), QStringList({"chbSearchRange"}));
        QCOMPARE(withAccessibleName(w, "spbDataLogging"), QStringList({"spbMaxDownloads"}));
        // The lists above add up to 9 + 4 + 3 + 2 + 2 + 1 + 1 + 1 = 23, so a widget with a class
        // not listed here would break the total.
        QCOMPARE(accessibleNames(w).size(), 23);
    }

    void freshDataSettings()
    {
        QWidget w;
        Ui_CFormDeviceDataLog ui;
        ui.setupUi(&w);
        QCOMPARE(w.minimumSize(), QSize(750, 300));
        // Ranges a user cannot leave, and the values shown before the page loads any.
        struct Range
        {
            // One row of the table below: a spin box, its two limits and the value it starts with.
            QSpinBox *spin;
            int min, max, value;
        };
        for (const Range &r : {Range{ui.spbSpectrRefLevel, -180, -120, -120},
                               Range{ui.sbSpecFileLen, 1, 99, 1}, Range{ui.sbWavFileLen, 1, 99, 1},
                               Range{ui.sbPeriod, 0, 131070, 0}, Range{ui.sbActiveTime, 0, 65535, 0}}) {
            const char *name = qPrintable(r.spin->objectName());
            QVERIFY2(r.spin->value() == r.value, name);
            // One step past each end must be pulled back. For spbSpectrRefLevel, -181 gives -180
            // and -119 gives -120. The starting value is checked first because these calls
            // overwrite it.
            r.spin->setValue(r.min - 1);
            QVERIFY2(r.spin->value() == r.min, name);
            r.spin->setValue(r.max + 1);
            QVERIFY2(r.spin->value() == r.max, name);
        }
        // The tooltips spell out the upper limits from the table above, so text and range have to
        // be changed together.
        QCOMPARE(ui.sbPeriod->toolTip(), QStringLiteral("Maximum value is 131070"));
        QCOMPARE(ui.sbActiveTime->toolTip(), QStringLiteral("Maximum value is 65535"));
        QCOMPARE(ui.sbWavFileLen->suffix(), QStringLiteral(" min"));
        QCOMPARE(ui.sbSpecFileLen->suffix(), QStringLiteral(" min"));

        // The selectors offer rates between 1000 and 512000 per second, each item carrying its rate.
        for (SampleRateSelector *selector : {ui.cmbSpecSampRate, ui.cmbWavSampRate}) {
            // Without this, an empty selector would pass, as the loop below would have nothing to
            // look at.
            QVERIFY(selector->count() > 0);
            for (int i = 0; i < selector->count(); ++i) {
                // toInt gives 0 for an item without a usable number, and 0 fails the lower bound,
                // so missing item data is caught too.
                const int rate = selector->itemData(i).toInt();
                QVERIFY2(rate >= 1000 && rate <= 512000, qPrintable(selector->itemText(i)));
            }
        }

        // The start delay starts off, so its editors are disabled through the group; nothing else is.
        QVERIFY(ui.grbLoggingDelay->isCheckable());
        QVERIFY(!ui.grbLoggingDelay->isChecked());
        QVERIFY(!ui.deStartDate->isEnabled());
        QVERIFY(!ui.teStartTime->isEnabled());
        for (QWidget *child : w.findChildren<QWidget *>()) {
            // The group itself is not its own ancestor and so must be enabled. Scroll buttons of a
            // tab bar are left out because Qt switches them on and off by itself.
            if (!ui.grbLoggingDelay->isAncestorOf(child) && !qobject_cast<QTabBar *>(child->parentWidget()))
                QVERIFY2(child->isEnabled(), qPrintable(child->objectName()));
        }
        // The earliest date here is 2010-01-05, not the 2010-01-01 of the retrieve form, so the
        // 4th is moved to the 5th. Setting it from code works although the group keeps the editor
        // disabled.
        ui.deStartDate->setDate(QDate(2010, 1, 4));
        QCOMPARE(ui.deStartDate->date(), QDate(2010, 1, 5));
        QCOMPARE(ui.deStartDate->timeSpec(), Qt::UTC);
        QVERIFY(wrapsToMidnight(ui.teStartTime));

        QCOMPARE(ui.chbAdvanced->text(), QStringLiteral("Standard"));
        for (QCheckBox *box : w.findChildren<QCheckBox *>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        QCOMPARE(ui.lblDeviceTime->text(), QStringLiteral("Current DeviceTime:"));
        QCOMPARE(ui.lblAccum->text(), QStringLiteral("Accum. per Result:"));
        QCOMPARE(ui.lblAccumVal->text(), QStringLiteral("[APR]"));
        QCOMPARE(ui.lblSpectrRefLev->text(), QStringLiteral("Spectrum Reference Level (dBV)"));
        QCOMPARE(ui.chbAllowWake->text(), QStringLiteral("Allow hydrophone to wake using shorting plug."));

        QCOMPARE(withAccessibleName(w, "grpDataLogging"),
                 QStringList({"grbDeviceTime", "grbLoggingDelay", "grbSpectrumData", "grbSynchronisationType",
                              "grbWakeFromStandby", "grbWaveformData"}));
        QCOMPARE(withAccessibleName(w, "toggleSwitch"),
                 QStringList({"chbArrayCheckLog", "chbFftRecording", "chbWavRecording"}));
        QCOMPARE(withAccessibleName(w, "toggleSwitchEmpty"), QStringList({"chbAdvanced"}));
        QCOMPARE(withAccessibleName(w, "chbDataLogging"),
                 QStringList({"chbAllowWake", "chbDecodePpsTime", "chbDutyCycle", "chbFftEpoch",
                              "chbIgnoreTimeChange", "chbWavEpoch"}));
        QCOMPARE(withAccessibleName(w, "cmbDataLogging"),
                 QStringList({"cmbDataFormat", "cmbGain", "cmbProcMode", "cmbSpecSampRate", "cmbSyncType",
                              "cmbUpdateRate", "cmbWavSampRate"}));
        QCOMPARE(
            withAccessibleName(w, "spbDataLogging"),
            QStringList({"sbActiveTime", "sbPeriod", "sbSpecFileLen", "sbWavFileLen", "spbSpectrRefLevel"}));
        QCOMPARE(withAccessibleName(w, "btnDataLogging"),
                 QStringList({"btnApplyDataLog", "pbSetTimeUsingPC"}));
        QCOMPARE(withAccessibleName(w, "deDataLogging"), QStringList({"deStartDate"}));
        QCOMPARE(withAccessibleName(w, "teDataLogging"), QStringList({"teStartTime"}));
        // Every label is a "lblDataLogging", and nothing else is.
        QStringList labels;
        for (QLabel *label : w.findChildren<QLabel *>())
            labels << label->objectName();
        // Sorted the same way as the helper's result, so the two lists can be compared directly. A
        // label added without the class makes them differ.
        labels.sort();
        QCOMPARE(withAccessibleName(w, "lblDataLogging"), labels);
        // 32 is the sum of the lists other than the labels: 6 + 3 + 1 + 6 + 7 + 5 + 2 + 1 + 1.
        QCOMPARE(accessibleNames(w).size(), 32 + labels.size());
    }

    void freshSpecialFeatures()
    {
        QWidget w;
        Ui_CFormDeviceSpecial ui;
        ui.setupUi(&w);
        // The title holds a single backslash; the second one is the C++ escape.
        QCOMPARE(ui.grbResetStandby->title(), QStringLiteral("Reset\\Standby"));
        for (QLabel *value :
             {ui.lblIPAddressVal, ui.lblNetworkMaskVal, ui.lblDefaultGatewayVal, ui.lblMACAddressVal})
            QVERIFY2(value->text().isEmpty(), qPrintable(value->objectName()));
        QCOMPARE(ui.lblResetStandby->textFormat(), Qt::RichText);
        for (QWidget *child : w.findChildren<QWidget *>())
            QVERIFY2(child->isEnabled(), qPrintable(child->objectName()));

        QCOMPARE(
            withAccessibleName(w, "grpDataLogging"),
            QStringList({"grbLoginSecurity", "grbNetworkSettings", "grbResetStandby", "grbUpdateFirmware"}));
        QCOMPARE(withAccessibleName(w, "btnDataLogging"),
                 QStringList({"btnReset", "btnResetPassword", "btnStandby", "btnUpdateNetworkSettings"}));
        QVERIFY(ui.lblUpdateFirmware->accessibleName().isEmpty());
        QVERIFY(ui.btnUpdateFirmware->accessibleName().isEmpty());
        // The one label left out is lblUpdateFirmware, shown above to have no class.
        QCOMPARE(withAccessibleName(w, "lblDataLogging").size(), w.findChildren<QLabel *>().size() - 1);
        // 8 stands for the four groups and four buttons listed above; the rest are the labels
        // except that one.
        QCOMPARE(accessibleNames(w).size(), 8 + w.findChildren<QLabel *>().size() - 1);

        // Narrowing the form wraps the two sentences onto more lines.
        w.resize(949, 397);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // heightForWidth tells how much height the text needs at the label's present width,
        // whatever height the layout gave it. A larger value at 520 than at 949 therefore means
        // more lines.
        const int resetHeight = ui.lblResetStandby->heightForWidth(ui.lblResetStandby->width());
        const int passwordHeight = ui.lblResetPassword->heightForWidth(ui.lblResetPassword->width());
        w.resize(520, 397);
        QVERIFY(ui.lblResetStandby->heightForWidth(ui.lblResetStandby->width()) > resetHeight);
        QVERIFY(ui.lblResetPassword->heightForWidth(ui.lblResetPassword->width()) > passwordHeight);
    }

    void objectNameKept_data() { addFormRows(); }
    void objectNameKept()
    {
        QFETCH(QString, cls);
        // Without a name given, the form takes its class name. This also proves that buildByName
        // picked the right form for the row.
        const BuiltForm unnamed = buildByName(cls);
        QCOMPARE(unnamed.widget->objectName(), cls);
        QCOMPARE(unnamed.widget->windowTitle(), QStringLiteral("Form"));
        // build sets this name before setupUi runs, and setupUi must leave a name that is already
        // there alone.
        const BuiltForm named = buildByName(cls, QStringLiteral("devicePage"));
        QCOMPARE(named.widget->objectName(), QStringLiteral("devicePage"));
    }

    void translationContext_data() { addFormRows(); }
    void translationContext()
    {
        QFETCH(QString, cls);
        ContextRecorder recorder;
        // Installed ahead of the build, because the form asks for its texts during setupUi.
        QVERIFY(QCoreApplication::installTranslator(&recorder));
        const BuiltForm form = buildByName(cls);
        // Recording ends here, so the sets hold just what the build asked for.
        QCoreApplication::removeTranslator(&recorder);
        // Qt's own widgets translate under their class names; every text of the form under the form's.
        QSet<QString> formContexts;
        // as_const keeps the loop from detaching the container. The filter on Q works because the
        // form names in kForms begin with C.
        for (const QString &context : std::as_const(recorder.contexts)) {
            if (!context.startsWith(QLatin1Char('Q')))
                formContexts.insert(context);
        }
        // An exact match also fails when nothing was recorded, so a form that skips translation
        // altogether does not pass.
        QCOMPARE(formContexts, QSet<QString>({cls}));
        QVERIFY(recorder.sources.contains(QStringLiteral("Form")));
        // The prompt line's style is no text to translate.
        for (const QString &source : std::as_const(recorder.sources))
            QVERIFY2(!source.startsWith(QLatin1String("background-color")), qPrintable(source));
    }

    // Every icon path of the forms is found once the program's images are there; until then the
    // buttons have no picture and the forms still build (the functions above ran without them).
    void iconsFromResources()
    {
        // Pairs each button with the file its icon comes from. A file may serve several buttons,
        // such as clear_48px.png for btnClearAvailable, btnClearJobDev and btnClearJob.
        const QList<QPair<QString, QString>> icons = {
            {"btnRefresh", "search_64.png"},         {"btnClearAvailable", "clear_48px.png"},
            {"btnExport", "export_52px.png"},        {"btnReset", "Restart_52px_1.png"},
            {"btnConfigure", "Settings 3_52px.png"}, {"btnWebOpen", "globe_64.png"},
            {"btnAddDev", "right_64.png"},           {"btnUpDev", "up_64.png"},
            {"btnDownDev", "down_64.png"},           {"btnRemoveDev", "delete_48.png"},
            {"btnClearJobDev", "clear_48px.png"},    {"btnConnectApply", "Check_mark_256.png"},
            {"btnIPAddress", "ManualConnect.png"},   {"btnNetWorkScan", "search_64.png"},
            {"btnClearJob", "clear_48px.png"},       {"btnRemoveFromJob", "delete_48.png"},
            {"btnBrowserDev", "globe_64.png"},       {"btnResetDev", "Restart_52px_1.png"},
            {"btnStatus", "battery-50.png"},
        };
        {
            // Has to run before the pictures are registered below. The inner block drops this
            // form, and new ones are built once the files exist.
            const BuiltForm link = build<Ui_CFormDeviceLink>();
            QVERIFY(link.widget->findChild<QPushButton *>(QStringLiteral("btnRefresh"))
                        ->icon()
                        .pixmap(16)
                        .isNull());
        }
        QHash<QString, QColor> colours;
        for (const auto &[button, file] : icons) {
            // A file shared by several buttons is registered once and keeps its first colour.
            if (colours.contains(file))
                continue;
            // Each new file moves the hue by 20 degrees: 0 for the first, 20 for the second, 240
            // for the thirteenth and last. Hue must stay below 360, so this step has room for 18
            // different files.
            const QColor colour = QColor::fromHsv(int(colours.size()) * 20, 255, 200);
            colours.insert(file, colour);
            QVERIFY(
                GuiRender::registerImage(QStringLiteral(":/res/KvlQtCommon/img/") + file, 16, 16, colour));
        }
        const BuiltForm link = build<Ui_CFormDeviceLink>();
        const BuiltForm settings = build<Ui_CFormDeviceSettings>();
        for (const auto &[button, file] : icons) {
            // The link form is searched first, then the settings form. A name used in both would
            // have only the link form's button checked.
            auto *b = link.widget->findChild<QPushButton *>(button);
            if (!b)
                b = settings.widget->findChild<QPushButton *>(button);
            QVERIFY2(b, qPrintable(button));
            const QImage picture = b->icon().pixmap(16).toImage();
            QVERIFY2(!picture.isNull(), qPrintable(button));
            // Takes the middle of the 16 by 16 picture. The names are compared because a QColor
            // made from HSV is not equal to an RGB one, even for the same colour; name() brings
            // both to #rrggbb.
            QCOMPARE(QColor(picture.pixel(8, 8)).name(), colours.value(file).name());
        }
    }

    void render_data()
    {
        QTest::addColumn<QString>("cls");
        // The theme travels as a plain int, which needs no registration with the meta-type system,
        // and render casts it back.
        QTest::addColumn<int>("theme");
        for (const char *cls : kForms) {
            for (Theme theme : {Theme::Light, Theme::Dark}) {
                QTest::addRow("%s-%s", cls, GuiRender::themeName(theme))
                    << QString::fromLatin1(cls) << int(theme);
            }
        }
    }
    void render()
    {
        QFETCH(QString, cls);
        QFETCH(int, theme);
        const BuiltForm form = buildByName(cls);
        QWidget *w = form.widget.get();
        // Applied before the size hint is read and the window shown, so that both see the form as
        // themed.
        GuiRender::applyTheme(w, Theme(theme));
        // As in the program's window: never smaller than what the form's layout needs.
        w->resize(w->size().expandedTo(w->minimumSizeHint()));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QImage image
            = GuiRender::render(w, cls + QLatin1String("-fresh-") + GuiRender::themeName(Theme(theme)));
        // Equal sizes mean one image pixel per widget unit, which the coordinates used from here
        // on rely on.
        QCOMPARE(image.size(), w->size());
        QVERIFY(!GuiRender::isBlank(image));

        // Where no widget covers it, the form shows the theme's window colour.
        const QColor window = GuiRender::palette(Theme(theme)).color(QPalette::Window);
        // A negative x means nothing has been found yet; it also ends both loops once a point is
        // set.
        QPoint bare(-1, -1);
        // Looks row by row at every second pixel for a spot where childAt finds no widget. A form
        // covered completely fails the check after the loops.
        for (int y = 0; y < w->height() && bare.x() < 0; y += 2) {
            for (int x = 0; x < w->width() && bare.x() < 0; x += 2) {
                if (!w->childAt(x, y))
                    bare = QPoint(x, y);
            }
        }
        QVERIFY(bare.x() >= 0);
        QCOMPARE(QColor(image.pixel(bare)).name(), window.name());

        // Every widget lies inside the form and is shown.
        for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(child->isVisible(), qPrintable(child->objectName()));
            QVERIFY2(w->rect().contains(child->geometry()), qPrintable(child->objectName()));
        }

        // The Ui object is out of reach behind BuiltForm's void pointer, so the widgets are
        // fetched by object name.
        if (cls == QLatin1String("CFormDeviceLink")) {
            // The prompt keeps its own yellow in both themes, behind its whole line.
            auto *prompt = w->findChild<QLabel *>(QStringLiteral("lblPromtSelDev"));
            // Near the right end, three pixels in at half height, to show that the yellow fills
            // the line and not only the area behind the text.
            const QPoint rightEnd(prompt->width() - 3, prompt->height() / 2);
            QCOMPARE(pixelAt(image, w, prompt, rightEnd), QColor(255, 255, 41));
            QCOMPARE(pixelAt(image, w, prompt, QPoint(1, 1)), QColor(255, 255, 41));
            // Its text is drawn on it.
            bool text = false;
            // The two checks above have found plain yellow, so any other colour in the left half
            // counts as drawn text. The search stops at the first such pixel.
            for (int x = 0; x < prompt->width() / 2 && !text; ++x) {
                for (int y = 0; y < prompt->height() && !text; ++y)
                    text = pixelAt(image, w, prompt, QPoint(x, y)) != QColor(255, 255, 41);
            }
            QVERIFY(text);
        } else if (cls == QLatin1String("CFormDeviceInfo")) {
            // The panels show their frames in the theme's text colour family, not the background.
            auto *panel = w->findChild<QLabel *>(QStringLiteral("lblDeviceProps"));
            // x = 0 at half height lies on the left side of the box frame; the window colour there
            // would mean that the frame is not drawn.
            QVERIFY(pixelAt(image, w, panel, QPoint(0, panel->height() / 2)) != window);
        }
    }
};

// Supplies main with an application object, which widgets need. The class is declared in a source
// file, so its moc output has to be included below it.
QTEST_MAIN(TestDevicePanelForms)
#include "tst_devicepanelforms.moc"
