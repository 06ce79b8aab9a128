// kvl-test: netns
// Devices serve FTP on port 21 of their own loopback address, as real devices do; the server sends slowly so
// that transfers are seen in progress.
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QHostAddress>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include "common/KvlNetHostInfo.h"
#include "qtgui/widgets/DownloadQueueTableModel.h"
#include "support/FtpPyServer.h"
#include "support/GuiRender.h"
#include "support/LogCapture.h"

using GuiRender::Theme;

namespace {

// At the 8 * 1024 bytes per second that the transfer tests ask for, 24 * 1024 bytes need at least
// about 3 seconds, long enough for partial progress to be seen.
constexpr qint64 kFileSize = 24 * 1024;

// A device: a real FTP server on address:21 serving a folder "Data" of recordings.
struct Device
{
    // Declared before the server, so it is destroyed after it: the folder stays on disk for as
    // long as the server object lives.
    QTemporaryDir root;
    FtpPyServer server;
    QString address;

    // Can succeed only once per device, because mkdir returns false when "Data" already exists.
    // The rate is set before the server starts, and the && chain leaves the server unstarted if
    // the folder could not be made.
    bool start(const QString &addr, int bytesPerSec, QString *why)
    {
        address = addr;
        server.throttleBytesPerSec = bytesPerSec;
        return root.isValid() && QDir(root.path()).mkdir(QStringLiteral("Data"))
               && server.start(addr, 21, root.path(), why);
    }
    // Needs start() to have run, since that creates "Data". A failed QVERIFY returns from this
    // helper only, so the calling test goes on with the failure recorded.
    void addFile(const QString &name, qint64 size) const
    {
        QFile f(root.filePath(QStringLiteral("Data/") + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray bytes(size, Qt::Uninitialized);
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 1792 + 1 = 1793, whose low eight bits are 1. A block written at the wrong
        // offset would therefore differ from the source.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251);
        f.write(bytes);
    }
};

// One device and a table downloading from it into a folder of its own, watched by the model tester.
struct Rig
{
    // Members are destroyed in reverse order: the tester goes before the table it watches, and the
    // table before its destination folder and the server it downloads from.
    Device device;
    QTemporaryDir dest;
    DownloadQueueTableModel table;
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::QtTest};

    bool start(const QString &address, int bytesPerSec, QString *why)
    {
        table.setDestDir(dest.path());
        return device.start(address, bytesPerSec, why);
    }
};

// The address must be dotted IPv4 text, as toIPv4Address gives 0 for what it cannot parse. The
// size is only what the request claims; nothing here compares it with a file, so rows can be built
// without a server. The default matches the files the transfer tests add.
KvlFtpDownloadRequest *request(const QString &address, const QString &name, qint64 size = kFileSize)
{
    auto *r = new KvlFtpDownloadRequest(KvlNetHostInfo(uint32_t(QHostAddress(address).toIPv4Address())), name,
                                        QStringLiteral("Data"), QString(), name,
                                        QStringLiteral("2026-12-13 10:00:00"), size);
    r->setWorkRegime(KvlFtpDownloadRequest::WorkDownload);
    return r;
}

// Reads the display role from top to bottom, so numbers come back as text and an empty table gives
// an empty list.
QStringList column(const DownloadQueueTableModel &table, int col)
{
    QStringList cells;
    for (int r = 0; r < table.rowCount(); ++r)
        cells << table.index(r, col).data().toString();
    return cells;
}

// Notes the text of every progress bar the application style draws.
class BarRecorder : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    // Grows with each repaint, so the same text may stand here several times.
    QStringList texts;
    // The base method is const, hence the const_cast to record. A bar without the horizontal flag
    // gets a suffix, so that a search for the plain text "42%" does not match it.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ProgressBar) {
            if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option))
                const_cast<BarRecorder *>(this)->texts
                    << bar->text
                           + (bar->state & State_Horizontal ? QString() : QStringLiteral(" (vertical)"));
        }
        // Passing the call on keeps the real drawing, which the rendered image needs in order not
        // to be blank.
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

// The download queue table against real FTP servers: rows, progress, the limit of parallel transfers,
// completion, failure, pause and clear.
class TestDownloadQueue : public QObject
{
    Q_OBJECT

private slots:
    void fileRSize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0.00 B";
        // 1024 is still shown in bytes; 1025 is the first size in KB, where 1025 / 1024 = 1.00098
        // rounds to 1.00.
        QTest::newRow("1024") << qint64(1024) << "1024.00 B";
        QTest::newRow("1025") << qint64(1025) << "1.00 KB";
        QTest::newRow("1536") << qint64(1536) << "1.50 KB";
        // One byte below a megabyte is 1023.999 KB, which rounds up to 1024.00 without moving to
        // the next unit.
        QTest::newRow("1048575") << qint64(1048575) << "1024.00 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
        // The qint64 operand comes first so that the whole product is computed in 64 bits;
        // 3221225472 does not fit in an int.
        QTest::newRow("3 GB") << qint64(3) * 1024 * 1024 * 1024 << "3.00 GB";
        QTest::newRow("2^40") << (qint64(1) << 40) << "1.00 TB";
        // TB is the largest unit, so the number itself grows from here on.
        QTest::newRow("2^50") << (qint64(1) << 50) << "1024.00 TB";
    }
    void fileRSize()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        // Each call has its own result: a second call never changes the first one's text.
        const QString first = DownloadQueueTableModel::fileRSize(size);
        const QString other = DownloadQueueTableModel::fileRSize(7);
        QCOMPARE(first, text);
        QCOMPARE(other, QStringLiteral("7.00 B"));
    }

    // Nothing is started here, so no server is needed at the address and the rows stay pending.
    void freshTableAndCells()
    {
        DownloadQueueTableModel table;
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(table.rowCount(), 0);
        QVERIFY(!table.isPolling());
        QCOMPARE(table.destDir(), KvlFtpDownloadQueue::defaultDestDir());
        QVERIFY(table.destDir().endsWith(QStringLiteral("/Kelvane/") + QCoreApplication::applicationName()));
        QCOMPARE(table.downloadQueue()->destDir(), table.destDir());

        QSignalSpy lengths(&table, &DownloadQueueTableModel::queueLength);
        table.push_back(request(QStringLiteral("127.0.0.9"), QStringLiteral("HF1234_20261213.wav"), 1536));
        table.push_back(request(QStringLiteral("127.0.0.9"), QStringLiteral("ab"), 0));
        table.push_back(request(QStringLiteral("127.0.0.9"), QStringLiteral("abc.txt"), 2048));
        QCOMPARE(lengths.size(), 3);
        QCOMPARE(lengths.at(0).at(0).toInt(), 1);
        QCOMPARE(lengths.at(2).at(0).toInt(), 3);
        QCOMPARE(column(table, 0), QStringList({"HF1234_20261213.wav", "ab", "abc.txt"}));
        QCOMPARE(column(table, 2).first(), QStringLiteral("2026-12-13 10:00:00"));
        // A name without a dot has no extension, and the whole name is shown as its type.
        QCOMPARE(column(table, 3), QStringList({"wav", "ab", "txt"}));
        QCOMPARE(column(table, 4), QStringList({"1.50 KB", "0.00 B", "2.00 KB"}));
        QCOMPARE(column(table, 5), QStringList({"Pending", "Pending", "Pending"}));
        QCOMPARE(table.requestAtPos(1)->localName(), QStringLiteral("ab"));
        // Position 3 is one past the last row and gives null.
        QVERIFY(!table.requestAtPos(3));

        QStringList headers;
        for (int c = 0; c < table.columnCount(); ++c)
            headers << table.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({"Remote name", "Local name", "Date", "Type", "Size", "Progress"}));
        // Vertical headers are the plain section number, counted from 0.
        QCOMPARE(table.headerData(2, Qt::Vertical).toInt(), 2);
        QVERIFY(!table.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QVERIFY(!table.index(0, 0).data(Qt::ToolTipRole).isValid());
        QVERIFY(!(table.flags(table.index(0, 0)) & Qt::ItemIsEditable));

        // A range outside the table is refused; no request is touched.
        QVERIFY(!table.removeRows(2, 2));
        QVERIFY(!table.removeRows(-1, 1));
        // Rows 2 and 3 were asked for first, and row 2 does exist: a range that is partly valid is
        // refused whole, not shortened.
        QCOMPARE(table.rowCount(), 3);

        table.setDestDir(QStringLiteral("/tmp/elsewhere"));
        QCOMPARE(table.downloadQueue()->destDir(), QStringLiteral("/tmp/elsewhere"));
        // A job file without the key gives 0: at least one transfer must still run.
        table.setMaxDownloads(0);
        QCOMPARE(table.downloadQueue()->maxDownloads(), 1);
        table.setMaxDownloads(-4);
        QCOMPARE(table.downloadQueue()->maxDownloads(), 1);
        table.setMaxDownloads(5);
        QCOMPARE(table.downloadQueue()->maxDownloads(), 5);
    }

    void twoAtATimeToTheEnd()
    {
        Rig rig;
        QString why;
        QVERIFY2(rig.start(QStringLiteral("127.0.0.31"), 8 * 1024, &why), qPrintable(why));
        Device &device = rig.device;
        DownloadQueueTableModel &table = rig.table;
        const QTemporaryDir &dest = rig.dest;
        table.setMaxDownloads(2);
        QStringList names;
        for (int i = 0; i < 5; ++i) {
            names << QStringLiteral("rec%1.wav").arg(i);
            device.addFile(names.last(), kFileSize);
            table.push_back(request(device.address, names.last()));
        }
        // Peaks are gathered while the queue runs, because the final state shows nothing of how
        // many transfers overlapped.
        int mostInProgress = 0;
        int mostPendingShown = 0;
        QStringList percents;
        connect(&table, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &) {
                    mostInProgress = qMax(mostInProgress, table.downloadQueue()->numInProgress());
                    mostPendingShown
                        = qMax(mostPendingShown, int(column(table, 5).count(QStringLiteral("Pending"))));
                    // This is the top left cell of the changed range. Text that is no whole
                    // number, such as "Pending", converts to 0 in the check below and so never
                    // counts as partial progress.
                    percents << from.data().toString();
                });
        // The spies are made after the rows were added, so they hold only signals from the run
        // itself.
        QSignalSpy lengths(&table, &DownloadQueueTableModel::queueLength);
        QSignalSpy done(&table, &DownloadQueueTableModel::signalProcTaskComplete);
        QSignalSpy failures(&table, &DownloadQueueTableModel::signalFailed);

        table.startDownLoad();
        QVERIFY(table.isPolling());
        // Five files of 24 KB at 8 KB per second take about 15 seconds even if all transfers
        // shared that rate, so the default timeout of 5 seconds would be too short.
        QTRY_VERIFY_WITH_TIMEOUT(table.rowCount() == 0, 30000);
        QVERIFY(failures.isEmpty());
        // Exactly 2 shows both that the limit holds and that transfers do run side by side.
        QCOMPARE(mostInProgress, 2);
        // 5 rows less 2 running leave 3. A change signalled with only one transfer started would
        // have shown 4.
        QCOMPARE(mostPendingShown, 3);
        // Progress shows partial percentages as the bytes arrive.
        QVERIFY2(std::any_of(percents.cbegin(), percents.cend(),
                             [](const QString &p) { return p.toInt() > 0 && p.toInt() < 100; }),
                 qPrintable(percents.join(QLatin1Char(' '))));
        QCOMPARE(lengths.last().at(0).toInt(), 0);
        // One completion signal stands for the whole queue, not one for each file.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(0).toInt(), 0);
        QVERIFY(!table.isPolling());
        // The table stops polling before the queue has necessarily wound down, so this has to be
        // waited for.
        QTRY_VERIFY(!table.downloadQueue()->isRunning());
        // The last file too is whole: the queue pauses only after its transfer has been finished.
        for (const QString &name : names)
            QCOMPARE(QFileInfo(dest.filePath(name)).size(), kFileSize);
    }

    void pausedQueueKeepsItsRows()
    {
        Rig rig;
        QString why;
        QVERIFY2(rig.start(QStringLiteral("127.0.0.32"), 8 * 1024, &why), qPrintable(why));
        Device &device = rig.device;
        DownloadQueueTableModel &table = rig.table;
        device.addFile(QStringLiteral("a.wav"), kFileSize);
        table.push_back(request(device.address, QStringLiteral("a.wav")));
        table.startDownLoad();
        // The transfer must be under way before the pause, or the cell would still read "Pending".
        QTRY_COMPARE(table.downloadQueue()->numInProgress(), 1);
        QVERIFY(table.index(0, 5).data().toString() != QStringLiteral("Pending"));
        table.pause();
        QVERIFY(!table.isPolling());
        // Cancelled only after the pause, so that the row is checked while the table is no longer
        // polling.
        table.requestAtPos(0)->cancel();
        QCOMPARE(table.rowCount(), 1);
    }

    void clearDuringTransfers()
    {
        Rig rig;
        QString why;
        QVERIFY2(rig.start(QStringLiteral("127.0.0.33"), 8 * 1024, &why), qPrintable(why));
        Device &device = rig.device;
        DownloadQueueTableModel &table = rig.table;
        table.setMaxDownloads(2);
        for (int i = 0; i < 4; ++i) {
            device.addFile(QStringLiteral("c%1.wav").arg(i), kFileSize);
            table.push_back(request(device.address, QStringLiteral("c%1.wav").arg(i)));
        }
        QSignalSpy failures(&table, &DownloadQueueTableModel::signalFailed);
        QSignalSpy done(&table, &DownloadQueueTableModel::signalProcTaskComplete);
        table.startDownLoad();
        QTRY_COMPARE(table.downloadQueue()->numInProgress(), 2);
        // "Pending" converts to 0, so this waits until the first row has received bytes and the
        // clear falls in the middle of a transfer.
        QTRY_VERIFY(table.index(0, 5).data().toInt() > 0);
        // Collected before the clear, when the rows can still be asked for. A QPointer turns null
        // once its object is deleted, which lets the test watch the deletions without owning
        // anything.
        QList<QPointer<KvlFtpDownloadRequest>> requests;
        for (int r = 0; r < table.rowCount(); ++r)
            requests << table.requestAtPos(r);
        table.clear();
        QCOMPARE(table.rowCount(), 0);
        // The two waiting requests are reported as well as the two running ones, and all before
        // clear() returns, as no event loop runs in between.
        QCOMPARE(failures.size(), 4);
        QVERIFY(failures.at(0).at(0).toString().startsWith(QStringLiteral("Cancelled")));
        QVERIFY(!table.isPolling());
        QCOMPARE(done.size(), 1);
        QTRY_VERIFY(!table.downloadQueue()->isRunning());
        // Every request goes once the event loop has run; none was deleted under the queue.
        QTRY_VERIFY(
            std::all_of(requests.cbegin(), requests.cend(), [](const auto &r) { return r.isNull(); }));
        QCOMPARE(table.downloadQueue()->numRequests(), 0);
    }

    void failureReportsTheQueuesText()
    {
        Rig rig;
        QString why;
        QVERIFY2(rig.start(QStringLiteral("127.0.0.34"), 0, &why), qPrintable(why));
        Device &device = rig.device;
        DownloadQueueTableModel &table = rig.table;
        const QTemporaryDir &dest = rig.dest;
        // No file is added to the device, so the server has nothing to send under this name.
        KvlFtpDownloadRequest *missing = request(device.address, QStringLiteral("missing.wav"));
        // Read now, because the request may be gone by the time the log is checked.
        const int id = missing->requestId();
        table.push_back(missing);
        QSignalSpy failures(&table, &DownloadQueueTableModel::signalFailed);
        // Must exist before the start to catch the warning.
        LogCapture log;
        table.startDownLoad();
        QTRY_COMPARE(failures.size(), 1);
        QVERIFY(log.has(KvlLogLevel::Warning, "ftp", "FTP ERROR for req " + std::to_string(id) + ": "));
        QVERIFY(failures.at(0).at(0).toString().endsWith(QStringLiteral("missing.wav")));
        // A failed request leaves the table just as a finished one does.
        QTRY_COMPARE(table.rowCount(), 0);
        QVERIFY(!QFileInfo::exists(dest.filePath(QStringLiteral("missing.wav"))));
    }

    void progressBar_data() { GuiRender::addThemeRows(); }
    void progressBar()
    {
        QFETCH(int, theme);
        // A plain model stands in for the queue table, with the progress in column 5: a number in
        // one row and text in the other.
        QStandardItemModel cells(2, 6);
        cells.setData(cells.index(0, 5), 42);
        cells.setData(cells.index(1, 5), QStringLiteral("Pending"));
        cells.setData(cells.index(0, 0), QStringLiteral("rec0.wav"));
        QTableView view;
        view.setModel(&cells);
        DownloadQueueItemDelegate delegate;
        view.setItemDelegate(&delegate);
        view.resize(700, 120);
        GuiRender::applyTheme(&view, Theme(theme));
        // Created after the theme is applied, so that it wraps the style then in use. QApplication
        // takes ownership, so it is not deleted here.
        auto *recorder = new BarRecorder(QApplication::style()->name());
        QApplication::setStyle(recorder);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = GuiRender::render(
            &view, QStringLiteral("DownloadQueueItemDelegate-%1").arg(GuiRender::themeName(Theme(theme))));
        QVERIFY(recorder->texts.contains(QStringLiteral("42%")));
        // "Pending" is text, not a bar.
        QVERIFY(!recorder->texts.contains(QStringLiteral("Pending")));
        // Repaints repeat texts, so the set is what counts: "42%" is the only one, which means
        // that the text and empty cells drew no bar.
        QCOMPARE(QSet<QString>(recorder->texts.cbegin(), recorder->texts.cend()).size(), 1);
        // Replacing the style deletes the recorder, so its texts must be read before this. It also
        // keeps the next theme row from wrapping a leftover recorder.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QVERIFY(!GuiRender::isBlank(image));
    }
};

// With the widgets module this creates a QApplication, which the view and the styles need.
QTEST_MAIN(TestDownloadQueue)
#include "tst_downloadqueue.moc"
