import { describe, expect, test } from "vitest";
import { fileBaseName, formatClock, RECENT_THUMB_BACKGROUNDS, recentThumbBackground, timeAgo } from "./format";

describe("formatClock", () => {
  test.each([
    [-5, false, "0:00"],
    [0, false, "0:00"],
    [59_999, false, "0:59"],
    [65_000, false, "1:05"],
    [3_600_000, false, "60:00"],
    [4_530_000, false, "75:30"],
    [1_050, true, "0:01.0"],
    [1_999, true, "0:01.9"],
    [65_500, true, "1:05.5"],
    // doubles, not decimals: 65.3 % 1 is 0.29999…
    [65_300, true, "1:05.2"],
    [-1, true, "0:00.0"],
  ])("%d ms (tenths %s) is %s", (ms, tenths, text) => {
    expect(formatClock(ms, tenths)).toBe(text);
  });
});

describe("fileBaseName", () => {
  test.each([
    ["/home/me/clips/demo.screenproj", "demo.screenproj"],
    ["C:\\Users\\me\\demo.mp4", "demo.mp4"],
    ["C:\\Users/me\\mixed/last.gif", "last.gif"],
    ["plain.txt", "plain.txt"],
    ["/home/me/folder/", "/home/me/folder/"],
    ["C:\\dir\\", "C:\\dir\\"],
    ["", ""],
  ])("%s gives %s", (path, name) => {
    expect(fileBaseName(path)).toBe(name);
  });
});

describe("timeAgo", () => {
  const now = 1_750_000_000_000;
  const SEC = 1000;
  const MIN = 60 * SEC;
  const HOUR = 60 * MIN;
  const DAY = 24 * HOUR;
  test.each([
    ["in the future", -5 * MIN, "just now"],
    ["0 s", 0, "just now"],
    ["59 s", 59 * SEC, "just now"],
    ["60 s", 60 * SEC, "1m ago"],
    ["59 min", 59 * MIN + 59 * SEC, "59m ago"],
    ["60 min", HOUR, "1h ago"],
    ["23 h", 23 * HOUR, "23h ago"],
    ["24 h", DAY, "yesterday"],
    ["47 h", 47 * HOUR, "yesterday"],
    ["2 days", 2 * DAY, "2d ago"],
    ["6 days", 6 * DAY, "6d ago"],
    ["7 days", 7 * DAY, "1w ago"],
    ["34 days", 34 * DAY, "4w ago"],
    ["35 days", 35 * DAY, "1mo ago"],
    ["359 days", 359 * DAY, "11mo ago"],
    ["360 days", 360 * DAY, "12mo ago"],
    ["364 days", 364 * DAY + 23 * HOUR, "12mo ago"],
    ["365 days", 365 * DAY, "1y ago"],
    ["730 days", 730 * DAY, "2y ago"],
  ])("%s ago", (_what, age, label) => {
    expect(timeAgo(now - age, now)).toBe(label);
  });

  test("no age ever reads 0y", () => {
    for (let d = 300; d <= 800; d++) expect(timeAgo(now - d * DAY, now)).not.toBe("0y ago");
  });
});

describe("recentThumbBackground", () => {
  test.each([
    // h = 97 → index 1
    ["a", 1],
    // h = 97·31 + 98 = 3105 → index 1
    ["ab", 1],
    ["", 0],
    // the hash wraps to a negative 32-bit value here; its absolute value picks the card
    ["/home/me/projects/a-rather-long-project-name.screenproj", null],
  ])("%s", (path, index) => {
    const bg = recentThumbBackground(path);
    expect(RECENT_THUMB_BACKGROUNDS).toContain(bg);
    expect(recentThumbBackground(path)).toBe(bg);
    if (index !== null) expect(bg).toBe(RECENT_THUMB_BACKGROUNDS[index]);
  });

  test("a hash past 32 bits is reduced like a signed integer", () => {
    // Computed independently with BigInt and an explicit signed wrap.
    const path = "/home/me/projects/a-rather-long-project-name.screenproj";
    let h = 0n;
    for (const unit of Array.from(path, (c) => BigInt(c.charCodeAt(0)))) h = BigInt.asIntN(32, h * 31n + unit);
    const index = Number((h < 0n ? -h : h) % 4n);
    expect(recentThumbBackground(path)).toBe(RECENT_THUMB_BACKGROUNDS[index]);
  });
});
