// Start-up of the real binary: argument counts, the integer conversion of Nc
// and No, their limits, and what is printed before each failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

using zanfo::test::banner;
using zanfo::test::failure;

// Compared byte for byte, so spacing and line ends count. The escape \xc2\xb2 is the UTF-8
// encoding of the superscript two in the last line.
const std::string usage = "wrong number of parameters specified... try\n"
                          "  ZANFO d:\\path\\filename.ext Nc No\n"
                          "filename.ext must contain the data in columns\n"
                          "  a line beginning with * will be ignored\n"
                          "  a line beginning with $ will terminate reading\n"
                          "Nc is the number columns of data (must be 2-5)\n"
                          "  if Nc=2 the data file must contain Y,X\n"
                          "  if Nc=3 the data file must contain Y,X1,X2\n"
                          "  if Nc=4 the data file must contain Y,X1,X2,X3\n"
                          "  if Nc=5 the data file must contain Y,X1,X2,X3,X4\n"
                          "No is the order of the expansion (must be at least 1)\n"
                          "  if No=1 then Y=C1+C2*X\n"
                          "  if Nc=2 then Y=C1+C2*X+C3*X\xc2\xb2\n";

// What follows a successful start-up on the empty data file.
const std::string empty_data =
    "reading data file\n0 lines 0 points\n" + failure("insufficient data: points<terms");

// One run of the program and what it must give. Both tests over the table below read the same
// rows, so a new row checks the real binary and the in-process run alike.
struct start_up_case {
    // Without the program's name. Only rows with exactly three arguments get past the usage text.
    std::vector<std::string> args;
    // Each argument is echoed before it is converted, so the text shows how far start-up got. With
    // Nc "abc" it stops after "columns=abc", and with No "x" the line already goes on to
    // "order=x".
    std::string console; // after the banner
    // 0 goes with the usage text alone. Rows whose Nc and No are accepted still end with 1,
    // because the data file has no points to fit.
    int status;
};
// The expected terms are the binomial coefficient of No+Nc-1 over Nc-1. The rows come in pairs on
// either side of the limit of 90: for Nc=3, order 11 gives 13*12/2 = 78 and is accepted, while
// order 12 gives 14*13/2 = 91 and is refused. This table must stay below usage and empty_data,
// since its rows copy those strings while the file's globals are initialised in order of
// definition.
const start_up_case start_up_cases[] = {
    {{}, usage, 0},
    {{"empty.dat", "2"}, usage, 0},
    {{"empty.dat", "2", "1", "extra"}, usage, 0},
    // the file is opened before Nc is read
    {{"missing.dat", "x", "1"}, "file=MISSING.DAT" + failure("can't open data file"), 1},
    {{"sub", "2", "1"}, "file=SUB" + failure("can't open data file"), 1},
    {{"empty.dat", "3x", "1"}, "file=EMPTY.DAT, columns=3x, order=1, terms=3\n" + empty_data, 1},
    {{"empty.dat", "0x5", "1"}, "file=EMPTY.DAT, columns=0x5, order=1, terms=5\n" + empty_data, 1},
    {{"empty.dat", " 4", "2"}, "file=EMPTY.DAT, columns= 4, order=2, terms=10\n" + empty_data, 1},
    {{"empty.dat", "010", "1"},
     "file=EMPTY.DAT, columns=010" + failure("number of independent variables must be 2-5"),
     1},
    {{"empty.dat", "abc", "1"}, "file=EMPTY.DAT, columns=abc" + failure("scan error on Nc"), 1},
    {{"empty.dat", "", "1"}, "file=EMPTY.DAT, columns=" + failure("scan error on Nc"), 1},
    {{"empty.dat", "1", "1"},
     "file=EMPTY.DAT, columns=1" + failure("number of independent variables must be 2-5"),
     1},
    {{"empty.dat", "6", "1"},
     "file=EMPTY.DAT, columns=6" + failure("number of independent variables must be 2-5"),
     1},
    {{"empty.dat", "-2147483649", "1"},
     "file=EMPTY.DAT, columns=-2147483649" + failure("number of independent variables must be 2-5"),
     1},
    {{"empty.dat", "2", "x"},
     "file=EMPTY.DAT, columns=2, order=x" + failure("scan error on No"),
     1},
    {{"empty.dat", "2", "-1"},
     "file=EMPTY.DAT, columns=2, order=-1" + failure("No must be at least 0"),
     1},
    {{"empty.dat", "2", "0"}, "file=EMPTY.DAT, columns=2, order=0, terms=1\n" + empty_data, 1},
    {{"empty.dat", "2", "89"}, "file=EMPTY.DAT, columns=2, order=89, terms=90\n" + empty_data, 1},
    {{"empty.dat", "2", "90"},
     "file=EMPTY.DAT, columns=2, order=90, terms=91\n" +
         failure("number of terms must not exceed 90"),
     1},
    {{"empty.dat", "3", "11"}, "file=EMPTY.DAT, columns=3, order=11, terms=78\n" + empty_data, 1},
    {{"empty.dat", "3", "12"},
     "file=EMPTY.DAT, columns=3, order=12, terms=91\n" +
         failure("number of terms must not exceed 90"),
     1},
    {{"empty.dat", "4", "6"}, "file=EMPTY.DAT, columns=4, order=6, terms=84\n" + empty_data, 1},
    {{"empty.dat", "4", "7"},
     "file=EMPTY.DAT, columns=4, order=7, terms=120\n" +
         failure("number of terms must not exceed 90"),
     1},
    {{"empty.dat", "5", "4"}, "file=EMPTY.DAT, columns=5, order=4, terms=70\n" + empty_data, 1},
    {{"empty.dat", "5", "5"},
     "file=EMPTY.DAT, columns=5, order=5, terms=126\n" +
         failure("number of terms must not exceed 90"),
     1},
    // No saturates at 2147483647; the count is exact even where it needs 128 bits.
    {{"empty.dat", "2", "99999999999"},
     "file=EMPTY.DAT, columns=2, order=99999999999, terms=2147483648\n" +
         failure("number of terms must not exceed 90"),
     1},
    {{"empty.dat", "5", "0x7fffffff"},
     "file=EMPTY.DAT, columns=5, order=0x7fffffff, terms=886151999665823995953654682301235200\n" +
         failure("number of terms must not exceed 90"),
     1},
    // lower case is printed upper-cased, everything else as typed
    {{"sub/lower-case_1.dat", "2", "1"},
     "file=SUB/LOWER-CASE_1.DAT, columns=2, order=1, terms=2\n" + empty_data,
     1},
};

// The files the cases name, in the fresh current directory.
void make_inputs() {
    // Opens but holds no lines, so a run with good arguments ends at "insufficient data". No
    // missing.dat is made, which is what its row relies on.
    zanfo::test::write_file("empty.dat", "");
    // Serves two rows: named as the data file itself it must be refused, and it holds the file
    // whose path has a folder in it.
    std::filesystem::create_directory("sub");
    zanfo::test::write_file("sub/lower-case_1.dat", "");
}

TEST(StartUp, RealBinary) {
    for (const auto& c : start_up_cases) {
        // A new directory for each row, made before the inputs because their names are relative. A
        // file left by one row can't reach the next.
        zanfo::test::temp_dir dir;
        make_inputs();
        const auto result = zanfo::test::run_binary(c.args);
        std::string shown;
        // The brackets make an empty argument or a leading blank visible in a failure message: the
        // row with " 4" shows as [empty.dat] [ 4] [2].
        for (const auto& a : c.args) shown += "[" + a + "] ";
        EXPECT_EQ(result.console, banner + c.console) << shown;
        EXPECT_EQ(result.status, c.status) << shown;
        // No row gets as far as a fit, so a result file here would mean that it was created too
        // early.
        EXPECT_FALSE(std::filesystem::exists("ZANFO.OUT")) << shown;
    }
}

// Holds the in-process run to the same console text and status as the binary, row by row.
TEST(StartUp, InProcessRunsMatchTheBinary) {
    for (const auto& c : start_up_cases) {
        zanfo::test::temp_dir dir;
        make_inputs();
        const auto result = zanfo::test::run_in_process(c.args);
        EXPECT_EQ(result.console, banner + c.console);
        EXPECT_EQ(result.status, c.status);
    }
}

} // namespace

namespace {

// Another count of arguments prints the usage text with status 0, as it
// always has; standard error says how many came where some did, and what
// the shell made of a path with a blank or of a pattern where the files
// show it.
TEST(StartUp, AnotherCountOfArgumentsSaysWhatCame) {
    // Only standard error differs between these cases; the console text and the status are the
    // same for each and are checked in the loop.
    struct count_case {
        std::vector<std::string> args;
        std::string errors;
    };
    // Has no line end, since a case either adds a hint to it or closes it with "\n" itself.
    const std::string given4 = "zanfo: 4 arguments were given, but a fit takes 3: the data file, "
                               "Nc and No";
    // The hints depend on the files made in the loop. "day" and "1.dat" joined by a blank name an
    // existing file, so quoting is advised; "a.dat" and "b.dat" both exist, so a pattern is
    // suspected; "a.dat" and "2" fit neither.
    const count_case cases[] = {
        {{}, ""}, // the usage text asked for
        {{"day 1.dat"},
         "zanfo: 1 argument was given, but a fit takes 3: the data file, Nc and No\n"},
        {{"day", "1.dat", "2", "1"},
         given4 + "; the path \"day 1.dat\" holds a blank, which the shell splits at: quote it\n"},
        {{"a.dat", "b.dat", "2", "1"},
         given4 + "; the first 2 are files, as a pattern such as *.dat gives them: name one data "
                  "file\n"},
        // Nothing shows what the extra word is: the count alone.
        {{"a.dat", "2", "1", "extra"}, given4 + "\n"},
    };
    for (const count_case& c : cases) {
        zanfo::test::temp_dir dir;
        // Neither "day" nor "1.dat" is made on its own, so only the joined name can be found.
        zanfo::test::write_file("day 1.dat", "1 1\n2 2\n");
        zanfo::test::write_file("a.dat", "1 1\n2 2\n");
        zanfo::test::write_file("b.dat", "1 1\n2 2\n");
        const auto result = zanfo::test::run_in_process(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.console, banner + usage);
        EXPECT_EQ(result.errors, c.errors);
        // The three inputs alone remain, so no result file was written. The comparison depends on
        // order, and the names are listed sorted.
        EXPECT_TRUE(zanfo::test::file_names() ==
                    (std::vector<std::string>{"a.dat", "b.dat", "day 1.dat"}));
    }
}

} // namespace
