#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "qtcommon/ftp/QFtp.h"

#include <memory>

// Whole-file helpers for tests that compare what a transfer left on disk.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file's bytes, or "<missing>" when it cannot be read (so that a comparison names the fault).
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Throws away what the client's download delivers and aborts the running command at its first data. The
// flag tells whether the abort has happened.
inline std::shared_ptr<bool> abortOnFirstData(QFtp &ftp)
{
    auto aborted = std::make_shared<bool>(false);
    QObject::connect(&ftp, &QFtp::readyRead, &ftp, [&ftp, aborted] {
        ftp.readAll();
        if (!*aborted) {
            *aborted = true;
            ftp.abort();
        }
    });
    return aborted;
}
