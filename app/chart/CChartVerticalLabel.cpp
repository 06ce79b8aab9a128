#include "app/chart/CChartVerticalLabel.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <functional>

namespace {

// The font, made smaller step by step down to 6 pixels, until what it draws is at most room wide.
QFont fittedFont(QFont font, int room, const std::function<int(const QFontMetrics &)> &width)
{
    constexpr int kSmallestPx = 6;
    int px = QFontInfo(font).pixelSize();
    while (width(QFontMetrics(font)) > room && px > kSmallestPx) {
        --px;
        font.setPixelSize(px);
    }
    return font;
}

} // namespace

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
    // A few pixels are left free at both ends, so that neighbouring captions never touch.
    const int room = r.width() - 6;
    if (m_devColors.size() < 2) {
        // A caption longer than its plot is high (many plots on a small screen) is drawn smaller, then
        // shortened with an ellipsis, rather than cut at both ends.
        const auto textWidth = [this](const QFontMetrics &m) {
            return m.horizontalAdvance(text());
        };
        painter.setFont(fittedFont(bold, room, textWidth));
        painter.drawText(r, int(alignment()), painter.fontMetrics().elidedText(text(), Qt::ElideRight, room));
        return;
    }
    // The run of serial-number boxes, each 5 px wider than its number and 5 px from the next, centred;
    // drawn smaller when it would not fit.
    auto runWidth = [this](const QFontMetrics &m) {
        int run = -5;
        for (const auto &entry : m_devColors)
            run += m.horizontalAdvance(QString::number(entry.first.serialNo())) + 10;
        return run;
    };
    painter.setFont(fittedFont(bold, room, runWidth));
    const QFontMetrics metrics = painter.fontMetrics();
    const int side = std::min(r.width(), r.height());
    int left = (r.left() + r.right()) / 2 - runWidth(metrics) / 2;
    for (const auto &[devId, colour] : m_devColors) {
        const QString serial = QString::number(devId.serialNo());
        const int w = metrics.horizontalAdvance(serial);
        const QRect box(left, r.top(), w + 5, side);
        painter.fillRect(box, colour);
        painter.drawText(box, int(alignment()), serial);
        left += w + 10;
    }
}
