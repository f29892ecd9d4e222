// Fuzzes the translation of quest texts (variables, item counts, names,
// links and icons in markup that comes from scripts and the server): any
// UTF-8 text is translated for a quest that exists, with statics to read,
// and for one that does not, with an item-count program listening.
#include <cstring>
#include <string>

#include "cpci/threads/monitor.h"
#include "config/gameconfig.h"
#include "framework/global.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/quest/quest.h"
#include "vm/syscall.h"
#include "syscalls/syscall_calls.h"
#include "syscalls/syscalls.h"
#include "vm/uivm.h"
#include "lib/hashtable.h"
#include "lib/string.h"
#include "tools/etfasm.h"

namespace {

_bytearr* image_of(const char* text) {
    const std::vector<uint8_t> raw = etf_assemble_image(text);
    _bytearr* image = bytearr_create(static_cast<int>(raw.size()));
    if (image)
        std::memcpy(image->data, raw.data(), raw.size());
    return image;
}

// A quest with four statics, and a world program that answers item counts.
const char* kQuest = "module \"q\" statics 4 stack 64\nfunc init args 0 locals 0\n"
                     "PUSH_INT 7\nSTORE_STATIC 2\nRETURN\nend\n";
const char* kWorld = "module \"w\" stack 64\nexport \"QuestGetItemCount\" @count\n"
                     "func init args 0 locals 0\nRETURN\nend\n"
                     "func count args 1 locals 0\nPUSH_INT 300\nPUSH_LOCAL 0\nADD\nRETURN_VALUE\nend\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 14))
        return 0;
    uivm_init_runtime_environment();
    uivm_set_instruction_budget(20000);
    UivmSyscallLibraries old = uivm_set_syscall_libraries({nullptr, nullptr, nullptr});
    syscalls_install();
    syscall_calls_install();
    GLOBAL = new CGlobal();
    GLOBAL->monitor = synchronized_create();
    GLOBAL->variables = hashtable_create(16);
    GLOBAL->emptyString = string_create4("");
    GAME_CONFIG = new GameConfig();
    _GTLManager* m = GTLM_create();

    _bytearr* quest = image_of(kQuest);
    Quest_addQuest(5, 0, nullptr, nullptr, quest);  // the list holds it
    object_free(reinterpret_cast<_object*>(quest));
    _bytearr* world = image_of(kWorld);
    _wstring* worldName = string_create4("game_world");
    GTLM_addUI(m, worldName, world, 0);
    object_free(reinterpret_cast<_object*>(worldName));
    object_free(reinterpret_cast<_object*>(world));

    _wstring* text = string_create3(reinterpret_cast<const char*>(data), 0, static_cast<int>(size), STRING_UTF8);
    for (int id : {5, 9}) {
        _wstring* out = text ? Quest_translateText(id, text) : nullptr;
        if (out)
            object_free(reinterpret_cast<_object*>(out));
    }
    if (text)
        object_free(reinterpret_cast<_object*>(text));

    Quest_clear();
    GTLM_free(m);
    delete GAME_CONFIG;
    GAME_CONFIG = nullptr;
    delete GLOBAL;
    GLOBAL = nullptr;
    syscall_calls_reset();
    syscalls_reset();
    uivm_set_syscall_libraries(old);
    uivm_free_runtime_environment();
    return 0;
}
