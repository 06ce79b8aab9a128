/*
 * Converts a device's IPv4 address between dotted text and the number kept in its host info, on
 * top of plain QFtp.
 */
#include "qtcommon/ftp/KvlFtp.h"

#include <QHostAddress>

KvlFtp::KvlFtp(const KvlNetHostInfo &hostInfo)
    : QFtp(nullptr)
    , m_hostInfo(hostInfo)
{}

KvlFtp::KvlFtp(const QString &address)
    : QFtp(nullptr)
{
    bool ok = false;
    const quint32 ip = QHostAddress(address).toIPv4Address(&ok);
    m_hostInfo.setIpAddress(ok ? ip : 0u);
}

QString KvlFtp::addressText() const
{
    return QHostAddress(quint32(m_hostInfo.ipAddress().toInt())).toString();
}
