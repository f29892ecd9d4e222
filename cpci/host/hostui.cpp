// The UI toolkit's services for the host-side widgets: empty until it starts.
#include "cpci/host/hostui.h"

HostUiServices g_hostUiServices = {};
