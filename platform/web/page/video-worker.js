// The intro page's "Save a video", in a worker of its own (bundled with
// video.js and mediabunny's WebM writer into build/web/video-worker.js): the
// intro module plays what the page plays, unseen, and each frame, scaled by
// the window's rule, goes to the browser's encoder.
//
// The page posts { module, exe, frames }: intro.wasm compiled, the made EXE
// it plays (null: the resources built in), and the length in frames (0:
// the recorder's default, which the module tells, as it tells the size).
// The worker answers { choice, frames } (the container chosen: MP4 where the
// browser encodes H.264 is left to the maker, whose bundle may be larger;
// here WebM with VP9), { progress: k, size } as it goes (size: the bytes
// encoded so far), then { bytes } or
// { error }. Cancel ends the worker.
import { WebMOutputFormat } from 'mediabunny';
import { windowLayout } from './player.js';
import { chooseVideo, encodeVideo, introFrames } from './video.js';

const WIDTH = 320;
const HEIGHT = 400;

onmessage = async ({ data }) => {
  try {
    const e = new WebAssembly.Instance(data.module, {}).exports;
    const width = e.web_video_width();
    const height = e.web_video_height();
    const frames = data.frames || e.web_recording_frames();
    const period = { num: e.web_dots_per_frame(), den: e.web_dot_clock_hz() };
    const choice = await chooseVideo(['webm'], width, height, period.den / period.num);
    if (!choice) throw new Error(`this browser encodes no VP9 video at ${width} x ${height}`);
    postMessage({ choice: { type: choice.type, extension: choice.extension }, frames });
    const frameAt = introFrames(e, data.exe);
    const rect = windowLayout(e, width, height);
    const small = new OffscreenCanvas(WIDTH, HEIGHT);
    const sharp = new OffscreenCanvas(WIDTH * rect.sx, HEIGHT * rect.sy);
    const out = new OffscreenCanvas(width, height);
    const smallContext = small.getContext('2d');
    const sharpContext = sharp.getContext('2d');
    sharpContext.imageSmoothingEnabled = false;
    const outContext = out.getContext('2d', { alpha: false });
    outContext.imageSmoothingEnabled = true;
    outContext.imageSmoothingQuality = 'low';  // linear, as a graphics chip filters
    const frame = (k, init) => {
      const rgba = frameAt(k);
      const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
      smallContext.putImageData(new ImageData(pixels, WIDTH, HEIGHT), 0, 0);
      sharpContext.drawImage(small, 0, 0, sharp.width, sharp.height);
      outContext.fillStyle = '#000';
      outContext.fillRect(0, 0, width, height);
      outContext.drawImage(sharp, rect.x, rect.y, rect.w, rect.h);
      return new VideoFrame(out, init);
    };
    const bytes = await encodeVideo({
      choice, format: new WebMOutputFormat(), period, frames, frame,
      progress: (k, size) => { if (k % 16 === 0 || k === frames) postMessage({ progress: k, size }); },
    });
    postMessage({ bytes }, [bytes.buffer]);
  } catch (error) {
    postMessage({ error: error?.message ?? String(error) });
  }
};
