#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A folder of the run for the files a target writes and reads, and whole-file reads.
inline const QString &kvlFuzzFolder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

inline QByteArray kvlFuzzReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
