#pragma once

#include <QMap>
#include <QString>

#include "tarn2app_export.h"

// Connection-help prompts of the Device Link page, by step: 0 while the discovered-devices table is
// empty, 1 while it holds devices and none is selected, 2 once one is selected, 3 instead of 2 when the
// current job is in array regime. Filled when the program loads, never changed; the texts are shown as
// they stand, untranslated.
TARN2APP_EXPORT extern const QMap<int, QString> linkHelpPrompts;
