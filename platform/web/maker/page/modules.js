// Loads the maker's WebAssembly modules, each when it is first needed: the
// page starts with maker.wasm, the text and EXE module (intro-make's flow
// without the picture decoders and the quantizer), and takes
// maker-pictures.wasm, the same flow with them, only once a picture is given
// (a PNG, GIF or JPEG dropped or chosen, or a draft with one restored). Both
// make the same EXE of the same inputs; the picture module is the whole
// maker, so the page goes on with it alone from then on.
//
// A module is fetched beside the page, or read from inside maker.html
// (player.js: assetBytes); a failure is a StartError.
import { instantiate } from './player.js';
import { longjmps, wasi } from './wasi.js';

export const TEXT_MODULE = 'maker.wasm';
export const PICTURE_MODULE = 'maker-pictures.wasm';

const decoder = new TextDecoder();

const loading = new Map();

// The exports of the maker module `name`, started; loaded once (a load
// that failed is tried again at the next call).
export function loadMakerModule(name) {
  if (!loading.has(name)) {
    const load = (async () => {
      let exports = null;
      exports = await instantiate(name, { wasi_snapshot_preview1: wasi(name, () => exports.memory),
                                          env: longjmps(() => exports) });
      exports._initialize();
      return exports;
    })();
    load.catch(() => loading.delete(name));
    loading.set(name, load);
  }
  return loading.get(name);
}

// Whether the logo file `bytes` needs the picture module: anything but an
// IFF file, which the text module reads (a file of a kind neither reads is
// refused by both in the same words).
export function needsPictures(bytes) {
  return !(bytes.length >= 4 && decoder.decode(bytes.subarray(0, 4)) === 'FORM');
}
