/*
 * Runs one search over several devices at once: findFilesInTimeRange gives each address its own
 * client and queues connect, login, list and close on it, and the clients' signals bring the
 * results back. Listing entries gather in m_found, while each client's done signal raises
 * m_finishedCount until it equals the number of clients. A single timer, restarted by arriving
 * entries, covers devices that stay silent. Call initialize before each new search, since it drops
 * the old clients and results and sets whether the range counts.
 */
#include "qtcommon/ftp/HylFtpFileFinder.h"

#include "qtcommon/ftp/KvlFtp.h"
#include "qtcommon/logging/KvlLogCategories.h"

HylFtpFileFinder::HylFtpFileFinder()
    : QObject(nullptr)
{
    connect(&m_collectTimer, &QTimer::timeout, this, &HylFtpFileFinder::handleCollectTimeout);
}

HylFtpFileFinder::~HylFtpFileFinder()
{
    // The clients are cut off first, so that nothing they emit while being deleted reaches a
    // finder that is half destroyed.
    m_collectTimer.stop();
    for (KvlFtp *c : std::as_const(m_clients))
        c->disconnect(this);
    qDeleteAll(m_clients);
}

void HylFtpFileFinder::initialize(bool ignoreRange)
{
    for (KvlFtp *c : std::as_const(m_clients)) {
        c->disconnect(this);
        // A client may be inside one of its own signals when a slot starts a new search.
        c->deleteLater();
    }
    m_clients.clear();
    m_finishedCount = 0;
    m_collectTimer.stop();
    m_found.clear();
    m_delivered = 0;
    m_failures.clear();
    m_ignoreRange = ignoreRange;
}

void HylFtpFileFinder::findFilesInTimeRange(QList<QString> &addresses, QDateTime begin, QDateTime end)
{
    m_finishedCount = 0;
    m_begin = begin;
    m_end = end;
    for (const QString &a : addresses)
        m_clients.append(new KvlFtp(a));
    for (KvlFtp *c : std::as_const(m_clients)) {
        // Unique: a search without initialize must not make a client report twice.
        connect(c, &QFtp::listInfo, this, &HylFtpFileFinder::handleListInfo, Qt::UniqueConnection);
        connect(c, &QFtp::listInfoS, this, &HylFtpFileFinder::handleListInfoS, Qt::UniqueConnection);
        connect(c, &QFtp::done, this, &HylFtpFileFinder::handleFileListDone, Qt::UniqueConnection);
        c->setTimeRange(begin, end, m_ignoreRange);
        c->connectToHost(c->addressText(), 21);
        c->login(QString(), QString());
        c->list(QStringLiteral("Data"));
        c->close();
    }
    m_collectTimer.setInterval(m_collectIntervalMs);
    m_collectTimer.start();
}

void HylFtpFileFinder::handleListInfo(QUrlInfo info)
{
    const QString name = info.name();
    if (!(name.endsWith(QLatin1String(".wav")) || name.endsWith(QLatin1String(".txt")) || info.isDir()))
        return;
    const QDateTime created = info.created();
    // Both ends are inclusive: with a range of 10:00 to 11:00, an entry of exactly 11:00 is kept.
    if (m_ignoreRange || (!(created < m_begin) && !(m_end < created)))
        m_found.append(info);
    m_collectTimer.start();
}

void HylFtpFileFinder::handleListInfoS(QList<QUrlInfo> ilst)
{
    // Entries that come as a whole list are not checked for suffix or time here; only folders are
    // dropped.
    for (const QUrlInfo &i : std::as_const(ilst)) {
        if (!i.isDir())
            m_found.append(i);
    }
    m_collectTimer.start();
}

void HylFtpFileFinder::handleFileListDone(bool error)
{
    ++m_finishedCount;
    if (error) {
        const auto *client = qobject_cast<const KvlFtp *>(sender());
        // The client's text holds the server's reply on its own line; one line per device here.
        const QString what = client ? client->errorString().simplified() : tr("Unknown error");
        const QString address = client ? client->addressText() : QString();
        KVL_WARNING("ftp") << "the file search on " << address << " failed: " << what;
        m_failures.append(address + QStringLiteral(": ") + what);
    }
    if (m_finishedCount == m_clients.size()) {
        m_collectTimer.stop();
        // With three clients and one failure, 1 < 3 still delivers; with three failures only
        // searchFailed is sent. A device that listed an empty folder counts as listed, so
        // filesFound can carry an empty list.
        const bool anyListed = m_failures.size() < m_clients.size();
        if (!m_failures.isEmpty())
            emit searchFailed(m_failures.join(QLatin1Char('\n')));
        if (anyListed)
            deliver();
    }
}

void HylFtpFileFinder::handleCollectTimeout()
{
    // The clients keep running after a time-out, and a late entry starts the timer again.
    m_collectTimer.stop();
    if (m_found.size() > m_delivered)
        deliver();
    emit timeout();
}

void HylFtpFileFinder::deliver()
{
    // Entries handed out earlier in this search (before a time-out) are not handed out again: every entry
    // the receiver gets becomes a transfer request.
    if (m_delivered == 0) {
        // Set before the signal, so that a slot which calls initialize keeps its reset to 0. If 4
        // entries went out at a time-out and 6 are known at the end, mid(4) yields the last 2.
        m_delivered = int(m_found.size());
        emit filesFound(m_found);
        return;
    }
    QList<QUrlInfo> fresh = m_found.mid(m_delivered);
    m_delivered = int(m_found.size());
    emit filesFound(fresh);
}
