// The intro maker's page: the editor's DOM, picture decoding, the preview,
// undo, the draft kept in the browser and the downloads. What goes into the
// EXE, every check and every message is the maker module's, which is
// intro-make's own library (maker.wasm, and maker-pictures.wasm in its place
// once a picture is given: modules.js); the page hands it the inputs under
// the names intro-make would be given (pages.txt, exit_message.txt,
// font.txt, the logo's file name) and shows its words.
//
// The folder form (make.html and its files) fetches what it loads from beside
// the page, each module when it is first needed; maker.html, the maker in one
// file, carries it all inside it (player.js: assetBytes). A maker that cannot
// start says why in the page.
//
// Query parameter for tests: ?manual stops the preview's clock;
// window.maker.preview.step(n) runs n frames.
import { zipSync } from './fflate.js';
import { Player, StartError, assetBytes, instantiate, remedy, showFailure } from './player.js';
import { History } from './history.js';
import { Drafts, docText, newId, unreadable } from './drafts.js';
import { FIRST_CODE, GLYPHS, GlyphEditor, fontText, parseFont } from './glyphs.js';
import { MediaDownloads } from './media.js';
import { PICTURE_MODULE, TEXT_MODULE, loadMakerModule, needsPictures } from './modules.js';
import { clock, fieldWords, quoteHidden, size, storageTrouble, when } from './words.js';

// The text grid and the logo's size, from the module (the core's layout
// header) once it is loaded, and the largest file intro-make reads.
let PAGES = 0;
let LINES = 0;
let COLUMNS = 0;
let LOGO_WIDTH = 0;
let LOGO_HEIGHT = 0;
let INPUT = { limit: 0, refusal: '' };
// maker_web.cpp's input fields and maker_open's results, by name, from the
// module's own description of them once it is loaded.
let FIELD = null;
let OPENED = null;

const params = new URLSearchParams(location.search);
const manual = params.has('manual');
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const $ = (id) => document.getElementById(id);

// From here on the page says itself why it cannot start (make.html's script
// speaks for a script that never ran).
window.pageRunning = true;

// The maker module (modules.js), with its buffers and messages as
// JavaScript values; `pictures` whether it reads PNG, GIF and JPEG files.
class Maker {
  static async load(name) {
    const exports = await loadMakerModule(name);
    const maker = new Maker(exports);
    exports.maker_describe();
    const { pictures, field, opened, layout, input } = JSON.parse(maker.text());
    maker.pictures = pictures;
    [FIELD, OPENED, INPUT] = [field, opened, input];
    ({ pages: PAGES, lines: LINES, columns: COLUMNS, logoWidth: LOGO_WIDTH,
       logoHeight: LOGO_HEIGHT } = layout);
    return maker;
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
  glyphOk(code) { return this.m.maker_glyph_ok(code) !== 0; }
  // The pixels of the logo set, as RGBA, as the intro is given them before
  // an ordinary picture is reduced (null if it has none or is refused).
  logoRgba() {
    this.m.maker_logo_rgba();
    const size = this.m.maker_output_size();
    return size === 0 ? null : this.bytes(this.m.maker_output(), size);
  }
  // The font set (or the template's) as font.txt in intro-make extract's
  // form, or a message.
  fontSource() {
    if (this.m.maker_font_source() !== 0) return { error: this.text() };
    return { text: decoder.decode(this.bytes(this.m.maker_output(), this.m.maker_output_size())) };
  }
  // The made EXE with intro-make's figures and its warning ('' if none), or
  // a message.
  make() {
    if (this.m.maker_make() !== 0) return { error: this.text() };
    const [figures, ...warning] = this.text().split('\n');
    return { exe: this.bytes(this.m.maker_output(), this.m.maker_output_size()),
             figures, warning: warning.join('\n') };
  }
  // What fitting the last made EXE's picture did, in intro-make's words ('':
  // nothing), and that picture's pixels as RGBA.
  fitNote() { return this.m.maker_fit_note() ? this.text() : ''; }
  madeRgba() {
    this.m.maker_made_rgba();
    const size = this.m.maker_output_size();
    return size === 0 ? null : this.bytes(this.m.maker_output(), size);
  }
  // index.html as the board's web page has it beside INTRO.EXE, or a message.
  webPage(indexHtml) {
    if (this.m.maker_web_page(this.put(indexHtml), indexHtml.length) !== 0)
      return { error: this.text() };
    return { page: this.bytes(this.m.maker_output(), this.m.maker_output_size()) };
  }
  // The one-file page intro.html carrying `exe`, as intro-make --html
  // writes it, or a message.
  htmlPage(introHtml, exe) {
    if (this.m.maker_html_page(this.put(introHtml), introHtml.length, this.put(exe), exe.length) !== 0)
      return { error: this.text() };
    return { page: this.bytes(this.m.maker_output(), this.m.maker_output_size()) };
  }
  // The file-area ZIP of the EXE made last, as intro-make --zip writes it
  // (its FILE_ID.DIZ made from the pages), or a message.
  zip() {
    if (this.m.maker_zip(0, 0) !== 0) return { error: this.text() };
    return { zip: this.bytes(this.m.maker_output(), this.m.maker_output_size()) };
  }
  // The board's ANSI advert of the EXE made last, as intro-make --ansi
  // writes it, dated today, or a message.
  ansi() {
    const d = new Date();
    const date = d.getUTCFullYear() * 10000 + (d.getUTCMonth() + 1) * 100 + d.getUTCDate();
    if (this.m.maker_ansi(date) !== 0) return { error: this.text() };
    return { ansi: this.bytes(this.m.maker_output(), this.m.maker_output_size()) };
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
// The page (from 0) and the line in it (from 1) of a line of pagesSource's
// text, extra lines counted; a separator's line is the page's last.
function placeOfLine(pages, line) {
  let at = pagesHeader.split('\n').length - 1;
  for (let p = 0; p < PAGES; ++p) {
    const lines = Math.max(LINES, pages[p].split('\n').length);
    if (line <= at + lines + 1) return { page: p, line: Math.max(1, Math.min(line - at, lines)) };
    at += lines + 1;
  }
  return { page: PAGES - 1, line: Math.max(1, line - at) };
}

// A pages.txt message in the page's words: "page 2, line 3: ..." for
// "pages.txt:9: ...". Returns the page it belongs to and the words.
function pagesMessage(pages, message) {
  const found = /^pages\.txt:(\d+): /.exec(message);
  if (!found) return { page: 0, text: quoteHidden(message) };
  const { page, line } = placeOfLine(pages, Number(found[1]));
  return { page, text: quoteHidden(`page ${page + 1}, line ${line}: ${message.slice(found[0].length)}`) };
}

// What a page keeps of what is typed or pasted: the panel shows 5 lines of
// 39 characters, and a page keeps some more for the converter to refuse
// with its reasons, but not a pasted book. The closing message (4 lines of
// 79) keeps as much.
const KEPT_LINES = 20;
const KEPT_COLUMNS = 200;
// A paste longer than this is cut before it reaches the field, so that the
// browser never lays out a pasted book in it.
const KEPT_PASTE = KEPT_LINES * (KEPT_COLUMNS + 1);
function keptOfPage(text) {
  // The lines past what is kept are never split apart, however many.
  let end = -1;
  for (let n = 0; n < KEPT_LINES && end < text.length; ++n) {
    end = text.indexOf('\n', end + 1);
    if (end < 0) end = text.length;
  }
  let lines = text.slice(0, end).split('\n');
  let cut = end < text.length;
  lines = lines.map((line) => {
    if (line.length <= KEPT_COLUMNS) return line;
    const chars = [...line];
    if (chars.length <= KEPT_COLUMNS) return line;
    cut = true;
    return chars.slice(0, KEPT_COLUMNS).join('');
  });
  return cut ? lines.join('\n') : text;
}

// What is pasted into `area`: a paste longer than anything kept goes in cut
// as a page is, and the field's input handler cuts it the rest of the way.
function boundPaste(area) {
  area.addEventListener('paste', (event) => {
    const text = event.clipboardData?.getData('text/plain') ?? '';
    if (text.length <= KEPT_PASTE) return;
    event.preventDefault();
    area.setRangeText(keptOfPage(text), area.selectionStart, area.selectionEnd, 'end');
    area.cutByPaste = true;  // for the input handler's note
    area.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
  });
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
    const exports = await instantiate('intro.wasm');
    return new Preview(exports, canvas);
  }
  constructor(exports, canvas) {
    this.player = new Player(exports, canvas, { manual, onExit: () => this.showStatus() });
    // Tab still moves on: the preview is one stop of the page, not a trap.
    this.player.listenKeys(canvas, ['Tab']);
    this.canLoad = this.player.canLoad;
    this.restartedAt = undefined;  // the page of the last restart (null: the start)
    this.note = '';
    this.stale = false;  // whether it plays an intro made before the fields' errors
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
  // What the last show() could not do, that the intro has ended, or that
  // it is out of date.
  showStatus() {
    let text = this.player.exited ? 'The intro has ended (Esc).' : this.note;
    if (this.stale)
      text = `Out of date: the preview plays the intro as it was before the error ${
        text ? `(${text}) ` : ''}in the editor; it catches up once that is put right.`;
    const status = $('preview-status');
    if (status.textContent !== text) status.textContent = text;
    $('preview').classList.toggle('stale', this.stale);
  }
  step(n) { return this.player.step(n); }
}

// ---------------------------------------------------------------- document

// What the editor holds, as undo and the draft keep it: never changed in
// place, each change makes a new one.
//   pages      each page's text, lines joined by '\n'
//   message    the closing message
//   panel, text             the colour fields' text
//   panelGiven, textGiven   whether they were given (else the picture's own)
//   font       font.txt, in intro-make extract's form (null: the template's)
//   logo       null (the template's), or { id, name, label, kind: 'picture'
//              or 'iff', type, file: the bytes given, rgba: its pixels when known }
//   refused    why the last logo given was refused ('' or absent: none); the
//              logo before it stays, and undo takes the refusal back

const state = {
  doc: null,
  page: 0,            // the page being edited
  errors: {},         // field -> message
  logosGiven: 0,      // logo files read so far, taken or refused
  fontRefusal: '',    // why the last font.txt opened was refused
  made: null,         // the made EXE, when everything is right
  template: null,     // what the template holds
  lastUpdate: 0,      // milliseconds the last change took to reach the preview
  glyphOk: new Uint8Array(128),  // by code, whether the font draws it
};

let maker;
let media = null;
let preview;
let history;
let glyphs;
const pageEditors = [];

function templateDoc() {
  const t = state.template;
  return { pages: t.pages.slice(), message: t.message, panel: t.fill, text: t.text,
           panelGiven: false, textGiven: false, font: null, logo: null };
}

// The editor's document is `doc` from now on: the fields show it, the module
// has it, the preview plays it and the draft keeps it. `key` and `window`
// say which changes make one step of undo (History.change).
function change(doc, key = null, window = undefined) {
  history.change(doc, key, window);
  take(doc);
}

function take(doc) {
  state.doc = doc;
  show(doc);
  update();
  keepDraft();
  showHistory();
}

function undo() {
  const doc = history.undo();
  if (doc) take(doc);
}

function redo() {
  const doc = history.redo();
  if (doc) take(doc);
}

function showHistory() {
  $('undo').disabled = !history.canUndo;
  $('redo').disabled = !history.canRedo;
}

// Sets a field's value unless it has it already, so that a field being typed
// in keeps its caret; one whose value an undo changes gets the caret where
// the change was.
function setValue(element, value) {
  if (element.value === value) return;
  const old = element.value;
  element.value = value;
  if (document.activeElement === element && typeof element.setSelectionRange === 'function') {
    let at = 0;
    while (at < old.length && at < value.length && old[at] === value[at]) ++at;
    element.setSelectionRange(at, at);
  }
}

let shownFont;
let shownLogo;
function show(doc) {
  pageEditors.forEach((editor, p) => {
    if (editor.area.value !== doc.pages[p]) {
      setValue(editor.area, doc.pages[p]);
      editor.painted = null;
    }
  });
  setValue($('message'), doc.message);
  showColours(doc);
  if (doc.font !== shownFont) {
    shownFont = doc.font;
    glyphs.show(parseFont(doc.font ?? state.template.font) ?? new Uint8Array(GLYPHS * 8));
  }
  $('logo-fit-mode').value = doc.fit ?? 'cover';
  $('logo-crop').value = String(doc.crop ?? 50);
  $('logo-crop').disabled = (doc.fit ?? 'cover') !== 'cover';
  if (doc.logo !== shownLogo) {
    shownLogo = doc.logo;
    $('logo-name').textContent = doc.logo ? doc.logo.label : "the template's logo";
    drawThumb(doc.logo ? doc.logo.rgba : state.template.rgba);
  }
}

function showColours(doc) {
  setValue($('panel-colour'), doc.panel);
  setValue($('text-colour'), doc.text);
  for (const [value, picker] of [[doc.panel, 'panel-picker'], [doc.text, 'text-picker']])
    if (/^#?[0-9a-fA-F]{6}$/.test(value)) $(picker).value = `#${value.replace('#', '').toLowerCase()}`;
}

// What fitting the logo into the EXE did: the note, and the picture as the
// module was given it beside the one the EXE stores. Redrawn only when the
// logo or the note changes (a keystroke changes neither).
let shownFit = { logo: undefined, note: '' };
function showFit(logo, note) {
  if (shownFit.logo === logo && shownFit.note === note) return;
  shownFit = { logo, note };
  $('logo-fit').hidden = note === '';
  $('logo-note').textContent = note;
  if (note === '') return;
  drawPicture('fit-before', maker.logoRgba());
  drawPicture('fit-after', maker.madeRgba());
}

function drawThumb(rgba) {
  drawPicture('logo-thumb', rgba);
}

function drawPicture(id, rgba) {
  const ctx = $(id).getContext('2d');
  if (!rgba || rgba.length !== LOGO_WIDTH * LOGO_HEIGHT * 4) {
    ctx.clearRect(0, 0, LOGO_WIDTH, LOGO_HEIGHT);
    return;
  }
  ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba), LOGO_WIDTH, LOGO_HEIGHT), 0, 0);
}

// ---------------------------------------------------------------- the module

// The picture module in place of the text module the page starts with, once
// a picture is given (modules.js): handed the template, and every input
// bound to it anew. Throws a StartError when it cannot be loaded.
let templateFile = null;
async function usePictures() {
  if (maker.pictures) return;
  const pictures = await Maker.load(PICTURE_MODULE);
  if (maker.pictures) return;  // another call took it meanwhile
  const refused = pictures.set(FIELD.template, templateFile);
  if (refused) throw new StartError('damaged', `${PICTURE_MODULE}: ${refused}`);
  maker = pictures;
  boundLogo = undefined;
  boundFont = undefined;
}

// The picture module fetched while a picture is on its way (dragged over the
// page, its file being chosen), so that it is there when the picture is.
function preparePictures() {
  if (!maker.pictures) loadMakerModule(PICTURE_MODULE).catch(() => {});
}

// The logo the module has: set only when the document's changes.
let boundLogo;
function bindLogo(logo) {
  if (logo === boundLogo) return;
  boundLogo = logo;
  maker.set(FIELD.logoName, logo ? logo.name : null);
  maker.set(FIELD.logo, logo ? logo.file : null);
}

let boundFont;
function bindFont(font) {
  if (font === boundFont) return false;
  boundFont = font;
  maker.set(FIELD.font, font);
  for (let code = 0; code < 128; ++code) state.glyphOk[code] = maker.glyphOk(code) ? 1 : 0;
  return true;
}

const CHECKED = /^(page-\d+|message|panel|text)$/;

// Shows a message beside its field, in the page's words.
function setError(key, message) {
  message = fieldWords(message);
  state.errors[key] = message;
  const element = $(`error-${key}`);
  if (element && element.textContent !== message) element.textContent = message;
}

// The inputs into the module, each field's own check, and when all pass the
// EXE made and handed to the preview, restarted at the page being edited.
function update() {
  const doc = state.doc;
  bindLogo(doc.logo);
  if (bindFont(doc.font)) pageEditors.forEach((editor) => { editor.painted = null; });
  pageEditors.forEach((editor, p) => paintPage(p));
  maker.set(FIELD.pages, pagesSource(doc.pages));
  maker.set(FIELD.message, messageSource(doc.message));
  maker.set(FIELD.panel, doc.panelGiven ? doc.panel : null);
  maker.set(FIELD.text, doc.textGiven ? doc.text : null);
  maker.set(FIELD.fit, doc.fit ?? 'cover');
  maker.set(FIELD.crop, String(doc.crop ?? 50));

  for (let p = 1; p <= PAGES; ++p) setError(`page-${p}`, '');
  const pagesError = maker.check(FIELD.pages);
  if (pagesError) {
    const { page, text } = pagesMessage(doc.pages, pagesError);
    setError(`page-${page + 1}`, text);
  }
  setError('message', maker.check(FIELD.message));
  setError('panel', maker.check(FIELD.panel));
  setError('text', maker.check(FIELD.text));
  setError('logo', doc.refused ?? '');
  setError('font', state.fontRefusal);
  adviseGlyphs();

  state.made = null;
  // The fields' own checks; a file refused for opening or a font file
  // refused for the glyph editor leaves the document as it was.
  const failing = Object.entries(state.errors).some(([key, e]) => e && CHECKED.test(key));
  if (!failing) {
    const result = maker.make();
    if (result.error) {
      const field = fieldOfMessage(result.error);
      setError(field, field.startsWith('page-') ? pagesMessage(doc.pages, result.error).text
                                                 : result.error);
    } else {
      state.made = result.exe;
      $('figures').textContent = result.figures;
      $('warning-colours').textContent = result.warning;
      preview.note = preview.show(result.exe, state.page);
      preview.showStatus();
    }
  }
  if (!state.made) $('figures').textContent = $('warning-colours').textContent = '';
  // The preview goes on with the last intro made; it says that it is behind.
  if (preview.stale !== (state.made === null)) {
    preview.stale = state.made === null;
    preview.showStatus();
  }
  showFit(doc.logo, state.made ? maker.fitNote() : '');
  for (const id of ['download-exe', 'download-web', 'download-web-zip', 'download-sources',
                    'download-ansi'])
    $(id).disabled = state.made === null;
  media?.enable(state.made !== null);
}

// Where a message from making the whole EXE belongs, by the name it begins with.
function fieldOfMessage(message) {
  if (message.startsWith('pages.txt:')) return `page-${pagesMessage(state.doc.pages, message).page + 1}`;
  if (message.startsWith('exit_message.txt:')) return 'message';
  if (message.startsWith('--panel-colour:')) return 'panel';
  if (message.startsWith('--text-colour:')) return 'text';
  if (message.startsWith('font.txt:')) return 'font';
  if (state.doc.logo && message.startsWith(`${state.doc.logo.name}:`)) return 'logo';
  if (message.startsWith("the template's picture:")) return 'logo';
  return 'global';
}

// ---------------------------------------------------------------- pages

const drawable = (c) => c.length === 1 && c.charCodeAt(0) < 0x80 && state.glyphOk[c.charCodeAt(0)] === 1;

// Marks what the font cannot draw and, as one stretch a line, what passes
// the width, and shows each line's width.
function paintPage(p) {
  const editor = pageEditors[p];
  const { area, marks, widths } = editor;
  if (editor.painted === area.value) return;
  editor.painted = area.value;
  const lines = area.value.split('\n');
  // Text nodes, not HTML: the HTML parser drops a NUL, and the marks after
  // it would stand a character off the text they mark.
  const shown = [];
  let run = '';
  const element = (tag, text, attributes) => {
    if (run) shown.push(run);
    run = '';
    const e = document.createElement(tag);
    Object.assign(e, attributes);
    e.textContent = text;
    shown.push(e);
  };
  lines.forEach((line, i) => {
    if (i > 0) run += '\n';
    const chars = [...line];
    for (const c of chars.slice(0, COLUMNS)) {
      if (drawable(c)) run += c;
      else element('mark', c, { title: 'the font cannot draw this' });
    }
    if (chars.length > COLUMNS) element('span', chars.slice(COLUMNS).join(''), { className: 'over' });
  });
  if (run) shown.push(run);
  marks.replaceChildren(...shown);
  scrollWith(editor);
  widths.innerHTML = lines.map((line, i) => {
    const n = [...line].length;
    const bad = n > COLUMNS || i >= LINES;
    return `<span class="${bad ? 'bad' : ''}">${n}/${COLUMNS}</span>`;
  }).join('\n');
}

// The marks and the widths follow the grid's scrolling.
function scrollWith({ area, marks, widths }) {
  marks.scrollLeft = area.scrollLeft;
  marks.scrollTop = area.scrollTop;
  widths.scrollTop = area.scrollTop;
}

function setPage(p, text, key) {
  const pages = state.doc.pages.slice();
  pages[p] = text;
  change({ ...state.doc, pages }, key);
}

function buildPageEditors() {
  const holder = $('pages');
  for (let p = 0; p < PAGES; ++p) {
    const page = document.createElement('div');
    page.className = 'page';
    page.innerHTML = `
      <div class="grid"><div class="marks" aria-hidden="true"></div>
        <textarea id="page-${p + 1}" rows="${LINES}" cols="${COLUMNS}" wrap="off"
          spellcheck="false" autocomplete="off" autocapitalize="off" aria-label="Page ${p + 1}"
          aria-describedby="error-page-${p + 1}"></textarea></div>
      <pre class="widths" aria-label="Line widths"></pre>
      <div class="page-side"><button type="button" id="centre-${p + 1}">Centre line</button></div>`;
    const error = document.createElement('p');
    error.className = 'error';
    error.id = `error-page-${p + 1}`;
    error.setAttribute('role', 'alert');
    const note = document.createElement('p');
    note.className = 'hint cut';
    note.id = `cut-page-${p + 1}`;
    note.setAttribute('aria-live', 'polite');
    holder.append(page, error, note);
    const area = page.querySelector('textarea');
    const editor = { area, marks: page.querySelector('.marks'),
                     widths: page.querySelector('.widths'), caret: 0, painted: null };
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
      const started = performance.now();
      state.page = p;
      // What passes what a page keeps is cut off, and the page says so
      // until the next change that needs no cut.
      const kept = keptOfPage(area.value);
      const cut = kept !== area.value || area.cutByPaste;
      area.cutByPaste = false;
      note.textContent = !cut ? ''
        : `Cut to what a page keeps, ${KEPT_LINES} lines of ${KEPT_COLUMNS} characters: ` +
          `the panel shows ${LINES} lines of ${COLUMNS}.`;
      if (kept !== area.value) {
        const caret = Math.min(area.selectionStart, kept.length);
        area.value = kept;
        area.setSelectionRange(caret, caret);
      }
      setPage(p, kept, `page-${p}`);
      state.lastUpdate = performance.now() - started;
    });
    area.addEventListener('scroll', () => scrollWith(editor));
    boundPaste(area);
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
  const value = lines.join('\n');
  const at = lines.slice(0, index).join('\n').length + (index > 0 ? 1 : 0) + lines[index].length;
  area.value = value;
  area.setSelectionRange(at, at);
  pageEditors[p].caret = at;
  state.page = p;
  setPage(p, value, null);
}

// ---------------------------------------------------------------- font

// What the pages use that the font leaves blank, beside the glyph editor,
// with the remedies: draw it, or use the capitals the font has.
let advised = '';
function adviseGlyphs() {
  const missing = new Set();
  for (const page of state.doc.pages)
    for (const c of page) if (c !== '\n' && !drawable(c)) missing.add(c);
  const strip = (c) => c.charCodeAt(0) > FIRST_CODE && c.charCodeAt(0) < FIRST_CODE + GLYPHS;
  const toDraw = [...missing].filter(strip).sort();
  const capitals = [...missing].filter((c) => /^[a-z]$/.test(c) && drawable(c.toUpperCase())).sort();
  const key = `${toDraw.join('')}|${capitals.join('')}`;
  if (key === advised) return;
  advised = key;
  const advice = $('font-advice');
  advice.replaceChildren();
  if (toDraw.length === 0 && capitals.length === 0) return;
  const list = (chars) => chars.map((c) => `"${c}"`).join(', ');
  const line = document.createElement('p');
  const remedies = [];
  if (toDraw.length > 0) remedies.push(`draw ${list(toDraw)} in the grid`);
  if (capitals.length > 0) remedies.push(`use capitals for ${list(capitals)}`);
  line.textContent = `The pages use ${list([...new Set([...toDraw, ...capitals])].sort())}, ` +
                     `which the font leaves blank: ${remedies.join(', or ')}.`;
  advice.append(line);
  for (const c of toDraw.slice(0, 12)) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `Draw "${c}"`;
    button.addEventListener('click', () => {
      glyphs.select(c.charCodeAt(0) - FIRST_CODE);
      $('glyph-cells').focus();
      $('glyph-cells').scrollIntoView({ block: 'nearest' });
    });
    advice.append(button, ' ');
  }
  if (capitals.length > 0) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'use-capitals';
    button.textContent = 'Use capitals';
    button.addEventListener('click', () => {
      const upper = (c) => (capitals.includes(c) ? c.toUpperCase() : c);
      change({ ...state.doc, pages: state.doc.pages.map((page) => [...page].map(upper).join('')) });
    });
    advice.append(button);
  }
}

function setFont(font, key = null, window = undefined) {
  state.fontRefusal = '';
  change({ ...state.doc, font: font === state.template.font ? null : font }, key, window);
}

// The largest font.txt the glyph editor reads: the 80 glyphs in intro-make
// extract's form take 7 KB, and one with comments a few more; a larger file
// is no font, and reading it would hold up the page.
const FONT_LIMIT = 256 * 1024;

// A font.txt opened in the glyph editor: the module reads it as intro-make
// --font would; one it refuses leaves the font as it was.
async function importFont(file) {
  if (file.size > FONT_LIMIT) {
    state.fontRefusal = `${file.name}: ${size(file.size)}, more than a font.txt of 80 glyphs can ` +
                        `hold (at most ${FONT_LIMIT / 1024} KB): it is not read, and the font stays as it was`;
    setError('font', state.fontRefusal);
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  maker.set(FIELD.font, bytes);
  const error = maker.check(FIELD.font);
  const source = error ? null : maker.fontSource();
  boundFont = undefined;
  bindFont(state.doc.font);
  const refusal = error || source.error;
  if (refusal) {
    state.fontRefusal = refusal.replace(/^font\.txt:/, `${file.name}:`);
    setError('font', state.fontRefusal);
    return;
  }
  setFont(source.text);
}

function exportFont() {
  download('font.txt', encoder.encode(state.doc.font ?? state.template.font), 'text/plain');
}

// ---------------------------------------------------------------- logo

const isIff = (bytes) => bytes.length >= 4 && decoder.decode(bytes.subarray(0, 4)) === 'FORM';

// A logo from the bytes of a picture file, read by the module as intro-make
// reads it (a PNG, GIF, JPEG or IFF file: its size from its header first,
// its pixels by the same decoders), with its pixels as the intro is given
// them, for the thumbnail. { logo } or { error } in intro-make's words.
function readLogo(bytes, name, type = '') {
  const logo = { id: newId(), name, label: name, kind: isIff(bytes) ? 'iff' : 'picture', type,
                 file: bytes, rgba: null };
  // The module reads the file; then it goes back to the document's logo.
  boundLogo = undefined;
  maker.set(FIELD.logoName, name);
  maker.set(FIELD.logo, bytes);
  const error = maker.check(FIELD.logo);
  if (!error) logo.rgba = maker.logoRgba();
  bindLogo(state.doc?.logo ?? null);
  return error ? { error } : { logo };
}

// A logo file given: the document's logo, or its refusal beside the field.
// A refusal changes nothing else: the logo before it stays, with the
// preview and the downloads made of it, and undo takes the refusal back as
// the last thing done. A file larger than intro-make reads is refused unread.
async function takeLogo(file) {
  let { logo, error } = file.size > INPUT.limit ? { error: `${file.name}: ${INPUT.refusal}` } : {};
  if (!error) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    try {
      if (needsPictures(bytes)) await usePictures();
      ({ logo, error } = readLogo(bytes, file.name, file.type));
    } catch (failure) {
      error = `${file.name}: ${failure.message}`;
    }
  }
  if (error) change({ ...state.doc, refused: error });
  else change({ ...state.doc, logo, refused: '' });
  ++state.logosGiven;
}

function keepTemplateLogo() {
  change({ ...state.doc, logo: null, refused: '' });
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

// The intro's page files, for the downloads; null when one cannot be had
// (the message shows then).
async function pageFiles(names) {
  const files = {};
  try {
    for (const name of names) files[name] = await assetBytes(name);
  } catch (error) {
    setError('open', error.message);
    return null;
  }
  return files;
}

// The board's web page in one file, intro.html, as intro-make --html makes it.
async function downloadWeb() {
  const made = state.made;
  const files = await pageFiles(['intro.html']);
  if (!files) return;
  const { page, error } = maker.htmlPage(files['intro.html'], made);
  setError('open', error ?? '');
  if (!error) download('intro.html', page, 'text/html');
}

// The board's web page as a folder, as intro-make --web writes it, in a zip.
async function downloadWebFolder() {
  const made = state.made;
  const files = await pageFiles(['index.html', 'intro.js', 'player.js', 'intro.wasm',
                                 'video-worker.js']);
  if (!files) return;
  const { page, error } = maker.webPage(files['index.html']);
  setError('open', error ?? '');
  if (error) return;
  files['index.html'] = page;
  files['INTRO.EXE'] = made;
  download('intro-web.zip', zip(files), 'application/zip');
}

// A word for a POSIX shell: as it is when it holds nothing the shell
// reads, else in single quotes (a quote inside as '\'').
function shellWord(word) {
  if (/^[\w@%+=:,./-]+$/.test(word)) return word;
  return `'${word.replaceAll("'", "'\\''")}'`;
}

async function downloadSources() {
  const doc = state.doc;
  const files = {
    'pages.txt': pagesSource(doc.pages),
    'exit_message.txt': messageSource(doc.message),
  };
  const command = ['intro-make', '-o', 'INTRO.EXE', '--pages', 'pages.txt',
                   '--message', 'exit_message.txt'];
  // The font goes along for a rebuild from resources/; intro-make needs it
  // only when it is not the template's.
  files['font.txt'] = doc.font ?? state.template.font;
  if (doc.font !== null) command.push('--font', 'font.txt');
  // The logo as it was given: intro-make reads every picture the page does.
  // A logo named as one of the other files goes in under a name of its own.
  if (doc.logo) {
    let name = doc.logo.name;
    const taken = (n) => n in files || n.toLowerCase() === 'readme.txt';
    for (let n = 1; taken(name); ++n) name = `logo-${n > 1 ? `${n}-` : ''}${doc.logo.name}`;
    files[name] = doc.logo.file;
    // A name like an option's is given as a path.
    command.push('--logo', shellWord(name.startsWith('-') ? `./${name}` : name));
  }
  if ((doc.fit ?? 'cover') !== 'cover') command.push('--fit', doc.fit);
  if ((doc.crop ?? 50) !== 50) command.push('--crop', String(doc.crop));
  if (doc.panelGiven) command.push('--panel-colour', shellWord(doc.panel));
  if (doc.textGiven) command.push('--text-colour', shellWord(doc.text));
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
  const t = state.template;
  const samePicture = opened.picture.length === t.picture.length &&
                      opened.picture.every((b, i) => b === t.picture[i]);
  // The stored picture, kept byte for byte with its own panel colours.
  const logo = samePicture ? null
    : { id: newId(), name: 'logo.iff', label: `the logo of ${file.name}`, kind: 'iff',
        type: 'application/octet-stream', file: opened.picture, rgba: opened.rgba };
  change({ pages: opened.pages, message: opened.message, panel: opened.fill, text: opened.text,
           panelGiven: false, textGiven: false,
           font: opened.font === t.font ? null : opened.font, logo });
}

// ---------------------------------------------------------------- draft

let drafts = null;       // the store, when the browser gives one
let draftConflict = null; // { at } while another tab's draft is kept over this one's
let saveTimer = null;
let saving = Promise.resolve();
let keptAt = null;       // when this tab's draft was last kept
let lastKept = null;     // the document (canonical text) this tab last kept or read
let saveTrouble = '';    // why the last change could not be kept, while it is not

// What the note says of the draft; a private window forgets what it keeps
// when it closes, which the page cannot tell, so the note says so.
const PRIVATE = ' (A private window forgets it when it closes.)';

function draftNote(text) {
  $('draft-note').textContent = text;
}

function showConflict() {
  const actions = $('draft-actions');
  actions.hidden = draftConflict === null;
  if (draftConflict === null) return;
  const at = draftConflict.at && clock(draftConflict.at) ? ` at ${clock(draftConflict.at)}` : '';
  setError('draft', `Another tab changed the draft kept in this browser${at}: this tab's ` +
                    'changes are not kept over it unless you choose so.');
}

// The document as the store keeps it: without its logo, which is a record
// of its own, and without a refusal, which is of this visit only.
function storedDoc(doc) {
  const { logo, refused, ...rest } = doc;
  return { ...rest, pages: doc.pages.slice() };
}

function storable(doc) {
  const { logo } = doc;
  return {
    doc: storedDoc(doc),
    logo: logo && { id: logo.id, name: logo.name, label: logo.label, kind: logo.kind,
                    type: logo.type, bytes: logo.file.slice().buffer },
  };
}

// The document and its logo as one text, to tell whether two are the same.
const canonical = (doc) => `${docText(storedDoc(doc))}\n${doc.logo?.id ?? ''}`;

// Keeps the change: at once in the store's synchronous copy (a reload or a
// closed tab a moment later loses nothing), and in the draft a moment after
// the last change (typing goes on undisturbed), at once for a new logo,
// which only the draft holds.
function keepDraft() {
  if (!drafts || draftConflict) return;
  const logoId = state.doc.logo?.id ?? null;
  try {
    drafts.keepCopy(storedDoc(state.doc), logoId);
    const note = `Draft kept in this browser at ${clock(Date.now())}.${PRIVATE}`;
    if (!saveTrouble && $('draft-note').textContent !== note) draftNote(note);
  } catch {
    // The draft below keeps it, or says why not.
  }
  clearTimeout(saveTimer);
  const newLogo = logoId !== (drafts.logoId ?? null);
  saveTimer = setTimeout(saveDraft, newLogo ? 0 : 300);
}

// Keeps the draft now; `quiet` leaves the note as it is (a draft just
// restored says so).
function saveDraft(force = false, quiet = false) {
  clearTimeout(saveTimer);
  saveTimer = null;
  if (!drafts || (draftConflict && !force)) return saving;
  const text = canonical(state.doc);
  // What this tab read or kept last (a draft taken from the other tab) is
  // not kept again: that would tell the other tab of a change that is none.
  if (!force && text === lastKept) return saving;
  const { doc, logo } = storable(state.doc);
  saving = saving.then(() => drafts.save(doc, logo, force)).then((result) => {
    if (result.conflict) {
      draftConflict = result.conflict;
      showConflict();
      return;
    }
    keptAt = result.saved;
    lastKept = text;
    drafts.logoId = logo?.id ?? null;
    draftConflict = null;
    saveTrouble = '';
    showConflict();
    setError('draft', '');
    // The copy, over the revision kept now: it stays the newer for what was
    // typed meanwhile.
    try { drafts.keepCopy(storedDoc(state.doc), state.doc.logo?.id ?? null); } catch {}
    if (!quiet) draftNote(`Draft kept in this browser at ${clock(keptAt)}.${PRIVATE}`);
  }, (error) => {
    saveTrouble = storageTrouble(error);
    const kept = keptAt ? `the draft kept at ${clock(keptAt)} stays as it was` : 'no draft is kept';
    setError('draft', `Your latest change could not be kept (${saveTrouble}): ${kept}; ` +
                      'your work stays while this tab is open.');
  });
  return saving;
}

// Whether leaving the page now would lose work: another tab's draft is kept
// over this one's, the storage refuses, or a video or picture is being made.
function workAtRisk() {
  if (media?.busy) return true;
  if (!history?.canUndo && !draftConflict) return false;
  return draftConflict !== null || drafts === null || saveTrouble !== '';
}

// The draft kept, as a document: { doc, at }, null for none, or { reason }
// when it cannot be read.
async function readDraft() {
  const { draft, logo } = await drafts.load(PAGES);
  if (draft === undefined) return null;
  const reason = unreadable(draft, logo, PAGES);
  if (reason) return { reason, draft, logo };
  let docLogo = null;
  if (draft.logoId !== null) {
    const bytes = new Uint8Array(logo.bytes);
    if (needsPictures(bytes)) await usePictures();
    const read = readLogo(bytes, logo.name, logo.type);
    if (read.error) return { reason: `its logo is refused (${fieldWords(read.error)})`, draft, logo };
    docLogo = { ...read.logo, id: logo.id, label: logo.label };
  }
  const doc = { ...draft.doc, pages: draft.doc.pages.map(keptOfPage), message: keptOfPage(draft.doc.message),
                logo: docLogo };
  if (doc.font !== null) {
    maker.set(FIELD.font, doc.font);
    const error = maker.check(FIELD.font);
    boundFont = undefined;
    if (error) return { reason: `its font is refused (${fieldWords(error)})`, draft, logo };
  }
  return { doc, draft };
}

// The drafts set aside as unreadable, listed with a button that deletes them.
async function showSetAside() {
  const box = $('set-aside');
  let list = [];
  try {
    list = drafts ? await drafts.setAsideList() : [];
  } catch {
    list = [];
  }
  box.hidden = list.length === 0;
  if (list.length === 0) return;
  const total = list.reduce((sum, item) => sum + item.size, 0);
  $('set-aside-summary').textContent =
    `${list.length === 1 ? 'A draft' : `${list.length} drafts`} this page could not read, set ` +
    `aside in this browser (${size(total)})`;
  $('set-aside-list').replaceChildren(...list.map((item) => {
    const li = document.createElement('li');
    const at = when(item.at);
    li.textContent = `${at ? `${at}: ` : ''}${quoteHidden(item.reason || 'unreadable')} (${size(item.size)})`;
    return li;
  }));
}

async function clearSetAside() {
  try {
    await drafts.clearSetAside();
  } catch (error) {
    setError('draft', `The drafts set aside could not be deleted (${storageTrouble(error)}).`);
    return;
  }
  await showSetAside();
  draftNote('The drafts set aside are deleted.');
}

// The draft of the last visit, if there is one this page reads; one it
// cannot is set aside, and the editor starts from the template.
async function restoreDraft(opening) {
  try {
    drafts = await opening;
  } catch (error) {
    drafts = null;
    setError('draft', `Drafts cannot be kept in this browser (${storageTrouble(error)}): your ` +
                      'work stays while this tab is open.');
    return null;
  }
  drafts.onOther = async (other) => {
    if (other.revision === drafts.revision) return;
    // The other tab kept what this one holds (this tab's work, taken there):
    // nothing to choose between.
    if (!other.cleared && state.doc) {
      try {
        if (await drafts.sameAs(storedDoc(state.doc), state.doc.logo?.id ?? null)) {
          lastKept = canonical(state.doc);
          return;
        }
      } catch {}
    }
    draftConflict = { at: other.at };
    showConflict();
  };
  let read;
  try {
    read = await readDraft();
  } catch (error) {
    // The picture module not loading is no fault of the draft's.
    if (error instanceof StartError) throw error;
    read = { reason: `the storage could not give it back: ${storageTrouble(error)}` };
  }
  if (read === null) return null;
  if (read.reason) {
    try {
      await drafts.setAside(read.draft, read.logo, read.reason);
      setError('draft', `Your saved draft could not be read (${read.reason}): it is set aside in ` +
                        "this browser's storage, and the editor starts from the template.");
    } catch (error) {
      setError('draft', `Your saved draft could not be read (${read.reason}) nor set aside ` +
                        `(${storageTrouble(error)}): the editor starts from the template.`);
      drafts = null;
    }
    return null;
  }
  drafts.adopt(read.draft);
  drafts.logoId = read.draft.logoId ?? null;
  keptAt = read.draft.savedAt;
  // A draft from the copy is kept in full at once; one from the store is
  // what this tab has kept.
  if (!read.draft.fromCopy) lastKept = canonical(read.doc);
  const at = when(read.draft.savedAt);
  draftNote(at ? `Restored your draft from ${at}.` : 'Restored your draft.');
  return read.doc;
}

async function takeOtherDraft() {
  let read;
  try {
    read = await readDraft();
  } catch (error) {
    setError('draft', `The other tab's draft could not be read: ${storageTrouble(error)}`);
    return;
  }
  if (read?.reason) {
    setError('draft', `The other tab's draft could not be read (${read.reason}).`);
    return;
  }
  draftConflict = null;
  showConflict();
  setError('draft', '');
  drafts.adopt(read?.draft ?? null);
  drafts.logoId = read?.draft.logoId ?? null;
  if (read) {
    keptAt = read.draft.savedAt;
    // Taken as it is kept: not kept again, which would put the other tab
    // in conflict with a draft the same as its own.
    if (!read.draft.fromCopy) lastKept = canonical(read.doc);
    change(read.doc);
    draftNote(`Took the draft the other tab kept at ${clock(read.draft.savedAt)}.`);
  } else {
    change(templateDoc());
    draftNote('The other tab started over: so does this one.');
  }
}

async function startOver() {
  clearTimeout(saveTimer);
  saveTimer = null;
  await saving;
  draftConflict = null;
  showConflict();
  setError('draft', '');
  if (drafts) {
    try {
      await drafts.clear();
      await drafts.clearSetAside();
    } catch (error) {
      setError('draft', `The draft could not be cleared (${storageTrouble(error)}).`);
      return;
    }
  }
  keptAt = null;
  lastKept = null;
  saveTrouble = '';
  state.fontRefusal = '';
  const doc = templateDoc();
  history.reset(doc);
  take(doc);
  // The template is no draft: nothing is kept until the next change.
  clearTimeout(saveTimer);
  saveTimer = null;
  drafts?.dropCopy();
  draftNote('Started over from the template; the draft is cleared.');
  showSetAside();
}

// ---------------------------------------------------------------- start

function wire() {
  const message = $('message');
  boundPaste(message);
  message.addEventListener('input', () => {
    // What passes what the message keeps is cut off, as a page's is.
    const kept = keptOfPage(message.value);
    const cut = kept !== message.value || message.cutByPaste;
    message.cutByPaste = false;
    $('cut-message').textContent = !cut ? ''
      : `Cut to what the message keeps, ${KEPT_LINES} lines of ${KEPT_COLUMNS} characters: ` +
        'the screen shows 4 lines of 79.';
    if (kept !== message.value) {
      const caret = Math.min(message.selectionStart, kept.length);
      message.value = kept;
      message.setSelectionRange(caret, caret);
    }
    change({ ...state.doc, message: kept }, 'message');
  });
  for (const [key, field, picker] of [['panel', 'panel-colour', 'panel-picker'],
                                      ['text', 'text-colour', 'text-picker']]) {
    $(field).addEventListener('input', (event) => {
      change({ ...state.doc, [key]: event.target.value, [`${key}Given`]: true }, field);
    });
    $(picker).addEventListener('input', (event) => {
      change({ ...state.doc, [key]: event.target.value.toUpperCase(), [`${key}Given`]: true }, picker);
    });
  }
  $('logo-file').addEventListener('click', preparePictures);
  $('logo-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) takeLogo(file);
    event.target.value = '';
  });
  $('logo-reset').addEventListener('click', keepTemplateLogo);
  // How a logo of another size is scaled: intro-make's --fit and --crop.
  $('logo-fit-mode').addEventListener('change', (event) => {
    change({ ...state.doc, fit: event.target.value }, 'logo-fit-mode');
  });
  $('logo-crop').addEventListener('change', (event) => {
    change({ ...state.doc, crop: Number(event.target.value) }, 'logo-crop');
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    preparePictures();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) takeLogo(file);
  });
  $('font-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) importFont(file);
    event.target.value = '';
  });
  $('font-export').addEventListener('click', exportFont);
  $('font-reset').addEventListener('click', () => setFont(null));
  $('open-exe').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) openExe(file);
    event.target.value = '';
  });
  $('download-exe').addEventListener('click', () => download('INTRO.EXE', state.made, 'application/octet-stream'));
  $('download-web').addEventListener('click', downloadWeb);
  $('download-web-zip').addEventListener('click', downloadWebFolder);
  $('download-sources').addEventListener('click', downloadSources);
  $('download-ansi').addEventListener('click', () => {
    const { ansi, error } = maker.ansi();
    setError('open', error ?? '');
    if (!error) download('BOARD.ANS', ansi, 'application/octet-stream');
  });
  $('run-start').addEventListener('click', () => {
    if (state.made) preview.note = preview.show(state.made, null);
    else preview.restart();
    preview.showStatus();
  });

  // On a narrow screen the preview, held at the top, can be folded away.
  $('preview-toggle').addEventListener('click', (event) => {
    const folded = $('preview').classList.toggle('folded');
    event.target.textContent = folded ? 'Show the preview' : 'Hide the preview';
    event.target.setAttribute('aria-expanded', String(!folded));
  });

  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y anywhere on the page, text fields too:
  // one history for every field rather than each field's own.
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    if (key === 'z' && !event.shiftKey) undo();
    else if ((key === 'z' && event.shiftKey) || key === 'y') redo();
    else return;
    event.preventDefault();
  });
  // The browser's own Undo and Redo (its menu, a field's context menu).
  document.addEventListener('beforeinput', (event) => {
    if (event.inputType === 'historyUndo') undo();
    else if (event.inputType === 'historyRedo') redo();
    else return;
    event.preventDefault();
  });

  const dialog = $('start-over-dialog');
  $('start-over').addEventListener('click', () => dialog.showModal());
  dialog.addEventListener('close', () => {
    if (dialog.returnValue === 'clear') startOver();
  });
  $('draft-keep-mine').addEventListener('click', () => saveDraft(true));
  $('draft-take-other').addEventListener('click', takeOtherDraft);
  $('set-aside-clear').addEventListener('click', clearSetAside);
  // Leaving the tab starts keeping the last change at once (the copy has it
  // already, should the page be gone before the draft is kept).
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && saveTimer !== null) saveDraft();
  });
  window.addEventListener('pagehide', () => {
    if (saveTimer !== null) saveDraft();
  });
  // The browser asks before leaving when work would be lost.
  window.addEventListener('beforeunload', (event) => {
    if (!workAtRisk()) return;
    event.preventDefault();
    event.returnValue = '';
  });
}

function cannotStart(error) {
  if (error instanceof StartError) showFailure(error.message, remedy(error.kind));
  else showFailure(`The maker stopped with an error: ${error.message}`, remedy('old'));
  throw error;
}

async function start() {
  // The store opens while the modules load.
  const opening = Drafts.open();
  opening.catch(() => {});  // restoreDraft says why
  try {
    [maker, preview] = await Promise.all([Maker.load(TEXT_MODULE), Preview.load($('frame'))]);
    templateFile = await assetBytes('template.exe');
    const refused = maker.set(FIELD.template, templateFile);
    const opened = refused ? { error: refused } : maker.open(templateFile, 'template.exe');
    if (opened.error)
      throw new StartError('damaged', 'template.exe, the INTRO.EXE every made one is rewritten ' +
                                      `from, is damaged: ${opened.error}.`);
    state.template = opened;
  } catch (error) {
    cannotStart(error);
  }
  buildPageEditors();
  glyphs = new GlyphEditor({
    strip: $('glyph-strip'), cells: $('glyph-cells'), caption: $('glyph-name'),
    // A drag is one step of undo, however long; each key press one of its own.
    onChange: (rows, stroke) => setFont(fontText(rows), stroke === null ? null : `stroke-${stroke}`,
                                        Infinity),
  });
  glyphs.select(0x41 - FIRST_CODE);
  media = new MediaDownloads({ made: () => state.made, zip: () => maker.zip(), download });
  wire();
  // A draft with a picture brings the picture module in first.
  const doc = (await restoreDraft(opening).catch(cannotStart)) ?? templateDoc();
  history = new History(doc);
  state.doc = doc;
  show(doc);
  update();
  showHistory();
  // A draft restored from the copy is kept in full now.
  if (drafts && keptAt !== null && lastKept === null) saveDraft(false, true);
  showSetAside();
}

const ready = start();

window.maker = {
  ready,
  state,
  get made() { return state.made; },
  get preview() { return preview; },
  get media() { return media; },
  update,
  // Keeps the draft now rather than a moment after the last change.
  keepDraft: () => saveDraft(),
  get workAtRisk() { return workAtRisk(); },
};
