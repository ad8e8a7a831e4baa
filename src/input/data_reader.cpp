#include "input/data_reader.hpp"

namespace zanfo {

open_status data_reader::open(const char*) { return open_status::failed; }
line_status data_reader::read_line(std::string_view&) { return line_status::end_of_data; }
bool data_reader::rewind() { return false; }

} // namespace zanfo
