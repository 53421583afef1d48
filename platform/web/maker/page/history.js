// Undo and redo over the editor's whole document (pages, message, colours,
// logo, font): each entry is a document as it was, never changed in place.
//
// Changes with the same key close together in time are one step, as a word
// typed is in a text field; a drag in the glyph editor is one step however
// long it takes (its key is the stroke's and its window endless).

const TYPING_WINDOW = 1000;  // milliseconds between keystrokes of one step
const DEPTH = 500;

export class History {
  constructor(doc) {
    this.reset(doc);
  }

  reset(doc) {
    this.past = [];
    this.future = [];
    this.doc = doc;
    this.key = null;
    this.at = 0;
  }

  // `doc` is the document now; `key` names what changed (null: a step of
  // its own), `window` how long after the last change of the same key it
  // still belongs to the same step.
  change(doc, key = null, window = TYPING_WINDOW) {
    const now = performance.now();
    const same = key !== null && key === this.key && now - this.at < window;
    if (!same) {
      this.past.push(this.doc);
      if (this.past.length > DEPTH) this.past.shift();
    }
    this.doc = doc;
    this.future = [];
    this.key = key;
    this.at = now;
  }

  get canUndo() { return this.past.length > 0; }
  get canRedo() { return this.future.length > 0; }

  // The document to go back to, or null.
  undo() {
    if (!this.canUndo) return null;
    this.future.push(this.doc);
    this.doc = this.past.pop();
    this.key = null;
    return this.doc;
  }

  redo() {
    if (!this.canRedo) return null;
    this.past.push(this.doc);
    this.doc = this.future.pop();
    this.key = null;
    return this.doc;
  }
}
