#!/usr/bin/python3
"""Unwraps a WOFF (or WOFF2, with python3-brotli) web font into a TrueType file.

Usage: woff_to_ttf.py INPUT.woff OUTPUT.ttf

The sfnt tables are copied as they are; only the container changes. The
head table's modification date is left alone so the output is reproducible.
"""
import sys

from fontTools.ttLib import TTFont


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    font = TTFont(argv[1], recalcTimestamp=False)
    family = font["name"].getDebugName(4)
    if family != "Archivo Narrow Bold":
        sys.stderr.write(f"unexpected font: {family!r}\n")
        return 1
    font.flavor = None
    font.save(argv[2], reorderTables=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
