#include "qtgui/widgets/SteadySizeBox.h"

#include <QEvent>
#include <QLayout>

SteadySizeBox *SteadySizeBox::wrap(QWidget *widget)
{
    QWidget *parent = widget ? widget->parentWidget() : nullptr;
    QLayout *layout = parent ? parent->layout() : nullptr;
    if (!layout)
        return nullptr;
    auto *box = new SteadySizeBox(widget);
    const bool hidden = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // The layout gives the box the widget's place and makes the box a child of the widget's parent.
    QLayoutItem *old = layout->replaceWidget(widget, box);
    if (!old) {
        delete box;
        return nullptr;
    }
    delete old;
    box->setObjectName(widget->objectName() + QStringLiteral("Box"));
    // Not hidden on purpose, the widget shows with the box, which the layout shows with the parent.
    widget->setParent(box);
    widget->move(0, 0);
    if (hidden)
        box->hide();
    widget->installEventFilter(box);
    box->takeHints();
    box->updateGeometry();
    return box;
}

SteadySizeBox::SteadySizeBox(QWidget *widget)
    : m_widget(widget)
{}

bool SteadySizeBox::takeHints()
{
    if (!m_widget)
        return false;
    const QSize hint = m_widget->sizeHint(), minimumHint = m_widget->minimumSizeHint();
    const QSize minimum = m_widget->minimumSize(), maximum = m_widget->maximumSize();
    const QSizePolicy policy = m_widget->sizePolicy();
    const bool changed = hint != m_hint || minimumHint != m_minimumHint || minimum != m_minimum
                         || maximum != m_maximum || policy != m_policy;
    m_hint = hint;
    m_minimumHint = minimumHint;
    m_policy = policy;
    if (minimum != m_minimum || maximum != m_maximum) {
        m_minimum = minimum;
        m_maximum = maximum;
        setMinimumSize(minimum);
        setMaximumSize(maximum);
    }
    if (sizePolicy() != policy)
        setSizePolicy(policy);
    return changed;
}

// The hints are the widget's own at the time they are asked: a widget changed while the box was hidden
// (before the window first shows, say) posts no request to the box, and the layout asks again when the
// box shows. What was handed on is kept, for telling a request of the same hints from a new one.
QSize SteadySizeBox::sizeHint() const
{
    if (m_widget)
        m_hint = m_widget->sizeHint();
    return m_hint;
}

QSize SteadySizeBox::minimumSizeHint() const
{
    if (m_widget)
        m_minimumHint = m_widget->minimumSizeHint();
    return m_minimumHint;
}

bool SteadySizeBox::hasHeightForWidth() const
{
    return m_widget && m_widget->hasHeightForWidth();
}

int SteadySizeBox::heightForWidth(int width) const
{
    return m_widget ? m_widget->heightForWidth(width) : -1;
}

bool SteadySizeBox::event(QEvent *event)
{
    // The widget's request for a new layout: passed on only when its hints changed. Limits and policy set
    // while the box was hidden are taken when it shows.
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) && takeHints())
        updateGeometry();
    return QWidget::event(event);
}

bool SteadySizeBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        if (event->type() == QEvent::ShowToParent && isHidden())
            show();
        else if (event->type() == QEvent::HideToParent && !isHidden())
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

void SteadySizeBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_widget)
        m_widget->setGeometry(rect());
}
