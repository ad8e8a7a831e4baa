// The threaded build's helper threads read the data File themselves. In
// this emscripten every file call of a helper thread is done for it by the
// worker's own thread, which serves the calls only between its own pieces
// and takes: the readers would wait on it. So each
// helper is handed the File when a fit begins (zanfoThreadsTakeFile), the
// worker's thread says in shared memory which descriptor is the File's
// (zanfoThreadsWatchDataFile), and a helper's pread of it reads the File
// slice itself; every other call goes to the worker's thread as before
// (there are few: ZANFO.OUT is written by that thread itself, see
// src/base/ordered_pipeline.hpp's calling_lane).
mergeInto(LibraryManager.library, {
  zanfo_pread_on_main__deps: ['$SYSCALLS', '$FS'],
  zanfo_pread_on_main__sig: 'iiiiiii',
  zanfo_pread_on_main__proxy: 'sync',
  zanfo_pread_on_main: function (fd, iov, iovcnt, offset_low, offset_high, pnum) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      var offset = offset_high * 4294967296 + (offset_low >>> 0);
      HEAP32[pnum >> 2] = SYSCALLS.doReadv(stream, iov, iovcnt, offset);
      return 0;
    } catch (e) {
      if (!(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
  fd_pread__deps: ['zanfo_pread_on_main'],
  fd_pread__sig: 'iiiiiii',
  fd_pread__proxy: '',
  fd_pread: function (fd, iov, iovcnt, offset_low, offset_high, pnum) {
    var file = ENVIRONMENT_IS_PTHREAD && self.zanfoDataFile;
    var word = Module['zanfoDataFdWord'];
    if (!file || !word || Atomics.load(HEAP32, word >> 2) !== fd) {
      return _zanfo_pread_on_main(fd, iov, iovcnt, offset_low, offset_high, pnum);
    }
    var offset = offset_high * 4294967296 + (offset_low >>> 0);
    var done = 0;
    for (var k = 0; k < iovcnt; k++) {
      var at = HEAP32[(iov + 8 * k) >> 2];
      var length = HEAP32[(iov + 8 * k + 4) >> 2];
      var part = file.slice(offset + done, offset + done + length);
      var bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(part));
      HEAPU8.set(bytes, at);
      done += bytes.length;
      if (bytes.length < length) break;
    }
    HEAP32[pnum >> 2] = done;
    return 0;
  },
});
