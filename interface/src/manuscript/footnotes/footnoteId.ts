/** A fresh identifier for a footnote inserted in the editor. */
export function newFootnoteId(now: () => number = Date.now, random: () => number = Math.random): string {
  const cryptoApi = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof cryptoApi?.randomUUID === "function") return cryptoApi.randomUUID();
  let suffix = "";
  while (suffix.length < 6) suffix += Math.floor(random() * 36).toString(36);
  return `fn-${now()}-${suffix}`;
}
