/*
 * Builds the splitter either from an id or for a page, and leaves resizing entirely to QSplitter.
 */
#include "app/chart/CChartSplitter.h"

#include "app/chart/CFormChart.h"

CChartSplitter::CChartSplitter(int splitterId, QWidget *parent)
    : QSplitter(parent)
    , m_splitterId(splitterId)
{}

CChartSplitter::CChartSplitter(CFormChart *page)
    : QSplitter(page)
    , m_page(page)
{}

void CChartSplitter::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
}
