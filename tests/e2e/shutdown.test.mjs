// Closing the main window while a recording runs ends the program the way
// stop_recording would end the recording: the final video and the cursor
// track are left in the recording's folder.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startDesktop, waitFor } from "./support/desktop.mjs";

function ended(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

describe("closing the main window", () => {
  let app;

  before(async () => {
    app = await startDesktop({ name: "shutdown" });
  });

  after(async () => {
    if (app) await app.stop();
  });

  test("finishes a running recording before the program ends", async () => {
    const targets = (await app.bridge({ cmd: "list_capture_targets", args: {} })).ok;
    const display = targets.find((t) => t.kind === "display");
    assert.ok(display, JSON.stringify(targets));
    const started = await app.bridge({
      cmd: "start_recording",
      args: { options: { targetKind: "display", targetId: display.id, fps: 30, captureMicrophone: false } },
    });
    assert.deepEqual(started, { ok: null });
    assert.equal((await app.bridge({ cmd: "get_recording_state", args: {} })).ok.status, "recording");
    await new Promise((r) => setTimeout(r, 1500));

    // The answer comes first; the window closes on the next turn of the loop.
    assert.deepEqual(await app.bridge({ shell: "close", label: "main" }), { ok: null });
    await waitFor("the program to end", () => ended(app.programPid), 60000);

    const root = path.join(app.env.XDG_DATA_HOME, "com.ostrel.velquin/recordings");
    const folders = fs.readdirSync(root);
    assert.equal(folders.length, 1);
    assert.deepEqual(fs.readdirSync(path.join(root, folders[0])).sort(), ["cursor.json", "recording.mp4"]);
    assert.ok(fs.statSync(path.join(root, folders[0], "recording.mp4")).size > 0);
  });
});
