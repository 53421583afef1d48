// A recording of the intro as a video, in the browser: its frames encoded by
// the browser's WebCodecs (VideoEncoder) and muxed by mediabunny, at the
// VGA's own 70.086 frames a second, as intro-record --video writes them.
// Shared by the workers of the intro's page (video-worker.js) and of the
// maker (media-worker.js), each of which brings the formats it writes, so
// that a bundle holds only the muxers it uses.
//
// Time: frame k of the recording (1-based) is on the screen from (k - 1) T
// to k T, T = 1796 / 125875 s exactly. An MP4's time scale is T's own
// denominator (mediabunny takes it from the frame rate 125875 / 1796), so
// every stamp is exact; a WebM counts in milliseconds, each stamp rounded from
// the exact time, as FFmpeg's WebM writer does for intro-record. WebCodecs
// itself counts in microseconds: the encoder's stamps only say which frame a
// packet is, and the muxer is given the exact time.
import { BufferTarget, EncodedPacket, EncodedVideoPacketSource, Output } from 'mediabunny';

// The codecs tried, in order, for each container: H.264 High at level 4.2
// (1440 x 1080 at 70 frames a second needs it) and VP9 profile 0 at 4.1.
const CODECS = {
  mp4: { codec: 'avc1.64002a', track: 'avc', type: 'video/mp4', extension: 'mp4' },
  webm: { codec: 'vp09.00.41.08', track: 'vp9', type: 'video/webm', extension: 'webm' },
};

// The intro module (intro.wasm's exports) playing `exe` (null: the resources
// built in) from its start, unseen: a function that runs it up to recorded
// frame k (from 1, in order) and returns that frame's 320 x 400 pixels as
// bytes R, G, B, A, a view of the module's memory.
export function introFrames(e, exe) {
  if (exe) {
    new Uint8Array(e.memory.buffer, e.web_exe_buffer(), exe.length).set(exe);
    if (e.web_load_exe(exe.length) !== 0) throw new Error('the intro module refused the EXE');
  }
  e.web_restart();
  let shown = 0;
  return (k) => {
    // One turn of the frame loop scans out one frame.
    for (let turns = 0; shown < k; ++turns) {
      if (turns > 16 || e.web_exited()) throw new Error(`frame ${k} never came`);
      e.web_run(1);
      const number = e.web_frame_number();
      if (number > shown) {
        if (number !== shown + 1) throw new Error(`frame ${shown + 1} never came`);
        shown = number;
      }
    }
    return new Uint8Array(e.memory.buffer, e.web_frame_rgba(), 320 * 400 * 4);
  };
}

// Bits a second for a size: the intro's flat colours and slow changes need
// few; this keeps the typewriter's fading characters clean.
const bitrate = (width, height) => Math.round(width * height * 4);

function encoderConfig(container, width, height, rate) {
  const config = {
    codec: CODECS[container].codec, width, height, framerate: rate,
    bitrate: bitrate(width, height), bitrateMode: 'variable', latencyMode: 'quality',
  };
  // Annex B: the parameter sets come in the stream, and the MP4's avcC box
  // is written from them here (avcConfig) rather than taken from the
  // encoder's description, which firefox-esr writes malformed.
  if (container === 'mp4') config.avc = { format: 'annexb' };
  return config;
}

// The NAL units of an Annex B packet (start codes 00 00 01 or 00 00 00 01).
function nalUnits(bytes) {
  const starts = [];
  for (let i = 0; i + 2 < bytes.length; ++i)
    if (bytes[i] === 0 && bytes[i + 1] === 0 && bytes[i + 2] === 1) {
      starts.push(i + 3);
      i += 2;
    }
  return starts.map((start, n) => {
    let end = n + 1 < starts.length ? starts[n + 1] - 3 : bytes.length;
    // The zero before a four-byte start code belongs to it, not to this unit.
    if (n + 1 < starts.length && end > start && bytes[end - 1] === 0) --end;
    return bytes.subarray(start, end);
  });
}

const NAL_SPS = 7;
const NAL_PPS = 8;
const NAL_AUD = 9;

// An AVCDecoderConfigurationRecord (ISO/IEC 14496-15, 5.3.3.1) of one SPS
// and one PPS, with four-byte lengths. High profile and above add the
// chroma format and bit depths: 4:2:0 at 8 bits, as the encoder is given.
function avcConfig(sps, pps) {
  const profile = sps[1];
  const high = ![66, 77, 88].includes(profile);
  const bytes = [1, profile, sps[2], sps[3], 0xfc | 3, 0xe0 | 1, sps.length >> 8, sps.length & 255,
                 ...sps, 1, pps.length >> 8, pps.length & 255, ...pps];
  if (high) bytes.push(0xfc | 1, 0xf8 | 0, 0xf8 | 0, 0);
  return new Uint8Array(bytes);
}

// An Annex B packet as an MP4 sample: each NAL unit with its length in four
// bytes, the parameter sets (which the avcC box holds) and delimiters left
// out; and the SPS and PPS when it has them.
function avcSample(bytes) {
  const units = nalUnits(bytes);
  const sps = units.find((u) => (u[0] & 31) === NAL_SPS) ?? null;
  const pps = units.find((u) => (u[0] & 31) === NAL_PPS) ?? null;
  const kept = units.filter((u) => ![NAL_SPS, NAL_PPS, NAL_AUD].includes(u[0] & 31));
  const sample = new Uint8Array(kept.reduce((sum, u) => sum + 4 + u.length, 0));
  const view = new DataView(sample.buffer);
  let at = 0;
  for (const u of kept) {
    view.setUint32(at, u.length);
    sample.set(u, at + 4);
    at += 4 + u.length;
  }
  return { sample, sps, pps };
}

// The first of `containers` ('mp4', 'webm') whose codec this browser encodes
// at that size and rate: { container, type, extension, config }, or null
// (no WebCodecs, or none of them).
export async function chooseVideo(containers, width, height, rate) {
  if (typeof VideoEncoder !== 'function') return null;
  for (const container of containers) {
    const config = encoderConfig(container, width, height, rate);
    try {
      const { supported } = await VideoEncoder.isConfigSupported(config);
      if (supported) return { container, type: CODECS[container].type,
                              extension: CODECS[container].extension, config };
    } catch {}
  }
  return null;
}

// Encodes recorded frames 1 to `frames` into a video: `choice` from
// chooseVideo, `format` the mediabunny output format for its container,
// `period` one frame's time { num, den } in seconds, `frame(k, init)` the
// VideoFrame of recorded frame k made with the VideoFrame options `init`
// (its time stamp and duration), `progress(k)` told after each. Resolves to
// the file's bytes. `progress(k, bytes)` is told the bytes encoded so far too.
export async function encodeVideo({ choice, format, period, frames, frame, progress = () => {} }) {
  const T = period.num / period.den;
  const seconds = (k) => ((k - 1) * period.num) / period.den;  // frame k's start
  const output = new Output({ format, target: new BufferTarget() });
  const source = new EncodedVideoPacketSource(CODECS[choice.container].track);
  output.addVideoTrack(source, { frameRate: period.den / period.num });
  await output.start();

  // Packets go to the muxer in order, one at a time.
  let muxing = Promise.resolve();
  let failure = null;
  let encoded = 0;
  let described = false;
  const encoder = new VideoEncoder({
    output(chunk, meta) {
      const k = Math.round(chunk.timestamp / 1e6 / T) + 1;
      let data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      encoded += data.length;
      if (choice.container === 'mp4') {
        const { sample, sps, pps } = avcSample(data);
        data = sample;
        // The first key frame's parameter sets describe the track.
        if (!described) {
          if (!sps || !pps) {
            failure ??= new Error('the browser\'s H.264 encoder gave no parameter sets');
            return;
          }
          described = true;
          meta = { ...meta, decoderConfig: { ...meta?.decoderConfig, codec: choice.config.codec,
                                             codedWidth: choice.config.width,
                                             codedHeight: choice.config.height,
                                             description: avcConfig(sps, pps) } };
        } else {
          meta = undefined;
        }
      }
      const packet = new EncodedPacket(data, chunk.type, seconds(k), T);
      muxing = muxing.then(() => source.add(packet, meta)).catch((error) => { failure ??= error; });
    },
    error(error) { failure ??= error; },
  });
  encoder.configure(choice.config);
  // A key frame every five seconds or so, for a player to seek to.
  const keyEvery = Math.round(5 / T);
  try {
    for (let k = 1; k <= frames; ++k) {
      if (failure) throw failure;
      // A few frames ahead of the encoder, no more: the page's memory stays small.
      while (encoder.encodeQueueSize > 4)
        await new Promise((resolve) => encoder.addEventListener('dequeue', resolve, { once: true }));
      const init = { timestamp: Math.round(seconds(k) * 1e6), duration: Math.round(T * 1e6) };
      const videoFrame = frame(k, init);
      encoder.encode(videoFrame, { keyFrame: (k - 1) % keyEvery === 0 });
      videoFrame.close();
      progress(k, encoded);
    }
    await encoder.flush();
    await muxing;
    if (failure) throw failure;
  } finally {
    if (encoder.state !== 'closed') encoder.close();
  }
  source.close();
  await output.finalize();
  return new Uint8Array(output.target.buffer);
}
