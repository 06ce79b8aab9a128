#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>

#include "tarn2app_export.h"

#include <QGraphicsColorizeEffect>
#include <QPropertyAnimation>

// The Charts page's ambient-filter calibration button. While a calibration runs its colour fades from
// orange-brown to dark blue once a second, and its text counts the seconds ("Stop Cal: 3 sec").
// Made by the page's Designer form, so it takes its parent only. GUI thread.
class TARN2APP_EXPORT CAnimButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kLoopMs = 1000;
    static constexpr int kAnimatedMinWidth = 100;
    static constexpr int kIdleMinWidth = 85;

    explicit CAnimButton(QWidget *parent = nullptr);
    ~CAnimButton() override;

    // Seconds of the next animation: one colour loop per second.
    void setLoopCount(int loops) { m_loopCount = loops; }
    int loopCount() const { return m_loopCount; }
    void startAnimation();
    void stopAnimation();
    QGraphicsColorizeEffect *effect() const { return m_effect; }
    QPropertyAnimation *animation() const { return m_animation; }

public slots:
    // One step of the running animation.
    void currentLoopChanged(int currentLoop);

private:
    QPointer<QGraphicsColorizeEffect> m_effect;
    QPointer<QPropertyAnimation> m_animation;
    int m_loopCount = 10;
    const QString m_uncheckedText;
    const QString m_checkedText;
};
