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

} // namespace ColorScheme
