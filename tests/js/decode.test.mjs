// decode and toGeoJSON against the C library and quarlen-export: every
// point of the world's outputs, the GeoJSON text byte for byte, and the
// damaged files that the library refuses refused with its message.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { decode, toGeoJSON, toGeoJSONText } from "../../js/index.js";
import { env, exported, noWorld, tempFolder, world } from "./support.mjs";

const dir = tempFolder();

// The fixtures (writefixtures.cpp) in dir, once.
let fixtures = null;
function fixtureFolder() {
  if (fixtures === null) {
    fixtures = join(dir, "fixtures");
    mkdirSync(fixtures);
    execFileSync(env.fixtures, [fixtures]);
  }
  return fixtures;
}

// The text form of quarlen-export: per string its point count, then
// lon,lat pairs; as the arrays decode gives.
function parseTextForm(text) {
  const lon = [], lat = [], offsets = [];
  for (const line of text.split("\n")) {
    if (line === "") continue;
    const [count, ...pairs] = line.split(" ");
    assert.equal(Number(count), pairs.length);
    offsets.push(lon.length);
    for (const p of pairs) {
      const [x, y] = p.split(",");
      lon.push(Number(x));
      lat.push(Number(y));
    }
  }
  return { offsets, lon, lat };
}

function sameArray(got, want, what) {
  assert.equal(got.length, want.length, `${what}: length`);
  for (let i = 0; i < want.length; i++) if (got[i] !== want[i]) assert.fail(`${what}[${i}]: ${got[i]}, not ${want[i]}`);
}

const settings = [
  ["16", "200", "16384"],
  ["5", "100", "65536"],
  ["2", "100", "131072"],
  ["0.2", "10", "524288"],
  ["0", "0", "1296000"],
];

for (const s of settings) {
  test(`the world at ${s.join(" ")}: decode and toGeoJSON give what quarlen-export gives`, { skip: noWorld() || false }, () => {
    const file = world(dir, s);
    const d = decode(readFileSync(file));
    assert.equal(d.units, Number(s[2]));
    const want = parseTextForm(readFileSync(exported(dir, file, ".txt"), "utf8"));
    assert.equal(d.strings, want.offsets.length);
    assert.ok(d.offsets instanceof Uint32Array && d.lon instanceof Int32Array && d.lat instanceof Int32Array);
    sameArray(d.offsets, want.offsets, "offsets");
    sameArray(d.lon, want.lon, "lon");
    sameArray(d.lat, want.lat, "lat");
    const geojson = readFileSync(exported(dir, file, ".geojson"), "utf8");
    assert.ok(toGeoJSONText(d) === geojson, "the GeoJSON text differs from quarlen-export's");
  });
}

test("every fixture, damaged or not, decodes as the C library reads it, or fails with its message", (t) => {
  if (!env.fixtures) return t.skip("QUARLEN_WRITEFIXTURES is not set (run through ctest)");
  const fixtures = fixtureFolder();
  const names = readdirSync(fixtures).filter((n) => n.endsWith(".dat"));
  assert.ok(names.length > 600);
  let refused = 0;
  for (const name of names) {
    const bytes = readFileSync(join(fixtures, name));
    const want = JSON.parse(readFileSync(join(fixtures, name.replace(/\.dat$/, ".json")), "utf8"));
    // Half of them through an ArrayBuffer of their own.
    const input = name.length % 2 ? bytes : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
    if (want.error !== undefined) {
      assert.throws(() => decode(input), (e) => e instanceof Error && e.message === want.error, name);
      refused++;
      continue;
    }
    const d = decode(input);
    assert.equal(d.units, want.units, name);
    assert.equal(d.strings, want.offsets.length, name);
    sameArray(d.offsets, want.offsets, `${name} offsets`);
    sameArray(d.lon, want.lon, `${name} lon`);
    sameArray(d.lat, want.lat, `${name} lat`);
    const g = toGeoJSON(d);
    assert.equal(g.features.length, d.strings, name);
  }
  assert.ok(refused > 300, `only ${refused} refused`);
});

test("strings across the antimeridian are cut at 180 and -180 as quarlen-export cuts them", (t) => {
  if (!env.fixtures || !env.exporter) return t.skip("QUARLEN_WRITEFIXTURES is not set (run through ctest)");
  const file = join(fixtureFolder(), "antimeridian.dat");
  const text = toGeoJSONText(decode(readFileSync(file)));
  assert.ok(text === readFileSync(exported(dir, file, ".geojson"), "utf8"));
  const g = JSON.parse(text);
  assert.equal(g.features[0].geometry.type, "MultiLineString");
  const parts = g.features[0].geometry.coordinates;
  assert.equal(parts.length, 3);
  for (let k = 1; k < parts.length; k++) {
    const end = parts[k - 1].at(-1)[0], begin = parts[k][0][0];
    assert.equal(Math.abs(end), 180);
    assert.equal(begin, -end);
  }
});

test("the GeoJSON of a small file, position by position", () => {
  // Units 16384, (100, 50) then (103, 50): 2 decimals.
  const d = {
    units: 16384,
    strings: 2,
    offsets: Uint32Array.of(0, 2),
    lon: Int32Array.of(100, 103, -8192),
    lat: Int32Array.of(50, 50, -4096),
  };
  assert.deepEqual(toGeoJSON(d), {
    type: "FeatureCollection",
    features: [
      {
        type: "Feature",
        properties: { index: 0, points: 2 },
        geometry: { type: "LineString", coordinates: [[2.2, 1.1], [2.26, 1.1]] },
      },
      {
        type: "Feature",
        properties: { index: 1, points: 1 },
        geometry: { type: "LineString", coordinates: [[-180, -90], [-180, -90]] },
      },
    ],
  });
});

test("decode and toGeoJSON refuse what is not theirs", () => {
  for (const bad of [null, "KAVEL", [1, 2, 3], new Int32Array(4)])
    assert.throws(() => decode(bad), TypeError);
  const good = { units: 65536, strings: 1, offsets: Uint32Array.of(0), lon: Int32Array.of(1, 2), lat: Int32Array.of(3, 4) };
  const cases = [
    [{ ...good, units: 0 }, RangeError],
    [{ ...good, units: 33554432 }, RangeError],
    [{ ...good, units: 1.5 }, RangeError],
    [{ ...good, lon: Int32Array.of(1) }, TypeError],
    [{ ...good, lat: [3, 4] }, TypeError],
    [{ ...good, strings: 2 }, TypeError],
    [{ ...good, offsets: Uint32Array.of(1) }, RangeError],
    [{ ...good, strings: 2, offsets: Uint32Array.of(0, 2) }, RangeError],
    [{ ...good, strings: 2, offsets: Uint32Array.of(0, 0) }, RangeError],
    [{ ...good, strings: 0, offsets: new Uint32Array(0) }, RangeError],
  ];
  for (const [d, kind] of cases) assert.throws(() => toGeoJSON(d), kind, JSON.stringify(d, (k, v) => (ArrayBuffer.isView(v) ? [...v] : v)));
  assert.equal(toGeoJSON(good).features.length, 1);
});

test("decoded arrays stay as they were while later files are decoded", (t) => {
  if (!env.quarlen) return t.skip("QUARLEN_EXE is not set (run through ctest)");
  const file = join(dir, "europe.dat");
  const sample = new URL("../../sample/europe-borders.cbd", import.meta.url).pathname;
  execFileSync(env.quarlen, [sample, file, "5", "100", "65536"], { stdio: "ignore" });
  const bytes = readFileSync(file);
  const a = decode(bytes);
  const copy = { lon: [...a.lon], lat: [...a.lat], offsets: [...a.offsets] };
  for (let i = 0; i < 20; i++) {
    const b = decode(bytes);
    b.lon.fill(0);
    b.offsets.fill(0);
  }
  assert.throws(() => decode(bytes.subarray(0, 100)));
  assert.deepEqual({ lon: [...a.lon], lat: [...a.lat], offsets: [...a.offsets] }, copy);
});

// decode() keeps one instance from call to call: what one call leaves
// there must not reach the arrays of another, nor a refused file the next.
test("one decode after another: each gives the C library's arrays, its own, also after refused files", (t) => {
  if (!env.fixtures) return t.skip("QUARLEN_WRITEFIXTURES is not set (run through ctest)");
  const fixtures = fixtureFolder();
  const load = (name) => ({
    bytes: readFileSync(join(fixtures, `${name}.dat`)),
    want: JSON.parse(readFileSync(join(fixtures, `${name}.json`), "utf8")),
  });
  const big = load("big"), small = load("small");
  const refused = readdirSync(fixtures)
    .filter((n) => n.endsWith(".json") && JSON.parse(readFileSync(join(fixtures, n), "utf8")).error !== undefined)
    .slice(0, 3)
    .map((n) => load(n.slice(0, -5)));
  assert.equal(refused.length, 3);
  const same = (d, { want }, what) => {
    assert.equal(d.units, want.units, what);
    sameArray(d.offsets, want.offsets, `${what} offsets`);
    sameArray(d.lon, want.lon, `${what} lon`);
    sameArray(d.lat, want.lat, `${what} lat`);
  };
  const a = decode(big.bytes);
  same(a, big, "big");
  const b = decode(small.bytes);
  same(b, small, "small after big");
  same(a, big, "big after small");
  for (const r of refused) assert.throws(() => decode(r.bytes), (e) => e.message === r.want.error);
  const c = decode(big.bytes);
  same(c, big, "big after refused files");
  // Writing into one call's arrays changes no other's.
  for (const k of ["offsets", "lon", "lat"]) {
    assert.notEqual(c[k].buffer, a[k].buffer);
    c[k].fill(7);
    b[k].fill(7);
  }
  same(a, big, "big after writing into the others");
});

test("a damaged file that claims millions of points is refused, and the next file decodes", (t) => {
  if (noWorld()) return t.skip(noWorld());
  const bytes = readFileSync(world(dir, ["5", "100", "65536"]));
  const want = decode(bytes);
  // As many points as the file has bits, near enough: room for them takes
  // more memory than decode() keeps from call to call.
  const claims = Uint8Array.from(bytes);
  new DataView(claims.buffer).setInt32(4, 8 * bytes.length - 64, true);
  assert.throws(() => decode(claims), (e) => e instanceof Error && /damaged/.test(e.message));
  const again = decode(bytes);
  sameArray(again.offsets, want.offsets, "offsets");
  sameArray(again.lon, want.lon, "lon");
  sameArray(again.lat, want.lat, "lat");
});
