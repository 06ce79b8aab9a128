#pragma once

#include <functional>

#include "kvlqtgui_export.h"

class QMessageBox;
class QObject;

// Shows a message box that a controller's or a device's signal asked for, once the event loop is back
// and without a nested event loop of its own: the box is application-modal to the user, but whatever
// emitted the signal carries on at once, and may be gone by the time the user answers. answered runs
// with the box's result (the button pressed, or rejected when closed another way) while context lives;
// the box is deleted once closed, and with context when that goes first. GUI thread only.
KVLQTGUI_EXPORT void showBoxLater(QMessageBox *box, QObject *context,
                                  std::function<void(int result)> answered = {});
