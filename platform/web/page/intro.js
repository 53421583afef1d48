// The intro's page: runs intro.wasm at the VGA's 70.086 frames a second
// against the browser's animation frames, draws its 320 x 400 picture at the
// monitor's 4:3 shape, feeds key events to its keyboard port as XT set-1 scan
// codes and, once Esc has ended it, shows the text it leaves on the screen.
//
// What it plays: the resources built into the module, or those of a made
// INTRO.EXE, read by the module through the EXE's resource table:
//   ?exe=NAME  a file beside the page (a plain name: no folder, "..", or scheme)
//   data-exe   on <html>, the same, written there by intro-make --web
//   a file dropped on the page, which then starts again with it
// A file that is not one of ours gets its one line at the foot of the page.
//
// Query parameters for tests and measurements:
//   ?manual   the clock doesn't run; window.intro.step(n) runs n frames
//   ?stop=N   the clock runs, but stops once frame N is on the canvas

// After a stall (a busy main thread, a hidden tab) the intro catches up by at
// most half a second of frames at once; time lost beyond that is skipped.
const MAX_CATCH_UP = 35;
const WIDTH = 320;
const HEIGHT = 400;
const ROWS = 200; // pixel rows, each shown on two scan lines

// Code page 437 above 7Fh, for the text screen.
const CP437_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

function decodeDosText(bytes) {
  let text = '';
  for (const b of bytes) text += b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80];
  return text;
}

const params = new URLSearchParams(location.search);
const manual = params.has('manual');
const stopAt = params.has('stop') ? Number(params.get('stop')) : Infinity;

const screen = document.getElementById('screen');
const errorLine = document.getElementById('error');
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

function showError(text) {
  errorLine.textContent = text;
  errorLine.hidden = text === '';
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

// The mode's frame rate and the keyboard's scan codes come from the module,
// which has them from the host's VGA model and key table.
const FRAME_HZ = exports.web_dot_clock_hz() / exports.web_dots_per_frame();

// KeyboardEvent.code -> the module's index of the key.
const KEYS = new Map();
for (let i = 0; i < exports.web_key_count(); ++i) {
  const at = exports.web_key_name(i);
  if (at === 0) continue;
  const bytes = new Uint8Array(exports.memory.buffer, at);
  KEYS.set(String.fromCharCode(...bytes.subarray(0, bytes.indexOf(0))), i);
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

// Key events waiting for the frame whose sample they reach, oldest first.
const keyQueue = [];
function deliverKeys(until) {
  while (keyQueue.length > 0 && keyQueue[0].at <= until) {
    const { key, released } = keyQueue.shift();
    exports.web_key_event(key, released);
  }
}

function onKey(event) {
  if (state.exited) return;
  const key = KEYS.get(event.code);
  if (key === undefined) return;
  keyQueue.push({ at: event.timeStamp, key, released: event.type === 'keyup' });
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

// Turn k of the loop is due k frame periods after the clock's origin; keys
// that happened before that moment reach its sample.
let origin = null;
let ticking = false;
function tick(now) {
  ticking = false;
  if (origin === null) origin = now - (state.turns * 1000) / FRAME_HZ;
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
  if (running && state.frame < stopAt) schedule();
}

function schedule() {
  if (manual || ticking) return;
  ticking = true;
  requestAnimationFrame(tick);
}

// Starts the intro again with the resources bound now: from its start-up, or
// run ahead to the beginning of page `page` of the text (1 to 4).
function restart(page = 1) {
  const code = page === 1 ? (exports.web_restart(), 0) : exports.web_restart_at_page(page);
  if (code !== 0) throw new Error(`page ${page}: ${cString(exports.web_error_text())}`);
  Object.assign(state, { frame: -1, turns: exports.web_turns(), exited: false, message: null });
  keyQueue.length = 0;
  origin = null;
  document.body.classList.remove('text-mode');
  schedule();
}

function cString(at) {
  const bytes = new Uint8Array(exports.memory.buffer, at);
  return String.fromCharCode(...bytes.subarray(0, bytes.indexOf(0)));
}

// Hands an EXE's bytes to the module, which binds its resources for the next
// start; the one line why not, prefixed by `name`, or ''.
function loadExe(bytes, name) {
  const capacity = exports.web_exe_capacity();
  new Uint8Array(exports.memory.buffer, exports.web_exe_buffer(), capacity)
    .set(bytes.subarray(0, capacity));
  if (exports.web_load_exe(bytes.length) === 0) return '';
  return `${name}: ${cString(exports.web_error_text())}`;
}

// A file beside the page, by a plain name only: nothing from another folder
// or another site.
async function fetchExe(name) {
  if (name === '' || /[/\\:?#%]/.test(name) || name.includes('..'))
    return { error: `${name}: only a file beside this page can be played (a plain name)` };
  try {
    const response = await fetch(new URL(name, location.href));
    if (!response.ok) return { error: `${name}: ${response.status} ${response.statusText}`.trim() };
    return { bytes: new Uint8Array(await response.arrayBuffer()) };
  } catch (error) {
    return { error: `${name}: ${error.message}` };
  }
}

// What to play first: ?exe=, else what intro-make wrote into the page, else
// the resources built in. A refused file leaves the intro unstarted.
const exeName = params.has('exe') ? params.get('exe') : document.documentElement.dataset.exe;
let startError = '';
if (exeName !== undefined) {
  const fetched = await fetchExe(exeName);
  startError = fetched.error ?? loadExe(fetched.bytes, exeName);
}
showError(startError);
if (startError === '') exports.web_start();

// A dropped file: played from its start if it is one of ours; otherwise its
// line shows and what played goes on.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', async (event) => {
  event.preventDefault();
  const file = event.dataTransfer?.files?.[0];
  if (!file) return;
  const error = loadExe(new Uint8Array(await file.arrayBuffer()), file.name);
  showError(error);
  if (error === '') restart();
});

window.intro = {
  get frame() { return state.frame; },
  get turns() { return state.turns; },
  get exited() { return state.exited; },
  get firstFrameAt() { return state.firstFrameAt; },
  get message() { return state.message; },
  get error() { return errorLine.hidden ? '' : errorLine.textContent; },
  restart,
  // An EXE's bytes: bound and started from the beginning, or the one line why not.
  play(bytes, name = 'INTRO.EXE') {
    const error = loadExe(bytes, name);
    showError(error);
    if (error === '') restart();
    return error;
  },
  // ?manual: runs up to n turns at once, with every key so far delivered first.
  step(n) {
    if (!manual) throw new Error('step() needs the page opened with ?manual');
    for (let i = 0; i < n && turn(Infinity); ++i) {}
    draw();
    return state.frame;
  },
};

if (startError === '') schedule();
