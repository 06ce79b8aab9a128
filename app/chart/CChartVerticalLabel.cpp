#include "app/chart/CChartVerticalLabel.h"

#include <QPainter>

CChartVerticalLabel::CChartVerticalLabel(const QString &text, QWidget *parent, bool vertical)
    : QLabel(text, parent)
    , m_vertical(vertical)
{}

QSize CChartVerticalLabel::sizeHint() const
{
    return QLabel::sizeHint().transposed();
}

QSize CChartVerticalLabel::minimumSizeHint() const
{
    return QLabel::minimumSizeHint().transposed();
}

void CChartVerticalLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r(0, 0, width(), height());
    if (m_vertical) {
        const QPoint c((width() - 1) / 2, (height() - 1) / 2);
        painter.translate(c);
        painter.rotate(90);
        painter.translate(-c);
        r = QRect((width() - 1) / 2 - height() / 2, (height() - 1) / 2 - width() / 2, height(), width());
    }
    QFont bold = painter.font();
    bold.setWeight(QFont::Bold);
    painter.setFont(bold);
    if (m_devColors.size() < 2) {
        painter.drawText(r, int(alignment()), text());
        return;
    }
    const int side = std::min(r.width(), r.height());
    const QFontMetrics metrics = painter.fontMetrics();
    const int run = metrics.horizontalAdvance(text());
    int left = (r.left() + r.right()) / 2 - run / 2;
    for (const auto &[devId, colour] : m_devColors) {
        const QString serial = QString::number(devId.serialNo());
        const int w = metrics.horizontalAdvance(serial);
        const QRect box(left, r.top(), w + 5, side);
        painter.fillRect(box, colour);
        painter.drawText(box, int(alignment()), serial);
        left += w + 10;
    }
}
