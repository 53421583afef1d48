// The pages' text between the editor's grid and pages.txt, and what a page
// keeps of what is typed or pasted.
import { quoteHidden } from './words.js';

// The pages' text as the grid holds it (each page its lines joined by '\n')
// and as pages.txt, for the text grid `layout` ({ pages, lines, columns }:
// the maker module's). The comment header of the first pages.txt read (the
// template's) is kept and written again, so that a message's line number is
// the same in the downloaded sources.
export class PagesText {
  constructor({ pages, lines, columns }) {
    this.pages = pages;
    this.lines = lines;
    this.columns = columns;
    this.header = '';
  }

  // The 20 text lines of an editable pages source, as the grid's lines.
  fromSource(source) {
    const header = source.slice(0, source.indexOf('\n|') + 1);
    if (!this.header && /^(;[^\n]*\n)*$/.test(header)) this.header = header;
    const lines = source.split('\n').filter((l) => l.startsWith('|')).map((l) => l.slice(1, -1));
    const pages = [];
    for (let p = 0; p < this.pages; ++p) pages.push(lines.slice(p * this.lines, (p + 1) * this.lines).join('\n'));
    return pages;
  }

  // The grid's text as pages.txt, laid out as intro-make extract writes it:
  // the comment header, then the pages' lines between bars, "---" between
  // pages. Lines are padded to the width; a page with fewer lines gets blank
  // ones; longer lines and extra lines go in as typed, for the converter to
  // refuse.
  source(pages) {
    let source = this.header;
    pages.forEach((text, p) => {
      const lines = text.split('\n');
      while (lines.length < this.lines) lines.push('');
      for (const line of lines) source += `|${line.padEnd(this.columns)}|\n`;
      if (p < this.pages - 1) source += '---\n';
    });
    return source;
  }

  // The page (from 0) and the line in it (from 1) of a line of source()'s
  // text, extra lines counted; a separator's line is the page's last.
  placeOfLine(pages, line) {
    let at = this.header.split('\n').length - 1;
    for (let p = 0; p < this.pages; ++p) {
      const lines = Math.max(this.lines, pages[p].split('\n').length);
      if (line <= at + lines + 1) return { page: p, line: Math.max(1, Math.min(line - at, lines)) };
      at += lines + 1;
    }
    return { page: this.pages - 1, line: Math.max(1, line - at) };
  }

  // A pages.txt message in the page's words: "page 2, line 3: ..." for
  // "pages.txt:9: ...". Returns the page it belongs to and the words.
  message(pages, message) {
    const found = /^pages\.txt:(\d+): /.exec(message);
    if (!found) return { page: 0, text: quoteHidden(message) };
    const { page, line } = this.placeOfLine(pages, Number(found[1]));
    return { page, text: quoteHidden(`page ${page + 1}, line ${line}: ${message.slice(found[0].length)}`) };
  }
}

// What a page keeps of what is typed or pasted: the panel shows 5 lines of
// 39 characters, and a page keeps some more for the converter to refuse
// with its reasons, but not a pasted book. The closing message (4 lines of
// 79) keeps as much.
export const KEPT_LINES = 20;
export const KEPT_COLUMNS = 200;
// A paste longer than this is cut before it reaches the field, so that the
// browser never lays out a pasted book in it.
const KEPT_PASTE = KEPT_LINES * (KEPT_COLUMNS + 1);
export function keptOfPage(text) {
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
export function boundPaste(area) {
  area.addEventListener('paste', (event) => {
    const text = event.clipboardData?.getData('text/plain') ?? '';
    if (text.length <= KEPT_PASTE) return;
    event.preventDefault();
    area.setRangeText(keptOfPage(text), area.selectionStart, area.selectionEnd, 'end');
    area.cutByPaste = true;  // for the input handler's note
    area.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
  });
}

// The closing message as exit_message.txt: its last line ended.
export function messageSource(text) {
  return text.endsWith('\n') ? text : `${text}\n`;
}
