/*
 * Turns a path's binary records into fill coverage per pixel. The constructor does the costly part
 * once: it reads the records into subpaths, flattens their curves into directed edges, groups
 * those into shapes sorted by top, and works out the extents and the value outside them. Cover
 * then paints a rectangle shape by shape in file order, sweeping down the rows with a list of
 * active edges, while CoverRow measures one row of one shape. Cover changes no member; its working
 * memory is the caller's Scratch.
 */
#include "compose/path_coverage.h"

#include "common/error.h"
#include "format/psd_format.h"
#include "format/byte_cursor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zq::compose {

namespace {

// Sample lines per pixel row.
constexpr int kRowSamples = 16;
// Largest distance of a flattened curve from the true one, in pixels.
constexpr double kFlatness = 0.05;
// At most this many line segments per curve, and about this many in all: a
// path of very many knots is flattened more coarsely.
constexpr int kMostSegmentsPerCurve = 128;
// Shared out over the knots in the constructor: up to 8192 knots still get the full 128 segments
// each, and from 262144 on each curve keeps a floor of 4, so the total may then pass this number.
constexpr std::size_t kSegmentBudget = std::size_t{1} << 20;

struct Point {
    double x, y;
};

// The three points are in the order in which a knot record stores them.
struct Knot {
    Point preceding, anchor, leaving;
};

struct Subpath {
    std::vector<Knot> knots;
    std::int16_t operation = psd::kPathCombine;
    bool nonZero = false;
};

// Both steps are exact in a double: a 32-bit integer fits without rounding, and the divisor is a
// power of two. With 24 fraction bits, 0x00800000 gives 0.5.
double FixedToFraction(std::int32_t value)
{
    return static_cast<double>(value) / static_cast<double>(1 << psd::kPathFixedPointBits);
}

// The coordinates of the 8.24 fixed-point format reach +-128 canvas sizes;
// the flattening and the scan work on them as they are, only kept finite.
Point ReadPoint(CZqByteCursor& cursor, double width, double height)
{
    // The vertical coordinate comes first in the record, so this read must stay ahead of the one
    // for x; exchanging them would mirror the path about its diagonal.
    const double y = FixedToFraction(cursor.I32()) * height;
    const double x = FixedToFraction(cursor.I32()) * width;
    return {x, y};
}

// Converting a double beyond the integer's range is undefined, so the value is limited first. The
// limits are half the range so that a rectangle's width still fits: 1073741823 + 1073741824 is
// exactly the largest 32-bit integer.
std::int32_t ClampToInt(double v)
{
    constexpr double lo = std::numeric_limits<std::int32_t>::min() / 2;
    constexpr double hi = std::numeric_limits<std::int32_t>::max() / 2;
    return static_cast<std::int32_t>(std::min(hi, std::max(lo, v)));
}

}  // namespace

CZqPathCoverage::CZqPathCoverage(const std::uint8_t* records, std::size_t size, std::int32_t width,
                                 std::int32_t height, bool inverted)
    : inverted_(inverted)
{
    std::vector<Subpath> subpaths;
    bool initialFill = false;
    std::size_t knotCount = 0;
    // Whole records only: 53 bytes make two records of 26, and the last byte is left unread.
    const std::size_t count = size / psd::kPathRecordSize;
    CZqByteCursor cursor(records, static_cast<std::uint32_t>(count * psd::kPathRecordSize));
    for (std::size_t r = 0; r < count; ++r) {
        // Kept so that the Seek after the switch lands on the next record whatever number of bytes
        // the case has read; most cases stop well before the record's end.
        const std::int64_t start = cursor.Offset();
        switch (cursor.U16()) {
            // Open and closed subpaths are treated alike, as the fill closes both. The new entry
            // becomes the one that following knot records append to.
            case psd::kPathClosedSubpath:
            case psd::kPathOpenSubpath: {
                cursor.U16();  // the knot count: the knot records that follow tell
                Subpath subpath;
                subpath.operation = cursor.I16();
                subpath.nonZero = cursor.U16() == psd::kPathNonZeroWinding;
                subpaths.push_back(std::move(subpath));
                break;
            }
            case psd::kPathClosedKnotLinked:
            case psd::kPathClosedKnotUnlinked:
            case psd::kPathOpenKnotLinked:
            case psd::kPathOpenKnotUnlinked: {
                // back() on an empty vector is undefined, so a knot before the first subpath
                // record has to be refused here.
                if (subpaths.empty()) Fail(ZQPSD_ERR_INVALID);
                Knot knot;
                knot.preceding = ReadPoint(cursor, width, height);
                knot.anchor = ReadPoint(cursor, width, height);
                knot.leaving = ReadPoint(cursor, width, height);
                subpaths.back().knots.push_back(knot);
                ++knotCount;
                break;
            }
            // Used further down only if the records turn out to hold no shapes at all.
            case psd::kPathInitialFill: initialFill = cursor.U16() != 0; break;
            case psd::kPathFillRule:
            case psd::kPathClipboard: break;
            default: Fail(ZQPSD_ERR_INVALID);
        }
        cursor.Seek(start + static_cast<std::int64_t>(psd::kPathRecordSize));
    }

    // The inner maximum avoids dividing by zero for a path without knots. With 20000 knots the
    // share is 1048576 / 20000 = 52 segments per curve.
    const int segmentsPerCurve = static_cast<int>(std::clamp<std::size_t>(
        kSegmentBudget / std::max<std::size_t>(knotCount, 1), 4, kMostSegmentsPerCurve));

    // Subpaths of one shape follow its first with the operation "same shape".
    for (const Subpath& subpath : subpaths) {
        // The very first subpath opens a shape even if it claims to continue one, and then counts
        // as combined. The fill rule too is taken from the subpath that opens the shape; those
        // joining later do not change it.
        if (shapes_.empty() || subpath.operation != psd::kPathSameShape) {
            Shape shape;
            shape.operation = subpath.operation == psd::kPathSameShape
                                  ? static_cast<std::int16_t>(psd::kPathCombine)
                                  : subpath.operation;
            shape.nonZero = subpath.nonZero;
            // An inside-out box, so the first point taken in sets all four sides. A shape that
            // gets no edges may keep these infinities, which is why the extents below pass over
            // shapes without edges.
            shape.top = shape.left = std::numeric_limits<double>::infinity();
            shape.bottom = shape.right = -std::numeric_limits<double>::infinity();
            shapes_.push_back(std::move(shape));
        }
        Shape& shape = shapes_.back();
        const std::size_t n = subpath.knots.size();
        // The shape has been added by now even if this subpath gives it no edges. That matters for
        // an intersecting shape, which then still empties the fill.
        if (n < 2) continue;
        // Stores a segment with its upper end first and keeps its original sense as the direction
        // for the winding count. The box grows before the horizontal test. Horizontal segments are
        // dropped because a sample line has no single crossing with them, and CoverRow divides by
        // y1 - y0.
        const auto addLine = [&shape](Point a, Point b) {
            shape.left = std::min({shape.left, a.x, b.x});
            shape.right = std::max({shape.right, a.x, b.x});
            shape.top = std::min({shape.top, a.y, b.y});
            shape.bottom = std::max({shape.bottom, a.y, b.y});
            if (a.y == b.y) return;
            if (a.y < b.y) {
                shape.edges.push_back({a.x, a.y, b.x, b.y, 1.0f});
            } else {
                shape.edges.push_back({b.x, b.y, a.x, a.y, -1.0f});
            }
        };
        // Every subpath is filled as closed: an open one by a straight line
        // from its last knot back to its first, as fills close paths.
        for (std::size_t k = 0; k < n; ++k) {
            // The index wraps, so three knots give the curves 0-1, 1-2 and 2-0.
            const Knot& from = subpath.knots[k];
            const Knot& to = subpath.knots[(k + 1) % n];
            const Point p0 = from.anchor, p1 = from.leaving, p2 = to.preceding, p3 = to.anchor;
            // A cubic's distance from its chords after uniform subdivision
            // into m parts is at most 3/4 x |second difference| / m^2. One
            // whose control points lie on the line through its ends is that
            // line (as a boundary: going past an end and back adds no area).
            const double dd = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                                       std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
            const double cx = p3.x - p0.x, cy = p3.y - p0.y;
            const double chord = std::hypot(cx, cy);
            // The larger distance of the two control points from the line through the ends, as
            // cross product over chord length. Where the ends coincide there is no line, and the
            // distance from that point is used, which keeps a loop from being taken for a straight
            // line.
            const double off = chord > 0
                                   ? std::max(std::fabs(cx * (p1.y - p0.y) - cy * (p1.x - p0.x)),
                                              std::fabs(cx * (p2.y - p0.y) - cy * (p2.x - p0.x))) /
                                         chord
                                   : std::max(std::hypot(p1.x - p0.x, p1.y - p0.y),
                                              std::hypot(p2.x - p0.x, p2.y - p0.y));
            // Solves the bound above for m. A second difference of 10 pixels gives sqrt(0.75 * 10
            // / 0.05) = sqrt(150), about 12.2, hence 13 segments.
            const double wanted =
                off <= kFlatness ? 1.0 : std::ceil(std::sqrt(0.75 * dd / kFlatness));
            // A value that is not finite, or too large for an int, must not reach the cast, so it
            // is tested and cut to 1e6 first; the clamp then applies the share per curve.
            const int m =
                std::isfinite(wanted)
                    ? std::clamp(static_cast<int>(std::min(wanted, 1e6)), 1, segmentsPerCurve)
                    : segmentsPerCurve;
            Point previous = p0;
            for (int j = 1; j <= m; ++j) {
                const double t = static_cast<double>(j) / m, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                const Point q = j == m ? p3
                                       : Point{a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                                               a * p0.y + b * p1.y + c * p2.y + d * p3.y};
                addLine(previous, q);
                previous = q;
            }
        }
    }
    for (Shape& shape : shapes_) {
        // A sample line meets an edge at most once and the active list holds an edge index at most
        // once, so the largest edge count is enough room for both of the caller's vectors.
        mostEdges_ = std::max(mostEdges_, shape.edges.size());
        // Cover relies on this order: it takes in edges with one index that moves forward and
        // stops at the first edge starting below the row.
        std::sort(shape.edges.begin(), shape.edges.end(),
                  [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    }

    // The fill starts empty, or full when the file says so for a path
    // without shapes, or when the first shape takes away from it.
    startFull_ = shapes_.empty() ? initialFill
                                 : shapes_.front().operation == psd::kPathSubtract ||
                                       shapes_.front().operation == psd::kPathIntersect;

    // Away from every shape each shape covers nothing: only an intersection
    // changes the fill there.
    outside_ = startFull_ ? 1.0f : 0.0f;
    double dl = 0, dt = 0, dr = 0, db = 0;
    bool anyShape = false;
    for (const Shape& shape : shapes_) {
        // Tested ahead of the check for edges, since intersecting with a shape that has none
        // leaves nothing either.
        if (shape.operation == psd::kPathIntersect) outside_ = 0.0f;
        if (shape.edges.empty()) continue;
        dl = anyShape ? std::min(dl, shape.left) : shape.left;
        dt = anyShape ? std::min(dt, shape.top) : shape.top;
        dr = anyShape ? std::max(dr, shape.right) : shape.right;
        db = anyShape ? std::max(db, shape.bottom) : shape.bottom;
        anyShape = true;
    }
    if (inverted_) outside_ = 1.0f - outside_;
    if (anyShape) {
        // Rounded outwards so that partly covered pixels are included: 2.3 to 5.1 becomes 2 to 6.
        // Without edges detail_ stays the default rectangle.
        detail_ = {ClampToInt(std::floor(dl)), ClampToInt(std::floor(dt)),
                   ClampToInt(std::ceil(dr)), ClampToInt(std::ceil(db))};
    }

    // Half the integer range, so that right minus left of the unlimited rectangle, 2147483646,
    // still fits.
    constexpr std::int32_t kAll = std::numeric_limits<std::int32_t>::max() / 2;
    if (startFull_ || inverted_) {
        bounds_ = {-kAll, -kAll, kAll, kAll};
        return;
    }
    // Only combined and excluded shapes add coverage.
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (const Shape& shape : shapes_) {
        // The fill starts empty here, and the other two operations multiply it by at most 1, so
        // they cannot raise it anywhere.
        if (shape.operation != psd::kPathCombine && shape.operation != psd::kPathExclude) continue;
        if (shape.edges.empty()) continue;
        left = any ? std::min(left, shape.left) : shape.left;
        top = any ? std::min(top, shape.top) : shape.top;
        right = any ? std::max(right, shape.right) : shape.right;
        bottom = any ? std::max(bottom, shape.bottom) : shape.bottom;
        any = true;
    }
    if (any) {
        bounds_ = {ClampToInt(std::floor(left)), ClampToInt(std::floor(top)),
                   ClampToInt(std::ceil(right)), ClampToInt(std::ceil(bottom))};
    }
}

// For each sample line, sorts the crossings and adds up the lengths of the spans inside the shape.
// Partly covered end pixels go into line; fully covered runs are noted in steps as a rise and a
// fall, so a long span costs no more than a short one. The last loop sums the steps and merges the
// two. A span ending at the area's right side writes to index width, hence the extra room.
void CZqPathCoverage::CoverRow(const Shape& shape, const Rect& area, std::int32_t row,
                               const Scratch& scratch, float* line, float* steps) const
{
    const std::int32_t width = area.right - area.left;
    std::fill(line, line + width + 2, 0.0f);
    std::fill(steps, steps + width + 2, 0.0f);
    const double rowTop = row;
    const double left = area.left, right = area.right;
    constexpr float weight = 1.0f / kRowSamples;
    std::vector<Crossing>& crossings = scratch.crossings;
    for (int s = 0; s < kRowSamples; ++s) {
        // Sample lines run through the middle of their strips: the first one of row 10 is at
        // 10.03125.
        const double y = rowTop + (s + 0.5) / kRowSamples;
        crossings.clear();
        for (const std::uint32_t index : scratch.active) {
            const Edge& e = shape.edges[index];
            // The top end belongs to the edge and the bottom end does not, so a sample line
            // through the joint of two descending edges counts one crossing instead of two.
            if (e.y0 > y || e.y1 <= y) continue;
            const double x = e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
            // Crossings beside the area are moved to its border, not dropped. The winding count
            // needs them: a shape that begins left of the area must still count as entered at its
            // left side.
            crossings.push_back({std::min(right, std::max(left, x)), e.direction});
        }
        if (crossings.size() < 2) continue;
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        float winding = 0;
        for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
            winding += crossings[k].direction;
            // Two nested squares drawn in the same direction reach a winding of 2 in the middle:
            // filled under the non-zero rule, a hole under the even-odd one.
            const bool inside =
                shape.nonZero ? winding != 0 : (static_cast<int>(std::fabs(winding)) & 1) != 0;
            if (!inside) continue;
            const double xa = crossings[k].x - left, xb = crossings[k + 1].x - left;
            if (xb <= xa) continue;
            const auto ia = static_cast<std::int32_t>(xa), ib = static_cast<std::int32_t>(xb);
            if (ia == ib) {
                line[ia] += static_cast<float>(xb - xa) * weight;
                continue;
            }
            // From 1.25 to 3.5, pixel 1 gets 0.75 and pixel 3 gets 0.5 of the weight, while the
            // steps at 2 and 3 give pixel 2 the whole: 2.25 pixels in total.
            line[ia] += static_cast<float>(ia + 1 - xa) * weight;
            steps[ia + 1] += weight;
            steps[ib] -= weight;
            line[ib] += static_cast<float>(xb - ib) * weight;
        }
    }
    float run = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        run += steps[x];
        // Float sums may stray slightly past the ends of the range, which the blending in Cover
        // expects to be kept.
        line[x] = std::min(1.0f, std::max(0.0f, line[x] + run));
    }
}

void CZqPathCoverage::Cover(const Rect& area, float* out, std::size_t outStride,
                            const Scratch& scratch) const
{
    const auto w = static_cast<std::size_t>(area.right - area.left);
    float* line = scratch.rows;
    // rows is one block holding two arrays of w + 2 floats.
    float* steps = scratch.rows + w + 2;
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        float* o = out + static_cast<std::size_t>(y - area.top) * outStride;
        std::fill(o, o + w, startFull_ ? 1.0f : 0.0f);
    }
    for (const Shape& shape : shapes_) {
        // The edges crossing the row, kept from row to row: those starting
        // above its bottom join, those ending above its top leave.
        scratch.active.clear();
        std::size_t next = 0;
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const double rowTop = y, rowBottom = y + 1.0;
            // On the first row this takes in everything that starts above the area as well; the
            // edges that also end above it are erased right after.
            while (next < shape.edges.size() && shape.edges[next].y0 < rowBottom) {
                scratch.active.push_back(static_cast<std::uint32_t>(next++));
            }
            std::erase_if(scratch.active,
                          [&](std::uint32_t index) { return shape.edges[index].y1 <= rowTop; });
            const bool empty = scratch.active.empty();
            // With no active edges line keeps the values of an earlier row, so the cases below
            // must not read it when empty is set.
            if (!empty) CoverRow(shape, area, y, scratch, line, steps);
            float* o = out + static_cast<std::size_t>(y - area.top) * outStride;
            // Rows the shape does not reach: what it leaves there.
            const float none = 0.0f;
            switch (shape.operation) {
                case psd::kPathExclude:
                    if (empty) break;
                    // Coverage of one or the other but not both: two full covers give 0, and 0.5
                    // with 1 gives 0.5.
                    for (std::size_t x = 0; x < w; ++x) o[x] = o[x] + line[x] - 2 * o[x] * line[x];
                    break;
                case psd::kPathSubtract:
                    if (empty) break;
                    for (std::size_t x = 0; x < w; ++x) o[x] *= 1 - line[x];
                    break;
                case psd::kPathIntersect:
                    if (empty) {
                        std::fill(o, o + w, none);
                        break;
                    }
                    for (std::size_t x = 0; x < w; ++x) o[x] *= line[x];
                    break;
                default:
                    if (empty) break;
                    // Union of the two as if independent: 0.5 and 0.5 give 0.75, and the result
                    // cannot pass 1.
                    for (std::size_t x = 0; x < w; ++x) o[x] = o[x] + line[x] - o[x] * line[x];
                    break;
            }
        }
    }
    // Done after the last shape, because the operations combine the path's own coverage and not
    // its complement.
    if (inverted_) {
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            float* o = out + static_cast<std::size_t>(y - area.top) * outStride;
            for (std::size_t x = 0; x < w; ++x) o[x] = 1 - o[x];
        }
    }
}

}  // namespace zq::compose
