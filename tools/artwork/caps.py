"""Knob caps and the light laid over them.

The editor rotates a cap image to the knob's position and draws the light image over
it unrotated (with its own shadows and rim highlights around both). So the caps carry
only what turns with the knob and looks the same from every side: the black fluted
body, the coloured top cap, the skirt, the white pointer line and the occlusion in the
creases. Everything that depends on where the light comes from (upper left) is in
cap_light.png: the lit and shaded sides of the body's rounded edge, the highlight on
it, and the window reflection and sheen on the domed top cap.

Sizes (pixels of the cap image, which the editor draws at knob scale / asset scale):
the skirt reaches 88 px from the centre, the body 74 px (37 layout units at scale 1,
the radius the editor's shadows and rim highlights are drawn for), the coloured top
cap 53 px; the pointer runs along the image's upward axis (12 o'clock at mid travel).
The light image (150 px) covers the body exactly. The knurled cap (174 px) has the
same 74 px body with a knurled grip ring out to 86 px instead of a skirt.
"""
import math

import numpy as np

from raster import rgba_image, smoothstep

SS = 4

R_SKIRT = 88.0
R_CAP = 74.0      # body edge
R_CHAMFER = 58.0  # where the body's rounded top edge begins
R_TOP = 53.0      # coloured top cap
FLUTES = 30

COLOURS = {
    "red": np.array([0.62, 0.075, 0.065], np.float32),
    "dark": np.array([0.105, 0.105, 0.112], np.float32),
    "blue": np.array([0.07, 0.17, 0.50], np.float32),
}
BODY = np.array([0.045, 0.045, 0.048], np.float32)
SKIRT = np.array([0.085, 0.084, 0.086], np.float32)
POINTER = np.array([0.94, 0.93, 0.88], np.float32)
ALUMINIUM = np.array([0.70, 0.705, 0.72], np.float32)

LIGHT = np.array([-0.45, -0.62, 0.64], np.float32)
LIGHT /= np.linalg.norm(LIGHT)


def polar_grid(size):
    n = size * SS
    c = size / 2.0
    ys = (np.arange(n, dtype=np.float32) + 0.5) / SS - c
    X, Y = np.meshgrid(ys, ys)
    r = np.hypot(X, Y)
    # angle 0 up, clockwise positive
    th = np.arctan2(X, -Y)
    return X, Y, r, th


def down(a, size):
    if a.ndim == 2:
        return a.reshape(size, SS, size, SS).mean(axis=(1, 3))
    return a.reshape(size, SS, size, SS, a.shape[-1]).mean(axis=(1, 3))


def spun(r, seed, per_px=3.0):
    """Concentric machining marks: a function of the radius only."""
    rng = np.random.default_rng(seed)
    n = 4096
    marks = rng.standard_normal(n).astype(np.float32)
    k = np.exp(-np.linspace(-2, 2, 5) ** 2)
    marks = np.convolve(marks, k / k.sum(), mode="same")
    marks /= marks.std()
    idx = np.clip(r * per_px, 0, n - 1)
    return np.interp(idx, np.arange(n), marks).astype(np.float32)


def cap_profile(r, th, flutes=True):
    """Tilt of the surface normal away from the knob axis (0 = facing the camera,
    positive = facing outward), its z component, and the fluted body edge."""
    flute = 0.5 + 0.5 * np.cos(FLUTES * th) if flutes else 0.5
    edge = R_CAP - 1.1 * flute
    # top cap: a shallow dome
    tilt = 0.30 * np.clip(r / R_TOP, 0, 1) ** 2
    # rounded edge of the top cap where it sits in the body
    tilt = np.where((r > R_TOP - 2.0) & (r <= R_TOP + 1.0),
                    0.30 + 0.5 * smoothstep(R_TOP - 2.0, R_TOP + 1.0, r), tilt)
    # body: a flat ring, then the rounded, fluted top edge
    t = np.clip((r - R_CHAMFER) / (edge - R_CHAMFER), 0, 1)
    body_tilt = np.where(r > R_CHAMFER, np.sin(t * math.pi / 2) * 0.92, 0.04)
    tilt = np.where(r > R_TOP + 1.0, body_tilt, tilt)
    # skirt: a cone sloping outward with a rounded rim
    ts = np.clip((r - (R_SKIRT - 3.5)) / 3.5, 0, 1)
    skirt_tilt = 0.30 + 0.62 * np.sin(ts * math.pi / 2)
    tilt = np.where(r > edge + 0.4, skirt_tilt, tilt)
    nz = np.sqrt(np.clip(1 - tilt * tilt, 0, 1))
    return tilt, nz, edge


def cap(colour, size=258, seed=7):
    X, Y, r, th = polar_grid(size)
    top = COLOURS[colour]
    tilt, nz, edge = cap_profile(r, th)
    rng = np.random.default_rng(seed)
    # shading that does not depend on the light's direction: surfaces turned away
    # from the camera see less of the room
    face = 0.42 + 0.58 * nz ** 3
    on_top = smoothstep(R_TOP + 0.6, R_TOP - 0.6, r)
    on_skirt = smoothstep(-0.5, 0.5, r - edge)
    rgb = BODY * (1 - on_top)[..., None] + top * on_top[..., None]
    skirt = SKIRT * (1.0 + 0.10 * spun(r, seed + 2, 1.5))[..., None]
    rgb = rgb * (1 - on_skirt)[..., None] + skirt * on_skirt[..., None]
    # flutes: the grooves of the body's edge hold a little less light
    flute = 0.5 + 0.5 * np.cos(FLUTES * th)
    in_chamfer = smoothstep(R_CHAMFER, R_CHAMFER + 4, r) * (1 - on_skirt)
    rgb *= (1.0 - 0.35 * flute * in_chamfer)[..., None]
    # a faint mottle in the plastic
    rgb *= (1.0 + 0.02 * rng.standard_normal(r.shape).astype(np.float32))[..., None]
    rgb *= face[..., None]
    # pointer: a white line on the top cap and its continuation on the skirt
    def line_cov(r0, r1, w):
        along = -Y
        across = np.abs(X)
        inside = (along >= r0) & (along <= r1)
        d_end = np.minimum(np.hypot(across, along - r0), np.hypot(across, along - r1))
        d = np.where(inside, across, d_end)
        return np.clip((w / 2 - d) * SS * 0.5 + 0.5, 0, 1) * (along > 0)
    p = np.maximum(line_cov(9.0, R_TOP - 5.0, 5.0), line_cov(R_CAP + 3.0, R_SKIRT - 3.0, 4.0))
    pointer = POINTER * (0.80 + 0.20 * face)[..., None]
    rgb = rgb * (1 - p[..., None]) + pointer * p[..., None]
    # occlusion in the creases: top cap into body, body onto skirt, skirt onto panel
    ao = 1.0 - 0.60 * np.exp(-((r - (R_TOP + 1.2)) / 1.2) ** 2) \
        - 0.65 * np.exp(-((r - (edge + 0.6)) / 1.2) ** 2) \
        - 0.30 * np.exp(-((r - R_SKIRT + 0.6) / 1.2) ** 2)
    rgb *= np.clip(ao, 0, 1)[..., None]
    alpha = np.clip((R_SKIRT - r) * SS * 0.5 + 0.5, 0, 1)
    rgb = down(rgb * alpha[..., None], size)
    a = down(alpha, size)
    rgb = rgb / np.maximum(a, 1e-6)[..., None]
    return rgba_image(rgb, a)


def light(size=150):
    """The unrotated light over the cap body (74 px radius)."""
    X, Y, r, th = polar_grid(size)
    tilt, nz, edge = cap_profile(r, th, flutes=False)
    rr = np.maximum(r, 1e-3)
    nx, ny = X / rr * tilt, Y / rr * tilt
    ndl = nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]
    d = ndl - LIGHT[2]
    white = np.clip(d, 0, None) * 0.35
    black = np.clip(-d, 0, None) * 0.85
    hv = LIGHT + np.array([0, 0, 1], np.float32)
    hv /= np.linalg.norm(hv)
    ndh = np.clip(nx * hv[0] + ny * hv[1] + nz * hv[2], 0, 1)
    # glossy highlight along the lit side of the body's rounded edge
    chamfer = smoothstep(R_CHAMFER - 1, R_CHAMFER + 3, r)
    white += 0.75 * ndh ** 60 * chamfer
    # the dome of the top cap mirrors the studio window: a soft, tilted highlight
    gx, gy = -17.0, -22.0
    u = ((X - gx) * 0.8 + (Y - gy) * 0.6) / 17.0
    v = (-(X - gx) * 0.6 + (Y - gy) * 0.8) / 9.0
    on_top = smoothstep(R_TOP - 0.5, R_TOP - 2.5, r)
    white += 0.30 * np.exp(-u * u - v * v) * on_top
    # a broad sheen over the top cap, fading toward the lower right
    white += 0.06 * np.clip(-(X * 0.6 + Y * 0.8) / R_TOP, 0, 1) * on_top
    black += 0.20 * np.clip((X * 0.6 + Y * 0.8) / R_TOP, 0, 1) * on_top
    # a thin bright line where the top cap's rounded edge faces the light
    rim = np.exp(-((r - (R_TOP - 0.8)) / 0.9) ** 2)
    facing = np.clip(-(X * LIGHT[0] + Y * LIGHT[1]) / rr, 0, 1) ** 2
    white += 0.45 * rim * facing
    white = np.clip(white, 0, 1)
    black = np.clip(black, 0, 1)
    cover = np.clip((R_CAP - 0.3 - r) * SS * 0.5 + 0.5, 0, 1)
    white *= cover
    black *= cover
    alpha = white + black - white * black
    wa = down(white, size)
    a = down(alpha, size)
    grey = wa / np.maximum(a, 1e-6)
    rgb = np.stack([grey, grey, grey], -1)
    return rgba_image(rgb, a)


def knurl(size=174, seed=11):
    """Knurled aluminium cap: a spun top with a polished rounded edge (the same body
    radius as the other caps, so the shared light fits it), a diamond-knurled grip
    ring out to 86 px and an engraved pointer."""
    X, Y, r, th = polar_grid(size)
    R_OUT = 86.0
    tilt, nz, _ = cap_profile(r, th, flutes=False)
    on_body = smoothstep(R_CAP + 0.6, R_CAP - 0.6, r)
    face = 0.45 + 0.55 * nz ** 3
    metal = ALUMINIUM * 0.92 * (1.0 + 0.05 * spun(r, seed, 2.0) * smoothstep(4, 20, r))[..., None]
    body = metal * face[..., None]
    # diamond knurl on the grip ring: two crossing sets of grooves
    n = 60
    u = (n * th / (2 * math.pi) + r * 0.22) % 1.0
    v = (n * th / (2 * math.pi) - r * 0.22) % 1.0
    ridge = np.minimum(np.abs(u - 0.5), np.abs(v - 0.5)) * 2      # 0 in a groove, 1 on a peak
    ring_face = 0.30 + 0.55 * ridge ** 0.7
    ring_face *= 1.0 - 0.35 * smoothstep(R_OUT - 4, R_OUT, r)
    ring = ALUMINIUM * 0.80 * ring_face[..., None]
    rgb = ring * (1 - on_body)[..., None] + body * on_body[..., None]
    # creases: the top meets the grip ring
    rgb *= (1.0 - 0.55 * np.exp(-((r - R_CAP - 0.6) / 1.2) ** 2))[..., None]
    # engraved pointer: a dark line with a lit lower edge
    along = -Y
    inside = (along > 12) & (along < R_CHAMFER - 4)
    d = np.abs(X)
    p = np.clip((1.9 - d) * SS * 0.5 + 0.5, 0, 1) * inside
    rgb = rgb * (1 - 0.82 * p[..., None])
    # serrated outline
    edge = R_OUT - 0.8 * (0.5 + 0.5 * np.cos(n * th))
    alpha = np.clip((edge - r) * SS * 0.5 + 0.5, 0, 1)
    rgb = down(rgb * alpha[..., None], size)
    a = down(alpha, size)
    rgb = rgb / np.maximum(a, 1e-6)[..., None]
    return rgba_image(rgb, a)


def render():
    out = {f"cap_{c}.png": cap(c) for c in ("red", "dark", "blue")}
    out["cap_knurl.png"] = knurl()
    out["cap_light.png"] = light()
    return out
