// The intro's page: plays intro.wasm through the shared player (player.js:
// the VGA's 70.086 frames a second, the 320 x 400 picture, the keyboard), at
// the monitor's 4:3 shape, and once Esc has ended it shows the text it leaves
// on the screen.
//
// What it plays: the resources built into the module, or those of a made
// INTRO.EXE, read by the module through the EXE's resource table:
//   ?exe=NAME  a file beside the page (a plain name: no folder, "..", or scheme)
//   data-exe   on <html>, the same, written there by intro-make --web; or
//              the EXE the one-file page carries (intro-make --html)
//   a file dropped on the page, which then starts again with it
// A file that is not one of ours gets its one line at the foot of the page.
// A page that cannot start at all (its module does not load or compile, the
// browser is too old, the EXE it was made to play is missing or damaged)
// says so in plain words, with what to do; index.html's own script does for
// what stops this one from running.
//
// Where the browser has WebCodecs' VideoEncoder, a small "Save a video" link
// in the corner makes a video of what the page plays, as intro-record
// --video does (video-worker.js, loaded only then); elsewhere the page is
// as it was.
//
// Query parameters for tests and measurements:
//   ?manual   the clock doesn't run; window.intro.step(n) runs n frames
//   ?stop=N   the clock runs, but stops once frame N is on the canvas
//   ?frames=N a video N frames long instead of intro-record's default

import { Player, StartError, assetBytes, embedded, instantiate, jobProgress,
         remedy, showFailure, windowLayout } from './player.js';

const params = new URLSearchParams(location.search);
const manual = params.has('manual');
const stopAt = params.has('stop') ? Number(params.get('stop')) : Infinity;

const screen = document.getElementById('screen');
const errorLine = document.getElementById('error');
// From here on the page says itself why it cannot start (index.html's script
// speaks for a script that never ran).
window.pageRunning = true;
// The player draws the intro's 320 x 400 frame to #frame, unseen; the
// monitor (#monitor) shows it by the window's rule.
const canvas = document.getElementById('frame');
const monitor = document.getElementById('monitor');
const monitorContext = monitor.getContext('2d', { alpha: false });
const textScreen = document.getElementById('text');

// Places the monitor by the window's rule, as intro.wasm has it from lib/view
// (player.js: windowLayout): the largest 4:3 rectangle the window holds,
// centred, on whole device pixels; the frame is scaled to the largest whole
// multiple of its 320 x 400 that fits (each pixel sharp), and that is
// smoothed to fill the rest, as a graphics chip filters it. Until the module
// is loaded, the page's style places it.
function layout() {
  const dpr = window.devicePixelRatio || 1;
  const availW = Math.max(1, Math.floor(window.innerWidth * dpr));
  const availH = Math.max(1, Math.floor(window.innerHeight * dpr));
  const { x: left, y: top, w, h, sx, sy } = windowLayout(player.e, availW, availH);
  Object.assign(screen.style, {
    left: `${left / dpr}px`, top: `${top / dpr}px`,
    width: `${w / dpr}px`, height: `${h / dpr}px`,
  });
  if (monitor.width !== canvas.width * sx || monitor.height !== canvas.height * sy) {
    monitor.width = canvas.width * sx;
    monitor.height = canvas.height * sy;
    showFrame();
  }
  // 80 columns x 25 rows of the text screen in the same box.
  const probe = document.createElement('canvas').getContext('2d');
  probe.font = `100px ${getComputedStyle(textScreen).fontFamily}`;
  const advance = probe.measureText('M').width / 100 || 0.6;
  textScreen.style.fontSize = `${w / dpr / 80 / advance}px`;
  textScreen.style.lineHeight = `${h / dpr / 25}px`;
}
// The frame on the monitor, each pixel a sharp block; the browser smooths
// the monitor to the size it is shown at.
function showFrame() {
  monitorContext.imageSmoothingEnabled = false;
  monitorContext.drawImage(canvas, 0, 0, monitor.width, monitor.height);
}

function showText(text) {
  textScreen.textContent = text;
  document.body.classList.add('text-mode');
}

function showError(text) {
  errorLine.textContent = text;
  errorLine.hidden = text === '';
}

function cannotStart(error) {
  if (error instanceof StartError) showFailure(error.message, remedy(error.kind));
  else showFailure(`The intro stopped with an error: ${error.message}`, remedy('old'));
  console.error(error);
}

// Starts the intro again with the resources bound now: from its start-up, or
// run ahead to the beginning of page `page` of the text (1 to 4).
function restart(page = 1) {
  const problem = player.restart(page);
  document.body.classList.remove('text-mode');
  if (problem) throw new Error(problem);
}

// The EXE the page plays (null: the resources built in), for the video.
let playing = null;

// Hands an EXE's bytes to the module, which binds its resources for the next
// start; the one line why not, prefixed by `name`, or ''.
function loadExe(bytes, name) {
  const error = player.load(bytes);
  if (error === '') playing = bytes;
  return error === '' ? '' : `${name}: ${error}`;
}

// A file beside the page, by a plain name only: nothing from another folder
// or another site.
async function fetchExe(name) {
  if (name === '' || /[/\\:?#%]/.test(name) || name.includes('..'))
    return { error: `${name}: only a file beside this page can be played (a plain name)` };
  try {
    const response = await fetch(new URL(name, location.href));
    if (!response.ok) return { error: `${name}: ${response.status} ${response.statusText}`.trim() };
    return { bytes: new Uint8Array(await response.arrayBuffer()) };
  } catch (error) {
    return { error: `${name}: ${error.message}` };
  }
}

// What to play first: ?exe=, else what intro-make wrote into the page (the
// EXE it carries, or one beside it), else the resources built in. A file
// named by ?exe= that is refused leaves the intro unstarted with its line at
// the foot; the EXE the page was made to play, refused, is a page that
// cannot start.
async function startingExe() {
  if (params.has('exe')) {
    const name = params.get('exe');
    const fetched = await fetchExe(name);
    return fetched.error ?? loadExe(fetched.bytes, name);
  }
  const name = document.documentElement.dataset.exe;
  if (name === undefined) return '';
  const inside = embedded(name) !== null;
  if (!inside && (name === '' || /[/\\:?#%]/.test(name) || name.includes('..')))
    throw new StartError('damaged', `The page names ${name} to play, which is not a file beside it.`);
  const bytes = await assetBytes(name);
  const error = player.load(bytes);
  if (error === '') playing = bytes;
  if (error !== '')
    throw new StartError('damaged', `The ${name} ${inside ? 'inside this page' : 'beside this page'} ` +
                                    `is damaged: ${error}.`);
  return '';
}

// The module, then what to play: the player, or null when the page cannot
// start (it says why then).
let player = null;
let startError = '';
try {
  player = new Player(await instantiate('intro.wasm'), canvas,
                      { manual, stopAt, onExit: showText, onDraw: showFrame });
  startError = await startingExe();
} catch (error) {
  player = null;
  cannotStart(error);
}
if (player) run();

// The page playing: keys, a dropped file, what tests and measurements call.
function run() {
  window.addEventListener('resize', layout);
  layout();
  showError(startError);
  const browserKeys = [];
  player.listenKeys(window, browserKeys);

  // A dropped file: played from its start if it is one of ours; otherwise its
  // line shows and what played goes on.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', async (event) => {
    event.preventDefault();
    const file = event.dataTransfer?.files?.[0];
    if (!file) return;
    const error = loadExe(new Uint8Array(await file.arrayBuffer()), file.name);
    showError(error);
    if (error === '') restart();
  });

  window.intro = {
    get frame() { return player.frame; },
    get turns() { return player.turns; },
    get exited() { return player.exited; },
    get firstFrameAt() { return player.firstFrameAt; },
    get message() { return player.message; },
    get error() { return errorLine.hidden ? '' : errorLine.textContent; },
    restart,
    // An EXE's bytes: bound and started from the beginning, or the one line why not.
    play(bytes, name = 'INTRO.EXE') {
      const error = loadExe(bytes, name);
      showError(error);
      if (error === '') restart();
      return error;
    },
    // ?manual: runs up to n turns at once, with every key so far delivered first.
    step(n) {
      if (!manual) throw new Error('step() needs the page opened with ?manual');
      return player.step(n);
    },
  };

  if (typeof VideoEncoder === 'function') offerVideo(browserKeys);
  if (startError === '') player.start();
}

// "Save a video": the worker plays the EXE the page plays in a module of its
// own and encodes it; the link shows its progress meanwhile, and Cancel ends
// the worker, downloading nothing. When it ends the focus leaves the link,
// so that Esc reaches the intro again.
function offerVideo(browserKeys) {
  const box = document.getElementById('save');
  const link = document.getElementById('save-video');
  const bar = document.getElementById('save-bar');
  const cancel = document.getElementById('save-cancel');
  const note = document.getElementById('save-note');
  box.hidden = false;
  // Tab reaches the link; keys on it are the link's, not the intro's.
  browserKeys.push('Tab');
  box.addEventListener('keydown', (event) => event.stopPropagation());
  box.addEventListener('keyup', (event) => event.stopPropagation());
  let job = null;  // { worker } while a video is made (worker null until it starts)
  const label = document.getElementById('save-label');
  const busy = (on) => {
    link.hidden = on;
    bar.hidden = cancel.hidden = label.hidden = !on;
  };
  const stop = (text) => {
    job?.worker?.terminate();
    job = null;
    busy(false);
    note.textContent = text;
    // The intro's keys are the window's: the focus goes back to the page.
    if (box.contains(document.activeElement)) document.activeElement.blur();
  };
  cancel.addEventListener('click', () => stop(''));
  link.addEventListener('click', async (event) => {
    event.preventDefault();
    if (job) return;
    busy(true);
    bar.removeAttribute('value');
    note.textContent = 'Starting the video…';
    cancel.focus();
    const mine = job = { worker: null, startedAt: performance.now() };
    let script, module;
    try {
      const bytes = await assetBytes('video-worker.js');
      script = URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
      module = await WebAssembly.compile(await assetBytes('intro.wasm'));
    } catch (error) {
      if (job === mine) stop(videoTrouble(error));
      return;
    }
    if (job !== mine) return;
    const worker = new Worker(script);
    mine.worker = worker;
    URL.revokeObjectURL(script);
    let choice = null;
    let total = 0;
    worker.onmessage = ({ data }) => {
      if (job !== mine) return;
      if (data.choice) {
        ({ choice } = data);
        total = bar.max = data.frames;
        mine.startedAt = performance.now();
      } else if (data.progress) {
        bar.value = data.progress;
        note.textContent = `Video: ${jobProgress({ done: data.progress, total, startedAt: mine.startedAt,
                                                    bytes: data.size ?? null })}`;
      } else if (data.bytes) {
        stop('');
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([data.bytes], { type: choice.type }));
        a.download = `intro.${choice.extension}`;
        a.click();
        setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      } else {
        stop(`The video could not be made: ${data.error}.`);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      console.error(event.message);
      if (job === mine) stop(videoTrouble(null));
    };
    worker.postMessage({ module, exe: playing, frames: Number(params.get('frames')) || 0 });
  });
  window.intro.video = { link, cancel, bar, note, get busy() { return job !== null; } };
}

// Why the video could not be made, in the page's words: its worker
// (video-worker.js) missing beside the page, or the page cut short.
function videoTrouble(error) {
  if (error instanceof StartError && error.kind === 'damaged') return error.message;
  if (error instanceof StartError && error.kind === 'disk')
    return 'The video could not be made: the browser does not let a page opened from disk read ' +
           'video-worker.js, the file beside it that makes videos. intro.html, the page in one ' +
           'file, makes them from disk.';
  return 'The video could not be made: video-worker.js, the file of the page that makes videos, ' +
         `is missing or damaged. ${remedy('missing')}`;
}
