import { useEffect, useState } from "react";

function matches(query: string): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" ? window.matchMedia(query).matches : true;
}

/** Whether a media query holds, following its changes. */
export function useMediaQuery(query: string, fallback = true): boolean {
  const [value, setValue] = useState(() => (typeof window.matchMedia === "function" ? matches(query) : fallback));
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const list = window.matchMedia(query);
    const update = () => setValue(list.matches);
    update();
    list.addEventListener("change", update);
    return () => list.removeEventListener("change", update);
  }, [query]);
  return value;
}
