// The maker's video and animated picture, in a worker (bundled with the
// intro page's video.js and mediabunny's MP4 and WebM writers into
// build/web/media-worker.js), so that the page stays responsive: the intro
// module plays the made EXE, unseen, as the recorder's model does, and the
// media module (media.wasm: lib/view and lib/gif) makes of each frame what
// intro-record --video makes of it.
//
// The page posts { kind, intro, media, exe, frames, containers }: 'gif' or
// 'video', intro.wasm and media.wasm compiled, the made EXE, the length (0:
// the recorder's default), and the containers a video may be in, in the
// order tried. The size is intro-record's default for the kind, and a video
// is an MP4 (H.264) where the browser encodes one, else a WebM (VP9). The
// worker answers { choice, frames, census } first (the file's type and
// extension, the length, and how many frames a GIF's census plays first: 0
// for a video), then as it goes { census: k } while the census plays and
// { progress: k, size } (size: the bytes written or encoded so far), then
// { bytes } or { error }. The page's Cancel ends the worker.
import { Mp4OutputFormat, WebMOutputFormat } from 'mediabunny';
import { chooseVideo, encodeVideo, introFrames } from '../../page/video.js';
import { wasi } from './wasi.js';

const decoder = new TextDecoder();

function mediaModule(module) {
  let exports = null;
  exports = new WebAssembly.Instance(module, {
    wasi_snapshot_preview1: wasi('media.wasm', () => exports.memory),
  }).exports;
  exports._initialize();
  const text = () => decoder.decode(new Uint8Array(exports.memory.buffer, exports.media_text(),
                                                   exports.media_text_size()));
  const check = (size) => { if (size !== 0) throw new Error(text()); };
  exports.media_describe();
  const facts = JSON.parse(text());
  // Each frame of the intro's into the media module's buffer.
  const take = (rgba) => new Uint8Array(exports.memory.buffer, exports.media_frame(), rgba.length).set(rgba);
  return { e: exports, text, check, take, facts };
}

async function gif({ media, frameAt, replay, frames, census, width, height, progress }) {
  const { e, check, take } = media;
  check(e.media_gif_begin(width, height));
  // The intro played once for the GIF's colours, as intro-record does, then
  // again for the GIF.
  for (let k = 1; k <= census; ++k) {
    const rgba = frameAt(k);
    if (e.media_gif_wants(k)) {
      take(rgba);
      check(e.media_gif_count(k));
    }
    progress({ census: k }, k === census);
  }
  frameAt = replay();
  for (let k = 1; k <= frames; ++k) {
    const rgba = frameAt(k);
    if (e.media_gif_wants(k)) {
      take(rgba);
      check(e.media_gif_add(k));
    }
    progress({ progress: k, size: e.media_gif_size() }, k === frames);
  }
  check(e.media_gif_finish(frames));
  const bytes = new Uint8Array(e.memory.buffer, e.media_output(), e.media_output_size()).slice();
  e.media_output_free();
  return bytes;
}

function video({ media, frameAt, frames, width, height, choice, progress }) {
  const { e, check, take, facts } = media;
  check(e.media_video_begin(width, height));
  const size = (width * height * 3) / 2;
  const colorSpace = { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false };
  const frame = (k, init) => {
    take(frameAt(k));
    const at = e.media_video_frame();  // first: the memory may grow, detaching the old buffer
    const planes = new Uint8Array(e.memory.buffer, at, size);
    return new VideoFrame(planes, { ...init, format: 'I420', codedWidth: width,
                                    codedHeight: height, colorSpace });
  };
  const format = choice.container === 'mp4' ? new Mp4OutputFormat({ fastStart: 'in-memory' })
                                            : new WebMOutputFormat();
  return encodeVideo({ choice, format, frames, frame,
                       progress: (k, size) => progress({ progress: k, size }, k === frames),
                       period: { num: facts.periodNum, den: facts.periodDen } });
}

onmessage = async ({ data }) => {
  try {
    const media = mediaModule(data.media);
    const { facts } = media;
    const frames = data.frames || facts.frames;
    const [width, height] = data.kind === 'gif' ? facts.picture : facts.video;
    let choice = { type: 'image/gif', extension: 'gif' };
    if (data.kind === 'video') {
      choice = await chooseVideo(data.containers, width, height, facts.periodDen / facts.periodNum);
      if (!choice) throw new Error(`this browser encodes neither H.264 nor VP9 video at ${width} x ${height}`);
    }
    const census = data.kind === 'gif' ? Math.min(frames, facts.gifCensus) : 0;
    postMessage({ choice: { type: choice.type, extension: choice.extension }, frames, census });
    const intro = new WebAssembly.Instance(data.intro, {}).exports;
    const replay = () => introFrames(intro, data.exe);
    const frameAt = replay();
    // Told every 50 ms or so, and at the end of each pass.
    let last = 0;
    const progress = (message, end) => {
      const now = performance.now();
      if (now - last < 50 && !end) return;
      last = now;
      postMessage(message);
    };
    const job = { media, frameAt, replay, frames, census, width, height, choice, progress };
    const bytes = await (data.kind === 'gif' ? gif(job) : video(job));
    postMessage({ bytes }, [bytes.buffer]);
  } catch (error) {
    postMessage({ error: error?.message ?? String(error) });
  }
};
