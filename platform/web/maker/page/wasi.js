// The WASI calls the maker's C and C++ libraries link, for every module
// built for wasm32-wasi (maker.wasm, maker-pictures.wasm, media.wasm), on the
// page and in its workers alike: no system, no files, no arguments, no
// environment. What a module writes goes to the console, under its name.
const decoder = new TextDecoder();

const ENOSYS = 52;
const EBADF = 8;

// The imports of wasi_snapshot_preview1 for the module `name`, whose memory
// `memory()` gives once it is instantiated.
export function wasi(name, memory) {
  const view = () => new DataView(memory().buffer);
  const noStrings = (count, size) => {
    view().setUint32(count, 0, true);
    view().setUint32(size, 0, true);
    return 0;
  };
  const calls = {
    fd_write(fd, iovs, count, written) {
      let total = 0;
      let text = '';
      for (let i = 0; i < count; ++i) {
        const at = view().getUint32(iovs + i * 8, true);
        const length = view().getUint32(iovs + i * 8 + 4, true);
        text += decoder.decode(new Uint8Array(memory().buffer, at, length));
        total += length;
      }
      console.warn(`${name} (fd ${fd}): ${text}`);
      view().setUint32(written, total, true);
      return 0;
    },
    environ_sizes_get: noStrings,
    args_sizes_get: noStrings,
    environ_get: () => 0,
    args_get: () => 0,
    // No folders are open to it (EBADF ends the C library's search for them).
    fd_prestat_get: () => EBADF,
    proc_exit(code) { throw new Error(`${name} stopped (exit ${code})`); },
  };
  return new Proxy(calls, { get: (target, key) => target[key] ?? (() => ENOSYS) });
}

// setjmp and longjmp, which libpng and libjpeg report errors by: the module
// is compiled with clang's Emscripten-style lowering of them (see
// platform/web/maker/sjlj/setjmp.h). Each call that may longjmp, from a
// function that set a jump, comes here as invoke_SIGNATURE(function, args):
// the function is called from the module's table, and a longjmp out of it
// (intro_throw_longjmp, once the module has noted the jump) is caught, the
// module's stack pointer put back, and the module goes on to its setjmp.
export function longjmps(exports) {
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
