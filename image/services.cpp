// The image library's services table.
#include "image/services.h"

KAVRO_SERVICES_DEFINE(image, ImageServices, IMAGE_SERVICES_SLOTS)
