// The maker's glyph editor: the font's 80 cells (codes 20h-6Fh) as a strip to
// pick from and the picked cell's 8 x 8 pixels to draw in, with the mouse, a
// finger or the keyboard alone. The typewriter draws rows 0-6 of a cell, so
// row 7 stays blank and can't be drawn.
//
// A font is held as 640 bytes, one a pixel row (bit 7 the leftmost pixel),
// and goes to and from font.txt in the form intro-make extract writes.

export const FIRST_CODE = 0x20;
export const GLYPHS = 80;
export const SIZE = 8;
export const ROWS_DRAWN = 7;
const STRIP_COLUMNS = 16;

const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, '0');

// The rows of a font.txt as intro-make extract writes it (the module gives
// every font in that form); null if it is not in it.
export function parseFont(text) {
  const rows = new Uint8Array(GLYPHS * SIZE);
  const lines = text.split('\n');
  let seen = 0;
  for (let i = 0; i < lines.length; ++i) {
    const m = /^glyph ([0-9A-F]{2})$/.exec(lines[i]);
    if (!m) continue;
    const g = parseInt(m[1], 16) - FIRST_CODE;
    if (g !== seen) return null;
    for (let r = 0; r < SIZE; ++r) {
      const row = lines[i + 1 + r] ?? '';
      if (!/^[#.]{8}$/.test(row)) return null;
      let bits = 0;
      for (let x = 0; x < SIZE; ++x) if (row[x] === '#') bits |= 0x80 >> x;
      rows[g * SIZE + r] = bits;
    }
    ++seen;
  }
  return seen === GLYPHS ? rows : null;
}

// font.txt for `rows`, as intro-make extract writes it.
export function fontText(rows) {
  let out = "; The intro's font: one glyph for each code 20h-6Fh, in order, 8 rows of\n" +
            "; 8 pixels each ('#' ink, '.' background); row 7 stays blank.\n";
  for (let g = 0; g < GLYPHS; ++g) {
    out += `\nglyph ${hex2(FIRST_CODE + g)}\n`;
    for (let r = 0; r < SIZE; ++r) {
      let line = '';
      for (let x = 0; x < SIZE; ++x) line += rows[g * SIZE + r] & (0x80 >> x) ? '#' : '.';
      out += `${line}\n`;
    }
  }
  return out;
}

export const hasInk = (rows, g) => rows.subarray(g * SIZE, (g + 1) * SIZE).some((r) => r !== 0);

const charOf = (g) => String.fromCharCode(FIRST_CODE + g);
const nameOf = (g) => (g === 0 ? 'space' : charOf(g));

export class GlyphEditor {
  // `strip`: the element that gets a button for each glyph; `cells`: the
  // canvas of the picked glyph's pixels; `caption`: what it says of the pick.
  // onChange(rows, stroke) is told of every pixel set or cleared: `stroke`
  // is the same number for all the pixels of one drag, null for a key.
  constructor({ strip, cells, caption, onChange }) {
    this.strip = strip;
    this.cells = cells;
    this.caption = caption;
    this.onChange = onChange;
    this.rows = new Uint8Array(GLYPHS * SIZE);
    this.glyph = 0x41 - FIRST_CODE;  // 'A'
    this.cursor = { x: 0, y: 0 };
    this.strokes = 0;
    this.buttons = [];
    this.buildStrip();
    this.wireCells();
  }

  buildStrip() {
    for (let g = 0; g < GLYPHS; ++g) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'glyph';
      button.setAttribute('role', 'radio');
      button.setAttribute('aria-label', `glyph ${hex2(FIRST_CODE + g)}h, ${nameOf(g)}`);
      button.tabIndex = -1;
      const picture = document.createElement('canvas');
      picture.width = SIZE;
      picture.height = SIZE;
      picture.setAttribute('aria-hidden', 'true');
      const label = document.createElement('span');
      label.textContent = g === 0 ? '\u2423' : charOf(g);
      label.setAttribute('aria-hidden', 'true');
      button.append(picture, label);
      button.addEventListener('click', () => this.select(g));
      this.strip.append(button);
      this.buttons.push(button);
    }
    // One stop for the whole strip: the arrow keys move the pick, a
    // character typed picks its glyph, Enter goes to the pixels.
    this.strip.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -STRIP_COLUMNS, ArrowDown: STRIP_COLUMNS,
                      Home: -GLYPHS, End: GLYPHS };
      let to = null;
      if (event.key in moves) to = Math.min(GLYPHS - 1, Math.max(0, this.glyph + moves[event.key]));
      else if (event.key.length === 1 && event.key !== ' ') {
        const g = event.key.charCodeAt(0) - FIRST_CODE;
        if (g >= 0 && g < GLYPHS) to = g;
      } else if (event.key === 'Enter') {
        event.preventDefault();
        this.cells.focus();
        return;
      }
      if (to === null) return;
      event.preventDefault();
      this.select(to);
      this.buttons[to].focus();
    });
  }

  wireCells() {
    const cells = this.cells;
    let painting = null;  // { value, stroke } while a drag sets pixels
    const at = (event) => {
      const box = cells.getBoundingClientRect();
      const x = Math.floor(((event.clientX - box.left) / box.width) * SIZE);
      const y = Math.floor(((event.clientY - box.top) / box.height) * SIZE);
      return x >= 0 && x < SIZE && y >= 0 && y < ROWS_DRAWN ? { x, y } : null;
    };
    cells.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      const p = at(event);
      if (!p) return;
      event.preventDefault();
      cells.focus();
      cells.setPointerCapture?.(event.pointerId);
      painting = { value: !this.pixel(p.x, p.y), stroke: ++this.strokes };
      this.cursor = p;
      this.set(p.x, p.y, painting.value, painting.stroke);
    });
    cells.addEventListener('pointermove', (event) => {
      if (!painting) return;
      const p = at(event);
      if (!p) return;
      this.cursor = p;
      this.set(p.x, p.y, painting.value, painting.stroke);
    });
    const stop = () => { painting = null; };
    cells.addEventListener('pointerup', stop);
    cells.addEventListener('pointercancel', stop);
    cells.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (event.key in moves) {
        const [dx, dy] = moves[event.key];
        this.cursor = { x: Math.min(SIZE - 1, Math.max(0, this.cursor.x + dx)),
                        y: Math.min(ROWS_DRAWN - 1, Math.max(0, this.cursor.y + dy)) };
        this.draw();
      } else if (event.key === ' ' || event.key === 'Enter') {
        this.set(this.cursor.x, this.cursor.y, !this.pixel(this.cursor.x, this.cursor.y), null);
      } else if (event.key === 'PageUp' || event.key === 'PageDown') {
        this.select(Math.min(GLYPHS - 1, Math.max(0, this.glyph + (event.key === 'PageUp' ? -1 : 1))));
      } else {
        return;
      }
      event.preventDefault();
    });
    cells.addEventListener('focus', () => this.draw());
    cells.addEventListener('blur', () => this.draw());
  }

  pixel(x, y) { return (this.rows[this.glyph * SIZE + y] & (0x80 >> x)) !== 0; }

  set(x, y, value, stroke) {
    if (this.pixel(x, y) === value) {
      this.draw();
      return;
    }
    const rows = this.rows.slice();
    rows[this.glyph * SIZE + y] ^= 0x80 >> x;
    this.show(rows);
    this.onChange(rows, stroke);
  }

  // Shows `rows` (a font given, or one an undo brings back).
  show(rows) {
    const before = this.rows;
    this.rows = rows;
    for (let g = 0; g < GLYPHS; ++g) {
      const same = before.subarray(g * SIZE, (g + 1) * SIZE)
        .every((r, i) => r === rows[g * SIZE + i]);
      if (!same || !this.drawn) this.drawButton(g);
    }
    this.drawn = true;
    this.draw();
  }

  // Picks glyph `g` to draw.
  select(g) {
    this.glyph = g;
    this.buttons.forEach((b, i) => {
      b.setAttribute('aria-checked', String(i === g));
      b.tabIndex = i === g ? 0 : -1;
    });
    this.caption.textContent = `Glyph ${hex2(FIRST_CODE + g)}h: ${nameOf(g)}`;
    this.cells.setAttribute('aria-label',
                            `The pixels of glyph ${hex2(FIRST_CODE + g)}h (${nameOf(g)}): arrow ` +
                            'keys move, Space sets or clears a pixel, Page Up and Down change glyph');
    this.draw();
  }

  drawButton(g) {
    const ctx = this.buttons[g].firstChild.getContext('2d');
    const image = ctx.createImageData(SIZE, SIZE);
    for (let y = 0; y < SIZE; ++y)
      for (let x = 0; x < SIZE; ++x) {
        const on = this.rows[g * SIZE + y] & (0x80 >> x);
        image.data.set(on ? [255, 255, 255, 255] : [0, 0, 0, 255], (y * SIZE + x) * 4);
      }
    ctx.putImageData(image, 0, 0);
    this.buttons[g].classList.toggle('blank', g !== 0 && !hasInk(this.rows, g));
  }

  // The picked glyph's pixels, a grid between them, the row that stays
  // blank hatched, and the keyboard's cursor while the canvas has the focus.
  draw() {
    const canvas = this.cells;
    const ctx = canvas.getContext('2d');
    const cell = canvas.width / SIZE;
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    for (let y = 0; y < SIZE; ++y)
      for (let x = 0; x < SIZE; ++x) {
        if (y >= ROWS_DRAWN) {
          ctx.fillStyle = '#2a2a2a';
          ctx.fillRect(x * cell, y * cell, cell, cell);
          ctx.strokeStyle = '#444';
          ctx.beginPath();
          ctx.moveTo(x * cell, (y + 1) * cell);
          ctx.lineTo((x + 1) * cell, y * cell);
          ctx.stroke();
        } else if (this.pixel(x, y)) {
          ctx.fillStyle = '#f0e6c8';
          ctx.fillRect(x * cell, y * cell, cell, cell);
        }
      }
    ctx.strokeStyle = '#333';
    ctx.lineWidth = 1;
    for (let i = 1; i < SIZE; ++i) {
      ctx.beginPath();
      ctx.moveTo(i * cell + 0.5, 0);
      ctx.lineTo(i * cell + 0.5, canvas.height);
      ctx.moveTo(0, i * cell + 0.5);
      ctx.lineTo(canvas.width, i * cell + 0.5);
      ctx.stroke();
    }
    if (document.activeElement === canvas) {
      ctx.strokeStyle = '#6cf';
      ctx.lineWidth = 3;
      ctx.strokeRect(this.cursor.x * cell + 2, this.cursor.y * cell + 2, cell - 4, cell - 4);
    }
  }
}
