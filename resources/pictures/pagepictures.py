"""The internal pages' pictures: the templates' settings for the controls, the guide's drawings,
the warning-level grid, the blocked page's sign and the example result site.

templates(kit) answers the template functions by name; kit is pictures.py itself, whose
colours and shapes these pictures share with the windows' pictures.
"""

def templates(kit):
    num, mix, glyph = kit.num, kit.mix, kit.glyph
    blue = kit.LINK_BLUE

    def round_path(size):
        r = size / 2 - 1
        return kit.shape_path("circle", size / 2 - r, size / 2 + r)

    def box_path(size):
        lo, hi, r = 1.5, size - 1.5, 3
        s = hi - lo - 2 * r
        return (f"M{num(lo + r)} {num(lo)}h{num(s)}a{r} {r} 0 0 1 {r} {r}v{num(s)}a{r} {r} 0 0 1 {-r} {r}"
                f"h{num(-s)}a{r} {r} 0 0 1 {-r} {-r}v{num(-s)}a{r} {r} 0 0 1 {r} {-r}Z")

    def scaled_glyph(p, templates, name, units):
        """A 24-unit glyph shrunk to fill `units` pixels in the middle of the picture."""
        body = glyph(templates, name)
        return (f'<g transform="translate({num(p.width / 2)} {num(p.height / 2)}) scale({num(units / 24)}) '
                f'translate(-12 -12)">{body}</g>')

    def control(p, templates):
        # The check box and the radio button: raised and light when off, the link blue when on;
        # the push buttons and the fold switches: light with a blue mark.
        on = p.vars.get("state") == "ON"
        shape = box_path(p.width) if p.vars["shape"] == "box" else round_path(p.width)
        top, bottom, rim, ink = ("#6FA8E6", blue, mix(blue, "#000000", 0.25), "#FFFFFF") if on else \
            ("#FFFFFF", "#E4E4E4", "#8F8F8F", blue)
        mark = ""
        if on and p.vars["shape"] == "box":
            mark = scaled_glyph(p, templates, "check", 20)
        elif on:
            mark = f'<circle cx="{num(p.width / 2)}" cy="{num(p.height / 2)}" r="3" fill="#FFFFFF" stroke="none"/>'
        elif "mark" in p.vars:
            mark = scaled_glyph(p, templates, p.vars["mark"].lower(), 19)
        return {"TOP": top, "BOTTOM": bottom, "RIM": rim, "INK": ink, "SHAPE": shape, "MARK": mark}

    def strip(p, templates):
        tones = {"LIGHT": ("#F6F6F6", "#E6E6E6", "#D0D0D0"), "DARK": ("#4A4F57", "#2E3238", "#23262B")}
        tone = tones.get(p.vars.get("tone", ""))
        top, bottom, line = tone or (p.vars["top"], p.vars["bottom"], p.vars["line"])
        return {"TOP": top, "BOTTOM": bottom, "LINE": line}

    # The levels' bands on the scale 0..100, the highest rating of each band first.
    bands = [("DANGER", 0, 19), ("NOT_SAFE", 20, 39), ("CAUTION", 40, 59), ("ALRIGHT", 60, 79),
             ("TRUSTED", 80, 100)]

    def grid(p, templates):
        level = p.vars["level"].lstrip("_")
        top = [b[2] for b in bands if b[0] == level]
        bound = top[0] if top else -1
        inner_w = p.width - 1
        x0, width, y, h = 6, p.width - 12, 8, p.height - 20
        cells, ticks = [], []
        for name, lo, hi in bands:
            a = x0 + width * lo / 100
            b = x0 + width * min(hi + 1, 100) / 100
            lit = hi <= bound
            colour = kit.PLAIN[name] if lit else mix(kit.PLAIN[name], "#FFFFFF", 0.72)
            cells.append(f'<rect x="{num(a)}" y="{y}" width="{num(b - a)}" height="{h}" fill="{colour}"/>')
        for k in range(1, 10):
            x = round(x0 + width * k / 10) + 0.5
            ticks.append(f'<path d="M{x} {y}V{y + h}" stroke-opacity="{"1" if k % 2 == 0 else "0.5"}"/>')
        for k in range(0, 11):
            x = round(x0 + width * k / 10) + 0.5
            ticks.append(f'<path d="M{x} {y + h + 1}V{y + h + (6 if k % 5 == 0 else 4)}" stroke="#A8A8A8"/>')
        marker = ""
        if bound >= 0:
            x = round(x0 + width * (bound + 1) / 100) - 0.5
            marker = (f'<path d="M{x} {y - 5}V{y + h + 2}" stroke="#333333" stroke-width="2"/>'
                      f'<path d="M{x - 4} {y - 6}h8l-4 5Z" fill="#333333"/>')
        return {"INNER_W": str(inner_w), "INNER_H": str(p.height - 1), "BANDS": "".join(cells),
                "TICKS": "".join(ticks), "BOUND": marker}

    def guidewarn(p, templates):
        kind = p.vars["kind"]
        fill = kit.PLAIN[kind]
        lines = []
        for i, w in enumerate((0.7, 0.9, 0.55, 0.8, 0.65, 0.85, 0.5)):
            yy = 19 + 8 * i
            if yy + 4 > p.height - 4:
                break
            lines.append(f'<rect x="8" y="{yy}" width="{round((p.width - 16) * w)}" height="4" rx="2"/>')
        cy = 13 + (p.height - 14) / 2
        return {"INNER_W": str(p.width - 1), "INNER_H": str(p.height - 1), "EDGE": str(p.width - 1),
                "LINES": "".join(lines), "VEIL_W": str(p.width - 2), "VEIL_H": str(p.height - 14),
                "FILL": fill, "RIM": mix(fill, "#000000", 0.28), "CX": num(p.width / 2), "CY": num(cy),
                "GLYPH": glyph(templates, "exclamation")}

    def guidebars(p, templates):
        lit_count = {"": 1, "_2": 2, "_3": 4, "_4": 5}[p.vars["level"]]
        bars = []
        for i in range(5):
            lit = i < lit_count
            h = 8 + 4 * i
            bars.append(f'<rect x="{1.5 + 15 * i}" y="{p.height - h + 0.5}" width="11" height="{h - 1}" rx="1.5" '
                        f'fill="{"#4A7FC1" if lit else "#E8E8E8"}" stroke="{"#35659F" if lit else "#C8C8C8"}"/>')
        return {"LEVEL": str(lit_count), "BARS": "".join(bars)}

    def guideslider(p, templates):
        knob = round((p.width - 10) * 0.74) + 0.5
        grip = "".join(f"M{num(knob + 3 + 2 * k)} 5.5V10.5" for k in range(3))
        return {**kit.PLAIN, "TRACK_W": str(p.width - 3), "KNOB_X": num(knob), "GRIP": grip}

    def guidepopup(p, templates):
        rows = []
        levels = ["TRUSTED", "ALRIGHT", "TRUSTED", "CAUTION"]
        confidence = [5, 3, 4, 2]
        for i, (level, conf) in enumerate(zip(levels, confidence)):
            y = 8 + 20 * i
            rows.append(f'<circle cx="14" cy="{y + 5}" r="6.5" fill="{kit.PLAIN[level]}" '
                        f'stroke="{mix(kit.PLAIN[level], "#000000", 0.28)}"/>')
            rows.append(f'<rect x="27" y="{y + 2}" width="{70 + 14 * (i % 2)}" height="6" rx="3" fill="#C8C8C8"/>')
            for k in range(5):
                lit = k < conf
                h = 4 + k * 2
                rows.append(f'<rect x="{p.width - 60 + 10 * k + 0.5}" y="{y + 11 - h + 0.5}" width="7" height="{h - 1}" '
                            f'fill="{"#4A7FC1" if lit else "#E8E8E8"}" stroke="{"#35659F" if lit else "#C8C8C8"}"/>')
        return {"BOTTOM": num(p.height - 3.5), "BAND_END": num(p.width - 3.5), "ROWS": "".join(rows)}

    def pagelogo(p, templates):
        symbol = {"SETTINGS": "gear", "GUIDE": "book"}[p.vars["page"]]
        return {"INK": blue, "LETTERS": kit.word_mark(3, 8, 32, 20, 8, [blue, blue, kit.PLAIN["TRUSTED"]]),
                "CX": num(p.width - 17), "CY": num(p.height / 2), "GLYPH": glyph(templates, symbol)}

    def blocked(p, templates):
        fill = kit.PLAIN["DANGER"]
        size = p.width
        bar_w, bar_h = round(size * 0.56), round(size * 0.16)
        return {"FILL": fill, "LIGHT": mix(fill, "#FFFFFF", 0.3), "RIM": mix(fill, "#000000", 0.28),
                "SHAPE": kit.shape_path("octagon", 2, size - 2), "INNER": kit.shape_path("octagon", 8, size - 8),
                "BAR_X": num((size - bar_w) / 2), "BAR_Y": num((size - bar_h) / 2), "BAR_W": str(bar_w),
                "BAR_H": str(bar_h)}

    def symbol(p, templates):
        name = {"VENDOR": "vendor", "PRIVACY": "privacy", "CHILD": "child", "MESSAGE": "notice",
                "UPDATE": "update"}[p.vars["kind"]]
        return {"INNER_W": str(p.width - 1), "INNER_H": str(p.height - 1), "FACE": "#EEF4FC", "RIM": "#B9D0EE",
                "INK": blue, "GLYPH": glyph(templates, name),
                "GLYPH_AT": f"translate({num(p.width / 2)} {num(p.height / 2)}) scale({num((p.width - 2) / 24)}) "
                            "translate(-12 -12)"}

    def edge(p, templates):
        w, h, r = p.width, p.height, 5
        if p.vars["edge"] == "TOP":
            face = f"M0.5 {h}V{r + 0.5}a{r} {r} 0 0 1 {r} {-r}H{w - r - 0.5}a{r} {r} 0 0 1 {r} {r}V{h}"
            shade = "M0 0H0Z"
        else:
            face = f"M0.5 0V{h - r - 3.5}a{r} {r} 0 0 0 {r} {r}H{w - r - 0.5}a{r} {r} 0 0 0 {r} {-r}V0"
            shade = f"M2 {h - 3}H{w - 2}V{h - 1}a1 1 0 0 1 -1 1H3a1 1 0 0 1 -1 -1Z"
        return {"FACE": face, "SHADE": shade}

    def sitehead(p, templates):
        field_w = min(360, p.width - 170)
        button_x = 66 + field_w + 8 + 0.5
        lens = button_x + 36 - 2
        return {"BOTTOM_LINE": num(p.height - 0.5), "FIELD_W": str(field_w), "BUTTON_X": num(button_x),
                "LENS_X": num(lens), "HANDLE_X": num(lens + 3.5)}

    return {f.__name__: f for f in (control, strip, grid, guidewarn, guidebars, guideslider, guidepopup,
                                    pagelogo, blocked, symbol, edge, sitehead)}
