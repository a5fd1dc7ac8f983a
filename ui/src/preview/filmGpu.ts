// The film look on the GPU: one WebGL2 renderer per page grades a whole
// preview frame with one upload, one triangle and one copy back. The shader
// does the CPU grade's steps in 32-bit floats and quantises like the CPU's
// rounding, so both paths give the same bytes but for the odd last step.
// When WebGL2 is missing, a shader does not build, or the context is lost or
// an upload fails later, the renderer is gone for the life of the page and
// the preview grades on the CPU instead.
import type { FilmEmulation, FilmPreset } from "../api/records";
import { buildFilmLuts, filmAmount, filmPresetName, filmPresets, grainPhase } from "./film";

const VERTEX_SHADER = `#version 300 es
layout(location = 0) in vec2 a_position;
void main() {
  gl_Position = vec4(a_position, 0.0, 1.0);
}
`;

const FRAGMENT_SHADER = `#version 300 es
precision highp float;
precision highp int;

uniform sampler2D u_frame;
uniform sampler2D u_lut;
uniform ivec2 u_size;
uniform float u_intensity;
uniform float u_saturation;
uniform vec3 u_shadow_tint;
uniform vec3 u_highlight_tint;
uniform float u_grain;
uniform float u_vignette;
uniform uint u_phase;

out vec4 out_color;

const float LUMA_R = 0.299;
const float LUMA_G = 0.587;
const float LUMA_B = 0.114;
const float VIGN_INNER = 0.12;
const float VIGN_OUTER = 0.5;
const float GRAIN_REF = 1080.0;

float hash01(uint x, uint y, uint phase) {
  uint h = ((x + 1u) * 0x1f1f1f1fu) ^ ((y + 1u) * 0x8da6b343u) ^ ((phase + 1u) * 0xcb1ab31fu);
  h ^= h >> 15u;
  h *= 0x2c1b3c6du;
  h ^= h >> 12u;
  h *= 0x297a2d39u;
  h ^= h >> 15u;
  return float(h) / 4294967296.0;
}

void main() {
  int w = u_size.x;
  int h = u_size.y;
  // The framebuffer counts rows from the bottom, the picture from the top.
  int x = int(gl_FragCoord.x);
  int y = h - 1 - int(gl_FragCoord.y);
  vec4 src = texelFetch(u_frame, ivec2(x, y), 0);
  ivec3 idx = ivec3(floor(src.rgb * 255.0 + 0.5));
  vec3 c = vec3(
    texelFetch(u_lut, ivec2(idx.r, 0), 0).r,
    texelFetch(u_lut, ivec2(idx.g, 0), 0).g,
    texelFetch(u_lut, ivec2(idx.b, 0), 0).b);
  float lum = LUMA_R * c.r + LUMA_G * c.g + LUMA_B * c.b;
  c = lum + (c - lum) * u_saturation;
  c += u_shadow_tint * (1.0 - lum) + u_highlight_tint * lum;

  float nx = float(x) * (w > 1 ? 1.0 / float(w - 1) : 0.0) - 0.5;
  float ny = float(y) * (h > 1 ? 1.0 / float(h - 1) : 0.0) - 0.5;
  float u = clamp((nx * nx + ny * ny - VIGN_INNER) / (VIGN_OUTER - VIGN_INNER), 0.0, 1.0);
  c *= 1.0 - u_vignette * (u * u * (3.0 - 2.0 * u));

  int ref = int(GRAIN_REF);
  uint cx = uint((x * ref) / max(h, 1));
  uint cy = uint((y * ref) / max(h, 1));
  float n = 2.0 * hash01(cx, cy, u_phase) - 1.0;
  c += 4.0 * lum * (1.0 - lum) * u_grain * n;

  vec3 o = src.rgb;
  vec3 v = clamp(o + (c - o) * u_intensity, 0.0, 1.0);
  out_color = vec4(floor(v * 255.0 + 0.5) / 255.0, src.a);
}
`;

const UNIFORMS = [
  "u_size",
  "u_intensity",
  "u_saturation",
  "u_shadow_tint",
  "u_highlight_tint",
  "u_grain",
  "u_vignette",
  "u_phase",
  "u_frame",
  "u_lut",
] as const;
type UniformName = (typeof UNIFORMS)[number];

/** A picture the renderer can upload: the preview's canvas (or anything WebGL takes as a source). */
export type FilmSource = TexImageSource & { width: number; height: number };

function compile(gl: WebGL2RenderingContext, type: GLenum, source: string): WebGLShader {
  const shader = gl.createShader(type);
  if (!shader) throw new Error("film preview: creating WebGL shader failed");
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    const log = gl.getShaderInfoLog(shader);
    gl.deleteShader(shader);
    throw new Error(`film preview shader: ${log || "unknown shader error"}`);
  }
  return shader;
}

function link(gl: WebGL2RenderingContext): WebGLProgram {
  const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER);
  let fragment: WebGLShader;
  try {
    fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER);
  } catch (err) {
    gl.deleteShader(vertex);
    throw err;
  }
  const program = gl.createProgram();
  if (!program) {
    gl.deleteShader(vertex);
    gl.deleteShader(fragment);
    throw new Error("film preview: creating WebGL program failed");
  }
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.bindAttribLocation(program, 0, "a_position");
  gl.linkProgram(program);
  const linked = gl.getProgramParameter(program, gl.LINK_STATUS);
  // The program keeps what it needs; the shader objects can go either way.
  gl.deleteShader(vertex);
  gl.deleteShader(fragment);
  if (!linked) {
    const log = gl.getProgramInfoLog(program);
    gl.deleteProgram(program);
    throw new Error(`film preview program: ${log || "unknown link error"}`);
  }
  return program;
}

function nearestClamped(gl: WebGL2RenderingContext, unit: number, texture: WebGLTexture): void {
  gl.activeTexture(gl.TEXTURE0 + unit);
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
}

export class WebGLFilmRenderer {
  readonly canvas: HTMLCanvasElement;
  readonly gl: WebGL2RenderingContext;
  readonly program: WebGLProgram;
  readonly vao: WebGLVertexArrayObject;
  readonly frameTexture: WebGLTexture;
  readonly lutTexture: WebGLTexture;
  readonly uniforms: Readonly<Record<UniformName, WebGLUniformLocation>>;
  width = 0;
  height = 0;
  lutPreset: FilmPreset | null = null;
  failed = false;

  /** Builds the context, program, geometry and textures; throws the reason it cannot. */
  constructor() {
    this.canvas = document.createElement("canvas");
    const gl = this.canvas.getContext("webgl2", {
      alpha: true,
      antialias: false,
      depth: false,
      stencil: false,
      premultipliedAlpha: false,
      preserveDrawingBuffer: false,
    });
    if (!gl) throw new Error("film preview: WebGL2 is unavailable");
    this.gl = gl;
    const program = link(gl);
    this.program = program;

    const uniforms = {} as Record<UniformName, WebGLUniformLocation>;
    for (const name of UNIFORMS) {
      const at = gl.getUniformLocation(program, name);
      if (at === null) throw new Error(`film preview: missing ${name} uniform`);
      uniforms[name] = at;
    }
    this.uniforms = uniforms;
    gl.useProgram(program);
    gl.uniform1i(uniforms.u_frame, 0);
    gl.uniform1i(uniforms.u_lut, 1);

    const vao = gl.createVertexArray();
    const buffer = gl.createBuffer();
    if (!vao || !buffer) throw new Error("film preview: creating geometry failed");
    this.vao = vao;
    gl.bindVertexArray(vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    // One triangle that covers the whole viewport.
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.bindVertexArray(null);

    const frameTexture = gl.createTexture();
    const lutTexture = gl.createTexture();
    if (!frameTexture || !lutTexture) throw new Error("film preview: creating textures failed");
    this.frameTexture = frameTexture;
    this.lutTexture = lutTexture;
    nearestClamped(gl, 0, frameTexture);
    nearestClamped(gl, 1, lutTexture);

    gl.disable(gl.BLEND);
    gl.disable(gl.DEPTH_TEST);
    gl.disable(gl.DITHER);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
  }

  /** True once an upload failed or the context is lost: the renderer is of no more use. */
  isUnavailable(): boolean {
    return this.failed || this.gl.isContextLost();
  }

  /** Grades `source` into the renderer's own canvas and returns it, or null when it cannot. */
  render(source: FilmSource, film: FilmEmulation, t: number): HTMLCanvasElement | null {
    const gl = this.gl;
    if (gl.isContextLost() || !(source.width > 0) || !(source.height > 0)) return null;
    const name = filmPresetName(film.preset);
    const p = filmPresets[name];
    const w = source.width;
    const h = source.height;

    if (w !== this.width || h !== this.height) {
      this.canvas.width = w;
      this.canvas.height = h;
      gl.viewport(0, 0, w, h);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, this.frameTexture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      this.width = w;
      this.height = h;
    }
    if (name !== this.lutPreset) {
      const [r, g, b] = buildFilmLuts(p);
      const texels = new Float32Array(256 * 4);
      for (let i = 0; i < 256; i++) {
        texels[i * 4] = r[i];
        texels[i * 4 + 1] = g[i];
        texels[i * 4 + 2] = b[i];
        texels[i * 4 + 3] = 1;
      }
      gl.activeTexture(gl.TEXTURE1);
      gl.bindTexture(gl.TEXTURE_2D, this.lutTexture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, 256, 1, 0, gl.RGBA, gl.FLOAT, texels);
      this.lutPreset = name;
    }

    gl.useProgram(this.program);
    gl.bindVertexArray(this.vao);
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, this.lutTexture);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.frameTexture);
    try {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, source);
    } catch (err) {
      console.warn("film preview: GPU frame upload failed", err);
      this.failed = true;
      return null;
    }

    const u = this.uniforms;
    const offset = (tint: readonly number[], amount: number, k: number) => (tint[k] - 0.5) * 2 * amount;
    gl.uniform2i(u.u_size, w, h);
    gl.uniform1f(u.u_intensity, filmAmount(film));
    gl.uniform1f(u.u_saturation, p.saturation);
    gl.uniform3f(u.u_shadow_tint, offset(p.shadowTint, p.shadowAmt, 0), offset(p.shadowTint, p.shadowAmt, 1), offset(p.shadowTint, p.shadowAmt, 2));
    gl.uniform3f(
      u.u_highlight_tint,
      offset(p.highlightTint, p.highlightAmt, 0),
      offset(p.highlightTint, p.highlightAmt, 1),
      offset(p.highlightTint, p.highlightAmt, 2),
    );
    gl.uniform1f(u.u_grain, p.grain);
    gl.uniform1f(u.u_vignette, p.vignette);
    gl.uniform1ui(u.u_phase, grainPhase(t));
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.flush();
    return this.canvas;
  }
}

// The page's one renderer: not tried yet (undefined), usable, or gone for good (null).
let pageRenderer: WebGLFilmRenderer | null | undefined;

/** The page's film renderer; none once it could not be made or has stopped working. */
export function getFilmRenderer(): WebGLFilmRenderer | null {
  if (pageRenderer === undefined) {
    try {
      pageRenderer = new WebGLFilmRenderer();
    } catch (err) {
      console.warn("film preview: using CPU compatibility path", err);
      pageRenderer = null;
    }
    return pageRenderer;
  }
  if (pageRenderer !== null && pageRenderer.isUnavailable()) pageRenderer = null;
  return pageRenderer;
}

export function isGpuFilmAvailable(): boolean {
  return typeof document !== "undefined" && getFilmRenderer() !== null;
}

/** The graded frame in the renderer's canvas, or null without a usable renderer. */
export function renderFilmGpu(source: FilmSource, film: FilmEmulation, t: number): HTMLCanvasElement | null {
  const renderer = getFilmRenderer();
  return renderer ? renderer.render(source, film, t) : null;
}
