#pragma once

#include <QList>
#include <QWidget>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

class CFormChart;
class QLabel;
class QLayout;

// The Charts page's column of per-device value labels: each device's (each array member's) total signal
// power, as the chart model reports it. The labels are children of the widget. GUI thread.
class TARN2APP_EXPORT CDevValuesWidget : public QWidget
{
    Q_OBJECT
public:
    CDevValuesWidget(QWidget *parent, CFormChart *form);

    void refill();
    void clearPanel();
    void addDeviceLabel(const HylDeviceId &devId, QLayout *layout);
    // Labels without a value, for display modes that show no spectrum levels.
    void resetValues();

    const QList<HylDeviceId> &devIds() const { return m_devIds; }
    const QList<QLabel *> &labels() const { return m_buttons; }

public slots:
    void setDeviceValue(HylDeviceId devId, double value);

private:
    QList<HylDeviceId> m_devIds;
    QList<QLabel *> m_buttons;
    CFormChart *m_form = nullptr; // not owned
};
