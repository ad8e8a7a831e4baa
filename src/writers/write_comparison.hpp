#pragma once
#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/file_identity.hpp"
#include "base/format_number.hpp"
#include "base/result_file.hpp"

namespace zanfo {

// The longest line of ZANFO.OUT.
constexpr std::size_t comparison_line_size = 2 * number_text_size;

// One line of ZANFO.OUT into text, at most comparison_line_size characters;
// returns its length. Y is written from its digits where it was read as a
// short decimal.
inline std::size_t format_comparison_line(double Y, const short_decimal& Y_text, double Yfit,
                                          char* text) {
    std::size_t n = format_read_number(Y, Y_text, text);
    text[n++] = ',';
    n += format_number(Yfit, text + n);
    text[n++] = '\n';
    return n;
}

// ZANFO.OUT: the heading "Ydata,Yfit", then one "%G,%G" line per
// observation in file order. A run that ends on the way keeps the lines
// written so far.
class comparison_writer {
  public:
    // Announces and creates ZANFO.OUT, in folder or else the current
    // directory; refuses to replace the data file.
    void create(std::span<const file_identity> data_files, std::ostream& console,
                const std::string& folder = {});

    void add(double Y, const short_decimal& Y_text, double Yfit) {
        out_.commit(format_comparison_line(Y, Y_text, Yfit, out_.reserve(comparison_line_size)));
    }

    // Lines made by format_comparison_line elsewhere, in file order.
    void add_lines(std::string_view lines) { out_.write(lines); }

    [[nodiscard]] file_written close() { return out_.close(); }

  private:
    result_file out_;
};

} // namespace zanfo
