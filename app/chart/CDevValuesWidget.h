#pragma once

#include <QList>
#include <QWidget>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

class CFormChart;
class QLabel;

// The Charts page's column of per-device value labels, children of the widget.
class TARN2APP_EXPORT CDevValuesWidget : public QWidget
{
    Q_OBJECT
public:
    CDevValuesWidget(QWidget *parent, CFormChart *page);

private:
    QList<HylDeviceId> m_devices;
    QList<QLabel *> m_labels;
    [[maybe_unused]] CFormChart *m_page = nullptr; // not owned
};
