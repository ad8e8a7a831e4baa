/*
 * Passes the command line on and returns the result as exit status.
 */
#include <cstddef>

#include "driver/run.hpp"

int main(int argc, char** argv) {
    return zanfo::run_on_standard_streams({argv, static_cast<std::size_t>(argc)});
}
