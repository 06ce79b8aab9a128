#pragma once

#include <QLayout>
#include <QLayoutItem>
#include <QList>
#include <QVariant>
#include <QWidget>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"

// What the Charts page's two per-device panels share: the device each entry stands for, and emptying.
namespace DevicePanelParts {

inline constexpr char kDevIdProperty[] = "DevId";

// One entry per channel device of a job, an array device's members in place of the array device.
inline QList<HylDeviceId> entryDevices(const QList<HylDeviceId> &channels)
{
    QList<HylDeviceId> entries;
    for (const HylDeviceId &id : channels)
        for (const HylDeviceId &device : id.membersOrSelf())
            entries.append(device);
    return entries;
}

inline void setEntryDevice(QWidget *entry, const HylDeviceId &devId)
{
    entry->setProperty(kDevIdProperty, QVariant::fromValue(devId));
}

inline HylDeviceId entryDevice(const QWidget *entry)
{
    return entry->property(kDevIdProperty).value<HylDeviceId>();
}

// Every layout item taken out and deleted, every child widget deleted later.
inline void clearEntries(QWidget *panel)
{
    if (QLayout *layout = panel->layout()) {
        while (QLayoutItem *item = layout->takeAt(0))
            delete item;
    }
    const QList<QWidget *> children = panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        child->hide();
        child->deleteLater();
    }
}

} // namespace DevicePanelParts
