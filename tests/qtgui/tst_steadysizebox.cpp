#include <QtTest>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "qtgui/widgets/SteadySizeBox.h"

namespace {

// Paint events and layout requests of the widgets it filters, and the region of the last paint.
class EventLog : public QObject
{
public:
    int paints(const QObject *widget) const { return m_paints.value(widget); }
    int layouts(const QObject *widget) const { return m_layouts.value(widget); }
    QRegion lastPaint(const QObject *widget) const { return m_last.value(widget); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_paints[watched];
            m_last[watched] = static_cast<QPaintEvent *>(event)->region();
        } else if (event->type() == QEvent::LayoutRequest) {
            ++m_layouts[watched];
        }
        return false;
    }

private:
    QHash<const QObject *, int> m_paints;
    QHash<const QObject *, int> m_layouts;
    QHash<const QObject *, QRegion> m_last;
};

// A tab widget whose page holds a row: a button, a label with a background of its own, the rest empty.
struct Row
{
    QTabWidget tabs;
    QWidget *page = new QWidget;
    QPushButton *button = new QPushButton(QStringLiteral("Start"), page);
    QLabel *label = new QLabel(page);

    explicit Row(bool boxed)
    {
        auto *layout = new QHBoxLayout(page);
        layout->addWidget(button);
        layout->addWidget(label);
        layout->addStretch();
        label->setMinimumWidth(60);
        label->setStyleSheet(QStringLiteral("background-color: rgb(231, 231, 231);"));
        tabs.addTab(page, QStringLiteral("Streaming"));
        tabs.resize(500, 80);
        if (boxed)
            SteadySizeBox::wrap(label);
    }
};

// Lets the layout requests already posted run out: a layout laid out anew asks its parent's layout with
// a request of its own, one level up at a time.
void settleLayouts()
{
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QImage screenOf(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// A box in a layout takes the place and the size of the widget it holds; a new text of the same size
// repaints the label alone, one of another size lays the row out as it was laid out without the box.
class TestSteadySizeBox : public QObject
{
    Q_OBJECT

private slots:
    void sameSizeRepaintsTheWidgetAlone_data();
    void sameSizeRepaintsTheWidgetAlone();
    void newSizeLaysOutAsWithoutBox_data();
    void newSizeLaysOutAsWithoutBox();
    void followsTheWidgetsVisibility();
    void noLayoutNoBox();
};

void TestSteadySizeBox::sameSizeRepaintsTheWidgetAlone_data()
{
    QTest::addColumn<bool>("boxed");
    QTest::newRow("boxed") << true;
    // Without the box the same texts lay the tab widget out: what the box saves, seen by the same probe.
    QTest::newRow("plain") << false;
}

void TestSteadySizeBox::sameSizeRepaintsTheWidgetAlone()
{
    QFETCH(bool, boxed);
    // The text is set after the label was boxed and before the window shows: the box, hidden then, hears
    // nothing of the label's new size, and must still lay the label out at it.
    Row row(boxed), plain(false);
    // The window watched shows last: it stays the active one, whose look no activation changes.
    for (Row *r : {&plain, &row}) {
        r->label->setText(QStringLiteral("  12:34:56  "));
        r->tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r->tabs));
    }
    QVERIFY(QTest::qWaitForWindowActive(&row.tabs));
    settleLayouts();
    const auto inPage = [](const Row &r) {
        return QRect(r.label->mapTo(r.page, QPoint()), r.label->size());
    };
    QCOMPARE(inPage(row), inPage(plain));
    EventLog log;
    row.tabs.installEventFilter(&log);
    row.button->installEventFilter(&log);
    row.label->installEventFilter(&log);
    const QRect before = inPage(row);
    // Each step waits for the label's paint, so that whatever the change asked for has been done.
    for (const QString &text : {QStringLiteral("  65:43:21  "), QStringLiteral("  21:43:65  ")}) {
        const int paints = log.paints(row.label);
        row.label->setText(text);
        QTRY_VERIFY(log.paints(row.label) > paints);
        settleLayouts();
    }
    QCOMPARE(inPage(row), before);
    if (!boxed) {
        QVERIFY(log.layouts(&row.tabs) > 0);
        return;
    }
    QCOMPARE(log.layouts(&row.tabs), 0);
    QCOMPARE(log.paints(row.button), 0);
    // The tab frame shows under the label only where the label lies.
    if (log.paints(&row.tabs) > 0)
        QVERIFY(QRect(row.label->mapTo(&row.tabs, QPoint()), row.label->size())
                    .contains(log.lastPaint(&row.tabs).boundingRect()));
    QCOMPARE(screenOf(row.tabs), row.tabs.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestSteadySizeBox::newSizeLaysOutAsWithoutBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty to text") << QStringLiteral("  2026-12-15 06:10:51 (UTC)  ");
    QTest::newRow("narrower than the minimum") << QStringLiteral("x");
    QTest::newRow("text to empty") << QString();
}

void TestSteadySizeBox::newSizeLaysOutAsWithoutBox()
{
    QFETCH(QString, text);
    Row boxed(true), plain(false);
    for (Row *row : {&boxed, &plain}) {
        row->label->setText(QStringLiteral("  12:34:56  "));
        row->tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row->tabs));
        row->label->setText(text);
    }
    const auto inPage = [](const Row &row) {
        return QRect(row.label->mapTo(row.page, QPoint()), row.label->size());
    };
    QTRY_COMPARE(inPage(boxed), inPage(plain));
    QCOMPARE(boxed.button->geometry(), plain.button->geometry());
    QCOMPARE(boxed.label->text(), text);
}

void TestSteadySizeBox::followsTheWidgetsVisibility()
{
    Row row(true);
    row.label->setText(QStringLiteral("  12:34:56  "));
    row.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row.tabs));
    auto *box = qobject_cast<SteadySizeBox *>(row.label->parentWidget());
    QVERIFY(box);
    QCOMPARE(box->widget(), row.label);
    QTRY_VERIFY(row.label->isVisible());
    row.label->hide();
    QVERIFY(box->isHidden());
    row.label->show();
    QVERIFY(box->isVisible());
    QVERIFY(row.label->isVisible());

    // A widget hidden before it is boxed keeps its box hidden until it is shown.
    Row hidden(false);
    hidden.label->hide();
    auto *later = SteadySizeBox::wrap(hidden.label);
    QVERIFY(later);
    hidden.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hidden.tabs));
    QVERIFY(later->isHidden());
    hidden.label->show();
    QTRY_VERIFY(hidden.label->isVisible());
    QCOMPARE(hidden.label->size(), later->size());
}

void TestSteadySizeBox::noLayoutNoBox()
{
    QWidget parent;
    auto *label = new QLabel(&parent);
    QCOMPARE(SteadySizeBox::wrap(label), nullptr);
    QCOMPARE(label->parentWidget(), &parent);
    QCOMPARE(SteadySizeBox::wrap(nullptr), nullptr);
}

QTEST_MAIN(TestSteadySizeBox)
#include "tst_steadysizebox.moc"
