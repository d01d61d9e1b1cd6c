#!/usr/bin/env python3
"""Writes the small symbol font the symbol-icon tests read.

Its glyphs, in order (index: name, character):
  0: .notdef       a hollow square (the missing-glyph shape)
  1: ring          U+E001, a triangle: found at index 1, its lighter
                   neighbour is glyph 0
  2: ring.bold     a wider triangle, the bolder neighbour of "ring"
  3: layer.back    U+E003, a square 0..800
  4: layer.front   a small square 0..300
  5: last          U+E005, a bar: the last glyph, with no bolder neighbour

Run with Debian's python3-fonttools:
  /usr/bin/python3 tools/make_symbol_fixture_font.py runtime/tests/support/fonts/KivoSymbolFixture.ttf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def polygon(*contours):
    pen = TTGlyphPen(None)
    for points in contours:
        pen.moveTo(points[0])
        for p in points[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def main(path):
    order = [".notdef", "ring", "ring.bold", "layer.back", "layer.front", "last"]
    glyphs = {
        # Outer contour clockwise, the hole counter-clockwise (TrueType winding).
        ".notdef": polygon([(100, 0), (100, 700), (600, 700), (600, 0)],
                           [(200, 100), (500, 100), (500, 600), (200, 600)]),
        "ring": polygon([(50, 0), (350, 700), (650, 0)]),
        "ring.bold": polygon([(0, 0), (350, 760), (700, 0)]),
        "layer.back": polygon([(0, 0), (0, 800), (800, 800), (800, 0)]),
        "layer.front": polygon([(0, 0), (0, 300), (300, 300), (300, 0)]),
        "last": polygon([(100, -100), (100, 600), (250, 600), (250, -100)]),
    }
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0xE001: "ring", 0xE003: "layer.back", 0xE005: "last"})
    fb.setupGlyf(glyphs)
    metrics = {name: (800, getattr(glyphs[name], "xMin", 0)) for name in order}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=900, descent=-200)
    fb.setupNameTable({"familyName": "Kivo Symbol Fixture", "styleName": "Regular",
                       "psName": "KivoSymbolFixture", "fullName": "Kivo Symbol Fixture"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-200, usWinAscent=900, usWinDescent=200)
    fb.setupPost()  # version 2: the glyph names are kept
    fb.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
