#pragma once

#include <QList>
#include <QWidget>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

class CDlgEpochMes;
class QPushButton;

// The device button column of the epoch-message monitor: one flat, checkable button per working device
// (an array device gives one per member). A pressed button hides that device's panel; the last button
// that is not pressed cannot be pressed, so one panel always stays in view. GUI thread only.
class TARN2APP_EXPORT CDevContrMesWdg : public QWidget
{
    Q_OBJECT
public:
    CDevContrMesWdg(QWidget *parent, CDlgEpochMes *dlg);

    // Builds the buttons anew for the monitor's work job, unless its channel devices are the ones the
    // buttons were built for. Fewer than two working devices hide the column.
    void refill();
    const QList<QPushButton *> &buttons() const { return m_buttons; }

signals:
    // isChecked: show the device's panel.
    void signalContrDevBtn(HylDeviceId devId, bool isChecked);

private:
    void clearPanel();
    void addDeviceButton(const HylDeviceId &devId);
    void handleDeviceButton(QPushButton *button, bool checked);

    QList<HylDeviceId> m_devIds;
    QList<QPushButton *> m_buttons;
    CDlgEpochMes *m_dlg = nullptr;
};
