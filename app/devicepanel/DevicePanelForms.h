#pragma once

// The Designer forms of the device panel's pages. A page class creates its form with new, calls setupUi
// on itself and connects every control explicitly afterwards: no slot follows the by-name pattern.
// The forms hold no state and make no connection of their own.
#include "ui_cformdevepoch.h"
#include "ui_cformdevicedatalog.h"
#include "ui_cformdeviceinfo.h"
#include "ui_cformdevicelink.h"
#include "ui_cformdevicesettings.h"
#include "ui_cformdevicesetup.h"
#include "ui_cformdevicespecial.h"
#include "ui_cformretrievedata.h"
