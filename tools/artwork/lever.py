"""Chrome toggle lever filmstrips: 25 square frames of 240 x 240 pixels side by side.

The editor draws a frame 0.45 layout units per pixel (108 units square) centred on the
lever slot, so the slot (36 x 56 units, its chrome bezel 3.2 units wide) spans 80 x 124
pixels of a frame. Each frame shows a hex nut on a threaded bushing and a chrome bat
lever pivoting in it, rendered as a swept sphere with a depth buffer and shaded from a
studio environment (soft box above, dark room, grey floor), with its shadow on the
plate. Frame 0 is the lever's off end (up in a vertical slot, left in a horizontal
one), frame 24 its on end; the lever tilts 27 degrees either way from pointing at the
camera.
"""
import math

import numpy as np

from raster import gauss, rgba_image, smoothstep

FRAME = 240
FRAMES = 25
SS = 3
TILT = 27.0

NUT_R = 27.5        # corner radius of the hex nut (pixels)
NUT_Z = 10.0
BUSH_R = 15.0
BUSH_Z = 19.0
HOLE_R = 7.5
PIVOT_Z = 14.0
LEVER_L = 102.0
PERSPECTIVE = 700.0  # camera distance in pixels: nearer parts look a little larger

CHROME_TINT = np.array([0.96, 0.98, 1.02], np.float32)
LIGHT = np.array([-0.42, -0.62, 0.66], np.float32)
LIGHT /= np.linalg.norm(LIGHT)


def environment(rx, ry, rz):
    """Brightness seen along the reflected ray (x right, y down, z toward the camera)."""
    up = -ry
    # soft box above and a little left, wide and bright
    box = smoothstep(0.15, 0.55, up) * np.exp(-((rx + 0.2) / 0.75) ** 2)
    # a smaller, harder key light up left
    key = np.exp(-(((rx + 0.45) / 0.16) ** 2 + ((up - 0.62) / 0.12) ** 2))
    # dark horizon band, a white card on the floor, a pale reflector around the camera
    floor = smoothstep(0.05, 0.6, -up) * 0.50
    horizon = 0.05
    camera = 0.36 * smoothstep(0.3, 1.0, rz)
    return horizon + 1.0 * box + 0.9 * key + floor + camera


def chrome(nx, ny, nz):
    # reflect the view direction (0, 0, 1) about the normal
    d = nz
    rx, ry, rz = 2 * d * nx, 2 * d * ny, 2 * d * nz - 1
    return environment(rx, ry, rz)


def render_frame(index, horizontal):
    n = FRAME * SS
    c = n / 2.0
    phi = math.radians(-TILT + 2 * TILT * index / (FRAMES - 1))
    ys = (np.arange(n, dtype=np.float32) + 0.5)
    X, Y = np.meshgrid(ys, ys)
    # work in a frame where the lever moves along +y; turn it for a horizontal slot
    if horizontal:
        U, V = Y - c, X - c   # u across the lever axis, v along it
    else:
        U, V = X - c, Y - c
    U /= SS
    V /= SS

    depth = np.full((n, n), -1e9, np.float32)
    kind = np.zeros((n, n), np.int8)   # 0 none, 1 nut, 2 bushing, 3 hole, 4 lever
    shadow = np.zeros((n, n), np.float32)

    # hex nut: corners along the lever axis for a vertical slot (flats face the sides)
    ang = np.arctan2(U, V)
    rho = np.hypot(U, V)
    # faces point at angles 30 + 60k degrees from the axis
    face_ang = np.round((ang - math.pi / 6) / (math.pi / 3)) * (math.pi / 3) + math.pi / 6
    facet = rho * np.cos(ang - face_ang)
    apothem = NUT_R * math.cos(math.pi / 6)
    inside_nut = facet <= apothem
    chamfer = facet > apothem - 4.0
    t = np.clip((facet - (apothem - 4.0)) / 4.0, 0, 1)
    tilt = 0.62 * t
    fu, fv = np.sin(face_ang), np.cos(face_ang)
    m = inside_nut & (NUT_Z > depth)
    depth = np.where(m, NUT_Z, depth)
    nu = np.where(m & chamfer, fu * tilt, 0.0)
    nv = np.where(m & chamfer, fv * tilt, 0.0)
    kind = np.where(m, 1, kind).astype(np.int8)
    # threaded bushing
    in_bush = rho <= BUSH_R
    thread = np.sin(rho * 2 * math.pi / 1.7)
    bt = 0.30 * thread * smoothstep(HOLE_R + 1, HOLE_R + 2.5, rho)
    m = in_bush & (BUSH_Z > depth)
    depth = np.where(m, BUSH_Z, depth)
    ru, rv = U / np.maximum(rho, 1e-3), V / np.maximum(rho, 1e-3)
    edge = smoothstep(BUSH_R - 2.0, BUSH_R, rho) * 0.7
    nu = np.where(m, ru * (bt + edge), nu)
    nv = np.where(m, rv * (bt + edge), nv)
    kind = np.where(m, 2, kind).astype(np.int8)
    m = rho <= HOLE_R
    kind = np.where(m, 3, kind).astype(np.int8)

    # lever: a swept sphere from the pivot, tapering out to a rounded bat
    samples = 220
    sa, ca = math.sin(phi), math.cos(phi)
    for i in range(samples + 1):
        s = LEVER_L * i / samples
        r = 5.0 + 4.0 * (s / LEVER_L) ** 1.6
        if s > LEVER_L - r:       # round the end of the bat
            r = math.sqrt(max(r * r - (s - (LEVER_L - r)) ** 2, 0.0)) if i < samples else 0.0
            r = max(r, 0.0)
        if r <= 0.2:
            continue
        z = PIVOT_Z + s * ca
        persp = 1.0 + z / PERSPECTIVE
        cu, cv = 0.0, s * sa * persp
        rr = r * persp
        # shadow on the plate: light from above, a little left and in front
        su, sv = 0.10 * z, 0.24 * z + s * sa
        b = int(math.ceil(rr + 2))
        for (pu, pv, target) in ((su, sv, "shadow"), (cu, cv, "lever")):
            # pixel box of this disc
            if horizontal:
                px0, py0 = c + pv * SS, c + pu * SS
            else:
                px0, py0 = c + pu * SS, c + pv * SS
            x0 = max(0, int(px0 - b * SS)); x1 = min(n, int(px0 + b * SS) + 1)
            y0 = max(0, int(py0 - b * SS)); y1 = min(n, int(py0 + b * SS) + 1)
            if x1 <= x0 or y1 <= y0:
                continue
            du = U[y0:y1, x0:x1] - pu
            dv = V[y0:y1, x0:x1] - pv
            d2 = du * du + dv * dv
            if target == "shadow":
                sh = shadow[y0:y1, x0:x1]
                np.maximum(sh, (d2 <= (r * 1.05) ** 2).astype(np.float32), out=sh)
                continue
            inside = d2 <= rr * rr
            h = np.sqrt(np.clip(rr * rr - d2, 0, None))
            zz = z + h
            upd = inside & (zz > depth[y0:y1, x0:x1])
            depth[y0:y1, x0:x1] = np.where(upd, zz, depth[y0:y1, x0:x1])
            nu[y0:y1, x0:x1] = np.where(upd, du / rr, nu[y0:y1, x0:x1])
            nv[y0:y1, x0:x1] = np.where(upd, dv / rr, nv[y0:y1, x0:x1])
            kind[y0:y1, x0:x1] = np.where(upd, 4, kind[y0:y1, x0:x1])

    # normals back to image axes
    nz_ = np.sqrt(np.clip(1 - nu * nu - nv * nv, 0, 1))
    if horizontal:
        nx, ny = nv, nu
    else:
        nx, ny = nu, nv
    lum = chrome(nx, ny, nz_)
    # the nut and bushing are satin nickel: part diffuse, part mirror
    ndl = np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz_ * LIGHT[2], 0, 1)
    satin = 0.16 + 0.42 * ndl + 0.38 * lum
    lum = np.where(kind == 1, satin, lum)
    lum = np.where(kind == 2, 0.85 * satin, lum)
    lum = np.where(kind == 3, 0.02, lum)
    # the lever's shadow falls on the nut too (darker where it is near)
    lever_shadow = gauss(shadow, 2.5 * SS) if shadow.any() else shadow
    on_nut = (kind == 1) | (kind == 2)
    lum = np.where(on_nut, lum * (1 - 0.55 * lever_shadow), lum)
    # ambient occlusion where the lever enters the bushing
    ao = smoothstep(HOLE_R - 1, HOLE_R + 5, rho)
    lum = np.where(kind == 2, lum * (0.5 + 0.5 * ao), lum)
    rgb = lum[..., None] * CHROME_TINT
    obj = (kind > 0).astype(np.float32)
    # shadow of nut and lever on the plate around them
    nut_sh = (np.hypot(U - 2.0, V - 4.5) <= NUT_R).astype(np.float32)
    plate_shadow = np.maximum(gauss(nut_sh, 3.0 * SS) * 0.55, gauss(shadow, 4.0 * SS) * 0.50)
    alpha = obj + plate_shadow * (1 - obj)
    col = rgb * obj[..., None]
    # downsample premultiplied
    col = col.reshape(FRAME, SS, FRAME, SS, 3).mean(axis=(1, 3))
    alpha = alpha.reshape(FRAME, SS, FRAME, SS).mean(axis=(1, 3))
    rgb = col / np.maximum(alpha, 1e-6)[..., None]
    return rgb, alpha


def filmstrip(horizontal):
    rgb_all = np.zeros((FRAME, FRAME * FRAMES, 3), np.float32)
    a_all = np.zeros((FRAME, FRAME * FRAMES), np.float32)
    for i in range(FRAMES):
        rgb, a = render_frame(i, horizontal)
        rgb_all[:, i * FRAME:(i + 1) * FRAME] = rgb
        a_all[:, i * FRAME:(i + 1) * FRAME] = a
    return rgba_image(np.clip(rgb_all, 0, 1), np.clip(a_all, 0, 1))


def render():
    return {
        "toggle_vertical.png": filmstrip(False),
        "toggle_horizontal.png": filmstrip(True),
    }
