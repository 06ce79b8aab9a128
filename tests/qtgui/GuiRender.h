#pragma once

// The render helper lives in tests/support, shared by every GUI test folder.
#include "support/GuiRender.h"
