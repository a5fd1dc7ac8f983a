// The simulated camera operator: a smooth pseudo-random drift, tilt, breathing
// and push-in of the whole card, a sum of sine octaves of the output time, so
// a frame at a given output time always shows the same motion. The export
// moves the card by the same numbers (golden vectors in tests/fixtures/motion/).
import type { OperatorPreset, Project } from "../api/records";
import { clamp } from "./zoom";

export interface OperatorMotion {
  scale: number;
  angle: number;
  /** Offsets in content heights of the unzoomed card layout. */
  tx: number;
  ty: number;
}

export interface OperatorParams {
  transAmp: number;
  transYRatio: number;
  angleAmp: number;
  breatheAmp: number;
  pushAmp: number;
  punchIn: number;
  transFreq: number;
  angleFreq: number;
  breatheFreq: number;
  pushFreq: number;
}

export interface OperatorPresetInfo {
  label: string;
  blurb: string;
  motion: OperatorParams;
}

export const IDENTITY_MOTION: Readonly<OperatorMotion> = Object.freeze({ scale: 1, angle: 0, tx: 0, ty: 0 });

const params = (...v: number[]): OperatorParams => ({
  transAmp: v[0],
  transYRatio: v[1],
  angleAmp: v[2],
  breatheAmp: v[3],
  pushAmp: v[4],
  punchIn: v[5],
  transFreq: v[6],
  angleFreq: v[7],
  breatheFreq: v[8],
  pushFreq: v[9],
});

export const operatorPresetOrder: readonly OperatorPreset[] = ["cinematic", "documentary", "action", "sports", "vlog", "horror", "handheld"];

export const operatorPresets: Readonly<Record<OperatorPreset, OperatorPresetInfo>> = {
  cinematic: {
    label: "Cinematic",
    blurb: "A slow, deliberate glide with a gentle push-in.",
    motion: params(0.012, 0.85, 0.0035, 0.01, 0.018, 1.035, 0.3, 0.24, 0.16, 0.05),
  },
  documentary: {
    label: "Documentary",
    blurb: "Restrained, observational handheld — present but never showy.",
    motion: params(0.013, 0.85, 0.006, 0.007, 0, 1, 0.75, 0.62, 0.45, 0.1),
  },
  action: {
    label: "Action",
    blurb: "Energetic, tight and fast, with real tilt.",
    motion: params(0.027, 0.8, 0.016, 0.02, 0.012, 1.06, 1.7, 1.45, 1.05, 0.35),
  },
  sports: {
    label: "Sports",
    blurb: "Quick broadcast-style reframing whips.",
    motion: params(0.022, 0.72, 0.01, 0.016, 0.02, 1.05, 2.1, 1.3, 1.4, 0.5),
  },
  vlog: {
    label: "Vlog",
    blurb: "Lively but friendly, framed a touch tighter.",
    motion: params(0.016, 0.9, 0.007, 0.013, 0.01, 1.04, 1.05, 0.85, 0.7, 0.2),
  },
  horror: {
    label: "Horror",
    blurb: "An unsettling slow creep — a low, uneasy sway.",
    motion: params(0.018, 1.1, 0.012, 0.018, 0.03, 1.02, 0.18, 0.13, 0.09, 0.04),
  },
  handheld: {
    label: "Handheld",
    blurb: "Organic hand-held drift in position, tilt and zoom.",
    motion: params(0.03, 0.8, 0.02, 0.02, 0, 1, 1.1, 1.1, 1.1, 0.1),
  },
};

const TAU = 6.283185307179586;

/** Four sine octaves (×1.87 in frequency, +1.7 in phase, half the weight each), in [-1, 1]. */
export function operatorNoise(t: number, f: number, phase: number): number {
  let sum = 0;
  let weight = 0;
  let A = 1;
  let F = f;
  let P = phase;
  for (let k = 0; k < 4; k++) {
    sum += A * Math.sin(TAU * F * t + P);
    weight += A;
    A *= 0.5;
    F *= 1.87;
    P += 1.7;
  }
  return sum / weight;
}

export function evalOperatorMotion(p: OperatorParams, a: number, t: number): OperatorMotion {
  if (!(a > 0)) return { ...IDENTITY_MOTION };
  const nx = operatorNoise(t, 1 * p.transFreq, 0);
  const ny = operatorNoise(t, 1.07 * p.transFreq, 1.91);
  const na = operatorNoise(t, 0.83 * p.angleFreq, 4.21);
  const nb = operatorNoise(t, 0.61 * p.breatheFreq, 2.73);
  const np = operatorNoise(t, 0.41 * p.pushFreq, 5.31);
  return {
    scale: Math.max(1 + (p.punchIn - 1) * a + p.pushAmp * a * np, 1) + p.breatheAmp * a * (1 + nb),
    angle: p.angleAmp * a * na,
    tx: p.transAmp * a * nx,
    ty: p.transAmp * a * p.transYRatio * ny,
  };
}

/** The motion of a project at output time t (seconds); an unknown preset moves like "cinematic". */
export function operatorMotionAt(project: Pick<Project, "cameraOperator">, t: number): OperatorMotion {
  const op = project.cameraOperator;
  if (op == null || op.preset == null) return { ...IDENTITY_MOTION };
  const preset = Object.hasOwn(operatorPresets, op.preset) ? operatorPresets[op.preset] : operatorPresets.cinematic;
  return evalOperatorMotion(preset.motion, clamp(op.intensity / 100, 0, 1), t);
}
