// Vector4 constants.
#include "particles/maths/Vector4.h"

const Vector4 Vector4::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
