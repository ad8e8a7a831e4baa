#include <cstddef>
#include <iostream>
#include <unistd.h>

#include "base/console_output.hpp"
#include "driver/run.hpp"

int main(int argc, char** argv) {
    zanfo::console_buffer out(STDOUT_FILENO);
    std::ostream console(&out);
    return zanfo::run({argv, static_cast<std::size_t>(argc)}, console, std::cerr);
}
