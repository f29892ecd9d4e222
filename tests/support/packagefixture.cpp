// The test package and its configuration.
#include "tests/support/packagefixture.h"

#include <sys/stat.h>

#include <filesystem>

#include "cpci/package/apkfile.h"
#include "config/gameconfig.h"
#include "lib/string.h"

PackageFixture::PackageFixture(const std::string& dir, const std::vector<fixtures::ZipEntry>& entries) {
    dir_ = dir;
    // Each run starts from an empty folder: tests compare its listing.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    // Makes one parent level: "out/pkg" needs "out" first, while "/pkg" has the root as parent and
    // skips this. An existing folder just makes mkdir fail, which is harmless.
    size_t slash = dir_.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        mkdir(dir_.substr(0, slash).c_str(), 0755);
    mkdir(dir_.c_str(), 0755);
    apk_ = dir_ + "/game.apk";
    fixtures::write_file(apk_, fixtures::zip_write(entries));
    apkfile_close_archive();
    previous_ = GAME_CONFIG;
    GAME_CONFIG = new GameConfig();
    GAME_CONFIG->apkPath = string_create4((apk_ + "/").c_str());
}

// Puts back the configuration saved by the constructor, so nested fixtures must be destroyed in
// reverse order of their making.
PackageFixture::~PackageFixture() {
    apkfile_close_archive();
    delete GAME_CONFIG;
    GAME_CONFIG = previous_;
}

_wstring* wide(const std::string& text) {
    return string_create4(text.c_str());
}
