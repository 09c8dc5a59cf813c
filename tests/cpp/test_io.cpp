// Map and scenario files in C++: the shipped maps and scenario read as the
// Python module reads them (the numbers below are gridsearch.io's), the
// scenario's lengths found again by the planner, and broken files refused
// with the file and the line named, never read out of place.
#include <gridsearch/io.hpp>
#include <gridsearch/planner.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"

namespace io = gridsearch::io;

namespace {

// Every shipped file is looked up under the directory named by the GRIDSEARCH_DATA_DIR macro,
// joined to a relative name with a slash.
const std::string DATA = GRIDSEARCH_DATA_DIR;

// One row of the shipped-map table; the figures are int64_t because an index sum outgrows 32 bits,
// e.g. 30927511392 for the 512 x 512 map.
struct Expected {
    const char* file;
    int64_t height, width, walkable, index_sum, first, last;
};

// Per map: its shape, its walkable cells, the sum of their linear indices,
// the first and the last.
void shipped_maps() {
    // For random-32-32-10, first 0 and last 1023 mean both corners of its 32 x 32 = 1024 cells are
    // walkable.
    const Expected maps[] = {
        {"maps/den520d.map", 257, 256, 28178, 881460853, 392, 61249},
        {"maps/ost003d.map", 194, 194, 13214, 307671653, 4024, 37364},
        {"maps/brc202d.map", 481, 530, 43151, 4568825905, 934, 250636},
        {"maps/Paris_1_256.map", 256, 256, 47240, 1522525280, 0, 65530},
        {"maps/random512-10-0.map", 512, 512, 235900, 30927511392, 0, 262143},
        {"mapf/random-32-32-10.map", 32, 32, 922, 476610, 0, 1023},
    };
    for (const Expected& e : maps) {
        const io::Map m = io::read_map(DATA + "/" + e.file);
        CHECK(m.height == e.height && m.width == e.width);
        // The walkable vector is flat, one byte per cell; the product is taken in int64_t before
        // the cast to size_t.
        CHECK(m.walkable.size() == std::size_t(e.height * e.width));
        int64_t count = 0, sum = 0, first = -1, last = -1;
        for (std::size_t i = 0; i < m.walkable.size(); ++i) {
            // Cells hold only 0 or 1: zeros are skipped and any other value fails the check below.
            if (m.walkable[i] == 0) continue;
            CHECK(m.walkable[i] == 1);
            ++count;
            sum += int64_t(i);
            // first is set once, while its -1 marker lasts; last is overwritten at each walkable
            // cell and so ends at the highest index.
            if (first < 0) first = int64_t(i);
            last = int64_t(i);
        }
        // All four figures share one check, so a failure does not say which of them differs.
        CHECK(count == e.walkable && sum == e.index_sum && first == e.first && last == e.last);
    }
    // The hand-over to the planner, and the README's query on den520d.
    const io::Map den = io::read_map(DATA + "/maps/den520d.map");
    // Eight neighbours without corner cutting, so a diagonal step needs both side cells walkable.
    const gridsearch::Grid<2> g(den.grid(), {8, /*corner_cutting=*/false});
    CHECK(g.shape()[0] == 257 && g.shape()[1] == 256);
    const auto r = g.astar({50, 60}, {200, 210});
    // The README gives the cost to three decimals, hence the 5e-4 tolerance rather than an exact
    // match.
    CHECK(r.status == gridsearch::Status::found && std::fabs(r.cost - 233.806) < 5e-4);
}

void shipped_scenario() {
    const std::string file = DATA + "/mapf/random-32-32-10-random-1.scen";
    const std::vector<io::Query> all = io::read_scenario(file);
    // The file has 461 query rows after its header.
    CHECK(all.size() == 461);
    double optimal = 0.0;
    int64_t starts = 0, goals = 0, buckets = 0;
    for (const io::Query& q : all) {
        CHECK(q.map == "random-32-32-10.map" && q.width == 32 && q.height == 32);
        optimal += q.optimal;
        starts += q.start[0] + q.start[1];
        goals += q.goal[0] + q.goal[1];
        buckets += q.bucket;
    }
    // These sums over all 461 rows check every row at once; the optimal sum allows 1e-6 for
    // rounding across the additions.
    CHECK(std::fabs(optimal - 8295.46492898) < 1e-6 && starts == 14638 && goals == 14146 && buckets == 1834);
    // "3 random-32-32-10.map 32 32 11 6 7 18 13.65685425": x is the column.
    CHECK(all[0].bucket == 3 && all[0].start[0] == 6 && all[0].start[1] == 11);
    // The optimal length is compared exactly, since the parsed text and the literal are the same
    // decimal.
    CHECK(all[0].goal[0] == 18 && all[0].goal[1] == 7 && all[0].optimal == 13.65685425);
    CHECK(all[1].bucket == 7 && all[1].start == (std::array<int64_t, 2>{9, 29}));
    CHECK(all[1].goal == (std::array<int64_t, 2>{16, 1}) && all[1].optimal == 30.89949493);
    CHECK(all[5].bucket == 6 && all[5].start == (std::array<int64_t, 2>{1, 23}));
    CHECK(all[5].goal == (std::array<int64_t, 2>{14, 6}) && all[5].optimal == 24.72792206);
    CHECK(all[460].bucket == 2 && all[460].start == (std::array<int64_t, 2>{0, 14}));
    CHECK(all[460].goal == (std::array<int64_t, 2>{0, 5}) && all[460].optimal == 9.82842712);
    // start_cell keeps that order: Cell.x is the row start[0], Cell.y the column start[1], and z
    // is 0 on a 2D map.
    const gridsearch::Cell s = all[1].start_cell();
    CHECK(s.x == 9 && s.y == 29 && s.z == 0);

    // The first N rows: N agents.
    const std::vector<io::Query> some = io::read_scenario(file, 100);
    CHECK(some.size() == 100 && some[99].start == all[99].start && some[99].goal == all[99].goal);
    CHECK(io::read_scenario(file, 0).empty());
    // Asking for more rows than the file holds is refused with both counts and the file name.
    CHECK(error_of([&] { io::read_scenario(file, 462); }) == file + ": 462 rows asked for, the file has 461");
    CHECK(error_of([&] { io::read_scenario(file, -1); }).find("agents must be >= 0") == 0);

    // Every length found again on the map: octile, no corner cutting.
    const io::Map map = io::read_map(DATA + "/mapf/random-32-32-10.map");
    const gridsearch::Grid<2> g(map.grid(), {8, /*corner_cutting=*/false});
    // off counts the queries where no path was found or the cost strays from the file's optimum by
    // 1e-6 or more.
    int off = 0;
    for (const io::Query& q : all) {
        const auto r = g.astar(q.start_cell(), q.goal_cell());
        off += !(r.status == gridsearch::Status::found && std::fabs(r.cost - q.optimal) < 1e-6);
    }
    CHECK(off == 0);
}

// The text is read from a stream under the name "m.map", which every error message starts with.
io::Map map_of(const std::string& text) {
    std::istringstream in(text);
    return io::read_map(in, "m.map");
}

// As map_of, with "s.scen" as the name in messages.
std::vector<io::Query> scenario_of(const std::string& text) {
    std::istringstream in(text);
    return io::read_scenario(in, "s.scen");
}

void map_files() {
    const std::string head = "type octile\nheight 2\nwidth 3\nmap\n";
    // '.', 'G' and 'S' are walkable and '@', 'T' and 'W' blocked, laid out row after row: ".@G"
    // gives 1, 0, 1.
    const io::Map m = map_of(head + ".@G\nTSW\n");
    CHECK(m.height == 2 && m.width == 3 && m.walkable == (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));
    // Longer rows and lines after the last row are ignored; \r\n and \r end
    // lines; a header in any order, blank lines in it.
    CHECK(map_of(head + ".@G..\nTSW\nmore\n").walkable == m.walkable);
    // CRLF endings, a blank line inside the header and width before height all give the same
    // cells.
    CHECK(map_of("type octile\r\nwidth 3\r\n\r\nheight 2\r\nmap\r\n.@G\r\nTSW").walkable == m.walkable);
    // Bare CR endings, no type line, and a map line padded with spaces are still accepted.
    CHECK(map_of("height 2\rwidth 3\r map \r.@G\rTSW\r").walkable == m.walkable);
    // Columns count characters, not bytes: 'é' is one blocked cell.
    CHECK(map_of(head + "\xc3\xa9.G\nTSW\n").walkable == (std::vector<uint8_t>{0, 1, 1, 0, 1, 0}));
    // Python's int(): a sign, underscores between digits, spaces around.
    CHECK(map_of("height +0_2\nwidth 003\nmap\n...\n...\n").walkable.size() == 6);
    // A zero height needs no rows after the map line.
    const io::Map empty = map_of("height 0\nwidth 5\nmap\n");
    CHECK(empty.height == 0 && empty.width == 5 && empty.walkable.empty());
    // The empty map still hands the planner a 2D shape of {0, 5}.
    CHECK(empty.grid().ndim == 2 && empty.grid().shape[0] == 0 && empty.grid().shape[1] == 5);

    // Broken files: each message names the file and, where one line is
    // meant, the line.
    const auto refused = [](const std::string& text, const std::string& message) {
        // On a mismatch both strings go to stderr, so a failing check shows what was said instead.
        const std::string got = error_of([&] { map_of(text); });
        if (got != message) std::fprintf(stderr, "  expected: %s\n  got:      %s\n", message.c_str(), got.c_str());
        return got == message;
    };
    // Empty text has no map line at all, and the message names no line.
    CHECK(refused("", "m.map: not a map file (no line 'map')"));
    CHECK(refused("height 2\nwidth 3\n", "m.map: not a map file (no line 'map')"));
    // A header line must be exactly a name and one value; a third token is refused with the line
    // quoted.
    CHECK(refused("type octile\nheight 2 3\nwidth 3\nmap\n", "m.map, line 2: expected 'name value', got 'height 2 3'"));
    CHECK(refused("type\nheight 2\nmap\n", "m.map, line 1: expected 'name value', got 'type'"));
    CHECK(refused("type octile\nheight 2\nmap\n...\n", "m.map, line 3: the header has no 'width' line"));
    CHECK(refused("width 3\nmap\n", "m.map, line 2: the header has no 'height' line"));
    CHECK(refused("height two\nwidth 3\nmap\n", "m.map, line 1: height and width must be integers, got 'two'"));
    CHECK(refused("height 2\nwidth 3.0\nmap\n", "m.map, line 2: height and width must be integers, got '3.0'"));
    // A doubled underscore is refused, as Python's int() refuses it.
    CHECK(refused("height 1__0\nwidth 3\nmap\n", "m.map, line 1: height and width must be integers, got '1__0'"));
    // Both sizes are printed, although only the width is negative.
    CHECK(refused("height 2\nwidth -3\nmap\n", "m.map, line 2: height and width must be >= 0, got 2 and -3"));
    CHECK(refused(head + ".@G\n", "m.map, line 6: the header says 2 rows, the file has 1"));
    CHECK(refused(head, "m.map, line 5: the header says 2 rows, the file has 0"));
    CHECK(refused(head + ".@G\nTS\n", "m.map, line 6: the header says 3 columns, the row has 2"));
    CHECK(refused(head + ".@\nTSW\n", "m.map, line 5: the header says 3 columns, the row has 2"));
    // Huge declared sizes are refused by the rows that are there, before
    // anything is allocated.
    CHECK(refused("height 1000000000000\nwidth 1000000000000\nmap\n...\n",
                  "m.map, line 5: the header says 1000000000000 rows, the file has 1"));
    // The declared width is checked against the first row's 3 characters, so no 10^12-cell vector
    // is ever made.
    CHECK(refused("height 1\nwidth 1000000000000\nmap\n...\n",
                  "m.map, line 4: the header says 1000000000000 columns, the row has 3"));
    // A height beyond 64 bits is still quoted exactly as written.
    CHECK(refused("height 99999999999999999999999999\nwidth 1\nmap\n.\n",
                  "m.map, line 5: the header says 99999999999999999999999999 rows, the file has 1"));
    // With height 0 no row is needed, yet the map is refused against the 2147483647-cell cap, and
    // the width is printed without its leading zeros.
    CHECK(refused("height 0\nwidth 0099999999999999999999\nmap\n",
                  "m.map, line 1: a map of 0 x 99999999999999999999 cells is larger than a grid may be "
                  "(2147483647 cells)"));
    // Not UTF-8: the byte, its offset and its line.
    CHECK(refused(head + ".@G\n.\xff.\n", "m.map, line 6: not a text file (byte 0xff at offset 38 is not UTF-8)"));
    // Offsets count bytes from 0: the 35 header bytes and ".@G\n." put 0xff at 38. Here a lead
    // byte cut off by the end of the text sits at offset 8, after "height 1".
    CHECK(refused("height 1\xc3", "m.map, line 1: not a text file (byte 0xc3 at offset 8 is not UTF-8)"));
    // 0xed followed by 0xa0 would encode a UTF-16 surrogate, which UTF-8 forbids, so the first
    // byte at offset 0 is named.
    CHECK(refused("\xed\xa0\x80", "m.map, line 1: not a text file (byte 0xed at offset 0 is not UTF-8)"));
    // A long line is quoted in part.
    CHECK(error_of([] { map_of("x " + std::string(500, 'y') + " z\nmap\n"); }).find("... (504 characters)") !=
          std::string::npos);
    // Every message comes as a FileError with the line.
    try {
        map_of(head + ".@G\nTS\n");
        // Reached only if the short row did not throw.
        CHECK(false);
    } catch (const io::FileError& e) {
        CHECK(e.file() == "m.map" && e.line() == 6);
    }

    // Files: a missing one, a directory.
    CHECK(error_of([] { io::read_map(DATA + "/maps/none.map"); }).find(DATA + "/maps/none.map: ") == 0);
    // read_map refuses a directory by its kind, not by a failed read.
    CHECK(error_of([] { io::read_map(DATA + "/maps"); }) ==
          DATA + "/maps: not a regular file (a directory, a device or a pipe)");
    // read_scenario gives the same message for a directory.
    CHECK(error_of([] { io::read_scenario(DATA + "/maps"); }) ==
          DATA + "/maps: not a regular file (a directory, a device or a pipe)");
}

void scenario_files() {
    // The fields are bucket, map, width, height, start x and y, goal x and y, and optimal length.
    const std::string row = "3\tr.map\t32\t32\t11\t6\t7\t18\t13.65685425\n";
    const std::vector<io::Query> one = scenario_of("version 1\n" + row);
    // Start x 11, y 6 is stored row first as {6, 11}.
    CHECK(one.size() == 1 && one[0].map == "r.map" && one[0].start == (std::array<int64_t, 2>{6, 11}));
    // Blank lines are skipped; a line without a tab splits at whitespace;
    // numbers as Python reads them.
    const std::vector<io::Query> more =
        scenario_of("version 1.0\n\n" + row + "  \n1 b.map 4 5 3 4 0 0 inf\n2\tc d\t 4 \t5\t0\t0\t1\t1\t1_0.5e0\n");
    // Split at whitespace, "b.map 4 5 3 4" gives width 4 and height 5 and a start of {4, 3}.
    CHECK(more.size() == 3 && more[1].map == "b.map" && more[1].width == 4 && more[1].height == 5);
    CHECK(more[1].start == (std::array<int64_t, 2>{4, 3}) && std::isinf(more[1].optimal));
    // A tab-separated line keeps the space inside "c d", and "1_0.5e0" reads as 10.5.
    CHECK(more[2].map == "c d" && more[2].width == 4 && more[2].optimal == 10.5);
    // An exponent too large reads as infinity rather than failing; the next line's tiny one reads
    // as 0.
    CHECK(scenario_of("version 1\n0\tm\t2\t2\t0\t0\t1\t1\t1e999\n")[0].optimal == HUGE_VAL);
    CHECK(scenario_of("version 1\n0\tm\t2\t2\t0\t0\t1\t1\t1e-999\n")[0].optimal == 0.0);
    // A header with no rows gives no queries.
    CHECK(scenario_of("version 1\n").empty());
    // The rows after the ones asked for are not read.
    std::istringstream tail("version 1\n" + row + "garbage\n");
    // With one row asked for, reading stops before "garbage", so nothing is refused.
    CHECK(io::read_scenario(tail, "s.scen", 1).size() == 1);

    const auto refused = [](const std::string& text, const std::string& message) {
        const std::string got = error_of([&] { scenario_of(text); });
        if (got != message) std::fprintf(stderr, "  expected: %s\n  got:      %s\n", message.c_str(), got.c_str());
        return got == message;
    };
    // An empty file has no line to name.
    CHECK(refused("", "s.scen: the file is empty"));
    // The header is matched exactly, case included.
    CHECK(refused("Version 1\n" + row, "s.scen, line 1: expected 'version 1', got 'Version 1'"));
    // Tabs in a quoted line are shown as \t.
    CHECK(refused(row,
                  "s.scen, line 1: expected 'version 1', got '3\\tr.map\\t32\\t32\\t11\\t6\\t7\\t18\\t13.65685425'"));
    CHECK(
        refused("version 1\n" + row + "3\tr.map\t32\t32\t11\t6\t7\t18\n", "s.scen, line 3: expected 9 fields, got 8"));
    // The trailing tab makes a tenth, empty field.
    CHECK(refused("version 1\n3\tr.map\t32\t32\t11\t6\t7\t18\t1\t\n", "s.scen, line 2: expected 9 fields, got 10"));
    const std::string numbers = "fields 1 and 3-8 must be integers, field 9 a number";
    CHECK(refused("version 1\nx\tr.map\t32\t32\t11\t6\t7\t18\t1\n", "s.scen, line 2: " + numbers));
    CHECK(refused("version 1\n3\tr.map\t32\t32\t11.0\t6\t7\t18\t1\n", "s.scen, line 2: " + numbers));
    CHECK(refused("version 1\n3\tr.map\t32\t32\t11\t6\t7\t18\tone\n", "s.scen, line 2: " + numbers));
    // An empty ninth field counts as a bad number, not as a missing field.
    CHECK(refused("version 1\n3\tr.map\t32\t32\t11\t6\t7\t18\t\n", "s.scen, line 2: " + numbers));
    // A hexadecimal length is refused, although 0x10 is a number in C.
    CHECK(refused("version 1\n3\tr.map\t32\t32\t11\t6\t7\t18\t0x10\n", "s.scen, line 2: " + numbers));
    // Start x 32 equals the width; an index must be below the side.
    CHECK(refused("version 1\n3\tr.map\t32\t32\t32\t6\t7\t18\t1\n",
                  "s.scen, line 2: a start or goal lies outside the 32 x 32 map"));
    CHECK(refused("version 1\n3\tr.map\t32\t32\t1\t6\t7\t-1\t1\n",
                  "s.scen, line 2: a start or goal lies outside the 32 x 32 map"));
    // A negative width is echoed as given and makes every cell lie outside.
    CHECK(refused("version 1\n3\tr.map\t-5\t32\t1\t6\t7\t1\t1\n",
                  "s.scen, line 2: a start or goal lies outside the -5 x 32 map"));
    // A side of 2^63 - 1 is too large even with a height of 1, while 2^62 passes below.
    CHECK(refused("version 1\n3\tr.map\t9223372036854775807\t1\t1\t0\t1\t0\t1\n",
                  "s.scen, line 2: a map of 9223372036854775807 x 1 cells is too large"));
    // A coordinate beyond 64 bits is reported as outside the map, not as a parse failure.
    CHECK(refused("version 1\n3\tr.map\t2\t2\t99999999999999999999\t0\t1\t0\t1\n",
                  "s.scen, line 2: a start or goal lies outside the 2 x 2 map"));
    // An oversized bucket has a message of its own.
    CHECK(refused("version 1\n99999999999999999999\tr.map\t2\t2\t1\t0\t1\t0\t1\n",
                  "s.scen, line 2: the bucket 99999999999999999999 does not fit a 64-bit integer"));
    CHECK(refused("version 1\n\xa0\n", "s.scen, line 2: not a text file (byte 0xa0 at offset 10 is not UTF-8)"));
    // A side up to 2^62 is a side; a cell past the 32-bit index is no planner cell.
    const std::vector<io::Query> far = scenario_of("version 1\n0\tm\t4611686018427387904\t1\t3000000000\t0\t0\t0\t1\n");
    CHECK(far.size() == 1 && far[0].start[1] == 3000000000);
    // 3000000000 exceeds 2^31 - 1, so converting it to a planner cell throws.
    CHECK(error_of([&] { far[0].start_cell(); }).find("beyond the 32-bit cell index") != std::string::npos);
}

}  // namespace

int main() {
    shipped_maps();
    shipped_scenario();
    map_files();
    scenario_files();
    // The four groups run in order, and report's result is the exit status.
    return report("io");
}
