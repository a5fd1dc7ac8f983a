// The WebGL film pass as the preview sees it. Until the WebGL renderer is in
// this branch the preview grades every frame on the CPU.
export function isGpuFilmAvailable(): boolean {
  return false;
}

export function renderFilmGpu(_source: HTMLCanvasElement, _film: unknown, _t: number): HTMLCanvasElement | null {
  return null;
}
