#pragma once

#include <optional>

#include "tarn2app_export.h"

// Whether the desktop asks for a dark look. Qt 6.4 does not report the platform's colour scheme, so it
// is read from the application palette: dark when the window colour is darker than the window text.
// An override (set by tests, or TARN2_COLOR_SCHEME=dark|light in the environment) comes first.
namespace ColorScheme {

TARN2APP_EXPORT bool isDark();
// nullopt: decide from the palette (and the environment) again.
TARN2APP_EXPORT void setOverride(std::optional<bool> dark);
// Makes the application palette agree with the look chosen: a dark look forced on a light desktop gets
// the dark palette, a light look forced on a dark desktop the style's own light palette, so that the
// style sheet's colours never meet text of the other look. Nothing changes when the desktop's palette
// already agrees. Called by the program once, after the application object exists.
TARN2APP_EXPORT void applyPalette();

} // namespace ColorScheme
