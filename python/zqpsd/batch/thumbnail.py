"""Scaling an image down for the thumbnail job.

The filter is the box (area-average) filter: each thumbnail pixel is the
mean of the source area it covers, partly covered source pixels weighted by
the part covered, computed in premultiplied alpha (so that the colour of
transparent pixels does not bleed into their neighbours) and rounded to the
nearest value. The thumbnail keeps the aspect ratio: its longer side is
`max_side` and the other one the source's scaled and rounded, at least 1.
An image that already fits is kept as it is.
"""
import numpy as np


def thumbnail_size(width, height, max_side):
    """The (width, height) of the thumbnail of a width x height image."""
    longest = max(width, height)
    if longest <= max_side:
        return width, height

    def scaled(side):
        return max(1, (2 * side * max_side + longest) // (2 * longest))  # rounded half up

    return scaled(width), scaled(height)


def scale_down(rgba, max_side):
    """The thumbnail of an (h, w, 4) uint8 RGBA image, as a new array (or the
    image itself when it fits)."""
    height, width = rgba.shape[:2]
    new_width, new_height = thumbnail_size(width, height, max_side)
    if (new_width, new_height) == (width, height):
        return rgba
    # An opaque image (as most merged images are) averages the same without
    # premultiplying.
    opaque = bool(rgba[..., 3].min() == 255)
    down = _rows_down(rgba, new_height, opaque)
    pixels = _average(down, new_width, axis=1)
    out = np.empty((new_height, new_width, 4), np.uint8)
    if opaque:
        out[...] = np.floor(pixels + 0.5)
        return out
    alpha = pixels[..., 3:4] / 255.0
    with np.errstate(invalid="ignore", divide="ignore"):
        colour = np.where(alpha > 0, pixels[..., :3] / np.where(alpha > 0, alpha, 1.0), 0.0)
    out[..., :3] = np.clip(np.floor(colour + 0.5), 0, 255)
    out[..., 3:] = np.clip(np.floor(alpha + 0.5), 0, 255)
    return out


def _spans(size, count):
    """The edges of `count` equal spans over `size` values: their whole and
    fractional parts, from integers, so that the last edge is exactly
    `size` (a rounded size / count could put it a little past the end)."""
    scaled = np.arange(count + 1, dtype=np.int64) * size
    whole = (scaled // count).astype(np.intp)
    return whole, (scaled % count) / count


def _weighted(rows, opaque):
    """Rows as the values to average: as they are when opaque, else colour
    premultiplied by alpha and alpha x 255 (integers, so that sums of them
    are exact)."""
    if opaque:
        return rows
    values = rows.astype(np.uint16)
    alpha = values[..., 3]
    for channel in range(3):
        values[..., channel] *= alpha
    values[..., 3] *= 255
    return values


def _rows_down(rgba, count, opaque):
    """The image averaged down to `count` rows, as float64: each output row
    sums whole source rows (contiguous, so quick), less the part of its
    first row before the span starts, plus the part of the next row before
    the span ends."""
    size = rgba.shape[0]
    whole, part = _spans(size, count)
    out = np.empty((count, rgba.shape[1], 4), np.float64)
    for y in range(count):
        start, end = whole[y], whole[y + 1]
        rows = _weighted(rgba[start:end + (1 if part[y + 1] > 0 else 0)], opaque)
        total = np.add.reduce(rows[:end - start], axis=0, dtype=np.uint32).astype(np.float64)
        if part[y] > 0:
            total -= part[y] * rows[0]
        if part[y + 1] > 0:
            total += part[y + 1] * rows[end - start]
        out[y] = total
    return out / (size / count)


def _average(values, count, axis):
    """The means of `count` equal spans along axis (count at most the
    axis' length), the same way across."""
    size = values.shape[axis]
    whole, part = _spans(size, count)
    sums = np.add.reduceat(values, whole[:-1], axis=axis)
    shape = [1] * values.ndim
    shape[axis] = count
    sums -= part[:-1].reshape(shape) * np.take(values, whole[:-1], axis=axis)
    end = np.minimum(whole[1:], size - 1)
    sums += part[1:].reshape(shape) * np.take(values, end, axis=axis)
    return sums / (size / count)
