#include "qtgui/widgets/DownloadQueueTableModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include "qtcommon/logging/KvlLogCategories.h"

namespace {

constexpr int kColumns = 6;
constexpr int kProgressColumn = 5;
constexpr int kPollIntervalMs = 100;

} // namespace

DownloadQueueTableModel::DownloadQueueTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_queue(std::make_unique<KvlFtpDownloadQueue>())
    , m_destDir(KvlFtpDownloadQueue::defaultDestDir())
{
    // The table announces the end itself when its last row goes; the queue's own announcement is passed on
    // only while rows remain (requests that have nothing to do), so the end is announced once.
    connect(m_queue.get(), &KvlFtpDownloadQueue::signalProcTaskComplete, this, [this](int len) {
        if (!m_rows.isEmpty())
            emit signalProcTaskComplete(len);
    });
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, m_queue.get(), &KvlFtpDownloadQueue::startQueuedRequests);
}

DownloadQueueTableModel::~DownloadQueueTableModel()
{
    m_pollTimer.stop();
    // The queue goes first, so no transfer it drives reaches a request deleted below.
    m_queue.reset();
    for (const QPointer<KvlFtpDownloadRequest> &request : std::as_const(m_rows)) {
        if (request && !request->parent())
            delete request.data();
    }
}

int DownloadQueueTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DownloadQueueTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant DownloadQueueTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= kColumns)
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const KvlFtpDownloadRequest *request = m_rows.at(index.row());
    if (!request)
        return {};
    switch (index.column()) {
    case 0:
        return request->remoteName();
    case 1:
        return request->localName();
    case 2:
        return request->remoteDate();
    case 3: {
        const QString name = request->localName();
        return name.size() <= 3 ? name : name.right(3);
    }
    case 4:
        return fileRSize(request->fileSize());
    default:
        if (!m_queue->isInProgress(request->requestId()))
            return QStringLiteral("Pending");
        return request->percentDownloaded();
    }
}

QVariant DownloadQueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        switch (section) {
        case 0:
            return tr("Remote name");
        case 1:
            return tr("Local name");
        case 2:
            return tr("Date");
        case 3:
            return tr("Type");
        case 4:
            return tr("Size");
        case 5:
            return tr("Progress");
        default:
            break;
        }
    }
    return section;
}

bool DownloadQueueTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || count > m_rows.size() - row)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int r = row + count - 1; r >= row; --r) {
        const QPointer<KvlFtpDownloadRequest> request = m_rows.takeAt(r);
        if (!request)
            continue;
        m_queue->remove(request->requestId());
        request->deleteLater();
    }
    endRemoveRows();
    for (int r = row; r < m_rows.size(); ++r) {
        if (m_rows.at(r))
            m_rows.at(r)->setQueueInd(r);
    }
    const int left = int(m_rows.size());
    emit queueLength(left);
    if (left == 0)
        emit signalProcTaskComplete(0);
    return true;
}

Qt::ItemFlags DownloadQueueTableModel::flags(const QModelIndex &index) const
{
    // No flags for the root: views and proxies take flags there as drop permissions.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractTableModel::flags(index);
}

void DownloadQueueTableModel::push_back(KvlFtpDownloadRequest *request)
{
    if (!request)
        return;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(request);
    m_queue->push_back(request);
    // The queue numbers a request among the waiting ones only; among all the table's rows it is the last.
    request->setQueueInd(row);
    endInsertRows();
    emit queueLength(int(m_rows.size()));
    connect(request, &KvlFtpDownloadRequest::progress, this, &DownloadQueueTableModel::handleProgress);
    connect(request, &KvlFtpDownloadRequest::failed, this, &DownloadQueueTableModel::handleFailed);
    connect(request, &KvlFtpDownloadRequest::complete, this, &DownloadQueueTableModel::handleComplete);
}

void DownloadQueueTableModel::startDownLoad()
{
    m_pollTimer.start();
}

void DownloadQueueTableModel::startRemove()
{
    m_pollTimer.start();
}

void DownloadQueueTableModel::stopPollTimer()
{
    m_pollTimer.stop();
}

void DownloadQueueTableModel::pause()
{
    m_pollTimer.stop();
    m_queue->pause();
}

void DownloadQueueTableModel::clear()
{
    m_queue->cancelAll();
}

void DownloadQueueTableModel::setMaxDownloads(int max)
{
    m_queue->setMaxDownloads(qMax(1, max));
}

KvlFtpDownloadRequest *DownloadQueueTableModel::requestAtPos(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).data() : nullptr;
}

void DownloadQueueTableModel::setDestDir(const QString &dir)
{
    m_destDir = dir;
    m_queue->setDestDir(dir);
}

int DownloadQueueTableModel::rowOf(int id) const
{
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows.at(r) && m_rows.at(r)->requestId() == id)
            return r;
    }
    return -1;
}

void DownloadQueueTableModel::handleProgress(int id, qint64, qint64)
{
    const int row = rowOf(id);
    if (row >= 0)
        emit dataChanged(index(row, kProgressColumn), index(row, kProgressColumn));
}

void DownloadQueueTableModel::handleComplete(int id, bool)
{
    // A paused queue keeps its rows: the transfer resumes with it.
    if (!m_queue->isRunning())
        return;
    const int row = rowOf(id);
    if (row < 0)
        return;
    removeRows(row, 1);
    if (!m_rows.isEmpty())
        return;
    m_pollTimer.stop();
    // The completion's other receivers (the transfer's handler, which makes the downloaded file whole,
    // and the queue) run after this one: pausing now would leave the last file unfinished.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_rows.isEmpty())
                m_queue->pause();
        },
        Qt::QueuedConnection);
}

void DownloadQueueTableModel::handleFailed(int id, QString errStr)
{
    KVL_WARNING("ftp") << "FTP ERROR for req " << id << ": " << errStr;
    emit signalFailed(errStr);
}

QString DownloadQueueTableModel::fileRSize(qint64 size)
{
    static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(size);
    int steps = 0;
    if (size > 1024) {
        qint64 shifted = size;
        qint64 before = size;
        do {
            before = shifted;
            shifted >>= 10;
            ++steps;
        } while (shifted > 1023 && steps < 4);
        value = double(before) * 0.0009765625;
    }
    return QString::asprintf("%.02lf %s", value, kUnits[steps]);
}

DownloadQueueItemDelegate::DownloadQueueItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

void DownloadQueueItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    if (index.column() != kProgressColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    bool ok = false;
    const int percent = index.data(Qt::DisplayRole).toInt(&ok);
    if (!ok) {
        // In the view's text colour, so that "Pending" reads in a dark theme too.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRectF(option.rect), index.data(Qt::DisplayRole).toString(), QTextOption());
        painter->restore();
        return;
    }
    QStyleOptionProgressBar bar;
    bar.state = option.state | QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.palette = option.palette;
    bar.rect = option.rect;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = percent;
    bar.text = QString::number(percent) + QLatin1Char('%');
    bar.textVisible = true;
    painter->setPen(Qt::darkGreen);
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    painter->setPen(Qt::black);
}
