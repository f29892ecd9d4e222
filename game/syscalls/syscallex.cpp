// The game's block of script system calls.
#include "game/syscalls/syscallex.h"

#include <cstdint>

#include "game/syscalls/syscall_config_sprites.h"
#include "game/syscalls/syscall_outmap.h"
#include "game/syscalls/syscall_widgets.h"

// Routes a script call by number: syscall_outmap is asked first, then the widget calls, both with
// the number as given. Numbers neither takes fall through to the configuration and sprite range.
int syscall_ex(_uivm* vm, int number, void* arguments) {
    auto* words = static_cast<int32_t*>(arguments);
    if (syscall_outmap_serves(number))
        return syscall_outmap(vm, number, words);
    if (syscall_widgets_serves(number))
        return syscall_widgets(vm, number, words);
    // Only this last range ignores the high bits, so a declined 0x15001 is passed on as 0x5001.
    const int n = number & 0xFFFF;
    if (n >= 0x5001 && n <= 0x5233)
        return syscall_config_sprites(vm, n, words);
    return 0;
}
