#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

#include <memory>

#include "kvlqtgui_export.h"
#include "qtcommon/ftp/KvlFtpDownloadQueue.h"
#include "qtcommon/ftp/KvlFtpDownloadRequest.h"

// The queue of file transfers from the devices' FTP servers, shown one request per row (remote and local
// name, date, type, size, progress) and driven from here: the table owns the queue, polls it every
// 100 ms while the transfers run, and removes a request's row, deleting the request, when it completes.
// Rows keep the order the requests were queued in; each request's queue index is its row. GUI thread only.
class KVLQTGUI_EXPORT DownloadQueueTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DownloadQueueTableModel(QObject *parent = nullptr);
    ~DownloadQueueTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Deletes the rows' requests (later) and takes them out of the queue; a range outside the table is
    // refused.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Takes the request into the table and the queue; the table deletes it when its row goes.
    void push_back(KvlFtpDownloadRequest *request);
    void startDownLoad();
    void startRemove();
    void stopPollTimer();
    void pause();
    // Cancels every request; while the queue runs, each row goes with its request's completion.
    void clear();
    // At least one transfer at a time: fewer would never start any.
    void setMaxDownloads(int max);
    KvlFtpDownloadRequest *requestAtPos(int row) const;
    KvlFtpDownloadQueue *downloadQueue() const { return m_queue.get(); }
    QString destDir() const { return m_destDir; }
    void setDestDir(const QString &dir);
    bool isPolling() const { return m_pollTimer.isActive(); }

    // "1.50 KB": two decimals and the largest unit (B, KB, MB, GB, TB) that keeps the value within 1024;
    // sizes up to 1024 bytes in bytes.
    static QString fileRSize(qint64 size);

signals:
    void queueLength(int len);
    void signalFailed(QString errStr);
    void signalProcTaskComplete(int len);

public slots:
    void handleProgress(int id, qint64 done, qint64 total);
    void handleComplete(int id, bool error);
    void handleFailed(int id, QString errStr);

private:
    int rowOf(int id) const;

    std::unique_ptr<KvlFtpDownloadQueue> m_queue;
    QTimer m_pollTimer;
    QString m_destDir;
    QList<QPointer<KvlFtpDownloadRequest>> m_rows;
};

// Paints the Progress column as a progress bar with its percentage; "Pending" as plain text.
class KVLQTGUI_EXPORT DownloadQueueItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DownloadQueueItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
