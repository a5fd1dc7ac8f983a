// The "Captions" section of the Overlays tab: adds a caption at the playhead,
// transcribes the recording into captions, picks the caption style, cuts
// filler words, and lists the captions to jump to.
import { useEffect, useState } from "react";
import type { Caption, CaptionMode } from "../../../api/records";
import { confirmDialog } from "../../../api/dialogs";
import { appStore, useAppStore } from "../../../stores/appStore";
import { editorStore, useEditorStore } from "../../../stores/editorStore";
import { formatClock } from "../../../ui/format";
import { Icon } from "../../../ui/Icon";
import { InspectorSection } from "../../../ui/InspectorSection";
import { attachSection, startTranscription, useAnalysis } from "./analyses";
import { ChoiceRow, ErrorBanner, Hint } from "./controls";
import { fillerNote, removeFillerWords } from "./fillerWords";
import { rowKeys } from "./listRow";
import { byStart, captionAt, hasWordTiming } from "./overlayRules";
import "./overlays.css";

export const REPLACE_CAPTIONS_QUESTION =
  "Replace all existing captions with a fresh transcription? Your current captions (including any manual edits) will be discarded.";
const NEEDS_WORDS = "Needs word-level timing — regenerate captions with Whisper";

function CaptionRow({ caption, selected }: { caption: Caption; selected: boolean }) {
  const choose = () => {
    const ed = editorStore.getState();
    ed.select("caption", caption.id);
    ed.seekTo(caption.startMs);
  };
  return (
    <div
      className={selected ? "row overlay-row is-selected" : "row overlay-row"}
      role="button"
      tabIndex={0}
      aria-pressed={selected}
      onClick={choose}
      onKeyDown={rowKeys(choose)}
    >
      <span className="lcd overlay-time">{formatClock(caption.startMs)}</span>
      <span className="overlay-row-text">{caption.text}</span>
    </div>
  );
}

export function CaptionsSection() {
  const project = useAppStore((s) => s.project);
  const selectedId = useEditorStore((s) => (s.selectedKind === "caption" ? s.selectedId : null));
  const { busy, error } = useAnalysis("transcription");
  const [note, setNote] = useState("");
  const [token] = useState(() => ({}));
  useEffect(() => attachSection("transcription", token), [token]);
  if (!project) return null;

  const { captions } = project;
  const hasAudio = project.recording.hasAudio;
  const words = hasWordTiming(captions);
  const updateProject = appStore.getState().updateProject;

  const addAtPlayhead = () => {
    const ed = editorStore.getState();
    const p = appStore.getState().project;
    if (!p) return;
    const caption = captionAt(ed.playheadMs, p.recording.durationMs, crypto.randomUUID());
    updateProject((q) => ({ ...q, captions: byStart([...q.captions, caption]) }));
    ed.select("caption", caption.id);
  };

  const generate = async () => {
    const p = appStore.getState().project;
    if (!p) return;
    if (p.captions.length > 0 && !(await confirmDialog(REPLACE_CAPTIONS_QUESTION))) return;
    await startTranscription(p.recording.videoPath);
  };

  const removeFillers = () => {
    const p = appStore.getState().project;
    if (!p) return;
    const result = removeFillerWords(p.captions, p.cuts);
    setNote(fillerNote(result.count));
    if (result.count > 0) updateProject((q) => ({ ...q, captions: result.captions, cuts: result.cuts }));
  };

  return (
    <InspectorSection title="Captions" defaultOpen={false}>
      <div className="overlay-actions" data-testid="captions-section">
        <button type="button" data-testid="caption-add" onClick={addAtPlayhead}>
          <Icon name="plus" size={15} /> At playhead
        </button>
        <button
          type="button"
          data-testid="caption-generate"
          disabled={busy || !hasAudio}
          title={hasAudio ? "Transcribe the recording with a local Whisper install" : "This recording has no audio"}
          onClick={() => void generate()}
        >
          {busy ? (
            "Transcribing…"
          ) : (
            <>
              <Icon name="sparkles" size={15} /> Auto-generate
            </>
          )}
        </button>
      </div>
      {error && <ErrorBanner>{error}</ErrorBanner>}
      {captions.length === 0 && !error && (
        <Hint>Auto-generation uses a local Whisper install (OpenAI Whisper or whisper.cpp) when available.</Hint>
      )}
      {captions.length > 0 && (
        <>
          <ChoiceRow<CaptionMode>
            choices={[
              { value: "classic", label: "Classic" },
              { value: "karaoke", label: "Karaoke", disabled: !words, title: words ? undefined : NEEDS_WORDS },
            ]}
            value={project.captionMode}
            onChoose={(mode) => updateProject((q) => ({ ...q, captionMode: mode }))}
          />
          {project.captionMode === "karaoke" && !words && (
            <Hint>Karaoke highlighting needs word-level timing. Re-run Auto-generate to get per-word timestamps.</Hint>
          )}
          <button
            type="button"
            data-testid="caption-fillers"
            disabled={!words}
            title={words ? 'Cut "um"/"uh"-style fillers from the timeline and captions' : NEEDS_WORDS}
            onClick={removeFillers}
          >
            <Icon name="scissors" size={15} /> Remove filler words
          </button>
          {note && <Hint>{note}</Hint>}
        </>
      )}
      <div className="overlay-list" data-testid="caption-list">
        {captions.map((c) => (
          <CaptionRow key={c.id} caption={c} selected={c.id === selectedId} />
        ))}
      </div>
    </InspectorSection>
  );
}

export default CaptionsSection;
