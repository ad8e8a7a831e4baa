// The fit off the page's thread: the program's core, built for WebAssembly,
// reads the chosen File through a WORKERFS mount, slice by slice as the
// passes ask for bytes, so the file is never loaded whole and never leaves
// the computer. The result files are made in a folder of the worker's own
// file system and sent back as bytes.
'use strict';

const threaded = new URL(self.location.href).searchParams.get('threads') === '1';
const script = threaded ? 'zanfo-web-threads.js' : 'zanfo-web.js';
importScripts(script);

// The result files of a run are kept as Blobs, which the browser holds
// outside the worker (on disk, where they are large): the comparison file
// of 10^8 lines is as long as the data, and the worker's memory must not
// grow with it. Appends are gathered into pieces of a few MiB; a write
// elsewhere, a read and a new size work on the Blob.
const pendingLimit = 4 << 20;

class BlobFile {
  constructor() {
    this.blob = new Blob([]);
    this.pending = [];
    this.pendingBytes = 0;
    this.size = 0;
  }

  whole() {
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
      if (this.pendingBytes >= pendingLimit) this.whole();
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

// Reads of the data File in windows of some MiB: the browser gives a File's
// bytes at a cost per read, several times the cost of the bytes themselves
// for the passes' pieces of a quarter MiB. Two windows, so that threads
// reading pieces on either side of a window's end do not take turns
// reading it again; the memory held is theirs, whatever the file's size.
// On several threads this thread reads only the pieces it works, as each
// helper thread does: windows of its own would read the whole file beside
// theirs, and the browser gives all the readers no more bytes for it.
const windowBytes = 16 << 20;
let windowed = true;

function readFilesInWindows(WORKERFS) {
  const plainRead = WORKERFS.stream_ops.read;
  WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
    if (!windowed) return plainRead(stream, buffer, offset, length, position);
    const node = stream.node;
    if (position >= node.size || length === 0) return 0;
    const windows = node.windows || (node.windows = []);
    const end = Math.min(node.size, position + length);
    // Bytes to bytes: a copy between arrays of one type is a plain copy.
    const heap = new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length);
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
  };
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

// Hands file to every helper thread, and waits until each has it.
function handFileToThreads(core, file) {
  const workers = [...core.PThread.unusedWorkers, ...core.PThread.runningWorkers];
  return Promise.all(workers.map((worker) => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    worker.postMessage({ zanfoDataFile: file, zanfoDataFdWord: core._zanfo_web_data_fd_word(),
      port: channel.port2 }, [channel.port2]);
  })));
}

// The files of folder (a MEMFS directory node) kept as BlobFiles.
function keepFilesAsBlobs(FS, MEMFS, folder) {
  const fileNodeOps = {
    getattr: MEMFS.node_ops.getattr,
    setattr(node, attr) {
      const rest = { ...attr };
      if (attr.size !== undefined) {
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
      const bytes = file.read(position, length);
      buffer.set(bytes, offset);
      return bytes.length;
    },
    write(stream, buffer, offset, length, position) {
      if (length === 0) return 0;
      const node = stream.node;
      // A copy: the memory of the threaded core is shared, which a Blob takes not.
      node.blobFile.write(buffer.slice(offset, offset + length), position);
      node.usedBytes = node.blobFile.size;
      node.timestamp = Date.now();
      return length;
    },
    allocate(stream, offset, length) {
      const node = stream.node;
      if (offset + length > node.blobFile.size) node.blobFile.resize(offset + length);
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
  readFilesInWindows(core.WORKERFS);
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
    if (name !== '.' && name !== '..') FS.unlink('/run/' + name);
  }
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
  if (threaded) await handFileToThreads(core, file);
  windowed = !threaded || Number(threads) <= 1;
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
