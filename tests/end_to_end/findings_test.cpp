// Findings that must be right every time, one case for each kind of file
// that new users met: the finding is said, the false alarm of before is not,
// the same on one thread and on several in small pieces; and where the
// remedy a finding gives can be applied here (a sed command, leaving a
// column out, a lower order, centring, writing 0 in a blank field), the run
// on the mended file says no more of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace test = zanfo::test;

// The format is chosen at run time and must take exactly two doubles; the compiler can't check
// this at the calls through curve. snprintf cuts a result longer than 127 characters without an
// error, and the newline at its end would be lost with it, so wide formats need a larger buffer.
std::string format_line(const char* format, double a, double b) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

// Lines of Y and one X from f over n points x0, x0 + dx, ...
template <class F> std::string curve(double x0, double dx, int n, const char* format, F&& f) {
    // Writes Y before X, the column order that the runs expect. f gets the unrounded x, while the
    // file holds x as the format rounds it, so a caller that needs exact data must choose a format
    // that shows all digits of both.
    std::string text;
    // x is worked out from i each time and not by adding dx repeatedly, so rounding does not build
    // up along the curve and the last point falls where the expected texts put it.
    for (int i = 0; i < n; ++i) text += format_line(format, f(x0 + dx * i), x0 + dx * i);
    return text;
}

// A small, fixed scatter.
double wiggle(int i) { return 0.01 * std::sin(1.7 * i + 0.3) + 0.004 * std::cos(5.1 * i); }

// The three variables are shares of a whole: c is what a and b leave of 1. For i = 0, a is 0.1, b
// is 0.9 * 0.2 = 0.18 and c is 0.72. Each is rounded to six decimals on its own, so the sum of the
// printed values can miss 1 by a unit or so of the last place, and the finding must still say that
// X1+X2+X3 is 1.
std::string mixture() {
    std::string text;
    for (int i = 0; i < 30; ++i) {
        // The fractional parts of multiples of 0.37 and 0.61 scatter the points over the range
        // without a random generator, so each run gets the same file. The steps do not repeat
        // within 30 points, as both have a period of 100.
        const double a = 0.1 + 0.8 * std::fmod(0.37 * i, 1.0);
        // Scaling by 1 - a keeps a + b below 1, so c stays positive.
        const double b = (1 - a) * std::fmod(0.61 * i + 0.2, 1.0);
        const double c = 1 - a - b;
        char line[128];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f\n", 3 * a + 2 * b + 5 * c + wiggle(i),
                      a, b, c);
        text += line;
    }
    return text;
}

// X1 runs from 1 to 9.7 in steps of 0.3 and has one decimal, so its square has two and both are
// written in full: for i = 1 the fields are 1.3 and 1.69 with zeros after them. The relation
// therefore holds in the file itself, and only the Y column carries scatter.
std::string square_column() {
    std::string text;
    for (int i = 0; i < 30; ++i) {
        const double x = 1 + 0.3 * i;
        char line[128];
        std::snprintf(line, sizeof line, "%.6f %.6f %.8f\n", 2 + x + wiggle(i), x, x * x);
        text += line;
    }
    return text;
}

// x and z have two decimals and their product has four, so the formats lose nothing and X3 is
// X1*X2 in the file too. For i = 1, x is 1 + 3 * 0.37 = 2.11, z is 2 + 0.87 = 2.87 and the product
// 6.0557.
std::string product_column() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        // x and z use different steps so that neither is a function of the other along a line; the
        // product must be the one relation that the run can find.
        const double x = 1 + 3 * std::fmod(0.37 * i, 1.0);
        const double z = 2 + std::fmod(0.77 * i + 0.1, 1.0);
        char line[128];
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.10f\n", 2 + x * z + wiggle(i), x, z,
                      x * z);
        text += line;
    }
    return text;
}

// Y, X1 and X2 of eight readings, each with its time of day (from 10:32:05,
// a minute and three seconds apart) or its date in the last field; with
// seconds, the time written as the number of seconds since 10:00.
std::string stamped(const char* format, bool seconds = false, bool date = false) {
    // The format serves the last field only and takes two ints for a time or one for a date. With
    // seconds set it is not used at all, which is why that caller passes an empty one. seconds is
    // tested first and wins over date.
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // Seconds since 10:00, from 1925 (32:05) to 1925 + 7 * 63 = 2366 (39:26). The minutes stay
        // below 60, so the hour that a caller writes into its format holds for each line.
        const int s = 32 * 60 + 5 + 63 * i;
        char line[128];
        // X2 is 2.7 * i folded into 0 to 5 (0, 2.7, 0.4, 3.1, ...), so it does not rise in step
        // with X1 and the two columns stay independent.
        std::snprintf(line, sizeof line, "%.4f %.2f %.2f", 1.5 + 0.3 * i + wiggle(i), 1.0 + i,
                      std::fmod(2.7 * i, 5.0));
        // Appended before the buffer is used again for the last field, which would overwrite these
        // three numbers.
        text += line;
        if (seconds)
            std::snprintf(line, sizeof line, " %d", s);
        else if (date)
            std::snprintf(line, sizeof line, format, 5 + i);
        else
            std::snprintf(line, sizeof line, format, s / 60, s % 60);
        text += line;
        text += '\n';
    }
    return text;
}

// A central composite design in k factors: the corners of the cube at
// +-1, a point at +-alpha on each axis (alpha = (2^k)^(1/4), so that the
// design is rotatable) and centre points; each factor at centre + half *
// level.
std::string central_composite(int k, int centre_points, std::vector<double> centre = {},
                              std::vector<double> half = {}) {
    // The number of lines is 2^k corners, 2k axis points and the centre points: 8 + 6 + 8 = 22 for
    // three factors with 8 centre points, 16 + 8 + 12 = 36 for four with 12. k must be at least 2,
    // since Y uses the first two factors.
    const auto K = static_cast<std::size_t>(k);
    // Left out, centre and half are filled with 0 and 1, which writes the levels as they are.
    // Vectors longer than k would be cut to k without notice.
    centre.resize(K, 0.0);
    half.resize(K, 1.0);
    // For k = 3 this is 8^(1/4) = 1.6818, for k = 4 it is 2. The expected relation for three
    // factors rests on it: on the axis of X3, X3 equals X3^3 / alpha^2, and 1 / 2.8284 is the
    // 0.3536 in the text, while at the corners the two coefficients, 0.6464 and 0.3536, add up to
    // 1.
    const double alpha = std::pow(std::pow(2.0, k), 0.25);
    std::vector<std::vector<double>> levels;
    for (int corner = 0; corner < (1 << k); ++corner) {
        std::vector<double> p(K);
        // Bit i of the corner number gives the sign of factor i, so counting up to 2^k visits each
        // corner once: corner 5, binary 101, is +1, -1, +1.
        for (std::size_t i = 0; i < K; ++i) p[i] = (corner >> i) & 1 ? 1.0 : -1.0;
        levels.push_back(p);
    }
    // With the others at 0, one factor takes only five levels in the whole design: -alpha, -1, 0,
    // 1 and alpha. Products of different factors vanish on these points, which leaves the cubic
    // terms tied to lower ones.
    for (std::size_t i = 0; i < K; ++i)
        for (const double sign : {-1.0, 1.0}) {
            std::vector<double> p(K, 0.0);
            p[i] = sign * alpha;
            levels.push_back(p);
        }
    // The centre points have the same X on each line; their Y differ only by the scatter.
    for (int c = 0; c < centre_points; ++c) levels.push_back(std::vector<double>(K, 0.0));
    std::string text;
    for (std::size_t n = 0; n < levels.size(); ++n) {
        const std::vector<double>& p = levels[n];
        // Y is computed from the levels and not from the scaled fields, so the design moved off
        // centre has the same Y column as the one at 0. The first corner, all at -1, gives 5 - 0.2
        // + 0.3 - 1 - 2 - 3 = -0.9 before the scatter. The model has no cubic term, so order 2 is
        // enough for the remedy.
        double y = 5 - 0.2 * p[0] * p[0] + 0.3 * p[0] * p[1] + wiggle(static_cast<int>(n));
        for (std::size_t i = 0; i < K; ++i) y += static_cast<double>(i + 1) * p[i];
        char field[32];
        std::snprintf(field, sizeof field, "%.4f", y);
        text += field;
        for (std::size_t i = 0; i < K; ++i) {
            // With centre 2 and half 0.5, the level -1.6818 is written as 2 - 0.8409 = 1.1591.
            // Four decimals round the axis points, so the relation among them holds in the file
            // only to that precision.
            std::snprintf(field, sizeof field, " %.4f", centre[i] + half[i] * p[i]);
            text += field;
        }
        text += '\n';
    }
    return text;
}

// text with its line n (from 1) replaced by line.
std::string with_sentinel(const std::string& text, int n, const std::string& line) {
    // Lines are counted from 1 by the increment before the comparison, to match the line numbers
    // that findings report. The replacement is given without a newline, as one is added to each
    // line here. A number outside the text changes nothing, and the case would then miss its
    // finding.
    std::string out;
    int k = 0;
    for (const std::string& l : test::lines_of(text)) out += (++k == n ? line : l) + "\n";
    return out;
}

// Fixed columns as FORMAT (3F8.3) writes them; the second line's X1 blank.
const std::string fortran_columns = "   1.000   2.000   3.000\n"
                                    "   2.000           4.000\n"
                                    "   3.000   4.000   5.500\n"
                                    "   4.000   5.000   7.000\n";

std::string constant_Y(double value, int n) {
    // The function ignores its argument, so only X changes, from 1 in steps of 1.3. Six
    // significant digits write 7.25 and 4.1 in full. Whether the fit of such a column completes
    // depends on rounding, so the cases use a value and an order for each of the two outcomes.
    return curve(1.0, 1.3, n, "%.6g %.6g\n", [value](double) { return value; });
}

// Twenty records of 4 + 16 + 4 = 24 bytes, 480 in all. The NUL bytes after the first byte of each
// marker are what make the content unlike text early in the file.
std::string binary_file() {
    std::string bytes;
    for (int record = 0; record < 20; ++record) {
        // The length 4 is needed: without it the string would end at the first NUL and hold one
        // byte.
        bytes += std::string("\x10\0\0\0", 4);
        // The remainder keeps the sum within 0 to 255, so each value fits one byte, and the
        // pattern shifts by 37 from record to record.
        for (int k = 0; k < 16; ++k) bytes += static_cast<char>((record * 37 + k * 11) % 256);
        bytes += std::string("\x10\0\0\0", 4);
    }
    return bytes;
}

// The remedy of a finding, applied to the data: the mended file and the
// arguments to run it with.
struct remedy {
    // Takes the data of the case as first written and returns the whole new file. Some remedies
    // ignore the argument and write the file afresh, as subtracting a level or rescaling X needs
    // numbers that the rounded text no longer holds.
    std::function<std::string(const std::string&)> data;
    // Kept apart from the arguments of the case because a remedy may change Nc, when a column
    // goes, or No, when the order is lowered.
    std::vector<std::string> args;
};

// sed as the finding prints the command, on the data.
std::function<std::string(const std::string&)> sed(const std::string& script,
                                                   bool extended = false) {
    // Nothing runs here: the script is copied into the function returned, which is called later,
    // in the test, when the case's temp_dir exists. The digit-grouping script loops until no comma
    // is left to remove: 1,234,567.8 becomes 1234,567.8 and then 1234567.8.
    return [script, extended](const std::string& data) {
        // Uses a name of its own, so data.txt stays as it is until the test writes the mended text
        // over it.
        test::write_file("before.txt", data);
        // The script goes as one argument, without the shell quotes that the finding prints around
        // it. After -e it is that option's value; after -E, which takes no value, it is the first
        // operand, which sed takes as the script.
        const auto result =
            test::run_program({"/bin/sed", extended ? "-E" : "-e", script, "before.txt"});
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return a string. A script that sed rejects thus fails here by name, and the test goes on
        // with whatever output there was.
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    };
}

// Fields are numbered from 0, with Y as 0: {0, 1, 3} keeps Y, X1 and X3 and drops X2. The order in
// keep is the order written, and the caller must lower Nc to match.
std::function<std::string(const std::string&)> columns(std::vector<int> keep) {
    return [keep](const std::string& data) {
        std::string out;
        for (const std::string& line : test::lines_of(data)) {
            std::vector<std::string> fields;
            std::size_t at = 0;
            while (at < line.size()) {
                // Skips a run of blanks, so fields may stand any number of blanks apart. Only the
                // blank counts as a gap: tabs and commas would stay inside a field.
                const std::size_t start = line.find_first_not_of(' ', at);
                // Reached when nothing but blanks is left on the line; without it a trailing blank
                // would add a field that does not exist.
                if (start == std::string::npos) break;
                // At the last field there is no blank to find and end is npos. The length end -
                // start is then larger than the rest of the line, and substr stops at its end.
                const std::size_t end = line.find(' ', start);
                fields.push_back(line.substr(start, end - start));
                // The same npos must not be carried into at as a position, so the line's length
                // ends the loop.
                at = end == std::string::npos ? line.size() : end;
            }
            // One blank goes between fields and none before the first. fields.at throws on a
            // column that a line does not have, so a wrong list stops the test and does not write
            // a short line.
            for (std::size_t i = 0; i < keep.size(); ++i)
                out += (i == 0 ? "" : " ") + fields.at(static_cast<std::size_t>(keep[i]));
            out += '\n';
        }
        return out;
    };
}

// For remedies that lie in the arguments alone, such as a lower order on the same file.
std::function<std::string(const std::string&)> unchanged() {
    return [](const std::string& data) { return data; };
}

// One kind of file with what must and must not be said about it. said and not_said are fragments
// looked for in the whole error stream, so unlike the table of the notes this one does not fix how
// many lines there are.
struct finding_case {
    const char* name;
    std::string data;
    std::vector<std::string> args; // the data file is data.txt
    int status;
    // Put first the text that the remedies must remove, as only that one is looked for again
    // afterwards. A case with remedies needs at least one entry here, since the test takes the
    // front of the list.
    std::vector<std::string> said;     // each in some line of standard error
    // Mostly advice that would mislead for this file, such as lowering the order of a fit that is
    // exact, or a second finding drawn from the same cause.
    std::vector<std::string> not_said; // in none of them
    std::vector<remedy> remedies;      // each leaves said[0] unsaid
};

// Builds the table on each call. A case is best read as a pair: the texts depend on the data
// through line numbers, column numbers and ranges, so a change to one needs the other worked out
// again.
std::vector<finding_case> finding_cases() {
    // Four clean lines of Y and X for the comment cases to put their marks before. They give order
    // 1 more points than its two terms, so once the marks are mended the run must succeed.
    const std::string three_lines = "1 2\n2 3.1\n3 3.9\n4 5.2\n";
    std::string many_marks;
    for (int i = 0; i < 5; ++i)
        many_marks += "# reading " + std::to_string(i) + "\n" + std::to_string(3 + i * i) + " " +
                      std::to_string(i) + "\n";
    const auto far = [](double x) {
        // Brings 1000000 to 1000299 down to 0 to 2.99, so Y itself stays small and only the powers
        // of X as written in the file are hard to tell apart.
        const double t = (x - 1000000.0) / 100.0;
        return 0.5 * t * t * t - t + 2;
    };
    // The coefficients have eight digits, more than the six that ZANFO.COD shows, yet the data are
    // exact: a multiple of 0.5 times 2.3456789 has at most eight decimals and Y stays below 100,
    // so "%.10g" writes it whole. At x = 0.5, Y is 2.40740725.
    const auto exact = [](double x) { return 1.2345678 + 2.3456789 * x; };
    const auto oscillator = [](double T) {
        // Y changes by only about 52 over the 91 temperatures on a level of ten million, from
        // about 9999964.5 at -20 to a peak near 10000016.5. The constant therefore uses up its six
        // digits on the level, which the finding advises to subtract.
        const double d = T - 25;
        return 10000012.3 + 0.45 * d - 0.0125 * d * d + 2.5e-5 * d * d * d;
    };
    // Where a text starts with "zanfo: " or ends with a newline, it also fixes where the line
    // begins or ends, and so proves that nothing stands before or after it. In the blank-field
    // cases the fields are 8 characters wide, so columns 9 to 16 are the second field, and the sed
    // script puts the eight characters "   0.000" there without moving the third.
    return {
        // Comment marks of other programs.
        {"numpy header",
         "# x y\n# written by numpy\n" + three_lines,
         {"data.txt", "2", "1"},
         1,
         {"line 1 begins with \"#\", which numpy, gnuplot, R and most loggers write before a "
          "comment, as does 1 more line after it; here only a * in the first column makes a line "
          "a comment: put * in place of \"#\" (sed 's/^#/*/')"},
         {"is neither part of a number nor a gap"},
         {{sed("s/^#/*/"), {"data.txt", "2", "1"}}}},
        {"many marks",
         "1 2\n" + many_marks,
         {"data.txt", "2", "1"},
         1,
         {"line 2 begins with \"#\"", "as do 4 more lines after it"},
         {},
         {{sed("s/^#/*/"), {"data.txt", "2", "1"}}}},
        {"Octave comment",
         "% load data\n" + three_lines,
         {"data.txt", "2", "1"},
         1,
         {"line 1 begins with \"%\", which Octave and MATLAB write before a comment"},
         {"is neither part"},
         {{sed("s/^%/*/"), {"data.txt", "2", "1"}}}},
        {"C++ comment",
         "// logger v2\n" + three_lines,
         {"data.txt", "2", "1"},
         1,
         {"line 1 begins with \"//\""},
         {"is neither part"},
         {{sed("s|^//|*|"), {"data.txt", "2", "1"}}}},
        // A column beyond Nc that is empty on some lines.
        {"run number on some lines",
         "1.0 2.0 17\n2.0 3.1\n3.0 3.9 18\n4.0 5.2\n",
         {"data.txt", "2", "1"},
         0,
         {"line 1: 3 numbers, but Nc 2 uses the first 2"},
         {"but the first data line", "moves the values"},
         {}},
        {"run number on some lines, tabs",
         "1.0\t2.0\t17\n2.0\t3.1\n3.0\t3.9\t18\n4.0\t5.2\n",
         {"data.txt", "2", "1"},
         0,
         {"line 1: 3 numbers, but Nc 2 uses the first 2"},
         {"but the first data line"},
         {}},
        // A time or a date after the used numbers, which no other Nc reads.
        {"time of day in the last column",
         stamped(" 10:%02d:%02d"),
         {"data.txt", "3", "1"},
         0,
         {"zanfo: line 1: Nc 3 uses the first 3 numbers (Y, X1, X2), and \"10:32:05\" after "
          "them, a time, is not read; a time or a date is no number here: to fit against it, "
          "write it as one (seconds or days from a start) (and 7 more lines like it)\n"},
         {"give 4", "Nc counts the Y column too"},
         {{[&](const std::string&) { return stamped("", true); }, {"data.txt", "4", "1"}}}},
        {"date in the last column",
         stamped(",2024-01-%02d", false, true),
         {"data.txt", "3", "1"},
         0,
         {"and \"2024-01-05\" after them, a date, is not read"},
         {"give 4", "6 numbers"},
         {}},
        // Fixed columns with a blank field.
        {"FORTRAN blank field",
         fortran_columns,
         {"data.txt", "3", "1"},
         1,
         {"line 2: expected 3 numbers (Y, X1, X2), found 2: its numbers stand in the columns of "
          "line 1, the first data line, and the field of X1 (columns 9 to 16) is blank: a blank "
          "field is no number, so the numbers after it move one column to the left; write the "
          "value in it (FORTRAN reads a blank field as 0)"},
         {"Nc counts the Y column too", "needs Nc"},
         {{sed("2s/^\\(.\\{8\\}\\)        /\\1   0.000/"), {"data.txt", "3", "1"}}}},
        {"FORTRAN blank field on the first data line",
         "   1.000           3.000   2.500\n   2.000   3.000   4.000   3.100\n"
         "   3.000   4.000   5.500   3.900\n   4.000   5.000   7.000   4.400\n"
         "   5.000   6.500   7.200   5.100\n   6.000   7.000   8.500   6.600\n",
         {"data.txt", "4", "1"},
         1,
         {"zanfo: line 1: expected 4 numbers (Y, X1, X2, X3), found 3: its numbers stand in the "
          "columns of line 2, the data line after it, and the field of X1 (columns 9 to 16) is "
          "blank: a blank field is no number, so the numbers after it move one column to the "
          "left; write the value in it (FORTRAN reads a blank field as 0)\n"},
         {"needs Nc", "Nc counts the Y column too"},
         {{sed("1s/^\\(.\\{8\\}\\)        /\\1   0.000/"), {"data.txt", "4", "1"}}}},
        {"FORTRAN blank field, read with a smaller Nc",
         fortran_columns,
         {"data.txt", "2", "1"},
         0,
         {"line 2: 2 numbers, but the first data line (line 1) has 3: the columns line up, and "
          "the field of X (columns 9 to 16) is blank in line 2"},
         {},
         {{sed("2s/^\\(.\\{8\\}\\)        /\\1   0.000/"), {"data.txt", "2", "1"}}}},
        // Exact data: no finding from rounding, and never a lower order.
        {"exact line",
         curve(-5.0, 0.5, 21, "%.10g %g\n", exact),
         {"data.txt", "2", "1"},
         0,
         {},
         {"do not reproduce", "lower the order"},
         {}},
        {"exact parabola in years",
         curve(1950.0, 1.0, 71, "%.0f %.0f\n",
               [](double x) { return 3 + 2 * (x - 1950) + (x - 1950) * (x - 1950); }),
         {"data.txt", "2", "2"},
         0,
         {"the coefficients printed in ZANFO.COD do not reproduce the fit",
          "their sixth digits decide; centre and scale X, as (X-1985)/35\n"},
         {"decide; centre and scale X, as (X-1985)/35, or lower the order"},
         {}},
        // A fit far closer to its data than the code file's six digits.
        {"centred fit of order 10",
         curve(-1.0, 2.0 / 29, 30, "%.10g %.10g\n",
               [](double x) {
                   // Maps x from -1 to 1 onto 0 to 1. The function is not a polynomial, so order
                   // 10 leaves a small rms error that is real and not only rounding, far below
                   // what six printed digits can give.
                   const double t = (x + 1) / 2;
                   return std::exp(t) * std::sin(3 * t);
               }),
         {"data.txt", "2", "10"},
         0,
         {"zanfo: the coefficients printed in ZANFO.COD give the fit only to about 1.9E-6, "
          "1.1E3 times its rms error "},
         {"subtract", "lower the order", "do not reproduce"},
         {}},
        {"oscillator near 10 MHz",
         curve(-20.0, 1.0, 91, "%.3f %.1f\n", oscillator),
         {"data.txt", "2", "3"},
         0,
         {"zanfo: the coefficients printed in ZANFO.COD give the fit only to about 2.8, 9.8E3 "
          "times its rms error 0.000289518 (on line 1): their six digits, not the fit, limit what "
          "the code file predicts, though the six digits of ZANFO.OUT do not show it; subtract "
          "9999990 from Y, whose level takes the constant's digits, and fit again"},
         {},
         {{[&](const std::string&) {
               // Subtracts before the value is printed and leaves T as it was. At T = 25, Y
               // becomes 10000012.3 - 9999990 = 22.3, so the printed digits of the constant reach
               // the part that varies.
               return curve(-20.0, 1.0, 91, "%.3f %.1f\n",
                            [&](double T) { return oscillator(T) - 9999990; });
           },
           {"data.txt", "2", "3"}}}},
        // Y and X that vary below their sixth digit.
        {"pressure near 101325 Pa",
         curve(0.0, 0.1, 40, "%.4f %.1f\n",
               [](double x) { return 101325.0 + 0.001 * x + 0.0001 * std::sin(7 * x); }),
         {"data.txt", "2", "1"},
         0,
         {"zanfo: Y varies only from ", "less than one unit of its sixth digit (1): ZANFO.OUT and "
                                        "ZANFO.COD show six digits, so they show almost nothing "
                                        "of its change; subtract 101325 from Y and fit again"},
         {},
         {{sed("s/^101325/0/"), {"data.txt", "2", "1"}}}},
        {"X near 10 MHz",
         curve(10000000.0, 0.01, 40, "%.6f %.2f\n",
               [](double x) { return 2 * (x - 10000000.0) + 1; }),
         {"data.txt", "2", "1"},
         0,
         {"zanfo: X varies only from 10000000 to 10000000.39, by 0.39, less than one unit of its "
          "sixth digit (100)",
          "subtract 10000000 from X and fit again"},
         {},
         {{sed("s/ 10000000\\./ 0./"), {"data.txt", "2", "1"}}}},
        // Relations among the columns.
        {"mixture",
         mixture(),
         {"data.txt", "4", "1"},
         0,
         {"X1+X2+X3 is 1 on every line", "; leave one of X1, X2 and X3 out\n"},
         {"centre and scale"},
         {{columns({0, 1, 2}), {"data.txt", "3", "1"}},
          {columns({0, 1, 3}), {"data.txt", "3", "1"}}}},
        {"mixture at order 2",
         mixture(),
         {"data.txt", "4", "2"},
         0,
         {"zanfo: the fit is rank-deficient (the factorisation stops at term X1): X1+X2+X3 is 1 "
          "on every line; the coefficients in ZANFO.COD are arbitrary, though the fitted values "
          "may still hold; leave one of X1, X2 and X3 out"},
         {"centre and scale", "too few distinct values"},
         {{columns({0, 2, 3}), {"data.txt", "3", "2"}}}},
        {"a column that is the square of another",
         square_column(),
         {"data.txt", "3", "2"},
         0,
         {"X2 is X1^2 on every line; the coefficients in ZANFO.COD are arbitrary, though the "
          "fitted values may still hold; leave X2 out, or lower the order to 1"},
         {"centre and scale"},
         {{unchanged(), {"data.txt", "3", "1"}}, {columns({0, 1}), {"data.txt", "2", "2"}}}},
        {"a column that is the product of two others",
         product_column(),
         {"data.txt", "4", "2"},
         0,
         {"X3 is X1*X2 on every line", "; leave X3 out, or lower the order to 1\n"},
         {"centre and scale"},
         {{unchanged(), {"data.txt", "4", "1"}}, {columns({0, 1, 2}), {"data.txt", "3", "2"}}}},
        // A relation among the points of a design, not among its columns:
        // only a lower order helps.
        {"central composite design at order 3",
         central_composite(3, 8),
         {"data.txt", "4", "3"},
         1,
         {"X3 is 0.6464*X2^2*X3+0.3536*X3^3 on every line; the points of the data cannot "
          "separate the terms of order 3, and no variable is a combination of the others: lower "
          "the order to 2\n"},
         {"leave"},
         {{unchanged(), {"data.txt", "4", "2"}}}},
        {"central composite design in four factors",
         central_composite(4, 12),
         {"data.txt", "5", "3"},
         1,
         {"the points of the data cannot separate the terms of order 3, and no variable is a "
          "combination of the others: lower the order to 2\n"},
         {"leave X4 out", "leave"},
         {{unchanged(), {"data.txt", "5", "2"}}}},
        {"central composite design off centre",
         central_composite(3, 8, {5, 2, 3}, {1, 0.5, 1}),
         {"data.txt", "4", "3"},
         0,
         {"the points of the data cannot separate the terms of order 3, and no variable is a "
          "combination of the others: lower the order to 2\n"},
         {"leave"},
         {{unchanged(), {"data.txt", "4", "2"}}}},
        // Digit grouping.
        {"grouped thousands",
         "1,234,567.8 2.5\n2,334,560.2 3.5\n3,434,571.9 4.1\n4,534,566.1 5.6\n",
         {"data.txt", "2", "1"},
         0,
         {"digit grouping? A number such as 1,234,567.8 or 1,23,456.7 groups its digits with "
          "commas, but here a comma separates numbers: remove the grouping commas (sed -E ':a; "
          "s/([0-9]),([0-9]{2,3}[,.])/\\1\\2/; ta')"},
         {"decimal commas?", "Nc counts the Y column too"},
         {{sed(":a; s/([0-9]),([0-9]{2,3}[,.])/\\1\\2/; ta", true), {"data.txt", "2", "1"}}}},
        {"Indian grouping",
         "1,23,456.7 2.5\n2,33,450.2 3.5\n3,43,461.9 4.1\n4,53,456.1 5.6\n",
         {"data.txt", "2", "1"},
         0,
         {"digit grouping?"},
         {"decimal commas?"},
         {{sed(":a; s/([0-9]),([0-9]{2,3}[,.])/\\1\\2/; ta", true), {"data.txt", "2", "1"}}}},
        // A FORTRAN field overflow in the first column.
        {"stars in the field of Y",
         "   1.000   2.000\n********  17.000\n   3.000   4.000\n   4.000   5.100\n",
         {"data.txt", "2", "1"},
         0,
         {"zanfo: line 2 begins with \"********\" in the field of Y, and numbers follow in the "
          "columns of the data: a FORTRAN value too wide for its field is written as stars, and "
          "a line that begins with * is a comment, so this observation is left out"},
         {},
         {}},
        // Refusals with their cause.
        {"every line a comment",
         [] {
             // Built in place by a function that is called at once, since the text needs a loop.
             std::string text;
             // The 21 lines are the count that the finding must give. Each becomes a valid pair
             // once the "* " is removed, from "1.0 0" to "1.20 6", so the remedy's run has points
             // enough.
             for (int i = 0; i < 21; ++i)
                 text += "* 1." + std::to_string(i) + " " + std::to_string(i % 7) + "\n";
             return text;
         }(),
         {"data.txt", "2", "1"},
         1,
         {"0 points were accepted, but order 1 in 1 variable has 2 terms and needs at least as "
          "many points: every one of the 21 lines read begins with *, which makes it a comment; a "
          "line of data must not begin with *"},
         {"give more data"},
         {{sed("s/^\\* //"), {"data.txt", "2", "1"}}}},
        {"binary file",
         binary_file(),
         {"data.txt", "2", "1"},
         1,
         {"the data file is binary, not text"},
         {"separate the numbers by blanks", "give more data"},
         {}},
        // Files of other types, named before any advice on their first line.
        {"PDF given as data",
         "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
         {"data.txt", "2", "1"},
         1,
         {"zanfo: line 1: the data file is a PDF document, not a text of numbers; copy the table "
          "out of the document as text, one observation to a line\n"},
         {"sed", "Octave"},
         {}},
        {"JCAMP-DX spectrum",
         "##TITLE= sample 4\n##JCAMP-DX= 4.24\n##XUNITS= 1/CM\n##XYDATA= (X++(Y..Y))\n"
         "400 1.5 2.5 3.5 4.5\n404 5.5 6.5 7.5 8.5\n##END=\n",
         {"data.txt", "2", "1"},
         1,
         {"zanfo: line 1: the data file is a JCAMP-DX spectrum (its lines of labels begin with "
          "\"##\"), whose data lines hold an X and several values of Y each"},
         {"sed", "numpy"},
         {}},
        {"spreadsheet's own file",
         std::string("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0", 14) + "[Content_Types].xml",
         {"data.txt", "2", "1"},
         1,
         {"the data file is a ZIP archive (a spreadsheet's .xlsx or .ods file, a .docx "
          "document), not a text of numbers; save the sheet as CSV or text from the spreadsheet"},
         {"not ASCII", "binary, not text"},
         {}},
        {"gzip-compressed data",
         std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03\x33\x54\x30\x52\x00\x00", 16),
         {"data.txt", "2", "1"},
         1,
         {"the data file is compressed with gzip, not a text of numbers; decompress it first"},
         {"binary, not text"},
         {}},
        {"constant Y, singular",
         constant_Y(7.25, 6),
         {"data.txt", "2", "0"},
         1,
         {"zanfo: the data set is singular because Y is 7.25 on every line: the fit is the "
          "constant 7.25"},
         {},
         {}},
        // A constant Y whose fit completes by rounding; the viewer draws it.
        {"constant Y, completed",
         constant_Y(4.1, 6),
         {"data.txt", "2", "1"},
         0,
         {"zanfo: Y is 4.1 on every line, so the fit is the constant 4.1: the other coefficients "
          "in ZANFO.COD, the rms error, the bias and the F-value are rounding"},
         {},
         {}},
        // A mark of a missing value, taken as a value.
        {"X of -1E30 on one line",
         with_sentinel(curve(0.0, 0.5, 30, "%.4f %.4f\n",
                             [](double x) { return 1 + 0.3 * x - 0.01 * x * x; }),
                       18, "3.0000 -1e30"),
         {"data.txt", "2", "6"},
         1,
         {"zanfo: X is -1E30 on line 18, where its other values are no larger than 14.5: a value "
          "of 1E30 or beyond is what some programs write for a missing or undefined value, and "
          "the fit takes it as a value; leave such lines out, or put * in their first column, "
          "and fit again\n"},
         {"divide X by", "reaches"},
         {{sed("18s/^/*/"), {"data.txt", "2", "6"}}, {sed("18s/^/*/"), {"data.txt", "2", "1"}}}},
        {"X of 9.99E37 on two lines, order 1",
         with_sentinel(
             with_sentinel(curve(0.0, 0.5, 40, "%.4f %.4f\n", [](double x) { return 1 + 0.3 * x; }),
                           7, "3.0000 9.99e37"),
             31, "3.0000 9.99e37"),
         {"data.txt", "2", "1"},
         0,
         {"zanfo: X is 9.99E37 on line 7 (and on 1 more line), where its other values are no "
          "larger than 19.5"},
         {"badly conditioned", "ZANFO.COD"},
         {{sed("/e37/s/^/*/"), {"data.txt", "2", "1"}}}},
        // Values near 1E30 throughout are a unit, not marks.
        {"X in units near 1E30",
         curve(1e30, 1e29, 20, "%.6g %.6g\n", [](double x) { return 2 + x / 1e30; }),
         {"data.txt", "2", "1"},
         0,
         {},
         {"missing or undefined"},
         {}},
        // X so small that its square underflows.
        {"X near 1e-300",
         curve(1e-300, 1e-301, 21, "%.6g %.6g\n", [](double x) { return 2 + 5e300 * x; }),
         {"data.txt", "2", "3"},
         1,
         {"zanfo: the solver failed because the fit is rank-deficient (the factorisation stops at "
          "term X): X is no larger than 3E-300, so its powers from X^2 on, which the sums hold up "
          "to X^6, fall below the smallest normal double (2.2E-308) and lose their digits to "
          "underflow; multiply X by 1E300 and fit again\n"},
         {"too few distinct values", "centre and scale"},
         {{[&](const std::string&) {
               // The same curve with X multiplied by 1E300, as the finding advises: 1e-300 becomes
               // 1 and the step 1e-301 becomes 0.1, while the slope 5e300 becomes 5. Y is 7 on the
               // first line in both files.
               return curve(1.0, 0.1, 21, "%.6g %.6g\n", [](double x) { return 2 + 5 * x; });
           },
           {"data.txt", "2", "3"}}}},
        // Values far from 0 beside their spread.
        {"X near 1e6",
         curve(1000000.0, 1.0, 300, "%.6f %.0f\n", far),
         {"data.txt", "2", "3"},
         0,
         {"zanfo: the fit is rank-deficient (the factorisation stops at term X^3): the values of "
          "X lie far from 0 beside their spread (from 1000000 to 1000299), so far that the sums "
          "of their powers, at the 16 digits of a double, cannot tell the terms apart; the "
          "coefficients in ZANFO.COD are arbitrary, though the fitted values may still hold; "
          "centre and scale X, as (X-1000150)/150, and fit again"},
         {"too few distinct values", "is a combination of the terms before it"},
         {{[&](const std::string&) {
               // Applies (X-1000150)/150 to X and keeps Y: -1 stands for 1000000 and the last
               // point, -1 + 299/150, for 1000299. far is given the original X, worked back from
               // the scaled one.
               return curve(-1.0, 1.0 / 150, 300, "%.6f %.8f\n",
                            [&](double x) { return far(1000150.0 + 150 * x); });
           },
           {"data.txt", "2", "3"}}}},
    };
}

// Searches for the literal text, not a pattern, so the *, ^ and brackets of terms and sed scripts
// need no escape.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Takes each case through three steps on one directory: a reference run with the checks of its
// texts, the same file under other options, and then the remedies. The order matters, as a remedy
// overwrites data.txt.
TEST(Findings, EachClassSaysItsFindingAndNoFalseAlarm) {
    for (const finding_case& c : finding_cases()) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        test::write_file("data.txt", c.data);
        // The run on one thread is the reference: the texts are checked on it alone, and the runs
        // below are held to it.
        const auto result = test::run_in_process(c.args, {1, 0});
        EXPECT_EQ(result.status, c.status) << result.console;
        // Findings belong on the error stream; the report on the console must carry none of them,
        // whatever the status.
        EXPECT_FALSE(has(result.console, "zanfo:")) << result.console;
        for (const std::string& line : test::lines_of(result.errors))
            EXPECT_EQ(line.rfind("zanfo: ", 0), 0u) << line;
        // The texts end at a line's end where they show one.
        for (const std::string& part : c.said)
            EXPECT_TRUE(has(result.errors, part)) << result.errors;
        // These may not occur in any line, so a right finding followed by a misleading one still
        // fails.
        for (const std::string& part : c.not_said)
            EXPECT_FALSE(has(result.errors, part)) << result.errors;
        // Splits the reading in other ways, with up to 8 threads. data.txt must still hold the
        // data of the case here.
        for (const zanfo::fit_options options :
             {zanfo::fit_options{2, 3}, zanfo::fit_options{5, 17}, zanfo::fit_options{8, 1}}) {
            const auto other = test::run_in_process(c.args, options);
            // Whole streams are compared, not fragments, so the order of the findings, their line
            // numbers and each printed figure must not depend on how the file was divided among
            // threads.
            EXPECT_EQ(other.errors, result.errors) << options.threads << " threads";
            EXPECT_EQ(other.console, result.console) << options.threads << " threads";
            EXPECT_EQ(other.status, result.status) << options.threads << " threads";
        }
        // Each remedy starts from the data of the case, not from the file that the one before it
        // left, so they are alternatives and not steps.
        for (const remedy& r : c.remedies) {
            const std::string mended = r.data(c.data);
            test::write_file("data.txt", mended);
            const auto again = test::run_in_process(r.args);
            // Only the first text must be gone. Other findings may remain or appear, since a
            // mended file can have a further property worth a remark.
            EXPECT_FALSE(has(again.errors, c.said.front())) << "after the remedy:\n"
                                                            << mended << again.errors;
            // The mended run must succeed even where the case itself was refused with status 1, so
            // advice that merely exchanges one refusal for another fails.
            EXPECT_EQ(again.status, 0) << "after the remedy:\n" << mended << again.console;
        }
    }
}

// Files that other programs write without a fault: nothing to say.
TEST(Findings, CleanExportsSayNothing) {
    // The same twelve points go into three files that differ only in how the numbers are written,
    // so a remark on one of them points to its format and not to its values.
    std::string numpy;
    std::string r_table;
    std::string fixed;
    for (int i = 0; i < 12; ++i) {
        const double x = 0.25 * i;
        char line[160];
        // Three numbers of at most 25 characters and two blanks make 77 at most, so these lines
        // stay below the 126 characters at which the five-column file of the notes is cut.
        std::snprintf(line, sizeof line, "%.18e %.18e %.18e\n", 1.5 + x * x, x, std::cos(i));
        numpy += line;
        std::snprintf(line, sizeof line, "%g %g %g\n", 1.5 + x * x, x, std::cos(i));
        r_table += line;
        // There is no separator in this format: the blanks come from the width of 8. The largest
        // value, 1.5 + 2.75 * 2.75 = 9.0625, takes five characters, so each field begins with
        // blanks and no two numbers touch.
        std::snprintf(line, sizeof line, "%8.3f%8.3f%8.3f\n", 1.5 + x * x, x, std::cos(i));
        fixed += line;
    }
    const struct {
        const char* name;
        std::string data;
    } cases[] = {{"numpy savetxt", numpy}, {"R write.table", r_table}, {"FORTRAN 3F8.3", fixed}};
    for (const auto& c : cases) {
        test::temp_dir dir;
        test::write_file("data.txt", c.data);
        // Two orders, since a finding about the terms of the fit may arise at order 2 on columns
        // that are clean at order 1.
        for (const char* No : {"1", "2"}) {
            const auto result = test::run_in_process({"data.txt", "3", No});
            EXPECT_EQ(result.status, 0) << c.name << '\n' << result.console;
            EXPECT_EQ(result.errors, "") << c.name;
        }
    }
}

// The constant Y that a fit completes by rounding leaves a script whose
// range has no width; the viewer draws it.
TEST(Findings, ConstantYIsDrawn) {
    test::temp_dir dir;
    test::write_file("data.txt", constant_Y(4.1, 6));
    // ASSERT, because the viewer below works from what this run leaves behind; without a completed
    // run its failure would say nothing about the drawing.
    ASSERT_EQ(test::run_in_process({"data.txt", "2", "1"}).status, 0);
    // The viewer gets no arguments, so it finds its input by itself, and dir has to live until it
    // has ended.
    const auto plot = test::run_program({ZANFO_PLOT_BINARY});
    EXPECT_EQ(plot.status, 0) << plot.err;
    // The six points are those of constant_Y. The whole output is compared, so a warning printed
    // beside the success message would fail too.
    EXPECT_EQ(plot.out, "wrote ZANFO.SVG: 6 points, each marked\n");
}

} // namespace
