#pragma once

#include <QList>
#include <QMap>
#include <QtGlobal>

#include <memory>

#include "hyiface/device/HylDeviceId.h"

class QDialog;
class QWidget;
class HylStreamAdapter;
class TarnJobController;

// The sensors plug-in's only entry point, shared by the program (which resolves it by name through
// QLibrary) and the plug-in (which defines it). The arguments are C++ class types, so program and plug-in
// must come from the same build: same compiler, same Qt.
//
// devices: the job's channel devices, in channel order; streamers: the job controller's sensor stream
// adapters (stream type 3), read only while the dialog is built; controller: kept by the dialog for its
// whole life. The caller owns the returned dialog and must not unload the library while it exists.
using CreateDlgSensorsFn
    = QDialog *(*)(const QList<HylDeviceId> *devices, QMap<HylDeviceId, HylStreamAdapter *> *streamers,
                   std::shared_ptr<TarnJobController> controller, QWidget *parent);

// The symbol's plain name, as the program resolves it.
inline constexpr char kCreateDlgSensorsSymbol[] = "createDlgSensors";

extern "C" Q_DECL_EXPORT QDialog *createDlgSensors(const QList<HylDeviceId> *devices,
                                                   QMap<HylDeviceId, HylStreamAdapter *> *streamers,
                                                   std::shared_ptr<TarnJobController> controller,
                                                   QWidget *parent);
