// Room around each cell of a 2D grid: the Chebyshev distance to the nearest
// cell that is not plain (plain: walkable, at the grid's least cost), so
// that a walk summing a segment's costs may pass over the square of plain
// cells around it in one step (Sight's walk_plane).
//
// room[i] is 0 for a blocked cell, 1 for a walkable cell that costs more
// than the least, and for a plain one min(255, D), D the Chebyshev distance
// to the nearest cell that is not (255 when there is none): every cell
// within D - 1 steps on both axes is plain. Cells outside the grid count as
// plain; a segment between two cells of the grid crosses only cells in
// their bounding box, so never one outside.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "../base/grid.hpp"

namespace gridsearch {

// Two passes of the 8-neighbour chamfer (exact for the Chebyshev metric),
// saturating at 255. `costs`: the cells' costs, or null when every walkable
// cell costs `least`.
inline std::vector<uint8_t> chebyshev_room(const GridView<2>& g, const double* costs = nullptr, double least = 0.0) {
    const int32_t rows = g.rows, cols = g.cols;
    std::vector<uint8_t> room(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    auto at = [&](int32_t x, int32_t y) -> uint8_t& {
        return room[static_cast<std::size_t>(x) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(y)];
    };
    auto grow = [](unsigned v) -> uint8_t { return static_cast<uint8_t>(v < 255 ? v + 1 : 255); };
    for (int32_t x = 0; x < rows; ++x)
        for (int32_t y = 0; y < cols; ++y) {
            const int32_t i = g.index(x, y, 0);
            if (!g.free(i) || (costs != nullptr && costs[i] != least)) {
                at(x, y) = 0;
                continue;
            }
            unsigned m = 255;
            if (y > 0 && at(x, y - 1) < m) m = at(x, y - 1);
            if (x > 0) {
                for (int32_t k = y > 0 ? y - 1 : y; k <= y + 1 && k < cols; ++k)
                    if (at(x - 1, k) < m) m = at(x - 1, k);
            }
            at(x, y) = grow(m);
        }
    for (int32_t x = rows; x-- > 0;)
        for (int32_t y = cols; y-- > 0;) {
            unsigned m = at(x, y);
            if (m <= 1) continue;
            if (y + 1 < cols && at(x, y + 1) + 1u < m) m = at(x, y + 1) + 1u;
            if (x + 1 < rows) {
                for (int32_t k = y > 0 ? y - 1 : y; k <= y + 1 && k < cols; ++k)
                    if (at(x + 1, k) + 1u < m) m = at(x + 1, k) + 1u;
            }
            at(x, y) = static_cast<uint8_t>(m);
        }
    if (costs != nullptr)
        for (int32_t i = 0; i < rows * cols; ++i)
            if (room[static_cast<std::size_t>(i)] == 0 && g.free(i)) room[static_cast<std::size_t>(i)] = 1;
    return room;
}

// The room of a grid, made on first use and shared by the queries that use
// it; reset() when costs change. Copies start empty (their grid's cells are
// their own).
class RoomCache {
public:
    RoomCache() = default;
    RoomCache(const RoomCache&) {}
    RoomCache& operator=(const RoomCache&) {
        reset();
        return *this;
    }

    std::shared_ptr<const std::vector<uint8_t>> get(const GridView<2>& g, const double* costs, double least) const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!room_) room_ = std::make_shared<const std::vector<uint8_t>>(chebyshev_room(g, costs, least));
        return room_;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        room_.reset();
    }

private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const std::vector<uint8_t>> room_;
};

}  // namespace gridsearch
