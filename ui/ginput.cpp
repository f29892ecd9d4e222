// The abstract input's destructor.
#include "ui/ginput.h"

namespace UI {

GInput::~GInput() { count = kDestroying; }

}  // namespace UI
