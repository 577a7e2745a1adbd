// The comparison's layout, remembered on this device.

export type CompareLayout = "side-by-side" | "inline";

export const COMPARE_LAYOUT_KEY = "penwold:compare-layout:v1";

export function readCompareLayout(): CompareLayout {
  try {
    return globalThis.localStorage?.getItem(COMPARE_LAYOUT_KEY) === "inline" ? "inline" : "side-by-side";
  } catch {
    return "side-by-side";
  }
}

export function writeCompareLayout(layout: CompareLayout): void {
  try {
    globalThis.localStorage?.setItem(COMPARE_LAYOUT_KEY, layout);
  } catch {
    // A device that keeps nothing shows side by side next time.
  }
}
