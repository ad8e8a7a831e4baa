#include <cstddef>
#include <iostream>

#include "driver/run.hpp"

int main(int argc, char** argv) {
    return zanfo::run({argv, static_cast<std::size_t>(argc)}, std::cout);
}
