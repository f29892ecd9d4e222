// Atlas placement: 2,000 random rectangles of 8 to 256 texels a side, placed
// in arrival order on 1024 x 1024 pages (a full page opens the next). Ours is
// the atlas page's waste-driven placement with merge plans; the yardstick is
// the plain shelf packer (first shelf tall and wide enough, else a new shelf).
// Counters: time per add, and per page the occupancy at its first failure
// beside the sum-of-areas bound (the most any packer could hold of the same
// sequence before the area alone overflows the page).
#include <benchmark/benchmark.h>

#include "bench/services_main.h"

#include <memory>
#include <random>
#include <vector>

#include "cpci/gl/GLTextures.h"
#include "lib/object.h"

namespace {

constexpr int kPage = 1024;
constexpr int kCount = 2000;
constexpr unsigned kFormat = 5121;

struct Size {
    int w, h;
};

const std::vector<Size>& sizes() {
    static const std::vector<Size> list = [] {
        std::mt19937 random(20240601);
        std::uniform_int_distribution<int> side(8, 256);
        std::vector<Size> out;
        for (int i = 0; i < kCount; ++i)
            out.push_back(Size{side(random), side(random)});
        return out;
    }();
    return list;
}

// Per page: occupancy at its first failure and the bound for the sequence
// that started the page.
struct PageStats {
    double occupancy = 0;
    double bound = 0;
    int pages = 0;

    void closePage(int64_t placedArea, size_t first) {
        const int64_t pageArea = static_cast<int64_t>(kPage) * kPage;
        int64_t sum = 0;
        for (size_t i = first; i < sizes().size(); ++i) {
            const int64_t a = static_cast<int64_t>(sizes()[i].w) * sizes()[i].h;
            if (sum + a > pageArea)
                break;
            sum += a;
        }
        occupancy += static_cast<double>(placedArea) / pageArea;
        bound += static_cast<double>(sum) / pageArea;
        ++pages;
    }
    void report(benchmark::State& state) const {
        state.counters["occupancy_at_first_fail"] = pages ? occupancy / pages : 0;
        state.counters["area_bound"] = pages ? bound / pages : 0;
        state.counters["pages"] = pages;
        state.counters["time_per_add"] =
            benchmark::Counter(kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
};

void BM_AtlasPlace_Ours(benchmark::State& state) {
    // One pixel array serves every bitmap: placement never reads the pixels.
    _intarr* pixels = intarr_create(256 * 256);
    PageStats stats;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CGLBitmapData*> bitmaps;
        for (const Size& s : sizes())
            bitmaps.push_back(new CGLBitmapData(pixels, s.w, s.h));
        std::vector<std::unique_ptr<CGLMutableTexture>> pages;
        pages.emplace_back(new CGLMutableTexture(kFormat, kPage, kPage, 1));
        stats = PageStats();
        state.ResumeTiming();

        int64_t placedArea = 0;
        size_t pageStart = 0;
        for (size_t i = 0; i < bitmaps.size(); ++i) {
            _intarr* r = pages.back()->addImage(bitmaps[i]);
            if (!r) {
                stats.closePage(placedArea, pageStart);
                pages.emplace_back(new CGLMutableTexture(kFormat, kPage, kPage, 1));
                placedArea = 0;
                pageStart = i;
                r = pages.back()->addImage(bitmaps[i]);
            }
            placedArea += static_cast<int64_t>(bitmaps[i]->width) * bitmaps[i]->height;
            object_free(reinterpret_cast<_object*>(r));
        }

        state.PauseTiming();
        pages.clear();
        state.ResumeTiming();
    }
    stats.report(state);
    object_free(reinterpret_cast<_object*>(pixels));
}
BENCHMARK(BM_AtlasPlace_Ours)->Unit(benchmark::kMicrosecond);

// The shelf packer: shelves stacked from the top, each as tall as the
// rectangle that opened it; a rectangle goes on the first shelf with room.
class ShelfPage {
public:
    bool add(int w, int h) {
        for (Shelf& s : shelves) {
            if (s.height >= h && kPage - s.used >= w) {
                s.used += w;
                return true;
            }
        }
        if (top + h > kPage || w > kPage)
            return false;
        shelves.push_back(Shelf{top, h, w});
        top += h;
        return true;
    }

private:
    struct Shelf {
        int y, height, used;
    };
    std::vector<Shelf> shelves;
    int top = 0;
};

void BM_AtlasPlace_Base(benchmark::State& state) {
    PageStats stats;
    for (auto _ : state) {
        stats = PageStats();
        std::vector<ShelfPage> pages(1);
        int64_t placedArea = 0;
        size_t pageStart = 0;
        for (size_t i = 0; i < sizes().size(); ++i) {
            const Size& s = sizes()[i];
            if (!pages.back().add(s.w, s.h)) {
                stats.closePage(placedArea, pageStart);
                pages.emplace_back();
                placedArea = 0;
                pageStart = i;
                pages.back().add(s.w, s.h);
            }
            placedArea += static_cast<int64_t>(s.w) * s.h;
        }
        benchmark::DoNotOptimize(pages.data());
    }
    stats.report(state);
}
BENCHMARK(BM_AtlasPlace_Base)->Unit(benchmark::kMicrosecond);

}  // namespace

KAVRO_BENCHMARK_MAIN_WITH_SERVICES()
