#pragma once

#include <QWidget>

#include "kvlqtgui_export.h"

namespace Ui {
class KvlDutyCyclePane;
}

// Edits the duty cycle of a recording: cycle time and active time, each 0 to 99 min. GUI thread only.
class KVLQTGUI_EXPORT KvlDutyCyclePane : public QWidget
{
    Q_OBJECT

public:
    explicit KvlDutyCyclePane(QWidget *parent = nullptr);
    ~KvlDutyCyclePane() override;

    int period() const;
    void setPeriod(unsigned int minutes);
    int activeTime() const;
    void setActiveTime(unsigned int minutes);

private:
    Ui::KvlDutyCyclePane *m_ui;
};
