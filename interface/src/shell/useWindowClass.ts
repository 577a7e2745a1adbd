import { useMediaQuery } from "../lib/useMediaQuery";

export const DESKTOP_QUERY = "(min-width: 768px)";

export { useMediaQuery };

/** Desktop when the window is at least 768 pixels wide, else narrow. */
export function useIsDesktop(): boolean {
  return useMediaQuery(DESKTOP_QUERY, true);
}
