#pragma once

// The lines of a user's file before and after the program saved it, for tests that every line it did not
// edit is still there, byte for byte.

#include <QByteArray>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QtTest>

namespace FileLines {

// A UTF-8 text as a file in UTF-16 little-endian, with its byte-order mark unless told otherwise.
inline QByteArray utf16(const QByteArray &utf8, bool withMark = true)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return (withMark ? QByteArray("\xFF\xFE") : QByteArray())
           + QByteArray(encoder.encode(QString::fromUtf8(utf8)));
}

// The file's lines as text (UTF-16 little-endian decoded, else byte for byte), each without its line break.
inline QStringList linesOf(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE") || (bytes.size() > 1 && bytes.at(1) == '\0')) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        text = decoder.decode(bytes.mid(bytes.startsWith("\xFF\xFE") ? 2 : 0));
    } else {
        text = QString::fromLatin1(bytes);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.split(u'\n');
}

// Every line of the file before is still in the file after, byte for byte, but those beginning with the
// given edited keys.
inline void verifyLinesKept(const QByteArray &before, const QByteArray &after, const QStringList &edited = {})
{
    const QStringList kept = linesOf(after);
    const QSet<QString> present(kept.cbegin(), kept.cend());
    int missing = 0;
    for (const QString &line : linesOf(before)) {
        bool isEdited = false;
        for (const QString &key : edited)
            isEdited = isEdited || line.startsWith(key + u'=');
        if (!isEdited && !present.contains(line) && ++missing < 4)
            qWarning("line lost: %s", qPrintable(line.left(100)));
    }
    QCOMPARE(missing, 0);
}

} // namespace FileLines
