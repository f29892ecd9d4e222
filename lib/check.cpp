// The failure path of KAVRO_ASSERT and KAVRO_AUDIT.
#include "lib/check.h"

#include <cstdlib>

#include "lib/log.h"

void kavro_assert_failed(const char* condition, const char* file, int line) {
    KAVRO_LOGE("check failed: %s at %s:%d", condition, file, line);
    std::abort();
}
