// The interface's module layers, bottom first. A folder of src/ may import
// from itself and from the folders listed under it, never from one above it.
// The order is written out in interface/README.md; keep the two together.

export const layers = [
  { folder: "lib", mayImport: [] },
  { folder: "catalog", mayImport: ["lib"] },
  { folder: "native", mayImport: ["lib"] },
  { folder: "config", mayImport: ["lib"] },
  { folder: "manuscript", mayImport: ["lib"] },
  { folder: "session", mayImport: ["lib", "catalog", "native", "config"] },
  { folder: "workspace", mayImport: ["lib", "catalog", "native", "config", "session", "manuscript"] },
  { folder: "scan", mayImport: ["lib", "catalog", "native", "config", "session", "manuscript", "workspace"] },
  { folder: "editor", mayImport: ["lib", "catalog", "native", "config", "session", "manuscript", "workspace", "scan"] },
  { folder: "assistant", mayImport: ["lib", "catalog", "native", "config", "session", "manuscript", "workspace", "scan", "editor"] },
  { folder: "bible", mayImport: ["lib", "catalog", "native", "config", "session", "manuscript", "workspace", "scan", "editor"] },
  { folder: "transfer", mayImport: ["lib", "catalog", "native", "config", "session", "manuscript", "workspace"] },
  { folder: "shell", mayImport: ["lib", "catalog", "native", "config", "session", "manuscript", "workspace", "scan", "editor", "assistant", "bible", "transfer"] },
  { folder: "app", mayImport: ["lib", "catalog", "native", "config", "session", "manuscript", "workspace", "scan", "editor", "assistant", "bible", "transfer", "shell"] },
];

// Imports that still cross a layer upwards, each to go once the code it names
// has moved. Paths are relative to the folder imported from.
const pending = {};

/** The zones of import-x/no-restricted-paths that encode the layers. */
export function layerZones() {
  const folders = layers.map((layer) => layer.folder);
  const zones = [];
  for (const { folder, mayImport } of layers) {
    for (const other of folders) {
      if (other === folder || mayImport.includes(other)) continue;
      const except = pending[folder]?.[other];
      zones.push({
        target: `./src/${folder}`,
        from: `./src/${other}`,
        ...(except ? { except } : {}),
        message: `${folder}/ sits below ${other}/ (or beside it) and may import only: ${mayImport.join(", ") || "nothing of the interface"}.`,
      });
    }
  }
  return zones;
}
