#include "app/chart/CSpectrScrollBar.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionSlider>

#include "app/common/GuiFunctions.h"
#include "plots/KvlFrameClock.h"

CSpectrScrollBar::CSpectrScrollBar(QWidget *parent)
    : QScrollBar(parent)
{
    resetRange();
    setSpinBox(new QDoubleSpinBox(parentWidget()));
    connectSpinBox();
}

CSpectrScrollBar::CSpectrScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    resetRange();
    setSpinBox(new QDoubleSpinBox(parentWidget()));
    connectSpinBox();
}

CSpectrScrollBar::~CSpectrScrollBar()
{
    if (m_spinBox)
        m_spinBox->deleteLater();
}

void CSpectrScrollBar::connectSpinBox()
{
    // Each side sets the other only when it differs, so a change never comes back as an echo.
    connect(this, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_spinBox)
            return;
        const double seconds = (maximum() - value) * m_step;
        if (m_spinBox->value() != seconds)
            m_spinBox->setValue(seconds);
    });
    connect(m_spinBox, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        const int value = int(maximum() - seconds / m_step + 0.4999);
        if (this->value() != value)
            setValue(value);
    });
}

void CSpectrScrollBar::setStep(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return;
    applyGrowth();
    m_step = seconds;
    if (m_spinBox)
        m_spinBox->setSingleStep(seconds);
}

void CSpectrScrollBar::resetRanges()
{
    m_laterCount = -1;
    m_laterBeyond = false;
    setMinimum(0);
    setMaximum(0);
    if (m_spinBox) {
        m_spinBox->setMinimum(0.0);
        m_spinBox->setMaximum(0.0);
        if (m_origin < 0.0)
            m_origin = m_spinBox->maximum();
    }
    setSingleStep(1);
    m_origin = 0.0;
}

void CSpectrScrollBar::resetRange()
{
    resetRanges();
    setInvertedAppearance(true);
    setInvertedControls(false);
}

void CSpectrScrollBar::setRangeMinimum(double minimum)
{
    applyGrowth();
    setMinimum(int(minimum));
    if (m_spinBox)
        m_spinBox->setMinimum(minimum * m_step);
}

void CSpectrScrollBar::setRangeMaximum(double maximum, bool spinBoxToo)
{
    applyGrowth();
    setMaximum(int(maximum));
    if (spinBoxToo && m_spinBox) {
        m_spinBox->setMaximum(maximum * m_step);
        if (m_origin < 0.0)
            m_origin = m_spinBox->maximum();
    }
}

void CSpectrScrollBar::growRange(int count, bool follow)
{
    applyGrowth();
    const double seconds = count * m_step;
    if (maximum() < count) {
        if (seconds <= kMaxSeconds) {
            setRangeMaximum(count, follow);
            if (follow && m_spinBox)
                m_spinBox->setValue(seconds);
        } else if (follow && m_spinBox) {
            m_spinBox->setValue(kMaxSeconds);
        }
    } else if (seconds > kMaxSeconds && follow && m_spinBox) {
        m_spinBox->setValue(kMaxSeconds);
    }
}

void CSpectrScrollBar::growRangeLater(int count)
{
    if (count * m_step <= kMaxSeconds)
        m_laterCount = std::max(m_laterCount, count);
    else
        m_laterBeyond = true;
    if (!m_laterQueued) {
        m_laterQueued = true;
        KvlFrameClock::instance()->requestCall(this, [this] {
            m_laterQueued = false;
            applyGrowth();
        });
    }
}

void CSpectrScrollBar::applyGrowth()
{
    // One by one, the largest count within 7200 s sets the ranges and puts the spin box at their end, and
    // a count beyond them puts it at the end of the ranges it finds: in either order the spin box ends at
    // the end of the largest range. The calls in between change nothing the last ones do not set again.
    const int count = std::exchange(m_laterCount, -1);
    const bool beyond = std::exchange(m_laterBeyond, false);
    if (count >= 0)
        growRange(count, true);
    if (beyond && m_spinBox)
        m_spinBox->setValue(kMaxSeconds);
}

QSize CSpectrScrollBar::spinBoxSize(int screenWidth, int barHeight)
{
    return QSize(std::max(90, int(screenWidth * 0.04)), std::max(26, int(barHeight * 0.7)));
}

void CSpectrScrollBar::setSpinBox(QDoubleSpinBox *spinBox)
{
    m_spinBox = spinBox;
    resetRanges();
    if (m_spinBox)
        m_spinBox->setFixedSize(spinBoxSize(screenSize.width(), height()));
}

int CSpectrScrollBar::stepsFromStart() const
{
    return maximum() - value();
}

double CSpectrScrollBar::spinValue() const
{
    return m_spinBox ? m_spinBox->value() : 0.0;
}

double CSpectrScrollBar::spinMaximum() const
{
    return m_spinBox ? m_spinBox->maximum() : 0.0;
}

void CSpectrScrollBar::resetOrigin(bool paused)
{
    applyGrowth();
    if (!m_spinBox) {
        m_origin = 0.0;
        return;
    }
    const double top = m_spinBox->maximum();
    m_origin = paused && top > 0.0 ? -top : top;
}

double CSpectrScrollBar::scrollTime(double latest) const
{
    const double top = spinMaximum();
    const double position = spinValue() - m_origin;
    return latest > top ? position + (latest - top) : position;
}

void CSpectrScrollBar::setVisible(bool visible)
{
    QScrollBar::setVisible(visible);
    if (m_spinBox)
        m_spinBox->setVisible(visible);
}

bool CSpectrScrollBar::Look::sameButHandle(const Look &other) const
{
    // The handle and the two pages beside it move together; the rest must stand.
    return std::equal(parts.begin() + kFixedParts, parts.end(), other.parts.begin() + kFixedParts)
           && atMinimum == other.atMinimum && atMaximum == other.atMaximum && empty == other.empty
           && state == other.state;
}

CSpectrScrollBar::Look CSpectrScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    // In the order of the parts' indices.
    const QStyle::SubControl parts[]
        = {QStyle::SC_ScrollBarSlider,  QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage,
           QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarGroove};
    for (std::size_t i = 0; i < look.parts.size(); ++i)
        look.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
    look.atMinimum = option.sliderValue == option.minimum || option.sliderPosition == option.minimum;
    look.atMaximum = option.sliderValue == option.maximum || option.sliderPosition == option.maximum;
    look.empty = option.minimum == option.maximum;
    look.state = option.state;
    return look;
}

void CSpectrScrollBar::sliderChange(SliderChange change)
{
    // The bar on screen shows the look of its last paint (a pending paint shows the look then): the pixels
    // that differ from it lie where the parts that moved were and are. When only the handle moved (the
    // pages beside it are the groove's pixels), that is where the handle was and is: while the data grows
    // in the first minutes it shrinks a little with each record, and the rest of the bar (and of the page
    // under it) need not be painted again.
    const bool rangeOrValue = change == SliderRangeChange || change == SliderValueChange;
    if (rangeOrValue && m_painted) {
        const Look now = look();
        if (*m_painted == now)
            return;
        if (now.sameButHandle(*m_painted)) {
            // A style draws the handle's outline or shadow a pixel or two beyond its rectangle.
            constexpr int kMargin = 4;
            update((m_painted->parts[kHandle] | now.parts[kHandle])
                       .adjusted(-kMargin, -kMargin, kMargin, kMargin)
                   & rect());
            return;
        }
    }
    QScrollBar::sliderChange(change);
}

void CSpectrScrollBar::mousePressEvent(QMouseEvent *event)
{
    QScrollBar::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    m_pressed
        = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, event->position().toPoint(), this);
    update();
}

void CSpectrScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    QScrollBar::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = QStyle::SC_None;
    update();
}

void CSpectrScrollBar::changeEvent(QEvent *event)
{
    // A bar disabled while pressed does not hear the button come up.
    if (event->type() == QEvent::EnabledChange)
        m_pressed = QStyle::SC_None;
    QScrollBar::changeEvent(event);
}

void CSpectrScrollBar::hideEvent(QHideEvent *event)
{
    m_pressed = QStyle::SC_None;
    QScrollBar::hideEvent(event);
}

CSpectrScrollBar::Colours CSpectrScrollBar::colours(const QPalette &palette, bool enabled)
{
    // The shades the desktop style gives a scroll bar, without its gradients: starting a gradient fill
    // hands work to Qt's thread pool, which cost the GUI thread more than the rest of the bar while the
    // handle changes every frame.
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QColor button = palette.color(group, QPalette::Button);
    Colours c;
    c.groove = button.darker(106);
    c.handle = button.lighter(104);
    c.pressed = button.darker(104);
    c.outline = palette.color(group, QPalette::Window).darker(140);
    c.pressedOutline = palette.color(group, QPalette::Highlight).darker(125);
    c.arrow = palette.color(group, QPalette::ButtonText);
    return c;
}

void CSpectrScrollBar::paintEvent(QPaintEvent *)
{
    m_painted = look();
    QStyleOptionSlider option;
    initStyleOption(&option);
    const Colours c = colours(option.palette, isEnabled());
    auto part = [&](QStyle::SubControl sc) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, sc, this);
    };
    QPainter painter(this);
    painter.fillRect(rect(), c.groove);
    const bool horizontal = orientation() == Qt::Horizontal;
    // A button: a flat face inside a one-pixel outline; pressed, darker inside the highlight's outline.
    auto button = [&](const QRect &r, bool pressed) {
        if (r.width() < 2 || r.height() < 2)
            return;
        painter.fillRect(r, pressed ? c.pressedOutline : c.outline);
        painter.fillRect(r.adjusted(1, 1, -1, -1), pressed ? c.pressed : c.handle);
    };
    const QPoint middle = rect().center();
    auto arrow = [&](QStyle::SubControl sc) {
        const QRect r = part(sc);
        button(r, m_pressed == sc);
        const int half = std::max(2, std::min(r.width(), r.height()) / 5);
        const QPoint m = r.center();
        QPolygon triangle;
        // Each arrow points away from the bar's middle, whichever end the style puts it at.
        if (horizontal) {
            const int tip = m.x() < middle.x() ? -half : half;
            triangle << QPoint(m.x() + tip, m.y()) << QPoint(m.x() - tip, m.y() - 2 * half)
                     << QPoint(m.x() - tip, m.y() + 2 * half);
        } else {
            const int tip = m.y() < middle.y() ? -half : half;
            triangle << QPoint(m.x(), m.y() + tip) << QPoint(m.x() - 2 * half, m.y() - tip)
                     << QPoint(m.x() + 2 * half, m.y() - tip);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.arrow);
        painter.drawPolygon(triangle);
    };
    arrow(QStyle::SC_ScrollBarSubLine);
    arrow(QStyle::SC_ScrollBarAddLine);
    button(m_painted->parts[kHandle], isSliderDown() || m_pressed == QStyle::SC_ScrollBarSlider);
}
