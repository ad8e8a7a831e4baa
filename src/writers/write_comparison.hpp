#pragma once
#include <optional>
#include <ostream>

#include "base/file_identity.hpp"
#include "base/format_number.hpp"
#include "base/result_file.hpp"

namespace zanfo {

// ZANFO.OUT: the heading "Ydata,Yfit", then one "%G,%G" line per
// observation in file order. A run that ends on the way keeps the lines
// written so far.
class comparison_writer {
  public:
    // Announces and creates ZANFO.OUT; refuses to replace the data file.
    void create(const std::optional<file_identity>& data_file, std::ostream& console);

    // Y is written from its digits where it was read as a short decimal.
    void add(double Y, const short_decimal& Y_text, double Yfit) {
        char* const text = out_.reserve(2 * number_text_size);
        std::size_t n = format_read_number(Y, Y_text, text);
        text[n++] = ',';
        n += format_number(Yfit, text + n);
        text[n++] = '\n';
        out_.commit(n);
    }

    void close() { out_.close(); }

  private:
    result_file out_;
};

} // namespace zanfo
