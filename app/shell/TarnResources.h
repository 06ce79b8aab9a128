#pragma once

#include <QString>

#include "tarn2app_export.h"

// Registers the program's compiled-in resources (":/res/": style sheets and images). The library that
// holds them is static, so nothing registers them by itself: call this once before the first form or
// style sheet is made; later calls do nothing.
TARN2APP_EXPORT void initTarnResources();

// Resource path of the application style sheet of a colour theme (ColorThemeDark dark, otherwise light).
TARN2APP_EXPORT QString styleSheetPath(int theme);

// The style sheet of a colour theme as text (decoded as Latin-1), empty when it cannot be read.
TARN2APP_EXPORT QString loadStyleSheet(int theme);
