// The map page's viewer (quarlen-export IN... OUT.html): the maps that the
// page holds, decoded with the package's decode(), drawn on a canvas in the
// equirectangular projection. Drag to pan, wheel or pinch to zoom; the world
// repeats across the antimeridian; the legend switches each map on and off.
//
// The page builds this script into one function with the package's code
// (index.js and wasm.js, their import and export words taken out), so that
// decode() and fromBase64() are in scope; window.quarlenPage is what the tests read.
//
// Large maps stay fluid:
// - every string's points are turned into degrees once, its longitudes
//   unwrapped so that no step is longer than half a turn (a string across
//   the antimeridian runs on past 180 or -180), with its bounding box (by
//   the module, which does it several times as fast as this script before
//   the engine has optimised it);
// - the view is drawn from a picture: the maps drawn once into a canvas of
//   their own at the view's zoom, over a region (the whole world while
//   that is not much larger than the screen, else twice the view around
//   it), lines of one device pixel. A pan only moves the picture; a zoom
//   scales it until it is a fifth off, or until the zoom stops, and then
//   it is drawn again at the new zoom, so that lines keep their width;
// - a picture takes only the strings whose boxes meet its region, and of
//   each string only the points a pixel or more from the last one kept; a
//   string smaller than a pixel is one dot, and one dot a pixel.

const BACKGROUND = "#f7f6f1";
const GRATICULE = "#cfd6dd";
const LINEWIDTH = 1; // device pixels, at any zoom
const MAXSCALE = 2e5; // pixels per degree: about half a metre

const started = performance.now();
const canvas = document.getElementById("map");
const ctx = canvas.getContext("2d");
const legend = document.getElementById("legend");
const statusLine = document.getElementById("status");

let decodeMs = 0;

// One map: its points in degrees, longitudes unwrapped along each string,
// and each string's box (west, east, south, north), made by the module
// (wdegrees, src/web/viewdegrees.cpp) in a decoder of the map's own. The
// arrays are views on that decoder's memory, which nothing touches again.
function prepare(m) {
  const t0 = performance.now();
  const dec = decoderOf();
  const d = decodeIn(dec, fromBase64(m.kavel));
  decodeMs += performance.now() - t0;
  const n = d.lon.length, ns = d.strings, first = d.offsets.byteOffset;
  const at = dec.w.wdegrees(d.lon.byteOffset, d.lat.byteOffset, first, n, ns, d.units) >>> 0;
  if (at === 0) throw new Error("not enough memory for the points");
  // The memory may have grown, which leaves the views before it empty.
  const mem = dec.w.memory.buffer;
  const all = new Float64Array(mem, at, 4 + 2 * n + 4 * ns);
  return {
    name: m.name, colour: m.colour, on: true,
    strings: ns, points: n,
    offsets: new Uint32Array(mem, first, ns),
    x: all.subarray(4, 4 + n), y: all.subarray(4 + n, 4 + 2 * n), box: all.subarray(4 + 2 * n),
    bounds: ns > 0 ? { west: all[0], east: all[1], south: all[2], north: all[3] } : null,
  };
}

// The view: the point at the canvas's centre, and pixels (CSS) per degree.
const view = { lon: 0, lat: 0, scale: 1 };
let width = 0, height = 0, dpr = 1;

function minScale() {
  return Math.min(width / 360, height / 180) / 2;
}

function clampView() {
  view.scale = Math.min(MAXSCALE, Math.max(minScale(), view.scale));
  // Keep some of the world in sight; longitudes go round.
  const half = height / 2 / view.scale;
  view.lat = Math.max(-90 - half / 2, Math.min(90 + half / 2, view.lat));
  view.lon = ((((view.lon + 180) % 360) + 360) % 360) - 180;
}

function toScreen(lon, lat) {
  return [(lon - view.lon) * view.scale + width / 2, (view.lat - lat) * view.scale + height / 2];
}

function toDegrees(px, py) {
  return [view.lon + (px - width / 2) / view.scale, view.lat - (py - height / 2) / view.scale];
}

// The path of map m's strings at zoom q (pixels per degree) over the
// region, in pixels from the region's west and north edges: only the
// strings whose boxes meet the region (in each copy of the world that the
// region asks for), and of each only the points a pixel or more from the
// last one kept.
function pathOf(m, q, region) {
  const path = new Path2D();
  const { x, y, box, offsets, points } = m;
  const { west, east, south, north, shifts } = region;
  // The pixels that hold a dot, with a margin of two for strings that
  // reach in from outside the region.
  const cols = Math.ceil((east - west) * q) + 4, rows = Math.ceil((north - south) * q) + 4;
  const dots = new Uint8Array(cols * rows);
  let kept = 0;
  for (let s = 0; s < m.strings; s++) {
    const b = 4 * s;
    if (box[b + 3] < south || box[b + 2] > north) continue;
    for (const shift of shifts) {
      if (box[b + 1] + shift < west || box[b] + shift > east) continue;
      const ox = shift - west;
      const from = offsets[s], to = s + 1 < m.strings ? offsets[s + 1] : points;
      const x0 = (x[from] + ox) * q, y0 = (north - y[from]) * q;
      if ((box[b + 1] - box[b]) * q < 1 && (box[b + 3] - box[b + 2]) * q < 1) {
        // Smaller than a pixel: one dot, and none where a dot is already.
        const dx = Math.round(x0) + 2, dy = Math.round(y0) + 2;
        const key = dx >= 0 && dx < cols && dy >= 0 && dy < rows ? dy * cols + dx : -1;
        if (key >= 0) {
          if (dots[key]) continue;
          dots[key] = 1;
        }
        path.moveTo(x0 - 0.5, y0);
        path.lineTo(x0 + 0.5, y0);
        kept++;
        continue;
      }
      path.moveTo(x0, y0);
      let lx = x0, ly = y0;
      kept++;
      for (let i = from + 1; i < to; i++) {
        const px = (x[i] + ox) * q, py = (north - y[i]) * q;
        // Points closer than a pixel to the last one kept are left out,
        // but never the string's last.
        if (Math.abs(px - lx) < 1 && Math.abs(py - ly) < 1 && i < to - 1) continue;
        path.lineTo(px, py);
        lx = px;
        ly = py;
        kept++;
      }
    }
  }
  return { path, kept };
}

// The picture the view is drawn from: the maps that are on, drawn at zoom
// q over a region into a canvas of its own. A pan only moves it on the
// screen, a small zoom only scales it.
let picture = null;

// The box of every map's strings together, or null when no map has one.
function allBounds() {
  let west = Infinity, east = -Infinity, south = Infinity, north = -Infinity;
  for (const m of maps) {
    if (m.bounds === null) continue;
    west = Math.min(west, m.bounds.west);
    east = Math.max(east, m.bounds.east);
    south = Math.min(south, m.bounds.south);
    north = Math.max(north, m.bounds.north);
  }
  return west === Infinity ? null : { west, east, south, north };
}

// The region for a picture at zoom q: the whole world's maps (once, its
// copies drawn side by side) while that picture is not much larger than
// the screen, else twice the view wide and high around it, in the copy of
// the world that holds the view's centre, with the strings of the copies
// beside it that reach in.
function regionAt(q) {
  const all = allBounds();
  if (all === null) return null;
  const { west, east, south, north } = all;
  const most = Math.max(4096, 2.5 * Math.max(width, height));
  if ((east - west) * q <= most && (north - south) * q <= most) return { whole: true, west, east, south, north, shifts: [0] };
  const w = width / view.scale, h = height / view.scale;
  return {
    whole: false,
    west: view.lon - w, east: view.lon + w,
    south: Math.max(south, view.lat - h), north: Math.min(north, view.lat + h),
    shifts: [-360, 0, 360],
  };
}

function covers(p) {
  if (p === null || p.region === null) return p !== null;
  const r = p.region;
  if (r.whole) return true;
  const w = width / view.scale / 2, h = height / view.scale / 2;
  return view.lon - w >= r.west && view.lon + w <= r.east &&
    (view.lat - h >= r.south || r.south <= -90) && (view.lat + h <= r.north || r.north >= 90);
}

function makePicture(q) {
  const t0 = performance.now();
  const region = regionAt(q);
  const p = { q, region, canvas: null, kept: 0, ms: 0 };
  if (region !== null) {
    const c = document.createElement("canvas");
    c.width = Math.ceil((region.east - region.west) * q * dpr) + 2;
    c.height = Math.ceil((region.north - region.south) * q * dpr) + 2;
    const g = c.getContext("2d");
    g.setTransform(dpr, 0, 0, dpr, dpr, dpr);
    // One device pixel: the stroke the canvas draws fastest.
    g.lineWidth = LINEWIDTH / dpr;
    for (const m of maps) {
      if (!m.on || m.bounds === null) continue;
      const { path, kept } = pathOf(m, q, region);
      g.strokeStyle = m.colour;
      g.stroke(path);
      p.kept += kept;
    }
    p.canvas = c;
  }
  p.ms = performance.now() - t0;
  return p;
}

function drawGraticule() {
  ctx.strokeStyle = GRATICULE;
  ctx.lineWidth = 0.6;
  ctx.beginPath();
  const [west] = toDegrees(0, 0), [east] = toDegrees(width, 0);
  const [, top] = toScreen(0, 90), [, bottom] = toScreen(0, -90);
  for (let lon = Math.ceil(west / 30) * 30; lon <= east; lon += 30) {
    const [px] = toScreen(lon, 0);
    ctx.moveTo(px, top);
    ctx.lineTo(px, bottom);
  }
  for (let lat = -90; lat <= 90; lat += 30) {
    const [, py] = toScreen(0, lat);
    ctx.moveTo(0, py);
    ctx.lineTo(width, py);
  }
  ctx.stroke();
}

// A picture may be scaled by up to this much before it is drawn again at
// the view's zoom; once a zoom has stopped, it is drawn again at once.
const RESCALE = 2 ** 0.25;
let settle = 0;

function draw() {
  const t0 = performance.now();
  const stale = picture !== null && Math.abs(Math.log(view.scale / picture.q)) > 1e-9;
  if (!covers(picture) || (stale && Math.abs(Math.log(view.scale / picture.q)) > Math.log(RESCALE))) {
    picture = makePicture(view.scale);
  } else if (stale) {
    clearTimeout(settle);
    settle = setTimeout(() => {
      picture = null;
      draw();
    }, 150);
  }
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.fillStyle = BACKGROUND;
  ctx.fillRect(0, 0, width, height);
  drawGraticule();
  const reg = picture.region;
  if (reg !== null) {
    const r = view.scale / picture.q;
    const [viewWest] = toDegrees(0, 0), [viewEast] = toDegrees(width, 0);
    // The copies of the world that the view shows.
    const first = Math.ceil((viewWest - reg.east) / 360), last = Math.floor((viewEast - reg.west) / 360);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (let k = first; k <= last; k++) {
      const [px, py] = toScreen(reg.west + 360 * k, reg.north);
      ctx.drawImage(picture.canvas, (px - r) * dpr, (py - r) * dpr, picture.canvas.width * r, picture.canvas.height * r);
    }
  }
  lastDrawMs = performance.now() - t0;
  page.lastDrawMs = lastDrawMs;
  page.drawnPoints = picture.kept;
  page.pictureMs = picture.ms;
  page.view = { ...view };
}

let lastDrawMs = 0;

let pending = false;
function redraw() {
  if (pending) return;
  pending = true;
  requestAnimationFrame(() => {
    pending = false;
    draw();
  });
}

function resize() {
  dpr = window.devicePixelRatio || 1;
  width = canvas.clientWidth;
  height = canvas.clientHeight;
  canvas.width = Math.round(width * dpr);
  canvas.height = Math.round(height * dpr);
  picture = null;
  clampView();
}

// The view that shows every map whole.
function fit() {
  const all = allBounds();
  if (all === null) {
    view.lon = 0;
    view.lat = 0;
    view.scale = minScale() * 2;
  } else {
    const { west, east, south, north } = all;
    view.lon = (west + east) / 2;
    view.lat = (south + north) / 2;
    const w = Math.max(east - west, 1e-6), h = Math.max(north - south, 1e-6);
    view.scale = 0.95 * Math.min(width / w, height / h);
  }
  clampView();
}

function zoomAt(px, py, factor) {
  const [lon, lat] = toDegrees(px, py);
  view.scale *= factor;
  clampView();
  // The degrees under the pointer stay under it.
  view.lon = lon - (px - width / 2) / view.scale;
  view.lat = lat + (py - height / 2) / view.scale;
  clampView();
  redraw();
}

function panBy(dx, dy) {
  view.lon -= dx / view.scale;
  view.lat += dy / view.scale;
  clampView();
  redraw();
}

// A count with commas between its thousands: what toLocaleString("en")
// prints, without the locale data that its first call in a page loads
// (about 20 ms, before the first frame).
function withCommas(n) {
  return String(n).replace(/\B(?=(\d{3})+$)/g, ",");
}

function showStatus(px, py) {
  const total = maps.filter((m) => m.on);
  const ns = total.reduce((a, m) => a + m.strings, 0), np = total.reduce((a, m) => a + m.points, 0);
  let text = `${withCommas(ns)} strings, ${withCommas(np)} points`;
  if (px !== undefined) {
    let [lon, lat] = toDegrees(px, py);
    lon = ((((lon + 180) % 360) + 360) % 360) - 180;
    const ew = lon < 0 ? "W" : "E", ns2 = lat < 0 ? "S" : "N";
    text += ` \u00b7 ${Math.abs(lat).toFixed(4)}\u00b0 ${ns2}, ${Math.abs(lon).toFixed(4)}\u00b0 ${ew}`;
  }
  statusLine.textContent = text;
}

// Pointers: one drags, two pinch.
const pointers = new Map();
let pinch = null;

function pinchState() {
  const [a, b] = [...pointers.values()];
  return { d: Math.hypot(a.x - b.x, a.y - b.y), x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

canvas.addEventListener("pointerdown", (e) => {
  canvas.setPointerCapture(e.pointerId);
  pointers.set(e.pointerId, { x: e.offsetX, y: e.offsetY });
  canvas.classList.add("dragging");
  pinch = pointers.size === 2 ? pinchState() : null;
});
canvas.addEventListener("pointermove", (e) => {
  showStatus(e.offsetX, e.offsetY);
  const p = pointers.get(e.pointerId);
  if (!p) return;
  if (pointers.size === 1) {
    panBy(e.offsetX - p.x, e.offsetY - p.y);
    p.x = e.offsetX;
    p.y = e.offsetY;
  } else if (pointers.size === 2 && pinch) {
    p.x = e.offsetX;
    p.y = e.offsetY;
    const now = pinchState();
    panBy(now.x - pinch.x, now.y - pinch.y);
    if (pinch.d > 0) zoomAt(now.x, now.y, now.d / pinch.d);
    pinch = now;
  }
});
function pointerUp(e) {
  pointers.delete(e.pointerId);
  pinch = pointers.size === 2 ? pinchState() : null;
  if (pointers.size === 0) canvas.classList.remove("dragging");
}
canvas.addEventListener("pointerup", pointerUp);
canvas.addEventListener("pointercancel", pointerUp);
canvas.addEventListener("pointerleave", () => showStatus());
canvas.addEventListener(
  "wheel",
  (e) => {
    e.preventDefault();
    const lines = e.deltaMode === 1 ? 33 : e.deltaMode === 2 ? 600 : 1;
    zoomAt(e.offsetX, e.offsetY, 2 ** (-e.deltaY * lines / 400));
  },
  { passive: false },
);
window.addEventListener("resize", () => {
  resize();
  draw();
});

function makeLegend() {
  for (const m of maps) {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = true;
    box.addEventListener("change", () => {
      m.on = box.checked;
      picture = null;
      showStatus();
      redraw();
    });
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.background = m.colour;
    label.append(box, swatch, document.createTextNode(m.name));
    legend.append(label);
  }
}

const page = {
  ready: false,
  error: null,
  maps: [],
  strings: 0,
  points: 0,
  firstFrameMs: 0,
  lastDrawMs: 0,
  drawnPoints: 0,
  view: null,
  toScreen,
  toDegrees,
  // Redraws at once; the time it took.
  draw: () => {
    draw();
    return lastDrawMs;
  },
  fit: () => fit(),
  panBy: (dx, dy) => {
    view.lon -= dx / view.scale;
    view.lat += dy / view.scale;
    clampView();
  },
  // The times, in ms and sorted, of n redraws after pans of 9 pixels east,
  // each to the pixels: reading one back waits for the drawing.
  panTimes: (n) => {
    const ctx = canvas.getContext("2d");
    const times = [];
    for (let i = 0; i < n; i++) {
      page.panBy(9, 0);
      const t0 = performance.now();
      draw();
      ctx.getImageData(0, 0, 1, 1);
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b);
  },
};
window.quarlenPage = page;

let maps = [];
try {
  const marks = { start: started };
  const maplist = JSON.parse(document.getElementById("quarlen-maps").content.textContent);
  marks.parsed = performance.now();
  maps = maplist.map(prepare);
  marks.prepared = performance.now();
  page.maps = maps.map((m) => ({ name: m.name, strings: m.strings, points: m.points }));
  page.strings = maps.reduce((a, m) => a + m.strings, 0);
  page.points = maps.reduce((a, m) => a + m.points, 0);
  makeLegend();
  resize();
  fit();
  marks.laidout = performance.now();
  // The picture first, to time it apart from drawing the view from it.
  picture = makePicture(view.scale);
  marks.pictured = performance.now();
  draw();
  marks.drawn = performance.now();
  showStatus();
  // The first frame's pixels: reading one back waits for them.
  ctx.getImageData(0, 0, 1, 1);
  page.firstFrameMs = performance.now();
  marks.shown = page.firstFrameMs;
  page.scriptMs = page.firstFrameMs - started;
  page.decodeMs = decodeMs;
  page.marks = marks;
  page.ready = true;
} catch (e) {
  page.error = String(e && e.message);
  const box = document.getElementById("error");
  box.textContent = `This map can't be shown: ${page.error}`;
  box.style.display = "block";
  throw e;
}
