// The fit off the page's thread: the program's core, built for WebAssembly,
// reads the chosen File through a WORKERFS mount, slice by slice as the
// passes ask for bytes, so the file is never loaded whole and never leaves
// the computer. The result files are made in a folder of the worker's own
// file system and sent back as bytes.
'use strict';

const threaded = new URL(self.location.href).searchParams.get('threads') === '1';
const script = threaded ? 'zanfo-web-threads.js' : 'zanfo-web.js';
importScripts(script);

const factory = threaded ? self.zanfoWebThreads : self.zanfoWeb;
const ready = factory({
  mainScriptUrlOrBlob: new URL(script, self.location.href).href,
  print: () => {},
  printErr: () => {},
}).then((core) => {
  core.FS.mkdir('/input');
  core.FS.mkdir('/run');
  const shared = threaded && core.wasmMemory && core.wasmMemory.buffer;
  self.postMessage({
    type: 'ready',
    threaded,
    memory: shared || null,
    stopWord: core._zanfo_web_stop_word(),
    progressWord: core._zanfo_web_progress_word(),
  });
  return core;
}, (error) => {
  self.postMessage({ type: 'broken', reason: String(error && error.message || error) });
});

const resultNames = ['ZANFO.OUT', 'ZANFO.COD', 'ZANFO.PLT', 'ZANFO.SVG'];

function clearFolder(FS) {
  for (const name of FS.readdir('/run')) {
    if (name !== '.' && name !== '..') FS.unlink('/run/' + name);
  }
}

function readIfThere(FS, name) {
  try {
    return FS.readFile('/run/' + name);
  } catch (e) {
    return null;
  }
}

async function fit({ file, nc, no, threads }) {
  const core = await ready;
  const FS = core.FS;
  try { FS.unmount('/input'); } catch (e) { /* nothing mounted yet */ }
  clearFolder(FS);
  FS.mount(core.WORKERFS, { files: [file] }, '/input');
  // The file under its own name in the folder of the run, so that the
  // report and ZANFO.PLT name it as the command line would in its folder.
  FS.symlink('/input/' + file.name, '/run/' + file.name);
  FS.chdir('/run');
  const started = performance.now();
  const status = core.ccall('zanfo_web_fit', 'number',
    ['string', 'string', 'string', 'number'], [file.name, nc, no, threads]);
  const seconds = (performance.now() - started) / 1000;
  const consoleText = core.UTF8ToString(core._zanfo_web_console());
  const errorsText = core.UTF8ToString(core._zanfo_web_errors());
  let plot = null;
  if (status === 0) {
    const plotStatus = core._zanfo_web_plot();
    plot = {
      status: plotStatus,
      out: core.UTF8ToString(core._zanfo_web_console()),
      errors: core.UTF8ToString(core._zanfo_web_errors()),
    };
  }
  const files = {};
  const transfer = [];
  for (const name of resultNames) {
    const bytes = readIfThere(FS, name);
    if (bytes) {
      files[name] = bytes;
      transfer.push(bytes.buffer);
    }
  }
  clearFolder(FS);
  FS.chdir('/');
  FS.unmount('/input');
  const memoryBytes = core.HEAP8 ? core.HEAP8.buffer.byteLength : 0;
  self.postMessage({
    type: 'done', status, console: consoleText, errors: errorsText, plot, files,
    seconds, memoryBytes,
  }, transfer);
}

self.onmessage = (event) => {
  if (event.data.type === 'fit') {
    fit(event.data).catch((error) => {
      self.postMessage({ type: 'broken', reason: String(error && error.message || error) });
    });
  }
};
