// The maker's draft: the editor's document kept in this browser's IndexedDB
// after every change, the logo as the file the user gave, for the next visit.
// Nothing of it leaves the browser.
//
// IndexedDB's writes finish after the page may be gone (a reload within a
// moment of a keystroke, a tab closed): every change is also written at once,
// synchronously, to a copy in localStorage (the document without its logo,
// which goes to IndexedDB as soon as it is given), and the next visit takes
// that copy when it is newer than the draft it was made over.
//
// Two tabs share the one draft. Each keeps the revision it last read or
// wrote, and a tab that finds another's revision in the store writes nothing
// until it is told to; tabs tell each other of what they keep, so that the
// other one knows at once.

const DB_NAME = 'intro-maker';
const STORE = 'drafts';
const CHANNEL = 'intro-maker-draft';
const COPY = 'intro-maker-draft-copy';
export const FORMAT = 1;

const done = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});

const newId = () => `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;

// Why `draft` (with `logo`, the record it names) is not one this page reads,
// or ''. `pages` is the number of pages a document has.
export function unreadable(draft, logo, pages) {
  if (typeof draft !== 'object' || draft === null) return 'it is not a draft';
  if (draft.format !== FORMAT)
    return typeof draft.format === 'number' && draft.format < FORMAT
      ? 'it was kept by an older version of this page' : 'it is of a format this page does not know';
  if (!goodDoc(draft.doc, pages)) return 'its fields are damaged';
  const text = (v) => typeof v === 'string';
  if (draft.logoId !== null) {
    if (typeof logo !== 'object' || logo === null || logo.id !== draft.logoId)
      return 'its logo is missing';
    if (!text(logo.name) || !text(logo.label) || !['picture', 'iff'].includes(logo.kind) ||
        !(logo.bytes instanceof ArrayBuffer))
      return 'its logo is damaged';
  }
  return '';
}

// A document as one text, its fields in a fixed order: two that hold the
// same give the same text, however they were made.
export const docText = (doc) => JSON.stringify(doc, Object.keys(doc).sort());

function goodDoc(doc, pages) {
  const text = (v) => typeof v === 'string';
  return typeof doc === 'object' && doc !== null && Array.isArray(doc.pages) &&
         doc.pages.length === pages && doc.pages.every(text) && text(doc.message) &&
         text(doc.panel) && text(doc.text) && typeof doc.panelGiven === 'boolean' &&
         typeof doc.textGiven === 'boolean' && (doc.font === null || text(doc.font));
}

export class Drafts {
  // The store, or an exception saying why there is none (no IndexedDB, or
  // one the browser denies, as some do in private windows).
  static async open() {
    if (typeof indexedDB === 'undefined' || indexedDB === null)
      throw new Error('this browser keeps no IndexedDB');
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    return new Drafts(await done(request));
  }

  constructor(db) {
    this.db = db;
    this.tab = newId();
    this.revision = 0;  // of the draft this tab last read or kept (0: none)
    this.logoId = null; // the logo of that draft
    this.onOther = () => {};
    if (typeof BroadcastChannel === 'function') {
      this.channel = new BroadcastChannel(CHANNEL);
      this.channel.onmessage = ({ data }) => {
        if (data?.tab !== this.tab) this.onOther(data);
      };
    }
  }

  // The draft kept, { draft, logo } (undefined when there is none), with
  // the copy of a later change put in its place when there is one (the
  // draft is then marked `fromCopy`); `pages` is the number of pages a
  // document has (null: the draft alone, without the copy).
  async load(pages = null) {
    const store = this.db.transaction(STORE, 'readonly').objectStore(STORE);
    const [draft, logo] = await Promise.all([done(store.get('draft')), done(store.get('logo'))]);
    const copy = pages === null ? null : readCopy(pages);
    if (copy && draft !== undefined && typeof draft === 'object' && draft !== null &&
        copy.base === draft.revision && copy.logoId === (draft.logoId ?? null) &&
        copy.at > (Number(draft.savedAt) || 0) && docText(copy.doc) !== docText(draft.doc))
      return { draft: { ...draft, doc: copy.doc, savedAt: copy.at, fromCopy: true }, logo };
    if (copy && draft === undefined && copy.base === 0 && copy.logoId === null)
      return { draft: { format: FORMAT, revision: 0, savedAt: copy.at, tab: copy.tab, doc: copy.doc,
                        logoId: null, fromCopy: true }, logo };
    return { draft, logo };
  }

  // Writes `doc` (with the id of its logo, or null) to the copy at once,
  // over the revision this tab has; throws when the storage refuses.
  keepCopy(doc, logoId) {
    if (typeof localStorage === 'undefined' || localStorage === null) return false;
    localStorage.setItem(COPY, JSON.stringify({ format: FORMAT, base: this.revision, tab: this.tab,
                                                at: Date.now(), doc, logoId }));
    return true;
  }

  dropCopy() {
    try { localStorage.removeItem(COPY); } catch {}
  }

  // The draft read: from now on this tab writes over that one.
  adopt(draft) { this.revision = draft?.revision ?? 0; }

  // Keeps `doc` with `logo` ({ id, name, label, kind, type, bytes } or null)
  // unless another tab has kept a draft since this one last read or kept
  // it; `force` keeps it regardless. Resolves to { saved: time } or
  // { conflict: { at } } (at: when the other tab kept its draft); rejects
  // when the storage refuses (full, or gone), leaving what it held.
  save(doc, logo, force = false) {
    return new Promise((resolve, reject) => {
      const tx = this.db.transaction(STORE, 'readwrite');
      const store = tx.objectStore(STORE);
      let result = null;
      const read = store.get('draft');
      read.onsuccess = () => {
        const kept = read.result;
        const revision = typeof kept?.revision === 'number' ? kept.revision : 0;
        if (!force && revision !== this.revision) {
          result = { conflict: { at: kept?.savedAt ?? null } };
          return;
        }
        const record = { format: FORMAT, revision: revision + 1, savedAt: Date.now(), tab: this.tab,
                         doc, logoId: logo?.id ?? null };
        try {
          store.put(record, 'draft');
          if ((kept?.logoId ?? null) !== record.logoId) {
            if (logo) store.put(logo, 'logo');
            else store.delete('logo');
          }
        } catch (error) {
          try { tx.abort(); } catch {}
          reject(error);
          return;
        }
        result = { saved: record.savedAt, revision: record.revision };
      };
      tx.oncomplete = () => {
        if (result?.saved) {
          this.revision = result.revision;
          this.channel?.postMessage({ tab: this.tab, revision: result.revision, at: result.saved });
        }
        resolve(result);
      };
      tx.onabort = () => reject(tx.error ?? new Error('the storage refused the change'));
    });
  }

  // Whether the draft another tab kept holds what `doc` (with `logoId`)
  // does: then this tab adopts its revision rather than being in conflict
  // with it.
  async sameAs(doc, logoId) {
    const { draft } = await this.load();
    if (!draft || (draft.logoId ?? null) !== logoId) return false;
    if (typeof draft.doc !== 'object' || draft.doc === null || docText(draft.doc) !== docText(doc))
      return false;
    this.revision = draft.revision;
    return true;
  }

  // The drafts set aside: [{ key, reason, at, size }] (size in bytes, roughly).
  async setAsideList() {
    const store = this.db.transaction(STORE, 'readonly').objectStore(STORE);
    const keys = await done(store.getAllKeys());
    const list = [];
    for (const key of keys.filter((k) => typeof k === 'string' && k.startsWith('set aside '))) {
      const record = await done(this.db.transaction(STORE, 'readonly').objectStore(STORE).get(key));
      const bytes = record?.logo?.bytes?.byteLength ?? 0;
      let text = 0;
      try { text = JSON.stringify(record?.draft ?? null).length; } catch {}
      list.push({ key, reason: typeof record?.reason === 'string' ? record.reason : '',
                  at: Number(record?.setAsideAt) || 0, size: bytes + text });
    }
    return list;
  }

  // Deletes every draft set aside.
  async clearSetAside() {
    const store = this.db.transaction(STORE, 'readonly').objectStore(STORE);
    const keys = (await done(store.getAllKeys()))
      .filter((k) => typeof k === 'string' && k.startsWith('set aside '));
    const tx = this.db.transaction(STORE, 'readwrite');
    for (const key of keys) tx.objectStore(STORE).delete(key);
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onabort = () => reject(tx.error);
    });
  }

  // Moves an unreadable draft out of the way, under a key of its own, so that
  // nothing is lost and the editor starts afresh.
  async setAside(draft, logo, reason) {
    const tx = this.db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    store.put({ draft, logo, reason, setAsideAt: Date.now() }, `set aside ${new Date().toISOString()}`);
    store.delete('draft');
    store.delete('logo');
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onabort = () => reject(tx.error);
    });
    this.revision = 0;
  }

  // Clears the draft (Start over).
  async clear() {
    const tx = this.db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    store.delete('draft');
    store.delete('logo');
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onabort = () => reject(tx.error);
    });
    this.revision = 0;
    this.dropCopy();
    this.channel?.postMessage({ tab: this.tab, revision: 0, at: Date.now(), cleared: true });
  }
}

// The copy in localStorage, or null when there is none or it is damaged.
function readCopy(pages) {
  let copy;
  try {
    copy = JSON.parse(localStorage.getItem(COPY) ?? 'null');
  } catch {
    return null;
  }
  if (typeof copy !== 'object' || copy === null || copy.format !== FORMAT ||
      typeof copy.base !== 'number' || typeof copy.at !== 'number' ||
      !(copy.logoId === null || typeof copy.logoId === 'string') || !goodDoc(copy.doc, pages))
    return null;
  return copy;
}

export { newId };
