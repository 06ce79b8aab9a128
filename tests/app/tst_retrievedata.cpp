// kvl-test: netns
// Devices serve their recordings over FTP on port 21 of their own loopback address, as real devices do:
// pyftpdlib for the real server, the scripted peer for hostile listings and a device that never answers.
#include <QtTest>

#include <QCheckBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <memory>

#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormRetrieveData.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/devicepanel/CModelRetrieveData.h"
#include "app/shell/TarnResources.h"
#include "hyiface/device/ArrayJobSettings.h"
#include "qtcommon/ftp/HylFtpFileFinder.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "qtgui/widgets/DownloadQueueTableModel.h"
#include "support/DevicePanelFixture.h"
#include "support/FtpPyServer.h"
#include "support/FtpScriptedPeer.h"
#include "support/FullDisk.h"
#include "support/GuiRender.h"
#include "support/LogCapture.h"
#include "support/ModalDriver.h"

using GuiRender::Theme;

namespace {

uint32_t ipv4(const QString &address)
{
    return uint32_t(QHostAddress(address).toIPv4Address());
}

// Makes a connected device whose FTP address is the given loopback address. JobFixtureId() builds
// the key for the same device type and serial, so the two must be changed together.
std::shared_ptr<HylDevice> makeDevice(uint16_t serial, const QString &address)
{
    auto dev = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
    dev->setSerial(serial);
    dev->setCncPortStatus(HYL_CONN_CONNECTED);
    dev->setNetHostInfo(KvlNetHostInfo(ipv4(address)));
    return dev;
}

// Makes one listing entry as an FTP search would deliver it. The single time is used for all three
// dates, and a folder is an entry with isDir set and isFile cleared.
QUrlInfo entry(const QString &name, const QDateTime &created, qint64 size = 100, bool isDir = false)
{
    return QUrlInfo(name, 0644, QStringLiteral("ftp"), QStringLiteral("ftp"), size, created, created, created,
                    isDir, !isDir, false, true, true, false);
}

// Noon in UTC on a day of November 2026 unless an hour is given: at(3) is 3 November 2026, 12:00.
// Keeping one month lets the tests order files by the day number alone.
QDateTime at(int day, int hour = 12)
{
    return QDateTime(QDate(2026, 11, day), QTime(hour, 0), Qt::UTC);
}

// A device's FTP server: pyftpdlib on address:21 serving a folder with "Data".
struct FtpDevice
{
    // Declared before the server and so destroyed after it: the server is gone before the folder
    // it serves is removed.
    QTemporaryDir root;
    FtpPyServer server;
    // Kept from start() so that a test can give the same address to makeDevice().
    QString address;

    // Creates the served tree and starts the server on port 21. A bytesPerSec above 0 slows
    // transfers down so that a test can act while one is running.
    bool start(const QString &addr, int bytesPerSec = 0)
    {
        address = addr;
        // The rate has to be set before start(), which launches the server with it.
        server.throttleBytesPerSec = bytesPerSec;
        QString why;
        // The conditions run in order, so the server is not started if the folders could not be
        // made. "Data/sub" creates "Data" on the way, and addFile() can then place files in
        // either.
        const bool ok = root.isValid() && QDir(root.path()).mkpath(QStringLiteral("Data/sub"))
                        && server.start(addr, 21, root.path(), &why);
        if (!ok)
            qWarning() << why;
        return ok;
    }
    QString path(const QString &name) const { return root.filePath(QStringLiteral("Data/") + name); }
    // Writes a file with known contents and time into "Data" and returns its bytes for a later
    // comparison. An empty array means that opening, writing, flushing or setting the time failed.
    QByteArray addFile(const QString &name, qint64 size, const QDateTime &mtime) const
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // The contents depend on the position, so a shifted or repeated block shows in the
        // comparison. For "older.wav", nine characters long, byte 0 is 9, byte 1 is 16 and byte
        // 251 is 1757 + 1 + 9, cut to 231. Without the i / 251 term the pattern would repeat after
        // 256 bytes.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251 + name.size());
        QFile f(path(name));
        // Flushed first: bytes written at close would move the time back to now.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != size || !f.flush()
            || !f.setFileTime(mtime, QFileDevice::FileModificationTime))
            return {};
        return bytes;
    }
};

using Panel = DevicePanelFixture;

// Lists the names in row order, so comparing the result checks the sorting of the queue as well as
// its contents.
QStringList queuedNames(const DownloadQueueTableModel &queue)
{
    QStringList names;
    for (int r = 0; r < queue.rowCount(); ++r)
        names << queue.requestAtPos(r)->remoteName();
    return names;
}

// Finds a child of the form by object name. T has to be written at the call because the arguments
// do not determine it.
template<typename T>
T *widget(QWidget &form, const char *name)
{
    return GuiRender::child<T>(form, name);
}

// Counts the results a model hands out (its list travels by reference, which a signal spy cannot keep).
struct FoundCounter
{
    // The number of results announced since the counter was made, and the names of the latest one;
    // earlier names are cleared at each signal.
    int count = 0;
    QStringList lastNames;
    explicit FoundCounter(CModelRetrieveData *model)
    {
        // The model is the context object, so the connection ends with the model. The lambda keeps
        // a pointer to this counter, so the counter must stay where it was constructed and not be
        // copied or moved.
        QObject::connect(model, &CModelRetrieveData::signalFilesFound, model, [this](QList<QUrlInfo> &list) {
            ++count;
            lastNames.clear();
            // as_const keeps the loop from detaching the list, which belongs to the model and is
            // only read here.
            for (const QUrlInfo &i : std::as_const(list))
                lastNames << i.name();
        });
    }
};

// A file that cannot be opened gives an empty array, the same as an empty file, so a comparison
// with non-empty bytes also proves that the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The retrieval of a device's recordings: the model's filtering, queueing, channel file, download and
// removal, and the tab's regimes, date rules and buttons, against real and scripted FTP servers.
class TestRetrieveData : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. colorTheme 1 is the light theme that rendered() returns to, and
    // style and font are pinned so that pictures do not depend on the desktop's settings.
    void initTestCase()
    {
        colorTheme = 1;
        initTarnResources();
        GuiRender::pinStyleAndFont();
    }

    // ---- the model: what a result queues ----

    void resultIsFilteredSortedAndQueued_data()
    {
        // Type 0 keeps waveforms and spectra, 1 only waveforms and 2 only spectra.
        QTest::addColumn<unsigned>("types");
        QTest::addColumn<QStringList>("queued");
        // Listed newest first, with a folder, other suffixes and names that are no plain file name.
        QTest::newRow("waveform and spectrum") << 0u << QStringList{"C.WAV", "b.txt", "a.wav"};
        // "C.WAV" passes under type 0 but not here, so the upper-case suffix is accepted in one
        // setting and not in the other.
        QTest::newRow("waveform only, suffix case-sensitive") << 1u << QStringList{"a.wav"};
        QTest::newRow("spectrum only") << 2u << QStringList{"b.txt"};
    }
    // Hands the model a mixed listing without any server and checks what is queued, in which
    // order, what is logged, and how each request is filled.
    void resultIsFilteredSortedAndQueued()
    {
        QFETCH(unsigned, types);
        QFETCH(QStringList, queued);
        Panel p({makeDevice(1001, QStringLiteral("127.0.0.51"))});
        CModelRetrieveData model(p.ctrl, p.settings);
        model.setStatusBar(&p.bar);
        model.setFileTypes(types);
        // The chosen types are written to the job at once and not kept in the model alone.
        QCOMPARE(p.job->fileTypeRetrieve(), types);
        // Nine entries, of which three can be queued. The folder has a matching suffix to show
        // that the suffix is not enough, and the remaining five names hold a separator, a control
        // character or only dots.
        QList<QUrlInfo> list{entry(QStringLiteral("a.wav"), at(5)),
                             entry(QStringLiteral("sub.wav"), at(1), 0, true),
                             entry(QStringLiteral("b.txt"), at(3)),
                             entry(QStringLiteral("C.WAV"), at(2)),
                             entry(QStringLiteral("../evil.wav"), at(1)),
                             entry(QStringLiteral("/"), at(1)),
                             entry(QStringLiteral("..\\evil.txt"), at(1)),
                             entry(QStringLiteral("bell\a.wav"), at(1)),
                             entry(QStringLiteral(".."), at(1))};
        FoundCounter found(&model);
        LogCapture log;
        // The list goes in by reference and the model filters it, so it must not be used
        // afterwards as if it were still the full listing.
        model.handleFilesFound(list);

        const DownloadQueueTableModel &queue = *model.downloadQueueModel();
        // Oldest first: under type 0 that is "C.WAV" of day 2, "b.txt" of day 3 and "a.wav" of day
        // 5, although the listing named them the other way round.
        QCOMPARE(queuedNames(queue), queued);
        QCOMPARE(found.count, 1);
        QCOMPARE(found.lastNames, queued);
        // The stored result is the listing as received.
        QCOMPARE(model.foundFiles().value(JobFixtureId(1001)).size(), 9);
        const auto lines = log.lines();
        // The expected numbers show that the suffix is tested before the name. Type 0 complains
        // about five names, type 1 about the two that end in .wav, and type 2 about the one that
        // ends in .txt; the others are dropped without a message.
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                               [](const LogCapture::Line &l) {
                                   return l.text.find("not a plain file name") != std::string::npos;
                               }),
                 types == 1   ? 2
                 : types == 2 ? 1
                              : 5);
        KvlFtpDownloadRequest *first = queue.requestAtPos(0);
        // The request carries the device's own address, the fixed folder "Data" and the job's
        // folder as target, and it waits with no work assigned until the user marks it.
        QCOMPARE(first->ftp()->addressText(), QStringLiteral("127.0.0.51"));
        QCOMPARE(first->remoteDir(), QStringLiteral("Data"));
        QCOMPARE(first->localName(), first->remoteName());
        QCOMPARE(first->localDir(), p.folder.path());
        QCOMPARE(first->workRegime(), KvlFtpDownloadRequest::WorkNone);
        // The first request is the oldest file of the chosen type, so the day changes with the
        // row: 2 for both types, 5 for waveforms, 3 for spectra.
        QCOMPARE(first->remoteDate(), QStringLiteral("Nov %1 2026, 12:00:00")
                                          .arg(types == 2   ? "03"
                                               : types == 1 ? "05"
                                                            : "02"));
        QVERIFY(p.barShows(QStringLiteral("%1 Files queued for download.").arg(queued.size()), 1));
        // Processing the stored result again queues nothing twice.
        model.updateDevice(p.settings->selectedDevice());
        QCOMPARE(queuedNames(queue), queued);
    }

    // A listing that holds nothing usable must still end the search for the listeners: the signal
    // comes once with an empty list, next to the warning for the user.
    void emptyResultIsStillAnnounced()
    {
        Panel p({makeDevice(1001, QStringLiteral("127.0.0.51"))});
        CModelRetrieveData model(p.ctrl, p.settings);
        model.setStatusBar(&p.bar);
        ModalDriver modals;
        FoundCounter found(&model);
        // The only entry is a folder, so the listing itself is not empty but its filtered form is.
        QList<QUrlInfo> list{entry(QStringLiteral("folder"), at(1), 0, true)};
        model.handleFilesFound(list);
        // The box opens from the event loop and not inside handleFilesFound(), so the test has to
        // wait for it.
        QTRY_COMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Warning!"));
        QCOMPARE(
            modals.seen().at(0).text,
            QStringLiteral("No files were found on current array devices that matched the search criteria."));
        QVERIFY(p.barShows(QStringLiteral("0 Files queued for download."), 1));
        QCOMPARE(found.count, 1);
        // The caller's own list was emptied, which shows that the filtering works in place on the
        // reference.
        QVERIFY(list.isEmpty());
    }

    // Two reasons to refuse a result, no selected device and a missing target folder. Either way
    // the user is told, but nothing is stored, queued or announced.
    void resultWithoutSelectionOrFolderIsDropped()
    {
        Panel p({makeDevice(1001, QStringLiteral("127.0.0.51"))});
        CModelRetrieveData model(p.ctrl, p.settings);
        model.setStatusBar(&p.bar);
        ModalDriver modals;
        FoundCounter found(&model);
        QList<QUrlInfo> list{entry(QStringLiteral("a.wav"), at(1))};

        p.jobView.clearSelection();
        model.handleFilesFound(list);
        QVERIFY(p.barShows(QStringLiteral("No devices were selected. Please, select devices."), 3));
        // The search's result shows its box once the event loop is back; the user's own search at once.
        QTRY_COMPARE(modals.count(), 1);
        // With false as the last argument the refusal is reported before the call returns, so the
        // count is 2 without waiting, whereas the box of handleFilesFound() had to be awaited.
        QVERIFY(!model.findDevFiles(at(1), at(2), p.folder.path(), false));
        QCOMPARE(modals.count(), 2);
        QCOMPARE(modals.seen().at(0).text, QStringLiteral("No devices were selected."));
        QCOMPARE(modals.seen().at(1).text, QStringLiteral("No devices were were selected."));

        // The selection is restored first so that the missing folder is the only reason left for
        // refusing.
        p.jobView.selectRow(0);
        p.job->setRetrieveDir(p.folder.filePath(QStringLiteral("gone")));
        model.handleFilesFound(list);
        const QString text
            = QStringLiteral("The directory \"%1\" does not exist. Please create the directory "
                             "or select an existing one.")
                  .arg(p.folder.filePath(QStringLiteral("gone")));
        QVERIFY(p.barShows(QStringLiteral("Input Error: ") + text, 3));
        QTRY_COMPARE(modals.count(), 3);
        QCOMPARE(modals.seen().at(2).title, QStringLiteral("Input Error"));
        QCOMPARE(modals.seen().at(2).text, text);

        // Covers the three refused attempts together: not one of them reached the listeners.
        QCOMPARE(found.count, 0);
        QCOMPARE(model.downloadQueueModel()->rowCount(), 0);
        QVERIFY(model.foundFiles().isEmpty());
    }

    // A result from an array device puts a file with the member serials beside the data. A device
    // without members writes no such file.
    void channelFileOfAnArray()
    {
        auto array = makeDevice(1001, QStringLiteral("127.0.0.51"));
        ArrayJobSettings members;
        members.initializeTags();
        // These two serials are what the JSON file must hold, in this order.
        members.setDeviceList({101, 205});
        array->setJobSettings(members);
        auto single = makeDevice(1002, QStringLiteral("127.0.0.52"));
        Panel p({array, single});
        CModelRetrieveData model(p.ctrl, p.settings);
        QList<QUrlInfo> list{entry(QStringLiteral("a.wav"), at(1))};
        // Taken before the call so that the time in the file name can be compared with it.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        model.handleFilesFound(list);
        const QStringList files = QDir(p.folder.path()).entryList({QStringLiteral("channels_*.json")});
        QCOMPARE(files.size(), 1);
        // The name is "channels_" followed by the stamp: the prefix is 9 characters long and
        // "yyyyMMdd_hhmmss" is 15, hence mid(9, 15).
        const QDateTime stamp
            = QDateTime::fromString(files.at(0).mid(9, 15), QStringLiteral("yyyyMMdd_hhmmss"));
        // fromString() reads the text as local time, but the name is in UTC, so date and time are
        // put together again as UTC. Two seconds are allowed for the call itself.
        QVERIFY(qAbs(QDateTime(stamp.date(), stamp.time(), Qt::UTC).toSecsSinceEpoch() - before) <= 2);
        const QByteArray json = fileBytes(p.folder.filePath(files.at(0)));
        QCOMPARE(json, QJsonDocument(QJsonArray{101, 205}).toJson(QJsonDocument::Indented));

        // Removed so that the last check can only find a file written for the second device.
        QDir(p.folder.path()).remove(files.at(0));
        p.jobView.selectRow(1);
        QList<QUrlInfo> other{entry(QStringLiteral("b.wav"), at(1))};
        model.handleFilesFound(other);
        QVERIFY(QDir(p.folder.path()).entryList({QStringLiteral("channels_*.json")}).isEmpty());
    }

    // A disk that fills up under the channel file: no cut-short list is left beside the data, the user is
    // told, and the result is still queued.
    void channelFileOnAFullDisk()
    {
        auto array = makeDevice(1001, QStringLiteral("127.0.0.51"));
        ArrayJobSettings members;
        members.initializeTags();
        members.setDeviceList({101, 205});
        array->setJobSettings(members);
        Panel p({array});
        CModelRetrieveData model(p.ctrl, p.settings);
        model.setStatusBar(&p.bar);
        ModalDriver modals;
        QList<QUrlInfo> list{entry(QStringLiteral("a.wav"), at(1))};
        // Limits the disk just around the call. The active check matters because without the limit
        // the write would succeed and the test would prove nothing.
        FullDisk full(8);
        QVERIFY(full.isActive());
        model.handleFilesFound(list);
        // Released before the checks, so that neither the box nor the test's own work runs under
        // the limit.
        full.release();

        // The folder must hold no file at all, which rules out a shortened channel file as well as
        // a temporary one.
        QCOMPARE(QDir(p.folder.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(queuedNames(*model.downloadQueueModel()), QStringList{"a.wav"});
        QTRY_COMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Error!"));
        const QString text = modals.seen().at(0).text;
        // The name contains the time of writing, so only the text before and after the stamp is
        // compared, and the reason given by the system is left open.
        QVERIFY2(text.startsWith(QStringLiteral("Error: The channel file %1/channels_").arg(p.folder.path())),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(".json could not be written: ")), qPrintable(text));
        QVERIFY(p.barShows(text, 4));
    }

    // Checks that each setter of the model reaches the job or the queue, and which of them discard
    // a stored result.
    void settingsReachTheJob()
    {
        Panel p({makeDevice(1001, QStringLiteral("127.0.0.51"))});
        CModelRetrieveData model(p.ctrl, p.settings);
        QCOMPARE(model.maxDownloads(), 4);
        // A number above the processor count is held at QThread::idealThreadCount(), and the job
        // receives the limited value, not the 100 asked for.
        model.setMaxDownloads(100);
        QCOMPARE(model.maxDownloads(), QThread::idealThreadCount());
        QCOMPARE(int(p.job->maxRetrDownloads()), QThread::idealThreadCount());
        model.setMaxDownloads(1);
        QCOMPARE(p.job->maxRetrDownloads(), 1u);

        QList<QUrlInfo> list{entry(QStringLiteral("a.wav"), at(1))};
        model.handleFilesFound(list);
        QVERIFY(!model.foundFiles().isEmpty());
        // Changing the period makes the stored listing out of date, so it is dropped. The flag
        // selects the end of the period: true is the start, false is the end, as the two
        // comparisons below show.
        model.setRetrieveDate(QDate(2026, 1, 2), true);
        QVERIFY(model.foundFiles().isEmpty());
        model.setRetrieveTime(QTime(7, 30), false);
        QCOMPARE(p.job->startRetrieve().date(), QDate(2026, 1, 2));
        QCOMPARE(p.job->endRetrieve().time(), QTime(7, 30));

        model.setDownloadDir(QStringLiteral("/tmp/elsewhere"));
        QCOMPARE(p.job->retrieveDir(), QStringLiteral("/tmp/elsewhere"));
        QCOMPARE(model.downloadQueueModel()->destDir(), QStringLiteral("/tmp/elsewhere"));
        // The new folder goes to the job and to the queue, while retrieveDir() still names the
        // folder from before.
        QCOMPARE(model.retrieveDir(), p.folder.path());

        // Written behind the model's back; handleNewJob() then has to read the type from the job
        // again.
        p.job->setFileTypeRetrieve(2);
        model.handleNewJob();
        QCOMPARE(model.fileTypes(), 2u);
    }

    // Marks say what a run will do with each row. The test checks that they come from the current
    // selection alone, and that a refused run clears them.
    void marksFollowTheSelection()
    {
        Panel p({makeDevice(1001, QStringLiteral("127.0.0.51"))});
        CModelRetrieveData model(p.ctrl, p.settings);
        QTableView view;
        model.setTableView(&view, false);
        QList<QUrlInfo> list{entry(QStringLiteral("a.wav"), at(1)), entry(QStringLiteral("b.wav"), at(2)),
                             entry(QStringLiteral("c.wav"), at(3))};
        model.handleFilesFound(list);
        DownloadQueueTableModel &queue = *model.downloadQueueModel();
        // Collects the marks in row order; 0 is an unmarked request and 1 is one marked for
        // download.
        auto regimes = [&] {
            QList<int> r;
            for (int row = 0; row < queue.rowCount(); ++row)
                r << queue.requestAtPos(row)->workRegime();
            return r;
        };
        // A view without a model has no selection model either. markSelected() must cope with
        // that, reports success and marks nothing.
        QTableView bare;
        QVERIFY(model.markSelected(&bare, KvlFtpDownloadRequest::WorkDownload));
        QCOMPARE(regimes(), QList<int>({0, 0, 0}));

        ModalDriver modals;
        // With nothing selected the download does not start, the queue does not begin polling, and
        // the box is there as soon as the call returns.
        QVERIFY(!model.downloadSelected(&view));
        QCOMPARE(regimes(), QList<int>({0, 0, 0}));
        QVERIFY(!queue.isPolling());
        QCOMPARE(modals.seen().at(0).text,
                 QStringLiteral("No files were selected to download. Please, select files to download."));

        // Row 2 is marked for removal first and row 0 for download second. The result {1, 0, 0}
        // shows that a new marking replaces the earlier one and does not add to it, so a forgotten
        // removal mark cannot join a later download.
        view.selectRow(2);
        QVERIFY(model.markSelected(&view, KvlFtpDownloadRequest::WorkRemove));
        view.selectRow(0);
        QVERIFY(model.markSelected(&view, KvlFtpDownloadRequest::WorkDownload));
        QCOMPARE(regimes(), QList<int>({1, 0, 0}));

        // No on the removal question starts nothing and leaves no mark behind.
        modals.answer(QMessageBox::No);
        // Saying No also clears the download mark left on row 0, and the stored result keeps its
        // three files.
        QVERIFY(!model.removeSelected(&view));
        QCOMPARE(modals.seen().last().title, QStringLiteral("Confirm Delete!"));
        QCOMPARE(modals.seen().last().text, QStringLiteral("Are You Sure You wish to delete these files?"));
        QCOMPARE(regimes(), QList<int>({0, 0, 0}));
        QVERIFY(!queue.isPolling());
        QCOMPARE(model.foundFiles().first().size(), 3);
        QVERIFY(!model.isRunOpen());
    }

    // ---- against FTP servers ----

    void searchDownloadAndRemoveOverFtp()
    {
        // The whole path through the form against a real server: search, download of a part of the
        // list, then removal of the rest on the device.
        FtpDevice dev;
        QVERIFY(dev.start(QStringLiteral("127.0.0.53")));
        const QByteArray older = dev.addFile(QStringLiteral("older.wav"), 40000, at(2, 8));
        const QByteArray newer = dev.addFile(QStringLiteral("newer.txt"), 3000, at(4, 9));
        const QByteArray middle = dev.addFile(QStringLiteral("middle.wav"), 5000, at(3, 9));
        // Two files that must not appear: one has a suffix that is not wanted, the other lies in a
        // subfolder, which the search does not enter.
        dev.addFile(QStringLiteral("notes.doc"), 10, at(3));
        dev.addFile(QStringLiteral("sub/inner.wav"), 10, at(3));
        Panel p({makeDevice(1001, dev.address)});
        CFormRetrieveData form(nullptr, p.ctrl, p.settings);
        form.setStatusBar(&p.bar);
        QTemporaryDir dest;
        widget<QLineEdit>(form, "lneDownloadDir")->setText(dest.path());
        // With the range switched off the dates in the form do not limit the search.
        widget<QCheckBox>(form, "chbSearchRange")->setChecked(false);
        QSignalSpy regimes(&form, &CFormRetrieveData::signalRetrRegChanged);
        ModalDriver modals;

        widget<QPushButton>(form, "btnFindDevFiles")->click();
        // Disabled as soon as the search starts, so that a second one cannot be started on top of
        // it.
        QVERIFY(!widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());
        DownloadQueueTableModel &queue = *form.model()->downloadQueueModel();
        // Sorted by file time, days 2, 3 and 4, and not by the order in which the files were
        // created or by name.
        QTRY_COMPARE(queuedNames(queue), QStringList({"older.wav", "middle.wav", "newer.txt"}));
        QCOMPARE(form.retrievRegime(), CFormRetrieveData::FilesSelected);
        QCOMPARE(regimes.last().at(0).value<CFormRetrieveData::RetrievRegime>(),
                 CFormRetrieveData::FilesSelected);
        QCOMPARE(widget<QLabel>(form, "lblQueueLenVal")->text(), QStringLiteral("3"));
        QVERIFY(widget<QPushButton>(form, "btnLoadDevFiles")->isEnabled());

        auto *table = widget<QTableView>(form, "tblDownloadQueue");
        // Cleared first so that just rows 0 and 2 are chosen; the middle file is left out to show
        // that the download follows the selection.
        table->clearSelection();
        table->selectRow(0);
        table->selectionModel()->select(queue.index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        widget<QPushButton>(form, "btnLoadDevFiles")->click();
        QVERIFY(!widget<QPushButton>(form, "btnLoadDevFiles")->isEnabled());
        // A finished transfer leaves the queue, so the run is over when the unselected file is the
        // only one left.
        QTRY_COMPARE_WITH_TIMEOUT(queuedNames(queue), QStringList({"middle.wav"}), 20000);
        QTRY_VERIFY(p.barShows(QStringLiteral("DownLoad complete."), 0));
        QCOMPARE(fileBytes(dest.filePath(QStringLiteral("older.wav"))), older);
        QCOMPARE(fileBytes(dest.filePath(QStringLiteral("newer.txt"))), newer);
        // The unselected file must not have been fetched, and no box may have appeared on the way.
        QVERIFY(!QFileInfo::exists(dest.filePath(QStringLiteral("middle.wav"))));
        QCOMPARE(modals.count(), 0);
        QVERIFY(widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());
        QVERIFY(widget<QPushButton>(form, "btnLoadDevFiles")->isEnabled());

        // Removal: Yes deletes on the device.
        table->selectRow(0);
        // The answer has to be ready before the click, because the question opens as part of it.
        modals.answer(QMessageBox::Yes);
        widget<QPushButton>(form, "btnRemoveDevFiles")->click();
        QTRY_COMPARE_WITH_TIMEOUT(queue.rowCount(), 0, 20000);
        QTRY_VERIFY(!QFileInfo::exists(dev.path(QStringLiteral("middle.wav"))));
        // A download leaves the file on the device; only the row chosen for removal disappears
        // there.
        QVERIFY(QFileInfo::exists(dev.path(QStringLiteral("older.wav"))));
        QVERIFY(p.barShows(QStringLiteral("DownLoad complete."), 0));
        // The stored listing must lose the removed name too, otherwise processing it again would
        // queue a file that is gone.
        QStringList stored;
        for (const QUrlInfo &i : form.model()->foundFiles().first())
            stored << i.name();
        QVERIFY(!stored.contains(QStringLiteral("middle.wav")));
        QVERIFY(widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());
        // With an empty queue there is nothing left to load, while a new search is possible again.
        QVERIFY(!widget<QPushButton>(form, "btnLoadDevFiles")->isEnabled());
    }

    // The period runs from 3 November 09:00 to the end of 4 November, since the end time is left
    // as the form set it. The three files lie a day before it, inside it and a day after it.
    void timeRangeSearchKeepsTheRange()
    {
        FtpDevice dev;
        QVERIFY(dev.start(QStringLiteral("127.0.0.54")));
        dev.addFile(QStringLiteral("early.wav"), 10, at(2, 8));
        dev.addFile(QStringLiteral("inside.wav"), 10, at(3, 10));
        dev.addFile(QStringLiteral("late.wav"), 10, at(5, 9));
        Panel p({makeDevice(1001, dev.address)});
        CFormRetrieveData form(nullptr, p.ctrl, p.settings);
        QTemporaryDir dest;
        widget<QLineEdit>(form, "lneDownloadDir")->setText(dest.path());
        // Start before end: a start date beyond the end date moves the end along, and an end date
        // before the start is refused.
        widget<QDateEdit>(form, "deStartDate")->setDate(QDate(2026, 11, 3));
        widget<QDateEdit>(form, "deEndDate")->setDate(QDate(2026, 11, 4));
        widget<QTimeEdit>(form, "teStartTime")->setTime(QTime(9, 0));
        ModalDriver modals;
        widget<QPushButton>(form, "btnFindDevFiles")->click();
        QTRY_COMPARE(queuedNames(*form.model()->downloadQueueModel()), QStringList({"inside.wav"}));
    }

    // The user selects another device while the first one is being searched. The result must still
    // be queued under the device it came from, with that device's address.
    void selectionChangedDuringSearch()
    {
        FtpDevice a;
        QVERIFY(a.start(QStringLiteral("127.0.0.55")));
        a.addFile(QStringLiteral("fromA.wav"), 10, at(2));
        // The second device has no server behind its address, so a file credited to it could not
        // be fetched.
        Panel p({makeDevice(1001, a.address), makeDevice(1002, QStringLiteral("127.0.0.56"))});
        CModelRetrieveData model(p.ctrl, p.settings);
        FoundCounter found(&model);
        QVERIFY(model.findDevFiles(at(1), at(9), p.folder.path(), true));
        // Moves the selection after the search has started and before its result is waited for.
        p.jobView.selectRow(1);
        QTRY_COMPARE(found.count, 1);
        const DownloadQueueTableModel &queue = *model.downloadQueueModel();
        QCOMPARE(queuedNames(queue), QStringList({"fromA.wav"}));
        QCOMPARE(queue.requestAtPos(0)->ftp()->addressText(), a.address);
        QVERIFY(model.foundFiles().contains(JobFixtureId(1001)));
        QVERIFY(!model.foundFiles().contains(JobFixtureId(1002)));
    }

    // The first half feeds names that point outside the folder through a real FTP exchange. The
    // second half searches a device that accepts the connection and then says nothing.
    void hostileListingAndSilentDevice()
    {
        FtpScriptedPeer peer;
        QVERIFY(peer.listen(QHostAddress(QStringLiteral("127.0.0.57")), 21));
        // Four entries in the usual long listing form; three names hold a slash or a backslash and
        // one is a plain file name.
        peer.listingChunks << "-rw-r--r-- 1 ftp ftp 10 Nov 02 10:00 good.wav\r\n"
                              "-rw-r--r-- 1 ftp ftp 10 Nov 02 10:00 ../evil.wav\r\n"
                              "-rw-r--r-- 1 ftp ftp 10 Nov 02 10:00 ..\\evil.txt\r\n"
                              "-rw-r--r-- 1 ftp ftp 10 Nov 02 10:00 /etc/evil.wav\r\n";
        Panel p(
            {makeDevice(1001, QStringLiteral("127.0.0.57")), makeDevice(1002, QStringLiteral("127.0.0.58"))});
        CModelRetrieveData model(p.ctrl, p.settings);
        model.setStatusBar(&p.bar);
        FoundCounter found(&model);
        LogCapture log;
        bool started = false;
        // Called by name through the meta-object system, so the argument types must match the
        // declared ones exactly. The returned flag tells whether a search was started.
        QVERIFY(QMetaObject::invokeMethod(&model, "findDevFiles", Q_RETURN_ARG(bool, started),
                                          Q_ARG(QDateTime, at(1)), Q_ARG(QDateTime, at(9)),
                                          Q_ARG(QString, p.folder.path()), Q_ARG(bool, true)));
        QVERIFY(started);
        QTRY_COMPARE(found.count, 1);
        QCOMPARE(queuedNames(*model.downloadQueueModel()), QStringList({"good.wav"}));
        // A search only lists. Nothing may be written into the target folder before the user asks
        // for a download.
        QVERIFY(QDir(p.folder.path()).entryList(QDir::Files).isEmpty());

        // A device that never answers: the search ends after the finder's silence.
        QTcpServer silent;
        // A plain TCP server that is never read from: the connection succeeds, but no FTP greeting
        // arrives.
        QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.58")), 21));
        // Shortened to 300 ms so that the test does not sit through the normal waiting time.
        model.finder()->setCollectIntervalMs(300);
        p.jobView.selectRow(1);
        ModalDriver modals;
        QSignalSpy timedOut(&model, &CModelRetrieveData::signalCollectTimeOut);
        QVERIFY(model.findDevFiles(at(1), at(9), p.folder.path(), true));
        QTRY_COMPARE(timedOut.size(), 1);
        QVERIFY(p.barShows(QStringLiteral("Remote file search timed out. Devices might not respond."), 3));
        QTRY_COMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).text,
                 QStringLiteral("The file collection operation timed out. This means "
                                "that one or more devices did not respond."));
        // Still the one result of the first search: a timeout is not announced as an empty result.
        QCOMPARE(found.count, 1);
    }

    // A search the device's server refused is a failure said with the server's words, never "no files".
    void searchFailuresAreSaid_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("said");
        // The verb is the FTP command that the scripted server refuses with the given reply. The
        // text shown drops the reply number and the line end and puts the failed step in front.
        QTest::newRow("login refused") << QByteArray("USER") << QByteArray("502 Login refused by device.\r\n")
                                       << QStringLiteral("Login failed: Login refused by device.");
        QTest::newRow("listing refused")
            << QByteArray("LIST") << QByteArray("550 Data: permission denied.\r\n")
            << QStringLiteral("Listing directory failed: Data: permission denied.");
        // An empty verb means that no server is started, so the address refuses the connection.
        QTest::newRow("no connection")
            << QByteArray() << QByteArray()
            << QStringLiteral("Connecting to host failed: Connection refused to host 127.0.0.62");
    }
    // Follows one failure to each place where it is said: the signal, the box and the status bar.
    // The same line must appear in all three.
    void searchFailuresAreSaid()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, reply);
        QFETCH(QString, said);
        const QString address = QStringLiteral("127.0.0.62");
        FtpScriptedPeer peer;
        if (!verb.isEmpty()) {
            QVERIFY(peer.listen(QHostAddress(address), 21));
            peer.replies.insert(verb, reply);
            // Stays out of the queue in either scripted row; if it showed up, the refusal would
            // have been taken for a result.
            peer.listingChunks << "-rw-r--r-- 1 ftp ftp 10 Nov 02 10:00 never.wav\r\n";
        }
        Panel p({makeDevice(1001, address)});
        CFormRetrieveData form(nullptr, p.ctrl, p.settings);
        form.setStatusBar(&p.bar);
        widget<QLineEdit>(form, "lneDownloadDir")->setText(p.folder.path());
        widget<QCheckBox>(form, "chbSearchRange")->setChecked(false);
        FoundCounter found(form.model().get());
        QSignalSpy failed(form.model().get(), &CModelRetrieveData::signalSearchFailed);
        ModalDriver modals;
        widget<QPushButton>(form, "btnFindDevFiles")->click();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
        // The address comes first so that the user can tell which device refused when several are
        // searched.
        const QString line = address + QStringLiteral(": ") + said;
        QCOMPARE(failed.at(0).at(0).toString(), line);
        QTRY_COMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Error!"));
        QCOMPARE(modals.seen().at(0).text,
                 QStringLiteral("The files on the device could not be listed:\n") + line);
        QVERIFY(p.barShows(QStringLiteral("File search failed: ") + line, 4));
        QCOMPARE(found.count, 0);
        QCOMPARE(form.model()->downloadQueueModel()->rowCount(), 0);
        // After a failure the form must be ready for the next search, with the button enabled and
        // the waiting cursor gone.
        QVERIFY(widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    }

    // A transfer that ends early, because the device went away or the user cancelled, loses nothing: the
    // earlier local file of that name stays as it was, no partial file is left, and the end is said as such.
    void interruptedDownloadLosesNothing_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("stillQueued");
        QTest::newRow("device gone") << false << QStringList{"next.wav"};
        QTest::newRow("Cancel All") << true << QStringList{};
    }
    // Starts a slow transfer over an existing local file and ends it halfway, once by stopping the
    // server and once with the Cancel button.
    void interruptedDownloadLosesNothing()
    {
        QFETCH(bool, cancel);
        QFETCH(QStringList, stillQueued);
        FtpDevice dev;
        // At 256 KiB per second the 3 MiB file takes about 12 seconds, which leaves time to
        // interrupt it.
        QVERIFY(dev.start(QStringLiteral("127.0.0.59"), 256 * 1024));
        dev.addFile(QStringLiteral("big.wav"), 3 * 1024 * 1024, at(2));
        dev.addFile(QStringLiteral("next.wav"), 1000, at(3));
        Panel p({makeDevice(1001, dev.address)});
        CFormRetrieveData form(nullptr, p.ctrl, p.settings);
        form.setStatusBar(&p.bar);
        QWidget cursorWindow;
        form.setCursorWindow(&cursorWindow);
        QTemporaryDir dest;
        const QByteArray earlier("an earlier download of big.wav");
        {
            // The inner scope closes the file, so its bytes are on disk before the download
            // begins.
            QFile f(dest.filePath(QStringLiteral("big.wav")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        widget<QLineEdit>(form, "lneDownloadDir")->setText(dest.path());
        widget<QCheckBox>(form, "chbSearchRange")->setChecked(false);
        // One transfer at a time, so "next.wav" is still waiting when the first one is
        // interrupted.
        widget<QSpinBox>(form, "spbMaxDownloads")->setValue(1);
        widget<QPushButton>(form, "btnFindDevFiles")->click();
        DownloadQueueTableModel &queue = *form.model()->downloadQueueModel();
        QTRY_COMPARE(queue.rowCount(), 2);
        ModalDriver modals(cancel ? QString() : QStringLiteral("CFormRetrieveData-error-box"));
        widget<QPushButton>(form, "btnLoadDevFiles")->click();
        // Column 5 is the progress in percent. Above 0 the transfer has really begun, which is the
        // state the test wants to break off.
        QTRY_VERIFY_WITH_TIMEOUT(queue.index(0, 5).data().toInt() > 0, 20000);
        QVERIFY(widget<QPushButton>(form, "btnCancelQueue")->isEnabled());
        QVERIFY(!widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());
        // The window given for it shows the wait with the tab while the transfer runs.
        QCOMPARE(cursorWindow.cursor().shape(), Qt::WaitCursor);

        if (cancel) {
            widget<QPushButton>(form, "btnCancelQueue")->click();
            QCOMPARE(form.retrievRegime(), CFormRetrieveData::Idle);
            QVERIFY(p.barShows(QStringLiteral("DownLoad cancelled."), 2));
            // Cancelled transfers are no failures: no error box follows.
            QTest::qWait(300);
            // Checked only after a wait, because a box could come later from the event loop.
            QCOMPARE(modals.count(), 0);
        } else {
            // Takes the device away in the middle of the data. The failure is reported once in a
            // box and then counted in the status bar.
            dev.server.stop();
            QTRY_COMPARE_WITH_TIMEOUT(modals.count(), 1, 20000);
            QCOMPARE(modals.seen().at(0).title, QStringLiteral("Error!"));
            QVERIFY(modals.seen().at(0).text.startsWith(QStringLiteral("Error: ")));
            QTRY_VERIFY(p.barShows(QStringLiteral("DownLoad incomplete: 1 transfer failed."), 3));
            QVERIFY(widget<QPushButton>(form, "btnLoadDevFiles")->isEnabled());
        }
        // When the device goes, the failed file leaves the queue and the waiting one stays;
        // cancelling empties the queue.
        QCOMPARE(queuedNames(queue), stillQueued);
        QCOMPARE(fileBytes(dest.filePath(QStringLiteral("big.wav"))), earlier);
        // Besides the earlier file the folder must be empty, which also excludes a leftover
        // ".part" file.
        QCOMPARE(QDir(dest.path()).entryList(QDir::Files), QStringList({"big.wav"}));
        QVERIFY(widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(cursorWindow.cursor().shape(), Qt::ArrowCursor);
    }

    // The last file came whole but cannot take its name (a folder of that name here; on Windows, the previous
    // download open in a player): the tab ends on the error and keeps the bytes, it does not say complete.
    void downloadThatCannotTakeItsNameIsSaid()
    {
        FtpDevice dev;
        QVERIFY(dev.start(QStringLiteral("127.0.0.60")));
        const QByteArray bytes = dev.addFile(QStringLiteral("held.wav"), 50000, at(2));
        Panel p({makeDevice(1001, dev.address)});
        CFormRetrieveData form(nullptr, p.ctrl, p.settings);
        form.setStatusBar(&p.bar);
        QTemporaryDir dest;
        // A folder that is not empty cannot be replaced by renaming a file onto it, so the last
        // step of the download fails after all the bytes have arrived.
        QVERIFY(QDir(dest.path()).mkpath(QStringLiteral("held.wav/inside")));
        widget<QLineEdit>(form, "lneDownloadDir")->setText(dest.path());
        widget<QCheckBox>(form, "chbSearchRange")->setChecked(false);
        widget<QPushButton>(form, "btnFindDevFiles")->click();
        DownloadQueueTableModel &queue = *form.model()->downloadQueueModel();
        QTRY_COMPARE(queue.rowCount(), 1);
        ModalDriver modals;
        widget<QPushButton>(form, "btnLoadDevFiles")->click();
        QTRY_COMPARE_WITH_TIMEOUT(modals.count(), 1, 20000);

        // The download is written under this name and takes its real name only when it is
        // complete.
        const QString part = dest.filePath(QStringLiteral("held.wav.part"));
        // Stops at the colon because the reason after it comes from the system and differs between
        // platforms.
        const QString said
            = QStringLiteral("Error: Cannot move %1 to %2: ").arg(part, dest.filePath("held.wav"));
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Error!"));
        QVERIFY2(modals.seen().at(0).text.startsWith(said), qPrintable(modals.seen().at(0).text));
        QVERIFY2(p.bar.currentMessage().startsWith(said), qPrintable(p.bar.currentMessage()));
        QCOMPARE(p.bar.styleSheet(), p.barLevelStyle(4));
        // The data received stays in the ".part" file, whole, so the user can still rename it by
        // hand.
        QCOMPARE(fileBytes(part), bytes);
        // The transfer itself is over, so the request is not kept for another try.
        QCOMPARE(queue.rowCount(), 0);
        QVERIFY(widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());
    }

    // ---- the tab ----

    void dateAndTimeRules()
    {
        Panel p({makeDevice(1001, QStringLiteral("127.0.0.51"))});
        CFormRetrieveData form(nullptr, p.ctrl, p.settings);
        auto *startDate = widget<QDateEdit>(form, "deStartDate");
        auto *endDate = widget<QDateEdit>(form, "deEndDate");
        auto *startTime = widget<QTimeEdit>(form, "teStartTime");
        auto *endTime = widget<QTimeEdit>(form, "teEndTime");
        startDate->setDate(QDate(2026, 11, 10));
        endDate->setDate(QDate(2026, 11, 10));
        // Moving the start past the end pulls the end along, and both new dates reach the job.
        startDate->setDate(QDate(2026, 11, 12));
        QCOMPARE(endDate->date(), QDate(2026, 11, 12));
        QCOMPARE(p.job->startRetrieve().date(), QDate(2026, 11, 12));
        QCOMPARE(p.job->endRetrieve().date(), QDate(2026, 11, 12));
        // The other direction is not symmetrical: an end before the start is set back and does not
        // move the start.
        endDate->setDate(QDate(2026, 11, 11));
        QCOMPARE(endDate->date(), QDate(2026, 11, 12));

        // Same day: an earlier end time is replaced by the start time, compared to the minute.
        endTime->setTime(QTime(0, 0));
        // The end stands at 00:00 on the same day, so it is raised to 10:30 in the form and in the
        // job.
        startTime->setTime(QTime(10, 30, 0));
        QCOMPARE(endTime->time(), QTime(10, 30));
        QCOMPARE(p.job->endRetrieve().time(), QTime(10, 30));
        // One minute too early is enough to be set back to 10:30, while 11:00 below is taken as it
        // is.
        endTime->setTime(QTime(10, 29));
        QCOMPARE(endTime->time(), QTime(10, 30));
        endTime->setTime(QTime(11, 0));
        QCOMPARE(p.job->endRetrieve().time(), QTime(11, 0));
        QCOMPARE(p.job->startRetrieve().time(), QTime(10, 30));

        // A new job's values are shown without being written back; the radio buttons and spin box still
        // write.
        auto job = std::make_shared<TarnJob>(false, QString(), 1);
        job->setRetrieveDir(QStringLiteral("/data/retrieve"));
        job->setStartRetrieve(QDateTime(QDate(2025, 3, 4), QTime(5, 6), Qt::UTC));
        job->setEndRetrieve(QDateTime(QDate(2025, 3, 1), QTime(1, 2), Qt::UTC));
        job->setFileTypeRetrieve(1);
        job->setMaxRetrDownloads(1000);
        p.settings->setNewJob(job, false);
        // The settings object only takes the job; the form follows when this signal is sent.
        emit p.settings->signalNewJob();
        QCOMPARE(widget<QLineEdit>(form, "lneDownloadDir")->text(), QStringLiteral("/data/retrieve"));
        QVERIFY(widget<QRadioButton>(form, "rbWav")->isChecked());
        // Both times are as they were set, so the form showed them without correcting the job.
        QCOMPARE(job->endRetrieve(), QDateTime(QDate(2025, 3, 1), QTime(1, 2), Qt::UTC));
        QCOMPARE(job->startRetrieve(), QDateTime(QDate(2025, 3, 4), QTime(5, 6), Qt::UTC));
        // The number of downloads is the exception: 1000 is above the limit of the spin box, and
        // the limited value is written back into the job.
        QCOMPARE(int(job->maxRetrDownloads()), QThread::idealThreadCount());
        QCOMPARE(widget<QSpinBox>(form, "spbMaxDownloads")->value(), QThread::idealThreadCount());
        QCOMPARE(form.model()->fileTypes(), 1u);
        widget<QRadioButton>(form, "rbFft")->setChecked(true);
        QCOMPARE(job->fileTypeRetrieve(), 2u);
    }

    // The state of a fresh form, then the small reactions of its labels and buttons that need no
    // device.
    void buttonsAndTexts()
    {
        Panel p({makeDevice(1001, QStringLiteral("127.0.0.51"))});
        // Kept to show at the end that the grouped number in the label did not come from changing
        // the program's default locale.
        const QLocale before;
        CFormRetrieveData form(nullptr, p.ctrl, p.settings);
        form.setStatusBar(&p.bar);
        QVERIFY(widget<QPushButton>(form, "btnStartQueue")->isHidden());
        QVERIFY(widget<QPushButton>(form, "btnPauseQueue")->isHidden());
        auto *spin = widget<QSpinBox>(form, "spbMaxDownloads");
        QCOMPARE(spin->maximum(), QThread::idealThreadCount());
        // Four by default, or fewer on a machine with fewer than four processors.
        QCOMPARE(spin->value(), qMin(4, QThread::idealThreadCount()));
        // Today as a whole, to its last second.
        const QDate today = QDateTime::currentDateTimeUtc().date();
        QCOMPARE(widget<QDateEdit>(form, "deStartDate")->date(), today);
        QCOMPARE(widget<QDateEdit>(form, "deEndDate")->date(), today);
        QCOMPARE(widget<QTimeEdit>(form, "teStartTime")->time(), QTime(0, 0));
        QCOMPARE(widget<QTimeEdit>(form, "teEndTime")->time(), QTime(23, 59, 59));
        QCOMPARE(widget<QLineEdit>(form, "lneDownloadDir")->text(), p.folder.path());
        QVERIFY(!widget<QPushButton>(form, "btnLoadDevFiles")->isEnabled());
        QVERIFY(widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());

        // Thousands are grouped with a comma, and a negative length is shown as 0.
        form.handleQueueLen(1234);
        QCOMPARE(widget<QLabel>(form, "lblQueueLenVal")->text(), QStringLiteral("1,234"));
        form.handleQueueLen(-3);
        QCOMPARE(widget<QLabel>(form, "lblQueueLenVal")->text(), QStringLiteral("0"));
        QCOMPARE(QLocale(), before);
        // No run was started: nothing is announced as complete.
        form.handleQueueLen(0);
        QVERIFY(p.bar.currentMessage().isEmpty());

        QSignalSpy regimes(&form, &CFormRetrieveData::signalRetrRegChanged);
        // Enabled by hand because the queue is empty; selecting all of nothing must leave the form
        // idle.
        widget<QPushButton>(form, "btnSelectAllDlnQueue")->setEnabled(true);
        widget<QPushButton>(form, "btnSelectAllDlnQueue")->click();
        QCOMPARE(form.retrievRegime(), CFormRetrieveData::Idle);

        auto *range = widget<QCheckBox>(form, "chbSearchRange");
        range->setChecked(false);
        QCOMPARE(range->text(), QStringLiteral("All the Data"));
        QVERIFY(!widget<QDateEdit>(form, "deStartDate")->isEnabled());
        QVERIFY(!widget<QTimeEdit>(form, "teEndTime")->isEnabled());
        range->setChecked(true);
        QCOMPARE(range->text(), QStringLiteral("Search Time Range"));

        ModalDriver modals;
        const QString missing = p.folder.filePath(QStringLiteral("missing"));
        widget<QLineEdit>(form, "lneDownloadDir")->setText(missing);
        widget<QPushButton>(form, "btnFindDevFiles")->click();
        // The missing folder is refused inside the click itself, so no waiting is needed.
        QCOMPARE(modals.count(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Input Error"));
        QCOMPARE(modals.seen().at(0).text,
                 QStringLiteral("The directory \"%1\" does not exist. Please create the "
                                "directory or select an existing one.")
                     .arg(missing));
        // The status bar gets the first sentence only; the advice on what to do is left to the
        // box.
        QVERIFY(p.barShows(QStringLiteral("The directory \"%1\" does not exist. ").arg(missing), 3));
        // No FTP client was made, so the refusal came before any connection to the device.
        QCOMPARE(form.model()->finder()->numClients(), 0);
        QVERIFY(widget<QPushButton>(form, "btnFindDevFiles")->isEnabled());
        QCOMPARE(form.model()->downloadQueueModel()->rowCount(), 0);
    }

    // ---- what the user sees ----

    void rendered_data() { GuiRender::addThemeRows(); }
    // Takes the form through idle, listing, downloading and error in each theme, saves a picture
    // of each state, and checks the texts and the progress on the way.
    void rendered()
    {
        QFETCH(int, theme);
        const QString themeName = QString::fromLatin1(GuiRender::themeName(Theme(theme)));
        FtpDevice dev;
        // The 2 MiB waveform takes about eight seconds at this rate, long enough to be drawn at 10
        // and at 40 percent; the 4000-byte spectrum is done almost at once.
        QVERIFY(dev.start(QStringLiteral("127.0.0.61"), 256 * 1024));
        dev.addFile(QStringLiteral("HF1001_recording_a.wav"), 2 * 1024 * 1024, at(2));
        dev.addFile(QStringLiteral("HF1001_spectrum_b.txt"), 4000, at(3));
        Panel p({makeDevice(1001, dev.address)});
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Form, layout and bar belong to the window. The panel is declared before it and so
        // outlives the form that uses its settings.
        auto *form = new CFormRetrieveData(&window, p.ctrl, p.settings);
        layout->addWidget(form);
        auto *bar = new QStatusBar(&window);
        layout->addWidget(bar);
        form->setStatusBar(bar);
        // Compares text and style, as the panel's own helper watches a different status bar.
        auto barShows = [bar](const QString &text, unsigned level) {
            return bar->currentMessage() == text && bar->styleSheet() == statusStyleSheet(level, colorTheme);
        };
        window.resize(980, 520);
        GuiRender::applyTheme(&window, Theme(theme));
        colorTheme = theme == int(Theme::Dark) ? 2 : 1;
        // Sets the light theme back on every way out, a failed check in the middle included, so
        // that later rows do not inherit the dark colours.
        auto lightAgain = qScopeGuard([] { colorTheme = 1; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTemporaryDir dest;
        widget<QLineEdit>(*form, "lneDownloadDir")->setText(dest.path());
        widget<QCheckBox>(*form, "chbSearchRange")->setChecked(false);
        auto shot = [&](const QString &state) {
            return GuiRender::render(&window,
                                     QStringLiteral("CFormRetrieveData-%1-%2").arg(state, themeName));
        };
        shot(QStringLiteral("idle"));
        const QColor windowColour = GuiRender::palette(Theme(theme)).color(QPalette::Window);

        widget<QPushButton>(*form, "btnFindDevFiles")->click();
        DownloadQueueTableModel &queue = *form->model()->downloadQueueModel();
        QTRY_COMPARE(queue.rowCount(), 2);
        const QImage listing = shot(QStringLiteral("listing"));
        QVERIFY(widget<QPushButton>(*form, "btnLoadDevFiles")->isEnabled());
        QVERIFY(!widget<QPushButton>(*form, "btnCancelQueue")->isEnabled());
        // A point in the margin near the corner must have the theme's window colour, which shows
        // that the theme reached the background.
        QCOMPARE(GuiRender::colourAt(listing, &window, &window, QPoint(2, 2)), windowColour);

        QStringList percents;
        // Records each progress value of the waveform. The row is looked up by file name because
        // both files load together and rows move up when one finishes.
        connect(&queue, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &) {
                    if (queue.index(from.row(), 0).data().toString().endsWith(QLatin1String(".wav")))
                        percents << from.data().toString();
                });
        widget<QPushButton>(*form, "btnLoadDevFiles")->click();
        // Row 0 is the waveform, the older of the two files.
        QTRY_VERIFY_WITH_TIMEOUT(queue.index(0, 5).data().toInt() >= 10, 20000);
        QVERIFY(!widget<QPushButton>(*form, "btnFindDevFiles")->isEnabled());
        QVERIFY(widget<QPushButton>(*form, "btnCancelQueue")->isEnabled());
        QVERIFY(barShows(QStringLiteral("Download files from device."), 1));
        const QImage downloading = shot(QStringLiteral("downloading"));
        if (theme == int(Theme::Light))
            GuiRender::render(&window, QStringLiteral("CFormRetrieveData"));
        QVERIFY(!GuiRender::isBlank(downloading));
        QTRY_VERIFY_WITH_TIMEOUT(queue.index(0, 5).data().toInt() >= 40, 30000);
        // Rising percentages in the Progress column.
        QList<int> values;
        for (const QString &s : std::as_const(percents))
            if (bool ok = false; s.toInt(&ok), ok)
                values << s.toInt();
        // At least three values that never fall and end above the first: the display followed the
        // transfer and did not jump straight to its end.
        QVERIFY2(values.size() >= 3 && std::is_sorted(values.cbegin(), values.cend())
                     && values.last() > values.first(),
                 qPrintable(percents.join(QLatin1Char(' '))));

        ModalDriver modals(QStringLiteral("CFormRetrieveData-error-%1").arg(themeName));
        // Stopped while the waveform is still running, which gives the one failed transfer named
        // in the status bar; the spectrum had already come through.
        dev.server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(modals.count(), 1, 20000);
        QTRY_VERIFY(barShows(QStringLiteral("DownLoad incomplete: 1 transfer failed."), 3));
        shot(QStringLiteral("error"));
        QVERIFY(widget<QPushButton>(*form, "btnFindDevFiles")->isEnabled());
    }

private:
    // Key of a device in foundFiles(). The type must be the one makeDevice() uses, and the serial
    // is cut to 16 bits like the device's own.
    static HylDeviceId JobFixtureId(int serial) { return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(serial)); }
};

// Makes main() with an application object and runs the class; the generated .moc file follows
// because the class is defined in this source file.
QTEST_MAIN(TestRetrieveData)
#include "tst_retrievedata.moc"
