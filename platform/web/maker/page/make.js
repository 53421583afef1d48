// The intro maker's page: the editor itself (its document, the fields, the
// font's advice, the logo, opening an EXE) and the start, over its modules,
// each of which is handed what it works on:
//   maker.js     the maker module's calls (Maker)
//   pages.js     the pages' text between the grid and pages.txt (PagesText)
//   grids.js     the page grids, their marks and widths (PageGrids)
//   preview.js   the preview playing the intro made now (Preview)
//   keeping.js   the draft kept in the browser as the work goes on
//                (DraftKeeping, over drafts.js, the store)
//   downloads.js the EXE, the web page, the sources, the ANSI advert
//   media.js     the video, the animated picture, the file-area ZIP
//   history.js   undo; glyphs.js the glyph editor; words.js the page's words
// What goes into the EXE, every check and every message is the maker
// module's, which is intro-make's own library (maker.wasm, and
// maker-pictures.wasm in its place once a picture is given: modules.js); the
// page hands it the inputs under the names intro-make would be given
// (pages.txt, exit_message.txt, font.txt, the logo's file name) and shows its
// words.
//
// The folder form (make.html and its files) fetches what it loads from beside
// the page, each module when it is first needed; maker.html, the maker in one
// file, carries it all inside it (player.js: assetBytes). A maker that cannot
// start says why in the page.
//
// Query parameter for tests: ?manual stops the preview's clock;
// window.maker.preview.step(n) runs n frames.
import { StartError, assetBytes, remedy, showFailure } from './player.js';
import { Downloads, download } from './downloads.js';
import { Drafts, newId } from './drafts.js';
import { FIRST_CODE, GLYPHS, GlyphEditor, fontText, parseFont } from './glyphs.js';
import { PageGrids, setValue } from './grids.js';
import { History } from './history.js';
import { DraftKeeping } from './keeping.js';
import { Maker } from './maker.js';
import { MediaDownloads } from './media.js';
import { PICTURE_MODULE, TEXT_MODULE, loadMakerModule, needsPictures } from './modules.js';
import { KEPT_COLUMNS, KEPT_LINES, PagesText, boundPaste, keptOfPage, messageSource } from './pages.js';
import { Preview } from './preview.js';
import { fieldWords, size } from './words.js';

const params = new URLSearchParams(location.search);
const manual = params.has('manual');
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const $ = (id) => document.getElementById(id);

// From here on the page says itself why it cannot start (make.html's script
// speaks for a script that never ran).
window.pageRunning = true;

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

// The editor's parts, made at the start: the maker module in use (the
// picture module once a picture is given), the preview, undo, the glyph
// editor, the page grids, the media downloads, the other downloads, the
// text grid and the logo's size (the module's layout), the pages' text,
// template.exe's bytes; and the calls the keeping of the draft hands a
// draft back by.
const editor = {
  maker: null, preview: null, history: null, glyphs: null, grids: null, media: null, downloads: null,
  layout: null, pagesText: null, templateFile: null,
  state, setError, change, take, templateDoc, readLogo, usePictures, checkFont,
};
// What of the document the fields show now, and what the module has bound.
const shown = { font: undefined, logo: undefined, fit: { logo: undefined, note: '' }, advice: '' };
const bound = { logo: undefined, font: undefined };
const keeping = new DraftKeeping(editor);

function templateDoc() {
  const t = state.template;
  return { pages: t.pages.slice(), message: t.message, panel: t.fill, text: t.text,
           panelGiven: false, textGiven: false, font: null, logo: null };
}

// The editor's document is `doc` from now on: the fields show it, the module
// has it, the preview plays it and the draft keeps it. `key` and `window`
// say which changes make one step of undo (History.change).
function change(doc, key = null, window = undefined) {
  editor.history.change(doc, key, window);
  take(doc);
}

function take(doc) {
  state.doc = doc;
  show(doc);
  update();
  keeping.keep();
  showHistory();
}

function undo() {
  const doc = editor.history.undo();
  if (doc) take(doc);
}

function redo() {
  const doc = editor.history.redo();
  if (doc) take(doc);
}

function showHistory() {
  $('undo').disabled = !editor.history.canUndo;
  $('redo').disabled = !editor.history.canRedo;
}

function show(doc) {
  editor.grids.show(doc.pages);
  setValue($('message'), doc.message);
  showColours(doc);
  if (doc.font !== shown.font) {
    shown.font = doc.font;
    editor.glyphs.show(parseFont(doc.font ?? state.template.font) ?? new Uint8Array(GLYPHS * 8));
  }
  $('logo-fit-mode').value = doc.fit ?? 'cover';
  $('logo-crop').value = String(doc.crop ?? 50);
  $('logo-crop').disabled = (doc.fit ?? 'cover') !== 'cover';
  if (doc.logo !== shown.logo) {
    shown.logo = doc.logo;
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
function showFit(logo, note) {
  if (shown.fit.logo === logo && shown.fit.note === note) return;
  shown.fit = { logo, note };
  $('logo-fit').hidden = note === '';
  $('logo-note').textContent = note;
  if (note === '') return;
  drawPicture('fit-before', editor.maker.logoRgba());
  drawPicture('fit-after', editor.maker.madeRgba());
}

function drawThumb(rgba) {
  drawPicture('logo-thumb', rgba);
}

function drawPicture(id, rgba) {
  const ctx = $(id).getContext('2d');
  if (!rgba || rgba.length !== editor.layout.logoWidth * editor.layout.logoHeight * 4) {
    ctx.clearRect(0, 0, editor.layout.logoWidth, editor.layout.logoHeight);
    return;
  }
  ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba), editor.layout.logoWidth, editor.layout.logoHeight), 0, 0);
}

// ---------------------------------------------------------------- the module

// The picture module in place of the text module the page starts with, once
// a picture is given (modules.js): handed the template, and every input
// bound to it anew. Throws a StartError when it cannot be loaded.
async function usePictures() {
  if (editor.maker.pictures) return;
  const pictures = await Maker.load(PICTURE_MODULE);
  if (editor.maker.pictures) return;  // another call took it meanwhile
  const refused = pictures.set(editor.maker.field.template, editor.templateFile);
  if (refused) throw new StartError('damaged', `${PICTURE_MODULE}: ${refused}`);
  editor.maker = pictures;
  bound.logo = undefined;
  bound.font = undefined;
}

// The picture module fetched while a picture is on its way (dragged over the
// page, its file being chosen), so that it is there when the picture is.
function preparePictures() {
  if (!editor.maker.pictures) loadMakerModule(PICTURE_MODULE).catch(() => {});
}

// The logo the module has: set only when the document's changes.
function bindLogo(logo) {
  if (logo === bound.logo) return;
  bound.logo = logo;
  editor.maker.set(editor.maker.field.logoName, logo ? logo.name : null);
  editor.maker.set(editor.maker.field.logo, logo ? logo.file : null);
}

function bindFont(font) {
  if (font === bound.font) return false;
  bound.font = font;
  editor.maker.set(editor.maker.field.font, font);
  for (let code = 0; code < 128; ++code) state.glyphOk[code] = editor.maker.glyphOk(code) ? 1 : 0;
  return true;
}

// Whether the module reads `font` (a font.txt): its message, or ''. The
// document's font is bound to it again at the next update.
function checkFont(font) {
  editor.maker.set(editor.maker.field.font, font);
  const error = editor.maker.check(editor.maker.field.font);
  bound.font = undefined;
  return error;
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
  editor.grids.paintAll(bindFont(doc.font));
  editor.maker.set(editor.maker.field.pages, editor.pagesText.source(doc.pages));
  editor.maker.set(editor.maker.field.message, messageSource(doc.message));
  editor.maker.set(editor.maker.field.panel, doc.panelGiven ? doc.panel : null);
  editor.maker.set(editor.maker.field.text, doc.textGiven ? doc.text : null);
  editor.maker.set(editor.maker.field.fit, doc.fit ?? 'cover');
  editor.maker.set(editor.maker.field.crop, String(doc.crop ?? 50));

  for (let p = 1; p <= editor.layout.pages; ++p) setError(`page-${p}`, '');
  const pagesError = editor.maker.check(editor.maker.field.pages);
  if (pagesError) {
    const { page, text } = editor.pagesText.message(doc.pages, pagesError);
    setError(`page-${page + 1}`, text);
  }
  setError('message', editor.maker.check(editor.maker.field.message));
  setError('panel', editor.maker.check(editor.maker.field.panel));
  setError('text', editor.maker.check(editor.maker.field.text));
  setError('logo', doc.refused ?? '');
  setError('font', state.fontRefusal);
  adviseGlyphs();

  state.made = null;
  // The fields' own checks; a file refused for opening or a font file
  // refused for the glyph editor leaves the document as it was.
  const failing = Object.entries(state.errors).some(([key, e]) => e && CHECKED.test(key));
  if (!failing) {
    const result = editor.maker.make();
    if (result.error) {
      const field = fieldOfMessage(result.error);
      setError(field, field.startsWith('page-') ? editor.pagesText.message(doc.pages, result.error).text
                                                 : result.error);
    } else {
      state.made = result.exe;
      $('figures').textContent = result.figures;
      $('warning-colours').textContent = result.warning;
      editor.preview.note = editor.preview.show(result.exe, state.page);
      editor.preview.showStatus();
    }
  }
  if (!state.made) $('figures').textContent = $('warning-colours').textContent = '';
  // The preview goes on with the last intro made; it says that it is behind.
  if (editor.preview.stale !== (state.made === null)) {
    editor.preview.stale = state.made === null;
    editor.preview.showStatus();
  }
  showFit(doc.logo, state.made ? editor.maker.fitNote() : '');
  for (const id of ['download-exe', 'download-web', 'download-web-zip', 'download-sources',
                    'download-ansi'])
    $(id).disabled = state.made === null;
  editor.media?.enable(state.made !== null);
}

// Where a message from making the whole EXE belongs, by the name it begins with.
function fieldOfMessage(message) {
  if (message.startsWith('pages.txt:')) return `page-${editor.pagesText.message(state.doc.pages, message).page + 1}`;
  if (message.startsWith('exit_message.txt:')) return 'message';
  if (message.startsWith('--panel-colour:')) return 'panel';
  if (message.startsWith('--text-colour:')) return 'text';
  if (message.startsWith('font.txt:')) return 'font';
  if (state.doc.logo && message.startsWith(`${state.doc.logo.name}:`)) return 'logo';
  if (message.startsWith("the template's picture:")) return 'logo';
  return 'global';
}

// ---------------------------------------------------------------- font

// What the pages use that the font leaves blank, beside the glyph editor,
// with the remedies: draw it, or use the capitals the font has.
function adviseGlyphs() {
  const missing = new Set();
  for (const page of state.doc.pages)
    for (const c of page) if (c !== '\n' && !editor.grids.drawable(c)) missing.add(c);
  const strip = (c) => c.charCodeAt(0) > FIRST_CODE && c.charCodeAt(0) < FIRST_CODE + GLYPHS;
  const toDraw = [...missing].filter(strip).sort();
  const capitals = [...missing].filter((c) => /^[a-z]$/.test(c) && editor.grids.drawable(c.toUpperCase())).sort();
  const key = `${toDraw.join('')}|${capitals.join('')}`;
  if (key === shown.advice) return;
  shown.advice = key;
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
      editor.glyphs.select(c.charCodeAt(0) - FIRST_CODE);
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
  editor.maker.set(editor.maker.field.font, bytes);
  const error = editor.maker.check(editor.maker.field.font);
  const source = error ? null : editor.maker.fontSource();
  bound.font = undefined;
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
  bound.logo = undefined;
  editor.maker.set(editor.maker.field.logoName, name);
  editor.maker.set(editor.maker.field.logo, bytes);
  const error = editor.maker.check(editor.maker.field.logo);
  if (!error) logo.rgba = editor.maker.logoRgba();
  bindLogo(state.doc?.logo ?? null);
  return error ? { error } : { logo };
}

// A logo file given: the document's logo, or its refusal beside the field.
// A refusal changes nothing else: the logo before it stays, with the
// preview and the downloads made of it, and undo takes the refusal back as
// the last thing done. A file larger than intro-make reads is refused unread.
async function takeLogo(file) {
  let { logo, error } = file.size > editor.maker.input.limit ? { error: `${file.name}: ${editor.maker.input.refusal}` } : {};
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

// Loads a made INTRO.EXE's resources into the editor.
async function openExe(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const opened = editor.maker.open(bytes, file.name);
  setError('open', opened.error ?? '');
  if (opened.error) return;
  const t = state.template;
  const samePicture = opened.picture.length === t.picture.length &&
                      opened.picture.every((b, i) => b === t.picture[i]);
  // The stored picture, kept byte for byte with its own panel colours.
  const logo = samePicture ? null
    : { id: newId(), name: 'logo.iff', label: `the logo of ${file.name}`, kind: 'iff',
        type: 'application/octet-stream', file: opened.picture, rgba: opened.rgba };
  change({ pages: editor.pagesText.fromSource(opened.pagesSource), message: opened.message, panel: opened.fill, text: opened.text,
           panelGiven: false, textGiven: false,
           font: opened.font === t.font ? null : opened.font, logo });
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
  const { downloads } = editor;
  $('download-exe').addEventListener('click', () => downloads.exe());
  $('download-web').addEventListener('click', () => downloads.web());
  $('download-web-zip').addEventListener('click', () => downloads.webFolder());
  $('download-sources').addEventListener('click', () => downloads.sources());
  $('download-ansi').addEventListener('click', () => downloads.ansi());
  $('run-start').addEventListener('click', () => {
    if (state.made) editor.preview.note = editor.preview.show(state.made, null);
    else editor.preview.restart();
    editor.preview.showStatus();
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
    if (dialog.returnValue === 'clear') keeping.startOver();
  });
  $('draft-keep-mine').addEventListener('click', () => keeping.save(true));
  $('draft-take-other').addEventListener('click', () => keeping.takeOther());
  $('set-aside-clear').addEventListener('click', () => keeping.clearSetAside());
  // Leaving the tab starts keeping the last change at once (the copy has it
  // already, should the page be gone before the draft is kept).
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && keeping.pending) keeping.save();
  });
  window.addEventListener('pagehide', () => {
    if (keeping.pending) keeping.save();
  });
  // The browser asks before leaving when work would be lost.
  window.addEventListener('beforeunload', (event) => {
    if (!keeping.workAtRisk()) return;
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
    [editor.maker, editor.preview] = await Promise.all([
      Maker.load(TEXT_MODULE),
      Preview.load($('frame'), { box: $('preview'), status: $('preview-status'), manual }),
    ]);
    editor.layout = editor.maker.layout;
    editor.pagesText = new PagesText(editor.layout);
    editor.downloads = new Downloads({ state, maker: () => editor.maker, pagesText: editor.pagesText,
                                       setError });
    editor.templateFile = await assetBytes('template.exe');
    const refused = editor.maker.set(editor.maker.field.template, editor.templateFile);
    const opened = refused ? { error: refused } : editor.maker.open(editor.templateFile, 'template.exe');
    if (opened.error)
      throw new StartError('damaged', 'template.exe, the INTRO.EXE every made one is rewritten ' +
                                      `from, is damaged: ${opened.error}.`);
    const { pagesSource, ...held } = opened;
    state.template = { ...held, pages: editor.pagesText.fromSource(pagesSource) };
  } catch (error) {
    cannotStart(error);
  }
  editor.grids = new PageGrids({ holder: $('pages'), layout: editor.layout, state,
                                 preview: () => editor.preview, change });
  editor.grids.build();
  editor.glyphs = new GlyphEditor({
    strip: $('glyph-strip'), cells: $('glyph-cells'), caption: $('glyph-name'),
    // A drag is one step of undo, however long; each key press one of its own.
    onChange: (rows, stroke) => setFont(fontText(rows), stroke === null ? null : `stroke-${stroke}`,
                                        Infinity),
  });
  editor.glyphs.select(0x41 - FIRST_CODE);
  editor.media = new MediaDownloads({ made: () => state.made, zip: () => editor.maker.zip(), download });
  wire();
  // A draft with a picture brings the picture module in first.
  const doc = (await keeping.restore(opening).catch(cannotStart)) ?? templateDoc();
  editor.history = new History(doc);
  state.doc = doc;
  show(doc);
  update();
  showHistory();
  // A draft restored from the copy is kept in full now.
  if (keeping.fromCopy) keeping.save(false, true);
  keeping.showSetAside();
}

const ready = start();

window.maker = {
  ready,
  state,
  get made() { return state.made; },
  get preview() { return editor.preview; },
  get media() { return editor.media; },
  update,
  // Keeps the draft now rather than a moment after the last change.
  keepDraft: () => keeping.save(),
  get workAtRisk() { return keeping.workAtRisk(); },
};
