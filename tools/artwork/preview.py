#!/usr/bin/python3
"""Composes the shipped images the way the editor draws them, for looking at the
artwork without building the plug-in: panel, lit value of each knob, shadows, rotated
caps, rim highlights and light, the alternate scale of the TIME knob, the IN button,
the levers, the duck ring and the editor's light and vignette layers.

Usage: preview.py [RESOURCES_DIR] [OUT.png] [--scale F]
Writes a PNG of the faceplate (default: /tmp/karsvel-preview.png at half size).
"""
import json
import math
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import design  # noqa: E402
from raster import TextPainter, gauss, grid, sd_arc, sd_round_rect, stamp  # noqa: E402

# Knob positions 0..1 to show (the parameters' defaults, a few moved off them).
POSITIONS = {
    "delayLowCut": 0.4, "delayHighCut": 0.6, "delayDuck": 0.62, "delaySaturation": 0.4,
    "delayHeads": 1 / 3, "delayWowFlutter": 0.3, "delayFeedback": 0.46, "delayTone": 0.5,
    "delayTime": 5 / 8, "delayMix": 0.3, "delayMode": 0.0, "delayWidth": 1.0, "outputGain": 0.5,
}
SWITCH_ON = {"masterBypass": False, "delaySync": True}
DUCK_LEVEL = 0.45


def load(res, name):
    return Image.open(os.path.join(res, name))


def f32(img):
    return np.asarray(img, dtype=np.float32) / 255.0


def over_rgba(canvas, src, x0, y0):
    """Alpha-composites a float RGBA array onto the float RGB canvas at (x0, y0)."""
    h, w = src.shape[:2]
    H, W = canvas.shape[:2]
    ax0, ay0 = max(0, x0), max(0, y0)
    ax1, ay1 = min(W, x0 + w), min(H, y0 + h)
    if ax1 <= ax0 or ay1 <= ay0:
        return
    s = src[ay0 - y0:ay1 - y0, ax0 - x0:ax1 - x0]
    a = s[..., 3:4]
    region = canvas[ay0:ay1, ax0:ax1]
    region[:] = region * (1 - a) + s[..., :3] * a


def draw_transformed(canvas, img, cx, cy, scale, angle_deg):
    """Draws img centred on (cx, cy) canvas pixels, scaled and rotated (clockwise)."""
    w, h = img.size
    half = 0.5 * math.hypot(w, h) * scale + 2
    x0, y0 = int(math.floor(cx - half)), int(math.floor(cy - half))
    n = int(math.ceil(2 * half)) + 1
    a = math.radians(angle_deg)
    ca, sa = math.cos(a), math.sin(a)
    # output pixel (u, v) -> image pixel: inverse rotation and scale about the centres
    # x_img = ( ca*(u - cx) + sa*(v - cy)) / scale + w/2, y_img = (-sa*(u-cx) + ca*(v-cy)) / scale + h/2
    ox, oy = x0 - cx, y0 - cy
    coeffs = (ca / scale, sa / scale, (ca * ox + sa * oy) / scale + w / 2,
              -sa / scale, ca / scale, (-sa * ox + ca * oy) / scale + h / 2)
    # premultiply so that transparent pixels do not bleed dark fringes
    arr = f32(img.convert("RGBA"))
    pm = np.dstack([arr[..., :3] * arr[..., 3:4], arr[..., 3:4]])
    chans = [Image.fromarray(pm[..., i], "F").transform((n, n), Image.AFFINE, coeffs, Image.BICUBIC)
             for i in range(4)]
    out = np.dstack([np.asarray(c) for c in chans]).clip(0, 1)
    a_ = out[..., 3:4]
    rgb = out[..., :3] / np.maximum(a_, 1e-6)
    over_rgba(canvas, np.dstack([rgb, a_]), x0, y0)


def radial(canvas, cx, cy, R, stops):
    """Fills a circle with a black radial gradient of (t, alpha) stops."""
    x0, y0 = int(cx - R) - 1, int(cy - R) - 1
    x1, y1 = int(cx + R) + 2, int(cy + R) + 2
    X, Y = grid(x0, y0, x1, y1)
    t = np.hypot(X - cx, Y - cy) / R
    ts = [s[0] for s in stops]
    al = [s[1] for s in stops]
    a = np.interp(t, ts, al) * (t <= 1)
    src = np.zeros(X.shape + (4,), np.float32)
    src[..., 3] = a
    over_rgba(canvas, src, x0, y0)


def patch(canvas, src, rect, S):
    x, y, w, h = rect
    H, W = src.shape[:2]
    x0, y0 = max(0, math.floor(S * x)), max(0, math.floor(S * y))
    x1, y1 = min(W, math.ceil(S * x + S * w)), min(H, math.ceil(S * y + S * h))
    if x1 > x0 and y1 > y0:
        over_rgba(canvas, src[y0:y1, x0:x1], x0, y0)


def label_position(knob, r):
    cx, cy = knob["centre"]["x"], knob["centre"]["y"]
    lx, ly = r["x"] + r["w"] / 2, r["y"] + r["h"] / 2
    deg = math.degrees(math.atan2(lx - cx, -(ly - cy)))
    return min(max((deg + 135) / 270, 0), 1)


def colour(argb):
    return np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255], np.float32) / 255.0


def preview(res, out_path, view_scale=0.5):
    layout = json.load(open(os.path.join(res, "layout.json"), encoding="utf-8"))
    S = float(layout["assetScale"])
    canvas = f32(load(res, "panel_bg.jpg").convert("RGB")).copy()
    lit = f32(load(res, "panel_lit.png"))
    alt = f32(load(res, "panel_alt.png"))
    lit_alt = f32(load(res, "panel_lit_alt.png"))
    light = load(res, "cap_light.png")
    caps = {c: load(res, f"cap_{c}.png") for c in ("red", "dark", "blue")}
    H, W = canvas.shape[:2]

    # duck ring (the faceplate's overlay, under the knobs)
    for k in layout["knobs"]:
        if k["param"] == "delayDuck" and POSITIONS[k["param"]] < 0.9999:
            s = k["scale"]
            cx, cy, r = S * k["centre"]["x"], S * k["centre"]["y"], S * 46.5 * s
            for col, th in ((0x1f4a90e2, 2.6), (0x994a90e2, 0.6)):
                m = np.zeros((H, W), np.float32)
                stamp(m, (cx - r - 20, cy - r - 20, cx + r + 20, cy + r + 20),
                      lambda X, Y: np.abs(np.hypot(X - cx, Y - cy) - r) - S * th * 2.2 * s / 2)
                a = m * ((col >> 24) / 255.0)
                canvas[:] = canvas * (1 - a[..., None]) + colour(col) * a[..., None]
            start = 135 - DUCK_LEVEL * 270
            for col, th in ((0x40a9d4ff, 3.2), (0xffa9d4ff, 1.5)):
                m = np.zeros((H, W), np.float32)
                stamp(m, (cx - r - 20, cy - r - 20, cx + r + 20, cy + r + 20),
                      sd_arc(cx, cy, r, S * th * 2.2 * s, start, 135))
                a = m * ((col >> 24) / 255.0)
                canvas[:] = canvas * (1 - a[..., None]) + colour(col) * a[..., None]

    for k in layout["knobs"]:
        s = k["scale"]
        p = POSITIONS.get(k["param"], 0.5)
        labels, lit_src = k["labels"], lit
        if "alternate" in k and SWITCH_ON.get(k["alternate"]["switch"], False):
            for pr in k["alternate"]["patches"]:
                patch(canvas, alt, (pr["x"], pr["y"], pr["w"], pr["h"]), S)
            labels, lit_src = k["alternate"]["labels"], lit_alt
        best = 0
        for i in range(1, len(labels)):
            if abs(label_position(k, labels[best]["rect"]) - p) > abs(label_position(k, labels[i]["rect"]) - p):
                best = i
        r = labels[best]["rect"]
        patch(canvas, lit_src, (r["x"] - 2, r["y"] - 2, r["w"] + 4, r["h"] + 4), S)
        cx, cy = S * k["centre"]["x"], S * k["centre"]["y"]
        rr = 37 * s
        radial(canvas, cx + S * 3.5 * s, cy + S * 10 * s, S * 1.6 * rr,
               [(0, 0x80 / 255), (0.5, 0x80 / 255), (0.725, 0x2d / 255), (1, 0)])
        R2 = 1.14 * rr
        t = 0.95 * rr / R2
        radial(canvas, cx + S * 0.5 * s, cy + S * 2 * s, S * R2,
               [(0, 0xb2 / 255), (t, 0xb2 / 255), (t + (1 - t) * 0.45, 0x3e / 255), (1, 0)])
        cap = caps.get(k["colour"], caps["dark"])
        draw_transformed(canvas, cap, cx, cy, s, p * 270 - 135)
        for radius, width, intensity in ((44 * s - 0.6, 1.0, 0.14), (37 * s - 0.9 * s, 1.3 * s, 0.24)):
            for i in range(18):
                a0 = -115 + i * 140 / 18
                a1 = -115 + (i + 1) * 140 / 18
                mid = math.radians((a0 + a1) / 2)
                b = intensity * max(0.0, math.cos((mid + math.pi / 4) * 90 / 70)) ** 2
                if b <= 0:
                    continue
                m = np.zeros((H, W), np.float32)
                R = S * radius
                stamp(m, (cx - R - 6, cy - R - 6, cx + R + 6, cy + R + 6),
                      sd_arc(cx, cy, R, S * width, a0, a1))
                canvas[:] = canvas * (1 - (m * b)[..., None]) + (m * b)[..., None]
        draw_transformed(canvas, light, cx, cy, s, 0)

    # IN button, lit
    for b in layout["buttons"]:
        r = b["rect"]
        x, y, w, h = S * r["x"], S * r["y"], S * r["w"], S * r["h"]
        k = min(max(r["w"] / 40, 0.3), 1)
        glow = np.zeros((H, W), np.float32)
        c = 5 * k * S
        stamp(glow, (x - 60, y - 60, x + w + 60, y + h + 60), sd_round_rect(x - c, y - c, w + 2 * c, h + 2 * c, 2 * c))
        glow = gauss(glow, 16 * k * S / 2.5) * 0.65
        canvas[:] = canvas * (1 - glow[..., None]) + colour(0x50a5ff) * glow[..., None]
        border = np.zeros((H, W), np.float32)
        stamp(border, (x, y, x + w, y + h), sd_round_rect(x, y, w, h, c))
        canvas[:] = canvas * (1 - border[..., None]) + colour(0xaeb4bd) * border[..., None]
        i0, i1 = x + 2 * k * S, y + 2 * k * S
        iw, ih = w - 4 * k * S, h - 4 * k * S
        face = np.zeros((H, W), np.float32)
        stamp(face, (i0, i1, i0 + iw, i1 + ih), sd_round_rect(i0, i1, iw, ih, 3 * k * S))
        X, Y = grid(0, 0, W, H)
        fx, fy = i0 + 0.5 * iw, i1 + 0.4 * ih
        t = np.clip(np.hypot(X - fx, Y - fy) / math.hypot(i0 + iw - fx, i1 + ih - fy), 0, 1)
        cols = [colour(0xdcf2ff), colour(0x4aa3ff), colour(0x1b5fd0)]
        g = np.stack([np.interp(t, [0, 0.5, 1], [cols[0][j], cols[1][j], cols[2][j]]) for j in range(3)], -1)
        canvas[:] = canvas * (1 - face[..., None]) + g * face[..., None]

    # levers
    for sw in layout["switches"]:
        r = sw["slot"]
        strip = load(res, "toggle_horizontal.png" if r["w"] > r["h"] else "toggle_vertical.png")
        hgt = strip.size[1]
        frames = max(strip.size[0] // hgt, 1)
        pos = 1.0 if SWITCH_ON.get(sw["param"], False) else -1.0
        frame = min(max(int(round((frames - 1) * (pos + 1) * 0.5)), 0), frames - 1)
        img = strip.crop((frame * hgt, 0, frame * hgt + hgt, hgt))
        cx, cy = S * (r["x"] + r["w"] / 2), S * (r["y"] + r["h"] / 2)
        draw_transformed(canvas, img, cx, cy, S * 0.45, 0)

    # the serial line
    face = design.Typeface(os.path.join(res, "ArchivoNarrow-Bold.ttf"))
    tp = TextPainter(face)
    m = np.zeros((H, W), np.float32)
    tp.draw(m, "SERIAL VQN00026", S * 74, S * (71 + 10 + 4), S * 12 * 0.83, 0.28)
    canvas[:] = canvas * (1 - m[..., None]) + colour(0xe8a83f) * m[..., None]

    # the editor's light over everything
    X, Y = grid(0, 0, W, H)
    u, v = X / W, Y / H
    d = np.hypot(u - 0.5, (v + 0.15) * H / W) / 0.5
    a = np.interp(d, [0, 1], [0x1a / 255, 0]) * (d <= 1)
    canvas[:] = canvas * (1 - a[..., None]) + colour(0xffe2b0) * a[..., None]
    d = np.hypot(u - 0.5, (v - 0.38) * H / W) / 0.72
    a = np.interp(np.minimum(d, 1), [0, 0.55, 1], [0, 0x0d / 255, 0x3d / 255])
    canvas *= (1 - a)[..., None]
    a = np.clip((v - 0.72) / 0.28, 0, 1) * (0x1f / 255)
    canvas *= (1 - a)[..., None]

    img = Image.fromarray((np.clip(canvas, 0, 1) * 255 + 0.5).astype(np.uint8), "RGB")
    if view_scale != 1:
        img = img.resize((int(W * view_scale), int(H * view_scale)), Image.LANCZOS)
    img.save(out_path)
    return out_path


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    scale = 0.5
    if "--scale" in sys.argv:
        scale = float(sys.argv[sys.argv.index("--scale") + 1])
        args = [a for a in args if a != str(sys.argv[sys.argv.index("--scale") + 1])]
    here = os.path.dirname(os.path.abspath(__file__))
    res = args[0] if args else os.path.join(here, "..", "..", "resources")
    out = args[1] if len(args) > 1 else "/tmp/karsvel-preview.png"
    print(preview(res, out, scale))
