// Writes the decoder's WebAssembly module as a JavaScript module that holds
// it in base64: node embed.mjs quarlen.wasm wasm.js. The build runs it
// (cmake/wasm.cmake); js/wasm.js is its output for this tree's sources.
import { readFileSync, writeFileSync } from "node:fs";

const [wasm, out] = process.argv.slice(2);
const text = readFileSync(wasm).toString("base64");
const lines = text.match(/.{1,100}/g) ?? [];
writeFileSync(
  out,
  "// Made by js/tools/embed.mjs from the build's quarlen.wasm (cmake/wasm.cmake): the\n" +
    "// library's KAVEL reader and the export's GeoJSON writer, compiled to WebAssembly.\n" +
    "export const wasmBase64 =\n" +
    lines.map((l) => `  "${l}"`).join(" +\n") +
    ";\n",
);
