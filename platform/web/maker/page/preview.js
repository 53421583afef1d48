// The maker's preview: the intro as made now, playing beside the editor.
import { Player, instantiate } from './player.js';

// The real intro module through the intro page's own player, handed each
// made EXE and restarted at a page. Keys reach it while its canvas has the
// focus. `box` is the preview's element, `status` its status line; `manual`
// stops its clock (step() runs frames).
export class Preview {
  static async load(canvas, options) {
    const exports = await instantiate('intro.wasm');
    return new Preview(exports, canvas, options);
  }
  constructor(exports, canvas, { box, status, manual = false }) {
    this.box = box;
    this.status = status;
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
    if (this.status.textContent !== text) this.status.textContent = text;
    this.box.classList.toggle('stale', this.stale);
  }
  step(n) { return this.player.step(n); }
}
