// The intro's page: runs intro.wasm at the VGA's 70.086 frames a second
// against the browser's animation frames, draws its 320 x 400 picture at the
// monitor's 4:3 shape, feeds key events to its keyboard port as XT set-1 scan
// codes and, once Esc has ended it, shows the text it leaves on the screen.
//
// Query parameters for tests and measurements:
//   ?manual   the clock doesn't run; window.intro.step(n) runs n frames
//   ?stop=N   the clock runs, but stops once frame N is on the canvas

// The mode's timing: 25.175 MHz dot clock, 800 dots x 449 lines a frame.
const FRAME_HZ = 25175000 / (800 * 449);
// After a stall (a busy main thread, a hidden tab) the intro catches up by at
// most half a second of frames at once; time lost beyond that is skipped.
const MAX_CATCH_UP = 35;
const WIDTH = 320;
const HEIGHT = 400;
const ROWS = 200; // pixel rows, each shown on two scan lines

// KeyboardEvent.code -> XT set-1 make code. 0xE0xx: an extended key, sent
// with the E0h prefix. Break codes are the make code with bit 7 set.
const SCAN_CODES = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
  Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c,
  Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
  KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a,
  BracketRight: 0x1b, Enter: 0x1c, ControlLeft: 0x1d, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20,
  KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27,
  Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2a, Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d,
  KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34,
  Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, Space: 0x39,
  CapsLock: 0x3a, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41,
  F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47,
  Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4a, Numpad4: 0x4b, Numpad5: 0x4c,
  Numpad6: 0x4d, NumpadAdd: 0x4e, Numpad1: 0x4f, Numpad2: 0x50, Numpad3: 0x51,
  Numpad0: 0x52, NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57, F12: 0x58,
  NumpadEnter: 0xe01c, ControlRight: 0xe01d, NumpadDivide: 0xe035, AltRight: 0xe038,
  Home: 0xe047, ArrowUp: 0xe048, PageUp: 0xe049, ArrowLeft: 0xe04b, ArrowRight: 0xe04d,
  End: 0xe04f, ArrowDown: 0xe050, PageDown: 0xe051, Insert: 0xe052, Delete: 0xe053,
  MetaLeft: 0xe05b, MetaRight: 0xe05c, ContextMenu: 0xe05d,
};
// The two keys whose codes are longer sequences; Pause sends no break code.
const SEQUENCES = {
  PrintScreen: { make: [0xe0, 0x2a, 0xe0, 0x37], brk: [0xe0, 0xb7, 0xe0, 0xaa] },
  Pause: { make: [0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5], brk: [] },
};

function scanBytes(code, released) {
  const seq = SEQUENCES[code];
  if (seq) return released ? seq.brk : seq.make;
  const make = SCAN_CODES[code];
  if (make === undefined) return null;
  const last = released ? (make & 0xff) | 0x80 : make & 0xff;
  return make > 0xff ? [0xe0, last] : [last];
}

// Code page 437 above 7Fh, for the text screen.
const CP437_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

function decodeDosText(bytes) {
  let text = '';
  for (const b of bytes) text += b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80];
  // The console's CR LF line ends become the page's.
  return text.replace(/\r\n/g, '\n');
}

const params = new URLSearchParams(location.search);
const manual = params.has('manual');
const stopAt = params.has('stop') ? Number(params.get('stop')) : Infinity;

const screen = document.getElementById('screen');
const canvas = document.getElementById('frame');
const textScreen = document.getElementById('text');
const ctx = canvas.getContext('2d', { alpha: false });

// Places the monitor: as large as the window allows at 4:3, letterboxed, on
// whole device pixels, with each of the picture's 200 pixel rows (two scan
// lines each) a whole number of device pixels high. Columns can't be whole as
// well at 4:3 but for a height of a multiple of 1200 device pixels; nearest-
// neighbour scaling keeps them sharp anyway.
function layout() {
  const dpr = window.devicePixelRatio || 1;
  const availW = Math.floor(window.innerWidth * dpr);
  const availH = Math.floor(window.innerHeight * dpr);
  const fit = Math.min(availH, Math.floor((availW * 3) / 4));
  const h = fit >= ROWS ? Math.floor(fit / ROWS) * ROWS : fit;
  const w = Math.round((h * 4) / 3);
  const left = Math.floor((availW - w) / 2);
  const top = Math.floor((availH - h) / 2);
  Object.assign(screen.style, {
    left: `${left / dpr}px`, top: `${top / dpr}px`,
    width: `${w / dpr}px`, height: `${h / dpr}px`,
  });
  // 80 columns x 25 rows of the text screen in the same box.
  const probe = document.createElement('canvas').getContext('2d');
  probe.font = `100px ${getComputedStyle(textScreen).fontFamily}`;
  const advance = probe.measureText('M').width / 100 || 0.6;
  textScreen.style.fontSize = `${w / dpr / 80 / advance}px`;
  textScreen.style.lineHeight = `${h / dpr / 25}px`;
}
window.addEventListener('resize', layout);
layout();

function showText(text) {
  textScreen.textContent = text;
  document.body.classList.add('text-mode');
}

let exports;
try {
  const url = new URL('intro.wasm', import.meta.url);
  let result;
  try {
    result = await WebAssembly.instantiateStreaming(fetch(url), {});
  } catch {
    // A server that doesn't label .wasm as application/wasm.
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url.pathname}: ${response.status} ${response.statusText}`);
    result = await WebAssembly.instantiate(await response.arrayBuffer(), {});
  }
  exports = result.instance.exports;
} catch (error) {
  showText(`The intro could not be loaded (${error.message}).\n` +
           'Serve this folder over HTTP, for example: python3 -m http.server');
  throw error;
}

const state = {
  frame: -1,              // number of the frame on the canvas
  turns: 0,               // turns of the intro's frame loop run
  exited: false,
  firstFrameAt: null,     // performance.now() when the first frame was drawn
  message: null,          // the closing message's lines, once exited
};

let image = null;
function draw() {
  const number = exports.web_frame_number();
  if (number < 0 || number === state.frame) return;
  if (image === null) {
    const pixels = new Uint8ClampedArray(exports.memory.buffer, exports.web_frame_rgba(),
                                         WIDTH * HEIGHT * 4);
    image = new ImageData(pixels, WIDTH, HEIGHT);
  }
  ctx.putImageData(image, 0, 0);
  state.frame = number;
  if (state.firstFrameAt === null) state.firstFrameAt = performance.now();
}

function finish() {
  state.exited = true;
  const bytes = new Uint8Array(exports.memory.buffer, exports.web_message(),
                               exports.web_message_length());
  const text = decodeDosText(bytes);
  state.message = text.replace(/\n$/, '').split('\n');
  showText(text);
}

// Key bytes waiting for the frame whose sample they reach, oldest first.
const keyQueue = [];
function deliverKeys(until) {
  while (keyQueue.length > 0 && keyQueue[0].at <= until) {
    for (const b of keyQueue.shift().bytes) exports.web_key(b);
  }
}

function onKey(event) {
  if (state.exited) return;
  const bytes = scanBytes(event.code, event.type === 'keyup');
  if (bytes === null) return;
  keyQueue.push({ at: event.timeStamp, bytes });
  // The intro has the keyboard, but the browser keeps its shortcuts.
  const shortcut = event.ctrlKey || event.metaKey || event.altKey || /^F\d+$/.test(event.code);
  if (!shortcut) event.preventDefault();
}
window.addEventListener('keydown', onKey);
window.addEventListener('keyup', onKey);

// Runs one turn of the intro's loop; false once there is nothing more to run.
function turn(sampleAt) {
  if (state.exited || state.frame >= stopAt) return false;
  deliverKeys(sampleAt);
  exports.web_run(1);
  state.turns = exports.web_turns();
  if (exports.web_frame_number() >= stopAt) draw();
  if (exports.web_exited()) {
    draw();
    finish();
    return false;
  }
  return true;
}

exports.web_start();

// Turn k of the loop is due k frame periods after the clock's origin; keys
// that happened before that moment reach its sample.
let origin = null;
function tick(now) {
  if (origin === null) origin = now;
  let due = Math.floor(((now - origin) * FRAME_HZ) / 1000) - state.turns;
  if (due > MAX_CATCH_UP) {
    origin += ((due - MAX_CATCH_UP) * 1000) / FRAME_HZ;
    due = MAX_CATCH_UP;
  }
  let running = true;
  for (; due > 0 && running; --due) {
    running = turn(origin + ((state.turns + 1) * 1000) / FRAME_HZ);
  }
  if (running) draw();
  if (running && state.frame < stopAt) requestAnimationFrame(tick);
}

window.intro = {
  get frame() { return state.frame; },
  get turns() { return state.turns; },
  get exited() { return state.exited; },
  get firstFrameAt() { return state.firstFrameAt; },
  get message() { return state.message; },
  // ?manual: runs up to n turns at once, with every key so far delivered first.
  step(n) {
    if (!manual) throw new Error('step() needs the page opened with ?manual');
    for (let i = 0; i < n && turn(Infinity); ++i) {}
    draw();
    return state.frame;
  },
};

if (!manual) requestAnimationFrame(tick);
