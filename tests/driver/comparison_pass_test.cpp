// The comparison pass on coefficients that no fit of these data would give:
// a fitted value that overflows ends the run at its line, and the
// comparison file of an earlier run stays as it was.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/finish.hpp"
#include "driver/data_passes.hpp"
#include "driver/run_state.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(ComparisonPass, FittedValueThatIsNotFinite) {
    struct overflow_case {
        const char* name;
        const char* data;
        std::vector<double> coef;
        const char* message;
    };
    const overflow_case cases[] = {
        {"product overflows",
         "1 1\n* c\n2 1e300\n3 3\n",
         {1.0, 1e10},
         "fitted value not finite on line 3"},
        {"sum overflows", "1 1\n", {1e308, 1e308}, "fitted value not finite on line 1"},
        // inf - inf inside the sum
        {"not a number", "1 -1e200\n", {0.0, 1e200, 1e200}, "fitted value not finite on line 1"},
        // The fit not finite comes first in the file: the later line that
        // does not scan is neither reported nor echoed.
        {"before a scan error",
         "1 1\n2 1e300\n3 x\n",
         {1.0, 1e10},
         "fitted value not finite on line 2"},
    };
    // On one thread, and on several in pieces of a few bytes.
    const zanfo::pass_options passes[] = {{1, zanfo::default_piece_size}, {3, 1}, {4, 5}};
    for (const auto& c : cases)
        for (const auto& options : passes) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(options.threads) + " threads");
            zanfo::test::temp_dir dir;
            zanfo::test::write_file("data.txt", c.data);
            zanfo::test::write_file("ZANFO.OUT", "earlier\n");
            zanfo::run_state state;
            state.setup.Nc = 2;
            state.setup.No = static_cast<int>(c.coef.size()) - 1;
            state.setup.terms = static_cast<int>(c.coef.size());
            state.coef = c.coef;
            // As pass 1 counted them: the data lines of the case.
            for (const char* p = c.data; *p != '\0'; ++p)
                if ((p == c.data || p[-1] == '\n') && *p != '*') ++state.points;
            zanfo::data_source source;
            ASSERT_EQ(source.open_files({"data.txt"}), std::nullopt);
            state.source = &source;
            std::ostringstream console;
            zanfo::finding_sink errors;
            std::string message = "(none)";
            try {
                zanfo::comparison_pass(state, console, errors, options);
            } catch (const zanfo::run_end& end) {
                message = end.message;
            }
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(console.str(), "see file ZANFO.OUT for comparison of fit with data\n");
            EXPECT_EQ(zanfo::test::read_file("ZANFO.OUT"), "earlier\n");
            EXPECT_EQ(zanfo::test::file_names(),
                      (std::vector<std::string>{"ZANFO.OUT", "data.txt"}));
        }
}

} // namespace

namespace {

const unsigned char* bytes_of(const double* values) {
    return static_cast<const unsigned char*>(static_cast<const void*>(values));
}

// The same end on rows of point arrays, named by the row; without a
// comparison file to write, none is created.
TEST(ComparisonPass, FittedValueNotFiniteOnARowOfArrays) {
    const std::vector<double> Y{1.0, 2.0, 3.0, 4.0};
    // X1 of the rows, every other double of a wider array: a stride of its own.
    const std::vector<double> wide{1.0, -7.0, 2.0, -7.0, 1e300, -7.0, 3.0, -7.0};
    const zanfo::pass_options passes[] = {{1, zanfo::default_piece_size, zanfo::default_piece_rows},
                                          {3, zanfo::default_piece_size, 1}};
    for (const auto& options : passes) {
        SCOPED_TRACE(std::to_string(options.threads) + " threads");
        zanfo::test::temp_dir dir;
        zanfo::run_state state;
        state.setup.Nc = 2;
        state.setup.No = 1;
        state.setup.terms = 2;
        state.coef = {1.0, 1e10};
        state.points = 4;
        zanfo::point_arrays arrays;
        arrays.first[0] = bytes_of(Y.data());
        arrays.stride[0] = sizeof(double);
        arrays.first[1] = bytes_of(wide.data());
        arrays.stride[1] = 2 * sizeof(double);
        arrays.rows = 4;
        zanfo::data_source source;
        source.use_arrays(arrays);
        state.source = &source;
        std::ostringstream console;
        zanfo::finding_sink errors;
        std::string message = "(none)";
        try {
            zanfo::comparison_pass(state, console, errors, options, {false, {}});
        } catch (const zanfo::run_end& end) {
            message = end.message;
        }
        EXPECT_EQ(message, "fitted value not finite on row 3");
        EXPECT_EQ(console.str(), "");
        EXPECT_EQ(zanfo::test::file_names(), std::vector<std::string>{});
    }
}

} // namespace
