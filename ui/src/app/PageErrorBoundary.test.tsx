import { act } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setShell } from "../shell";
import { StubShell } from "../shell/stub";
import type { PageLogLevel } from "../shell/types";
import { appStore } from "../stores/appStore";
import { testRootPerCase } from "../testing/reactRoot";
import { testProject } from "../testing/fixtures";
import { keepUnsavedWork, PageErrorBoundary } from "./PageErrorBoundary";
import { errorDescription, installPageErrorLog, limitedPageLog } from "./pageErrors";

const dom = testRootPerCase();
let stub: StubShell;
let lines: [PageLogLevel, string][];
const log = (level: PageLogLevel, message: string) => void lines.push([level, message]);

function Broken(): never {
  throw new Error("the timeline has no lanes");
}

const flush = () => act(async () => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  stub = new StubShell("main");
  setShell(stub);
  lines = [];
  // React reports a caught render error on the console too.
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  appStore.getState().closeEditor();
  setShell(null);
});

describe("PageErrorBoundary", () => {
  test.each([
    ["an unsaved project is kept as the recovery copy", true, true, "Back to the recorder", 1, /Your unsaved changes are kept as a recovery copy/],
    ["a saved project needs no copy", true, false, "Back to the recorder", 0, null],
    ["the controls window reloads", false, false, "Reload", 0, null],
  ] as const)("%s", async (_name, main, dirty, button, copies, keptText) => {
    if (main) {
      appStore.getState().openEditor(testProject({ name: "Demo" }), { path: dirty ? null : "/p.screenproj" });
    }
    const reload = vi.fn();
    await act(async () =>
      dom.root.render(
        <PageErrorBoundary main={main} log={log} keepWork={main ? keepUnsavedWork : undefined} reload={reload}>
          <Broken />
        </PageErrorBoundary>,
      ),
    );
    await flush();
    const panel = dom.host.querySelector('[data-testid="page-failure"]');
    expect(panel?.textContent).toContain("Something went wrong");
    expect(panel?.textContent).toContain("the timeline has no lanes");
    if (keptText) expect(panel?.textContent).toMatch(keptText);
    else expect(panel?.textContent).not.toContain("recovery copy");
    const saved = stub.calls.filter((c) => c.kind === "invoke" && c.cmd === "save_recovery");
    expect(saved).toHaveLength(copies);
    if (copies) expect(saved[0]).toMatchObject({ args: { project: { name: "Demo" } } });

    expect(lines).toHaveLength(1);
    expect(lines[0][0]).toBe("error");
    expect(lines[0][1]).toMatch(/^a screen failed: Error: the timeline has no lanes/);
    expect(lines[0][1]).toContain("Broken");

    const back = panel!.querySelector("button")!;
    expect(back.textContent).toBe(button);
    await act(async () => back.click());
    expect(reload).toHaveBeenCalledTimes(1);
  });

  test("a copy that cannot be written says so", async () => {
    stub.setAnswer("save_recovery", { reject: "No space left on device (os error 28)" });
    appStore.getState().openEditor(testProject({ name: "Demo" }));
    await act(async () =>
      dom.root.render(
        <PageErrorBoundary main log={log} keepWork={keepUnsavedWork} reload={() => undefined}>
          <Broken />
        </PageErrorBoundary>,
      ),
    );
    await flush();
    expect(dom.host.textContent).toContain("Your unsaved changes could not be kept: No space left on device (os error 28)");
  });

  test("children that draw are shown as they are", async () => {
    await act(async () =>
      dom.root.render(
        <PageErrorBoundary main log={log}>
          <p>fine</p>
        </PageErrorBoundary>,
      ),
    );
    expect(dom.host.textContent).toBe("fine");
    expect(lines).toEqual([]);
  });
});

describe("page errors in the program's log", () => {
  test("uncaught errors and unhandled rejections are sent with their stacks", () => {
    const stop = installPageErrorLog(window, log);
    const error = new TypeError("x is undefined");
    window.dispatchEvent(new ErrorEvent("error", { error, message: error.message, filename: "velquin://app/assets/index.js", lineno: 3, colno: 9 }));
    const rejection = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.defineProperty(rejection, "reason", { value: "ffmpeg not found" });
    window.dispatchEvent(rejection);
    stop();
    window.dispatchEvent(new ErrorEvent("error", { message: "after stop" }));
    expect(lines).toHaveLength(2);
    expect(lines[0][1]).toMatch(/^uncaught TypeError: x is undefined/);
    expect(lines[0][1]).toMatch(/\(velquin:\/\/app\/assets\/index\.js:3:9\)$/);
    expect(lines[1]).toEqual(["error", "unhandled rejection: ffmpeg not found"]);
  });

  test("a page failing in a loop writes at most 20 lines a minute and counts the rest", () => {
    let now = 0;
    const sent: string[] = [];
    const limited = limitedPageLog(async (_level, message) => void sent.push(message), () => now);
    for (let i = 0; i < 25; i++) limited("error", `e${i}`);
    expect(sent).toHaveLength(20);
    now = 60_000;
    limited("error", "later");
    expect(sent.at(-1)).toBe("(5 earlier lines left out) later");
  });

  test("long messages are cut and failures to send are swallowed", async () => {
    const sent: string[] = [];
    limitedPageLog(async (_l, m) => void sent.push(m))("warn", "a".repeat(5000));
    expect(sent[0]).toHaveLength(2001);
    expect(() => limitedPageLog(() => Promise.reject(new Error("gone")))("error", "x")).not.toThrow();
  });

  test.each([
    [new Error("boom"), /^Error: boom/],
    ["plain text", /^plain text$/],
    [{ code: 7 }, /^\{"code":7\}$/],
    [undefined, /^undefined$/],
  ])("describes %s", (value, expected) => {
    expect(errorDescription(value)).toMatch(expected);
  });
});
