#include "app/chart/CDevControlsWidget.h"

CDevControlsWidget::CDevControlsWidget(QWidget *parent, CFormChart *page)
    : QWidget(parent)
    , m_page(page)
{}
