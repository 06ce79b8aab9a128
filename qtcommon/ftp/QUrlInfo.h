#pragma once

#include "kvlqtcommon_export.h"

#include <QDateTime>
#include <QString>

#include <utility>

class QUrl;
struct QUrlInfoRecord;

// One entry of a directory listing: name, kind, owner, size, times and permissions. An entry without a
// record is invalid and answers empty values. Copies own their own record; a move hands the record over
// (sorting a long listing moves entries, it does not copy them) and leaves the source invalid. The name is
// kept exactly as the server gave it: it is data, never a path.
class KVLQTCOMMON_EXPORT QUrlInfo
{
public:
    enum PermissionSpec {
        ReadOwner = 0400,
        WriteOwner = 0200,
        ExeOwner = 0100,
        ReadGroup = 040,
        WriteGroup = 020,
        ExeGroup = 010,
        ReadOther = 04,
        WriteOther = 02,
        ExeOther = 01
    };

    QUrlInfo();
    QUrlInfo(const QUrlInfo &ui);
    QUrlInfo(QUrlInfo &&ui) noexcept
        : d(std::exchange(ui.d, nullptr))
    {}
    QUrlInfo(const QString &name, int permissions, const QString &owner, const QString &group, qint64 size,
             const QDateTime &lastModified, const QDateTime &created, const QDateTime &lastRead, bool isDir,
             bool isFile, bool isSymLink, bool isWritable, bool isReadable, bool isExecutable);
    QUrlInfo(const QUrl &url, int permissions, const QString &owner, const QString &group, qint64 size,
             const QDateTime &lastModified, const QDateTime &created, const QDateTime &lastRead, bool isDir,
             bool isFile, bool isSymLink, bool isWritable, bool isReadable, bool isExecutable);
    virtual ~QUrlInfo();

    QUrlInfo &operator=(const QUrlInfo &ui);
    QUrlInfo &operator=(QUrlInfo &&ui) noexcept;
    bool operator==(const QUrlInfo &i) const;
    bool operator!=(const QUrlInfo &i) const { return !operator==(i); }

    virtual void setName(const QString &name);
    virtual void setDir(bool b);
    virtual void setFile(bool b);
    virtual void setSymLink(bool b);
    virtual void setOwner(const QString &s);
    virtual void setGroup(const QString &s);
    virtual void setSize(qint64 size);
    virtual void setWritable(bool b);
    virtual void setReadable(bool b);
    virtual void setPermissions(int p);
    virtual void setLastModified(const QDateTime &dt);
    virtual void setCreated(const QDateTime &dt);
    void setLastRead(const QDateTime &dt);

    bool isValid() const;
    QString name() const;
    int permissions() const;
    QString owner() const;
    QString group() const;
    qint64 size() const;
    QDateTime lastModified() const;
    QDateTime created() const;
    QDateTime lastRead() const;
    bool isDir() const;
    bool isFile() const;
    bool isSymLink() const;
    bool isWritable() const;
    bool isReadable() const;
    bool isExecutable() const;

    // sortBy: 0 name (case-sensitive), 1 creation then modification time, 2 size; other values: false.
    static bool greaterThan(const QUrlInfo &i1, const QUrlInfo &i2, int sortBy);
    static bool lessThan(const QUrlInfo &i1, const QUrlInfo &i2, int sortBy);
    static bool equal(const QUrlInfo &i1, const QUrlInfo &i2, int sortBy);

private:
    QUrlInfoRecord &record();

    QUrlInfoRecord *d = nullptr;
};

Q_DECLARE_METATYPE(QUrlInfo)
