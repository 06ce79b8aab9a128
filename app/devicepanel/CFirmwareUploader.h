#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <string>

#include "tarn2app_export.h"

// Uploads one firmware package to a device's FTP server with the blocking client, in the thread it was
// moved to, so that the window keeps reacting while the device takes the file. Made on the GUI thread,
// moved into its thread, run once by run(); it reports through finished, which reaches the receiver
// queued. The client's connect and stall limits bound how long a silent device can hold it.
class TARN2APP_EXPORT CFirmwareUploader : public QObject
{
    Q_OBJECT

public:
    // localPath in the file system's encoding (QFile::encodeName); remotePath a plain name below the
    // server's root ("update/pkg 1.hyu"), encoded for the URL by the client; ipAddr in dotted form.
    CFirmwareUploader(QByteArray localPath, std::string remotePath, QString ipAddr);

    void run();

signals:
    void finished(bool uploaded);

private:
    QByteArray m_localPath;
    std::string m_remotePath;
    QString m_ipAddr;
};
