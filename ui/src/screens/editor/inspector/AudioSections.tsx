// The Audio tab: "Recorded audio" (the recording's own sound: volume, mute,
// noise reduction at export) and "Music" (one backing track laid under the
// output, with its volume, start offset and mute).
import type { MusicTrack, Project } from "../../../api/records";
import { openFileDialog } from "../../../api/dialogs";
import { projectTimeMap } from "../../../motion/timeMap";
import { useAppStore } from "../../../stores/appStore";
import { fileBaseName } from "../../../ui/format";
import { InspectorSection } from "../../../ui/InspectorSection";
import { Hint, Switch, ValueSlider } from "./controls";
import { musicOffsetMax } from "./popoutRules";
import "./popout.css";

export const MUSIC_EXTENSIONS: readonly string[] = ["mp3", "m4a", "aac", "wav", "ogg", "flac"];
export const NEW_MUSIC_VOLUME = 0.3;

const pct = (v: number) => `${(v * 100).toFixed(0)}%`;

/** Asks for a music file; a chosen one becomes the track, a cancel changes nothing. */
async function addMusic(update: (change: (p: Project) => Project) => void): Promise<void> {
  let path: string | null = null;
  try {
    path = await openFileDialog({ multiple: false, filters: [{ name: "Audio", extensions: [...MUSIC_EXTENSIONS] }] });
  } catch {
    // A dialog that could not open leaves the project as it was, like a cancel.
    return;
  }
  if (!path) return;
  const music: MusicTrack = { path, volume: NEW_MUSIC_VOLUME, muted: false, offsetMs: 0 };
  update((p) => ({ ...p, audio: { ...p.audio, music } }));
}

export function AudioSections() {
  const project = useAppStore((s) => s.project);
  const updateProject = useAppStore((s) => s.updateProject);
  if (!project) return null;

  const { audio } = project;
  const noAudio = !project.recording.hasAudio;
  const music = audio.music;
  // The music runs on output time, so its offset ranges over the output's length.
  const outputMs = projectTimeMap(project).outputDurationMs;

  const setAudio = (change: Partial<Project["audio"]>, key?: string) => updateProject((p) => ({ ...p, audio: { ...p.audio, ...change } }), key);
  const setMusic = (change: Partial<MusicTrack>, key?: string) =>
    updateProject((p) => (p.audio.music ? { ...p, audio: { ...p.audio, music: { ...p.audio.music, ...change } } } : p), key);

  return (
    <>
      <InspectorSection title="Recorded audio">
        {noAudio && <Hint>This recording has no audio track.</Hint>}
        <ValueSlider
          caption={`Volume — ${pct(audio.micVolume)}`}
          value={audio.micVolume}
          min={0}
          max={2}
          step={0.05}
          disabled={noAudio || audio.micMuted}
          onChange={(v) => setAudio({ micVolume: v }, "mic-vol")}
        />
        <Switch label="Mute" checked={audio.micMuted} disabled={noAudio} onChange={(v) => setAudio({ micMuted: v })} />
        <Switch
          label="Noise reduction (applied at export)"
          checked={audio.noiseReduction}
          disabled={noAudio}
          onChange={(v) => setAudio({ noiseReduction: v })}
        />
      </InspectorSection>
      <InspectorSection title="Music" defaultOpen={false}>
        {music === null ? (
          <button type="button" onClick={() => void addMusic(updateProject)}>
            Add music track…
          </button>
        ) : (
          <>
            <div className="row music-row">
              <span className="recorder-subtitle music-file" title={music.path}>
                {fileBaseName(music.path)}
              </span>
              <div className="spacer" />
              <button type="button" className="ghost" onClick={() => setAudio({ music: null })}>
                Remove
              </button>
            </div>
            <ValueSlider
              caption={`Volume — ${pct(music.volume)}`}
              value={music.volume}
              min={0}
              max={1.5}
              step={0.05}
              onChange={(v) => setMusic({ volume: v }, "music-vol")}
            />
            <ValueSlider
              caption={`Start offset — ${(music.offsetMs / 1000).toFixed(1)}s`}
              value={music.offsetMs}
              min={0}
              max={musicOffsetMax(outputMs)}
              step={100}
              onChange={(v) => setMusic({ offsetMs: v }, "music-offset")}
            />
            <Switch label="Mute music" checked={music.muted} onChange={(v) => setMusic({ muted: v })} />
          </>
        )}
      </InspectorSection>
    </>
  );
}

export default AudioSections;
