/*
 * Stores the attributes of a listing entry in a heap record that each entry owns alone, with a
 * null pointer standing for an invalid entry. Setters go through one helper that creates the
 * record on demand, while getters test the pointer and fall back to empty values. The sort
 * comparisons read through those getters, so they accept invalid entries too.
 */
#include "qtcommon/ftp/QUrlInfo.h"

#include <QUrl>

// The constructor fills this record by position, so the order of the fields must match its brace
// list.
struct QUrlInfoRecord
{
    QString name;
    int permissions = 0;
    QString owner;
    QString group;
    qint64 size = 0;
    QDateTime lastModified;
    QDateTime created;
    QDateTime lastRead;
    bool isDir = false;
    bool isFile = true;
    bool isSymLink = false;
    bool isWritable = true;
    bool isReadable = true;
    bool isExecutable = false;

    // Compares field by field, so a field added above joins the entry's equality by itself.
    bool operator==(const QUrlInfoRecord &o) const = default;
};

QUrlInfo::QUrlInfo() = default;

QUrlInfo::QUrlInfo(const QUrlInfo &ui)
    : d(ui.d ? new QUrlInfoRecord(*ui.d) : nullptr)
{}

QUrlInfo::QUrlInfo(const QString &name, int permissions, const QString &owner, const QString &group,
                   qint64 size, const QDateTime &lastModified, const QDateTime &created,
                   const QDateTime &lastRead, bool isDir, bool isFile, bool isSymLink, bool isWritable,
                   bool isReadable, bool isExecutable)
    : d(new QUrlInfoRecord{name, permissions, owner, group, size, lastModified, created, lastRead, isDir,
                           isFile, isSymLink, isWritable, isReadable, isExecutable})
{}

// The name is the last path segment with percent escapes decoded: a path of /pub/a%20b.txt gives
// "a b.txt", and one ending in a slash gives an empty name in a record that is still valid.
QUrlInfo::QUrlInfo(const QUrl &url, int permissions, const QString &owner, const QString &group, qint64 size,
                   const QDateTime &lastModified, const QDateTime &created, const QDateTime &lastRead,
                   bool isDir, bool isFile, bool isSymLink, bool isWritable, bool isReadable,
                   bool isExecutable)
    : QUrlInfo(url.fileName(QUrl::FullyDecoded), permissions, owner, group, size, lastModified, created,
               lastRead, isDir, isFile, isSymLink, isWritable, isReadable, isExecutable)
{}

QUrlInfo::~QUrlInfo()
{
    delete d;
}

QUrlInfo &QUrlInfo::operator=(QUrlInfo &&ui) noexcept
{
    // Without this test a self-move would free the record and then keep the pointer to it.
    if (this != &ui) {
        delete d;
        d = std::exchange(ui.d, nullptr);
    }
    return *this;
}

QUrlInfo &QUrlInfo::operator=(const QUrlInfo &ui)
{
    if (this == &ui)
        return *this;
    // Copying an invalid entry makes this one invalid as well; otherwise an existing record is
    // overwritten in place and a new one is allocated only when there is none.
    if (!ui.d) {
        delete d;
        d = nullptr;
    } else if (d) {
        *d = *ui.d;
    } else {
        d = new QUrlInfoRecord(*ui.d);
    }
    return *this;
}

bool QUrlInfo::operator==(const QUrlInfo &i) const
{
    // Two invalid entries are equal, but an invalid one differs from a valid one whose fields are
    // all defaults.
    if (!d || !i.d)
        return !d && !i.d;
    return *d == *i.d;
}

// Makes an invalid entry valid on its first setter call. After setSize(10) alone, the name is
// empty and isFile, isReadable and isWritable answer true.
QUrlInfoRecord &QUrlInfo::record()
{
    if (!d)
        d = new QUrlInfoRecord;
    return *d;
}

void QUrlInfo::setName(const QString &name)
{
    record().name = name;
}
// The kind flags are independent: a fresh record keeps isFile true until setFile(false) is called.
void QUrlInfo::setDir(bool b)
{
    record().isDir = b;
}
void QUrlInfo::setFile(bool b)
{
    record().isFile = b;
}
void QUrlInfo::setSymLink(bool b)
{
    record().isSymLink = b;
}
void QUrlInfo::setOwner(const QString &s)
{
    record().owner = s;
}
void QUrlInfo::setGroup(const QString &s)
{
    record().group = s;
}
void QUrlInfo::setSize(qint64 size)
{
    record().size = size;
}
void QUrlInfo::setWritable(bool b)
{
    record().isWritable = b;
}
void QUrlInfo::setReadable(bool b)
{
    record().isReadable = b;
}
// Leaves the readable, writable and executable flags as they are.
void QUrlInfo::setPermissions(int p)
{
    record().permissions = p;
}
void QUrlInfo::setLastModified(const QDateTime &dt)
{
    record().lastModified = dt;
}
void QUrlInfo::setCreated(const QDateTime &dt)
{
    record().created = dt;
}
void QUrlInfo::setLastRead(const QDateTime &dt)
{
    record().lastRead = dt;
}

bool QUrlInfo::isValid() const
{
    return d != nullptr;
}
QString QUrlInfo::name() const
{
    return d ? d->name : QString();
}
int QUrlInfo::permissions() const
{
    return d ? d->permissions : 0;
}
QString QUrlInfo::owner() const
{
    return d ? d->owner : QString();
}
QString QUrlInfo::group() const
{
    return d ? d->group : QString();
}
qint64 QUrlInfo::size() const
{
    return d ? d->size : 0;
}
QDateTime QUrlInfo::lastModified() const
{
    return d ? d->lastModified : QDateTime();
}
QDateTime QUrlInfo::created() const
{
    return d ? d->created : QDateTime();
}
QDateTime QUrlInfo::lastRead() const
{
    return d ? d->lastRead : QDateTime();
}
bool QUrlInfo::isDir() const
{
    return d && d->isDir;
}
bool QUrlInfo::isFile() const
{
    return d && d->isFile;
}
bool QUrlInfo::isSymLink() const
{
    return d && d->isSymLink;
}
bool QUrlInfo::isWritable() const
{
    return d && d->isWritable;
}
bool QUrlInfo::isReadable() const
{
    return d && d->isReadable;
}
bool QUrlInfo::isExecutable() const
{
    return d && d->isExecutable;
}

bool QUrlInfo::greaterThan(const QUrlInfo &i1, const QUrlInfo &i2, int sortBy)
{
    switch (sortBy) {
    // Compares UTF-16 code values without locale rules, so "a" is greater than "Z".
    case 0:
        return i1.name() > i2.name();
    case 1:
        return i1.created() > i2.created() || i1.lastModified() > i2.lastModified();
    case 2:
        return i1.size() > i2.size();
    default:
        return false;
    }
}

bool QUrlInfo::lessThan(const QUrlInfo &i1, const QUrlInfo &i2, int sortBy)
{
    return !greaterThan(i1, i2, sortBy);
}

bool QUrlInfo::equal(const QUrlInfo &i1, const QUrlInfo &i2, int sortBy)
{
    switch (sortBy) {
    case 0:
        return i1.name() == i2.name();
    case 1:
        return i1.created() == i2.created() && i1.lastModified() == i2.lastModified();
    case 2:
        return i1.size() == i2.size();
    default:
        return false;
    }
}
