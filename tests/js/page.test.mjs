// The page that quarlen-export writes, in headless Chromium (driven by
// puppeteer-core): the world's coast, borders and rivers at 5 100 65536 load
// with no console error, the page counts the files' strings and points, the
// picture has lines on coasts and none in mid-ocean, a zoom and a drag move
// the view. The pictures are saved for a person to look at
// (QUARLEN_SCREENSHOTS, the build's tests/js folder), and the page's timings
// are printed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { env, noWorld, tempFolder } from "./support.mjs";

const chromium = process.env.QUARLEN_CHROMIUM || "/usr/bin/chromium";
const shots = process.env.QUARLEN_SCREENSHOTS || tempFolder();

function puppeteer() {
  try {
    return createRequire(new URL("../../js/package.json", import.meta.url))("puppeteer-core");
  } catch {
    return null;
  }
}

const why =
  noWorld() ||
  (!existsSync(chromium) && `no Chromium at ${chromium}`) ||
  (!puppeteer() && "puppeteer-core is not installed (cd js && npm ci)") ||
  "";

// ctest counts the run as skipped by this line (tests/js/CMakeLists.txt).
if (why) console.log(`SKIPPED: ${why}`);

const dir = tempFolder();
let browser = null, tab = null, counts = [], problems = [];

// The page's lines for the maps: "NAME: KAVEL file, U units per turn, S strings, P points, ...".
function summaries(text) {
  return [...text.matchAll(/^(\S+): KAVEL file, \d+ units per turn, (\d+) strings?, (\d+) points?/gm)].map((m) => ({
    name: m[1],
    strings: Number(m[2]),
    points: Number(m[3]),
  }));
}

before(async () => {
  if (why) return;
  const inputs = ["coast", "borders", "rivers"].map((f) => {
    const out = join(dir, `${f}.dat`);
    execFileSync(env.quarlen, [`${f}-h.cbd`, out, "5", "100", "65536"], { cwd: env.data, stdio: "ignore" });
    return `${f}.dat`;
  });
  const said = execFileSync(env.exporter, [...inputs, "world.html"], { cwd: dir, encoding: "utf8" });
  counts = summaries(said);
  assert.equal(counts.length, 3, said);
  browser = await puppeteer().launch({
    executablePath: chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--force-device-scale-factor=1"],
  });
  tab = await browser.newPage();
  tab.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  tab.on("pageerror", (e) => problems.push(String(e)));
  tab.on("requestfailed", (r) => problems.push(`failed request ${r.url()}`));
  tab.on("request", (r) => !r.url().startsWith("file:") && problems.push(`fetched ${r.url()}`));
  await tab.setViewport({ width: 1440, height: 720 });
  await tab.goto(pathToFileURL(join(dir, "world.html")).href, { waitUntil: "load" });
  await tab.waitForFunction(() => window.quarlenPage && (window.quarlenPage.ready || window.quarlenPage.error), {
    timeout: 30000,
  });
});

after(async () => {
  if (browser) await browser.close();
});

// The darkest pixel (its luminance, 0-255) within r pixels of each place,
// [lon, lat], in the canvas.
function darkest(places, r = 2) {
  return tab.evaluate(
    (places, r) => {
      const canvas = document.getElementById("map");
      const ctx = canvas.getContext("2d");
      return places.map(([lon, lat]) => {
        const [x, y] = window.quarlenPage.toScreen(lon, lat);
        const data = ctx.getImageData(Math.round(x) - r, Math.round(y) - r, 2 * r + 1, 2 * r + 1).data;
        let min = 255;
        for (let i = 0; i < data.length; i += 4) min = Math.min(min, 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2]);
        return min;
      });
    },
    places,
    r,
  );
}

// A pixel of a line: well darker than the background and the graticule.
const LINE = 170;

test("the world page loads, counts every string and point, and fetches nothing", { skip: why || false }, async () => {
  const page = await tab.evaluate(() => ({ error: window.quarlenPage.error, maps: window.quarlenPage.maps }));
  assert.equal(page.error, null);
  assert.deepEqual(problems, []);
  assert.deepEqual(page.maps, counts);
});

test("the picture has lines on coasts and none in mid-ocean, and is saved", { skip: why || false }, async () => {
  mkdirSync(shots, { recursive: true });
  await tab.screenshot({ path: join(shots, "world-page.png") });
  const coasts = [
    [20.0, -34.83], // Cape Agulhas
    [25.78, 71.17], // North Cape
    [77.54, 8.08], // Cape Comorin
    [-75.53, 35.22], // Cape Hatteras
    [-9.5, 38.78], // Cabo da Roca
    [142.53, -10.69], // Cape York
  ];
  const oceans = [
    [-140, -40], // South Pacific
    [-40, 25], // North Atlantic
    [80, -25], // Indian Ocean
    [-20, -35], // South Atlantic
    [-160, 40], // North Pacific
  ];
  const onCoasts = await darkest(coasts);
  const inOceans = await darkest(oceans);
  onCoasts.forEach((v, i) => assert.ok(v < LINE, `no line at ${coasts[i]}: ${v}`));
  inOceans.forEach((v, i) => assert.ok(v >= LINE, `a line at ${oceans[i]}: ${v}`));
});

function pixelsDigest() {
  return tab.evaluate(() => {
    const c = document.getElementById("map");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let h = 0;
    for (let i = 0; i < d.length; i += 4) h = (Math.imul(h, 31) + d[i] + (d[i + 1] << 8) + (d[i + 2] << 16)) | 0;
    return h;
  });
}

const frame = () => tab.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

test("a wheel zooms in at the pointer, a drag pans, the world goes round", { skip: why || false }, async () => {
  const before = await tab.evaluate(() => window.quarlenPage.view);
  const digest = await pixelsDigest();
  // Over the Alps.
  const [x, y] = (await tab.evaluate(() => window.quarlenPage.toScreen(10, 46))).map(Math.round);
  const under = await tab.evaluate((x, y) => window.quarlenPage.toDegrees(x, y), x, y);
  await tab.mouse.move(x, y);
  await tab.mouse.wheel({ deltaY: -800 });
  await frame();
  const zoomed = await tab.evaluate(() => window.quarlenPage.view);
  assert.ok(zoomed.scale > 3 * before.scale, `scale ${before.scale} -> ${zoomed.scale}`);
  const [x2, y2] = await tab.evaluate((u) => window.quarlenPage.toScreen(u[0], u[1]), under);
  assert.ok(Math.abs(x2 - x) < 1 && Math.abs(y2 - y) < 1, `the place under the pointer moved: ${[x, y]} -> ${[x2, y2]}`);
  assert.notEqual(await pixelsDigest(), digest);
  await tab.screenshot({ path: join(shots, "world-page-zoomed.png") });
  // The coast of the Ligurian Sea at Genoa is in sight, drawn in detail.
  assert.ok((await darkest([[8.93, 44.41]], 3))[0] < LINE);

  await tab.mouse.move(700, 360);
  await tab.mouse.down();
  await tab.mouse.move(500, 300, { steps: 5 });
  await tab.mouse.up();
  await frame();
  const panned = await tab.evaluate(() => window.quarlenPage.view);
  assert.ok(Math.abs(panned.lon - zoomed.lon - 200 / zoomed.scale) < 1e-6, `lon ${zoomed.lon} -> ${panned.lon}`);
  assert.ok(Math.abs(panned.lat - zoomed.lat + 60 / zoomed.scale) < 1e-6, `lat ${zoomed.lat} -> ${panned.lat}`);

  // Over the antimeridian at Fiji: the islands on both sides of it are drawn.
  const fiji = await tab.evaluate(() => {
    const p = window.quarlenPage;
    const v = p.view;
    p.panBy(((v.lon - 179.9) * v.scale), 0);
    p.panBy(0, ((-17.5 - v.lat) * v.scale));
    p.draw();
    return p.view;
  });
  assert.ok(Math.abs(fiji.lon - 179.9) < 1e-6 || Math.abs(fiji.lon + 180.1) < 1e-6, `lon ${fiji.lon}`);
  // Vanua Levu's east coast (179.9 E) and Taveuni; Lau islands east of 180 (-178.8).
  const sides = await darkest([[179.43, -16.13], [-178.9, -17.2]], 6);
  await tab.screenshot({ path: join(shots, "fiji.png") });
  assert.ok(sides[0] < LINE, `nothing west of the antimeridian: ${sides[0]}`);
  assert.ok(sides[1] < LINE, `nothing east of the antimeridian: ${sides[1]}`);
  assert.deepEqual(problems, []);
});

test("two fingers pinch to zoom", { skip: why || false }, async () => {
  const cdp = await tab.createCDPSession();
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 2 });
  await tab.evaluate(() => {
    window.quarlenPage.fit();
    window.quarlenPage.draw();
  });
  const before = await tab.evaluate(() => window.quarlenPage.view);
  const touch = (type, spread) =>
    cdp.send("Input.dispatchTouchEvent", {
      type,
      touchPoints: type === "touchEnd" ? [] : [{ x: 720 - spread, y: 360, id: 1 }, { x: 720 + spread, y: 360, id: 2 }],
    });
  await touch("touchStart", 50);
  for (const spread of [80, 120, 160, 200]) await touch("touchMove", spread);
  await touch("touchEnd", 0);
  await frame();
  const after = await tab.evaluate(() => window.quarlenPage.view);
  await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });
  assert.ok(after.scale > 3 * before.scale, `scale ${before.scale} -> ${after.scale}`);
});

test("the legend switches each map off and on again", { skip: why || false }, async () => {
  await tab.evaluate(() => {
    window.quarlenPage.fit();
    window.quarlenPage.draw();
  });
  const all = await pixelsDigest();
  const boxes = await tab.$$("#legend input");
  assert.equal(boxes.length, 3);
  const status = () => tab.evaluate(() => document.getElementById("status").textContent);
  await boxes[0].click();
  await frame();
  assert.notEqual(await pixelsDigest(), all);
  const others = counts[1].strings + counts[2].strings;
  assert.ok((await status()).startsWith(`${others.toLocaleString("en")} strings`), await status());
  await boxes[0].click();
  await frame();
  assert.equal(await pixelsDigest(), all);
});

test("a page of a map without strings opens with no error", { skip: why || false }, async () => {
  // The empty map, 11 bytes: 65536 units per turn, no point, empty tables.
  const empty = join(dir, "empty.dat");
  writeFileSync(empty, Buffer.from("0000010000000000000000", "hex"));
  execFileSync(env.exporter, [empty, join(dir, "empty.html")], { stdio: "ignore" });
  const other = await browser.newPage();
  const seen = [];
  other.on("pageerror", (e) => seen.push(String(e)));
  other.on("console", (m) => m.type() === "error" && seen.push(m.text()));
  await other.goto(pathToFileURL(join(dir, "empty.html")).href, { waitUntil: "load" });
  await other.waitForFunction(() => window.quarlenPage && (window.quarlenPage.ready || window.quarlenPage.error));
  const p = await other.evaluate(() => ({ error: window.quarlenPage.error, strings: window.quarlenPage.strings }));
  await other.close();
  assert.deepEqual(seen, []);
  assert.deepEqual(p, { error: null, strings: 0 });
});

test("timings: the first frame and a pan at full zoom-out", { skip: why || false }, async (t) => {
  const first = await tab.evaluate(() => ({ first: window.quarlenPage.firstFrameMs, script: window.quarlenPage.scriptMs }));
  const pans = await tab.evaluate(() => {
    const p = window.quarlenPage;
    p.fit();
    p.draw();
    const times = p.panTimes(40);
    return { median: times[20], worst: times[39] };
  });
  t.diagnostic(`first frame ${first.first.toFixed(0)} ms after navigation (script ${first.script.toFixed(0)} ms)`);
  t.diagnostic(`pan redraw at full zoom-out: median ${pans.median.toFixed(1)} ms, worst ${pans.worst.toFixed(1)} ms`);
  assert.ok(first.first > 0 && pans.median > 0);
});
