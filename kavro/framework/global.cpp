// The process object GLOBAL: what lives for the whole process, created at
// start-up by the entry bridge and deleted at shutdown.
#include "kavro/framework/global.h"

#include "cpci/timer.h"
#include "lib/string.h"

CGlobal* GLOBAL = nullptr;

namespace {

template <typename T>
void release(T*& field) {
    object_free(reinterpret_cast<_object*>(field));
    field = nullptr;
}

}  // namespace

CGlobal::CGlobal() {}

CGlobal::~CGlobal() {
    // The loop timer goes first: its thread runs loop steps that read the
    // variables and strings, so it is stopped and joined before they go.
    release(loopTimer);
    release(variables);
    release(emptyString);
    release(utf8Name);
    release(utf16beName);
    release(utf16leName);
    release(emptyString2);
    release(languageVarName);
}
