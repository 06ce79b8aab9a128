#pragma once

#include <QPushButton>

#include "tarn2app_export.h"

// The Charts page's ambient-filter calibration button, which the page animates while it calibrates.
// Made by the page's Designer form, so it takes its parent only.
class TARN2APP_EXPORT CAnimButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CAnimButton(QWidget *parent = nullptr);

public slots:
    // One step of the running animation.
    void currentLoopChanged(int currentLoop);
};
