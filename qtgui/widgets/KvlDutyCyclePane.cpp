/*
 * Wraps a form with two spin boxes, the period and the active time of a duty cycle in minutes.
 */
#include "qtgui/widgets/KvlDutyCyclePane.h"

#include <algorithm>

#include "ui_kvldutycyclepane.h"

KvlDutyCyclePane::KvlDutyCyclePane(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::KvlDutyCyclePane)
{
    m_ui->setupUi(this);
}

KvlDutyCyclePane::~KvlDutyCyclePane()
{
    delete m_ui;
}

int KvlDutyCyclePane::period() const
{
    return m_ui->sbPeriod->value();
}

void KvlDutyCyclePane::setPeriod(unsigned int minutes)
{
    // Capping before the cast keeps huge values positive: 4294967295 becomes 99, not -1.
    m_ui->sbPeriod->setValue(int(std::min(minutes, 99u)));
}

int KvlDutyCyclePane::activeTime() const
{
    return m_ui->sbActiveTime->value();
}

void KvlDutyCyclePane::setActiveTime(unsigned int minutes)
{
    m_ui->sbActiveTime->setValue(int(std::min(minutes, 99u)));
}
