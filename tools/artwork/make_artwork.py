#!/usr/bin/python3
"""Draws the faceplate artwork of Karsvel Tape Delay and writes its layout description.

Usage: tools/artwork/make_artwork.py [RESOURCES_DIR]

Writes into RESOURCES_DIR (default: resources/ beside tools/):
  layout.json                       the faceplate layout (from design.py)
  panel_bg.jpg                      faceplate photograph, baseline JPEG 3200 x 1440
  panel_lit.png, panel_alt.png,
  panel_lit_alt.png                 print overlays, RGBA 3200 x 1440
  cap_red.png, cap_dark.png,
  cap_blue.png                      knob caps, RGBA 258 x 258
  cap_knurl.png                     knurled cap, RGBA 174 x 174
  cap_light.png                     light over the caps, RGBA 150 x 150
  toggle_vertical.png,
  toggle_horizontal.png             lever filmstrips, RGBA 6000 x 240 (25 frames)

Needs Debian's python3 with python3-pil, python3-numpy and python3-fonttools, and the
typeface resources/ArchivoNarrow-Bold.ttf (see make_font.sh). Every random number comes
from fixed seeds and no file carries a time stamp, so a rerun gives identical bytes.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import caps  # noqa: E402
import design  # noqa: E402
import lever  # noqa: E402
import panel  # noqa: E402
from raster import save_png  # noqa: E402


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    res = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "resources"))
    face = design.Typeface(os.path.join(res, "ArchivoNarrow-Bold.ttf"))

    text = design.layout_json_text(design.build_layout(face))
    with open(os.path.join(res, "layout.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    # Everything below is drawn from the file as it ships.
    with open(os.path.join(res, "layout.json"), encoding="utf-8") as f:
        layout = json.load(f)
    print("layout.json")

    images = {}
    images.update(panel.render(layout, face))
    images.update(caps.render())
    images.update(lever.render())
    for name in sorted(images):
        path = os.path.join(res, name)
        data = images[name]
        if isinstance(data, bytes):
            with open(path, "wb") as f:
                f.write(data)
        else:
            save_png(data, path)
        print(f"{name}: {os.path.getsize(path)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
