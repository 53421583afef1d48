// The maker's messages in the page's own words. maker.wasm speaks as
// intro-make does, naming the files and options it would be given
// (exit_message.txt:2:, --panel-colour:); the page names its fields instead.
// What the browser says when its storage or a request fails is put in a
// person's words too, never shown as the browser wrote it, and characters
// that would turn or hide the text around them are quoted by their code.

// Characters that change the direction or the joining of what follows them
// (a right-to-left override turns the rest of a message around), and the
// invisible and control characters: each is shown as "U+202E".
const HIDDEN = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u061c\u200b-\u200f\u202a-\u202e\u2060-\u2069\ufeff]/g;

export function quoteHidden(text) {
  return text.replace(HIDDEN, (c) => `U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}`);
}

// The names intro-make's messages begin with, and what the page calls them.
const NAMES = [
  [/^exit_message\.txt:(\d+): /, (line) => `line ${line}: `],
  [/^exit_message\.txt: /, () => ''],
  [/^--panel-colour: /, () => 'Fill: '],
  [/^--text-colour: /, () => 'Text: '],
];

// A message of the module's for one of the page's fields, in the page's
// words (pages.txt's are placed by make.js, which knows the pages).
export function fieldWords(message) {
  let text = message;
  for (const [pattern, words] of NAMES) {
    const found = pattern.exec(text);
    if (found) {
      text = words(found[1]) + text.slice(found[0].length);
      break;
    }
  }
  return quoteHidden(text.replace(/; give a --logo to replace it$/, '; choose a logo to replace it'));
}

// Why the browser's storage refused, in a person's words.
export function storageTrouble(error) {
  switch (error?.name ?? '') {
    case 'QuotaExceededError':
      return "the browser's storage for this page is full";
    case 'SecurityError':
    case 'NotAllowedError':
      return 'the browser denies this page its storage, as it may in a private window';
    case 'InvalidStateError':
      return "the browser closed this page's storage (it may be clearing it, or shutting down)";
    case 'VersionError':
      return 'a newer version of the maker keeps its drafts in this browser: open that one';
    default:
      return "the browser's storage failed";
  }
}

// A time of day, or '' for one that is not a time.
export function clock(ms) {
  const date = new Date(ms);
  return Number.isFinite(date.getTime()) && ms > 0 ? date.toLocaleTimeString() : '';
}

// A date and time, or '' for one that is not a time.
export function when(ms) {
  const date = new Date(ms);
  return Number.isFinite(date.getTime()) && ms > 0
    ? date.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' }) : '';
}

export { byteSize as size } from './player.js';
