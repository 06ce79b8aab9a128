// Stand-in for the sensors plug-in, loaded by the main window's tests as the program loads the real one.
// Its dialog records what the factory was handed: the address and a copy of the device list, the number of
// sensor adapters and whether the job controller came along. Built a second time without the factory.
#include <QDialog>
#include <QStringList>
#include <QVariant>

#include "plugins/sensors/KvlSensorsPlugin.h"

#ifndef KVL_STUB_WITHOUT_FACTORY
QDialog *createDlgSensors(const QList<HylDeviceId> *devices, QMap<HylDeviceId, HylStreamAdapter *> *streamers,
                          std::shared_ptr<TarnJobController> controller, QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("sensorsStub"));
    QStringList names;
    for (const HylDeviceId &id : *devices)
        names << QString::fromStdString(id.friendlyName());
    dialog->setProperty("devicesAddress", QVariant::fromValue(quintptr(devices)));
    dialog->setProperty("devices", names);
    dialog->setProperty("streamers", streamers ? int(streamers->size()) : -1);
    dialog->setProperty("hasController", bool(controller));
    return dialog;
}
#endif

// Something to export when the factory is left out.
extern "C" Q_DECL_EXPORT int kvlSensorsStubKind()
{
#ifdef KVL_STUB_WITHOUT_FACTORY
    return 0;
#else
    return 1;
#endif
}
