// Helpers of the game widget tests: image sets with frames of given sizes
// (no pixels: only their sizes matter to the widgets), and a recorder put in
// place of the game's drawing table that writes each call as one line.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/widgets/gamedraw.h"
#include "image/imageset.h"
#include "lib/memory.h"
#include "lib/object.h"
#include "lib/string.h"
#include "lib/tags.h"

namespace gwtest {

// A set of frames {width, height}, a grey twin flag, a new reference.
inline _imageset* frames(const std::vector<std::pair<int, int>>& sizes, bool grey = false) {
    auto* s = reinterpret_cast<_imageset*>(object_create(TAG_IMAGESET, sizeof(_imageset)));
    s->kind = IMAGESET_PICTURE;
    s->frameCount = static_cast<int>(sizes.size());
    s->frameRects = s_shortarr_create(4 * s->frameCount);
    for (size_t i = 0; i < sizes.size(); ++i) {
        s->frameRects->data[4 * i + 2] = static_cast<int16_t>(sizes[i].first);
        s->frameRects->data[4 * i + 3] = static_cast<int16_t>(sizes[i].second);
    }
    s->grayFlag = grey ? 1 : 0;
    return s;
}

// n frames of one size.
inline _imageset* uniform(int n, int w, int h, bool grey = false) {
    return frames(std::vector<std::pair<int, int>>(static_cast<size_t>(n), {w, h}), grey);
}

// Lines: "B3 10,20 t0 a20" (set letter, frame, position, transform,
// anchor, then " 100x16" when a size is given), "row B4 10,20 100 t0",
// "clip 0,0,10,10", "image 10,20", "text 01:02:05 10,20 30x12 c255 h1 v2",
// "gray 1". Frames drawn into another graphic than the one named by
// screen() are written with a leading "into ".
class Recorder {
public:
    Recorder() {
        self = this;
        GameDraw t = {frame, row, clip, image, text, gray};
        gamedraw_set(&t);
    }
    ~Recorder() {
        gamedraw_set(nullptr);
        self = nullptr;
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void name(const _imageset* set, char letter) { names[set] = letter; }
    void screen(const _graphic* g) { screen_ = g; }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    // The lines that start with the prefix.
    std::vector<std::string> only(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l);
        return out;
    }

    std::vector<std::string> lines;

private:
    static std::string letter(const _imageset* set) {
        auto it = self->names.find(set);
        return it == self->names.end() ? std::string("?") : std::string(1, it->second);
    }
    static void frame(_graphic* g, _imageset* set, int f, int x, int y, int t, int a, int w, int h) {
        std::string l = (g != self->screen_ ? "into " : "") + letter(set) + std::to_string(f) + " " +
                        std::to_string(x) + "," + std::to_string(y) + " t" + std::to_string(t) + " a" +
                        std::to_string(a);
        if (w != -1 || h != -1)
            l += " " + std::to_string(w) + "x" + std::to_string(h);
        self->lines.push_back(l);
    }
    static void row(_graphic*, int x, int y, int length, _imageset* set, int f, int t) {
        self->lines.push_back("row " + letter(set) + std::to_string(f) + " " + std::to_string(x) + "," +
                              std::to_string(y) + " " + std::to_string(length) + " t" + std::to_string(t));
    }
    static void clip(_graphic* g, int x, int y, int w, int h) {
        gamedraw_defaults().clip(g, x, y, w, h);
        self->lines.push_back("clip " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                              std::to_string(h));
    }
    static void image(_graphic*, _image*, int x, int y) {
        self->lines.push_back("image " + std::to_string(x) + "," + std::to_string(y));
    }
    static void text(_graphic*, _wstring* s, int x, int y, int w, int h, int colour, int hAlign, int vAlign) {
        char* c = string_to_char(s);
        std::string t = c ? c : "";
        Memory_Free(c);
        self->lines.push_back("text " + t + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                              std::to_string(w) + "x" + std::to_string(h) + " c" + std::to_string(colour) + " h" +
                              std::to_string(hAlign) + " v" + std::to_string(vAlign));
    }
    static void gray(uint8_t on) { self->lines.push_back("gray " + std::to_string(on)); }

    static inline Recorder* self = nullptr;
    std::map<const _imageset*, char> names;
    const _graphic* screen_ = nullptr;
};

}  // namespace gwtest
