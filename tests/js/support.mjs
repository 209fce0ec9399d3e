// What the JavaScript package's tests share: the programs of the build and
// the real data (from ctest's environment, tests/js/CMakeLists.txt), and
// the world's outputs made from that data with the build's quarlen.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const env = {
  quarlen: process.env.QUARLEN_EXE,
  exporter: process.env.QUARLEN_EXPORT_EXE,
  fixtures: process.env.QUARLEN_WRITEFIXTURES,
  data: process.env.QUARLEN_DATA_DIR,
};

// A folder that is removed when the test process ends.
export function tempFolder() {
  const dir = mkdtempSync(join(tmpdir(), "quarlen-js-"));
  process.on("exit", () => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Why the world's outputs can't be made here, or "" when they can.
export function noWorld() {
  if (!env.quarlen || !env.exporter) return "QUARLEN_EXE and QUARLEN_EXPORT_EXE are not set (run through ctest)";
  if (!env.data || !existsSync(join(env.data, "world-h.txt"))) return `no real data in ${env.data}`;
  return "";
}

// The world's coast, borders and rivers (world-h.txt) converted at the
// settings into dir; the output's path.
export function world(dir, settings) {
  const out = join(dir, `world-${settings.join("-")}.dat`);
  if (!existsSync(out))
    execFileSync(env.quarlen, ["@world-h.txt", out, ...settings], { cwd: env.data, stdio: "ignore" });
  return out;
}

// quarlen-export of the file into the form of the ending; the output's text.
export function exported(dir, file, ending) {
  const out = join(dir, `export-${Date.now()}-${Math.random().toString(36).slice(2)}${ending}`);
  execFileSync(env.exporter, [file, out], { stdio: "ignore" });
  return out;
}
