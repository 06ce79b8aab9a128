#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

// The user guide that Help > Contents opens is made with the program and lies in its folder (the tests
// share that folder): a whole PDF with its pages, its pictures and the chapters a new user looks for.
class TestUserGuide : public QObject
{
    Q_OBJECT

private:
    static QString guidePath()
    {
        return QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("Tarn II User Guide.pdf"));
    }
    static QByteArray guideBytes()
    {
        QFile file(guidePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void isWholePdfWithPagesAndPictures()
    {
        const QByteArray pdf = guideBytes();
        QVERIFY2(!pdf.isEmpty(), qPrintable(guidePath()));
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        const QString text = QString::fromLatin1(pdf);
        const qsizetype pages = text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)")));
        QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));
        // Every screenshot of the guide's folder is in it.
        const QStringList pictures = QDir(QStringLiteral(KVL_SOURCE_DIR "/docs/images"))
                                         .entryList({QStringLiteral("*.png")}, QDir::Files);
        QVERIFY(!pictures.isEmpty());
        QVERIFY2(text.count(QRegularExpression(QStringLiteral("/Subtype\\s*/Image"))) >= pictures.size(),
                 qPrintable(pictures.join(QLatin1Char(' '))));
    }

    // The words themselves, where poppler's pdftotext is there to read them.
    void tellsWhatANewUserLooksFor()
    {
        const QString reader = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (reader.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QProcess text;
        text.start(reader, {QStringLiteral("-layout"), guidePath(), QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        QCOMPARE(text.exitCode(), 0);
        // NFKC: the PDF's ligatures ("ﬁ") read as their letters.
        const QString all = QString::fromUtf8(text.readAllStandardOutput())
                                .normalized(QString::NormalizationForm_KC)
                                .simplified();
        for (const char *heading :
             {"First start", "Finding and adding devices", "Connecting", "Streaming", "The charts",
              "Recording and where files go", "Replaying files", "Retrieving recordings", "Triggers",
              "The data server", "When a device misbehaves"})
            QVERIFY2(all.contains(QLatin1String(heading)), heading);
        // A path may be broken across lines.
        QVERIFY(QString(all).remove(QLatin1Char(' ')).contains(QLatin1String("~/Documents/Kelvane/Tarn2")));
        QVERIFY(all.contains(QRegularExpression(QStringLiteral("Tarn II User Guide 1 / \\d+"))));
    }
};

QTEST_GUILESS_MAIN(TestUserGuide)
#include "tst_userguide.moc"
