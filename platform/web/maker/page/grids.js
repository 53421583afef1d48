// The maker's page grids, one a page of the intro's text.
import { KEPT_COLUMNS, KEPT_LINES, boundPaste, keptOfPage } from './pages.js';

// Sets a field's value unless it has it already, so that a field being typed
// in keeps its caret; one whose value an undo changes gets the caret where
// the change was.
export function setValue(element, value) {
  if (element.value === value) return;
  const old = element.value;
  element.value = value;
  if (document.activeElement === element && typeof element.setSelectionRange === 'function') {
    let at = 0;
    while (at < old.length && at < value.length && old[at] === value[at]) ++at;
    element.setSelectionRange(at, at);
  }
}

// The page grids: a text area a page, over it the marks of what the font
// cannot draw and of what passes the width, beside it each line's width and
// its Centre button. `holder` is the element they go in, `layout` the text
// grid ({ pages, lines, columns }), `state` the editor's (its document, the
// page being edited, the made EXE, which codes the font draws, how long the
// last change took), `preview()` the preview, `change(doc, key)` makes a
// change of the document.
export class PageGrids {
  constructor({ holder, layout, state, preview, change }) {
    Object.assign(this, { holder, layout, state, preview, change });
    this.editors = [];  // a page's { area, marks, widths, caret, painted }
  }

  // Whether the font draws the character `c`.
  drawable(c) {
    return c.length === 1 && c.charCodeAt(0) < 0x80 && this.state.glyphOk[c.charCodeAt(0)] === 1;
  }

  // The grids show `pages`, each page's marks made again if it changed.
  show(pages) {
    this.editors.forEach((pageEditor, p) => {
      if (pageEditor.area.value !== pages[p]) {
        setValue(pageEditor.area, pages[p]);
        pageEditor.painted = null;
      }
    });
  }

  // Every page's marks made again (the font changed), or only those that changed.
  paintAll(fontChanged) {
    if (fontChanged) this.editors.forEach((pageEditor) => { pageEditor.painted = null; });
    this.editors.forEach((pageEditor, p) => this.paint(p));
  }

  // Marks what the font cannot draw and, as one stretch a line, what passes
  // the width, and shows each line's width.
  paint(p) {
    const pageEditor = this.editors[p];
    const { area, marks, widths } = pageEditor;
    if (pageEditor.painted === area.value) return;
    pageEditor.painted = area.value;
    const { columns } = this.layout;
    const lines = area.value.split('\n');
    // Text nodes, not HTML: the HTML parser drops a NUL, and the marks after
    // it would stand a character off the text they mark.
    const nodes = [];
    let run = '';
    const element = (tag, text, attributes) => {
      if (run) nodes.push(run);
      run = '';
      const e = document.createElement(tag);
      Object.assign(e, attributes);
      e.textContent = text;
      nodes.push(e);
    };
    lines.forEach((line, i) => {
      if (i > 0) run += '\n';
      const chars = [...line];
      for (const c of chars.slice(0, columns)) {
        if (this.drawable(c)) run += c;
        else element('mark', c, { title: 'the font cannot draw this' });
      }
      if (chars.length > columns) element('span', chars.slice(columns).join(''), { className: 'over' });
    });
    if (run) nodes.push(run);
    marks.replaceChildren(...nodes);
    this.scrollWith(pageEditor);
    widths.innerHTML = lines.map((line, i) => {
      const n = [...line].length;
      const bad = n > columns || i >= this.layout.lines;
      return `<span class="${bad ? 'bad' : ''}">${n}/${columns}</span>`;
    }).join('\n');
  }

  // The marks and the widths follow the grid's scrolling.
  scrollWith({ area, marks, widths }) {
    marks.scrollLeft = area.scrollLeft;
    marks.scrollTop = area.scrollTop;
    widths.scrollTop = area.scrollTop;
  }

  setPage(p, text, key) {
    const pages = this.state.doc.pages.slice();
    pages[p] = text;
    this.change({ ...this.state.doc, pages }, key);
  }

  build() {
    const { holder } = this;
    for (let p = 0; p < this.layout.pages; ++p) {
      const page = document.createElement('div');
      page.className = 'page';
      page.innerHTML = `
        <div class="grid"><div class="marks" aria-hidden="true"></div>
          <textarea id="page-${p + 1}" rows="${this.layout.lines}" cols="${this.layout.columns}" wrap="off"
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
      const pageEditor = { area, marks: page.querySelector('.marks'),
                           widths: page.querySelector('.widths'), caret: 0, painted: null };
      this.editors.push(pageEditor);
      // The preview restarts at the page taken up, as it does at each change.
      area.addEventListener('focus', () => {
        this.state.page = p;
        if (this.state.made && this.preview().restartedAt !== p) {
          this.preview().note = this.preview().show(this.state.made, p);
          this.preview().showStatus();
        }
      });
      area.addEventListener('input', () => {
        const started = performance.now();
        this.state.page = p;
        // What passes what a page keeps is cut off, and the page says so
        // until the next change that needs no cut.
        const kept = keptOfPage(area.value);
        const cut = kept !== area.value || area.cutByPaste;
        area.cutByPaste = false;
        note.textContent = !cut ? ''
          : `Cut to what a page keeps, ${KEPT_LINES} lines of ${KEPT_COLUMNS} characters: ` +
            `the panel shows ${this.layout.lines} lines of ${this.layout.columns}.`;
        if (kept !== area.value) {
          const caret = Math.min(area.selectionStart, kept.length);
          area.value = kept;
          area.setSelectionRange(caret, caret);
        }
        this.setPage(p, kept, `page-${p}`);
        this.state.lastUpdate = performance.now() - started;
      });
      area.addEventListener('scroll', () => this.scrollWith(pageEditor));
      boundPaste(area);
      const remember = () => { pageEditor.caret = area.selectionStart; };
      area.addEventListener('keyup', remember);
      area.addEventListener('click', remember);
      area.addEventListener('blur', remember);
      area.addEventListener('keydown', (event) => {
        // Alt+C centres the line with the caret, without leaving the grid.
        if (event.altKey && event.code === 'KeyC') {
          event.preventDefault();
          remember();
          this.centre(p);
        }
      });
      page.querySelector('button').addEventListener('click', () => this.centre(p));
    }
  }

  // Centres the line the caret was last on (the spaces left over go right).
  centre(p) {
    const { area, caret } = this.editors[p];
    const lines = area.value.split('\n');
    const index = area.value.slice(0, caret).split('\n').length - 1;
    const text = lines[index].trim();
    const left = Math.max(0, Math.floor((this.layout.columns - [...text].length) / 2));
    lines[index] = ' '.repeat(left) + text;
    const value = lines.join('\n');
    const at = lines.slice(0, index).join('\n').length + (index > 0 ? 1 : 0) + lines[index].length;
    area.value = value;
    area.setSelectionRange(at, at);
    this.editors[p].caret = at;
    this.state.page = p;
    this.setPage(p, value, null);
  }
}
