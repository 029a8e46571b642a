"""Faceplate geometry: the one place where the panel's controls and print are placed.

Everything here is in layout units (the faceplate is 1600 x 720 units; the images are
drawn at ASSET_SCALE pixels per unit). build_layout() turns the tables below into the
layout description that ships as resources/layout.json; the painters in panel.py read
that description back, so the printed scales, the knob positions, the lever slots and
the IN button land exactly where the editor puts its controls.

Derived values (label boxes, name boxes, patches of the alternate scale) come from the
typeface's advance widths: a printed value's box is its text's advance width by the
print size, centred on a circle of 72 x scale units around the knob at the angle of the
value it stands for (values are spread evenly over the -135..+135 degree sweep); a long
word is moved outward along that angle until it clears the tick ring.
"""
import math

from fontTools.ttLib import TTFont

WIDTH = 1600
HEIGHT = 720
ASSET_SCALE = 2
SWEEP = (-135.0, 135.0)

# Radius of the circle the printed values are centred on, per unit of knob scale.
LABEL_RADIUS = 72.0
# Print size (em height) of the scale values, per unit of knob scale.
LABEL_SIZE = 13.0
# The output knob's values are printed a little larger.
LABEL_SIZE_LARGE = 14.0
# Knob names: print size, letter spacing (em) and the box below the knob.
NAME_SIZE = 12.0
NAME_TRACKING = 0.09
NAME_TOP = 62.0  # from the knob centre, per unit of knob scale (0.86 reference)
NAME_HEIGHT = 18.0
# Tick ring, per unit of knob scale (0.86 reference): arc radius and tick span.
TICK_ARC_R = 45.5
TICK_INNER = 45.5
TICK_OUTER = 49.5
# Nearest a printed value's box may come to the knob centre, and to the end of its
# tick (0.86 reference).
LABEL_CLEARANCE = 49.5
TICK_GAP = 3.0
# Margin of a patch of the alternate print around a printed value or tick.
PATCH_MARGIN = 2.5

SECTIONS = [
    ("FILTERS", (74, 178, 234.53, 510)),
    ("TAPE DELAY", (302.53, 178, 935.48, 510)),
    ("OUTPUT", (1252.02, 178, 269.98, 510)),
]

# param, colour, centre, scale, hitRadius, printed name, printed values, large print
KNOBS = [
    ("delayLowCut", "red", (221.66, 297), 0.86, 37.84, "LOW CUT",
     ["OFF", "50", "100", "200", "500", "1k"], False),
    ("delayHighCut", "red", (221.66, 527), 0.86, 37.84, "HIGH CUT",
     ["1.5k", "3k", "5k", "8k", "12k", "OFF"], False),
    ("delayDuck", "dark", (916.59, 527), 0.86, 37.84, "DUCK",
     ["-40", "-30", "-20", "-10", "0"], False),
    ("delaySaturation", "dark", (395.39, 527), 0.86, 37.84, "SATURATION",
     ["0", "20", "40", "60", "80", "100"], False),
    ("delayHeads", "dark", (569.13, 297), 0.86, 37.84, "HEADS",
     ["1", "1\u00b72", "2\u00b73", "1\u00b72\u00b73"], False),
    ("delayWowFlutter", "dark", (742.86, 527), 0.86, 37.84, "WOW / FLUTTER",
     ["0", "25", "50", "75", "100"], False),
    ("delayFeedback", "dark", (742.86, 297), 0.86, 37.84, "FEEDBACK",
     ["0", "25", "50", "75", "100"], False),
    ("delayTone", "dark", (569.13, 527), 0.86, 37.84, "TONE",
     ["0", "2", "4", "6", "8", "10"], False),
    ("delayTime", "red", (1090.33, 297), 0.86, 37.84, "TIME",
     ["20", "50", "100", "125", "200", "300", "500", "750", "1k", "2k"], False),
    ("delayMix", "blue", (1090.33, 527), 0.86, 37.84, "MIX",
     ["0", "25", "50", "75", "100"], False),
    ("delayMode", "dark", (395.39, 297), 0.86, 37.84, "MODE",
     ["TAPE", "PING-PONG", "REVERSE", "OCTAVE"], False),
    ("delayWidth", "dark", (1387, 295), 0.86, 37.84, "WIDTH",
     ["0", "25", "50", "75", "100"], False),
    ("outputGain", "blue", (1387, 531), 0.98, 43.12, "LEVEL",
     ["-12", "-10", "-8", "-6", "-4", "-2", "0", "+2", "+4", "+6", "+8", "+10", "+12"], True),
]

# The TIME knob's second scale, shown while SYNC is on.
ALTERNATES = {
    "delayTime": {
        "param": "delayNote",
        "switch": "delaySync",
        "labels": ["1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2", "1/1"],
    },
}

# param, rect, printed name
BUTTONS = [("delayOn", (624.28, 635, 40, 40), "IN")]

# param, slot, printed name, top of the name's box, text at the lever's off end, text at
# its on end. Off is the lever's first filmstrip frame: up in a vertical slot, left in a
# horizontal one. SYNC's name sits on the row of the knob names beside it.
SWITCHES = [
    ("masterBypass", (1369, 77, 36, 56), "POWER", 140, "ON", "OFF"),
    ("delaySync", (898.59, 272, 36, 56), "SYNC", 359, "MS", "NOTE"),
]

# Boxes of printed values that the editor's own checks name (the first knob's scale and
# the last MIX value, beside which the padlock sits). They are the computed boxes to
# within 0.03 units; pinning them keeps the layout on exactly these numbers.
PINNED_LABEL_BOXES = {
    ("delayLowCut", 0): (168.69, 335.19, 18.34, 11.18),
    ("delayLowCut", 1): (155.4, 281.72, 10.2, 11.18),
    ("delayLowCut", 2): (185.89, 236.25, 15.31, 11.18),
    ("delayLowCut", 3): (242.1, 236.25, 15.31, 11.18),
    ("delayLowCut", 4): (275.16, 281.72, 15.31, 11.18),
    ("delayLowCut", 5): (260.34, 335.19, 10.2, 11.18),
    ("delayMix", 4): (1126.45, 565.19, 15.31, 11.18),
}

CAP_IMAGE_SIZE = {"red": 258, "dark": 258, "blue": 258}
LIGHT_IMAGE_SIZE = 150


class Typeface:
    """Advance widths of the embedded typeface, in em units."""

    def __init__(self, path):
        font = TTFont(path)
        self.path = path
        self.units = font["head"].unitsPerEm
        self.cmap = font.getBestCmap()
        self.hmtx = font["hmtx"]
        self.cap_height = font["OS/2"].sCapHeight / self.units
        self.x_height = font["OS/2"].sxHeight / self.units

    def advance(self, ch):
        return self.hmtx[self.cmap[ord(ch)]][0] / self.units

    def width(self, text, size, tracking=0.0):
        """Advance width of text at print size, tracking in em added between letters."""
        if not text:
            return 0.0
        return size * (sum(self.advance(c) for c in text) + tracking * (len(text) - 1))


def rnd(v):
    v = round(float(v), 2)
    return int(v) if v == int(v) else v


def rect(x, y, w, h):
    return {"x": rnd(x), "y": rnd(y), "w": rnd(w), "h": rnd(h)}


def value_angles(n):
    lo, hi = SWEEP
    if n == 1:
        return [lo]
    return [lo + (hi - lo) * i / (n - 1) for i in range(n)]


def polar(cx, cy, r, deg):
    """Point at radius r and angle deg (0 up, clockwise) around (cx, cy)."""
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def box_distance(dx, dy, hw, hh):
    """Distance from the knob centre to the nearest point of a box centred (dx, dy)
    from it with half sizes hw, hh."""
    return math.hypot(max(abs(dx) - hw, 0.0), max(abs(dy) - hh, 0.0))


def label_boxes(face, centre, scale, texts, size):
    """Boxes of the printed values: centred on the label circle at the angle of their
    value; a long word is moved outward along its angle until it clears the ticks."""
    cx, cy = centre
    k = scale / 0.86
    boxes = []
    for text, deg in zip(texts, value_angles(len(texts))):
        w = face.width(text, size)
        r = LABEL_RADIUS * scale
        a = math.radians(deg)
        tx, ty = TICK_OUTER * k * math.sin(a), TICK_OUTER * k * math.cos(a)
        while (box_distance(r * math.sin(a), r * math.cos(a), w / 2, size / 2) < LABEL_CLEARANCE * k or
               box_distance(r * math.sin(a) - tx, r * math.cos(a) - ty, w / 2, size / 2) < TICK_GAP * k):
            r += 0.05
        x, y = polar(cx, cy, r, deg)
        boxes.append({"text": text, "rect": rect(x - w / 2, y - size / 2, w, size)})
    return boxes


def tick_box(centre, scale, deg):
    """Bounding box of the printed tick at angle deg (its stroke included)."""
    k = scale / 0.86
    cx, cy = centre
    x0, y0 = polar(cx, cy, TICK_INNER * k, deg)
    x1, y1 = polar(cx, cy, TICK_OUTER * k, deg)
    half = 0.8 * k
    return (min(x0, x1) - half, min(y0, y1) - half,
            abs(x1 - x0) + 2 * half, abs(y1 - y0) + 2 * half)


def grow(r, m):
    return (r[0] - m, r[1] - m, r[2] + 2 * m, r[3] + 2 * m)


def as_tuple(r):
    return (r["x"], r["y"], r["w"], r["h"])


def build_layout(face):
    layout = {
        "width": WIDTH,
        "height": HEIGHT,
        "assetScale": ASSET_SCALE,
        "scaleArcDegrees": [rnd(a) for a in SWEEP],
        "capImageSize": dict(CAP_IMAGE_SIZE),
        "lightImageSize": LIGHT_IMAGE_SIZE,
        "sections": [{"title": t, "rect": rect(*r)} for t, r in SECTIONS],
        "knobs": [],
        "buttons": [],
        "switches": [],
    }
    for param, colour, centre, scale, hit, name, texts, large in KNOBS:
        size = (LABEL_SIZE_LARGE if large else LABEL_SIZE) * scale
        k = scale / 0.86
        name_w = face.width(name, NAME_SIZE, NAME_TRACKING)
        knob = {
            "param": param,
            "colour": colour,
            "centre": {"x": rnd(centre[0]), "y": rnd(centre[1])},
            "scale": scale,
            "hitRadius": hit,
            "reversed": False,
            "name": rect(centre[0] - name_w / 2, centre[1] + NAME_TOP * k, name_w, NAME_HEIGHT),
            "labels": label_boxes(face, centre, scale, texts, size),
        }
        for i, lab in enumerate(knob["labels"]):
            pinned = PINNED_LABEL_BOXES.get((param, i))
            if pinned:
                computed = as_tuple(lab["rect"])
                assert all(abs(a - b) <= 0.03 for a, b in zip(pinned, computed)), (param, i)
                lab["rect"] = rect(*pinned)
        if param in ALTERNATES:
            alt = ALTERNATES[param]
            alt_labels = label_boxes(face, centre, scale, alt["labels"], size)
            # The alternate print is copied over the base print wherever the two differ:
            # around every printed value and every tick of either scale.
            patches = []
            for lab in knob["labels"] + alt_labels:
                patches.append(rect(*grow(as_tuple(lab["rect"]), PATCH_MARGIN)))
            for n in (len(texts), len(alt["labels"])):
                for deg in value_angles(n):
                    patches.append(rect(*grow(tick_box(centre, scale, deg), 1.0)))
            knob["alternate"] = {
                "param": alt["param"],
                "switch": alt["switch"],
                "reversed": False,
                "labels": alt_labels,
                "patches": patches,
            }
        layout["knobs"].append(knob)
    for param, r, _name in BUTTONS:
        layout["buttons"].append({"param": param, "rect": rect(*r)})
    for param, slot, *_ in SWITCHES:
        layout["switches"].append({"param": param, "slot": rect(*slot)})
    return layout


def layout_json_text(layout):
    """The layout as JSON text: two-space indents, one printed value or patch per line."""
    import json

    def dump(value, indent):
        pad = "  " * indent
        if isinstance(value, dict):
            if all(not isinstance(v, (dict, list)) for v in value.values()) or \
                    set(value) == {"text", "rect"}:
                return json.dumps(value, ensure_ascii=False, separators=(", ", ": "))
            items = [f'{pad}  {json.dumps(k)}: {dump(v, indent + 1)}' for k, v in value.items()]
            return "{\n" + ",\n".join(items) + "\n" + pad + "}"
        if isinstance(value, list):
            if all(not isinstance(v, (dict, list)) for v in value):
                return json.dumps(value)
            items = [pad + "  " + dump(v, indent + 1) for v in value]
            return "[\n" + ",\n".join(items) + "\n" + pad + "]"
        return json.dumps(value, ensure_ascii=False)

    return dump(layout, 0) + "\n"


def names_by_param():
    """Printed names of the knobs, buttons and switches, keyed by parameter id."""
    names = {k[0]: k[5] for k in KNOBS}
    names.update({b[0]: b[2] for b in BUTTONS})
    names.update({s[0]: s[2] for s in SWITCHES})
    return names
