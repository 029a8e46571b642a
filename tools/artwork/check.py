#!/usr/bin/python3
"""Self-check of the shipped artwork: formats and sizes of every image, the layout's
fixed values, and that the print sits where the layout says.

Usage: check.py [RESOURCES_DIR]     (exit status 0 when everything holds)
"""
import json
import math
import os
import struct
import sys

import numpy as np
from PIL import Image

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)


def png_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks = 8, []
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.append(kind.decode("ascii"))
        pos += 12 + n
    return chunks, data


def jpeg_markers(path):
    with open(path, "rb") as f:
        data = f.read()
    markers, pos = [], 2
    while pos < len(data) and data[pos] == 0xFF:
        m = data[pos + 1]
        markers.append(m)
        if m == 0xDA:
            break
        n = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        pos += 2 + n
    return markers


IMAGES = [
    ("panel_lit.png", 3200, 1440), ("panel_alt.png", 3200, 1440), ("panel_lit_alt.png", 3200, 1440),
    ("cap_red.png", 258, 258), ("cap_dark.png", 258, 258), ("cap_blue.png", 258, 258),
    ("cap_knurl.png", 174, 174), ("cap_light.png", 150, 150),
    ("toggle_vertical.png", 6000, 240), ("toggle_horizontal.png", 6000, 240),
]

KNOBS = [  # param, colour, x, y, scale, hitRadius, printed values
    ("delayLowCut", "red", 221.66, 297, 0.86, 37.84, "OFF 50 100 200 500 1k"),
    ("delayHighCut", "red", 221.66, 527, 0.86, 37.84, "1.5k 3k 5k 8k 12k OFF"),
    ("delayDuck", "dark", 916.59, 527, 0.86, 37.84, "-40 -30 -20 -10 0"),
    ("delaySaturation", "dark", 395.39, 527, 0.86, 37.84, "0 20 40 60 80 100"),
    ("delayHeads", "dark", 569.13, 297, 0.86, 37.84, "1 1\u00b72 2\u00b73 1\u00b72\u00b73"),
    ("delayWowFlutter", "dark", 742.86, 527, 0.86, 37.84, "0 25 50 75 100"),
    ("delayFeedback", "dark", 742.86, 297, 0.86, 37.84, "0 25 50 75 100"),
    ("delayTone", "dark", 569.13, 527, 0.86, 37.84, "0 2 4 6 8 10"),
    ("delayTime", "red", 1090.33, 297, 0.86, 37.84, "20 50 100 125 200 300 500 750 1k 2k"),
    ("delayMix", "blue", 1090.33, 527, 0.86, 37.84, "0 25 50 75 100"),
    ("delayMode", "dark", 395.39, 297, 0.86, 37.84, "TAPE PING-PONG REVERSE OCTAVE"),
    ("delayWidth", "dark", 1387, 295, 0.86, 37.84, "0 25 50 75 100"),
    ("outputGain", "blue", 1387, 531, 0.98, 43.12, "-12 -10 -8 -6 -4 -2 0 +2 +4 +6 +8 +10 +12"),
]


def px_box(r, S, W, H, grow=0.0):
    x, y, w, h = r["x"] - grow, r["y"] - grow, r["w"] + 2 * grow, r["h"] + 2 * grow
    return (max(0, math.floor(S * x)), max(0, math.floor(S * y)),
            min(W, math.ceil(S * x + S * w)), min(H, math.ceil(S * y + S * h)))


def main(res):
    # formats -------------------------------------------------------------------------
    bg = Image.open(os.path.join(res, "panel_bg.jpg"))
    check(bg.format == "JPEG" and bg.size == (3200, 1440) and bg.mode == "RGB", "panel_bg.jpg format")
    markers = jpeg_markers(os.path.join(res, "panel_bg.jpg"))
    check(0xC0 in markers and 0xC2 not in markers, "panel_bg.jpg is not baseline")
    check(0xE1 not in markers and 0xFE not in markers, "panel_bg.jpg carries EXIF or a comment")
    for name, w, h in IMAGES:
        path = os.path.join(res, name)
        img = Image.open(path)
        check(img.format == "PNG" and img.mode == "RGBA" and img.size == (w, h), f"{name} format {img.size} {img.mode}")
        chunks, data = png_chunks(path)
        check(data[24] == 8 and data[25] == 6, f"{name} is not 8-bit RGBA")
        check(not ({"tIME", "tEXt", "zTXt", "iTXt"} & set(chunks)), f"{name} carries metadata {chunks}")

    # layout ----------------------------------------------------------------------------
    text = open(os.path.join(res, "layout.json"), encoding="utf-8").read()
    check(text.startswith("{"), "layout.json does not start with a brace")
    lay = json.loads(text)
    check((lay["width"], lay["height"], lay["assetScale"]) == (1600, 720, 2), "layout size")
    check(lay["scaleArcDegrees"] == [-135, 135], "scaleArcDegrees")
    check(lay["capImageSize"] == {"red": 258, "dark": 258, "blue": 258} and lay["lightImageSize"] == 150,
          "image sizes")
    check([(s["title"], s["rect"]) for s in lay["sections"]] == [
        ("FILTERS", {"x": 74, "y": 178, "w": 234.53, "h": 510}),
        ("TAPE DELAY", {"x": 302.53, "y": 178, "w": 935.48, "h": 510}),
        ("OUTPUT", {"x": 1252.02, "y": 178, "w": 269.98, "h": 510})], "sections")
    check("meter" not in lay and "outputMeter" not in lay, "meters present")
    check(len(lay["knobs"]) == 13, "knob count")
    for k, want in zip(lay["knobs"], KNOBS):
        p, c, x, y, s, hit, values = want
        got = (k["param"], k["colour"], k["centre"]["x"], k["centre"]["y"], k["scale"], k["hitRadius"],
               " ".join(lab["text"] for lab in k["labels"]))
        check(got == want, f"knob {p}: {got}")
        check(k["reversed"] is False, f"knob {p} reversed")
        h = 13.72 if p == "outputGain" else 11.18
        check(all(lab["rect"]["h"] == h for lab in k["labels"]), f"knob {p} label height")
        check(k["name"]["h"] == 18 and k["name"]["y"] > y, f"knob {p} name box")
        check(("alternate" in k) == (p == "delayTime"), f"knob {p} alternate")
        for extra in ("alternate2", "alternate3", "alternate4"):
            check(extra not in k, f"knob {p} has {extra}")
    first = [tuple(l["rect"].values()) for l in lay["knobs"][0]["labels"]]
    check(first == [(168.69, 335.19, 18.34, 11.18), (155.4, 281.72, 10.2, 11.18), (185.89, 236.25, 15.31, 11.18),
                    (242.1, 236.25, 15.31, 11.18), (275.16, 281.72, 15.31, 11.18), (260.34, 335.19, 10.2, 11.18)],
          "first knob's label boxes")
    check(tuple(lay["knobs"][9]["labels"][-1]["rect"].values()) == (1126.45, 565.19, 15.31, 11.18), "last MIX label")
    alt = lay["knobs"][8]["alternate"]
    check((alt["param"], alt["switch"], alt["reversed"], "showFrom" in alt) == ("delayNote", "delaySync", False, False),
          "alternate record")
    check([l["text"] for l in alt["labels"]] == "1/16 1/8T 1/8 1/4T 1/8D 1/4 1/4D 1/2 1/1".split(), "alternate values")
    check(lay["buttons"] == [{"param": "delayOn", "rect": {"x": 624.28, "y": 635, "w": 40, "h": 40}}], "buttons")
    check(lay["switches"] == [{"param": "masterBypass", "slot": {"x": 1369, "y": 77, "w": 36, "h": 56}},
                              {"param": "delaySync", "slot": {"x": 898.59, "y": 272, "w": 36, "h": 56}}], "switches")

    # the print against the layout ----------------------------------------------------
    S = lay["assetScale"]
    W, H = 3200, 1440
    lit = np.asarray(Image.open(os.path.join(res, "panel_lit.png")))[..., 3].astype(np.float32) / 255
    lit_alt = np.asarray(Image.open(os.path.join(res, "panel_lit_alt.png")))[..., 3].astype(np.float32) / 255
    alt_img = np.asarray(Image.open(os.path.join(res, "panel_alt.png")))[..., 3]

    def inked(a, r, grow):
        x0, y0, x1, y1 = px_box(r, S, W, H, grow)
        return a[y0:y1, x0:x1].sum()

    for k in lay["knobs"]:
        sets = [(k["labels"], lit)]
        if "alternate" in k:
            sets.append((k["alternate"]["labels"], lit_alt))
        for labels, img in sets:
            for lab in labels:
                r = lab["rect"]
                inside = inked(img, r, 2.0)        # what the editor copies for a lit value
                around = inked(img, r, 8.0)
                check(inside > 0.5 * r["w"] * r["h"] * S * S * 0.2, f"{k['param']} {lab['text']}: no lit print")
                check(around - inside < 0.02 * inside, f"{k['param']} {lab['text']}: lit print outside its box")
                # the box must be filled to its sides by the text, not just hold it
                x0, y0, x1, y1 = px_box(r, S, W, H, 0.0)
                cols = img[y0:y1, x0:x1].max(axis=0)
                ink = np.nonzero(cols > 0.5)[0]
                check(len(ink) and ink[0] <= 0.12 * (x1 - x0) + 2 and ink[-1] >= (x1 - x0) * 0.88 - 3,
                      f"{k['param']} {lab['text']}: text does not span its box")
        # labels of one scale do not collide
        for labels in [k["labels"]] + ([k["alternate"]["labels"]] if "alternate" in k else []):
            for a_, b_ in zip(labels, labels[1:]):
                ra, rb = a_["rect"], b_["rect"]
                apart = (ra["x"] + ra["w"] < rb["x"] or rb["x"] + rb["w"] < ra["x"] or
                         ra["y"] + ra["h"] < rb["y"] or rb["y"] + rb["h"] < ra["y"])
                check(apart, f"{k['param']}: {a_['text']} and {b_['text']} overlap")
        if "alternate" in k:
            # every value of both scales lies inside the patches, and the alternate
            # print is opaque exactly there
            mask = np.zeros((H, W), bool)
            for p in k["alternate"]["patches"]:
                x0, y0, x1, y1 = px_box(p, S, W, H)
                mask[y0:y1, x0:x1] = True
            for lab in k["labels"] + k["alternate"]["labels"]:
                x0, y0, x1, y1 = px_box(lab["rect"], S, W, H, 1.5)
                check(mask[y0:y1, x0:x1].all(), f"{lab['text']} not inside the patches")
            check((alt_img[mask] == 255).all(), "alternate print not opaque in its patches")
            far = np.ones((H, W), bool)
            far[int(200 * S):int(420 * S), int(1000 * S):int(1180 * S)] = False
            check((alt_img[far] == 0).all(), "alternate print outside its knob")

    for f in FAILURES:
        print("FAIL:", f)
    print(f"{len(FAILURES)} failed" if FAILURES else "artwork checks passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "resources")))
