// The maker module's calls as the page makes them: what goes into the EXE,
// every check and every message is the module's, intro-make's own library.
import { loadMakerModule } from './modules.js';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// A maker module (modules.js), with its buffers and messages as JavaScript
// values, and its own description of itself (maker_describe):
//   pictures  whether it reads PNG, GIF and JPEG files
//   field     maker_web.cpp's input fields, by name
//   opened    maker_open's results, by name
//   layout    the text grid and the logo's size (the core's layout header):
//             { pages, lines, columns, logoWidth, logoHeight }
//   input     the largest file intro-make reads: { limit, refusal }
export class Maker {
  static async load(name) {
    const exports = await loadMakerModule(name);
    const maker = new Maker(exports);
    exports.maker_describe();
    const { pictures, field, opened, layout, input } = JSON.parse(maker.text());
    Object.assign(maker, { pictures, field, opened, layout, input });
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
  // What a made EXE holds, its pages as the source intro-make extract
  // writes (`pagesSource`), or a message.
  open(bytes, name) {
    const nameBytes = encoder.encode(name);
    const at = this.put(nameBytes);
    const failed = this.m.maker_open(this.put(bytes), bytes.length, at, nameBytes.length);
    this.m.maker_free(at);
    if (failed) return { error: this.text() };
    const result = (i) => this.bytes(this.m.maker_result(i), this.m.maker_result_size(i));
    const opened = this.opened;
    const [fill, text] = decoder.decode(result(opened.colours)).split(' ');
    return {
      pagesSource: decoder.decode(result(opened.pages)),
      message: decoder.decode(result(opened.message)).replace(/\n$/, ''),
      font: decoder.decode(result(opened.font)),
      picture: result(opened.picture),
      rgba: result(opened.rgba),
      fill, text,
    };
  }
}
