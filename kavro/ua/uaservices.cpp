// The network code's table of services from above.
#include "kavro/ua/uaservices.h"

UAServices g_uaServices = {nullptr, nullptr, nullptr};

void uaservices_reset() { g_uaServices = UAServices{nullptr, nullptr, nullptr}; }
