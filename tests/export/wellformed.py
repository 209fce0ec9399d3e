#!/usr/bin/env python3
"""Checks one file written by quarlen-export with Python's own parsers.

  wellformed.py FILE.geojson   strict JSON (no NaN or Infinity, no member
                               name twice): prints "ok FEATURES POINTS
                               POSITIONS", the features, the sum of their
                               "points" properties and the positions in all
                               their geometries
  wellformed.py FILE.svg       well-formed XML with an svg root: prints
                               "ok PATHS", the paths of the group "strings"

Anything else prints "error ..." and exits with status 1.
"""
import json
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def unique(pairs):
    names = [k for k, _ in pairs]
    if len(names) != len(set(names)):
        raise ValueError("a member name appears twice")
    return dict(pairs)


def noconstant(name):
    raise ValueError("not JSON: " + name)


def positions(geometry, points):
    t, c = geometry["type"], geometry["coordinates"]
    if points == 1:
        # A one-point string: a LineString of two equal positions.
        if t != "LineString" or len(c) != 2 or c[0] != c[1]:
            raise ValueError("a one-point string is not a LineString of two equal positions")
        return 1
    if t == "LineString":
        return len(c)
    if t == "MultiLineString":
        return sum(len(part) for part in c)
    raise ValueError("unexpected geometry " + t)


def geojson(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f, object_pairs_hook=unique, parse_constant=noconstant)
    if doc.get("type") != "FeatureCollection":
        raise ValueError("not a FeatureCollection")
    features = doc["features"]
    points = sum(f["properties"]["points"] for f in features)
    where = sum(positions(f["geometry"], f["properties"]["points"]) for f in features)
    return "ok %d %d %d" % (len(features), points, where)


def svg(path):
    root = ET.parse(path).getroot()
    if root.tag != SVG + "svg":
        raise ValueError("root is " + root.tag)
    groups = [g for g in root.iter(SVG + "g") if g.get("id") == "strings"]
    if len(groups) != 1:
        raise ValueError("no single group of strings")
    return "ok %d" % len(groups[0].findall(SVG + "path"))


def main():
    path = sys.argv[1]
    try:
        print(geojson(path) if path.endswith(".geojson") else svg(path))
    except Exception as e:  # every failure is a finding
        print("error %s: %s" % (path, e))
        sys.exit(1)


if __name__ == "__main__":
    main()
