#pragma once

#include <QApplication>
#include <QTest>

#include "qtgui/widgets/KvlIpEdit.h"

// The first-octet rule of the network forms, as a table: the octet typed, the mask the form then holds
// (the kept mask for a refused octet) and whether it was refused. Columns "first", "mask", "refused".
namespace FirstOctetCases {

inline void addRows(const QString &keptMask)
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("refused");
    QTest::newRow("10") << QStringLiteral("10") << QStringLiteral("255.0.0.0") << false;
    QTest::newRow("172") << QStringLiteral("172") << QStringLiteral("255.255.0.0") << false;
    QTest::newRow("192") << QStringLiteral("192") << QStringLiteral("255.255.255.0") << false;
    QTest::newRow("223") << QStringLiteral("223") << QStringLiteral("255.255.255.0") << false;
    QTest::newRow("127") << QStringLiteral("127") << keptMask << true;
    QTest::newRow("0") << QStringLiteral("0") << keptMask << true;
    QTest::newRow("224") << QStringLiteral("224") << keptMask << true;
}

// Types the octet into the edit's first field and leaves it with Tab, as a user does. The edit's window
// must be active.
inline void type(KvlIpEdit *edit, const QString &first)
{
    edit->setOctetFocus(KvlIpOctetFirst);
    QTest::keyClicks(QApplication::focusWidget(), first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
}

} // namespace FirstOctetCases
