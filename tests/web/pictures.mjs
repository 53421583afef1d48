// The browser tests' PNG and GIF files, written by libpng and giflib through
// the C++ tests' own writers (web_pictures, PICTURES in the environment):
// the tests give each picture's samples, the program encodes them.
import { execFileSync } from 'node:child_process';

const hex = (bytes) => Buffer.from(bytes).toString('hex');

function write(args, input) {
  const program = process.env.PICTURES;
  if (!program) throw new Error('PICTURES (web_pictures) is not set');
  return execFileSync(program, args, { input, maxBuffer: 1 << 30 });
}

// A PNG of any colour type and depth: row(y) gives row y's samples as the
// file stores them (without the filter byte); palette (RGB triples), trns
// (the tRNS chunk's data) and gamma (gAMA's, as 100000 times the gamma)
// when given.
export function pngOf({ width, height, colourType, depth = 8, row, palette, trns, gamma }) {
  const rows = [];
  for (let y = 0; y < height; ++y) rows.push(Buffer.from(row(y)));
  const args = ['png', String(width), String(height), String(colourType), String(depth)];
  if (palette) args.push(`palette=${hex(palette)}`);
  if (trns) args.push(`trns=${hex(trns)}`);
  if (gamma !== undefined) args.push(`gamma=${gamma / 100000}`);
  return write(args, Buffer.concat(rows));
}

// A PNG of `width` x `height` whose pixel (x, y) is pixel(x, y) = [r, g, b, a]:
// colour type 6 (RGBA), or 2 (RGB) when `alpha` is false.
export function png(width, height, pixel, alpha = false) {
  const channels = alpha ? 4 : 3;
  return pngOf({
    width, height, colourType: alpha ? 6 : 2,
    row: (y) => {
      const samples = Buffer.alloc(width * channels);
      for (let x = 0; x < width; ++x) {
        const p = pixel(x, y);
        for (let c = 0; c < channels; ++c) samples[x * channels + c] = p[c];
      }
      return samples;
    },
  });
}

// A GIF of `width` x `height` with the colour map `colours` ([r, g, b] each,
// made up to a power of two with black) and `frames` ({ left, top, width,
// height, pixels, transparent }).
export function gifOf({ width, height, colours, frames }) {
  const bits = Math.max(1, Math.ceil(Math.log2(colours.length)));
  const map = [];
  for (let i = 0; i < 1 << bits; ++i) map.push(...(colours[i] ?? [0, 0, 0]));
  const args = ['gif', String(width), String(height), hex(map)];
  for (const f of frames)
    args.push([f.left ?? 0, f.top ?? 0, f.width, f.height, f.transparent ?? -1].join(','));
  return write(args, Buffer.concat(frames.map((f) => Buffer.from(f.pixels))));
}
