"""Small raster toolkit: anti-aliased shapes from signed distances, text from the
embedded typeface, blurs and compositing, all on float32 numpy arrays.

Coordinates are pixels with the pixel (i, j) covering [j, j+1) x [i, i+1); a shape's
coverage is taken at pixel centres from its signed distance (negative inside).
"""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont


def coverage(sd):
    return np.clip(0.5 - sd, 0.0, 1.0)


def grid(x0, y0, x1, y1):
    """Pixel-centre coordinates of the integer box [x0, x1) x [y0, y1)."""
    ys = np.arange(y0, y1, dtype=np.float32) + 0.5
    xs = np.arange(x0, x1, dtype=np.float32) + 0.5
    return np.meshgrid(xs, ys)


def stamp(layer, box, sdf, pad=2, mode="max", value=1.0):
    """Adds the coverage of a shape (given by its signed distance function of X, Y)
    inside the float box (x0, y0, x1, y1) to layer."""
    h, w = layer.shape[:2]
    x0 = max(0, int(math.floor(box[0])) - pad)
    y0 = max(0, int(math.floor(box[1])) - pad)
    x1 = min(w, int(math.ceil(box[2])) + pad)
    y1 = min(h, int(math.ceil(box[3])) + pad)
    if x1 <= x0 or y1 <= y0:
        return
    X, Y = grid(x0, y0, x1, y1)
    c = coverage(sdf(X, Y)) * value
    region = layer[y0:y1, x0:x1]
    if mode == "max":
        np.maximum(region, c, out=region)
    elif mode == "add":
        region += c
    elif mode == "cut":
        region *= (1.0 - c)
    else:
        raise ValueError(mode)


# Signed distance functions (all in pixels) -------------------------------------------

def sd_circle(cx, cy, r):
    return lambda X, Y: np.hypot(X - cx, Y - cy) - r


def sd_ring(cx, cy, r, t):
    return lambda X, Y: np.abs(np.hypot(X - cx, Y - cy) - r) - t / 2


def sd_segment(ax, ay, bx, by, t, round_caps=True):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def f(X, Y):
        px, py = X - ax, Y - ay
        if round_caps:
            h = np.clip((px * dx + py * dy) / ll, 0.0, 1.0)
            return np.hypot(px - h * dx, py - h * dy) - t / 2
        length = math.sqrt(ll)
        ux, uy = dx / length, dy / length
        along = px * ux + py * uy
        across = np.abs(-px * uy + py * ux)
        out_along = np.maximum(np.abs(along - length / 2) - length / 2, 0)
        out_across = np.maximum(across - t / 2, 0)
        inside = np.minimum(np.maximum(np.abs(along - length / 2) - length / 2, across - t / 2), 0)
        return np.hypot(out_along, out_across) + inside
    return f


def sd_round_rect(x, y, w, h, r):
    cx, cy = x + w / 2, y + h / 2
    hx, hy = w / 2 - r, h / 2 - r

    def f(X, Y):
        qx = np.abs(X - cx) - hx
        qy = np.abs(Y - cy) - hy
        return np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - r
    return f


def sd_arc(cx, cy, r, t, a0, a1):
    """Arc of radius r and stroke t from angle a0 to a1 (degrees, 0 up, clockwise),
    with round ends."""
    e0 = (cx + r * math.sin(math.radians(a0)), cy - r * math.cos(math.radians(a0)))
    e1 = (cx + r * math.sin(math.radians(a1)), cy - r * math.cos(math.radians(a1)))
    mid = math.radians((a0 + a1) / 2)
    half = math.radians((a1 - a0) / 2)

    def f(X, Y):
        dx, dy = X - cx, Y - cy
        ang = np.arctan2(dx, -dy) - mid
        ang = (ang + math.pi) % (2 * math.pi) - math.pi
        radial = np.abs(np.hypot(dx, dy) - r) - t / 2
        ends = np.minimum(np.hypot(X - e0[0], Y - e0[1]), np.hypot(X - e1[0], Y - e1[1])) - t / 2
        return np.where(np.abs(ang) <= half, radial, ends)
    return f


def sd_polygon(points):
    """Convex or concave simple polygon (list of (x, y))."""
    pts = np.asarray(points, dtype=np.float32)

    def f(X, Y):
        d = np.full(X.shape, np.inf, dtype=np.float32)
        sign = np.ones(X.shape, dtype=np.float32)
        n = len(pts)
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            wx, wy = X - ax, Y - ay
            h = np.clip((wx * ex + wy * ey) / (ex * ex + ey * ey), 0, 1)
            d = np.minimum(d, np.hypot(wx - ex * h, wy - ey * h))
            c1 = Y >= ay
            c2 = Y < by
            c3 = ex * wy > ey * wx
            flip = (c1 & c2 & c3) | (~c1 & ~c2 & ~c3)
            sign = np.where(flip, -sign, sign)
        return sign * d
    return f


# Blurs -------------------------------------------------------------------------------

def box_blur(a, r, axis):
    """Box blur of radius r (window 2r+1) along axis, edges clamped."""
    if r <= 0:
        return a
    a = np.moveaxis(a, axis, 0)
    n = a.shape[0]
    pad = np.concatenate([np.repeat(a[:1], r + 1, 0), a, np.repeat(a[-1:], r, 0)], 0)
    c = np.cumsum(pad, axis=0, dtype=np.float64)
    out = (c[2 * r + 1:2 * r + 1 + n] - c[:n]) / (2 * r + 1)
    return np.moveaxis(out.astype(np.float32), 0, axis)


def gauss(a, sigma, axes=(0, 1)):
    """Approximate gaussian blur (three box passes) along the given axes."""
    if sigma <= 0:
        return a
    # three boxes of radius r have variance 3 * r (r + 1) / 3 = r (r + 1)
    r = max(1, int(round((math.sqrt(1 + 4 * sigma * sigma) - 1) / 2)))
    for ax in axes:
        for _ in range(3):
            a = box_blur(a, r, ax)
    return a


# Text --------------------------------------------------------------------------------

class TextPainter:
    """Draws text from the embedded typeface at fractional sizes and positions by
    rasterising it supersampled through FreeType and box-filtering it down."""

    SS = 8

    def __init__(self, face):
        self.face = face
        self.fonts = {}

    def font(self, size_ss):
        if size_ss not in self.fonts:
            self.fonts[size_ss] = ImageFont.truetype(
                self.face.path, size_ss, layout_engine=ImageFont.Layout.BASIC)
        return self.fonts[size_ss]

    def draw(self, layer, text, x, baseline, size, tracking=0.0):
        """Adds text coverage to layer; x is the left end of the advance box, size the
        em height, all in pixels."""
        ss = self.SS
        font = self.font(int(round(size * ss)))
        adv = [self.face.advance(c) * size for c in text]
        total = sum(adv) + tracking * size * (len(text) - 1)
        pad = 3
        ox = int(math.floor(x)) - pad
        oy = int(math.floor(baseline - 1.05 * size)) - pad
        w = int(math.ceil(x + total)) + pad - ox
        h = int(math.ceil(baseline + 0.35 * size)) + pad - oy
        img = Image.new("L", (w * ss, h * ss), 0)
        d = ImageDraw.Draw(img)
        pen = x
        for c, a in zip(text, adv):
            if c != " ":
                d.text(((pen - ox) * ss, (baseline - oy) * ss), c, fill=255, font=font, anchor="ls")
            pen += a + tracking * size
        m = np.asarray(img, dtype=np.float32).reshape(h, ss, w, ss).mean(axis=(1, 3)) / 255.0
        H, W = layer.shape[:2]
        x0, y0 = max(ox, 0), max(oy, 0)
        x1, y1 = min(ox + w, W), min(oy + h, H)
        if x1 <= x0 or y1 <= y0:
            return
        region = layer[y0:y1, x0:x1]
        np.maximum(region, m[y0 - oy:y1 - oy, x0 - ox:x1 - ox], out=region)

    def width(self, text, size, tracking=0.0):
        return self.face.width(text, size, tracking)

    def draw_centred(self, layer, text, cx, cy, size, tracking=0.0):
        """Text centred on (cx, cy): horizontally on its advance box, vertically on its
        capitals."""
        w = self.width(text, size, tracking)
        baseline = cy + self.face.cap_height * size / 2
        self.draw(layer, text, cx - w / 2, baseline, size, tracking)


# Compositing and output ----------------------------------------------------------------

def over(rgb, colour, alpha):
    a = alpha[..., None]
    rgb *= (1.0 - a)
    rgb += np.asarray(colour, dtype=np.float32) * a
    return rgb


def to_u8(a):
    return np.clip(np.floor(a * 255.0 + 0.5), 0, 255).astype(np.uint8)


def rgba_image(rgb, alpha):
    """Straight-alpha RGBA image; fully transparent pixels are stored as 0,0,0,0."""
    a8 = to_u8(alpha)
    c8 = to_u8(rgb)
    c8[a8 == 0] = 0
    return Image.fromarray(np.dstack([c8, a8]), "RGBA")


def save_png(img, path):
    # No text chunks, no time stamp: the same pixels always give the same file.
    img.save(path, format="PNG", optimize=True)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)
