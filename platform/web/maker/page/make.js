// The intro maker's page: the editor's DOM, picture decoding, the preview and
// the downloads. What goes into the EXE, every check and every message is
// maker.wasm's, which is intro-make's own library; the page hands it the
// inputs under the names intro-make would be given (pages.txt,
// exit_message.txt, font.txt, the logo's file name) and shows its words.
//
// Query parameter for tests: ?manual stops the preview's clock;
// window.maker.preview.step(n) runs n frames.
import { zipSync } from './fflate.js';
import { Player, instantiate } from './player.js';

// The text grid and the logo's size, from the module (the core's layout
// header) once it is loaded.
let PAGES = 0;
let LINES = 0;
let COLUMNS = 0;
let LOGO_WIDTH = 0;
let LOGO_HEIGHT = 0;
// maker_web.cpp's input fields.
const FIELD = { template: 0, pages: 1, message: 2, font: 3, logo: 4, rgba: 5, panel: 6, text: 7,
                logoName: 8 };
// maker_open's results.
const OPENED = { pages: 0, message: 1, font: 2, picture: 3, rgba: 4, colours: 5 };

const params = new URLSearchParams(location.search);
const manual = params.has('manual');
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const $ = (id) => document.getElementById(id);

async function fetchBytes(name) {
  const response = await fetch(new URL(name, import.meta.url));
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The C and C++ libraries link a few WASI calls; the page gives them no
// system: no files, no arguments, no environment. Writes go to the console.
function wasi(memory) {
  const view = () => new DataView(memory().buffer);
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
      console.warn(`maker.wasm (fd ${fd}): ${text}`);
      view().setUint32(written, total, true);
      return 0;
    },
    environ_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return 0;
    },
    args_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return 0;
    },
    environ_get: () => 0,
    args_get: () => 0,
    proc_exit(code) { throw new Error(`the maker module stopped (exit ${code})`); },
  };
  const ENOSYS = 52;
  return new Proxy(calls, { get: (target, name) => target[name] ?? (() => ENOSYS) });
}

// The maker module, with its buffers and messages as JavaScript values.
class Maker {
  static async load() {
    let exports = null;
    const memory = () => exports.memory;
    exports = await instantiate(new URL('maker.wasm', import.meta.url), { wasi_snapshot_preview1: wasi(memory) });
    exports._initialize();
    [PAGES, LINES, COLUMNS, LOGO_WIDTH, LOGO_HEIGHT] =
      [0, 1, 2, 3, 4].map((which) => exports.maker_layout(which));
    return new Maker(exports);
  }
  constructor(exports) { this.m = exports; }
  bytes(at, size) { return new Uint8Array(this.m.memory.buffer, at, size).slice(); }
  put(bytes) {
    const at = this.m.maker_alloc(bytes.length);
    new Uint8Array(this.m.memory.buffer, at, bytes.length).set(bytes);
    return at;
  }
  text() { return decoder.decode(this.bytes(this.m.maker_text(), this.m.maker_text_size())); }
  // Sets an input (null: the template's is kept); returns a message or ''.
  set(field, bytes) {
    if (bytes === null) return this.m.maker_set(field, 0, 0) ? this.text() : '';
    if (typeof bytes === 'string') bytes = encoder.encode(bytes);
    return this.m.maker_set(field, this.put(bytes), bytes.length) ? this.text() : '';
  }
  check(field) { return this.m.maker_check(field) ? this.text() : ''; }
  sizeRefusal(width, height) { this.m.maker_size_refusal(width, height); return this.text(); }
  glyphOk(code) { return this.m.maker_glyph_ok(code) !== 0; }
  // The made EXE, or a message.
  make() {
    if (this.m.maker_make() !== 0) return { error: this.text() };
    return { exe: this.bytes(this.m.maker_output(), this.m.maker_output_size()),
             figures: this.text() };
  }
  // index.html as the board's web page has it beside INTRO.EXE, or a message.
  webPage(indexHtml) {
    if (this.m.maker_web_page(this.put(indexHtml), indexHtml.length) !== 0)
      return { error: this.text() };
    return { page: this.bytes(this.m.maker_output(), this.m.maker_output_size()) };
  }
  open(bytes, name) {
    const nameBytes = encoder.encode(name);
    const at = this.put(nameBytes);
    const failed = this.m.maker_open(this.put(bytes), bytes.length, at, nameBytes.length);
    this.m.maker_free(at);
    if (failed) return { error: this.text() };
    const result = (i) => this.bytes(this.m.maker_result(i), this.m.maker_result_size(i));
    const [fill, text] = decoder.decode(result(OPENED.colours)).split(' ');
    return {
      pages: pagesFromSource(decoder.decode(result(OPENED.pages))),
      message: decoder.decode(result(OPENED.message)).replace(/\n$/, ''),
      font: decoder.decode(result(OPENED.font)),
      picture: result(OPENED.picture),
      rgba: result(OPENED.rgba),
      fill, text,
    };
  }
}

// The 20 text lines of an editable pages source, as the grid's lines.
function pagesFromSource(source) {
  const header = source.slice(0, source.indexOf('\n|') + 1);
  if (!pagesHeader && /^(;[^\n]*\n)*$/.test(header)) pagesHeader = header;
  const lines = source.split('\n').filter((l) => l.startsWith('|')).map((l) => l.slice(1, -1));
  const pages = [];
  for (let p = 0; p < PAGES; ++p) pages.push(lines.slice(p * LINES, (p + 1) * LINES).join('\n'));
  return pages;
}

// The grid's text as pages.txt, laid out as intro-make extract writes it so
// that a message's line number is the same in the downloaded sources: the
// comment `header`, then the pages' lines between bars, "---" between pages.
// Lines are padded to the width; a page with fewer lines gets blank ones;
// longer lines and extra lines go in as typed, for the converter to refuse.
let pagesHeader = '';
function pagesSource(pages) {
  let source = pagesHeader;
  pages.forEach((text, p) => {
    const lines = text.split('\n');
    while (lines.length < LINES) lines.push('');
    for (const line of lines) source += `|${line.padEnd(COLUMNS)}|\n`;
    if (p < PAGES - 1) source += '---\n';
  });
  return source;
}
// The page a line of pagesSource's text belongs to, extra lines counted.
function pageOfLine(pages, line) {
  let at = pagesHeader.split('\n').length - 1;
  for (let p = 0; p < PAGES; ++p) {
    at += Math.max(LINES, pages[p].split('\n').length) + 1;
    if (line <= at) return p;
  }
  return PAGES - 1;
}

function messageSource(text) {
  return text.endsWith('\n') ? text : `${text}\n`;
}

// ---------------------------------------------------------------- preview

// The real intro module through the intro page's own player, handed each
// made EXE and restarted at a page. Keys reach it while its canvas has the
// focus.
class Preview {
  static async load(canvas) {
    const exports = await instantiate(new URL('intro.wasm', import.meta.url));
    return new Preview(exports, canvas);
  }
  constructor(exports, canvas) {
    this.player = new Player(exports, canvas, { manual, onExit: () => this.showStatus() });
    // Tab still moves on: the preview is one stop of the page, not a trap.
    this.player.listenKeys(canvas, ['Tab']);
    this.canLoad = this.player.canLoad;
    this.restartedAt = undefined;  // the page of the last restart (null: the start)
    this.note = '';
    this.player.start();
  }
  get frame() { return this.player.frame; }
  // Hands the intro `exe` and restarts it at `page` (0-3; null: from the
  // start). Returns a message or ''.
  show(exe, page) {
    if (!this.canLoad) return 'this intro module cannot be handed an EXE: the preview shows the stock intro';
    const error = this.player.load(exe);
    if (error) return `INTRO.EXE: ${error}`;
    this.restartedAt = page;
    // A page the text does not reach leaves it at the start, which is shown then.
    return this.player.restart(page === null ? 1 : page + 1);
  }
  restart() {
    if (this.canLoad) this.player.restart(1);
  }
  // What the last show() could not do, or that the intro has ended.
  showStatus() {
    const text = this.player.exited ? 'The intro has ended (Esc).' : this.note;
    const status = $('preview-status');
    if (status.textContent !== text) status.textContent = text;
  }
  step(n) { return this.player.step(n); }
}

// ---------------------------------------------------------------- editor

const state = {
  pages: [],          // each page's text, lines joined by '\n'
  message: '',
  panel: '', text: '',           // the fields' text
  panelGiven: false, textGiven: false,
  logo: null,         // { name, file, rgba } or { name, iff }; null: the template's
  font: null,         // font.txt when an opened EXE's font is not the template's
  page: 0,            // the page being edited
  errors: {},         // field -> message
  made: null,         // the made EXE, when everything is right
  template: null,     // what the template holds
  lastUpdate: 0,      // milliseconds the last change took to reach the preview
};

let maker;
let preview;
const pageEditors = [];

function setError(key, message) {
  state.errors[key] = message;
  const element = $(`error-${key}`);
  if (element) element.textContent = message;
}

function escapeHtml(text) {
  return text.replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' }[c]));
}

// Marks what the font cannot draw and what passes the width, and shows each
// line's width.
function paintPage(p) {
  const { area, marks, widths } = pageEditors[p];
  const lines = area.value.split('\n');
  marks.innerHTML = lines.map((line) => [...line].map((c, i) => {
    const ok = c.length === 1 && c.charCodeAt(0) < 0x80 && maker.glyphOk(c.charCodeAt(0));
    const shown = escapeHtml(c);
    if (i >= COLUMNS) return `<span class="over">${shown}</span>`;
    return ok ? shown : `<mark title="the font cannot draw this">${shown}</mark>`;
  }).join('')).join('\n');
  marks.scrollLeft = area.scrollLeft;
  widths.innerHTML = lines.map((line, i) => {
    const n = [...line].length;
    const bad = n > COLUMNS || i >= LINES;
    return `<span class="${bad ? 'bad' : ''}">${n}/${COLUMNS}</span>`;
  }).join('\n');
}

function buildPageEditors() {
  const holder = $('pages');
  for (let p = 0; p < PAGES; ++p) {
    const page = document.createElement('div');
    page.className = 'page';
    page.innerHTML = `
      <div class="grid"><div class="marks" aria-hidden="true"></div>
        <textarea id="page-${p + 1}" rows="${LINES}" cols="${COLUMNS}" wrap="off"
          spellcheck="false" autocomplete="off" aria-label="Page ${p + 1}"
          aria-describedby="error-page-${p + 1}"></textarea></div>
      <pre class="widths" aria-label="Line widths"></pre>
      <div class="page-side"><button type="button" id="centre-${p + 1}">Centre line</button></div>`;
    const error = document.createElement('p');
    error.className = 'error';
    error.id = `error-page-${p + 1}`;
    error.setAttribute('role', 'alert');
    holder.append(page, error);
    const area = page.querySelector('textarea');
    const editor = { area, marks: page.querySelector('.marks'),
                     widths: page.querySelector('.widths'), caret: 0 };
    pageEditors.push(editor);
    // The preview restarts at the page taken up, as it does at each change.
    area.addEventListener('focus', () => {
      state.page = p;
      if (state.made && preview.restartedAt !== p) {
        preview.note = preview.show(state.made, p);
        preview.showStatus();
      }
    });
    area.addEventListener('input', () => {
      state.page = p;
      state.pages[p] = area.value;
      paintPage(p);
      update();
    });
    area.addEventListener('scroll', () => { editor.marks.scrollLeft = area.scrollLeft; });
    const remember = () => { editor.caret = area.selectionStart; };
    area.addEventListener('keyup', remember);
    area.addEventListener('click', remember);
    area.addEventListener('blur', remember);
    area.addEventListener('keydown', (event) => {
      // Alt+C centres the line with the caret, without leaving the grid.
      if (event.altKey && event.code === 'KeyC') {
        event.preventDefault();
        remember();
        centre(p);
      }
    });
    page.querySelector('button').addEventListener('click', () => centre(p));
  }
}

// Centres the line the caret was last on (the spaces left over go right).
function centre(p) {
  const { area, caret } = pageEditors[p];
  const lines = area.value.split('\n');
  const index = area.value.slice(0, caret).split('\n').length - 1;
  const text = lines[index].trim();
  const left = Math.max(0, Math.floor((COLUMNS - [...text].length) / 2));
  lines[index] = ' '.repeat(left) + text;
  area.value = lines.join('\n');
  const at = lines.slice(0, index).join('\n').length + (index > 0 ? 1 : 0) + lines[index].length;
  area.setSelectionRange(at, at);
  pageEditors[p].caret = at;
  state.page = p;
  state.pages[p] = area.value;
  paintPage(p);
  update();
}

function fillEditor(sources) {
  state.pages = sources.pages.slice();
  pageEditors.forEach((editor, p) => {
    editor.area.value = state.pages[p];
    paintPage(p);
  });
  state.message = sources.message;
  $('message').value = sources.message;
  state.panel = sources.fill;
  state.text = sources.text;
  state.panelGiven = false;
  state.textGiven = false;
  showColours();
  drawThumb(sources.rgba);
}

function showColours() {
  $('panel-colour').value = state.panel;
  $('text-colour').value = state.text;
  for (const [value, picker] of [[state.panel, 'panel-picker'], [state.text, 'text-picker']])
    if (/^#?[0-9a-fA-F]{6}$/.test(value)) $(picker).value = `#${value.replace('#', '').toLowerCase()}`;
}

function drawThumb(rgba) {
  const ctx = $('logo-thumb').getContext('2d');
  if (!rgba || rgba.length !== LOGO_WIDTH * LOGO_HEIGHT * 4) {
    ctx.clearRect(0, 0, LOGO_WIDTH, LOGO_HEIGHT);
    return;
  }
  ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba), LOGO_WIDTH, LOGO_HEIGHT), 0, 0);
}

// The inputs into the module, each field's own check, and when all pass the
// EXE made and handed to the preview.
function update() {
  const started = performance.now();
  maker.set(FIELD.font, state.font);
  maker.set(FIELD.pages, pagesSource(state.pages));
  maker.set(FIELD.message, messageSource(state.message));
  maker.set(FIELD.panel, state.panelGiven ? state.panel : null);
  maker.set(FIELD.text, state.textGiven ? state.text : null);

  for (let p = 1; p <= PAGES; ++p) setError(`page-${p}`, '');
  const pagesError = maker.check(FIELD.pages);
  if (pagesError) {
    const line = Number(/^pages\.txt:(\d+):/.exec(pagesError)?.[1] ?? 1);
    setError(`page-${pageOfLine(state.pages, line) + 1}`, pagesError);
  }
  setError('message', maker.check(FIELD.message));
  setError('panel', maker.check(FIELD.panel));
  setError('text', maker.check(FIELD.text));
  if (state.logoError !== undefined) setError('logo', state.logoError);

  state.made = null;
  const failing = Object.values(state.errors).some((e) => e);
  if (!failing) {
    const result = maker.make();
    if (result.error) {
      setError(fieldOfMessage(result.error), result.error);
    } else {
      state.made = result.exe;
      $('figures').textContent = result.figures;
      preview.note = preview.show(result.exe, state.page);
      preview.showStatus();
    }
  }
  if (!state.made) $('figures').textContent = '';
  for (const id of ['download-exe', 'download-web', 'download-sources'])
    $(id).disabled = state.made === null;
  state.lastUpdate = performance.now() - started;
}

// Where a message from making the whole EXE belongs, by the name it begins with.
function fieldOfMessage(message) {
  if (message.startsWith('pages.txt:')) {
    const line = Number(/^pages\.txt:(\d+):/.exec(message)?.[1] ?? 1);
    return `page-${pageOfLine(state.pages, line) + 1}`;
  }
  if (message.startsWith('exit_message.txt:')) return 'message';
  if (message.startsWith('--panel-colour:')) return 'panel';
  if (message.startsWith('--text-colour:')) return 'text';
  if (message.startsWith('font.txt:')) return 'open';
  if (state.logo && message.startsWith(`${state.logo.name}:`)) return 'logo';
  if (message.startsWith("the template's picture:")) return 'logo';
  return 'global';
}

// ---------------------------------------------------------------- logo

const isIff = (bytes) => bytes.length >= 4 && decoder.decode(bytes.subarray(0, 4)) === 'FORM';

// Decodes a chosen picture to RGBA as it is in the file: no colour
// management and no premultiplied alpha, so that a PNG gives the pixels
// intro-make's libpng reads. IFF files go to the module as they are.
async function readLogo(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  maker.set(FIELD.logoName, file.name);
  maker.set(FIELD.rgba, null);
  maker.set(FIELD.logo, null);
  if (isIff(bytes)) {
    maker.set(FIELD.logo, bytes);
    const error = maker.check(FIELD.logo);
    if (error) { maker.set(FIELD.logo, null); return { error }; }
    return { logo: { name: file.name, iff: bytes, file: bytes } };
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]),
                                     { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch {
    // What intro-make says of a file that is no picture it reads.
    maker.set(FIELD.logo, bytes);
    const error = maker.check(FIELD.logo);
    maker.set(FIELD.logo, null);
    return { error };
  }
  if (bitmap.width !== LOGO_WIDTH || bitmap.height !== LOGO_HEIGHT) {
    const error = maker.sizeRefusal(bitmap.width, bitmap.height);
    bitmap.close();
    return { error };
  }
  const canvas = new OffscreenCanvas(LOGO_WIDTH, LOGO_HEIGHT);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close();
  const rgba = new Uint8Array(ctx.getImageData(0, 0, LOGO_WIDTH, LOGO_HEIGHT).data.buffer);
  maker.set(FIELD.rgba, rgba);
  return { logo: { name: file.name, file: bytes, rgba } };
}

async function takeLogo(file) {
  const { logo, error } = await readLogo(file);
  $('logo-name').textContent = file.name;
  if (error) {
    state.logoError = error;
    state.logo = null;
    drawThumb(null);
  } else {
    state.logoError = '';
    state.logo = logo;
    drawThumb(logo.rgba ?? null);
  }
  update();
}

function keepTemplateLogo() {
  state.logo = null;
  state.logoError = '';
  maker.set(FIELD.rgba, null);
  maker.set(FIELD.logo, null);
  $('logo-name').textContent = "the template's logo";
  drawThumb(state.template.rgba);
  update();
}

// ---------------------------------------------------------------- files

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

const ZIP_TIME = new Date(1994, 0, 1);

function zip(files) {
  const entries = {};
  for (const [name, data] of Object.entries(files))
    entries[name] = [typeof data === 'string' ? encoder.encode(data) : data, { mtime: ZIP_TIME }];
  return zipSync(entries, { level: 9 });
}

async function downloadWeb() {
  const made = state.made;
  const files = {};
  for (const name of ['index.html', 'intro.js', 'player.js', 'intro.wasm']) files[name] = await fetchBytes(name);
  const { page, error } = maker.webPage(files['index.html']);
  setError('open', error ?? '');
  if (error) return;
  files['index.html'] = page;
  files['INTRO.EXE'] = made;
  download('intro-web.zip', zip(files), 'application/zip');
}

// The logo as intro-make takes it: a PNG or IFF file as chosen, any other
// picture as a PNG of its pixels.
async function logoForSources() {
  const logo = state.logo;
  if (logo.iff || /\.png$/i.test(logo.name)) return [logo.name, logo.file];
  const canvas = new OffscreenCanvas(LOGO_WIDTH, LOGO_HEIGHT);
  canvas.getContext('2d').putImageData(
    new ImageData(new Uint8ClampedArray(logo.rgba), LOGO_WIDTH, LOGO_HEIGHT), 0, 0);
  const blob = await canvas.convertToBlob({ type: 'image/png' });
  return [logo.name.replace(/\.[^.]*$/, '') + '.png', new Uint8Array(await blob.arrayBuffer())];
}

async function downloadSources() {
  const files = {
    'pages.txt': pagesSource(state.pages),
    'exit_message.txt': messageSource(state.message),
  };
  const command = ['intro-make', '-o', 'INTRO.EXE', '--pages', 'pages.txt',
                   '--message', 'exit_message.txt'];
  // The font goes along for a rebuild from resources/; intro-make needs it
  // only when it is not the template's.
  files['font.txt'] = state.font ?? state.template.font;
  if (state.font !== null) command.push('--font', 'font.txt');
  if (state.logo) {
    const [name, bytes] = await logoForSources();
    files[name] = bytes;
    command.push('--logo', name);
  }
  if (state.panelGiven) command.push('--panel-colour', `'${state.panel}'`);
  if (state.textGiven) command.push('--text-colour', `'${state.text}'`);
  files['README.txt'] =
    'The sources of this INTRO.EXE. To make it again from them:\n\n' +
    `  ${command.join(' ')}\n\n` +
    'or open the EXE in the maker page (make.html) to go on editing.\n';
  download('intro-sources.zip', zip(files), 'application/zip');
}

// Loads a made INTRO.EXE's resources into the editor.
async function openExe(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const opened = maker.open(bytes, file.name);
  setError('open', opened.error ?? '');
  if (opened.error) return;
  state.font = opened.font === state.template.font ? null : opened.font;
  const samePicture = opened.picture.length === state.template.picture.length &&
                      opened.picture.every((b, i) => b === state.template.picture[i]);
  maker.set(FIELD.rgba, null);
  maker.set(FIELD.logo, null);
  state.logoError = '';
  if (samePicture) {
    state.logo = null;
    $('logo-name').textContent = "the template's logo";
  } else {
    // The stored picture, kept byte for byte with its own panel colours.
    state.logo = { name: 'logo.iff', iff: opened.picture, file: opened.picture };
    maker.set(FIELD.logoName, 'logo.iff');
    maker.set(FIELD.logo, opened.picture);
    $('logo-name').textContent = `the logo of ${file.name}`;
  }
  fillEditor(opened);
  update();
}

// ---------------------------------------------------------------- start

function wire() {
  $('message').addEventListener('input', (event) => {
    state.message = event.target.value;
    update();
  });
  for (const [key, field, picker] of [['panel', 'panel-colour', 'panel-picker'],
                                      ['text', 'text-colour', 'text-picker']]) {
    $(field).addEventListener('input', (event) => {
      state[key] = event.target.value;
      state[`${key}Given`] = true;
      showColours();
      update();
    });
    $(picker).addEventListener('input', (event) => {
      state[key] = event.target.value.toUpperCase();
      state[`${key}Given`] = true;
      showColours();
      update();
    });
  }
  $('logo-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) takeLogo(file);
    event.target.value = '';
  });
  $('logo-reset').addEventListener('click', keepTemplateLogo);
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) takeLogo(file);
  });
  $('open-exe').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) openExe(file);
    event.target.value = '';
  });
  $('download-exe').addEventListener('click', () => download('INTRO.EXE', state.made, 'application/octet-stream'));
  $('download-web').addEventListener('click', downloadWeb);
  $('download-sources').addEventListener('click', downloadSources);
  $('run-start').addEventListener('click', () => {
    if (state.made) preview.note = preview.show(state.made, null);
    else preview.restart();
    preview.showStatus();
  });
}

async function start() {
  try {
    [maker, preview] = await Promise.all([Maker.load(), Preview.load($('frame'))]);
    const template = await fetchBytes('template.exe');
    const error = maker.set(FIELD.template, template);
    if (error) throw new Error(error);
    const opened = maker.open(template, 'template.exe');
    if (opened.error) throw new Error(opened.error);
    state.template = opened;
  } catch (error) {
    setError('global', `The maker could not start (${error.message}). ` +
                       'Serve this folder over HTTP, for example: python3 -m http.server');
    throw error;
  }
  buildPageEditors();
  wire();
  fillEditor(state.template);
  $('logo-name').textContent = "the template's logo";
  update();
}

const ready = start();

window.maker = {
  ready,
  state,
  get made() { return state.made; },
  get preview() { return preview; },
  update,
};
