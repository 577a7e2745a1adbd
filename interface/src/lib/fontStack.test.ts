import { describe, expect, it } from "vitest";
import { concreteFamilies, stackWithPicked } from "./fontStack";

describe("concrete families of a stack", () => {
  it.each([
    ['"EB Garamond", Caladea, serif', ["EB Garamond", "Caladea"]],
    ["'Iowan  Old Style', iowan old style, Georgia", ["Iowan Old Style", "Georgia"]],
    ['"Comma, Inc", ui-serif, -apple-system, BlinkMacSystemFont', ["Comma, Inc"]],
    ["serif, sans-serif, , monospace", []],
    ["", []],
  ])("%s", (stack, families) => {
    expect(concreteFamilies(stack)).toEqual(families);
  });
});

describe("picking a family in the Fonts panel", () => {
  it.each([
    ['"B", Georgia, serif', "A", '"A", Georgia, serif'],
    ['"A", Georgia, serif', "Georgia", '"Georgia", serif'],
    ['Old, "caladea", serif', "Caladea", '"Caladea", serif'],
    ["", "EB Garamond", '"EB Garamond"'],
    ["serif", 'Say "Hi"', '"Say \\"Hi\\""'],
  ])("%s + %s", (stack, picked, result) => {
    expect(stackWithPicked(stack, picked)).toBe(result);
  });
});
