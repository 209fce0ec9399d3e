// decode() of the world's KAVEL outputs in headless Chromium, side by side
// in one run with what a browser does for the same lines in other forms:
// JSON.parse of the GeoJSON that quarlen-export writes, TopoJSON
// (topojson-server makes it, topojson-client's feature() decodes it) and
// FlatGeobuf (quarlen-export's .fgb, read with the flatgeobuf package).
// Then the world page (quarlen-export coast borders rivers at 5 100 65536):
// its first frame and a pan at full zoom-out.
//
//   cd bench/browser && npm ci && node run.mjs [--build DIR] [--data DIR] [--reps N]
//
// Prints the sizes (raw and gzipped) and the speeds as a Markdown table;
// docs/browser.md has the figures of the development machine.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const build = resolve(arg("--build", join(root, "build")));
const data = resolve(arg("--data", join(root, "../shared/data")));
const reps = Number(arg("--reps", "9"));
const chromium = arg("--chromium", "/usr/bin/chromium");
const require = createRequire(join(here, "package.json"));
const puppeteer = require("puppeteer-core");
const { topology } = require("topojson-server");

const quarlen = join(build, "quarlen"), exporter = join(build, "quarlen-export");
for (const f of [quarlen, exporter, join(data, "world-h.txt")])
  if (!existsSync(f)) throw new Error(`${f} is missing (build first; --build, --data)`);

const work = mkdtempSync(join(tmpdir(), "quarlen-bench-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));
const run = (exe, args, opts = {}) => execFileSync(exe, args, { stdio: ["ignore", "pipe", "inherit"], ...opts });

// The world at the two settings, in every form.
const settings = [
  { name: "5 100 65536", args: ["5", "100", "65536"], quantization: 1e5 },
  { name: "0 0 1296000", args: ["0", "0", "1296000"], quantization: 1e6 },
];
const files = {};
for (const s of settings) {
  const base = join(work, s.args.join("-"));
  run(quarlen, ["@world-h.txt", `${base}.dat`, ...s.args], { cwd: data });
  run(exporter, [`${base}.dat`, `${base}.geojson`]);
  let fgb = true;
  try {
    run(exporter, [`${base}.dat`, `${base}.fgb`], { stdio: "ignore" });
  } catch {
    fgb = false; // quarlen-export without GDAL
  }
  const geojson = readFileSync(`${base}.geojson`, "utf8");
  writeFileSync(`${base}.topojson`, JSON.stringify(topology({ world: JSON.parse(geojson) }, s.quantization)));
  files[s.name] = { base, fgb };
}

function sizes(path) {
  const b = readFileSync(path);
  return { raw: b.length, gzip: gzipSync(b, { level: 9 }).length };
}

// The browser reads everything from this server: the package, the
// libraries' browser builds and the files.
const types = { ".js": "text/javascript", ".html": "text/html", ".wasm": "application/wasm" };
const routes = {
  "/quarlen/": join(root, "js") + "/",
  "/lib/topojson-client.js": require.resolve("topojson-client/dist/topojson-client.min.js"),
  "/lib/flatgeobuf.js": join(dirname(require.resolve("flatgeobuf/package.json")), "dist/flatgeobuf-geojson.min.js"),
  "/data/": work + "/",
};
const benchPage = `<!DOCTYPE html><meta charset="utf-8"><title>bench</title>
<script src="/lib/topojson-client.js"></script><script src="/lib/flatgeobuf.js"></script>
<script type="module">import { decode } from "/quarlen/index.js"; window.decode = decode; window.loaded = true;</script>`;
// Every answer makes the pages cross-origin isolated, so that
// performance.now() counts in microseconds rather than in tenths of a
// millisecond, which is most of a decode() at 5 100 65536.
const isolated = {
  "cross-origin-opener-policy": "same-origin",
  "cross-origin-embedder-policy": "require-corp",
  "cross-origin-resource-policy": "same-origin",
};
const server = createServer((req, res) => {
  const url = decodeURIComponent(req.url.split("?")[0]);
  if (url === "/") {
    res.writeHead(200, { ...isolated, "content-type": "text/html" });
    return res.end(benchPage);
  }
  for (const [prefix, to] of Object.entries(routes)) {
    if (url === prefix || (prefix.endsWith("/") && url.startsWith(prefix))) {
      const path = prefix.endsWith("/") ? to + url.slice(prefix.length) : to;
      if (!existsSync(path)) break;
      res.writeHead(200, { ...isolated, "content-type": types[path.slice(path.lastIndexOf("."))] || "application/octet-stream" });
      return res.end(readFileSync(path));
    }
  }
  res.writeHead(404);
  res.end();
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}`;

// --expose-gc: the page collects the garbage before each timed call, so
// that no decoder pays for what the one before it left (JSON.parse of the
// GeoJSON leaves tens of megabytes).
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ["--no-sandbox", "--js-flags=--expose-gc"],
});
const tab = await browser.newPage();
await tab.goto(origin + "/");
await tab.waitForFunction(() => window.loaded);
if (!(await tab.evaluate(() => window.crossOriginIsolated))) console.error("the page is not cross-origin isolated: times are coarse");

const rows = [];
const loadBefore = loadavg()[0];
for (const s of settings) {
  const { base, fgb } = files[s.name];
  const name = base.slice(work.length + 1);
  // Every decoder once per round, the rounds interleaved; the best and the
  // median of the rounds.
  const result = await tab.evaluate(
    async (name, fgb, reps) => {
      const get = (ext) => fetch(`/data/${name}${ext}`);
      const kavel = new Uint8Array(await (await get(".dat")).arrayBuffer());
      const geojson = await (await get(".geojson")).text();
      const topo = await (await get(".topojson")).text();
      const flat = fgb ? new Uint8Array(await (await get(".fgb")).arrayBuffer()) : null;
      const points = window.decode(kavel).lon.length;
      const runs = {
        "KAVEL decode()": async () => window.decode(kavel).lon.length,
        "GeoJSON JSON.parse": async () => JSON.parse(geojson).features.length,
        "TopoJSON parse + feature()": async () => {
          const t = JSON.parse(topo);
          return topojson.feature(t, t.objects.world).features.length;
        },
      };
      if (flat)
        runs["FlatGeobuf deserialize()"] = async () => {
          let n = 0;
          for await (const f of flatgeobuf.deserialize(flat)) n += f.geometry ? 1 : 0;
          return n;
        };
      const times = Object.fromEntries(Object.keys(runs).map((k) => [k, []]));
      for (let r = 0; r < reps + 1; r++) {
        for (const [k, f] of Object.entries(runs)) {
          window.gc();
          const t0 = performance.now();
          await f();
          const ms = performance.now() - t0;
          if (r > 0) times[k].push(ms); // the first round warms up
        }
      }
      const out = {};
      for (const [k, t] of Object.entries(times)) {
        t.sort((a, b) => a - b);
        out[k] = { best: t[0], median: t[t.length >> 1] };
      }
      return { points, out };
    },
    name,
    fgb,
    reps,
  );
  const forms = {
    "KAVEL decode()": `${base}.dat`,
    "GeoJSON JSON.parse": `${base}.geojson`,
    "TopoJSON parse + feature()": `${base}.topojson`,
    "FlatGeobuf deserialize()": `${base}.fgb`,
  };
  for (const [k, t] of Object.entries(result.out)) {
    rows.push({ setting: s.name, form: k, ...sizes(forms[k]), points: result.points, ...t });
  }
}

// The world page at 5 100 65536: first frame and pans, in fresh tabs.
const pageFiles = ["coast", "borders", "rivers"].map((f) => {
  const out = join(work, `${f}.dat`);
  run(quarlen, [`${f}-h.cbd`, out, "5", "100", "65536"], { cwd: data });
  return out;
});
run(exporter, [...pageFiles, join(work, "world.html")]);
const frames = [], pans = [];
for (let r = 0; r < 5; r++) {
  const t = await browser.newPage();
  await t.setViewport({ width: 1440, height: 720 });
  await t.goto(`${origin}/data/world.html`);
  await t.waitForFunction(() => window.quarlenPage && window.quarlenPage.ready);
  const m = await t.evaluate(() => {
    const p = window.quarlenPage;
    const times = p.panTimes(40);
    return { first: p.firstFrameMs, script: p.scriptMs, marks: p.marks, decode: p.decodeMs, pan: times[20] };
  });
  frames.push(m);
  pans.push(m.pan);
  await t.close();
}
await browser.close();
server.close();

const kb = (n) => (n / 1024).toFixed(0);

console.log(`load average ${loadBefore.toFixed(1)} at the start\n`);
console.log("| world | form | size (KiB) | gzipped (KiB) | best ms | median ms | Mpoints/s (best) |");
console.log("|---|---|---:|---:|---:|---:|---:|");
for (const r of rows)
  console.log(
    `| ${r.setting} | ${r.form} | ${kb(r.raw)} | ${kb(r.gzip)} | ${r.best.toFixed(1)} | ${r.median.toFixed(1)} | ${(r.points / r.best / 1000).toFixed(1)} |`,
  );
const med = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const steps = Object.keys(frames[0].marks);
const during = steps.slice(1).map((k, i) => `${k} ${med(frames.map((f) => f.marks[k] - f.marks[steps[i]])).toFixed(0)}`);
console.log(
  `\nworld page at 5 100 65536: first frame ${med(frames.map((f) => f.first)).toFixed(0)} ms after navigation ` +
    `(script ${med(frames.map((f) => f.script)).toFixed(0)} ms from its start at ${med(frames.map((f) => f.marks.start)).toFixed(0)} ms: ` +
    `${during.join(", ")}; decode() ${med(frames.map((f) => f.decode)).toFixed(1)}), ` +
    `pan redraw at full zoom-out ${med(pans).toFixed(1)} ms (medians of 5 loads); load average ${loadavg()[0].toFixed(1)}`,
);
