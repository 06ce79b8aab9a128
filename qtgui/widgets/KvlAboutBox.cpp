/*
 * Builds a fixed-size modal dialog whose whole area is one picture label, with the texts, the link
 * and the Ok button laid out on top of it. Everything happens in the constructor: the texts are
 * created as children of the dialog, then move into the picture label's layout, and that label
 * fills the dialog's own layout. The size is derived last, from the height of the first screen.
 */
#include "qtgui/widgets/KvlAboutBox.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The object name has to match the "#name" selector in the style sheet, or the colours and font do
// not apply.
QLabel *centredLabel(const QString &objectName, const QString &text, const QString &styleSheet,
                     QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(styleSheet);
    return label;
}

} // namespace

KvlAboutBox::KvlAboutBox(const QString &appName, const QString &version, const QString &buildTime)
    : QDialog(nullptr, Qt::FramelessWindowHint)
{
    resize(400, 300);
    setModal(true);

    m_appLabel = centredLabel(
        QStringLiteral("appLabel"), appName,
        QStringLiteral("QLabel#appLabel { color: rgb(230, 230, 230); font: bold 16px; }"), this);
    m_verLabel = centredLabel(
        QStringLiteral("verLabel"), version,
        QStringLiteral("QLabel#verLabel { color: rgb(217, 217, 217); font: bold 14px; }"), this);
    m_timeLabel = centredLabel(QStringLiteral("timeLabel"), QStringLiteral("Build: ") + buildTime,
                               QStringLiteral("QLabel#timeLabel { color: #fff4a8; font: bold 12px; }"), this);
    // The year comes from the system clock each time the box is built.
    m_copyrightLabel = centredLabel(
        QStringLiteral("copyrightLabel"),
        QStringLiteral("\u00A9 %1 Kelvane").arg(QDate::currentDate().toString(QStringLiteral("yyyy"))),
        QStringLiteral("QLabel#copyrightLabel { color: rgb(217, 217, 217); font: 12px; }"), this);
    m_linkLabel = centredLabel(
        QStringLiteral("linkLabel"),
        QStringLiteral("<a href=\"https://www.kelvane.com\" style=\"color: rgb(217, 217, 217);\">"
                       "www.kelvane.com</a>"),
        QStringLiteral("QLabel#linkLabel { color: rgb(217, 217, 217); }"), this);
    // Anchors take the palette's link colour, unreadable on the dark picture: the link carries its own.
    m_linkLabel->setTextFormat(Qt::RichText);
    m_linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                         | Qt::LinksAccessibleByKeyboard);
    m_linkLabel->setOpenExternalLinks(true);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    m_buttonBox->setCenterButtons(true);
    // Ok closes the dialog without accepting it, so exec() returns Rejected, as it does for
    // Escape.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::close);

    // The background label is parentless until the dialog's layout takes it.
    auto *background = new QLabel;
    background->setPixmap(QPixmap(QStringLiteral(":/res/KvlQtCommon/img/aboutbox_bg.png")));
    // Stretches the picture to the label's size, whatever its own proportions.
    background->setScaledContents(true);

    auto *content = new QVBoxLayout(background);
    // The stretch takes all spare height, which pushes the texts and the button to the bottom of
    // the picture.
    content->addStretch(1);
    content->addSpacing(12);
    for (QWidget *w : {static_cast<QWidget *>(m_appLabel), static_cast<QWidget *>(m_verLabel),
                       static_cast<QWidget *>(m_timeLabel), static_cast<QWidget *>(m_copyrightLabel),
                       static_cast<QWidget *>(m_linkLabel), static_cast<QWidget *>(m_buttonBox)})
        content->addWidget(w);

    auto *outer = new QVBoxLayout(this);
    // Without the zero margins a border of plain dialog would show around the picture.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);

    const QList<QScreen *> screens = QGuiApplication::screens();
    // With no screen reported, a height of 1080 is assumed, which gives a box of 540 by 405
    // pixels.
    const int screenHeight = screens.isEmpty() ? 1080 : screens.first()->geometry().height();
    background->setFixedSize(int(0.5 * screenHeight), int(0.375 * screenHeight));
    // Equal minimum and maximum sizes stop the user from resizing the dialog and replace the 400
    // by 300 set at the start.
    setMinimumSize(background->width(), background->height());
    setMaximumSize(background->width(), background->height());
}
