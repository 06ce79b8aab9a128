#include "app/chart/CDevValuesWidget.h"

CDevValuesWidget::CDevValuesWidget(QWidget *parent, CFormChart *page)
    : QWidget(parent)
    , m_page(page)
{}
