import { describe, expect, it, vi } from "vitest";
import "../catalog/i18n";
import { ChunkLoadError, lazyChunk } from "./lazyChunk";

describe("a lazily loaded chunk", () => {
  it("fetches once for every caller, keeps the module, and fetches again only after a failure", async () => {
    const importer = vi.fn<() => Promise<{ value: number }>>().mockRejectedValueOnce(new Error("offline")).mockResolvedValue({ value: 7 });
    const chunk = lazyChunk(importer);

    const [first, second] = await Promise.allSettled([chunk.load(), chunk.load()]);
    expect(importer).toHaveBeenCalledTimes(1);
    expect(first.status === "rejected" && first.reason).toBeInstanceOf(ChunkLoadError);
    expect(second.status).toBe("rejected");
    expect(chunk.current()).toBeNull();

    await expect(Promise.all([chunk.load(), chunk.load()])).resolves.toEqual([{ value: 7 }, { value: 7 }]);
    await chunk.load();
    expect(importer).toHaveBeenCalledTimes(2);
    expect(chunk.current()).toEqual({ value: 7 });
  });
});
