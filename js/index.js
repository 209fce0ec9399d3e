// quarlen: KAVEL map files in JavaScript, in browsers and in Node.
//
// decode() reads a file with the C library's own reader, compiled to
// WebAssembly (wasm.js holds the module); toGeoJSON() prints the strings
// with the export tool's own GeoJSON writer in the same module, so both
// give exactly what the C library and quarlen-export give.
//
// decode() keeps one instance of the compiled module, made at its first
// call: a fresh instance costs about as much as decoding a world map (most
// of it the fresh memory that the decode writes). Each call decodes into
// the memory that the one before it freed and returns copies of the
// arrays, which are the caller's own; nothing else is carried from call
// to call. toGeoJSONText() runs in a fresh instance each time.
import { wasmBase64 } from "./wasm.js";

let compiled = null;

// Base64 to bytes, with the engine's own decoder where it has one.
function fromBase64(text) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  const chars = atob(text);
  const bytes = new Uint8Array(chars.length);
  for (let i = 0; i < chars.length; i++) bytes[i] = chars.charCodeAt(i);
  return bytes;
}

function wasmModule() {
  if (compiled === null) {
    compiled = new WebAssembly.Module(fromBase64(wasmBase64));
  }
  return compiled;
}

// The module reads no file but the one that decode() serves it as
// descriptor 3 (FILE, src/web/decodewasm.cpp): the WASI calls that read
// it (its size, a seek to its start, reads) are answered from the bytes,
// block by block into the reader's window. Every other file call answers
// "not supported" (ENOSYS); a call on another descriptor, "bad
// descriptor" (EBADF).
const FILE = 3, ENOSYS = 52, EBADF = 8;

// file is the file being served: { bytes, at }, the position in it.
function fileCalls(file, memory) {
  const view = () => new DataView(memory().buffer);
  const calls = {
    fd_filestat_get(fd, to) {
      if (fd !== FILE) return EBADF;
      const v = view();
      for (let i = 0; i < 64; i += 8) v.setBigUint64(to + i, 0n, true);
      v.setUint8(to + 16, 4); // a regular file
      v.setBigUint64(to + 32, BigInt(file.bytes.length), true);
      return 0;
    },
    fd_seek(fd, offset, whence, to) {
      if (fd !== FILE) return EBADF;
      const base = whence === 0 ? 0 : whence === 1 ? file.at : file.bytes.length;
      const next = base + Number(offset);
      if (next < 0) return 28; // EINVAL
      file.at = next;
      view().setBigUint64(to, BigInt(file.at), true);
      return 0;
    },
    fd_read(fd, iovs, count, to) {
      if (fd !== FILE) return EBADF;
      const v = view();
      let total = 0;
      for (let i = 0; i < count; i++) {
        const buf = v.getUint32(iovs + 8 * i, true), len = v.getUint32(iovs + 8 * i + 4, true);
        const n = Math.max(0, Math.min(len, file.bytes.length - file.at));
        new Uint8Array(memory().buffer, buf, n).set(file.bytes.subarray(file.at, file.at + n));
        file.at += n;
        total += n;
        if (n < len) break;
      }
      v.setUint32(to, total, true);
      return 0;
    },
    fd_close: (fd) => (fd === FILE ? 0 : EBADF),
  };
  return new Proxy(calls, { get: (c, name) => c[name] ?? (() => ENOSYS) });
}

const NOFILE = new Uint8Array(0);

function instance(text = () => {}, file = { bytes: NOFILE, at: 0 }) {
  let exports = null;
  const imports = {
    quarlen: { text: (at, n) => text(new Uint8Array(exports.memory.buffer, at, n)) },
    wasi_snapshot_preview1: fileCalls(file, () => exports.memory),
  };
  exports = new WebAssembly.Instance(wasmModule(), imports).exports;
  exports._initialize();
  return exports;
}

// The fields of the module's result (src/web/decodewasm.cpp), as 32-bit
// words: status, units, points, strings, lon, lat, offsets, then the
// message from byte 28.
const MESSAGE = 28;

function cString(memory, at) {
  const bytes = new Uint8Array(memory.buffer, at, 256);
  const end = bytes.indexOf(0);
  return new TextDecoder().decode(bytes.subarray(0, end < 0 ? 256 : end));
}

// An instance of the decoder and the file it serves: { w, file }.
function decoderOf() {
  const file = { bytes: NOFILE, at: 0 };
  return { w: instance(undefined, file), file, broken: false };
}

// The file as bytes, or a TypeError naming the function.
function fileBytes(bytes, name) {
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (!(bytes instanceof Uint8Array)) throw new TypeError(`${name}: the file must be a Uint8Array or an ArrayBuffer`);
  return bytes;
}

// Decodes data in the decoder d: { units, strings, offsets, lon, lat } as
// views on its memory, valid until the next call there or until its memory
// grows. Throws an Error with the library's message when the file is not a
// valid KAVEL file; when the module itself fails (a trap), d.broken is set.
function decodeIn(d, data) {
  const { w, file } = d;
  file.bytes = data;
  file.at = 0;
  let r;
  try {
    // Addresses come back as int32: >>> 0 reads them as the unsigned
    // offsets they are, also past 2 GiB of memory.
    r = w.wdecode() >>> 0;
  } catch (e) {
    d.broken = true;
    throw e;
  } finally {
    file.bytes = NOFILE; // the caller's bytes are not held
  }
  const mem = w.memory.buffer;
  const f = new Int32Array(mem, r, 7);
  if (f[0] !== 0) throw new Error(cString(w.memory, r + MESSAGE));
  return {
    units: f[1],
    strings: f[3],
    offsets: new Uint32Array(mem, f[6] >>> 0, f[3]),
    lon: new Int32Array(mem, f[4] >>> 0, f[2]),
    lat: new Int32Array(mem, f[5] >>> 0, f[2]),
  };
}

// The decoder that decode() keeps, or null until its first call. Memory
// only grows: a decoder whose memory has grown past KEEP bytes (a file of
// more than about five million points, or a damaged one that claims as
// many) is let go after its call, and the next call makes a fresh one, so
// that a huge file does not hold its memory for the rest of the page's
// life; a fresh instance costs little beside a decode that large. One that
// trapped is never used again: its heap is as the trap left it.
let decoder = null;
const KEEP = 64 * 1024 * 1024;

/**
 * Decodes a KAVEL file: { units, strings, offsets, lon, lat }, with
 * offsets[s] the index of string s's first point and lon, lat the points
 * in the file's units. Throws an Error with the library's message when the
 * file is not a valid KAVEL file. The arrays are the caller's own: no
 * later call changes them.
 */
export function decode(bytes) {
  const data = fileBytes(bytes, "decode");
  if (decoder === null) decoder = decoderOf();
  const d = decoder;
  let v;
  try {
    v = decodeIn(d, data);
  } finally {
    if (d.broken || d.w.memory.buffer.byteLength > KEEP) decoder = null;
  }
  const out = { units: v.units, strings: v.strings, offsets: v.offsets.slice(), lon: v.lon.slice(), lat: v.lat.slice() };
  d.w.wrelease();
  return out;
}

// Throws unless d is what decode() returns: the export's writer is given
// nothing it does not expect.
function checkDecoded(d) {
  if (typeof d !== "object" || d === null) throw new TypeError("toGeoJSON: not a decoded file");
  const { units, strings, offsets, lon, lat } = d;
  if (!Number.isInteger(units) || units < 1 || units > 33554431)
    throw new RangeError("toGeoJSON: units must be a whole number from 1 to 33554431");
  if (!(lon instanceof Int32Array) || !(lat instanceof Int32Array) || lon.length !== lat.length)
    throw new TypeError("toGeoJSON: lon and lat must be Int32Arrays of the same length");
  if (!(offsets instanceof Uint32Array) || offsets.length !== strings)
    throw new TypeError("toGeoJSON: offsets must be a Uint32Array of one entry per string");
  const n = lon.length;
  if ((n === 0) !== (strings === 0)) throw new RangeError("toGeoJSON: every point must lie in a string");
  for (let s = 0; s < strings; s++) {
    const first = offsets[s];
    if (s === 0 ? first !== 0 : first <= offsets[s - 1] || first >= n)
      throw new RangeError("toGeoJSON: offsets must begin at 0 and rise, within the points");
  }
}

/**
 * The GeoJSON text that quarlen-export writes for the same file: one
 * Feature per string, degrees with the unit's decimals, strings cut at the
 * antimeridian.
 */
export function toGeoJSONText(d) {
  checkDecoded(d);
  const parts = [];
  const utf8 = new TextDecoder();
  const w = instance((bytes) => parts.push(utf8.decode(bytes, { stream: true })));
  const n = d.lon.length;
  const ll = w.wstrings(n, d.strings) >>> 0;
  const firsts = w.wfirsts() >>> 0;
  if (ll === 0) throw new Error("not enough memory for the points");
  const pairs = new Int32Array(w.memory.buffer, ll, 2 * n);
  const { lon, lat } = d;
  for (let i = 0; i < n; i++) {
    pairs[2 * i] = lon[i];
    pairs[2 * i + 1] = lat[i];
  }
  new Int32Array(w.memory.buffer, firsts, d.strings).set(d.offsets);
  if (!w.wgeojson(d.units)) throw new RangeError("toGeoJSON: units can't be shown in degrees");
  parts.push(utf8.decode());
  return parts.join("");
}

/** The same as a FeatureCollection object. */
export function toGeoJSON(d) {
  return JSON.parse(toGeoJSONText(d));
}
