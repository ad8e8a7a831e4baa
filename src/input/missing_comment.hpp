#pragma once
// A comment line that names values as missing ("* -9999 = missing",
// "* NaN = -999", "* _FillValue: 9.96921e+36"): the first such line of the
// data and the values it names, read as the data lines read numbers, so
// that a value named equals the value of a line that holds it. A bounded
// note: one line, a few values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zanfo {

struct missing_comment {
    std::int64_t line = 0; // 0: none
    std::array<double, 4> values{};
    std::size_t count = 0;
};

// A comment line (text beginning with "*"), line counted as the note's
// lines are.
void note_missing_comment(missing_comment& note, std::int64_t line, std::string_view text);

// The note of the lines that follow those of earlier, whose lines count
// from later_start: the first line of the two stays.
void add_later(missing_comment& earlier, const missing_comment& later, std::int64_t later_start);

} // namespace zanfo
