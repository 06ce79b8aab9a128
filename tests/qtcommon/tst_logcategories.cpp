/*
 * Checks that log areas map to Qt logging categories and that routed lines arrive there with their
 * level and text. While installed, record() appends each message Qt delivers to the global g_seen,
 * which is examined after the handlers are put back.
 */
#include <QtTest>

#include "qtcommon/logging/KvlLogCategories.h"

namespace {

struct Seen
{
    QtMsgType type;
    QString category;
    QString text;
};
QList<Seen> g_seen;

void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_seen.append({type, QString::fromUtf8(context.category), text});
}

} // namespace

class TestLogCategories : public QObject
{
    Q_OBJECT
private slots:
    void areasBecomeCategoriesOfTheirName()
    {
        QCOMPARE(QString::fromUtf8(kvlLogCategory("stream").categoryName()), QStringLiteral("kvl.stream"));
        // Comparing addresses shows that one area has one category object, whichever string type
        // names it.
        QCOMPARE(&kvlLogCategory("ftp"), &kvlLogCategory(std::string("ftp")));
        QVERIFY(kvlLogCategory("ftp").isInfoEnabled());
        QVERIFY(!kvlLogCategory("ftp").isDebugEnabled());
    }

    void routedLinesReachTheirCategoryAtTheirLevel()
    {
        kvlRouteLogToQt();
        const QtMessageHandler old = qInstallMessageHandler(record);
        KVL_WARNING("control", "HY1234") << "bad CRC in message " << QStringLiteral("µPa");
        KVL_INFO("ftp") << "Connected to FTP server successfully.";
        KVL_DEBUG("wavlog") << "not shown by default";
        QLoggingCategory::setFilterRules(QStringLiteral("kvl.wavlog.debug=true\nkvl.speclog.warning=false"));
        KVL_DEBUG("wavlog") << "debug";
        KVL_CRITICAL("contract") << "broken";
        KVL_WARNING("speclog") << "filtered out";
        QLoggingCategory::setFilterRules(QString());
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // record() installed.
        qInstallMessageHandler(old);
        KvlLog::setHandler({});

        // Six lines were logged. The first debug line and the speclog warning were filtered out,
        // which leaves four.
        QCOMPARE(g_seen.size(), 4);
        QCOMPARE(g_seen[0].type, QtWarningMsg);
        QCOMPARE(g_seen[0].category, QStringLiteral("kvl.control"));
        // The second macro argument becomes the bracketed prefix.
        QCOMPARE(g_seen[0].text, QStringLiteral("[HY1234] bad CRC in message µPa"));
        QCOMPARE(g_seen[1].type, QtInfoMsg);
        QCOMPARE(g_seen[1].category, QStringLiteral("kvl.ftp"));
        QCOMPARE(g_seen[2].type, QtDebugMsg);
        QCOMPARE(g_seen[2].text, QStringLiteral("debug"));
        QCOMPARE(g_seen[3].type, QtCriticalMsg);
        QCOMPARE(g_seen[3].category, QStringLiteral("kvl.contract"));
    }
};

QTEST_GUILESS_MAIN(TestLogCategories)
#include "tst_logcategories.moc"
