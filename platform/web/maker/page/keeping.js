// The draft the page keeps in the browser as the work goes on (drafts.js is
// its store): kept a moment after each change, restored at the next visit,
// another tab's draft told of and chosen between, the drafts this page
// cannot read set aside, and a start over.
import { StartError } from './player.js';
import { docText, unreadable } from './drafts.js';
import { needsPictures } from './modules.js';
import { keptOfPage } from './pages.js';
import { clock, fieldWords, quoteHidden, size, storageTrouble, when } from './words.js';

const $ = (id) => document.getElementById(id);

// What the note says of the draft; a private window forgets what it keeps
// when it closes, which the page cannot tell, so the note says so.
const PRIVATE = ' (A private window forgets it when it closes.)';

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

// The keeping of the editor's work. `editor` is what it keeps and how it
// hands a draft back: { state (its doc and fontRefusal), layout (the text
// grid), history, media, setError(key, message), change(doc), take(doc),
// templateDoc(), readLogo(bytes, name, type), usePictures(), checkFont(font) }.
export class DraftKeeping {
  constructor(editor) {
    this.editor = editor;
    this.drafts = null;        // the store, when the browser gives one
    this.conflict = null;      // { at } while another tab's draft is kept over this one's
    this.saveTimer = null;
    this.saving = Promise.resolve();
    this.keptAt = null;        // when this tab's draft was last kept
    this.lastKept = null;      // the document (canonical text) this tab last kept or read
    this.trouble = '';         // why the last change could not be kept, while it is not
  }

  // Whether a change waits to be kept in the draft.
  get pending() { return this.saveTimer !== null; }
  // Whether the draft restored came from the store's synchronous copy and is
  // not kept in full yet.
  get fromCopy() { return this.drafts !== null && this.keptAt !== null && this.lastKept === null; }

  note(text) {
    $('draft-note').textContent = text;
  }

  showConflict() {
    const actions = $('draft-actions');
    actions.hidden = this.conflict === null;
    if (this.conflict === null) return;
    const at = this.conflict.at && clock(this.conflict.at) ? ` at ${clock(this.conflict.at)}` : '';
    this.editor.setError('draft', `Another tab changed the draft kept in this browser${at}: this tab's ` +
                      'changes are not kept over it unless you choose so.');
  }

  // Keeps the change: at once in the store's synchronous copy (a reload or a
  // closed tab a moment later loses nothing), and in the draft a moment after
  // the last change (typing goes on undisturbed), at once for a new logo,
  // which only the draft holds.
  keep() {
    if (!this.drafts || this.conflict) return;
    const logoId = this.editor.state.doc.logo?.id ?? null;
    try {
      this.drafts.keepCopy(storedDoc(this.editor.state.doc), logoId);
      const note = `Draft kept in this browser at ${clock(Date.now())}.${PRIVATE}`;
      if (!this.trouble && $('draft-note').textContent !== note) this.note(note);
    } catch {
      // The draft below keeps it, or says why not.
    }
    clearTimeout(this.saveTimer);
    const newLogo = logoId !== (this.drafts.logoId ?? null);
    this.saveTimer = setTimeout(() => this.save(), newLogo ? 0 : 300);
  }

  // Keeps the draft now; `quiet` leaves the note as it is (a draft just
  // restored says so).
  save(force = false, quiet = false) {
    clearTimeout(this.saveTimer);
    this.saveTimer = null;
    if (!this.drafts || (this.conflict && !force)) return this.saving;
    const text = canonical(this.editor.state.doc);
    // What this tab read or kept last (a draft taken from the other tab) is
    // not kept again: that would tell the other tab of a change that is none.
    if (!force && text === this.lastKept) return this.saving;
    const { doc, logo } = storable(this.editor.state.doc);
    this.saving = this.saving.then(() => this.drafts.save(doc, logo, force)).then((result) => {
      if (result.conflict) {
        this.conflict = result.conflict;
        this.showConflict();
        return;
      }
      this.keptAt = result.saved;
      this.lastKept = text;
      this.drafts.logoId = logo?.id ?? null;
      this.conflict = null;
      this.trouble = '';
      this.showConflict();
      this.editor.setError('draft', '');
      // The copy, over the revision kept now: it stays the newer for what was
      // typed meanwhile.
      try { this.drafts.keepCopy(storedDoc(this.editor.state.doc), this.editor.state.doc.logo?.id ?? null); } catch {}
      if (!quiet) this.note(`Draft kept in this browser at ${clock(this.keptAt)}.${PRIVATE}`);
    }, (error) => {
      this.trouble = storageTrouble(error);
      const kept = this.keptAt ? `the draft kept at ${clock(this.keptAt)} stays as it was` : 'no draft is kept';
      this.editor.setError('draft', `Your latest change could not be kept (${this.trouble}): ${kept}; ` +
                        'your work stays while this tab is open.');
    });
    return this.saving;
  }

  // Whether leaving the page now would lose work: another tab's draft is kept
  // over this one's, the storage refuses, or a video or picture is being made.
  workAtRisk() {
    if (this.editor.media?.busy) return true;
    if (!this.editor.history?.canUndo && !this.conflict) return false;
    return this.conflict !== null || this.drafts === null || this.trouble !== '';
  }

  // The draft kept, as a document: { doc, at }, null for none, or { reason }
  // when it cannot be read.
  async read() {
    const { draft, logo } = await this.drafts.load(this.editor.layout.pages);
    if (draft === undefined) return null;
    const reason = unreadable(draft, logo, this.editor.layout.pages);
    if (reason) return { reason, draft, logo };
    let docLogo = null;
    if (draft.logoId !== null) {
      const bytes = new Uint8Array(logo.bytes);
      if (needsPictures(bytes)) await this.editor.usePictures();
      const read = this.editor.readLogo(bytes, logo.name, logo.type);
      if (read.error) return { reason: `its logo is refused (${fieldWords(read.error)})`, draft, logo };
      docLogo = { ...read.logo, id: logo.id, label: logo.label };
    }
    const doc = { ...draft.doc, pages: draft.doc.pages.map(keptOfPage), message: keptOfPage(draft.doc.message),
                  logo: docLogo };
    if (doc.font !== null) {
      const error = this.editor.checkFont(doc.font);
      if (error) return { reason: `its font is refused (${fieldWords(error)})`, draft, logo };
    }
    return { doc, draft };
  }

  // The drafts set aside as unreadable, listed with a button that deletes them.
  async showSetAside() {
    const box = $('set-aside');
    let list = [];
    try {
      list = this.drafts ? await this.drafts.setAsideList() : [];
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

  async clearSetAside() {
    try {
      await this.drafts.clearSetAside();
    } catch (error) {
      this.editor.setError('draft', `The drafts set aside could not be deleted (${storageTrouble(error)}).`);
      return;
    }
    await this.showSetAside();
    this.note('The drafts set aside are deleted.');
  }

  // The draft of the last visit, if there is one this page reads; one it
  // cannot is set aside, and the editor starts from the template.
  async restore(opening) {
    try {
      this.drafts = await opening;
    } catch (error) {
      this.drafts = null;
      this.editor.setError('draft', `Drafts cannot be kept in this browser (${storageTrouble(error)}): your ` +
                        'work stays while this tab is open.');
      return null;
    }
    this.drafts.onOther = async (other) => {
      if (other.revision === this.drafts.revision) return;
      // The other tab kept what this one holds (this tab's work, taken there):
      // nothing to choose between.
      if (!other.cleared && this.editor.state.doc) {
        try {
          if (await this.drafts.sameAs(storedDoc(this.editor.state.doc), this.editor.state.doc.logo?.id ?? null)) {
            this.lastKept = canonical(this.editor.state.doc);
            return;
          }
        } catch {}
      }
      this.conflict = { at: other.at };
      this.showConflict();
    };
    let read;
    try {
      read = await this.read();
    } catch (error) {
      // The picture module not loading is no fault of the draft's.
      if (error instanceof StartError) throw error;
      read = { reason: `the storage could not give it back: ${storageTrouble(error)}` };
    }
    if (read === null) return null;
    if (read.reason) {
      try {
        await this.drafts.setAside(read.draft, read.logo, read.reason);
        this.editor.setError('draft', `Your saved draft could not be read (${read.reason}): it is set aside in ` +
                          "this browser's storage, and the editor starts from the template.");
      } catch (error) {
        this.editor.setError('draft', `Your saved draft could not be read (${read.reason}) nor set aside ` +
                          `(${storageTrouble(error)}): the editor starts from the template.`);
        this.drafts = null;
      }
      return null;
    }
    this.drafts.adopt(read.draft);
    this.drafts.logoId = read.draft.logoId ?? null;
    this.keptAt = read.draft.savedAt;
    // A draft from the copy is kept in full at once; one from the store is
    // what this tab has kept.
    if (!read.draft.fromCopy) this.lastKept = canonical(read.doc);
    const at = when(read.draft.savedAt);
    this.note(at ? `Restored your draft from ${at}.` : 'Restored your draft.');
    return read.doc;
  }

  async takeOther() {
    let read;
    try {
      read = await this.read();
    } catch (error) {
      this.editor.setError('draft', `The other tab's draft could not be read: ${storageTrouble(error)}`);
      return;
    }
    if (read?.reason) {
      this.editor.setError('draft', `The other tab's draft could not be read (${read.reason}).`);
      return;
    }
    this.conflict = null;
    this.showConflict();
    this.editor.setError('draft', '');
    this.drafts.adopt(read?.draft ?? null);
    this.drafts.logoId = read?.draft.logoId ?? null;
    if (read) {
      this.keptAt = read.draft.savedAt;
      // Taken as it is kept: not kept again, which would put the other tab
      // in conflict with a draft the same as its own.
      if (!read.draft.fromCopy) this.lastKept = canonical(read.doc);
      this.editor.change(read.doc);
      this.note(`Took the draft the other tab kept at ${clock(read.draft.savedAt)}.`);
    } else {
      this.editor.change(this.editor.templateDoc());
      this.note('The other tab started over: so does this one.');
    }
  }

  async startOver() {
    clearTimeout(this.saveTimer);
    this.saveTimer = null;
    await this.saving;
    this.conflict = null;
    this.showConflict();
    this.editor.setError('draft', '');
    if (this.drafts) {
      try {
        await this.drafts.clear();
        await this.drafts.clearSetAside();
      } catch (error) {
        this.editor.setError('draft', `The draft could not be cleared (${storageTrouble(error)}).`);
        return;
      }
    }
    this.keptAt = null;
    this.lastKept = null;
    this.trouble = '';
    this.editor.state.fontRefusal = '';
    const doc = this.editor.templateDoc();
    this.editor.history.reset(doc);
    this.editor.take(doc);
    // The template is no draft: nothing is kept until the next change.
    clearTimeout(this.saveTimer);
    this.saveTimer = null;
    this.drafts?.dropCopy();
    this.note('Started over from the template; the draft is cleared.');
    this.showSetAside();
  }
}
