#pragma once

#include <QList>
#include <QWidget>

#include <memory>

#include "hyiface/device/HylDeviceId.h"
#include "tarn2app_export.h"

class QPushButton;
class TarnJob;

// The device button column of the epoch-message monitor: one flat, checkable button per working device
// (an array device gives one per member). A pressed button hides that device's panel; the last button
// that is not pressed cannot be pressed, so one panel always stays in view. GUI thread only.
class TARN2APP_EXPORT CDevContrMesWdg : public QWidget
{
    Q_OBJECT
public:
    // Built for the monitor's work job (none: an empty column).
    CDevContrMesWdg(QWidget *parent, const std::shared_ptr<TarnJob> &job);

    // Builds the buttons anew for job, unless its channel devices are the ones the buttons were built
    // for. Fewer than two working devices hide the column.
    void refill(const std::shared_ptr<TarnJob> &job);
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
};
