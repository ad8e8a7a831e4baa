#pragma once
// Data sets whose fits can or cannot be trusted, as data file texts, and an
// exact condition number to hold the program's estimate against.
#include <array>
#include <string>
#include <vector>

namespace zanfo::test {

// Y, then X1 to X4 of one data line.
using data_row = std::array<double, 5>;

// The observations of a data file text as the program reads them: "*"
// lines skipped, a "$" line ends; numbers between blanks, commas and tabs.
std::vector<data_row> rows_of(const std::string& text);

// A data file text: one line per row, Y and the first Nc - 1 X columns,
// each printed by its printf format (one format per column, Y first).
std::string data_text(const std::vector<data_row>& rows, int Nc,
                      const std::vector<const char*>& formats);

// The complete normal matrix of the rows for a fit of order No, summed the
// way the program sums it.
std::vector<double> normal_matrix_of(const std::vector<data_row>& rows, int Nc, int No);

// The coefficients of the fit as the program solves them; empty when the
// solver fails.
std::vector<double> solve_fit(const std::vector<data_row>& rows, int Nc, int No);

// The 2-norm condition number of the equilibrated symmetric matrix, from
// its eigenvalues by cyclic Jacobi rotations in long double, which find
// the smallest one to high relative accuracy. Infinite when an eigenvalue
// is not positive.
long double exact_condition(const std::vector<double>& normal_matrix, int terms);

// Coefficients of a one-variable C sum in a ZANFO.COD text, indexed by the
// power of X.
std::vector<double> coefficients_of(const std::string& code, std::size_t terms);

// A figure of the summary line ("error: rms", "bias", "F-value"); NaN when
// the console has none.
double summary_value(const std::string& console, const std::string& key);

// Seeded noise, uniform in [-size, size]; the same seed, the same values.
class noise {
  public:
    explicit noise(unsigned long long seed) : state_(seed) {}
    double operator()(double size);

  private:
    unsigned long long state_;
};

} // namespace zanfo::test

namespace zanfo::test {

// One data file and its column count.
struct data_set {
    std::string name;
    int Nc = 2;
    std::string text;
};

data_set reference_set(const std::string& name);       // tests/end_to_end/reference/<name>.dat
data_set example_set(const std::string& file, int Nc); // examples/<file>

data_set years();                  // annual means 1950 to 2020
data_set spreadsheet_dates();      // hourly readings on spreadsheet day numbers near 46015
data_set julian_dates();           // daily readings on Julian dates
data_set unit_interval();          // 30 evenly spaced points in [0, 1]
data_set symmetric_interval();     // 61 evenly spaced points in [-3, 3]
data_set constant_X2();            // a second column that never changes
data_set radius_and_diameter();    // X2 = 2 X1
data_set inches_and_centimetres(); // X2 = 2.54 X1, to three decimals
data_set celsius_and_fahrenheit(); // X2 = 1.8 X1 + 32
data_set three_levels();           // X at three settings only
data_set oscillator();             // a 10 MHz oscillator against temperature
data_set wavelengths();            // X in metres, 400 to 700 nm
data_set nanoseconds();            // X in seconds, 1 to 100 ns
data_set tiny_Y();                 // Y near 1e-160

} // namespace zanfo::test
