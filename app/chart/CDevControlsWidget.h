#pragma once

#include <QList>
#include <QWidget>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

class CFormChart;
class QPushButton;

// The Charts page's column of per-device buttons. The buttons are its children; the list only refers to
// them.
class TARN2APP_EXPORT CDevControlsWidget : public QWidget
{
    Q_OBJECT
public:
    CDevControlsWidget(QWidget *parent, CFormChart *page);

signals:
    void signalContrDevBtn(HylDeviceId devId, bool isChecked);

private:
    QList<HylDeviceId> m_devices;
    QList<QPushButton *> m_buttons;
    [[maybe_unused]] CFormChart *m_page = nullptr; // not owned
};
