// What a run says on the error stream about data files as other programs
// write them: each note or reason where it applies, one line each, and
// nothing at all on clean files. Standard output stays the format's, which
// the golden runs hold to.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::lines_of;

// Five numbers as numpy's savetxt writes them by default ("%.18e"): with
// negative values a line passes 126 characters and X4 loses its exponent.
std::string numpy_lines() {
    // Each number takes 24 characters, or 25 with a minus sign: one digit, the point, 18 decimals
    // and a four-character exponent. All five are negative here, so a line is 5 * 25 plus 4
    // blanks, 129 characters, three past 126. The cut takes the "+02" of X4 and leaves its "e", as
    // the expected text quotes. One positive value would move the cut by a character and break
    // that text.
    std::string text;
    char line[200];
    for (int i = 0; i < 8; ++i) {
        // x starts at 1 and not at 0, because the fourth number divides by it.
        const double x = 1.0 + i;
        // For i = 0 the last value is -250, the "-2.5...e+02" of the expected text. The i % 3
        // keeps X4 from being exactly 250 times X1, which would make the two columns dependent and
        // could bring a finding about that into a case meant for the cut alone.
        std::snprintf(line, sizeof line, "%.18e %.18e %.18e %.18e %.18e\n", -3.5 * x, -x,
                      -x * x * 0.37, -1.0 / x, -250.0 * x + i % 3);
        text += line;
    }
    return text;
}

// Callers give the literal with an explicit length, so the view runs past embedded NUL bytes and
// the string keeps them. A string made from the bare literal would end at its first NUL, and the
// cases on NUL bytes and UTF-16 text would lose what they test.
std::string nul(std::string_view text) { return std::string(text); }

// Joins the copies into one string. With "5 6\n" and 3 << 18 = 786432 copies it gives 786432 * 4 =
// 3145728 bytes, the size that the finding must report for the rest of the file.
std::string repeated(std::string_view text, std::size_t times) {
    std::string all;
    // The final size is known, so the megabytes of the long case are allocated once and not
    // regrown on the way.
    all.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
}

// One data file, the arguments to run on it and what the run must answer. An empty list of errors
// is a check too: it demands a silent error stream, not that the stream goes unchecked.
struct notes_case {
    const char* name;
    // Written to data.txt even where the arguments name another path, as for the missing file, the
    // directory and the device; it is empty there.
    std::string data;
    std::vector<std::string> args; // the data file is data.txt
    // 0 where the run completes and the lines are notes or absent, 1 where the run refuses and the
    // lines give its reason.
    int status;
    // One fragment for each line of the error stream, in order.
    std::vector<std::string> errors;
};

const std::string three_lines = "1 2\n2 3.1\n3 3.9\n";

// Some literals are split in two because an escape takes in the digits after it: "\x92" followed
// by "2" in one literal would be read as one longer hex escape, and "\0" followed by "2" as the
// octal \02. Keep those splits when editing. Expected fragments depend on exact columns and byte
// counts, so a change in the data needs its text worked out again: "4 5\n6 7\n" after the Ctrl-Z
// is the "2 lines (8 bytes)" of its finding.
const notes_case notes_cases[] = {
    // Read, but probably not as meant.
    {"more numbers than Nc uses",
     "1 2 9\n2 3.1 9\n3 3.9 9\n",
     {"data.txt", "2", "1"},
     0,
     {"line 1: 3 numbers, but Nc 2 uses the first 2 (Y, X) and ignores the rest; Nc counts the "
      "Y column too, so for Y and 2 variables give 3 (and 2 more lines like it)"}},
    {"decimal commas between tabs",
     "12,4\t150\t10\n13,1\t160\t11\n14,2\t170\t12\n15,0\t180\t14\n",
     {"data.txt", "3", "1"},
     0,
     {"line 1: 4 numbers, but Nc 3 uses the first 3 (Y, X1, X2) and ignores the rest; Nc counts "
      "the Y column too, so for Y and 3 variables give 4; decimal commas?"}},
    {"decimal commas and semicolons",
     "1,2058;0,0\n2,5;1,0\n3,1;2,0\n",
     {"data.txt", "2", "1"},
     0,
     {"line 1: X is read as \"2058\" from \"2058;0\", and \";0\" directly after it"}},
    {"empty cell in a CSV",
     "-48.27,,10.0,4\n-40,1.5,11.0\n-30,2,12.5\n-20,3,13\n",
     {"data.txt", "3", "1"},
     0,
     {"line 1: an empty field at column 8 in \"-48.27,,10.0,4\""}},
    {"empty cell in a tab-separated file",
     "1\t2\t3\n2\t\t4\n3\t4\t5\n4\t5\t7\n",
     {"data.txt", "2", "1"},
     0,
     {"line 1: 3 numbers, but Nc 2 uses the first 2",
      "line 2: 2 numbers, but the first data line (line 1) has 3"}},
    {"units after a value",
     "1.5 4.7k\n2.5 5.1k\n3.5 6.0k\n",
     {"data.txt", "2", "1"},
     0,
     {"line 1: X is read as \"4.7\" from \"4.7k\", and \"k\" directly after it is not part of a "
      "number (a unit, a time, a date, a D exponent?)"}},
    {"D exponent",
     "1 5.0D-04\n2 6.0D-04\n3 7.5D-04\n",
     {"data.txt", "2", "1"},
     0,
     {"line 1: X is read as \"5.0\" from \"5.0D-04\": a D exponent is not read"}},
    {"FORTRAN fields that touch",
     "2251.2821001.234\n2252.5 1.5\n2253 2\n",
     {"data.txt", "2", "1"},
     0,
     {"line 1: Y is read as \"2251.2821001\" and X as \".234\" from \"2251.2821001.234\": the "
      "numbers touch"}},
    {"date",
     "01.12.2026 4\n02.12.2026 5\n03.12.2026 7\n",
     {"data.txt", "2", "0"},
     0,
     {"line 1: 3 numbers, but Nc 2", "line 1: Y is read as \"01.12\" and X as \".2026\""}},
    {"numpy savetxt cuts X4",
     numpy_lines(),
     {"data.txt", "5", "1"},
     0,
     {"line 1: longer than 126 characters, so it is cut inside X4: read as "
      "\"-2.500000000000000000\" from \"-2.500000000000000000e\", and \"+02\" is cut off"}},
    {"NUL inside a line",
     nul({"1 2\0garbage\n2 3.1\n3 3.9\n", 22}),
     {"data.txt", "2", "1"},
     0,
     {"line 1: a NUL byte at column 4 ends the line"}},
    // The data end before the file does.
    {"currency",
     three_lines + "$12.50 4\n5 6\n",
     {"data.txt", "2", "1"},
     0,
     {"line 4 begins with \"$\", which ends the data, so the 1 line (4 bytes) after it is not "
      "read"}},
    // A long rest is not read to its end: its size is the file's, its lines
    // those of the part read (each "5 6\n" 4 bytes; 3 MiB of them).
    {"currency before a long rest",
     three_lines + "$12.50 4\n" + repeated("5 6\n", 3 << 18),
     {"data.txt", "2", "1"},
     0,
     {"line 4 begins with \"$\", which ends the data, so the 3145728 bytes after it (262144 "
      "lines of text in the first 1048576 of them) are not read"}},
    // NUL bytes after the part read say nothing: text may follow or not.
    {"NUL line before a long rest of NULs",
     three_lines + nul({"\0\n", 2}) + std::string(std::size_t{3} << 20, '\0') + "7 8\n",
     {"data.txt", "2", "1"},
     0,
     {}},
    {"NUL bytes in the middle",
     three_lines + nul({"\0\0\0\n4 5\n6 7\n", 12}),
     {"data.txt", "2", "1"},
     0,
     {"line 4 begins with a NUL byte, which ends the data, so the 2 lines (12 bytes) after it "
      "are not read"}},
    {"Ctrl-Z before more lines",
     three_lines + "\x1a" + "4 5\n6 7\n",
     {"data.txt", "2", "1"},
     0,
     {"a Ctrl-Z byte after line 3 ends the text of the file, so the 2 lines (8 bytes) after it "
      "are not read"}},
    // Refusals and their reasons.
    {"too few numbers",
     "1 2\n3\n",
     {"data.txt", "2", "1"},
     1,
     {"line 2: expected 2 numbers (Y, X), found 1"}},
    {"Nc one too many",
     "1 2\n3 4\n",
     {"data.txt", "3", "1"},
     1,
     {"line 1: expected 3 numbers (Y, X1, X2), found 2; Nc counts the Y column too: a file of Y "
      "and 1 variable needs Nc 2"}},
    {"UTF-8 byte-order mark on a comment",
     "\xEF\xBB\xBF* readings\n1 2\n",
     {"data.txt", "2", "1"},
     1,
     {"line 1 begins with a UTF-8 byte-order mark (bytes EF BB BF)"}},
    {"UTF-16 text",
     nul({"\xFF\xFE"
          "1\0 \0"
          "2\0\n\0",
          10}),
     {"data.txt", "2", "1"},
     1,
     {"line 1 begins with a UTF-16 byte-order mark"}},
    {"UTF-16 text without a mark",
     nul({"1\0 \0"
          "2\0\n\0",
          8}),
     {"data.txt", "2", "1"},
     1,
     {"line 1: expected 2 numbers (Y, X), found 1: a NUL byte at column 2 ends the line "
      "(UTF-16 text?"}},
    {"CR-only line ends",
     "1 2\r2 3.1\r3 3.9\r",
     {"data.txt", "2", "1"},
     1,
     {"the rest; the line holds CR characters: a file with CR-only line ends reads as one",
      "1 point was accepted, but order 1 in 1 variable has 2 terms"}},
    {"empty line",
     "1 2\n\n3 4\n",
     {"data.txt", "2", "1"},
     1,
     {"line 2 is empty: an empty line is not skipped; delete it, or mark it with *"}},
    {"trailing empty line",
     three_lines + "\n",
     {"data.txt", "2", "1"},
     1,
     {"line 4, the last line of the file, is empty"}},
    {"Unicode minus",
     "1 \xE2\x88\x92"
     "2\n",
     {"data.txt", "2", "1"},
     1,
     {"line 1: expected 2 numbers (Y, X), found 1: U+2212 at column 3 is a minus sign, not "
      "ASCII: write it as \"-\""}},
    {"no-break space",
     "1\xC2\xA0"
     "2\n",
     {"data.txt", "2", "1"},
     1,
     {"U+00A0 at column 2 is a no-break or thin space, not ASCII: use a blank"}},
    {"missing value",
     "1 NA\n",
     {"data.txt", "2", "1"},
     1,
     {"the text field \"NA\" at column 3 is not a number"}},
    {"header",
     "Time,Temp\n1,2\n",
     {"data.txt", "2", "1"},
     1,
     {"line 1: expected 2 numbers (Y, X), found 0: the text \"Time\" at column 1 is not a number "
      "(a header?); mark a line of text with * in the first column to skip it"}},
    {"lone dash",
     "1 - 2\n",
     {"data.txt", "3", "1"},
     1,
     {"found 2, with none for X1: a lone \"-\" at column 3"}},
    {"comma after a tab",
     "1\t,2\n",
     {"data.txt", "2", "1"},
     1,
     {"line 1: expected 2 numbers (Y, X), found 1: an empty field at column 3"}},
    // A comma first is an empty first cell, or a row of empty cells: no
    // blank before it to blame.
    {"empty first cell",
     "1,2\n,4\n",
     {"data.txt", "2", "1"},
     1,
     {"line 2: expected 2 numbers (Y, X), found 1, with none for Y: the line begins with a "
      "comma at column 1, so the field of Y is empty (an empty first cell?); write the value of "
      "Y, or mark the line with * to skip it"}},
    {"empty row",
     "1,2\n,\n3,4\n",
     {"data.txt", "2", "1"},
     1,
     {"line 2: expected 2 numbers (Y, X), found 0: the line begins with a comma at column 1, so "
      "the field of Y is empty, and so is every other (an empty row of a spreadsheet?); delete "
      "the line, or mark it with * to skip it"}},
    {"value too large",
     "1 2\n1e400 3\n",
     {"data.txt", "2", "1"},
     1,
     {"the value \"1e400\" at column 1 is too large for a double"}},
    {"too few points",
     "1 2\n",
     {"data.txt", "2", "1"},
     1,
     {"1 point was accepted, but order 1 in 1 variable has 2 terms and needs at least as many "
      "points"}},
    // The command line.
    {"missing file", "", {"missing.txt", "2", "1"}, 1, {"missing.txt: No such file or directory"}},
    {"directory",
     "",
     {".", "2", "1"},
     1,
     {".: a directory, but the data are read twice, so they must be in a regular file"}},
    {"character device",
     "",
     {"/dev/null", "2", "1"},
     1,
     {"/dev/null: a character device, but the data are read twice"}},
    {"characters after Nc and No",
     three_lines,
     {"data.txt", "2.5", "1x"},
     0,
     {"Nc \"2.5\" is read as 2, and \".5\" after its digits is ignored",
      "No \"1x\" is read as 1, and \"x\" after its digits is ignored"}},
    {"Nc as the count of X columns",
     three_lines,
     {"data.txt", "1", "1"},
     1,
     {"Nc is 1, but it must be 2 to 5: Nc counts the Y column too"}},
    {"Nc in octal",
     three_lines,
     {"data.txt", "010", "1"},
     1,
     {"Nc is 8 (\"010\" is octal), but it must be 2 to 5"}},
    {"Nc without digits",
     three_lines,
     {"data.txt", "abc", "1"},
     1,
     {"Nc \"abc\" does not begin with a number"}},
    {"No without digits",
     three_lines,
     {"data.txt", "2", "x"},
     1,
     {"No \"x\" does not begin with a number"}},
    // Clean files: nothing to say.
    {"plain CSV", "1,2,3\n2,3.5,1\n3,4,4\n4,4.5,2\n", {"data.txt", "3", "1"}, 0, {}},
    {"trailing comments after a blank",
     "1 2 first reading\n2 3.1 * second\n3 3.9 !\n",
     {"data.txt", "2", "1"},
     0,
     {}},
    {"end mark before more text",
     three_lines + "$ end of run 1\n9 9\n",
     {"data.txt", "2", "1"},
     0,
     {}},
    {"Ctrl-Z at the very end", three_lines + "\x1a", {"data.txt", "2", "1"}, 0, {}},
    {"blanks, commas and tabs in one gap",
     "1 ,\t2\n2,\t3.1\n3 , 3.9\n",
     {"data.txt", "2", "1"},
     0,
     {}},
};

// Compares the error stream with the fragments line by line, so a finding that is missing, extra
// or out of order fails, while the wording outside a fragment is free to change. It returns void
// because ASSERT_EQ leaves its function by a plain return; after such a failure the caller goes on
// with its next case.
void check_errors(const std::string& name, const std::string& errors,
                  const std::vector<std::string>& expected) {
    const std::vector<std::string> lines = lines_of(errors);
    // Must end the check on a mismatch: the loop below indexes expected by the line number and
    // would run past its end if the stream had more lines. For the numpy case the count of one
    // also proves that eight cut lines share a single note.
    ASSERT_EQ(lines.size(), expected.size()) << name << ":\n" << errors;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 can match only at the start, so this tests for a prefix without
        // searching the rest of the line.
        EXPECT_EQ(lines[i].rfind("zanfo: ", 0), 0u) << name << ": " << lines[i];
        // A plain substring search, so quotes, brackets and stars in a fragment stand for
        // themselves.
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos)
            << name << ": line " << i + 1 << " is\n  " << lines[i] << "\nexpected in it\n  "
            << expected[i];
    }
}

TEST(DataNotes, EachFindingWhereItApplies) {
    for (const auto& c : notes_cases) {
        // dir is not used again by name, but it must be a named object: a temporary would be
        // destroyed at the end of its own statement, before the data file is written and the run
        // made.
        zanfo::test::temp_dir dir;
        zanfo::test::write_file("data.txt", c.data);
        // The result keeps the console and the error stream as separate strings, which lets the
        // checks below tell a finding on the right stream from one on the wrong stream.
        const auto result = zanfo::test::run_in_process(c.args);
        EXPECT_EQ(result.status, c.status) << c.name << '\n' << result.console;
        // The prefix that check_errors requires on each error line must not occur on the console,
        // so a finding written to both streams fails as well.
        EXPECT_EQ(result.console.find("zanfo: "), std::string::npos) << c.name;
        check_errors(c.name, result.errors, c.errors);
    }
}

TEST(DataNotes, NothingOnTheExamples) {
    // Each example comes with its Nc, which counts the Y column: 5 for engine.dat means Y and four
    // variables. A wrong Nc here would itself bring a note about unused or missing numbers and
    // fail the test.
    const struct {
        const char* file;
        const char* Nc;
        const char* No;
    } examples[] = {
        {"calibration.dat", "2", "2"}, {"reactor.csv", "3", "2"}, {"engine.dat", "5", "2"}};
    for (const auto& e : examples) {
        zanfo::test::temp_dir dir;
        // The example is read where it stands, through a path joined to ZANFO_EXAMPLES_DIR, and
        // not copied to data.txt as in the table above.
        const auto result = zanfo::test::run_in_process(
            {(fs::path(ZANFO_EXAMPLES_DIR) / e.file).string(), e.Nc, e.No});
        EXPECT_EQ(result.status, 0) << e.file;
        // Compares the whole stream with the empty string, so a note that leaves the status at 0
        // still fails.
        EXPECT_EQ(result.errors, "") << e.file;
    }
}

// A pipe, as a shell's process substitution gives one.
TEST(DataNotes, PipeIsNamed) {
    zanfo::test::temp_dir dir;
    // No process writes to this pipe. Opening it for reading in the usual blocking way would wait
    // for a writer without end, so the run has to recognize the pipe before such an open; a
    // regression would show as a hang and not as a failed check.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const auto result = zanfo::test::run_in_process({"fifo", "2", "1"});
    EXPECT_EQ(result.status, 1);
    // Expects exactly one line, so the refusal may not be followed by a second message about, say,
    // too few points.
    check_errors("pipe", result.errors,
                 {"fifo: a pipe, but the data are read twice, so they must be in a regular file; "
                  "save them to a file first"});
}

} // namespace
