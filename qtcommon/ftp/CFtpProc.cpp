#include "qtcommon/ftp/CFtpProc.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/KvlLog.h"

namespace {

// libcurl's global state is set up once for the whole process and torn down at exit. Setting it up
// and tearing it down around every transfer would race with a transfer running in another thread
// (the device panel and the Qvr command adapter use this class from different threads).
class CurlGlobal
{
public:
    CurlGlobal()
        : m_rc(curl_global_init(CURL_GLOBAL_ALL))
    {}
    ~CurlGlobal()
    {
        if (m_rc == CURLE_OK)
            curl_global_cleanup();
    }
    bool ok() const { return m_rc == CURLE_OK; }

private:
    CURLcode m_rc;
};

bool curlReady()
{
    static CurlGlobal global; // thread-safe one-time construction
    return global.ok();
}

struct EasyDeleter
{
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

EasyHandle newEasyHandle()
{
    if (!curlReady())
        return EasyHandle();
    return EasyHandle(curl_easy_init());
}

// libcurl's own verbose trace prints every command sent, the password among them. This trace writes
// the same text, headers and commands as debug lines of the "ftp" area, one per line, the password masked.
int redactingTrace(CURL *, curl_infotype type, char *data, size_t size, void *)
{
    const char *prefix = nullptr;
    switch (type) {
    case CURLINFO_TEXT:
        prefix = "* ";
        break;
    case CURLINFO_HEADER_IN:
        prefix = "< ";
        break;
    case CURLINFO_HEADER_OUT:
        prefix = "> ";
        break;
    default:
        return 0; // transferred bytes are not traced
    }
    std::string_view text(data, size);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = end == std::string_view::npos ? text : text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (type == CURLINFO_HEADER_OUT && line.size() >= 5 && strncasecmp(line.data(), "PASS ", 5) == 0)
            line = "PASS ****";
        KVL_DEBUG("ftp") << prefix << line;
    }
    return 0;
}

const QString kEntrySeparator = QStringLiteral("<|>");
const QString kListDateFormat = QStringLiteral("yyyy-MMM-dd-hh:mm:ss");

} // namespace

CFtpProc::CFtpProc(QObject *parent)
    : QObject(parent)
{}

CFtpProc::~CFtpProc() = default;

std::string CFtpProc::url(const std::string &path) const
{
    // Recording and folder names may hold blanks, "#" or "%": every byte outside the unreserved set is
    // percent-encoded, and "/" stays the separator of the remote folders.
    const QByteArray encoded = QByteArray::fromStdString(path).toPercentEncoding("/");
    return "ftp://" + m_ipAddr.toStdString() + "/" + encoded.toStdString();
}

std::string CFtpProc::partPath(const std::string &localFile)
{
    return localFile + ".part";
}

void CFtpProc::applyLimits(CURL *handle) const
{
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_stallSeconds));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(m_stallSeconds));
}

void CFtpProc::initConnect(CURL *handle, const std::string &path)
{
    const std::string address = url(path);
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PORT, 21L);
    const std::string user = m_user.toStdString();
    const std::string password = m_password.toStdString();
    curl_easy_setopt(handle, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, redactingTrace);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    applyLimits(handle);
}

size_t CFtpProc::ftpFWrite(void *buffer, size_t size, size_t count, void *record)
{
    auto *out = static_cast<FtpFile *>(record);
    if (!out->stream) {
        out->stream = std::fopen(out->fileName, "wb");
        if (!out->stream)
            return size_t(-1);
    }
    return std::fwrite(buffer, size, count, out->stream);
}

size_t CFtpProc::read_callback(char *buffer, size_t size, size_t count, void *file)
{
    auto *in = static_cast<FILE *>(file);
    const size_t n = std::fread(buffer, size, count, in);
    if (n > 0)
        KVL_DEBUG("ftp") << "*** We read " << n << " bytes from file";
    // A read error must not look like the end of the file: the device would keep a truncated file
    // and the upload would be reported as a success.
    if (n == 0 && std::ferror(in))
        return CURL_READFUNC_ABORT;
    return n;
}

size_t CFtpProc::WriteInStringCallback(void *buffer, size_t size, size_t count, void *string)
{
    auto *out = static_cast<std::string *>(string);
    if (!out)
        return 0;
    out->append(static_cast<const char *>(buffer), size * count);
    return size * count;
}

bool CFtpProc::upLoad(const std::string &localFile, const std::string &remotePath)
{
    struct stat st;
    if (::stat(localFile.c_str(), &st) != 0) {
        KVL_WARNING("ftp") << "Couldn't open '" << localFile << "': " << std::strerror(errno);
        return false;
    }
    const curl_off_t fileSize = st.st_size;

    FILE *file = std::fopen(localFile.c_str(), "rb");
    if (!file) {
        KVL_WARNING("ftp") << "Couldn't open '" << localFile << "': " << std::strerror(errno);
        return false;
    }

    EasyHandle handle = newEasyHandle();
    if (!handle) {
        std::fclose(file);
        KVL_WARNING("ftp") << "curl_easy_init() failed";
        return false;
    }

    const std::string address = url(remotePath);
    applyLimits(handle.get());
    curl_easy_setopt(handle.get(), CURLOPT_READFUNCTION, read_callback);
    curl_easy_setopt(handle.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_READDATA, file);
    curl_easy_setopt(handle.get(), CURLOPT_INFILESIZE_LARGE, fileSize);

    const CURLcode res = curl_easy_perform(handle.get());
    if (res != CURLE_OK)
        KVL_WARNING("ftp") << "curl_easy_perform() failed: " << curl_easy_strerror(res);

    handle.reset();
    std::fclose(file);
    return res == CURLE_OK;
}

bool CFtpProc::downLoad(const std::string &remotePath, const std::string &localFile)
{
    // The bytes go to a file beside the target, which replaces the target only once the transfer has
    // completed: a transfer that fails part-way leaves an existing local file as it was.
    const std::string part = partPath(localFile);
    FtpFile record;
    record.fileName = part.c_str();

    EasyHandle handle = newEasyHandle();
    if (!handle)
        return false;

    initConnect(handle.get(), remotePath);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, ftpFWrite);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &record);

    CURLcode res = curl_easy_perform(handle.get());
    handle.reset();

    if (res == CURLE_OK) {
        // An empty remote file sends no data, so nothing has created the local file yet: create it
        // (or empty an older one) so that the caller never reads stale content as fresh.
        if (!record.stream)
            record.stream = std::fopen(record.fileName, "wb");
        // Closing flushes the last bytes: a failure here loses data and must not count as success.
        if (!record.stream || std::fclose(record.stream) != 0)
            res = CURLE_WRITE_ERROR;
        record.stream = nullptr;
        if (res == CURLE_OK && std::rename(part.c_str(), localFile.c_str()) != 0) {
            KVL_WARNING("ftp") << "Cannot move '" << part << "' to '" << localFile
                               << "': " << std::strerror(errno);
            res = CURLE_WRITE_ERROR;
        }
    }

    if (res != CURLE_OK) {
        KVL_WARNING("ftp") << "curl told us " << static_cast<int>(res);
        emit signalError(QStringLiteral("Failed to work with the FTP device: ") + m_ipAddr);
        if (record.stream)
            std::fclose(record.stream);
        std::remove(part.c_str());
        return false;
    }
    return true;
}

bool CFtpProc::getList(const std::string &remotePath, std::string &listing)
{
    EasyHandle handle = newEasyHandle();
    if (!handle)
        return false;

    initConnect(handle.get(), remotePath);
    curl_easy_setopt(handle.get(), CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, WriteInStringCallback);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &listing);

    const CURLcode res = curl_easy_perform(handle.get());
    handle.reset();

    if (res == CURLE_OK) {
        KVL_INFO("ftp") << "Connected to FTP server successfully.";
        return true;
    }
    KVL_WARNING("ftp") << "Failed to connect to FTP device: " << curl_easy_strerror(res);
    emit signalError(QStringLiteral("Failed to connect to FTP device: ") + m_ipAddr);
    return false;
}

bool CFtpProc::fileExists(const std::string &remotePath)
{
    EasyHandle handle = newEasyHandle();
    if (!handle)
        return false;

    initConnect(handle.get(), remotePath);
    curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_HEADER, 1L);
    // The headers asked for come as data: without a receiver of its own libcurl prints them on standard
    // output. Only the outcome counts here; the trace shows them.
    std::string headers;
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, WriteInStringCallback);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &headers);

    const CURLcode res = curl_easy_perform(handle.get());
    handle.reset();

    if (res == CURLE_REMOTE_FILE_NOT_FOUND) {
        emit signalFileExists(false, remotePath, m_ipAddr, 0);
        return false;
    }
    if (res == CURLE_OK) {
        emit signalFileExists(true, remotePath, m_ipAddr, 0);
        KVL_INFO("ftp") << "Connected to FTP server successfully.";
        return true;
    }
    KVL_WARNING("ftp") << "Failed to connect to FTP device: " << curl_easy_strerror(res);
    emit signalError(QStringLiteral("Failed to connect to FTP device: ") + m_ipAddr);
    return false;
}

bool CFtpProc::upLoad()
{
    QString lastDestination;
    for (const QString &entry : std::as_const(m_downLoadList)) {
        const QStringList parts = entry.split(kEntrySeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() < 2)
            continue;
        if (!upLoad(parts.first().toStdString(), parts.last().toStdString())) {
            emit signalLoadingFinished(false, parts.last());
            return false;
        }
        lastDestination = parts.last();
    }
    emit signalLoadingFinished(true, lastDestination);
    return true;
}

bool CFtpProc::downLoad()
{
    QString lastDestination;
    for (const QString &entry : std::as_const(m_downLoadList)) {
        const QStringList parts = entry.split(kEntrySeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (parts.size() < 2)
            continue;
        if (!downLoad(parts.first().toStdString(), parts.last().toStdString())) {
            emit signalLoadingFinished(false, parts.last());
            return false;
        }
        lastDestination = parts.last();
    }
    emit signalLoadingFinished(true, lastDestination);
    return true;
}

bool CFtpProc::getListFTP(QStringList *files, QStringList *dirs, DEV_TYPE kind)
{
    m_devType = kind;
    m_filesList.clear();
    m_dirsList.clear();

    std::string listing;
    if (!getList(m_retrieveDir.toStdString(), listing))
        return false;

    readListing(listing, kind);

    if (files)
        *files = m_filesList;
    if (dirs)
        *dirs = m_dirsList;
    emit signalListReady(m_ipAddr, &m_filesList, &m_dirsList);
    return true;
}

void CFtpProc::readListing(const std::string &listing, DEV_TYPE kind)
{
    m_devType = kind;
    m_filesList.clear();
    m_dirsList.clear();

    QDateTime previousDate = m_dtBegin;
    QList<QDateTime> seenDates;
    bool endSeen = false;
    const QString year = QDate::currentDate().toString(QStringLiteral("yyyy"));
    const QLocale c = QLocale::c();

    auto entryFor = [](const QString &name, const QDateTime &date, const QString &size) {
        return name + QLatin1Char(';') + QLocale::c().toString(date, kListDateFormat) + QLatin1Char(';')
               + size;
    };

    size_t start = 0;
    while (start <= listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        QString line = QString::fromUtf8(listing.data() + start, qsizetype(end - start));
        start = end + 1;

        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() <= 5)
            continue;
        const QString &name = parts.last();

        if (line.contains(QStringLiteral("drwxr"))) {
            const qsizetype u = name.indexOf(QLatin1Char('_'));
            const QString key = u < 0 ? name : name.left(u);
            if (!(key < m_sBeginDate) && !(key > m_sEndDate))
                m_dirsList.append(name);
            continue;
        }

        if (kind == FTP_LIST_DATED_BY_NAME || kind == FTP_LIST_QVR_DATED_BY_NAME) {
            const qsizetype u = name.indexOf(QLatin1Char('_'));
            const qsizetype d = name.indexOf(QLatin1Char('.'));
            if (u < 0 || d < 0 || d <= u + 1)
                continue;
            const QString key = name.mid(u + 1, d - u - 1);
            if (!(key < m_sBegin) && !(key > m_sEnd))
                m_filesList.append(name);
        } else if (kind == FTP_LIST_DATED_BY_COLUMNS) {
            const qsizetype n = parts.size();
            // Date and time are read apart and put together in UTC, so that a local clock change
            // cannot make a listed time invalid. Listings pad a one-digit day with a space or a zero:
            // both are read.
            const QDate date
                = c.toDate(year + QLatin1Char('-') + parts[n - 4] + QLatin1Char('-') + parts[n - 3],
                           QStringLiteral("yyyy-MMM-d"));
            const QTime time = c.toTime(parts[n - 2] + QStringLiteral(":00"), QStringLiteral("hh:mm:ss"));
            const QDateTime fileDate
                = (date.isValid() && time.isValid()) ? QDateTime(date, time, Qt::UTC) : QDateTime();
            const QString &size = parts[n - 5];

            if (fileDate.isValid() && !(fileDate < m_dtBegin) && fileDate < m_dtEnd) {
                if (!seenDates.isEmpty() && fileDate > seenDates.last())
                    m_filesList.append(entryFor(name, seenDates.last(), size));
                m_filesList.append(entryFor(name, fileDate, size));
                previousDate = fileDate;
                if (!seenDates.contains(fileDate))
                    seenDates.append(fileDate);
            } else if (fileDate.isValid() && fileDate == m_dtEnd) {
                if (!endSeen)
                    m_filesList.append(entryFor(name, previousDate, size));
                endSeen = true;
            }
        }
    }
}

bool CFtpProc::fileQVRExists(const QString &name, const QDateTime &time)
{
    QStringList files;
    QStringList dirs;
    getListFTP(&files, &dirs, FTP_LIST_QVR_DATED_BY_NAME);

    const QString fileName = QStringLiteral("GTW") + name + QLatin1Char('_')
                             + time.toString(QStringLiteral("yyyyMMdd_hhmm")) + QStringLiteral("00.wav");
    const QString day = time.toString(QStringLiteral("yyyyMMdd"));
    const QStringList folders = m_dirsList;
    for (const QString &folder : folders) {
        if (!folder.contains(day))
            continue;
        const QString path = m_retrieveDir + folder + QLatin1Char('/') + fileName;
        if (fileExists(path.toStdString()))
            return true;
    }
    return false;
}
