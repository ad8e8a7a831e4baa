#pragma once
// Places on the picture, in pixels from its top left corner, y growing down.

namespace zanfo::plot {

struct pixel {
    double x = 0;
    double y = 0;
};

// A rectangle of the picture: a panel, a swatch, a cell.
struct panel {
    double left, top, width, height;
    [[nodiscard]] double right() const { return left + width; }
    [[nodiscard]] double bottom() const { return top + height; }
};

} // namespace zanfo::plot
