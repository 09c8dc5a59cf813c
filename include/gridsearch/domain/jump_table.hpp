// The jumps of every cell, computed once (JPS+, after Rabin): for each cell
// and direction, the distance to the first cell at which a jump from it
// stops (a positive value), or minus the number of walkable cells before
// the jump runs into a blocked cell or the border (zero or negative). A jump
// then costs one look-up instead of a scan. The values depend on the move
// rule, fixed for a grid.
//
// Directions: 0 and 1 along axis 0 (-1, +1), 2 and 3 along axis 1, and with
// 8 neighbours 4 to 7 the diagonals (dx, dy) = (-1, -1), (-1, +1), (+1, -1),
// (+1, +1). A straight jump stops at a cell with a forced neighbour; a
// diagonal jump at a cell whose straight jumps along its two axes stop
// somewhere, or (diagonal moves needing only their target) at a cell with a
// forced neighbour. With 4 neighbours a jump along axis 0 stops at a cell
// whose jumps along axis 1 stop somewhere, as it does in JumpMoves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bit_rows.hpp"

namespace gridsearch {

class JumpTable {
public:
    JumpTable() = default;

    static int straight(int axis, int d) { return 2 * axis + (d > 0); }
    static int diagonal(int dx, int dy) { return 4 + 2 * (dx > 0) + (dy > 0); }

    bool empty() const { return d_.empty(); }
    std::size_t bytes() const { return d_.size() * sizeof(int32_t); }
    int32_t at(int32_t cell, int dir) const { return d_[static_cast<std::size_t>(cell) * per_ + dir]; }

    template <int Conn, bool Squeeze>
    static JumpTable build(const JumpGrid& g, int32_t rows, int32_t cols) {
        JumpTable t;
        t.fill<Conn, Squeeze>(g, rows, cols);
        return t;
    }

    // Computes every jump anew in this table's own storage (a grid's
    // update needs no second table beside the first). Every entry is
    // written, each direction's cells in an order that has the next cell's
    // entry first.
    template <int Conn, bool Squeeze>
    void fill(const JumpGrid& g, int32_t rows, int32_t cols) {
        per_ = Conn == 8 ? 8 : 4;
        const std::size_t n = static_cast<std::size_t>(rows) * cols * per_;
        if (d_.size() != n) {
            d_.clear();
            d_.shrink_to_fit();
            d_.resize(n);
        }
        for (int dir : order<Conn>()) {
            const auto [dx, dy] = step(dir);
            for (int32_t i = 0; i < rows; ++i) {
                const int32_t x = dx > 0 ? rows - 1 - i : i;
                for (int32_t j = 0; j < cols; ++j) {
                    const int32_t y = dy > 0 ? cols - 1 - j : j;
                    set(x * cols + y, dir, value<Conn, Squeeze>(g, cols, x, y, dir));
                }
            }
        }
    }

    // Brings the table up to date after the cells `changed` (linear
    // indices) changed walkability, the grid `g` already changed: an entry
    // reads the cells within two of it and the entries of its next cell, so
    // the entries near a changed cell are computed anew, and so is every
    // entry whose next cell's entries changed, back along each jump until
    // nothing changes. The same table as fill() makes, in time in
    // proportion to the entries that change; fill() itself when so many
    // cells changed, or so many entries change (a wall on an open grid
    // ends the diagonal jumps of most of it), that filling costs less.
    template <int Conn, bool Squeeze>
    void refresh(const JumpGrid& g, int32_t rows, int32_t cols, const std::vector<int32_t>& changed) {
        if (d_.empty() || changed.size() * 25 * 64 > static_cast<std::size_t>(rows) * cols) {
            fill<Conn, Squeeze>(g, rows, cols);
            return;
        }
        std::vector<int32_t> seeds, todo, moved;
        const std::size_t most = d_.size() / 32;  // entries changed before a fill is cheaper
        std::size_t count = 0;
        for (int32_t c : changed) {
            const int32_t x = c / cols, y = c % cols;
            for (int32_t i = std::max(x - 2, 0); i <= std::min(x + 2, rows - 1); ++i)
                for (int32_t j = std::max(y - 2, 0); j <= std::min(y + 2, cols - 1); ++j) seeds.push_back(i * cols + j);
        }
        // The straight jumps (with 4 neighbours, those along axis 1) read no
        // other direction's entries; the others read the straight entries
        // of their next cell, final by then.
        const auto& dirs = order<Conn>();
        const std::size_t independent = Conn == 8 ? 4 : 2;
        for (std::size_t k = 0; k < dirs.size(); ++k) {
            const int dir = dirs[k];
            const auto [dx, dy] = step(dir);
            todo = seeds;
            if (k >= independent)
                for (int32_t n : moved) {
                    const int32_t nx = n / cols, ny = n % cols;
                    const int32_t x = nx - dx, y = ny - dy;
                    if (x >= 0 && x < rows && y >= 0 && y < cols) todo.push_back(x * cols + y);
                }
            // Seeds whose next cell comes first in fill()'s order go last on
            // the stack, so that they are taken first.
            const auto rank = [&](int32_t c) {
                const int64_t x = c / cols, y = c % cols;
                return (dx > 0 ? -x : x) * (int64_t(cols) + 1) + (dy > 0 ? -y : y);
            };
            std::sort(todo.begin(), todo.end(), [&](int32_t a, int32_t b) { return rank(a) > rank(b); });
            while (!todo.empty()) {
                const int32_t c = todo.back();
                todo.pop_back();
                const int32_t x = c / cols, y = c % cols;
                const int32_t v = value<Conn, Squeeze>(g, cols, x, y, dir);
                if (v == at(c, dir)) continue;
                if (++count > most) {
                    fill<Conn, Squeeze>(g, rows, cols);
                    return;
                }
                set(c, dir, v);
                if (k < independent) moved.push_back(c);
                const int32_t px = x - dx, py = y - dy;  // the cell whose next cell this is
                if (px >= 0 && px < rows && py >= 0 && py < cols) todo.push_back(px * cols + py);
            }
        }
    }

private:
    void set(int32_t cell, int dir, int32_t v) { d_[static_cast<std::size_t>(cell) * per_ + dir] = v; }

    // The step (dx, dy) of a direction.
    static std::pair<int, int> step(int dir) {
        if (dir < 4)
            return dir < 2 ? std::pair<int, int>{dir == 1 ? 1 : -1, 0} : std::pair<int, int>{0, dir == 3 ? 1 : -1};
        return {dir >= 6 ? 1 : -1, (dir & 1) ? 1 : -1};
    }
    // The directions in an order that has every entry's inputs first: the
    // straight ones (with 4 neighbours, axis 1 first), then the rest.
    template <int Conn>
    static const std::vector<int>& order() {
        static const std::vector<int> dirs =
            Conn == 8 ? std::vector<int>{2, 3, 0, 1, 4, 5, 6, 7} : std::vector<int>{2, 3, 0, 1};
        return dirs;
    }

    // The entry of (x, y) in direction `dir` from the grid and the entries
    // of its next cell: 0 when the next cell is blocked (or the move
    // refused), 1 when the jump stops there, else one step more than the
    // next cell's (a stop) or one walkable cell more (none).
    template <int Conn, bool Squeeze>
    int32_t value(const JumpGrid& g, int32_t cols, int32_t x, int32_t y, int dir) const {
        const auto free = [&](int32_t i, int32_t j) { return g.free(i, j); };
        constexpr bool squeeze = Conn == 8 && Squeeze;
        // Whether a straight jump entering (i, j) in direction (ex, ey) stops there.
        const auto forced = [&](int32_t i, int32_t j, int ex, int ey) {
            for (int s = -1; s <= 1; s += 2) {
                const int32_t si = ey != 0 ? s : 0, sj = ex != 0 ? s : 0;  // the cell beside
                if (squeeze ? (!free(i + si, j + sj) && free(i + si + ex, j + sj + ey))
                            : (free(i + si, j + sj) && !free(i + si - ex, j + sj - ey)))
                    return true;
            }
            return false;
        };
        const auto chain = [](bool open, bool stop, int32_t next) -> int32_t {
            if (!open) return 0;
            if (stop) return 1;
            return next > 0 ? next + 1 : next - 1;
        };
        const auto [dx, dy] = step(dir);
        const int32_t nx = x + dx, ny = y + dy, n = nx * cols + ny;
        if (dir >= 4) {  // diagonal (8 neighbours)
            const bool open = free(nx, ny) && (Squeeze || (free(nx, y) && free(x, ny)));
            if (!open) return 0;
            bool stop = at(n, straight(0, dx)) > 0 || at(n, straight(1, dy)) > 0;
            if (Squeeze)
                stop = stop || (!free(nx - dx, ny) && free(nx - dx, ny + dy)) ||
                       (!free(nx, ny - dy) && free(nx + dx, ny - dy));
            return chain(true, stop, at(n, dir));
        }
        const bool open = free(nx, ny);
        if (!open) return 0;
        if (Conn == 4 && dx != 0)  // along axis 0, stopping where axis 1 jumps do
            return chain(true, at(n, straight(1, -1)) > 0 || at(n, straight(1, 1)) > 0, at(n, dir));
        return chain(true, forced(nx, ny, dx, dy), at(n, dir));
    }

    int per_ = 0;
    std::vector<int32_t> d_;
};

}  // namespace gridsearch
