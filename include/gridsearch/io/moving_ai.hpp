// Moving AI benchmark files: maps (.map) and scenarios (.scen), read by the
// rules of the Python module gridsearch.io.
//
//   auto map = gridsearch::io::read_map("data/mapf/random-32-32-10.map");
//   gridsearch::Grid<2> g(map.grid(), {8, /*corner_cutting=*/false});  // as benchmark lengths are
//   for (const auto& q : gridsearch::io::read_scenario("data/mapf/random-32-32-10-random-1.scen")) {
//       auto r = g.astar(q.start_cell(), q.goal_cell());  // r.cost: q.optimal (to its 8 decimals)
//   }
//
// A map file has a header of "name value" lines (`type octile`, `height H`,
// `width W`), a line `map`, then H rows of at least W characters: '.', 'G'
// and 'S' are walkable, every other character blocked; characters past the
// W-th and lines past the H-th row are ignored. A scenario file starts with
// a line beginning `version` and has one query per line: bucket, map file,
// map width, map height, start x, start y, goal x, goal y, optimal length,
// separated by tabs (or, on a line without a tab, by whitespace), where x
// is the COLUMN and y the ROW; blank lines are skipped. The readers give
// cells as (row, column), as every Grid method takes them, so a query's
// start is (start y, start x). The same files serve single-agent queries
// and multi-agent instances (the first N rows: N agents).
//
// Files are UTF-8 text; lines end where Python's str.splitlines ends them
// and columns count characters. Whatever is wrong throws FileError (a
// std::runtime_error) naming the file and the line; a declared size is
// believed only as far as the rows in the file bear it out.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../base/grid.hpp"
#include "text.hpp"

namespace gridsearch::io {

// A map's walkable cells.
struct Map {
    int64_t height = 0;  // rows
    int64_t width = 0;   // columns
    // One byte per cell, row-major: walkable[row * width + column], 1 = walkable.
    std::vector<uint8_t> walkable;

    // The cells as a grid for Grid<2> (which copies them) and the six
    // functions (which read them: the map must outlive the call).
    GridRef grid() const { return GridRef{walkable.data(), {height, width}}; }
};

namespace detail {

inline Cell planner_cell(const std::array<int64_t, 2>& at, const char* name) {
    if (at[0] > std::numeric_limits<int32_t>::max() || at[1] > std::numeric_limits<int32_t>::max())
        throw std::out_of_range(std::string("the ") + name + " (" + std::to_string(at[0]) + ", " +
                                std::to_string(at[1]) + ") is beyond the 32-bit cell index");
    return Cell{static_cast<int32_t>(at[0]), static_cast<int32_t>(at[1]), 0};
}

}  // namespace detail

// One row of a scenario file.
struct Query {
    int64_t bucket = 0;
    std::string map;                         // the map file the row names
    int64_t width = 0, height = 0;           // the map's, as the row gives them
    std::array<int64_t, 2> start{}, goal{};  // (row, column): (y, x) of the file
    double optimal = 0.0;                    // the optimal path length

    // The start and goal as planner cells (row, column); std::out_of_range
    // when a coordinate is beyond the 32-bit cell index.
    Cell start_cell() const { return detail::planner_cell(start, "start"); }
    Cell goal_cell() const { return detail::planner_cell(goal, "goal"); }
};

namespace detail {

// The largest map side a scenario row may give: its cells still fit int64.
inline constexpr int64_t SIDE_LIMIT = int64_t(1) << 62;

inline Map parse_map(std::string_view text, const std::string& name) {
    check_text(text, name);
    // The line `map`, then the header before it.
    std::string_view line;
    Lines lines(text);
    int64_t body = 0;
    while (body == 0 && lines.next(line))
        if (strip(line) == "map") body = lines.number();
    if (body == 0) throw FileError(name, 0, "not a map file (no line 'map')");
    struct Entry {
        std::string_view value;
        int64_t line = 0;
    };
    Entry height_entry, width_entry;
    Lines header(text);
    while (header.next(line) && header.number() < body) {
        const std::vector<std::string_view> parts = split(line);
        if (parts.size() == 2) {
            if (parts[0] == "height") height_entry = {parts[1], header.number()};
            if (parts[0] == "width") width_entry = {parts[1], header.number()};
        } else if (!parts.empty()) {
            throw FileError(name, header.number(), "expected 'name value', got " + quoted(line));
        }
    }
    // In Python's order: height read, then width.
    const auto number = [&](const Entry& e, const char* key) {
        if (e.line == 0) throw FileError(name, body, std::string("the header has no '") + key + "' line");
        const std::optional<Integer> v = parse_int(e.value);
        if (!v) throw FileError(name, e.line, "height and width must be integers, got " + quoted(e.value));
        return *v;
    };
    const Integer height = number(height_entry, "height");
    const Integer width = number(width_entry, "width");
    if (height.value < 0 || width.value < 0)
        throw FileError(name, height.value < 0 ? height_entry.line : width_entry.line,
                        "height and width must be >= 0, got " + height.text + " and " + width.text);

    // The rows: as many as the header says, each as wide, before anything
    // is allocated (a one-line file may claim a width of 10^12).
    int64_t present = 0;
    while (present < height.value && lines.next(line)) ++present;
    if (present < height.value)
        throw FileError(name, body + 1 + present,
                        "the header says " + height.text + " rows, the file has " + std::to_string(present));
    Lines rows(text);
    while (rows.number() < body) rows.next(line);
    for (int64_t r = 0; r < height.value; ++r) {
        rows.next(line);
        const int64_t have = code_points(line);
        if (have < width.value)
            throw FileError(name, rows.number(),
                            "the header says " + width.text + " columns, the row has " + std::to_string(have));
    }
    // Here height <= the rows and width <= a row's length, so the product
    // cannot overflow unless the file is huge; it is checked by division.
    if ((width.value > 0 && height.value > MAX_CELLS / width.value) || (height.value == 0 && width.value > MAX_CELLS))
        throw FileError(name, height_entry.line,
                        "a map of " + height.text + " x " + width.text + " cells is larger than a grid may be (" +
                            std::to_string(MAX_CELLS) + " cells)");

    Map map;
    map.height = height.value;
    map.width = width.value;
    map.walkable.assign(static_cast<std::size_t>(height.value * width.value), 0);
    Lines fill(text);
    while (fill.number() < body) fill.next(line);
    uint8_t* out = map.walkable.data();
    for (int64_t r = 0; r < height.value; ++r) {
        fill.next(line);
        std::size_t i = 0;
        for (int64_t c = 0; c < width.value; ++c) {
            const char32_t ch = next_code_point(line, i);
            *out++ = ch == '.' || ch == 'G' || ch == 'S';
        }
    }
    return map;
}

inline std::vector<Query> parse_scenario(std::string_view text, const std::string& name,
                                         std::optional<int64_t> agents) {
    check_text(text, name);
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line)) throw FileError(name, 0, "the file is empty");
    if (line.substr(0, 7) != "version") throw FileError(name, 1, "expected 'version 1', got " + quoted(line));
    if (agents && *agents < 0)
        throw std::invalid_argument("agents must be >= 0 (or none: every row), got " + std::to_string(*agents));
    std::vector<Query> out;
    while (!(agents && static_cast<int64_t>(out.size()) == *agents) && lines.next(line)) {
        const int64_t k = lines.number();
        if (strip(line).empty()) continue;
        const std::vector<std::string_view> parts = line.find('\t') != NONE ? split_at(line, '\t') : split(line);
        if (parts.size() != 9) throw FileError(name, k, "expected 9 fields, got " + std::to_string(parts.size()));
        std::array<Integer, 8> v;
        for (std::size_t f = 0; f < 8; ++f) {
            if (f == 1) continue;
            const std::optional<Integer> n = parse_int(parts[f]);
            if (!n) throw FileError(name, k, "fields 1 and 3-8 must be integers, field 9 a number");
            v[f] = *n;
        }
        const std::optional<double> optimal = parse_float(parts[8]);
        if (!optimal) throw FileError(name, k, "fields 1 and 3-8 must be integers, field 9 a number");
        const Integer &width = v[2], &height = v[3];
        if (width.value > SIDE_LIMIT || height.value > SIDE_LIMIT)
            throw FileError(name, k, "a map of " + width.text + " x " + height.text + " cells is too large");
        const auto inside = [](const Integer& at, const Integer& side) {
            return at.value >= 0 && at.value < side.value;
        };
        if (!(inside(v[4], width) && inside(v[6], width) && inside(v[5], height) && inside(v[7], height)))
            throw FileError(name, k, "a start or goal lies outside the " + width.text + " x " + height.text + " map");
        if (!v[0].exact) throw FileError(name, k, "the bucket " + v[0].text + " does not fit a 64-bit integer");
        Query q;
        q.bucket = v[0].value;
        q.map = std::string(parts[1]);
        q.width = width.value;
        q.height = height.value;
        q.start = {v[5].value, v[4].value};
        q.goal = {v[7].value, v[6].value};
        q.optimal = *optimal;
        out.push_back(std::move(q));
    }
    if (agents && static_cast<int64_t>(out.size()) < *agents)
        throw FileError(name, 0,
                        std::to_string(*agents) + " rows asked for, the file has " + std::to_string(out.size()));
    return out;
}

}  // namespace detail

// The walkable cells of a map file.
inline Map read_map(const std::filesystem::path& path) {
    const std::string name = path.string();
    return detail::parse_map(detail::file_bytes(path), name);
}

// The same from a stream (read to its end); `name` stands for the file in
// messages.
inline Map read_map(std::istream& in, const std::string& name = "<stream>") {
    return detail::parse_map(detail::stream_bytes(in, name), name);
}

// The queries of a scenario file: every row, or the first `agents` (a
// FileError when the file has fewer; std::invalid_argument when agents < 0).
inline std::vector<Query> read_scenario(const std::filesystem::path& path, std::optional<int64_t> agents = {}) {
    const std::string name = path.string();
    return detail::parse_scenario(detail::file_bytes(path), name, agents);
}

inline std::vector<Query> read_scenario(std::istream& in, const std::string& name = "<stream>",
                                        std::optional<int64_t> agents = {}) {
    return detail::parse_scenario(detail::stream_bytes(in, name), name, agents);
}

}  // namespace gridsearch::io
