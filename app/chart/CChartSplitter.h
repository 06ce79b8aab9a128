#pragma once

#include <QSplitter>

#include "tarn2app_export.h"

class CFormChart;

// The Charts page's splitter between the plot area, the tab widget and the settings bar. Owns nothing.
class TARN2APP_EXPORT CChartSplitter : public QSplitter
{
    Q_OBJECT
public:
    CChartSplitter(int splitterId, QWidget *parent);
    explicit CChartSplitter(CFormChart *page);

signals:
    void signalSetExpandBtns(bool isChecked);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    [[maybe_unused]] CFormChart *m_page = nullptr; // not owned
    [[maybe_unused]] int m_splitterId = 0;
};
