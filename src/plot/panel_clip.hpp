#pragma once
// The parts of the figures that a panel holds. Every element is clipped
// before it is written, so each lies inside the picture by itself and the
// page needs no clip path.
#include <vector>

#include "plot/pixels.hpp"

namespace zanfo::plot {

// The part of the segment from a to b inside area, edges included, as its
// two ends (one place twice when it only touches the area); empty when it
// misses the area.
std::vector<pixel> clip_segment(pixel a, pixel b, const panel& area);

// The part of a closed polygon inside area, one edge of the area at a time:
// the vertices inside it in their order, with a vertex on the edge wherever
// the outline crosses it, and none at all when the two do not meet.
std::vector<pixel> clip_polygon(std::vector<pixel> polygon, const panel& area);

// p with each coordinate held within a million pixels, and one that is no
// number at 0, so that what is clipped from it can be computed.
pixel held(pixel p);

} // namespace zanfo::plot
