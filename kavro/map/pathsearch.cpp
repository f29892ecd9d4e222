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
    // Walk back from the goal; the start is not stored. The predecessor is
    // the first neighbour, in table order, whose cost is exactly the step
    // less, else the reached neighbour of lowest cost below the current one:
    // a cell reached more cheaply after it led on does not pass that on to
    // the cells already reached from it, so an exact predecessor can be
    // missing, but a cheaper neighbour never is (the cell that last set a
    // cost was below it then, and costs only fall).
    std::vector<int> backColumns, backRows;
    int c = gc, r = gr;
    while (!(c == sc && r == sr)) {
        backColumns.push_back(c);
        backRows.push_back(r);
        const int32_t here = cost[static_cast<size_t>(r) * columns + c];
        int bestColumn = -1, bestRow = -1;
        int32_t best = here;
        bool stepped = false;
        for (const Step& s : kSteps) {
            const int pc = c + s.dx, pr = r + s.dy;
            if (!inside(pc, pr))
                continue;
            const int32_t h = cost[static_cast<size_t>(pr) * columns + pc];
            if (h > 0 && h == here - s.cost) {
                c = pc;
                r = pr;
                stepped = true;
                break;
            }
            if (h > 0 && h < best) {
                best = h;
                bestColumn = pc;
                bestRow = pr;
            }
        }
        if (!stepped && bestColumn >= 0) {
            c = bestColumn;
            r = bestRow;
            stepped = true;
        }
        // Costs fall along every step back, so the walk ends at the start
        // (the cost 1); the checks only bound it.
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
    // Every cell whose inside the segment between the two cells' centres
    // crosses, both ends included, in both axes: a walker on it touches
    // each. Where the segment runs exactly through a cell corner it goes on
    // diagonally, as a diagonal step does: the two cells that only touch
    // that corner are not crossed.
    const int64_t dx = c2 > c1 ? static_cast<int64_t>(c2) - c1 : static_cast<int64_t>(c1) - c2;
    const int64_t dy = r2 > r1 ? static_cast<int64_t>(r2) - r1 : static_cast<int64_t>(r1) - r2;
    const int sx = c2 > c1 ? 1 : -1, sy = r2 > r1 ? 1 : -1;
    // err compares how far the segment has gone in each axis, in units of
    // half a cell times the other axis' length: > 0 the next boundary is a
    // column's, < 0 a row's, 0 both at once (a corner).
    int64_t err = dx - dy;
    int c = c1, r = r1;
    for (int64_t left = 1 + dx + dy; left > 0; --left) {
        if (!passable(g, c, r, mask))
            return 0;
        if (err > 0) {
            c += sx;
            err -= 2 * dy;
        } else if (err < 0) {
            r += sy;
            err += 2 * dx;
        } else {
            c += sx;
            r += sy;
            err += 2 * (dx - dy);
            --left;
        }
    }
    return 1;
}
