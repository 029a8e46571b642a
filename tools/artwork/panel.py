"""The faceplate: brushed graphite aluminium with machined details and amber print.

Draws, from the layout description:
- panel_bg.jpg: the faceplate photograph (metal, screws, lever bezels, IN bezel,
  engraved dividers, and the print with the base scales);
- panel_lit.png: the same print in its lit colour on transparency;
- panel_alt.png: the faceplate with the alternate scale of the knob that has one,
  opaque only inside that scale's patches (the editor copies those over the base print);
- panel_lit_alt.png: the alternate scale's print in its lit colour.
"""
import io
import math

import numpy as np
from PIL import Image

import design
from raster import (TextPainter, gauss, grid, rgba_image, sd_arc, sd_circle,
                    sd_polygon, sd_round_rect, sd_segment, smoothstep, stamp, to_u8)

S = float(design.ASSET_SCALE)          # pixels per layout unit
W = int(design.WIDTH * S)
H = int(design.HEIGHT * S)

METAL = np.array([0.205, 0.198, 0.192], np.float32)
INK = np.array([0.880, 0.620, 0.255], np.float32)
CREAM = np.array([0.925, 0.885, 0.790], np.float32)
LIT_CORE = np.array([1.000, 0.945, 0.780], np.float32)
LIT_GLOW = np.array([1.000, 0.700, 0.260], np.float32)

LIGHT = np.array([-0.42, -0.62, 0.66], np.float32)
LIGHT /= np.linalg.norm(LIGHT)

SCREW_INSET = 27.0
SCREW_R = 8.5
JPEG_QUALITY = 92


def px(v):
    return v * S


# Metal ---------------------------------------------------------------------------------

def metal(rng):
    """Albedo variation and lighting of the bare plate: (luminance factor, sheen)."""
    # Noise is made wider than the plate and cropped, so the streaks run off the edges
    # instead of smearing where the blur meets them.
    m = 320
    n = rng.standard_normal((H, W + 2 * m), dtype=np.float32)
    streak = gauss(gauss(n, 70.0, axes=(1,)), 0.7, axes=(0,))[:, m:m + W]
    streak /= streak.std()
    fine = gauss(rng.standard_normal((H, W + 2 * m), dtype=np.float32), 6.0, axes=(1,))[:, m:m + W]
    fine /= fine.std()
    coarse = rng.standard_normal((H // 48 + 3, W // 48 + 3)).astype(np.float32)
    coarse = np.asarray(Image.fromarray(coarse, "F").resize((W + 96, H + 96), Image.BICUBIC))
    coarse = coarse[48:48 + H, 48:48 + W].copy()
    coarse /= coarse.std()
    grain = rng.standard_normal((H, W), dtype=np.float32)

    X, Y = grid(0, 0, W, H)
    u, v = X / W, Y / H
    # Key light from above, a little left of centre; the plate falls off toward the
    # corners and the bottom edge.
    key = 0.80 + 0.30 * np.exp(-(((u - 0.44) / 0.80) ** 2 + ((v + 0.10) / 0.95) ** 2))
    # Horizontal brushing spreads a highlight into soft vertical bands.
    band = 0.055 * np.exp(-((u - 0.30) / 0.10) ** 2) + 0.035 * np.exp(-((u - 0.74) / 0.16) ** 2)
    band *= (1.0 - 0.45 * v)
    texture = 0.020 * streak + 0.010 * fine + 0.010 * coarse + 0.006 * grain
    texture *= (1.0 + 6.0 * band)
    lum = key * (1.0 + texture)
    return lum.astype(np.float32), band.astype(np.float32), grain


def edge_bevel(lum):
    """Rolled edge of the plate: lit along the top and left, shaded bottom and right."""
    X, Y = grid(0, 0, W, H)
    e = px(5.0)
    top = 1.0 - smoothstep(0, e, Y)
    bottom = 1.0 - smoothstep(0, e, H - Y)
    left = 1.0 - smoothstep(0, e, X)
    right = 1.0 - smoothstep(0, e, W - X)
    lum *= (1.0 + 0.55 * top + 0.25 * left - 0.35 * right - 0.55 * bottom)
    rim = np.minimum(np.minimum(X, W - X), np.minimum(Y, H - Y))
    lum *= 0.35 + 0.65 * smoothstep(0.0, 2.5, rim)
    return lum


def groove(lum, x0, y0, x1, y1):
    """Engraved line: a dark upper/left wall and a lit lower/right wall."""
    dx, dy = x1 - x0, y1 - y0
    ln = math.hypot(dx, dy)
    nx, ny = -dy / ln, dx / ln
    if nx + ny < 0:
        nx, ny = -nx, -ny
    dark = np.zeros((H, W), np.float32)
    lit = np.zeros((H, W), np.float32)
    o = 0.9
    box = (min(x0, x1) - 6, min(y0, y1) - 6, max(x0, x1) + 6, max(y0, y1) + 6)
    stamp(dark, box, sd_segment(x0 - nx * o, y0 - ny * o, x1 - nx * o, y1 - ny * o, 1.8))
    stamp(lit, box, sd_segment(x0 + nx * 1.4, y0 + ny * 1.4, x1 + nx * 1.4, y1 + ny * 1.4, 1.2))
    lum *= (1.0 - 0.55 * dark) * (1.0 + 0.30 * lit)


def shade_normals(nx, ny, nz, base, gloss_power=36.0, gloss=0.55):
    """Lambert plus Blinn highlight for a metal surface with the given normals."""
    ndl = np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0, 1)
    hv = LIGHT + np.array([0, 0, 1], np.float32)
    hv /= np.linalg.norm(hv)
    ndh = np.clip(nx * hv[0] + ny * hv[1] + nz * hv[2], 0, 1)
    return base * (0.30 + 0.85 * ndl) + gloss * ndh ** gloss_power


def screw(rgb, lum_shadow, cx, cy, r, rng):
    """Countersunk hex-socket screw, lit from the upper left."""
    pad = r + 8
    x0, y0 = int(cx - pad), int(cy - pad)
    x1, y1 = int(cx + pad) + 1, int(cy + pad) + 1
    X, Y = grid(x0, y0, x1, y1)
    dx, dy = X - cx, Y - cy
    rho = np.hypot(dx, dy)
    # countersink: a soft dark ring around the head, deeper on the lit side's opposite
    ring = np.exp(-((rho - r - 1.0) / 2.2) ** 2)
    lum_shadow[y0:y1, x0:x1] *= 1.0 - 0.55 * ring
    t = np.clip(rho / r, 0, 1)
    slope = 0.55 * t ** 1.5
    nx, ny = dx / np.maximum(rho, 1e-3) * slope, dy / np.maximum(rho, 1e-3) * slope
    nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
    steel = np.float32(0.50)
    spun = 1.0 + 0.05 * np.sin(rho * 2.1 + 0.7 * np.sin(rho * 0.37))
    head = shade_normals(nx, ny, nz, steel * spun, 28.0, 0.45)
    # hex socket
    hr = 0.42 * r
    hexa = [(cx + hr * math.cos(math.radians(30 + 60 * k)), cy + hr * math.sin(math.radians(30 + 60 * k)))
            for k in range(6)]
    sd_hex = sd_polygon(hexa)(X, Y)
    inside_hex = np.clip(0.5 - sd_hex, 0, 1)
    wall = np.clip(((dx + dy) / (hr * 1.4)) * 0.5 + 0.5, 0, 1)
    socket = 0.03 + 0.16 * wall * smoothstep(-3.0, 0.0, sd_hex)
    head = head * (1 - inside_hex) + socket * inside_hex
    cov = np.clip(0.5 - (rho - r), 0, 1)
    region = rgb[y0:y1, x0:x1]
    col = np.stack([head * 0.98, head * 0.99, head * 1.02], -1)
    region[:] = region * (1 - cov[..., None]) + col * cov[..., None]


def bezel(rgb, lum_shadow, x, y, w, h, r, rim, depth_dark=0.045):
    """Chrome bezel ring of width rim around a dark recess of (x, y, w, h), corner r."""
    pad = 10
    x0, y0 = int(x - pad), int(y - pad)
    x1, y1 = int(x + w + pad) + 1, int(y + h + pad) + 1
    X, Y = grid(x0, y0, x1, y1)
    sd = sd_round_rect(x, y, w, h, r)(X, Y)
    gy, gx = np.gradient(sd)
    gl = np.maximum(np.hypot(gx, gy), 1e-4)
    gx, gy = gx / gl, gy / gl
    # drop shadow of the raised rim onto the plate (down and right)
    sh = sd_round_rect(x + 2.0, y + 3.5, w, h, r)(X, Y)
    lum_shadow[y0:y1, x0:x1] *= 1.0 - 0.45 * np.clip(1.0 - np.maximum(sh, 0) / 6.0, 0, 1) * (sh > -rim)
    # rim profile: a half round from sd = 0 (outer edge) to sd = -rim (inner edge)
    t = np.clip(-sd / rim, 0, 1)          # 0 outer .. 1 inner
    slope = np.cos(t * math.pi)           # +1 outer (faces outward) .. -1 inner
    nx, ny = gx * slope * 0.85, gy * slope * 0.85
    nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
    chrome = shade_normals(nx, ny, nz, np.float32(0.62), 18.0, 0.85)
    # reflection of the dark room in the flat top of the rim
    chrome *= 0.75 + 0.25 * np.sin(t * math.pi)
    # recess: dark, with its upper-left inner walls in shadow and the lower-right lit
    inner = -sd - rim
    wall_light = np.clip(-(gx * LIGHT[0] + gy * LIGHT[1]) * 1.3, -1, 1)
    recess = depth_dark * (1.0 + 1.6 * wall_light * np.exp(-inner / 3.0))
    recess *= 0.55 + 0.45 * smoothstep(0, 8, inner)
    recess = np.clip(recess, 0.008, 1)
    rim_cov = np.clip(0.5 - sd, 0, 1) * np.clip(0.5 + (sd + rim), 0, 1)
    rec_cov = np.clip(0.5 - (sd + rim), 0, 1)
    region = rgb[y0:y1, x0:x1]
    col_rim = np.stack([chrome * 0.99, chrome, chrome * 1.03], -1)
    col_rec = np.stack([recess, recess * 0.98, recess * 0.98], -1)
    region[:] = region * (1 - rim_cov[..., None]) + col_rim * rim_cov[..., None]
    region[:] = region * (1 - rec_cov[..., None]) + col_rec * rec_cov[..., None]


# Print ---------------------------------------------------------------------------------

class Print:
    """Coverage layers of the printed legend, split so the two scales of a dual-scale
    knob can be swapped: 'common' (everything else), 'base' and 'alt' (that knob's two
    scales), 'brand' (the cream maker's name); 'text_*' hold the texts only (for the lit
    prints)."""

    def __init__(self, layout, face):
        self.layout = layout
        self.face = face
        self.tp = TextPainter(face)
        self.layers = {}

    def layer(self, name):
        if name not in self.layers:
            self.layers[name] = np.zeros((H, W), np.float32)
        return self.layers[name]

    def text_centred(self, groups, text, cx, cy, size, tracking=0.0):
        for g in groups:
            self.tp.draw_centred(self.layer(g), text, px(cx), px(cy), px(size), tracking)

    def text_left(self, groups, text, x, cy, size, tracking=0.0):
        baseline = px(cy) + self.face.cap_height * px(size) / 2
        for g in groups:
            self.tp.draw(self.layer(g), text, px(x), baseline, px(size), tracking)

    def line(self, group, x0, y0, x1, y1, t):
        box = (px(min(x0, x1)) - px(t), px(min(y0, y1)) - px(t),
               px(max(x0, x1)) + px(t), px(max(y0, y1)) + px(t))
        stamp(self.layer(group), box, sd_segment(px(x0), px(y0), px(x1), px(y1), px(t), round_caps=False))

    def scale(self, group, knob, labels):
        """Printed values and their ticks around a knob."""
        cx, cy = knob["centre"]["x"], knob["centre"]["y"]
        k = knob["scale"] / 0.86
        for lab in labels:
            r = lab["rect"]
            lx, ly = r["x"] + r["w"] / 2, r["y"] + r["h"] / 2
            self.text_centred([group, "text_" + group], lab["text"], lx, ly, r["h"])
            a = math.atan2(lx - cx, -(ly - cy))
            sx, sy = math.sin(a), -math.cos(a)
            self.line(group, cx + sx * design.TICK_INNER * k, cy + sy * design.TICK_INNER * k,
                      cx + sx * design.TICK_OUTER * k, cy + sy * design.TICK_OUTER * k, 1.3 * k)

    def arc(self, group, knob):
        cx, cy = px(knob["centre"]["x"]), px(knob["centre"]["y"])
        k = knob["scale"] / 0.86
        r = px(design.TICK_ARC_R * k)
        lo, hi = design.SWEEP
        stamp(self.layer(group), (cx - r - 4, cy - r - 4, cx + r + 4, cy + r + 4),
              sd_arc(cx, cy, r, px(0.8 * k), lo, hi))

    def build(self):
        lay = self.layout
        names = design.names_by_param()
        # sections: title at the top left, a rule running on to the section's right end
        for sec in lay["sections"]:
            r = sec["rect"]
            size = 13.0
            tracking = 0.20
            tx, ty = r["x"] + 10, r["y"] + 17
            self.text_left(["common", "text_common"], sec["title"], tx, ty, size, tracking)
            tw = self.face.width(sec["title"], size, tracking)
            self.line("common", tx + tw + 9, ty, r["x"] + r["w"] - 10, ty, 1.0)
        for knob in lay["knobs"]:
            group = "base" if "alternate" in knob else "common"
            self.arc("common", knob)
            self.scale(group, knob, knob["labels"])
            if "alternate" in knob:
                self.scale("alt", knob, knob["alternate"]["labels"])
            n = knob["name"]
            self.text_centred(["common", "text_common"], names[knob["param"]],
                              n["x"] + n["w"] / 2, n["y"] + n["h"] / 2, design.NAME_SIZE,
                              design.NAME_TRACKING)
        for b in lay["buttons"]:
            r = b["rect"]
            self.text_centred(["common", "text_common"], names[b["param"]],
                              r["x"] + r["w"] / 2, r["y"] - 13, design.NAME_SIZE, design.NAME_TRACKING)
        by_param = {s[0]: s for s in design.SWITCHES}
        for sw in lay["switches"]:
            r = sw["slot"]
            _, _, name, name_top, off_text, on_text = by_param[sw["param"]]
            cx = r["x"] + r["w"] / 2
            self.text_centred(["common", "text_common"], name, cx, name_top + design.NAME_HEIGHT / 2,
                              design.NAME_SIZE, design.NAME_TRACKING)
            size = 10.0
            if r["w"] > r["h"]:   # horizontal lever: off at the left end, on at the right
                self.text_centred(["common", "text_common"], off_text, r["x"] + 9, r["y"] - 9, size, 0.08)
                self.text_centred(["common", "text_common"], on_text, r["x"] + r["w"] - 9, r["y"] - 9, size, 0.08)
            else:                 # vertical lever: off at the top, on at the bottom
                self.text_left(["common", "text_common"], off_text, r["x"] + r["w"] + 7, r["y"] + 9, size, 0.08)
                self.text_left(["common", "text_common"], on_text, r["x"] + r["w"] + 7,
                               r["y"] + r["h"] - 9, size, 0.08)
        # the maker's name and the product, centred in the header
        cx = design.WIDTH / 2
        self.text_centred(["brand", "text_brand"], "KARSVEL", cx, 96, 46.0, 0.24)
        sub = "TAPE DELAY"
        sub_size, sub_tr = 13.0, 0.62
        self.text_centred(["common", "text_common"], sub, cx + sub_tr * sub_size / 2, 136, sub_size, sub_tr)
        sw_ = self.face.width(sub, sub_size, sub_tr) + sub_tr * sub_size
        for sign in (-1, 1):
            x0 = cx + sign * (sw_ / 2 + 10)
            self.line("common", x0, 136, x0 + sign * 70, 136, 1.0)
        return self


# Composition ---------------------------------------------------------------------------

class Faceplate:
    def __init__(self, layout, face, seed=20240617):
        self.layout = layout
        rng = np.random.default_rng(seed)
        lum, band, grain = metal(rng)
        lum = edge_bevel(lum)
        # engraved dividers between the header and the sections, and between sections
        secs = [s["rect"] for s in layout["sections"]]
        top = min(r["y"] for r in secs)
        bottom = max(r["y"] + r["h"] for r in secs)
        groove(lum, px(40), px(top - 16), px(design.WIDTH - 40), px(top - 16))
        for a, b in zip(secs, secs[1:]):
            x = (a["x"] + a["w"] + b["x"]) / 2
            groove(lum, px(x), px(top + 6), px(x), px(bottom - 4))
        self.lum = lum
        self.band = band
        self.grain = grain
        self.print = Print(layout, face).build()
        # machined parts: a separate colour layer over the plate, and their shadows on it
        self.shadow = np.ones((H, W), np.float32)
        self._parts(rng)

    def _parts(self, rng):
        # Parts are drawn over a black canvas; cover marks where they hide the plate.
        rgb = np.zeros((H, W, 3), np.float32)
        cover = np.zeros((H, W), np.float32)
        for sx in (SCREW_INSET, design.WIDTH - SCREW_INSET):
            for sy in (SCREW_INSET, design.HEIGHT - SCREW_INSET):
                screw(rgb, self.shadow, px(sx), px(sy), px(SCREW_R), rng)
                stamp(cover, (px(sx - SCREW_R) - 2, px(sy - SCREW_R) - 2, px(sx + SCREW_R) + 2, px(sy + SCREW_R) + 2),
                      sd_circle(px(sx), px(sy), px(SCREW_R)))
        for sw in self.layout["switches"]:
            r = sw["slot"]
            x, y, w, h = px(r["x"]), px(r["y"]), px(r["w"]), px(r["h"])
            bezel(rgb, self.shadow, x, y, w, h, px(9), px(3.2))
            stamp(cover, (x - 2, y - 2, x + w + 2, y + h + 2), sd_round_rect(x, y, w, h, px(9)))
        for b in self.layout["buttons"]:
            r = b["rect"]
            g = 4.0
            x, y, w, h = px(r["x"] - g), px(r["y"] - g), px(r["w"] + 2 * g), px(r["h"] + 2 * g)
            bezel(rgb, self.shadow, x, y, w, h, px(8), px(2.6), depth_dark=0.03)
            stamp(cover, (x - 2, y - 2, x + w + 2, y + h + 2), sd_round_rect(x, y, w, h, px(8)))
        self.parts = rgb
        self.parts_alpha = cover

    def compose(self, groups):
        """The faceplate photograph with the given print layers."""
        ink = np.zeros((H, W), np.float32)
        for g in groups:
            np.maximum(ink, self.print.layers[g], out=ink)
        brand = self.print.layers["brand"]
        # the plate's own light falls on plate and print alike; the sheen only on metal
        rgb = np.empty((H, W, 3), np.float32)
        rgb[:] = METAL
        # ink is a slightly textured film: it takes a little of the brushing through
        ink_col = INK[None, None, :] * (0.90 + 0.10 * self.lum[..., None] / 1.05)
        a = ink[..., None]
        rgb = rgb * (1 - a) + ink_col * a
        b = brand[..., None]
        rgb = rgb * (1 - b) + CREAM * b
        rgb *= self.lum[..., None]
        rgb += (0.05 * self.band * (1 - np.maximum(ink, brand)))[..., None]
        # machined parts sit on the plate, which shades around them
        rgb *= self.shadow[..., None]
        pa = self.parts_alpha[..., None]
        rgb = rgb * (1 - pa) + self.parts * pa
        # a photograph's faint grain
        rgb += 0.004 * self.grain[..., None]
        return rgb

    def lit(self, text_groups):
        cov = np.zeros((H, W), np.float32)
        for g in text_groups:
            np.maximum(cov, self.print.layers[g], out=cov)
        glow = np.clip(gauss(cov, 1.3) * 1.3, 0, 1) * 0.70
        alpha = cov + glow * (1 - cov)
        rgb = (LIT_CORE * cov[..., None] + LIT_GLOW * (glow * (1 - cov))[..., None]) / \
            np.maximum(alpha, 1e-6)[..., None]
        return rgba_image(rgb, alpha)


def jpeg_bytes(rgb):
    img = Image.fromarray(to_u8(rgb), "RGB")
    buf = io.BytesIO()
    # Baseline (not progressive) JPEG, 4:2:0, no EXIF and no comment.
    img.save(buf, format="JPEG", quality=JPEG_QUALITY, subsampling=2, progressive=False,
             optimize=True)
    return buf.getvalue()


def patch_mask(patches):
    """Pixels the editor copies for the given layout patches (its own rounding rule)."""
    m = np.zeros((H, W), bool)
    for p in patches:
        x0 = max(0, math.floor(S * p["x"]))
        y0 = max(0, math.floor(S * p["y"]))
        x1 = min(W, math.ceil(S * p["x"] + S * p["w"]))
        y1 = min(H, math.ceil(S * p["y"] + S * p["h"]))
        if x1 > x0 and y1 > y0:
            m[y0:y1, x0:x1] = True
    return m


def render(layout, face):
    plate = Faceplate(layout, face)
    out = {}
    bg = jpeg_bytes(plate.compose(["common", "base"]))
    out["panel_bg.jpg"] = bg
    out["panel_lit.png"] = plate.lit(["text_common", "text_base", "text_brand"])

    alt_knobs = [k for k in layout["knobs"] if "alternate" in k]
    patches = [p for k in alt_knobs for p in k["alternate"]["patches"]]
    # The alternate print goes through the same JPEG coder as the photograph, so the
    # patches carry the same texture as the plate around them.
    alt_rgb = np.asarray(Image.open(io.BytesIO(jpeg_bytes(plate.compose(["common", "alt"])))),
                         dtype=np.float32) / 255.0
    mask = patch_mask(patches)
    # one pixel of margin so resampling at the patch edges reads alternate pixels too
    grown = mask.copy()
    grown[1:, :] |= mask[:-1, :]
    grown[:-1, :] |= mask[1:, :]
    grown[:, 1:] |= grown[:, :-1].copy()
    grown[:, :-1] |= grown[:, 1:].copy()
    out["panel_alt.png"] = rgba_image(alt_rgb, grown.astype(np.float32))
    out["panel_lit_alt.png"] = plate.lit(["text_alt"])
    return out
