"""The image list that the benchmark's programs share (images.tsv; see
images.mjs): a first line "document WIDTH HEIGHT", then one line per image,
the composite first, "INDEX LEFT TOP RIGHT BOTTOM FILE NAME", tab-separated,
FILE holding the image's RGBA bytes in the same folder."""
import os


def read_list(directory):
    """Returns (width, height, images), each image a dict with index,
    bounds (left, top, right, bottom), file and name."""
    with open(os.path.join(directory, "images.tsv")) as f:
        head, *rest = f.read().rstrip("\n").split("\n")
    _, width, height = head.split("\t")
    images = []
    for line in rest:
        index, left, top, right, bottom, file, *name = line.split("\t")
        images.append({"index": int(index), "bounds": (int(left), int(top), int(right), int(bottom)),
                       "file": file, "name": name[0] if name else ""})
    return int(width), int(height), images


def write_list(directory, width, height, images):
    lines = [f"document\t{width}\t{height}"]
    for im in images:
        lines.append("\t".join(str(v) for v in (im["index"], *im["bounds"], im["file"],
                                                im.get("name", ""))))
    with open(os.path.join(directory, "images.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
