// The scope guard the resource files share for the engine monitor of one key
// (early returns cannot leave it held).
#pragma once

#include "cpci/threads/monitor.h"

using MonitorScope = MonitorGuard;
