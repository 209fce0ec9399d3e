#!/usr/bin/env python3
"""Puts the strings of two pictures from quarlen-export side by side, each
cut to one box of longitude and latitude, as one SVG (for the README's
pictures, which rsvg-convert turns into PNG):

  tools/sidebyside.py LEFT.svg RIGHT.svg OUT.svg --box W S E N [--width PX]
                      [--titles LEFT RIGHT]

Strokes are given in user units (degrees), as a librsvg that ignores
vector-effect needs them, for lines about 1.6 pixels wide.
"""
import argparse
import re


def strings(svg):
    """The paths of the picture's string groups."""
    text = open(svg).read()
    return "".join(re.findall(r'<path vector-effect="non-scaling-stroke" d="[^"]*"/>\n?',
                              text[text.index('<g id="strings'):]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("left")
    ap.add_argument("right")
    ap.add_argument("out")
    ap.add_argument("--box", type=float, nargs=4, required=True, metavar=("W", "S", "E", "N"))
    ap.add_argument("--width", type=int, default=800)
    ap.add_argument("--titles", nargs=2, default=None)
    a = ap.parse_args()
    w, s, e, n = a.box
    height = round(a.width * (n - s) / (e - w))
    stroke = 1.6 * (e - w) / a.width
    gap = 16
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n',
           '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">\n' % (2 * a.width + gap, height + 28),
           '<rect width="100%" height="100%" fill="#ffffff"/>\n']
    for k, (svg, colour) in enumerate(((a.left, "#b2182b"), (a.right, "#1c2a39"))):
        x = k * (a.width + gap)
        if a.titles:
            out.append('<text x="%d" y="20" font-family="sans-serif" font-size="16" fill="#333">%s</text>\n'
                       % (x + 4, a.titles[k]))
        out.append('<svg x="%d" y="28" width="%d" height="%d" viewBox="%g %g %g %g">\n'
                   % (x, a.width, height, w, -n, e - w, n - s))
        out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="#f7f6f1"/>\n' % (w, -n, e - w, n - s))
        out.append('<g fill="none" stroke="%s" stroke-width="%g" stroke-linecap="round" stroke-linejoin="round">\n'
                   % (colour, stroke))
        out.append(strings(svg))
        out.append('</g>\n</svg>\n')
    out.append('</svg>\n')
    open(a.out, "w").write("".join(out))


if __name__ == "__main__":
    main()
