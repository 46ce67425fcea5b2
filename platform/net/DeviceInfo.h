#pragma once

// The device's facts moved to the foundation (the screen and the kits read them without the network).
#include "platform/foundation/DeviceInfo.h"
