// A test package: a ZIP archive written into the test output folder, and a
// configuration whose APK path points at it, for the package reader, the
// file functions and the system services.
#pragma once

#include <string>
#include <vector>

#include "tools/zipwriter.h"

class GameConfig;

class PackageFixture {
public:
    // Writes the archive as <dir>/game.apk (making dir and its parent) and
    // makes a GAME_CONFIG whose APK path is "<that path>/".
    PackageFixture(const std::string& dir, const std::vector<fixtures::ZipEntry>& entries);
    ~PackageFixture();

    const std::string& dir() const { return dir_; }
    const std::string& apk() const { return apk_; }
    // The engine path of a package entry: "<apk>/<name>".
    std::string path(const std::string& name) const { return apk_ + "/" + name; }

private:
    std::string dir_;
    std::string apk_;
    GameConfig* previous_;
};

// A new _wstring of a UTF-8 text (object_free it).
struct _wstring* wide(const std::string& text);
