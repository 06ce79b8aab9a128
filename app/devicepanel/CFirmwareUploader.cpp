#include "app/devicepanel/CFirmwareUploader.h"

#include <memory>

#include "qtcommon/ftp/CFtpProc.h"

CFirmwareUploader::CFirmwareUploader(QByteArray localPath, std::string remotePath, QString ipAddr)
    : m_localPath(std::move(localPath))
    , m_remotePath(std::move(remotePath))
    , m_ipAddr(std::move(ipAddr))
{}

void CFirmwareUploader::run()
{
    // The client lives and dies in this thread: one object per transfer, gone when it has ended.
    auto ftp = std::make_unique<CFtpProc>();
    ftp->setIpAddr(m_ipAddr);
    const bool uploaded = ftp->upLoad(m_localPath.toStdString(), m_remotePath);
    ftp.reset();
    emit finished(uploaded);
}
