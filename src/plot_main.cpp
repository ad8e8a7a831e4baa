/*
 * Passes the arguments, program name included, and both output streams to plot_run, whose result
 * becomes the exit status.
 */
#include <cstddef>
#include <iostream>

#include "plot/plot_run.hpp"

int main(int argc, char** argv) {
    return zanfo::plot::plot_run({argv, static_cast<std::size_t>(argc)}, std::cout, std::cerr);
}
