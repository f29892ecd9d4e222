// The services install: every slot of every table filled after it, every
// slot empty after the reset, and a call through an empty slot stopped with
// the table's and the slot's name.
#include "jni/entry/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpci/services/services.h"
#include "cpci/threads/monitor.h"
#include "tests/support/services_env.h"
#include "vm/services.h"
#include "vm/syscall.h"

namespace {

// Filled by record() during one walk. A slot lands in exactly one of the two lists, so slots
// equals the sum of their sizes.
struct Walk {
    int slots = 0;
    std::vector<std::string> filled;
    std::vector<std::string> empty;
};

// The context must point to a Walk. Table "a" with slot "b" is stored as "a.b".
void record(void* context, const char* table, const char* slot, bool filled) {
    auto* walk = static_cast<Walk*>(context);
    ++walk->slots;
    (filled ? walk->filled : walk->empty).push_back(std::string(table) + "." + slot);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += n + " ";
    return out;
}

TEST(ServicesInstall, FillsEverySlotAndTheResetEmptiesThem) {
    Walk installed;
    // Relies on the install having run before this test body.
    engine_services_walk(record, &installed);
    // Without this, a walk that visits nothing would pass the emptiness check below.
    EXPECT_GT(installed.slots, 0);
    EXPECT_TRUE(installed.empty.empty()) << "left empty by the install: " << joined(installed.empty);

    services_env_reset_all();
    Walk reset;
    engine_services_walk(record, &reset);
    EXPECT_EQ(reset.slots, installed.slots);
    EXPECT_TRUE(reset.filled.empty()) << "kept by the reset: " << joined(reset.filled);
    // EXPECT failures do not return early, so the tables are refilled for later tests even when a
    // check above fails.
    services_env_reinstall();
}

TEST(ServicesInstall, WalksEachSlotOnce) {
    Walk walk;
    engine_services_walk(record, &walk);
    std::vector<std::string> names = walk.filled;
    names.insert(names.end(), walk.empty.begin(), walk.empty.end());
    // adjacent_find compares neighbours only, so duplicates must be brought together: b, a, b
    // becomes a, b, b.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << joined(names);
}

using ServicesDeathTest = ::testing::Test;

TEST_F(ServicesDeathTest, ACallThroughAnEmptySlotStopsNamingTableAndSlot) {
    SERVICES_ENV_LEAVE_OUT(vm);
    // The call runs in a child process, and the pattern is a regex matched against its stderr,
    // hence the escaped dot.
    EXPECT_DEATH(uivm_syscall_game(nullptr, 900, nullptr), "vm_services\\.gameSyscall called while empty");
}

TEST(ServicesInstall, LocksHaveARegistryBeforeTheProcessObjectStands) {
    int key = 0;
    ASSERT_NE(synchronized_global(), nullptr);
    EXPECT_EQ(KAVRO_LOCK(&key), 0);
    // Read while the lock is still held: one lock gives depth 1.
    EXPECT_EQ(synchronized_entry_state(synchronized_global(), &key).depth, 1);
    EXPECT_EQ(KAVRO_UNLOCK(&key), 0);
}

}  // namespace
