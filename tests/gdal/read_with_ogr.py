"""GDAL's Python bindings read a KAVEL file through the driver: the sample
map made at the usage text's medium borders, every string's points as
quarlen-export's text form has them.

Run by ctest with Debian's python3 (python3-gdal) and GDAL_DRIVER_PATH
naming the build folder; exits 77 (skipped) without osgeo.ogr."""
import os
import subprocess
import sys
import tempfile

try:
    from osgeo import ogr
except ImportError:
    print("osgeo.ogr is not importable (python3-gdal): skipped")
    sys.exit(77)

ogr.UseExceptions()
quarlen, export, sample = os.environ["QUARLEN_EXE"], os.environ["QUARLEN_EXPORT_EXE"], os.environ["QUARLEN_SAMPLE"]
units = 65536

with tempfile.TemporaryDirectory() as tmp:
    dat, txt = os.path.join(tmp, "europe.dat"), os.path.join(tmp, "europe.txt")
    subprocess.run([quarlen, sample, dat, "5", "100", str(units)], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([export, dat, txt], check=True, stdout=subprocess.DEVNULL)
    expect = []
    with open(txt) as f:
        for line in f:
            items = line.split()
            expect.append([tuple(int(v) for v in p.split(",")) for p in items[1:]])

    ds = ogr.Open(dat)
    assert ds is not None and ds.GetDriver().GetName() == "KAVEL", "not opened by KAVEL"
    assert ds.GetLayerCount() == 1
    layer = ds.GetLayer(0)
    assert layer.GetFeatureCount() == len(expect), (layer.GetFeatureCount(), len(expect))
    assert layer.GetSpatialRef().GetAuthorityCode(None) == "4326"
    n = 0
    for s, feature in enumerate(layer):
        assert feature.GetFID() == s and feature.GetField("index") == s
        assert feature.GetField("points") == len(expect[s])
        got = []
        g = feature.GetGeometryRef()
        parts = [g] if g.GetGeometryCount() == 0 else [g.GetGeometryRef(k) for k in range(g.GetGeometryCount())]
        for part in parts:
            for x, y in part.GetPoints():
                got.append((round(x * units / 360), round(y * units / 360)))
        if len(expect[s]) == 1:
            assert got == expect[s] * 2, (s, got, expect[s])
        else:
            assert got == expect[s], (s, got, expect[s])
        n += 1
    assert n == len(expect)
    print(f"{n} strings read through osgeo.ogr")
