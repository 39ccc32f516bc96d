#!/usr/bin/env python3
"""The module's pictures: SVG templates expanded by the manifest, rasterised at build time.

  pictures.py list MANIFEST
      one line per picture: NAME<TAB>FILE NAME<TAB>WIDTHxHEIGHT
  pictures.py generate MANIFEST TEMPLATES OUT --rsvg PROGRAM --gif PROGRAM
      writes OUT/NAME.svg, OUT/NAME.png or .gif, and OUT/files.txt (NAME<TAB>path)
  pictures.py check MANIFEST OUT
      fails when a picture of the manifest is missing, is not a PNG or GIF, or has the wrong size
  pictures.py sheet MANIFEST OUT SHEET.png --rsvg PROGRAM [--zoom N] [--only REGEX]
      all pictures on one page with their names, for looking at them
"""

import argparse
import base64
import os
import re
import struct
import subprocess
import sys
import zlib
from dataclasses import dataclass, field
from xml.sax.saxutils import escape

import pagepictures

# ---------------------------------------------------------------------------------------------
# The manifest


@dataclass
class Picture:
    name: str
    width: int
    height: int
    template: str
    vars: dict = field(default_factory=dict)

    @property
    def file_name(self):
        return self.name + (".gif" if self.template == "gif" else ".png")


CHOICE = re.compile(r"\{(\w+):([^}]*)\}")


def expand(pattern):
    """Every name a pattern stands for, with the choices that made it."""
    match = CHOICE.search(pattern)
    if not match:
        yield pattern, {}
        return
    var, spec = match.groups()
    span = re.fullmatch(r"(\d+)\.\.(\d+)", spec)
    choices = [str(n) for n in range(int(span[1]), int(span[2]) + 1)] if span else spec.split(",")
    for choice in choices:
        for rest, chosen in expand(pattern[match.end():]):
            yield pattern[: match.start()] + choice + rest, {var: choice, **chosen}


def read_manifest(path):
    pictures, seen = [], {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = re.sub(r"(^|\s)#.*", "", line).strip()  # "#" in a value such as a colour stays
            if not line:
                continue
            words = line.split()
            if len(words) < 3 or not re.fullmatch(r"\d+x\d+", words[1]):
                sys.exit(f"{path}:{number}: expected PATTERN WIDTHxHEIGHT TEMPLATE [key=value...]")
            width, height = map(int, words[1].split("x"))
            settings = dict(w.split("=", 1) for w in words[3:])
            for name, chosen in expand(words[0]):
                if name.upper() in seen:
                    sys.exit(f"{path}:{number}: {name} is already named on line {seen[name.upper()]}")
                seen[name.upper()] = number
                pictures.append(Picture(name, width, height, words[2], {**settings, **chosen}))
    return pictures


# ---------------------------------------------------------------------------------------------
# Colours and shapes shared by the templates

LEVELS = ["TRUSTED", "ALRIGHT", "CAUTION", "NOT_SAFE", "DANGER"]
# Green through red for the levels.
PLAIN = {"TRUSTED": "#2F9E44", "ALRIGHT": "#86C232", "CAUTION": "#F2C31B", "NOT_SAFE": "#EE8A2A",
         "DANGER": "#D8342B"}
# For colour-blind users: a blue-to-vermilion scale that keeps apart under every common colour
# deficiency, and a shape of its own for each level.
ACCESSIBLE = {"TRUSTED": "#0072B2", "ALRIGHT": "#56B4E9", "CAUTION": "#F0E442",
              "NOT_SAFE": "#E69F00", "DANGER": "#D55E00"}
ACCESSIBLE_SHAPE = {"TRUSTED": "circle", "ALRIGHT": "square", "CAUTION": "triangle",
                    "NOT_SAFE": "diamond", "DANGER": "octagon"}
LINK_BLUE = "#3073C5"
GREY = "#A8A8A8"

# The badges that carry no level: fill, rim, ink and glyph.
STATUS = {
    "NO_REP_AVAILABLE": (GREY, None, "#FFFFFF", "question"),
    "NO_REP_CALCULATED": ("#FFFFFF", GREY, GREY, "dash"),
    "GETTING_INFO": ("#FFFFFF", GREY, "#7F7F7F", "dots"),
    "OFFLINE": ("#FFFFFF", GREY, "#7F7F7F", "offline"),
    "PROBLEM_WITH_SERVICE": ("#707070", None, "#FFFFFF", "exclamation"),
    "SOFTWARE_NOT_IN_USE": (GREY, None, "#FFFFFF", "power"),
}
# Marks in the corner of a 24 x 24 badge: an invitation to rate, a waiting message.
CORNERS = {"": None, "NEW_": "new", "MESSAGE_": "message"}


def glyph(templates, name):
    """The drawing inside templates/glyphs/NAME.svg, a picture of its own on a 24-unit grid;
    the badge lays it over its shape, in its own ink where the glyph leaves the colour open."""
    if name is None:
        return ""
    with open(os.path.join(templates, "glyphs", name + ".svg"), encoding="utf-8") as f:
        inner = re.search(r"<svg[^>]*>(.*)</svg>", f.read(), re.S)[1]
    return re.sub(r"<!--.*?-->", "", inner, flags=re.S).strip()


def mix(colour, other, amount):
    """colour moved towards other by amount (0..1), as #RRGGBB."""
    a = [int(colour[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(other[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * amount):02X}" for x, y in zip(a, b))


def num(value):
    return f"{value:.2f}".rstrip("0").rstrip(".")


def shape_path(shape, lo, hi):
    """The outline of a badge shape filling the square lo..hi (half-pixel bounds keep the rim crisp)."""
    c, w = (lo + hi) / 2, hi - lo
    if shape == "circle":
        r = w / 2
        return f"M{num(c - r)} {num(c)}a{num(r)} {num(r)} 0 1 0 {num(w)} 0a{num(r)} {num(r)} 0 1 0 {num(-w)} 0Z"
    if shape == "square":
        r, s = w * 0.2, w - 2 * w * 0.2
        return (f"M{num(lo + r)} {num(lo)}h{num(s)}a{num(r)} {num(r)} 0 0 1 {num(r)} {num(r)}v{num(s)}"
                f"a{num(r)} {num(r)} 0 0 1 {num(-r)} {num(r)}h{num(-s)}a{num(r)} {num(r)} 0 0 1 {num(-r)} {num(-r)}"
                f"v{num(-s)}a{num(r)} {num(r)} 0 0 1 {num(r)} {num(-r)}Z")
    if shape == "triangle":
        return f"M{num(c)} {num(lo)}L{num(hi)} {num(hi)}H{num(lo)}Z"
    if shape == "diamond":
        return f"M{num(c)} {num(lo)}L{num(hi)} {num(c)}L{num(c)} {num(hi)}L{num(lo)} {num(c)}Z"
    if shape == "octagon":
        k = w * 0.293
        points = [(lo + k, lo), (hi - k, lo), (hi, lo + k), (hi, hi - k), (hi - k, hi), (lo + k, hi),
                  (lo, hi - k), (lo, lo + k)]
        return "M" + "L".join(f"{num(x)} {num(y)}" for x, y in points) + "Z"
    raise ValueError(f"no shape {shape}")


def word_mark(x, top, bottom, width, gap, colours):
    """The letters Z, U and V as stroked paths, each in its own colour."""
    paths = []
    for letter, colour in zip("ZUV", colours):
        r = width / 2
        d = {"Z": f"M{num(x)} {num(top)}H{num(x + width)}L{num(x)} {num(bottom)}H{num(x + width)}",
             "U": f"M{num(x)} {num(top)}V{num(bottom - r)}A{num(r)} {num(r)} 0 0 0 {num(x + width)} "
                  f"{num(bottom - r)}V{num(top)}",
             "V": f"M{num(x)} {num(top)}L{num(x + r)} {num(bottom)}L{num(x + width)} {num(top)}"}[letter]
        paths.append(f'<path d="{d}" stroke="{colour}"/>')
        x += width + gap
    return "".join(paths)


# ---------------------------------------------------------------------------------------------
# The templates' settings, per picture


def badge(p, templates):
    size, v = p.width, p.vars
    if p.width != p.height:
        raise ValueError("badges are square")
    kind, accessible = v["kind"], v.get("acc") == "ACC_"
    if kind in LEVELS:
        fill = (ACCESSIBLE if accessible else PLAIN)[kind]
        rim, ink, mark = mix(fill, "#000000", 0.28), "#FFFFFF", None
        shape = ACCESSIBLE_SHAPE[kind] if accessible else "circle"
    else:
        fill, rim, ink, mark = STATUS[kind]
        rim = rim or mix(fill, "#000000", 0.25)
        shape = "circle"
    margin = 0 if size <= 16 else 1
    lo, hi = margin + 0.5, size - margin - 0.5
    corner = v.get("badge", "")
    if corner and size != 24:
        raise ValueError("corner marks are drawn for 24 x 24 badges only")
    backdrop = v.get("backdrop")
    return {
        "FILL": fill, "LIGHT": mix(fill, "#FFFFFF", 0.3), "RIM": rim, "INK": ink,
        "GLYPH": glyph(templates, mark),
        "SHAPE": shape_path(shape, lo, hi),
        "GLYPH_AT": f"translate({num(size / 2)} {num(size / 2)}) scale({num((hi - lo) / 22)}) "
                    "translate(-12 -12)",
        "CORNER": glyph(templates, CORNERS[corner]),
        "BACKDROP": f'<rect width="{size}" height="{size}" fill="{backdrop}"/>' if backdrop else "",
    }


def confidence(p, templates):
    level, bars = int(p.vars["level"]), []
    for i in range(5):
        lit = i < level
        h = 6 + 3 * i
        bars.append(f'<rect x="{1.5 + 10 * i}" y="{p.height - h + 0.5}" width="7" height="{h - 1}" rx="1" '
                    f'fill="{"#4A7FC1" if lit else "#E8E8E8"}" stroke="{"#35659F" if lit else "#C8C8C8"}"/>')
    return {"LEVEL": str(level), "BARS": "".join(bars)}


def slider(p, templates):
    opacity, rim = {"": ("0.45", "#C0C0C0"), "_HOVER": ("0.7", "#A8A8A8"),
                    "_ACTIVE": ("1", "#8F8F8F")}[p.vars["state"]]
    notches = "".join(f'<path d="M{round(p.width * k / 5) + 0.5} 6V10"/>' for k in range(1, 5))
    palette = ACCESSIBLE if p.vars.get("acc") == "ACC_" else PLAIN
    return {**palette, "TRACK_W": str(p.width - 3), "TRACK": "url(#scale)", "TRACK_OPACITY": opacity,
            "RIM": rim, "NOTCHES": notches}


def indicator(p, templates):
    face, rim = {"": ("#E4E4E4", "#8F8F8F"), "_HOVER": ("#C8DCF4", LINK_BLUE)}[p.vars["state"]]
    return {"FACE": face, "RIM": rim}


def userbar(p, templates):
    length, segments = int(p.vars["length"]), []
    for i in range(10):
        lit = i < length
        segments.append(f'<rect x="{1.5 + 6 * i}" y="1.5" width="4" height="6" '
                        f'fill="{"#5B8FD0" if lit else "#EEEEEE"}" stroke="{"#3F73B5" if lit else "#D0D0D0"}"/>')
    return {"LENGTH": str(length), "SEGMENTS": "".join(segments)}


def close(p, templates):
    face, rim, ink = {"": ("none", "none", "#8F8F8F"), "_HOVER": ("#EDEDED", "#C4C4C4", "#4E4E4E"),
                      "_ACTIVE": ("#D6D6D6", "#A8A8A8", "#333333")}[p.vars["state"]]
    return {"FACE": face, "RIM": rim, "INK": ink}


def logo(p, templates):
    # Whole-pixel stroke centres with a 2-pixel pen keep the bars of the letters crisp.
    return {"INK": LINK_BLUE, "STROKE": "2", "MARK": "",
            "LETTERS": word_mark(2, 3, 14, 10, 4, [LINK_BLUE, LINK_BLUE, PLAIN["TRUSTED"]])}


def popuplogo(p, templates):
    accessible = p.vars.get("acc") == "ACC_"
    palette = ACCESSIBLE if accessible else PLAIN
    top, bottom = ("#1F4E8C", "#163A69") if accessible else ("#4A8FDB", "#2C68B5")
    marks = []
    for i, level in enumerate(LEVELS):
        x = p.width - 12 - 11 * i
        shape = ACCESSIBLE_SHAPE[level] if accessible else "circle"
        marks.append(f'<path d="{shape_path(shape, 0, 8)}" transform="translate({x - 4} 6)" '
                     f'fill="{palette[level]}" stroke="#FFFFFF" stroke-width="1"/>')
    return {"TOP": top, "BOTTOM": bottom, "MARK": "".join(marks),
            "LETTERS": word_mark(8, 5, 15, 8, 4, ["#FFFFFF"] * 3)}


def scorecard(p, templates):
    face, rim = {"": ("#FFFFFF", "#E2E2E2"), "_HOVER": ("#EEF4FC", "#B9D0EE"),
                 "_ACTIVE": ("#DDE9F8", "#9DBBE3")}[p.vars["state"]]
    return {**PLAIN, "FACE": face, "RIM": rim, "SHEET_RIM": GREY}


def message(p, templates):
    face, rim, accent = {"": ("#F6F6F6", "#DCDCDC", "#B4B4B4"),
                         "_CRITICAL": ("#FDEDEE", "#F0B4B7", "#D81F27"),
                         "_IMPORTANT": ("#FEF5EA", "#F3CF9F", "#EA8B2B")}[p.vars["state"]]
    return {"FACE": face, "RIM": rim, "ACCENT": accent}


def update(p, templates):
    top, bottom, rim = {"": ("#4A8FDB", "#2F6FBF", "#2A62A8"), "_HOVER": ("#63A3E8", "#3F80CF", "#3572BA"),
                        "_ACTIVE": ("#2A62A8", "#22558F", "#1E4C85")}[p.vars["state"]]
    return {"TOP": top, "BOTTOM": bottom, "RIM": rim}


def warning(p, templates):
    return {"FILL": PLAIN["DANGER"], "LIGHT": mix(PLAIN["DANGER"], "#FFFFFF", 0.25)}


TEMPLATES = {f.__name__: f for f in (badge, confidence, slider, indicator, userbar, close, logo,
                                     popuplogo, scorecard, message, update, warning)}
# The internal pages' pictures, in the same colours and shapes.
TEMPLATES.update(pagepictures.templates(sys.modules[__name__]))


def render(picture, templates):
    with open(os.path.join(templates, picture.template + ".svg"), encoding="utf-8") as f:
        text = f.read()
    values = {"W": str(picture.width), "H": str(picture.height),
              **TEMPLATES[picture.template](picture, templates)}
    text = re.sub(r"\{\{(\w+)\}\}", lambda m: values[m[1]], text)
    if "{{" in text:
        raise ValueError("unfilled placeholder")
    return text


# ---------------------------------------------------------------------------------------------
# Commands


def picture_size(path):
    """(format, width, height) from a PNG's or GIF's header; None when it is neither."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR":
        return ("png",) + struct.unpack(">II", head[16:24])
    if head[:6] in (b"GIF87a", b"GIF89a"):
        return ("gif",) + struct.unpack("<HH", head[6:10])
    return None


def generate(args):
    pictures = read_manifest(args.manifest)
    os.makedirs(args.out, exist_ok=True)
    for p in (p for p in pictures if p.template != "gif"):
        svg = os.path.join(args.out, p.name + ".svg")
        try:
            text = render(p, args.templates)
        except (KeyError, ValueError) as e:
            sys.exit(f"pictures: {p.name}: cannot fill template {p.template}: {e}")
        with open(svg, "w", encoding="utf-8") as f:
            f.write(text)
        subprocess.run([args.rsvg, "-w", str(p.width), "-h", str(p.height), "-f", "png", "-o",
                        os.path.join(args.out, p.file_name), svg], check=True)
    names = {p.name.upper(): p for p in pictures}
    for p in (p for p in pictures if p.template == "gif"):
        source = names.get(p.name.upper().removesuffix("_GIF"))
        if not p.name.upper().endswith("_GIF") or source is None or source.template == "gif":
            sys.exit(f"pictures: {p.name}: a GIF needs the PNG named without its _GIF suffix")
        subprocess.run([args.gif, os.path.join(args.out, source.file_name),
                        os.path.join(args.out, p.file_name)], check=True)
    with open(os.path.join(args.out, "files.txt"), "w", encoding="utf-8") as f:
        f.write("# Generated from the pictures' manifest; do not edit.\n")
        for p in pictures:
            f.write(f"{p.name}\t{os.path.join(os.path.abspath(args.out), p.file_name)}\n")


def check(args):
    if args.stamp and os.path.exists(args.stamp):
        os.remove(args.stamp)
    faults = []
    for p in read_manifest(args.manifest):
        path = os.path.join(args.out, p.file_name)
        found = picture_size(path) if os.path.exists(path) else None
        want = ("gif" if p.template == "gif" else "png", p.width, p.height)
        if found is None:
            faults.append(f"{p.name}: missing or not a picture ({path})")
        elif found != want:
            faults.append(f"{p.name}: is {found[0]} {found[1]}x{found[2]}, must be {want[0]} {want[1]}x{want[2]}")
    for fault in faults:
        print("pictures:", fault, file=sys.stderr)
    if args.stamp and not faults:
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("checked\n")
    return 1 if faults else 0


def zoomed_png(data, zoom):
    """An 8-bit RGB or RGBA PNG as rsvg-convert writes it, each pixel made a zoom x zoom
    block, so that the sheet shows the pixels as they are."""
    width, height = struct.unpack(">II", data[16:24])
    depth, colour, interlace = data[24], data[25], data[28]
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("not a plain 8-bit RGB or RGBA PNG")
    bpp = 3 if colour == 2 else 4
    at, raw = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        raw += data[at + 8:at + 8 + length] if kind == b"IDAT" else b""
        at += 12 + length
    raw, stride, rows, prior = zlib.decompress(raw), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b, c = row[i - bpp] if i >= bpp else 0, prior[i], prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        prior = row
    out = b"".join(b"\0" + b"".join(bytes(r[i:i + bpp]) * zoom for i in range(0, stride, bpp))
                   for r in rows for _ in range(zoom))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width * zoom, height * zoom, 8, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(out))
            + chunk(b"IEND", b""))


def as_png(path, picture, rsvg):
    """The picture's bytes as PNG; a GIF goes through rsvg-convert at its own size."""
    with open(path, "rb") as f:
        data = f.read()
    if picture.template != "gif":
        return data
    wrapper = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{picture.width}" height="{picture.height}">'
               f'<image width="{picture.width}" height="{picture.height}" '
               f'href="data:image/gif;base64,{base64.b64encode(data).decode()}"/></svg>')
    return subprocess.run([rsvg, "-f", "png"], input=wrapper.encode(), capture_output=True, check=True).stdout


def sheet(args):
    """Lays the pictures out in rows by template, zoomed, each over a checkerboard with its name."""
    zoom, width, pad, label = args.zoom, 1600, 12, 12
    cells, x, y, row_height, last = [], pad, pad, 0, None
    for p in read_manifest(args.manifest):
        if args.only and not re.search(args.only, p.name):
            continue
        w, h = p.width * zoom, p.height * zoom
        cell_w = max(w, len(p.name) * 6 + 4)
        if x + cell_w > width - pad or (last and p.template != last):
            x, y, row_height = pad, y + row_height + label + pad, 0
        last = p.template
        data = zoomed_png(as_png(os.path.join(args.out, p.file_name), p, args.rsvg), zoom)
        data = base64.b64encode(data).decode()
        mime = "image/png"
        back = "#202020" if p.name == "WARNING" else "url(#checker)"
        cells.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{back}"/>'
                     f'<image x="{x}" y="{y}" width="{w}" height="{h}" image-rendering="optimizeSpeed" '
                     f'preserveAspectRatio="none" href="data:{mime};base64,{data}"/>'
                     f'<text x="{x}" y="{y + h + 10}" font-family="sans-serif" font-size="9">{escape(p.name)}</text>')
        x, row_height = x + cell_w + pad, max(row_height, h)
    height = y + row_height + label + pad
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}">'
           '<defs><pattern id="checker" width="8" height="8" patternUnits="userSpaceOnUse">'
           '<rect width="8" height="8" fill="#FFFFFF"/><rect width="4" height="4" fill="#E4E4E4"/>'
           '<rect x="4" y="4" width="4" height="4" fill="#E4E4E4"/></pattern></defs>'
           f'<rect width="{width}" height="{height}" fill="#FFFFFF"/>{"".join(cells)}</svg>')
    source = args.sheet + ".svg"
    with open(source, "w", encoding="utf-8") as f:
        f.write(svg)
    subprocess.run([args.rsvg, "-o", args.sheet, source], check=True)
    os.remove(source)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    c = commands.add_parser("list")
    c.add_argument("manifest")
    c = commands.add_parser("generate")
    c.add_argument("manifest")
    c.add_argument("templates")
    c.add_argument("out")
    c.add_argument("--rsvg", default="rsvg-convert")
    c.add_argument("--gif", required=True)
    c = commands.add_parser("check")
    c.add_argument("manifest")
    c.add_argument("out")
    c.add_argument("--stamp", help="written when every picture is right")
    c = commands.add_parser("sheet")
    c.add_argument("manifest")
    c.add_argument("out")
    c.add_argument("sheet")
    c.add_argument("--rsvg", default="rsvg-convert")
    c.add_argument("--zoom", type=int, default=3)
    c.add_argument("--only", help="a regular expression the names shown must contain")
    args = parser.parse_args()
    if args.command == "list":
        for p in read_manifest(args.manifest):
            print(f"{p.name}\t{p.file_name}\t{p.width}x{p.height}")
        return 0
    return {"generate": generate, "check": check, "sheet": sheet}[args.command](args) or 0


if __name__ == "__main__":
    sys.exit(main())
