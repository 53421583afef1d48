// The maker's downloads for where boards are advertised: a video, an animated
// picture (GIF) and a file-area ZIP, each made as the command line makes it
// (intro-record --exe MADE.EXE --video intro.mp4 or intro.gif; intro-make
// --zip) from the EXE made now, each with its progress bar and Cancel. The
// video's and the GIF's progress tell the frame, the time left and the size
// of the file so far, as the intro page's video does.
//
// The video and the GIF are made in a worker (media-worker.js), so that the
// page stays responsive: it plays the EXE in its own intro module and makes
// the frames with the media module (media.wasm); Cancel ends the worker, and
// nothing is downloaded. The ZIP is the maker module's (maker::make_zip),
// made at once.
//
// For tests: window.maker.media.frames, when set, is the length in frames
// instead of intro-record's default; .containers the video's containers in
// the order tried (['webm']: as in a browser that encodes no H.264).
import { assetBytes, byteSize, timeLeft } from './player.js';

const $ = (id) => document.getElementById(id);

// Each download: its button, its progress row, and the file it makes.
const KINDS = ['video', 'gif', 'zip'];
// A job makes the EXE as it was when it began.
const EDITS = 'Changes made from now on are not in it.';

const count = (n) => n.toLocaleString('en');

// A job's progress in words, as the intro page's video tells it: where it
// is (`lead`), the time left over all its steps (a GIF plays the intro twice:
// once for its colours, once for the file) once it has run a second and 16
// steps, and the size of the file so far.
function progressWords({ lead, step, steps, startedAt, size }) {
  const parts = [lead];
  const left = timeLeft(step, steps, startedAt);
  if (left) parts.push(left);
  if (size !== undefined) parts.push(`${byteSize(size)} so far`);
  return `${parts.join(', ')}. ${EDITS}`;
}

export class MediaDownloads {
  // `made()` the made EXE or null, `zip()` its file-area ZIP ({ zip } or
  // { error }), `download(name, bytes, type)` hands a file to the browser.
  constructor({ made, zip, download }) {
    this.made = made;
    this.zip = zip;
    this.download = download;
    this.frames = 0;  // 0: intro-record's default length
    this.containers = ['mp4', 'webm'];
    this.jobs = {};   // kind -> the job being made
    this.assets = null;
    for (const kind of KINDS) {
      $(`download-${kind}`).addEventListener('click', () => this.start(kind));
      $(`cancel-${kind}`).addEventListener('click', () => this.cancel(kind));
    }
  }

  // Whether a video or a picture is being made (leaving the page would end it).
  get busy() { return Object.keys(this.jobs).length > 0; }

  // Whether there is an EXE to make them of: the buttons follow the other downloads'.
  enable(on) {
    for (const kind of KINDS) $(`download-${kind}`).disabled = !on || kind in this.jobs;
  }

  // The worker's script and the two modules, compiled once.
  loadAssets() {
    this.assets ??= Promise.all([
      assetBytes('media-worker.js').then((bytes) =>
        URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }))),
      assetBytes('intro.wasm').then((bytes) => WebAssembly.compile(bytes)),
      assetBytes('media.wasm').then((bytes) => WebAssembly.compile(bytes)),
    ]);
    this.assets.catch(() => { this.assets = null; });
    return this.assets;
  }

  show(kind, { busy, done = 0, total = 1, status = '', error = '' }) {
    const row = $(`job-${kind}`);
    row.hidden = !busy;
    const bar = $(`progress-${kind}`);
    bar.max = total;
    bar.value = done;
    $(`status-${kind}`).textContent = status;
    $(`error-${kind}`).textContent = error;
    $(`download-${kind}`).disabled = busy || this.made() === null;
  }

  async start(kind) {
    const exe = this.made();
    if (!exe || kind in this.jobs) return;
    if (kind === 'zip') return this.startZip(exe);
    const job = { worker: null, cancelled: false, startedAt: performance.now() };
    this.jobs[kind] = job;
    this.show(kind, { busy: true, status: `Starting… ${EDITS}` });
    // The focus goes to Cancel, as the button it was on is disabled now.
    $(`cancel-${kind}`).focus();
    let assets;
    try {
      assets = await this.loadAssets();
    } catch (error) {
      return this.end(kind, job, `it cannot be made: ${error.message}`);
    }
    if (job.cancelled) return;
    const [script, intro, media] = assets;
    const worker = new Worker(script);
    job.worker = worker;
    let choice = null;
    let frames = 1;
    let census = 0;
    // Where the job is: its step (of census + frames) and the words for it.
    const at = (step, lead, size) => {
      const steps = census + frames;
      this.show(kind, { busy: true, total: steps, done: step,
                        status: progressWords({ lead, step, steps, startedAt: job.startedAt, size }) });
    };
    const colours = (k) => `reading its colours, frame ${count(k)} of ${count(census)}`;
    const frame = (k) => `frame ${count(k)} of ${count(frames)}`;
    worker.onmessage = ({ data }) => {
      if (job.cancelled) return;
      if (data.choice) {
        ({ choice, frames, census } = data);
        job.startedAt = performance.now();
        at(0, census ? colours(0) : frame(0));
      } else if (data.census) {
        at(data.census, colours(data.census));
      } else if (data.progress) {
        at(census + data.progress, frame(data.progress), data.size);
      } else if (data.bytes) {
        this.end(kind, job, '');
        this.download(`intro.${choice.extension}`, data.bytes, choice.type);
      } else {
        this.end(kind, job, data.error);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      console.error(event.message);
      if (!job.cancelled) this.end(kind, job, 'it could not be made: the part of the page that makes it stopped');
    };
    worker.postMessage({ kind, intro, media, exe, frames: this.frames,
                         containers: this.containers });
  }

  startZip(exe) {
    this.show('zip', { busy: true, status: 'Making INTRO.ZIP…' });
    const { zip, error } = this.zip(exe);
    this.show('zip', { busy: false, error: error ?? '' });
    if (zip) this.download('INTRO.ZIP', zip, 'application/zip');
  }

  end(kind, job, error) {
    job.worker?.terminate();
    if (this.jobs[kind] === job) delete this.jobs[kind];
    const focused = document.activeElement === $(`cancel-${kind}`);
    this.show(kind, { busy: false, error: error ? `${kind === 'gif' ? 'GIF' : 'Video'}: ${error}` : '' });
    if (focused) $(`download-${kind}`).focus();
  }

  // Ends the job: the worker and all it made are gone, nothing is downloaded.
  cancel(kind) {
    const job = this.jobs[kind];
    if (!job) return;
    job.cancelled = true;
    this.end(kind, job, '');
    $(`status-${kind}`).textContent = '';
  }
}
