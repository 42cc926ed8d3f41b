// Anti-aliased coverage of a vector mask's path: the path records parsed,
// each shape's Bezier curves flattened to line segments once, then the
// coverage of any rectangle computed on demand (exact horizontally, 16
// sample lines per pixel row vertically).
#pragma once

#include "compose/scene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq::compose {

class CZqPathCoverage {
public:
    // Parses records (size bytes of 26-byte path records, trailing bytes
    // ignored) with coordinates as fractions of a width x height canvas.
    // Raises ZQPSD_ERR_INVALID for a record the format does not have or a
    // knot outside a subpath.
    CZqPathCoverage(const std::uint8_t* records, std::size_t size, std::int32_t width,
                    std::int32_t height, bool inverted);

    // Where the coverage may be above 0 (everything for an inverted path).
    const Rect& Bounds() const { return bounds_; }
    // Where the coverage may differ from Outside(): the shapes' extent.
    const Rect& Detail() const { return detail_; }
    float Outside() const { return outside_; }

    // Room a caller keeps for Cover: 2 x (area width + 2) floats in rows,
    // and MostCrossings() in each vector (reserved, so never grown).
    struct Crossing {
        double x;
        float direction;
    };
    struct Scratch {
        float* rows;
        std::vector<Crossing>& crossings;
        std::vector<std::uint32_t>& active;
    };
    std::size_t MostCrossings() const { return mostEdges_; }

    // Writes the coverage (0..1) of area's pixels to out, rows outStride
    // floats apart.
    void Cover(const Rect& area, float* out, std::size_t outStride, const Scratch& scratch) const;

private:
    struct Edge {
        double x0, y0, x1, y1;  // y0 < y1
        float direction;        // +1 downwards in the path, -1 upwards
    };
    // A shape: subpaths filled together with one rule, combined with the
    // shapes below it by one boolean operation.
    struct Shape {
        std::vector<Edge> edges;  // by y0
        std::int16_t operation;
        bool nonZero;
        double top, bottom, left, right;
    };

    // One row of a shape's coverage into line (steps: its scratch), from
    // the edges in scratch.active.
    void CoverRow(const Shape& shape, const Rect& area, std::int32_t row, const Scratch& scratch,
                  float* line, float* steps) const;

    std::vector<Shape> shapes_;
    Rect detail_;
    float outside_ = 0;
    std::size_t mostEdges_ = 0;
    bool startFull_ = false;
    bool inverted_ = false;
    Rect bounds_;
};

}  // namespace zq::compose
