"""How close the plain conversion formulas and the ICC profile's conversion
(Little CMS, through Pillow's ImageCms) come to the thumbnail Photoshop
stored with a document (image resource 1036: what Photoshop showed, in
sRGB JPEG): mean and 95th-percentile absolute difference per channel, after
scaling the merged image down to the thumbnail's size. For CMYK and grey
documents that embed a profile.

Run with Debian's Python: /usr/bin/python3 bench/icc_vs_thumbnail.py FILE.psd...
"""
import io
import logging
import sys

import numpy as np
from PIL import Image, ImageCms
from psd_tools import PSDImage
from psd_tools.constants import ColorMode, Resource

SRGB = ImageCms.createProfile("sRGB")


def difference(rgb, thumbnail):
    scaled = Image.fromarray(rgb).resize(thumbnail.size, Image.BILINEAR)
    d = np.abs(np.asarray(scaled).astype(int) - np.asarray(thumbnail.convert("RGB")).astype(int))
    return f"mean {d.mean():5.2f}  p95 {np.percentile(d, 95):3.0f}"


def main():
    logging.disable(logging.WARNING)
    for path in sys.argv[1:]:
        psd = PSDImage.open(path)
        icc = psd.image_resources.get_data(Resource.ICC_PROFILE)
        thumbnail = psd.thumbnail()
        if icc is None or thumbnail is None:
            continue
        profile = ImageCms.ImageCmsProfile(io.BytesIO(icc))
        stored = (psd.numpy("color") * 255 + 0.5).astype(np.uint8)
        if psd.color_mode == ColorMode.CMYK:
            # Stored samples are 255 - ink: red = stored cyan x stored black.
            plain = (stored[:, :, :3].astype(int) * stored[:, :, 3:4] / 255 + 0.5).astype(np.uint8)
            source = Image.fromarray(255 - stored, "CMYK")
        elif psd.color_mode == ColorMode.GRAYSCALE:
            plain = np.repeat(stored[:, :, :1], 3, axis=2)
            source = Image.fromarray(stored[:, :, 0], "L")
        else:
            continue
        print(path, ImageCms.getProfileDescription(profile).strip())
        print("  plain formula         ", difference(plain, thumbnail))
        for name, intent in (("perceptual", 0), ("relative", 1)):
            managed = ImageCms.profileToProfile(source, profile, SRGB, renderingIntent=intent,
                                                outputMode="RGB")
            print(f"  ICC, {name:16}", difference(np.asarray(managed), thumbnail))


if __name__ == "__main__":
    main()
