// Freeing the particle manager frees the script compiler's manager with it.
#include <gtest/gtest.h>

#include "particles/core/ParticleSystemManager.h"
#include "particles/compiler/ScriptCompilerManager.h"

TEST(ManagerShutdown, FreeingTheParticleManagerFreesTheCompilerManager) {
    ParticleSystemManager::getSingletonPtr();
    new ScriptCompilerManager();
    ASSERT_NE(ScriptCompilerManager::getSingletonPtr(), nullptr);
    ParticleSystemManager::freeInstance();
    EXPECT_EQ(ScriptCompilerManager::getSingletonPtr(), nullptr);
    // Without a compiler manager, freeing a particle manager is still harmless.
    ParticleSystemManager::getSingletonPtr();
    ParticleSystemManager::freeInstance();
}
