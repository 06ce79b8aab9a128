#pragma once

#include <QDialog>
#include <QString>

#include "kvlqtgui_export.h"

class QDialogButtonBox;
class QLabel;

// The program's about box: frameless, modal and of a fixed size (half the first screen's height wide,
// three eighths high) over the background picture ":/res/KvlQtCommon/img/aboutbox_bg.png", with the
// application name, version, build time, a notice and a link to the maker's web site, and one Ok button.
class KVLQTGUI_EXPORT KvlAboutBox : public QDialog
{
public:
    KvlAboutBox(const QString &appName, const QString &version, const QString &buildTime);

private:
    QDialogButtonBox *m_buttonBox;
    QLabel *m_appLabel;
    QLabel *m_verLabel;
    QLabel *m_linkLabel;
    QLabel *m_copyrightLabel;
    QLabel *m_timeLabel;
};
