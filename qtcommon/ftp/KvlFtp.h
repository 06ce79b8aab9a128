#pragma once

// moc cannot read the C++20 concepts that the network value types use; it needs no more than the name.
#ifndef Q_MOC_RUN
#include "common/KvlNetHostInfo.h"
#else
class KvlNetHostInfo;
#endif
#include "kvlqtcommon_export.h"
#include "qtcommon/ftp/QFtp.h"

// The FTP client of one device: a QFtp that knows the device's network settings (only the IPv4 address
// is used). Created without a parent.
class KVLQTCOMMON_EXPORT KvlFtp : public QFtp
{
    Q_OBJECT
public:
    explicit KvlFtp(const KvlNetHostInfo &hostInfo);
    // The address as dotted IPv4 text; text that is no IPv4 address gives address 0.
    explicit KvlFtp(const QString &address);

    KvlNetHostInfo hostInfo() const { return m_hostInfo; }
    void setHostInfo(const KvlNetHostInfo &hostInfo) { m_hostInfo = hostInfo; }
    // The device's address as dotted text.
    QString addressText() const;

private:
    KvlNetHostInfo m_hostInfo;
};
