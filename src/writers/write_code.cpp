#include "writers/write_code.hpp"

#include <cstdio>
#include <cstring>

#include "base/compact_exponents.hpp"
#include "base/format_number.hpp"
#include "base/line_buffer.hpp"
#include "base/result_file.hpp"
#include "base/result_path.hpp"
#include "fit/term_layout.hpp"

namespace zanfo {
namespace {

// The pasted routine must agree with the program's own powi: a zero base
// raised to a positive power is 0, and only the division loop is guarded.
constexpr const char* powi_text = "double powi(d,i)\n"
                                  "  double d;\n"
                                  "  int i;\n"
                                  "  {\n"
                                  "  double p;\n"
                                  "  p=1.;\n"
                                  "  while(i>0){p*=d;i--;}\n"
                                  "  if(d!=0.)\n"
                                  "    {\n"
                                  "    while(i<0){p/=d;i++;}\n"
                                  "    }\n"
                                  "  return(p);\n"
                                  "  }\n";

struct language {
    const char* first_start;   // begins the first statement line
    const char* further_start; // begins each further one
    const char* line_end;
    const char* power_format; // a factor with an exponent of 3 or more
};
constexpr language c_language{"  y=", "  y=y", ";\n", "*powi(%s,%i)"};
constexpr language fortran_language{"      Y=", "      Y=Y", "\n", "*%s**%i"};
constexpr int last_column = 72;

// The longest term text: a sign, a number, and a power of every variable
// with an exponent of the largest order's width.
static_assert(1 + (number_text_size - 1) + 4 * std::char_traits<char>::length("*powi(X1,89)") <
                  line_buffer_size,
              "a term of the code file fits the line buffer");
static_assert(max_order < 100, "exponents of the code file have at most two digits");

void append_sum(std::string& text, const language& lang, std::span<const double> coef,
                const std::vector<exponent_tuple>& layout, int variables,
                const std::array<std::string, 4>& names) {
    text += lang.first_start;
    std::size_t column = std::strlen(lang.first_start);
    bool any = false;
    std::array<char, line_buffer_size> fragment{};
    for (std::size_t n = 0; n < layout.size(); ++n) {
        const double c = coef[n];
        if (c == 0.0) continue;
        any = true;
        char* const buffer = fragment.data();
        buffer[0] = '\0';
        // The sign rule goes by term number, so a sum whose constant is left
        // out may begin with "+".
        if (n > 0 && c > 0.0) std::strcpy(buffer, "+");
        format_number(c, string_end(buffer));
        compact_exponents(buffer);
        for (int v = 0; v < variables; ++v) {
            const int e = layout[n][static_cast<std::size_t>(v)];
            const char* const name = names[static_cast<std::size_t>(v)].c_str();
            char* const at = string_end(buffer);
            const auto room = static_cast<std::size_t>(fragment.end() - at);
            if (e == 1)
                std::snprintf(at, room, "*%s", name);
            else if (e == 2)
                std::snprintf(at, room, "*%s*%s", name, name);
            else if (e >= 3)
                std::snprintf(at, room, lang.power_format, name, e);
        }
        const std::size_t length = std::strlen(buffer);
        if (column + length > last_column) {
            text += lang.line_end;
            text += lang.further_start;
            column = std::strlen(lang.further_start);
        }
        text.append(buffer, length);
        column += length;
    }
    // Without a single term the statement still has to compile.
    if (!any) text += '0';
    text += lang.line_end;
}

} // namespace

std::string code_text(int Nc, int No, std::span<const double> coef,
                      const std::array<std::string, 4>& variable_names) {
    const int variables = Nc - 1;
    std::string names = variable_names[0];
    for (int v = 1; v < variables; ++v) names += "," + variable_names[static_cast<std::size_t>(v)];
    const std::vector<exponent_tuple> layout = term_layout(Nc, No);

    std::string text = powi_text;
    text += "\ndouble Y(" + names + ")\n";
    text += "  double " + names + ";\n";
    text += "  {\n  double y;\n";
    append_sum(text, c_language, coef, layout, variables, variable_names);
    text += "  return(y);\n  }\n\n";
    text += "      FUNCTION Y(" + names + ")\n";
    text += "      IMPLICIT INTEGER*2(I-N),REAL*8(A-H,O-Z)\n";
    append_sum(text, fortran_language, coef, layout, variables, variable_names);
    text += "      RETURN\n      END\n";
    return text;
}

file_written write_code(int Nc, int No, std::span<const double> coef,
                        const std::array<std::string, 4>& variable_names,
                        std::span<const file_identity> data_files, std::ostream& console,
                        const std::string& folder) {
    console << "see file ZANFO.COD for source code\n";
    result_file out;
    out.create(result_path(folder, "ZANFO.COD").c_str(), data_files);
    out.write(code_text(Nc, No, coef, variable_names));
    return out.close();
}

} // namespace zanfo
