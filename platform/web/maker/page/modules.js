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
import { wasi } from './wasi.js';

export const TEXT_MODULE = 'maker.wasm';
export const PICTURE_MODULE = 'maker-pictures.wasm';

const decoder = new TextDecoder();

// setjmp and longjmp, which libpng and libjpeg report errors by: the module
// is compiled with clang's Emscripten-style lowering of them (see
// platform/web/maker/sjlj/setjmp.h). Each call that may longjmp, from a
// function that set a jump, comes here as invoke_SIGNATURE(function, args):
// the function is called from the module's table, and a longjmp out of it
// (intro_throw_longjmp, once the module has noted the jump) is caught, the
// module's stack pointer put back, and the module goes on to its setjmp.
function longjmps(exports) {
  const jump = new Error('longjmp');
  const calls = { intro_throw_longjmp() { throw jump; } };
  return new Proxy(calls, {
    get(target, key) {
      if (key in target || typeof key !== 'string' || !key.startsWith('invoke_')) return target[key];
      target[key] = (index, ...args) => {
        const e = exports();
        const stack = e.intro_stack_save();
        try {
          return e.__indirect_function_table.get(index)(...args);
        } catch (error) {
          if (error !== jump) throw error;
          e.intro_stack_restore(stack);
          return key[7] === 'j' ? 0n : 0;
        }
      };
      return target[key];
    },
  });
}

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
