// The maker's downloads of the made EXE and its sources, with the zip
// writer fflate.
import { zipSync } from './fflate.js';
import { messageSource } from './pages.js';
import { assetBytes } from './player.js';

const encoder = new TextEncoder();

// Hands the file `name` to the browser to save.
export function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

const ZIP_TIME = new Date(1994, 0, 1);

// A zip of `files` (name -> bytes or text), every entry dated ZIP_TIME.
export function zip(files) {
  const entries = {};
  for (const [name, data] of Object.entries(files))
    entries[name] = [typeof data === 'string' ? encoder.encode(data) : data, { mtime: ZIP_TIME }];
  return zipSync(entries, { level: 9 });
}

// A word for a POSIX shell: as it is when it holds nothing the shell
// reads, else in single quotes (a quote inside as '\'').
function shellWord(word) {
  if (/^[\w@%+=:,./-]+$/.test(word)) return word;
  return `'${word.replaceAll("'", "'\\''")}'`;
}

// The downloads of the EXE made now that the maker module writes: the EXE
// itself, the board's web page in one file or as a folder, the sources, the
// ANSI advert. `state` is the editor's (its made EXE, its document, the
// template), `maker()` the maker module in use, `pagesText` the pages'
// PagesText, `setError(key, message)` shows a message by its field.
export class Downloads {
  constructor({ state, maker, pagesText, setError }) {
    Object.assign(this, { state, maker, pagesText, setError });
  }

  exe() {
    download('INTRO.EXE', this.state.made, 'application/octet-stream');
  }

  // The board's ANSI advert, as intro-make --ansi writes it.
  ansi() {
    const { ansi, error } = this.maker().ansi();
    this.setError('open', error ?? '');
    if (!error) download('BOARD.ANS', ansi, 'application/octet-stream');
  }

  // The intro's page files, for the downloads; null when one cannot be had
  // (the message shows then).
  async pageFiles(names) {
    const files = {};
    try {
      for (const name of names) files[name] = await assetBytes(name);
    } catch (error) {
      this.setError('open', error.message);
      return null;
    }
    return files;
  }

  // The board's web page in one file, intro.html, as intro-make --html makes it.
  async web() {
    const made = this.state.made;
    const files = await this.pageFiles(['intro.html']);
    if (!files) return;
    const { page, error } = this.maker().htmlPage(files['intro.html'], made);
    this.setError('open', error ?? '');
    if (!error) download('intro.html', page, 'text/html');
  }

  // The board's web page as a folder, as intro-make --web writes it, in a zip.
  async webFolder() {
    const made = this.state.made;
    const files = await this.pageFiles(['index.html', 'intro.js', 'player.js', 'intro.wasm',
                                        'video-worker.js']);
    if (!files) return;
    const { page, error } = this.maker().webPage(files['index.html']);
    this.setError('open', error ?? '');
    if (error) return;
    files['index.html'] = page;
    files['INTRO.EXE'] = made;
    download('intro-web.zip', zip(files), 'application/zip');
  }

  // The sources of the EXE made now, as a zip with the command that makes it again.
  sources() {
    const doc = this.state.doc;
    const files = {
      'pages.txt': this.pagesText.source(doc.pages),
      'exit_message.txt': messageSource(doc.message),
    };
    const command = ['intro-make', '-o', 'INTRO.EXE', '--pages', 'pages.txt',
                     '--message', 'exit_message.txt'];
    // The font goes along for a rebuild from resources/; intro-make needs it
    // only when it is not the template's.
    files['font.txt'] = doc.font ?? this.state.template.font;
    if (doc.font !== null) command.push('--font', 'font.txt');
    // The logo as it was given: intro-make reads every picture the page does.
    // A logo named as one of the other files goes in under a name of its own.
    if (doc.logo) {
      let name = doc.logo.name;
      const taken = (n) => n in files || n.toLowerCase() === 'readme.txt';
      for (let n = 1; taken(name); ++n) name = `logo-${n > 1 ? `${n}-` : ''}${doc.logo.name}`;
      files[name] = doc.logo.file;
      // A name like an option's is given as a path.
      command.push('--logo', shellWord(name.startsWith('-') ? `./${name}` : name));
    }
    if ((doc.fit ?? 'cover') !== 'cover') command.push('--fit', doc.fit);
    if ((doc.crop ?? 50) !== 50) command.push('--crop', String(doc.crop));
    if (doc.panelGiven) command.push('--panel-colour', shellWord(doc.panel));
    if (doc.textGiven) command.push('--text-colour', shellWord(doc.text));
    files['README.txt'] =
      'The sources of this INTRO.EXE. To make it again from them:\n\n' +
      `  ${command.join(' ')}\n\n` +
      'or open the EXE in the maker page (make.html) to go on editing.\n';
    download('intro-sources.zip', zip(files), 'application/zip');
  }
}
