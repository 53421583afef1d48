// The maker's draft: the editor's document kept in this browser's IndexedDB
// after every change, the logo as the file the user gave, for the next visit.
// Nothing of it leaves the browser.
//
// Two tabs share the one draft. Each keeps the revision it last read or
// wrote, and a tab that finds another's revision in the store writes nothing
// until it is told to; tabs tell each other of what they keep, so that the
// other one knows at once.

const DB_NAME = 'intro-maker';
const STORE = 'drafts';
const CHANNEL = 'intro-maker-draft';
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
  const doc = draft.doc;
  const text = (v) => typeof v === 'string';
  if (typeof doc !== 'object' || doc === null || !Array.isArray(doc.pages) ||
      doc.pages.length !== pages || !doc.pages.every(text) || !text(doc.message) ||
      !text(doc.panel) || !text(doc.text) || typeof doc.panelGiven !== 'boolean' ||
      typeof doc.textGiven !== 'boolean' || !(doc.font === null || text(doc.font)))
    return 'its fields are damaged';
  if (draft.logoId !== null) {
    if (typeof logo !== 'object' || logo === null || logo.id !== draft.logoId)
      return 'its logo is missing';
    if (!text(logo.name) || !text(logo.label) || !['picture', 'iff'].includes(logo.kind) ||
        !(logo.bytes instanceof ArrayBuffer))
      return 'its logo is damaged';
  }
  return '';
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
    this.onOther = () => {};
    if (typeof BroadcastChannel === 'function') {
      this.channel = new BroadcastChannel(CHANNEL);
      this.channel.onmessage = ({ data }) => {
        if (data?.tab !== this.tab) this.onOther(data);
      };
    }
  }

  // The draft kept, { draft, logo } (undefined when there is none).
  async load() {
    const store = this.db.transaction(STORE, 'readonly').objectStore(STORE);
    const [draft, logo] = await Promise.all([done(store.get('draft')), done(store.get('logo'))]);
    return { draft, logo };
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
    this.channel?.postMessage({ tab: this.tab, revision: 0, at: Date.now(), cleared: true });
  }
}

export { newId };
