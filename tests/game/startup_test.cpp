// The game's start-up over the real program manager: the first program,
// "zelbar_connection", is loaded as a UI program by initGame and runs in
// the loop's ticks; segments reach it through the game main object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpci/system/system.h"
#include "framework/gamemain.h"
#include "framework/gameservices.h"
#include "framework/global.h"
#include "jni/entry/gmain.h"
#include "kavro/programs/gtl.h"
#include "kavro/programs/gtlmanager.h"
#include "kavro/programs/gtlservices.h"
#include "vm/syscall.h"
#include "vm/uivm.h"
#include "lib/memory.h"
#include "lib/string.h"
#include "tools/etfasm.h"

namespace {

// Values passed to syscall 0x0700, in the order they ran. The test clears the list before each
// phase, so an expectation covers only that phase: {1, 3, 4} is one tick, {5} the shutdown.
std::vector<int> g_entries;
std::vector<std::string> g_asked;

int trace_library(_uivm*, int number, int32_t* a) {
    // The word each function pushes just before its SYSCALL arrives here as a[0].
    if (number == 0x0700)
        g_entries.push_back(a[0]);
    return 0;
}

_bytearr* find_first_program(_wstring* name) {
    char* c = string_to_char(name);
    // The name is recorded before it is compared, so a lookup that ends in null shows up in
    // g_asked too.
    g_asked.push_back(c ? c : "");
    Memory_Free(c);
    if (g_asked.back() != "zelbar_connection.etf")
        return nullptr;
    std::string text = "module \"zelbar_connection\" stack 64\n";
    // Seven functions, e0 to e6, each report their own index: e3 pushes 3, so its run appends 3 to
    // g_entries.
    for (int e = 0; e < 7; ++e)
        text += "func e" + std::to_string(e) + " args 0 locals 0\nPUSH_SHORT " + std::to_string(e) +
                "\nSYSCALL 0x0700 1 0\nRETURN\nend\n";
    std::vector<uint8_t> gz = etf_gzip(etf_assemble_image(text));
    _bytearr* b = bytearr_create(static_cast<int>(gz.size()));
    std::copy(gz.begin(), gz.end(), reinterpret_cast<uint8_t*>(b->data));
    return b;
}

TEST(Startup, TheFirstProgramIsLoadedAndRunsInTheTick) {
    engineclock_set(1000000);
    gameservices_reset();
    // The resource finder and the trace library must be in place before gmain_create, because
    // creation already looks the program up and runs entry 0.
    g_gameServices.res.findResource = find_first_program;
    UivmSyscallLibraries oldLibraries = uivm_set_syscall_libraries({nullptr, nullptr, trace_library});
    g_entries.clear();
    g_asked.clear();

    gmain_create(854, 480);
    _GTLManager* manager = GameMain::getGTLManagerNR();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(g_asked, std::vector<std::string>{"zelbar_connection.etf"});
    ASSERT_EQ(GTLM_count(manager), 1);
    _GTL* first = GTLM_getTopUIVM(manager);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, kGtlUI);
    EXPECT_EQ(g_entries, std::vector<int>{0});

    g_entries.clear();
    EXPECT_EQ(gmain_loop(), 1);
    EXPECT_EQ(g_entries, (std::vector<int>{1, 3, 4}));

    g_entries.clear();
    gmain_exit();
    gmain_free();
    EXPECT_EQ(g_entries, std::vector<int>{5}) << "shutdown destroys the programs";
    // The libraries are process-wide, so the previous set is put back for whatever test runs next.
    uivm_set_syscall_libraries(oldLibraries);
    gameservices_reset();
    engineclock_use_real();
}

}  // namespace
