/*
 * Runs a looping colour fade on the button, one loop per second, and writes the loop number into
 * its text. Starting creates the effect and the animation if they do not exist. The end of the
 * last loop, or a direct call, stops the run and discards both, so the next start builds them
 * anew.
 */
#include "app/chart/CAnimButton.h"

#include <QGraphicsColorizeEffect>
#include <QPropertyAnimation>

#include <algorithm>
#include <climits>

CAnimButton::CAnimButton(QWidget *parent)
    : QPushButton(parent)
    , m_uncheckedText(tr("Start Cal"))
    , m_checkedText(tr("Stop Cal"))
{}

CAnimButton::~CAnimButton()
{
    // The animation has no parent: it would outlive the button.
    delete m_animation.data();
}

void CAnimButton::startAnimation()
{
    if (!m_effect) {
        m_effect = new QGraphicsColorizeEffect(this);
        setGraphicsEffect(m_effect);
    }
    if (!m_animation)
        m_animation = new QPropertyAnimation(m_effect, "color");
    m_animation->setDuration(kLoopMs);
    m_animation->setStartValue(QColor(161, 65, 0));
    m_animation->setEndValue(QColor(0, 0, 128));
    // The whole run must fit the animation's millisecond count.
    m_animation->setLoopCount(std::clamp(m_loopCount, 0, INT_MAX / kLoopMs));
    // Starting again during a run must not connect the slots twice.
    connect(m_animation, &QPropertyAnimation::finished, this, &CAnimButton::stopAnimation,
            Qt::UniqueConnection);
    connect(m_animation, &QPropertyAnimation::currentLoopChanged, this, &CAnimButton::currentLoopChanged,
            Qt::UniqueConnection);
    m_animation->start(QAbstractAnimation::KeepWhenStopped);
    setMinimumWidth(kAnimatedMinWidth);
}

void CAnimButton::stopAnimation()
{
    setMinimumWidth(kIdleMinWidth);
    if (m_animation) {
        // Disconnected first, so that stopping cannot call back into this method. Deletion is
        // deferred because the call may come from the animation's own finished signal.
        m_animation->disconnect(this);
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    if (m_effect) {
        // Taking the effect off the button deletes it.
        setGraphicsEffect(nullptr);
        m_effect = nullptr;
    }
}

// Loops count from 0 and the signal comes only on a change, so a run of 10 loops shows 1 to 9.
void CAnimButton::currentLoopChanged(int currentLoop)
{
    if (isChecked())
        setText(m_checkedText + QStringLiteral(": ") + QString::number(currentLoop) + QStringLiteral(" sec"));
    else
        setText(m_uncheckedText);
}
