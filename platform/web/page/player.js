// The intro's player, shared by the intro's page (intro.js) and the maker's
// preview (make.js): runs intro.wasm at the VGA's 70.086 frames a second
// against the browser's animation frames, draws its 320 x 400 picture to a
// canvas, and feeds key events to its keyboard port through the module's own
// key table. What a page shows around it (the text screen, a status line) is
// the page's.

const WIDTH = 320;
const HEIGHT = 400;
// After a stall (a busy main thread, a hidden tab) the intro catches up by at
// most half a second of frames at once; time lost beyond that is skipped.
const MAX_CATCH_UP = 35;

const decoder = new TextDecoder();

// ------------------------------------------------------------ the page's files
//
// The folder form of a page fetches its files from beside it. A one-file
// page (intro.html, maker.html, which platform/web/single.mjs makes) carries
// them inside it instead, each in an element
//   <script type="application/octet-stream" data-asset="NAME" data-encoding="E">
// whose text is the file in base64 (E "base64"), or its gzip form in base64
// (E "gzip base64"), unpacked with the browser's DecompressionStream.

// Why a page could not start, in a person's words: `message` says what
// failed, `kind` which remedy the page offers:
//   old      the browser lacks what the page needs
//   disk     a page of the folder form opened from disk, whose files the
//            browser does not read there
//   missing  a file the server does not have
//   network  the request failed
//   damaged  a file (inside the page or beside it) that does not decode or compile
export class StartError extends Error {
  constructor(kind, message) {
    super(message);
    this.kind = kind;
  }
}

// Whether this is a page in one file that was cut short (single.mjs puts a
// guard at its top that tells), and what it says then.
const pageCut = () => typeof window.pageCut === 'function' && window.pageCut();

// The element carrying the file `name`, or null.
export function embedded(name) {
  for (const element of document.querySelectorAll('script[data-asset]'))
    if (element.dataset.asset === name) return element;
  return null;
}

async function unpack(element) {
  const name = element.dataset.asset;
  const encoding = element.dataset.encoding;
  if (encoding !== 'base64' && encoding !== 'gzip base64')
    throw new StartError('damaged', `${name}, inside this page, is damaged: it is kept in a form this page does not read ("${encoding}").`);
  let bytes;
  try {
    const text = atob(element.textContent);  // the line ends are skipped
    bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  } catch {
    throw new StartError('damaged', `${name}, inside this page, is damaged: its text is not base64.`);
  }
  if (encoding === 'base64') return bytes;
  if (typeof DecompressionStream !== 'function')
    throw new StartError('old', 'This browser is too old for this page: it has no DecompressionStream, ' +
                                'with which the page unpacks what it carries.');
  try {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  } catch (error) {
    throw new StartError('damaged', `${name}, inside this page, is damaged: it does not unpack.`);
  }
}

async function fetchBeside(name) {
  let response;
  try {
    response = await fetch(new URL(name, document.baseURI));
  } catch {
    if (location.protocol === 'file:')
      throw new StartError('disk', `The browser does not let a page opened from disk read ${name}, the file beside it.`);
    throw new StartError('network', `${name} could not be loaded: the connection to the server failed.`);
  }
  if (!response.ok)
    throw new StartError('missing', `${name} could not be loaded: the server answered ` +
                                    `${`${response.status} ${response.statusText}`.trim()}.`);
  return new Uint8Array(await response.arrayBuffer());
}

// The bytes of the page's file `name`: carried inside the page, else fetched
// from beside it. Throws a StartError.
export function assetBytes(name) {
  const element = embedded(name);
  if (element) return unpack(element);
  // A page in one file carries all it loads: one it lacks was cut off.
  if (pageCut()) return Promise.reject(new StartError('damaged', window.pageDamaged));
  return fetchBeside(name);
}

// The exports of the page's WebAssembly module `name` (see assetBytes).
// Throws a StartError.
export async function instantiate(name, imports = {}) {
  if (typeof WebAssembly !== 'object' || WebAssembly === null)
    throw new StartError('old', 'This browser runs no WebAssembly: it is too old, or WebAssembly is switched off in it.');
  const bytes = await assetBytes(name);
  try {
    return (await WebAssembly.instantiate(bytes, imports)).instance.exports;
  } catch (error) {
    const where = embedded(name) ? `${name}, inside this page,` : name;
    console.error(error);
    throw new StartError('damaged', `${where} is damaged: the browser cannot run it.`);
  }
}

// What to do about a StartError of kind `kind`, in the page's own words:
// each page keeps them once, in its elements #remedy-KIND, for its script
// and for the guard that speaks when the script never ran.
export function remedy(kind) {
  return document.getElementById(`remedy-${kind}`)?.textContent.replace(/\s+/g, ' ').trim() ?? '';
}

// Shows why the page could not start in its element #failure: a heading
// (the page's own), #failure-what and #failure-todo; once, the first reason
// given is the one shown.
export function showFailure(what, todo) {
  const box = document.getElementById('failure');
  if (!box || !box.hidden) return;
  // A page cut short says that, whatever failed first.
  if (pageCut()) [what, todo] = [window.pageDamaged, ''];
  document.getElementById('failure-what').textContent = what;
  document.getElementById('failure-todo').textContent = todo;
  box.hidden = false;
  document.documentElement.classList.add('failed');
}

// The window's rule (lib/view's, which the SDL window and the recorder's
// video use), as intro.wasm (`exports`) exports it, for an output of
// `width` x `height` pixels: the 4:3 rectangle x, y, w, h centred in it, and
// sx, sy, the whole multiples of the frame's sharp first step.
export function windowLayout(exports, width, height) {
  const [x, y, w, h, sx, sy] = new Int32Array(exports.memory.buffer, exports.web_layout(width, height), 6);
  return { x, y, w, h, sx, sy };
}

export class Player {
  // `exports`: intro.wasm's. Options: manual (the clock doesn't run; step()
  // runs frames), stopAt (the clock stops once that frame is on the canvas),
  // onExit(text) (the intro has ended; its closing message with LF line
  // ends), onDraw() (a new frame is on the canvas).
  constructor(exports, canvas, { manual = false, stopAt = Infinity, onExit = () => {},
                                 onDraw = () => {} } = {}) {
    this.e = exports;
    this.onDraw = onDraw;
    this.ctx = canvas.getContext('2d', { alpha: false });
    this.manual = manual;
    this.stopAt = stopAt;
    this.onExit = onExit;
    // The mode's frame rate and the keyboard's scan codes come from the
    // module, which has them from the host's VGA model and key table.
    this.hz = exports.web_dot_clock_hz() / exports.web_dots_per_frame();
    this.keys = new Map();  // KeyboardEvent.code -> the module's index of the key
    for (let i = 0; i < exports.web_key_count(); ++i) {
      const at = exports.web_key_name(i);
      if (at !== 0) this.keys.set(this.cString(at), i);
    }
    // An intro module of before made EXEs plays its own resources only.
    this.canLoad = typeof exports.web_load_exe === 'function';
    this.frame = -1;           // number of the frame on the canvas
    this.turns = 0;            // turns of the intro's frame loop run
    this.exited = false;
    this.firstFrameAt = null;  // performance.now() when the first frame was drawn
    this.message = null;       // the closing message's lines, once exited
    this.image = null;
    this.keyQueue = [];        // key events waiting for the frame whose sample they reach
    this.origin = null;        // the clock's time of turn 0
    this.ticking = false;
  }

  cString(at) {
    const bytes = new Uint8Array(this.e.memory.buffer, at);
    return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
  }
  errorText() { return this.cString(this.e.web_error_text()); }

  // The intro's own start-up, then the clock.
  start() {
    this.e.web_start();
    this.schedule();
  }

  // Hands the module an EXE's bytes, bound for the next start: '' or the one
  // line why not.
  load(bytes) {
    const e = this.e;
    if (!this.canLoad) return 'this intro module cannot be handed an EXE';
    const capacity = e.web_exe_capacity();
    new Uint8Array(e.memory.buffer, e.web_exe_buffer(), capacity)
      .set(bytes.subarray(0, capacity));
    return e.web_load_exe(bytes.length) === 0 ? '' : this.errorText();
  }

  // Starts the intro again with the resources bound now: from its start-up,
  // or run ahead to the beginning of page `page` of the text (1 to 4).
  // Returns '' or why it could not (it is then at its start).
  restart(page = 1) {
    const e = this.e;
    let problem = '';
    if (page === 1) e.web_restart();
    else if (e.web_restart_at_page(page) !== 0) problem = `page ${page}: ${this.errorText()}`;
    this.frame = -1;
    this.turns = e.web_turns();
    this.exited = false;
    this.message = null;
    this.keyQueue.length = 0;
    this.origin = null;
    this.schedule();
    return problem;
  }

  draw() {
    const e = this.e;
    const number = e.web_frame_number();
    if (number < 0 || number === this.frame) return;
    if (this.image === null || this.image.data.buffer !== e.memory.buffer) {
      const pixels = new Uint8ClampedArray(e.memory.buffer, e.web_frame_rgba(), WIDTH * HEIGHT * 4);
      this.image = new ImageData(pixels, WIDTH, HEIGHT);
    }
    this.ctx.putImageData(this.image, 0, 0);
    this.frame = number;
    this.onDraw();
    if (this.firstFrameAt === null) this.firstFrameAt = performance.now();
  }

  finish() {
    const e = this.e;
    this.exited = true;
    const bytes = new Uint8Array(e.memory.buffer, e.web_message(), e.web_message_length());
    const text = decodeDosText(bytes);
    this.message = text.replace(/\n$/, '').split('\n');
    this.onExit(text);
  }

  deliverKeys(until) {
    while (this.keyQueue.length > 0 && this.keyQueue[0].at <= until) {
      const { key, released } = this.keyQueue.shift();
      this.e.web_key_event(key, released);
    }
  }

  // Key events on `target` go to the intro's keyboard while it runs; the
  // browser keeps its shortcuts, and the keys named in `browserKeys` (by
  // KeyboardEvent.code) do what they do in the browser as well.
  listenKeys(target, browserKeys = []) {
    const onKey = (event) => {
      if (this.exited) return;
      const key = this.keys.get(event.code);
      if (key === undefined) return;
      this.keyQueue.push({ at: event.timeStamp, key, released: event.type === 'keyup' });
      const shortcut = event.ctrlKey || event.metaKey || event.altKey || /^F\d+$/.test(event.code);
      if (!shortcut && !browserKeys.includes(event.code)) event.preventDefault();
    };
    target.addEventListener('keydown', onKey);
    target.addEventListener('keyup', onKey);
  }

  // Runs one turn of the intro's loop, with the keys that happened before
  // `sampleAt`; false once there is nothing more to run.
  turn(sampleAt) {
    const e = this.e;
    if (this.exited || this.frame >= this.stopAt) return false;
    this.deliverKeys(sampleAt);
    e.web_run(1);
    this.turns = e.web_turns();
    if (e.web_frame_number() >= this.stopAt) this.draw();
    if (e.web_exited()) {
      this.draw();
      this.finish();
      return false;
    }
    return true;
  }

  // ?manual: runs up to n turns at once, with every key so far delivered first.
  step(n) {
    for (let i = 0; i < n && this.turn(Infinity); ++i) {}
    this.draw();
    return this.frame;
  }

  // Turn k of the loop is due k frame periods after the clock's origin; keys
  // that happened before that moment reach its sample.
  tick(now) {
    this.ticking = false;
    if (this.origin === null) this.origin = now - (this.turns * 1000) / this.hz;
    let due = Math.floor(((now - this.origin) * this.hz) / 1000) - this.turns;
    if (due > MAX_CATCH_UP) {
      this.origin += ((due - MAX_CATCH_UP) * 1000) / this.hz;
      due = MAX_CATCH_UP;
    }
    let running = true;
    for (; due > 0 && running; --due)
      running = this.turn(this.origin + ((this.turns + 1) * 1000) / this.hz);
    if (running) this.draw();
    if (running && this.frame < this.stopAt) this.schedule();
  }

  schedule() {
    if (this.manual || this.ticking) return;
    this.ticking = true;
    requestAnimationFrame((now) => this.tick(now));
  }
}

// A job's progress in a person's words: "frame 75 of 2,637, about 40 s left,
// 3.2 MB so far" (`bytes` null: its size is not known until the end),
// `startedAt` the performance.now() it began at.
export function jobProgress({ done, total, startedAt, bytes = null }) {
  const parts = [`frame ${done.toLocaleString('en')} of ${total.toLocaleString('en')}`];
  const left = timeLeft(done, total, startedAt);
  if (left) parts.push(left);
  if (bytes !== null) parts.push(`${byteSize(bytes)} so far`);
  return parts.join(', ');
}

// "about 40 s left" for a job `done` steps into `total` since `startedAt`,
// once it has run a second and 16 steps (before that, '').
export function timeLeft(done, total, startedAt) {
  const spent = (performance.now() - startedAt) / 1000;
  if (done < 16 || spent < 1) return '';
  const left = (spent / done) * (total - done);
  return left < 60 ? `about ${Math.max(1, Math.round(left))} s left`
                   : `about ${Math.round(left / 60)} min left`;
}

// A number of bytes as a person reads it: "940 bytes", "12.5 KB", "3.2 MB".
export function byteSize(bytes) {
  if (bytes < 1000) return `${bytes} bytes`;
  if (bytes < 1e6) return `${(bytes / 1e3).toFixed(1)} KB`;
  return `${(bytes / 1e6).toFixed(1)} MB`;
}

// Code page 437 above 7Fh, for the text the intro leaves on the screen.
const CP437_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

export function decodeDosText(bytes) {
  let text = '';
  for (const b of bytes) text += b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80];
  return text;
}
