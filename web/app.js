// The page: a data file chosen here is handed to a Web Worker that runs the
// program's core on it; the page shows what the program would print and
// write. Cross-origin isolated, the worker's memory is shared with the page,
// which reads the progress there and asks for the stop there while the
// worker is busy; otherwise progress comes by message and Cancel ends the
// worker.
const $ = (id) => document.getElementById(id);
const isolated = self.crossOriginIsolated === true;
const maxThreads = Math.min(navigator.hardwareConcurrency || 1, 16);

let chosenFile = null;
let worker = null;
let workerReady = null;
let shared = null; // { words: Int32Array, stop: index, progress: index }
let running = false;
let pollTimer = 0;
let downloads = [];

function startWorker() {
  shared = null;
  worker = new Worker(isolated ? 'fit-worker.js?threads=1' : 'fit-worker.js');
  workerReady = new Promise((resolve, reject) => {
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'ready') {
        if (m.memory) {
          shared = { words: new Int32Array(m.memory), stop: m.stopWord >> 2,
            progress: m.progressWord >> 2 };
        }
        worker.onmessage = onWorkerMessage;
        resolve();
      } else if (m.type === 'broken') {
        reject(new Error(m.reason));
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      reject(new Error(event.message || 'the worker could not start'));
    };
  });
  workerReady.catch((error) => {
    showFailure('The page could not start the fitter', [String(error.message)], '');
  });
}

function showProgress(word) {
  const pass = Math.floor(word / 1000);
  const percent = word % 1000;
  if (pass < 1) return;
  $('progress').value = percent;
  $('progress-label').textContent = (pass === 1
    ? 'Reading the data (pass 1 of 2): '
    : 'Comparing the fit with the data (pass 2 of 2): ') + percent + '%';
}

function setRunning(on) {
  running = on;
  $('fit').disabled = on;
  $('cancel').disabled = !on;
  $('progress-box').hidden = !on;
  clearInterval(pollTimer);
  if (on && shared) {
    pollTimer = setInterval(() => showProgress(Atomics.load(shared.words, shared.progress)), 100);
  }
}

function showFailure(message, reasons, report) {
  setRunning(false);
  $('failure-message').textContent = message;
  const list = $('failure-reasons');
  list.replaceChildren(...reasons.map((r) => Object.assign(document.createElement('li'),
    { textContent: r })));
  $('failure').hidden = false;
  if (report) {
    const pre = Object.assign(document.createElement('pre'), { textContent: report });
    pre.className = 'summary';
    list.after(pre);
  }
  $('failure').focus();
}

function clearOutput() {
  $('failure').hidden = true;
  for (const pre of $('failure').querySelectorAll('pre')) pre.remove();
  $('results').hidden = true;
  $('downloads-box').hidden = true;
  for (const url of downloads) URL.revokeObjectURL(url);
  downloads = [];
}

// The "zanfo: " lines of the error stream, one finding or reason each.
function zanfoLines(text) {
  return text.split('\n').filter((l) => l !== '').map((l) => l.replace(/^zanfo: /, ''));
}

function link(id, blob, type) {
  const a = $(id);
  if (!blob) {
    a.hidden = true;
    return;
  }
  const url = URL.createObjectURL(new Blob([blob], { type }));
  downloads.push(url);
  a.href = url;
  a.hidden = false;
}

function showDownloads(files) {
  link('get-out', files['ZANFO.OUT'], 'text/plain');
  link('get-cod', files['ZANFO.COD'], 'text/plain');
  link('get-plt', files['ZANFO.PLT'], 'text/plain');
  link('get-svg', files['ZANFO.SVG'], 'image/svg+xml');
  $('downloads-box').hidden = Object.keys(files).length === 0;
}

async function showResult(m) {
  setRunning(false);
  // A failed run may have written some (ZANFO.OUT before a singular solve).
  showDownloads(m.files);
  if (m.status !== 0) {
    // The report ends "\nMESSAGE\nAbnormal program termination\n".
    const lines = m.console.split('\n');
    const end = lines.lastIndexOf('Abnormal program termination');
    const message = end > 0 ? lines[end - 1] : 'the fit failed';
    showFailure(message, zanfoLines(m.errors), m.console);
    return;
  }
  $('summary').textContent = m.console;
  const notes = zanfoLines(m.errors);
  $('notes').replaceChildren(...notes.map((n) => Object.assign(document.createElement('li'),
    { textContent: n })));
  $('notes-box').hidden = notes.length === 0;
  const svg = m.files['ZANFO.SVG'];
  const picture = $('picture');
  picture.replaceChildren();
  if (svg) {
    const parsed = new DOMParser().parseFromString(await svg.text(), 'image/svg+xml');
    const root = parsed.documentElement;
    if (root.nodeName === 'svg') {
      root.setAttribute('role', 'img');
      root.setAttribute('aria-label', 'The data and the fit, as zanfo-plot draws them');
      picture.append(document.importNode(root, true));
    }
  }
  $('picture-note').textContent = m.plot && m.plot.status !== 0
    ? 'No picture: ' + zanfoLines(m.plot.errors).join(' ') : '';
  $('code').textContent = m.files['ZANFO.COD'] ? await m.files['ZANFO.COD'].text() : '';
  $('results').hidden = false;
  $('results').dataset.seconds = String(m.seconds);
  $('results').dataset.memory = String(m.memoryBytes);
  $('results-heading').focus();
}

function onWorkerMessage(event) {
  const m = event.data;
  if (m.type === 'progress') showProgress(m.word);
  else if (m.type === 'done') showResult(m);
  else if (m.type === 'broken') showFailure('The fitter stopped', [m.reason], '');
}

function choose(file) {
  chosenFile = file || null;
  $('chosen').textContent = chosenFile
    ? 'Chosen: ' + chosenFile.name + ' (' + chosenFile.size.toLocaleString() + ' bytes)' : '';
}

async function fit(event) {
  event.preventDefault();
  if (running) return;
  clearOutput();
  if (!chosenFile) {
    showFailure('No data file chosen', ['Pick a data file, or drop one on the page.'], '');
    $('file').focus();
    return;
  }
  setRunning(true);
  $('progress').value = 0;
  $('progress-label').textContent = 'Starting the fit';
  try {
    await workerReady;
  } catch (error) {
    return;
  }
  if (shared) Atomics.store(shared.words, shared.stop, 0);
  const threads = isolated ? Math.max(1, Math.min(maxThreads, Number($('threads').value) || 1)) : 1;
  worker.postMessage({ type: 'fit', file: chosenFile, nc: $('nc').value.trim(),
    no: $('no').value.trim(), threads });
}

function cancel() {
  if (!running) return;
  if (shared) {
    // The core's observer sees it at its next piece and ends the run as
    // the program does, with its message.
    Atomics.store(shared.words, shared.stop, 1);
    return;
  }
  worker.terminate();
  startWorker();
  showFailure('The fit was cancelled', ['No result file was made.'], '');
}

function setUp() {
  $('threads').max = String(maxThreads);
  if (isolated) {
    $('threads').value = String(maxThreads);
    $('threads-note').textContent = 'Up to ' + maxThreads + ' on this computer; '
      + 'the result is the same to the bit on any number.';
  } else {
    $('threads').value = '1';
    $('threads').disabled = true;
    $('threads-note').textContent = 'One thread: several need the page served '
      + 'cross-origin isolated (tools/serve_web).';
  }
  $('file').addEventListener('change', () => choose($('file').files[0]));
  const drop = $('drop');
  for (const target of [document.body]) {
    target.addEventListener('dragover', (e) => {
      e.preventDefault();
      drop.classList.add('over');
    });
    target.addEventListener('dragleave', () => drop.classList.remove('over'));
    target.addEventListener('drop', (e) => {
      e.preventDefault();
      drop.classList.remove('over');
      if (e.dataTransfer.files.length > 0) choose(e.dataTransfer.files[0]);
    });
  }
  $('setup').addEventListener('submit', fit);
  $('cancel').addEventListener('click', cancel);
  $('copy-code').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('code').textContent);
      $('copied').textContent = 'Copied.';
    } catch (e) {
      getSelection().selectAllChildren($('code'));
      $('copied').textContent = 'Selected: press Ctrl+C to copy.';
    }
  });
  addEventListener('error', (e) => showFailure('The page failed', [String(e.message)], ''));
  addEventListener('unhandledrejection', (e) =>
    showFailure('The page failed', [String(e.reason && e.reason.message || e.reason)], ''));
  startWorker();
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('offline.js').catch(() => {});
}

setUp();
