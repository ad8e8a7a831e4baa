// The fit off the page's thread: the program's core, built for WebAssembly,
// reads the chosen File through a WORKERFS mount, slice by slice as the
// passes ask for bytes, so the file is never loaded whole and never leaves
// the computer. The result files are made in a folder of the worker's own
// file system and sent back as bytes.
'use strict';

const threaded = new URL(self.location.href).searchParams.get('threads') === '1';
const script = threaded ? 'zanfo-web-threads.js' : 'zanfo-web.js';
// Shared memory, and with it windows of the File that reader workers read
// ahead of the fit, only where the page is cross-origin isolated.
const isolated = self.crossOriginIsolated === true;
importScripts(script, ...(isolated ? ['file-windows.js'] : []));

// The result files of a run are kept as Blobs, which the browser holds
// outside the worker (on disk, where they are large): the comparison file
// of 10^8 lines is as long as the data, and the worker's memory must not
// grow with it. Appends are gathered into pieces of a few MiB, which the
// keeper makes into the file's Blob while the fit goes on; the Blob comes
// back when the run is over (settle). A write elsewhere, a read and a new
// size work on the Blob here, in a file none of whose appends were sent.
const pendingLimit = 4 << 20;
const keeper = new Worker('file-keeper.js');
let lastFileId = 0;

class BlobFile {
  constructor() {
    this.id = ++lastFileId;
    this.blob = new Blob([]);
    this.pending = [];
    this.pendingBytes = 0;
    this.size = 0;
    this.sent = false; // appends of it are at the keeper
  }

  // Each part is a copy of its own, made by the write: moved, not copied.
  send() {
    keeper.postMessage({ id: this.id, parts: this.pending }, this.pending.map((p) => p.buffer));
    this.sent = true;
    this.pending = [];
    this.pendingBytes = 0;
  }

  // Takes back from the keeper what was sent of this file: taken is the
  // Blob of it.
  settle(taken) {
    this.blob = new Blob([this.blob, taken, ...this.pending]);
    this.sent = false;
    this.pending = [];
    this.pendingBytes = 0;
  }

  whole() {
    if (this.sent) throw new Error('the file is at the keeper: settle it first');
    if (this.pending.length > 0) {
      this.blob = new Blob([this.blob, ...this.pending]);
      this.pending = [];
      this.pendingBytes = 0;
    }
    return this.blob;
  }

  write(bytes, position) {
    if (position === this.size) {
      this.pending.push(bytes);
      this.pendingBytes += bytes.length;
      this.size += bytes.length;
      if (this.pendingBytes >= pendingLimit) this.send();
      return;
    }
    const all = this.whole();
    const end = position + bytes.length;
    const parts = [all.slice(0, Math.min(position, this.size))];
    if (position > this.size) parts.push(new Uint8Array(position - this.size));
    parts.push(bytes);
    if (end < this.size) parts.push(all.slice(end));
    this.blob = new Blob(parts);
    this.size = Math.max(this.size, end);
  }

  read(position, length) {
    const part = this.whole().slice(position, Math.min(this.size, position + length));
    return new Int8Array(new FileReaderSync().readAsArrayBuffer(part));
  }

  resize(size) {
    const all = this.whole();
    this.blob = size <= this.size ? all.slice(0, size)
      : new Blob([all, new Uint8Array(size - this.size)]);
    this.size = size;
  }
}

// Reads of the data File. Where the page is isolated, through the windows
// that reader workers read ahead (file-windows.js), for one thread or
// several. Elsewhere in windows of this thread's own: the browser gives a
// File's bytes at a cost per read, several times the cost of the bytes
// themselves for the passes' pieces of a quarter MiB. Two windows, so that
// reads on either side of a window's end do not take turns reading it
// again; the memory held is theirs, whatever the file's size.
const windowBytes = 16 << 20;
let sharedWindows = null;

// A File the browser no longer reads (it changed on disk since it was
// chosen) is an I/O error of the read, which the program reports as such.
function readFilesInWindows(FS, WORKERFS) {
  WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
    try {
      return readInWindows(stream, buffer, offset, length, position);
    } catch (e) {
      if (e instanceof DOMException) throw new FS.ErrnoError(29); // EIO
      throw e;
    }
  };
}

function readInWindows(stream, buffer, offset, length, position) {
  const node = stream.node;
  if (position >= node.size || length === 0) return 0;
  // Bytes to bytes: a copy between arrays of one type is a plain copy.
  const heap = new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length);
  if (sharedWindows) return sharedWindows.read(heap, offset, position, length);
  const windows = node.windows || (node.windows = []);
  const end = Math.min(node.size, position + length);
  let done = 0;
  while (position + done < end) {
    const at = position + done;
    let w = windows.find((x) => at >= x.start && at < x.start + x.bytes.length);
    if (!w) {
      const start = at;
      const slice = node.contents.slice(start, Math.min(node.size, start + windowBytes));
      w = { start, bytes: new Uint8Array(new FileReaderSync().readAsArrayBuffer(slice)) };
      windows.unshift(w);
      windows.length = Math.min(windows.length, 2);
    }
    const from = at - w.start;
    const count = Math.min(end - at, w.bytes.length - from);
    heap.set(w.bytes.subarray(from, from + count), offset + done);
    done += count;
  }
  return done;
}

// Readers of the windows, made with this worker, so that a fit does not
// wait for them to start: eight at most, as more readers of the File give
// no more bytes.
const readerCount = Math.min(8, Math.max(1, (navigator.hardwareConcurrency || 2) - 1));
const readers = isolated
  ? Array.from({ length: readerCount }, () => new Worker('file-reader.js')) : [];

// New windows on file, with the readers at work on them; stop() ends the
// readers' work.
function startReaders(file) {
  const shared = self.FileWindows.create(file);
  for (const reader of readers) reader.postMessage(shared);
  return { shared, windows: new self.FileWindows(shared) };
}

// The threaded build's helper threads read the File themselves (see
// src/web/thread_files.js): they are told which descriptor is the File's,
// in the memory they share with this thread.
function watchDataFile(core) {
  const word = core._zanfo_web_data_fd_word() >> 2;
  const heap = () => new Int32Array(core.wasmMemory.buffer);
  core.WORKERFS.stream_ops.open = (stream) => Atomics.store(heap(), word, stream.fd);
  core.WORKERFS.stream_ops.close = () => Atomics.store(heap(), word, -1);
}

// Hands the windows of the data File (shared, or null after a fit) to
// this thread and every helper thread, and waits until each has them.
function handWindowsToThreads(core, shared) {
  const data = { zanfoDataFdWord: core._zanfo_web_data_fd_word(), zanfoWindows: shared };
  core.zanfoTakeDataFile(data);
  const workers = [...core.PThread.unusedWorkers, ...core.PThread.runningWorkers];
  return Promise.all(workers.map((worker) => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    worker.postMessage({ ...data, port: channel.port2 }, [channel.port2]);
  })));
}

// The files of folder (a MEMFS directory node) kept as BlobFiles.
function keepFilesAsBlobs(FS, MEMFS, folder) {
  const fileNodeOps = {
    getattr: MEMFS.node_ops.getattr,
    setattr(node, attr) {
      const rest = { ...attr };
      if (attr.size !== undefined) {
        if (node.blobFile.sent) throw new FS.ErrnoError(29); // EIO
        node.blobFile.resize(attr.size);
        node.usedBytes = node.blobFile.size;
        delete rest.size;
      }
      MEMFS.node_ops.setattr(node, rest);
    },
  };
  const fileStreamOps = {
    llseek: MEMFS.stream_ops.llseek,
    read(stream, buffer, offset, length, position) {
      const file = stream.node.blobFile;
      if (position >= file.size || length === 0) return 0;
      if (file.sent) throw new FS.ErrnoError(29); // EIO
      const bytes = file.read(position, length);
      buffer.set(bytes, offset);
      return bytes.length;
    },
    write(stream, buffer, offset, length, position) {
      if (length === 0) return 0;
      const node = stream.node;
      if (node.blobFile.sent && position !== node.blobFile.size) throw new FS.ErrnoError(29);
      // A copy of their own: the core's memory is used again (and shared in
      // the threaded build, which a Blob takes not).
      node.blobFile.write(buffer.slice(offset, offset + length), position);
      node.usedBytes = node.blobFile.size;
      node.timestamp = Date.now();
      return length;
    },
    allocate(stream, offset, length) {
      const node = stream.node;
      if (offset + length > node.blobFile.size) {
        if (node.blobFile.sent) throw new FS.ErrnoError(29); // EIO
        node.blobFile.resize(offset + length);
      }
      node.usedBytes = node.blobFile.size;
    },
    mmap() {
      throw new FS.ErrnoError(19); // ENODEV
    },
  };
  const createNode = MEMFS.createNode;
  MEMFS.createNode = function (parent, name, mode, dev) {
    const node = createNode.call(this, parent, name, mode, dev);
    if (parent === folder && FS.isFile(mode)) {
      node.blobFile = new BlobFile();
      node.node_ops = fileNodeOps;
      node.stream_ops = fileStreamOps;
    }
    return node;
  };
}

const factory = threaded ? self.zanfoWebThreads : self.zanfoWeb;
const ready = factory({
  mainScriptUrlOrBlob: new URL(script, self.location.href).href,
  print: () => {},
  printErr: () => {},
}).then((core) => {
  core.FS.mkdir('/input');
  core.FS.mkdir('/run');
  readFilesInWindows(core.FS, core.WORKERFS);
  if (threaded) watchDataFile(core);
  keepFilesAsBlobs(core.FS, core.MEMFS, core.FS.lookupPath('/run').node);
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
    if (name === '.' || name === '..') continue;
    const file = FS.lookupPath('/run/' + name).node.blobFile;
    if (file && file.sent) keeper.postMessage({ drop: file.id });
    FS.unlink('/run/' + name);
  }
}

// Takes back from the keeper the files of the run that it holds parts of.
function settleFiles(FS) {
  const files = FS.readdir('/run').filter((name) => name !== '.' && name !== '..')
    .map((name) => FS.lookupPath('/run/' + name).node.blobFile)
    .filter((file) => file && file.sent);
  if (files.length === 0) return Promise.resolve();
  return new Promise((resolve) => {
    keeper.onmessage = (event) => {
      for (const file of files) file.settle(event.data[file.id]);
      resolve();
    };
    keeper.postMessage({ take: files.map((file) => file.id) });
  });
}

function blobIfThere(FS, name) {
  try {
    return FS.lookupPath('/run/' + name).node.blobFile.whole();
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
  const reading = isolated ? startReaders(file) : null;
  sharedWindows = reading && reading.windows;
  if (threaded) await handWindowsToThreads(core, reading.shared);
  const started = performance.now();
  let status;
  try {
    status = core.ccall('zanfo_web_fit', 'number',
      ['string', 'string', 'string', 'number'], [file.name, nc, no, threads]);
  } finally {
    if (reading) reading.windows.stop();
    sharedWindows = null;
  }
  const seconds = (performance.now() - started) / 1000;
  if (threaded) await handWindowsToThreads(core, null);
  const consoleText = core.UTF8ToString(core._zanfo_web_console());
  const errorsText = core.UTF8ToString(core._zanfo_web_errors());
  await settleFiles(FS);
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
  for (const name of resultNames) {
    const blob = blobIfThere(FS, name);
    if (blob) files[name] = blob;
  }
  clearFolder(FS);
  FS.chdir('/');
  FS.unmount('/input'); // and with it the windows of the file read
  const memoryBytes = core.HEAP8 ? core.HEAP8.buffer.byteLength : 0;
  self.postMessage({
    type: 'done', status, console: consoleText, errors: errorsText, plot, files,
    seconds, memoryBytes,
  });
}

self.onmessage = (event) => {
  if (event.data.type === 'fit') {
    fit(event.data).catch((error) => {
      self.postMessage({ type: 'broken', reason: String(error && error.message || error) });
    });
  }
};
