/** A decoded KAVEL file: its strings (polylines) as arrays, not objects per point. */
export interface Decoded {
  /** Angle units per full turn (360 degrees). */
  units: number;
  /** The number of strings. */
  strings: number;
  /** offsets[s]: the index of string s's first point; string s ends where s + 1 begins. */
  offsets: Uint32Array;
  /** Longitudes in the file's units, in [-units/2, units - units/2). */
  lon: Int32Array;
  /** Latitudes in the file's units. */
  lat: Int32Array;
}

/**
 * Decodes a KAVEL file; throws an Error with the library's message when it is not valid.
 * The arrays are the caller's own: no later call changes them.
 */
export function decode(bytes: Uint8Array | ArrayBuffer): Decoded;

/** The GeoJSON text that quarlen-export writes for the same file. */
export function toGeoJSONText(decoded: Decoded): string;

/** The same as an object: a FeatureCollection, one Feature per string. */
export function toGeoJSON(decoded: Decoded): {
  type: "FeatureCollection";
  features: Array<{
    type: "Feature";
    properties: { index: number; points: number };
    geometry:
      | { type: "LineString"; coordinates: [number, number][] }
      | { type: "MultiLineString"; coordinates: [number, number][][] };
  }>;
};
