// Text files as the Python module gridsearch.io reads them, for the file
// readers: the error they throw, a file's bytes (a regular file only),
// UTF-8 checked as bytes.decode("utf-8") checks it, lines split where
// str.splitlines splits them, whitespace as str.split and str.strip see it,
// and numbers as int() and float() read them (ASCII digits). Lines are views
// into the bytes; columns count code points, as Python's str does.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace gridsearch::io {

// What the readers throw: "FILE, line K: what was wrong", or "FILE: what"
// when no one line is meant (line() 0). FILE is the path as given, or the
// name given with a stream.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& file, int64_t line, const std::string& what)
        : std::runtime_error(file + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what),
          file_(file),
          line_(line) {}
    const std::string& file() const { return file_; }
    int64_t line() const { return line_; }

private:
    std::string file_;
    int64_t line_;
};

namespace detail {

inline constexpr std::size_t NONE = std::string_view::npos;

// Where the first sequence that is not UTF-8 starts (NONE if there is
// none), as bytes.decode("utf-8") reports it: overlong forms, surrogates and
// code points above U+10FFFF are refused.
inline std::size_t invalid_utf8(std::string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xbf;  // the second byte's range
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            if (c == 0xe0) lo = 0xa0;  // overlong
            if (c == 0xed) hi = 0x9f;  // surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            if (c == 0xf0) lo = 0x90;  // overlong
            if (c == 0xf4) hi = 0x8f;  // above U+10FFFF
        } else {
            return i;
        }
        if (n - i < len) return i;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < lo || second > hi) return i;
        for (std::size_t k = 2; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return i;
        i += len;
    }
    return NONE;
}

// The code point at s[i] (s is UTF-8), i moved past it.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    const std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    char32_t v = c & (0x7fu >> len);
    for (std::size_t k = 1; k < len; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3fu);
    i += len;
    return v;
}

// The code point that ends at s[end - 1] (s is UTF-8), end moved before it.
inline char32_t previous_code_point(std::string_view s, std::size_t& end) {
    std::size_t at = end - 1;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) --at;
    std::size_t i = at;
    const char32_t c = next_code_point(s, i);
    end = at;
    return c;
}

// str.isspace.
inline bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Where str.splitlines ends a line ("\r\n" counts once).
inline bool is_line_break(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || (c >= 0x1c && c <= 0x1e) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// The lines of a UTF-8 text one after the other, without their breaks, as
// str.splitlines gives them (no empty line after a final break).
class Lines {
public:
    explicit Lines(std::string_view text) : s_(text) {}
    bool next(std::string_view& line) {
        if (at_ >= s_.size()) return false;
        const std::size_t begin = at_;
        while (at_ < s_.size()) {
            const std::size_t here = at_;
            const char32_t c = next_code_point(s_, at_);
            if (!is_line_break(c)) continue;
            line = s_.substr(begin, here - begin);
            if (c == '\r' && at_ < s_.size() && s_[at_] == '\n') ++at_;
            ++number_;
            return true;
        }
        line = s_.substr(begin);
        ++number_;
        return true;
    }
    // The number of the line last returned (1-based).
    int64_t number() const { return number_; }

private:
    std::string_view s_;
    std::size_t at_ = 0;
    int64_t number_ = 0;
};

// The number of the line that holds byte `offset` of a UTF-8 text.
inline int64_t line_at(std::string_view text, std::size_t offset) {
    int64_t line = 1;
    std::size_t i = 0;
    while (i < offset) {
        const char32_t c = next_code_point(text, i);
        if (!is_line_break(c)) continue;
        if (c == '\r' && i < offset && text[i] == '\n') ++i;
        ++line;
    }
    return line;
}

// str.strip(); with `number`, as int() and float() strip their text
// (U+001C to U+001F are kept there).
inline std::string_view strip(std::string_view s, bool number = false) {
    const auto space = [number](char32_t c) { return is_space(c) && !(number && c >= 0x1c && c <= 0x1f); };
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        std::size_t i = begin;
        if (!space(next_code_point(s, i))) break;
        begin = i;
    }
    while (end > begin) {
        std::size_t i = end;
        if (!space(previous_code_point(s, i))) break;
        end = i;
    }
    return s.substr(begin, end - begin);
}

// str.split(): the words between runs of whitespace.
inline std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, word = NONE;
    while (i < s.size()) {
        const std::size_t here = i;
        if (is_space(next_code_point(s, i))) {
            if (word != NONE) out.push_back(s.substr(word, here - word));
            word = NONE;
        } else if (word == NONE) {
            word = here;
        }
    }
    if (word != NONE) out.push_back(s.substr(word));
    return out;
}

// str.split(sep) for a one-byte ASCII sep: every field, empty ones too.
inline std::vector<std::string_view> split_at(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    for (std::size_t at = s.find(sep); at != NONE; at = s.find(sep, begin)) {
        out.push_back(s.substr(begin, at - begin));
        begin = at + 1;
    }
    out.push_back(s.substr(begin));
    return out;
}

// len(str): the code points of a UTF-8 text.
inline int64_t code_points(std::string_view s) {
    int64_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// A line quoted for a message as repr() quotes it (controls, separators
// and format characters escaped), its first `most` code points only.
inline std::string quoted(std::string_view s, int64_t most = 120) {
    const bool double_quote = s.find('\'') != NONE && s.find('"') == NONE;
    const char quote = double_quote ? '"' : '\'';
    std::string out(1, quote);
    static constexpr char HEX[] = "0123456789abcdef";
    const auto hex = [&](char32_t c, int digits) {
        for (int k = digits - 1; k >= 0; --k) out += HEX[(c >> (4 * k)) & 0xf];
    };
    int64_t n = 0;
    std::size_t i = 0;
    while (i < s.size() && n < most) {
        const char32_t c = next_code_point(s, i);
        ++n;
        if (c == static_cast<char32_t>(quote) || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad || (c != 0x20 && is_space(c)) ||
                   (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) ||
                   c == 0xfeff || (c >= 0xe000 && c <= 0xf8ff)) {
            out += '\\';
            if (c < 0x100) {
                out += 'x';
                hex(c, 2);
            } else {
                out += 'u';
                hex(c, 4);
            }
        } else {
            append_utf8(out, c);
        }
    }
    out += quote;
    if (i < s.size()) out += "... (" + std::to_string(code_points(s)) + " characters)";
    return out;
}

// An integer as int() reads it: whitespace around, a sign, ASCII digits
// with single underscores between them, at most 4300 digits (Python's
// limit for a conversion from text).
struct Integer {
    int64_t value = 0;  // clamped to the int64 range
    bool exact = true;  // false when clamped
    std::string text;   // as Python prints the number: no leading zeros or underscores
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of a run of ASCII digits with single underscores between them
// (none when the run is not one).
inline std::optional<std::string> digit_run(std::string_view s) {
    std::string digits;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_digit(s[i]))
            digits += s[i];
        else if (!(s[i] == '_' && i > 0 && is_digit(s[i - 1]) && i + 1 < s.size() && is_digit(s[i + 1])))
            return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    return digits;
}

inline std::optional<Integer> parse_int(std::string_view s) {
    s = strip(s, true);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const std::optional<std::string> digits = digit_run(s);
    if (!digits || digits->size() > 4300) return std::nullopt;
    const std::size_t first = digits->find_first_not_of('0');
    Integer out;
    if (first == NONE) {
        out.text = "0";
        return out;
    }
    const std::string magnitude = digits->substr(first);
    out.text = (negative ? "-" : "") + magnitude;
    // 19 digits fit uint64; the limits are 2^63 - 1 and -2^63.
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t v = 0;
    if (magnitude.size() <= 19)
        for (const char c : magnitude) v = v * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude.size() > 19 || v > limit) {
        out.exact = false;
        v = limit;
    }
    out.value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return out;
}

inline bool same_letters(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i]) != lower[i]) return false;
    return true;
}

// A number as float() reads it: whitespace around, a sign, "inf",
// "infinity" or "nan" in any case, or digits (single underscores between
// them) with a point and an exponent; too large is infinite, too small 0.
inline std::optional<double> parse_float(std::string_view s) {
    s = strip(s, true);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (same_letters(s, "inf") || same_letters(s, "infinity")) return sign * std::numeric_limits<double>::infinity();
    if (same_letters(s, "nan")) return sign * std::numeric_limits<double>::quiet_NaN();
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::string_view part = point == NONE ? std::string_view() : mantissa.substr(point + 1);
    const std::optional<std::string> a = whole.empty() ? std::string() : digit_run(whole);
    const std::optional<std::string> b = part.empty() ? std::string() : digit_run(part);
    if (!a || !b || (a->empty() && b->empty())) return std::nullopt;
    std::string exponent;
    if (e != NONE) {
        std::string_view x = s.substr(e + 1);
        if (!x.empty() && (x[0] == '+' || x[0] == '-')) {
            if (x[0] == '-') exponent = "-";
            x.remove_prefix(1);
        }
        const std::optional<std::string> digits = digit_run(x);
        if (!digits) return std::nullopt;
        exponent += *digits;
    }
    const std::string text = *a + "." + *b + (e != NONE ? "e" + exponent : std::string());
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small: the decimal exponent of the first nonzero
        // digit says which (the exponent clamped to +-2^62: the sum stays
        // in range and keeps its sign).
        const std::string digits = *a + *b;
        const std::size_t lead = digits.find_first_not_of('0');
        const bool below = !exponent.empty() && exponent[0] == '-';
        const std::string_view ex = std::string_view(exponent).substr(below ? 1 : 0);
        int64_t x = 0;
        for (const char c : ex) x = x < (int64_t(1) << 58) ? x * 10 + (c - '0') : int64_t(1) << 62;
        int64_t p = static_cast<int64_t>(a->size()) - 1 - static_cast<int64_t>(lead) + (below ? -x : x);
        v = lead != NONE && p > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return sign * v;
}

// A file's bytes, refused unless it is a regular file (a directory, a
// device or a pipe is refused before it is read: /dev/zero never ends).
inline std::string file_bytes(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec) throw FileError(name, 0, ec.message());
    if (!std::filesystem::is_regular_file(st))
        throw FileError(name, 0, "not a regular file (a directory, a device or a pipe)");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(name, 0, "cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError(name, 0, "cannot be read");
    return bytes;
}

inline std::string stream_bytes(std::istream& in, const std::string& name) {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError(name, 0, "cannot be read");
    return bytes;
}

// Refuses bytes that are not UTF-8, naming the first bad byte, its offset
// and its line.
inline void check_text(std::string_view bytes, const std::string& name) {
    const std::size_t bad = invalid_utf8(bytes);
    if (bad == NONE) return;
    static constexpr char HEX[] = "0123456789abcdef";
    const auto b = static_cast<unsigned char>(bytes[bad]);
    throw FileError(name, line_at(bytes, bad),
                    std::string("not a text file (byte 0x") + HEX[b >> 4] + HEX[b & 0xf] + " at offset " +
                        std::to_string(bad) + " is not UTF-8)");
}

}  // namespace detail
}  // namespace gridsearch::io
