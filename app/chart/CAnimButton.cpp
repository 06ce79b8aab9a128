#include "app/chart/CAnimButton.h"

CAnimButton::CAnimButton(QWidget *parent)
    : QPushButton(parent)
{}

void CAnimButton::currentLoopChanged(int currentLoop)
{
    Q_UNUSED(currentLoop);
}
