#pragma once

#include <QList>
#include <QWidget>

#include <memory>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

class CFormChart;
class QLayout;
class QPushButton;
class TarnJob;

// The Charts page's column of per-device switches: one flat check button per device of the current job
// (one per member of an array device); a checked button hides its device's charts, and one device always
// stays shown. Rebuilt whenever the chart model has built its charts. The buttons are its children; the
// list only refers to them. GUI thread.
class TARN2APP_EXPORT CDevControlsWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kButtonRowHeight = 58;

    CDevControlsWidget(QWidget *parent, CFormChart *form);

    void refill();
    // Takes every button out; with collapse the panel is also folded away and its expand button hidden.
    void clearPanel(bool collapse);
    void addDeviceButton(const HylDeviceId &devId, QLayout *layout, const std::shared_ptr<TarnJob> &job);
    void handleDeviceButton(QPushButton *button, bool checked);

    const QList<HylDeviceId> &devIds() const { return m_devIds; }
    const QList<QPushButton *> &buttons() const { return m_buttons; }

signals:
    void signalContrDevBtn(HylDeviceId devId, bool isChecked);

private:
    QList<HylDeviceId> m_devIds;
    QList<QPushButton *> m_buttons;
    CFormChart *m_form = nullptr; // not owned
};
