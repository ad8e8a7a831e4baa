/*
 * Turns a finding's kind into a fixed lowercase word, a string literal that callers may keep and
 * never free.
 */
#include "base/finding.hpp"

namespace zanfo {

const char* finding_kind_name(finding_kind kind) {
    switch (kind) {
    case finding_kind::build:
        return "build";
    case finding_kind::threads:
        return "threads";
    case finding_kind::data:
        return "data";
    case finding_kind::solver:
        return "solver";
    case finding_kind::condition:
        return "condition";
    case finding_kind::statistics:
        return "statistics";
    case finding_kind::values:
        return "values";
    case finding_kind::printed:
        return "printed";
    case finding_kind::files:
        return "files";
    }
    // Reached only by a value that is none of the enumerators; leaving out a default label lets
    // compilers warn when a new kind has no case.
    return "";
}

} // namespace zanfo
