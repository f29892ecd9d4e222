// Grid path search: see pathsearch.h.
#include "kavro/map/pathsearch.h"

#include <vector>

#include "kavro/map/GameMap.h"
#include "kavro/map/GamePackage.h"

namespace {

struct Step {
    int dx, dy, cost;
};
// Visited in this order; the walk back takes the first match too.
constexpr Step kSteps[8] = {{-1, 0, 2}, {1, 0, 2}, {0, -1, 2}, {0, 1, 2},
                            {-1, -1, 3}, {1, -1, 3}, {-1, 1, 3}, {1, 1, 3}};

inline bool passable(const PathGrid& g, int c, int r, int mask) {
    if (c < 0 || r < 0 || c >= g.columns || r >= g.rows || !g.cells || r >= g.cells->length)
        return false;
    auto* line = reinterpret_cast<const _bytearr*>(g.cells->data[r]);
    return line && c < line->length && (static_cast<uint8_t>(line->data[c]) & mask) != 0;
}

// A double-ended ring of cell indexes; its order is all that matters.
class CellDeque {
public:
    explicit CellDeque(size_t capacity) : ring_(round_up(capacity)), mask_(ring_.size() - 1) {}
    bool empty() const { return size_ == 0; }
    uint32_t pop_front() {
        const uint32_t v = ring_[head_];
        head_ = (head_ + 1) & mask_;
        --size_;
        return v;
    }
    void push_front(uint32_t v) {
        grow_if_full();
        head_ = (head_ - 1) & mask_;
        ring_[head_] = v;
        ++size_;
    }
    void push_back(uint32_t v) {
        grow_if_full();
        ring_[(head_ + size_) & mask_] = v;
        ++size_;
    }

private:
    static size_t round_up(size_t n) {
        size_t c = 16;
        while (c < n)
            c <<= 1;
        return c;
    }
    void grow_if_full() {
        if (size_ < ring_.size())
            return;
        std::vector<uint32_t> bigger(ring_.size() * 2);
        for (size_t i = 0; i < size_; ++i)
            bigger[i] = ring_[(head_ + i) & mask_];
        ring_.swap(bigger);
        mask_ = ring_.size() - 1;
        head_ = 0;
    }
    std::vector<uint32_t> ring_;
    size_t mask_;
    size_t head_ = 0;
    size_t size_ = 0;
};

_objectarr* points_array(const std::vector<int>& columns, const std::vector<int>& rows) {
    _objectarr* out = objectarr_create(static_cast<int>(columns.size()));
    for (size_t i = 0; out && i < columns.size(); ++i) {
        _shortarr* p = shortarr_create(2);
        if (!p) {
            object_free(&out->head);
            return nullptr;
        }
        p->data[0] = static_cast<int16_t>(columns[i]);
        p->data[1] = static_cast<int16_t>(rows[i]);
        out->data[i] = &p->head;
    }
    return out;
}

}  // namespace

PathGrid PathGrid_ofMapData(_MapData* md) {
    if (!md)
        return PathGrid{nullptr, 0, 0};
    return PathGrid{md->collision, md->collisionColumns, md->collisionRows};
}

_objectarr* PathGrid_search(PathGrid g, int sc, int sr, int gc, int gr, int mask, PathSearchStats* stats) {
    const auto inside = [&g](int c, int r) { return c >= 0 && r >= 0 && c < g.columns && r < g.rows; };
    if (!inside(sc, sr) || !inside(gc, gr) || (sc == gc && sr == gr) || !passable(g, gc, gr, mask))
        return nullptr;
    // Cell indexes and packed coordinates must fit the queue's 32 bits and
    // the path's 16-bit points.
    if (g.columns > 32767 || g.rows > 32767 || static_cast<int64_t>(g.columns) * g.rows > kCollisionMaxCells)
        return nullptr;
    const int columns = g.columns;
    // 0 not reached, -1 found blocked, otherwise the cheapest cost so far.
    std::vector<int32_t> cost(static_cast<size_t>(columns) * static_cast<size_t>(g.rows), 0);
    const uint32_t start = static_cast<uint32_t>(sr * columns + sc), goal = static_cast<uint32_t>(gr * columns + gc);
    cost[start] = 1;
    CellDeque queue(static_cast<size_t>(columns + g.rows) * 16);
    queue.push_back(start);
    bool found = false;
    while (!queue.empty()) {
        const uint32_t cell = queue.pop_front();
        if (cell == goal) {
            found = true;
            break;
        }
        const int c = static_cast<int>(cell % columns), r = static_cast<int>(cell / columns);
        const int32_t here = cost[cell];
        if (stats)
            ++stats->expanded;
        for (const Step& s : kSteps) {
            const int nc = c + s.dx, nr = r + s.dy;
            if (!inside(nc, nr))
                continue;
            const uint32_t next = static_cast<uint32_t>(nr * columns + nc);
            const int32_t h = cost[next], through = here + s.cost;
            if (h != 0) {
                if (h <= through)  // also every cell found blocked (-1)
                    continue;
            } else if (!passable(g, nc, nr, mask)) {
                cost[next] = -1;
                continue;
            }
            cost[next] = through;
            if (s.dy * (gr - r) >= 0 && s.dx * (gc - c) >= 0)
                queue.push_front(next);
            else
                queue.push_back(next);
        }
    }
    if (!found)
        return nullptr;
    if (stats)
        stats->goalCost = cost[goal];
    // Walk back from the goal by exact costs; the start is not stored.
    std::vector<int> backColumns, backRows;
    int c = gc, r = gr;
    while (!(c == sc && r == sr)) {
        backColumns.push_back(c);
        backRows.push_back(r);
        const int32_t here = cost[static_cast<size_t>(r) * columns + c];
        bool stepped = false;
        for (const Step& s : kSteps) {
            const int pc = c + s.dx, pr = r + s.dy;
            if (inside(pc, pr) && cost[static_cast<size_t>(pr) * columns + pc] == here - s.cost) {
                c = pc;
                r = pr;
                stepped = true;
                break;
            }
        }
        // Costs fall by at least 2 along every step back, so the walk ends
        // (the size check only bounds it); a cell whose way in was later
        // undercut has no predecessor.
        if (!stepped || backColumns.size() > cost.size()) {
            if (stats)
                ++stats->brokenWalks;
            return nullptr;
        }
    }
    std::vector<int> columnsOut(backColumns.rbegin(), backColumns.rend());
    std::vector<int> rowsOut(backRows.rbegin(), backRows.rend());
    _objectarr* raw = points_array(columnsOut, rowsOut);
    if (!raw)
        return nullptr;
    _objectarr* path = PathGrid_optimize(g, raw, mask);
    object_free(&raw->head);
    return path;
}

_objectarr* PathGrid_optimize(PathGrid g, _objectarr* path, int mask) {
    if (!path)
        return nullptr;
    std::vector<int> cs, rs;
    for (int i = 0; i < path->length; ++i) {
        auto* p = reinterpret_cast<_shortarr*>(path->data[i]);
        if (!p || p->head.tag != TAG_SHORTARR || p->length < 2)
            return nullptr;
        cs.push_back(p->data[0]);
        rs.push_back(p->data[1]);
    }
    const int n = static_cast<int>(cs.size());
    // Corners: a point is kept where the step to the next one changes.
    std::vector<int> kc, kr;
    int lastDx = 0, lastDy = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const int dx = cs[i + 1] - cs[i], dy = rs[i + 1] - rs[i];
        if (dx != lastDx || dy != lastDy) {
            kc.push_back(cs[i]);
            kr.push_back(rs[i]);
            lastDx = dx;
            lastDy = dy;
        }
    }
    if (n > 0) {
        kc.push_back(cs[n - 1]);
        kr.push_back(rs[n - 1]);
    }
    // Straightening.
    for (size_t j = 0; j + 2 < kc.size(); ++j)
        while (j + 2 < kc.size() && PathGrid_available(g, kc[j], kr[j], kc[j + 2], kr[j + 2], mask)) {
            kc.erase(kc.begin() + static_cast<long>(j) + 1);
            kr.erase(kr.begin() + static_cast<long>(j) + 1);
        }
    return points_array(kc, kr);
}

int PathGrid_available(PathGrid g, int c1, int r1, int c2, int r2, int mask) {
    if (c1 == c2)
        return 1;
    const int from = c1 < c2 ? c1 : c2, to = c1 < c2 ? c2 : c1;
    const int64_t dr = static_cast<int64_t>(r2) - r1, dc = static_cast<int64_t>(c2) - c1;
    for (int c = from; c < to; ++c) {
        const int64_t r = r1 + (static_cast<int64_t>(c) - c1) * dr / dc;
        if (r < 0 || r > 32767 || !passable(g, c, static_cast<int>(r), mask))
            return 0;
    }
    return 1;
}
