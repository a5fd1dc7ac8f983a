import { describe, expect, it, vi } from "vitest";
import { WebkitShell, rejectionText, type ShellHostWindow } from "./webkit";

/** A window with a scripted message handler and fetch. */
function fakeWindow(reply: (text: string) => Promise<unknown>, fetchImpl?: (...args: Parameters<typeof fetch>) => Promise<Response>) {
  const posted: unknown[] = [];
  const w: ShellHostWindow = {
    webkit: {
      messageHandlers: {
        invoke: {
          postMessage: (text: string) => {
            posted.push(JSON.parse(text));
            return reply(text);
          },
        },
      },
    },
    fetch: fetchImpl ?? vi.fn<typeof fetch>(),
    confirm: vi.fn(() => true),
  };
  return { w, posted };
}

describe("WebkitShell commands", () => {
  it("posts {cmd, args} as JSON text and parses the JSON text of the reply", async () => {
    const { w, posted } = fakeWindow(async () => '{"defaultFps":30}');
    const sh = new WebkitShell("main", w);
    await expect(sh.invoke("get_settings", {})).resolves.toEqual({ defaultFps: 30 });
    expect(posted).toEqual([{ cmd: "get_settings", args: {} }]);
  });

  it.each([
    ["null text", "null", null],
    ["empty text", "", null],
    ["a JSON string", '"/a/b"', "/a/b"],
    ["an already decoded value", 5, 5],
  ])("decodes %s", async (_n, reply, value) => {
    const { w } = fakeWindow(async () => reply);
    await expect(new WebkitShell("main", w).invoke("x")).resolves.toEqual(value);
  });

  it.each([
    ["an Error", new Error("Command x not found")],
    ["a string", "Command x not found"],
    ["an object with a message", { message: "Command x not found" }],
  ])("rejects with the plain text when the engine rejects with %s", async (_n, err) => {
    const { w } = fakeWindow(() => Promise.reject(err));
    await expect(new WebkitShell("main", w).invoke("x")).rejects.toBe("Command x not found");
  });

  it("sends window operations as {shell, label, ...}", async () => {
    const { w, posted } = fakeWindow(async () => "null");
    const sh = new WebkitShell("controls", w);
    await sh.currentWindow().setSize(720, 60);
    await sh.emit("controls://stop");
    await sh.createWindow("region", { url: "index.html?win=region", transparent: true });
    expect(posted).toEqual([
      { shell: "setSize", label: "controls", width: 720, height: 60 },
      { shell: "emit", event: "controls://stop", payload: null },
      { shell: "createWindow", label: "region", options: { url: "index.html?win=region", transparent: true } },
    ]);
  });
});

describe("WebkitShell raw bodies", () => {
  it("POSTs the bytes to the command's URL with the headers", async () => {
    const fetchImpl = vi.fn(async () => new Response('"/rec/camera.webm"', { status: 200 }));
    const { w } = fakeWindow(async () => "null", fetchImpl);
    const body = new Uint8Array([9, 8, 7]);
    const answer = await new WebkitShell("main", w).invokeRaw("append_camera_file", body, { "x-first": "1" });
    expect(answer).toBe("/rec/camera.webm");
    expect(fetchImpl).toHaveBeenCalledWith("velquin://app/__invoke/append_camera_file", {
      method: "POST",
      body,
      headers: { "content-type": "application/octet-stream", "x-first": "1" },
    });
  });

  it("rejects with the response text when the status is not 2xx", async () => {
    const fetchImpl = vi.fn(async () => new Response("missing x-recording-dir header", { status: 400 }));
    const { w } = fakeWindow(async () => "null", fetchImpl);
    await expect(new WebkitShell("main", w).invokeRaw("append_camera_file", new Uint8Array(), {})).rejects.toBe(
      "missing x-recording-dir header",
    );
  });
});

describe("WebkitShell events", () => {
  it("delivers window.__velquinEvent to listeners until they unlisten", async () => {
    const { w } = fakeWindow(async () => "null");
    const sh = new WebkitShell("main", w);
    const seen: unknown[] = [];
    const unlisten = await sh.listen("export://progress", (e) => seen.push(e));
    await sh.listen("hotkey://record", (e) => seen.push(e));
    w.__velquinEvent!("export://progress", { phase: "done" });
    w.__velquinEvent!("hotkey://record", null);
    unlisten();
    w.__velquinEvent!("export://progress", { phase: "error" });
    expect(seen).toEqual([
      { event: "export://progress", payload: { phase: "done" } },
      { event: "hotkey://record", payload: null },
    ]);
  });
});

it("rejectionText keeps strings and unwraps errors", () => {
  expect(rejectionText("a")).toBe("a");
  expect(rejectionText(new Error("b"))).toBe("b");
  expect(rejectionText(3)).toBe("3");
});
