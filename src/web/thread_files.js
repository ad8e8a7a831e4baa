// The threaded build's helper threads read the data File themselves. In
// this emscripten every file call of a helper thread is done for it by the
// worker's own thread, which serves the calls only between its own pieces
// and takes: the readers would wait on it. So each helper is handed the
// File when a fit begins (zanfoTakeDataFile in thread_files_pre.js), the
// worker's thread says in shared memory which descriptor is the File's
// (watchDataFile in web/fit-worker.js), and a pread of it, on any thread,
// reads the File through the windows that all threads share; every other
// call goes to the worker's thread as before (there are few: ZANFO.OUT is
// written by that thread itself, see src/base/ordered_pipeline.hpp's
// calling_lane).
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
    var windows = self.zanfoWindows;
    var word = Module['zanfoDataFdWord'];
    if (!windows || !word || Atomics.load(HEAP32, word >> 2) !== fd) {
      return _zanfo_pread_on_main(fd, iov, iovcnt, offset_low, offset_high, pnum);
    }
    var offset = offset_high * 4294967296 + (offset_low >>> 0);
    var done = 0;
    try {
      for (var k = 0; k < iovcnt; k++) {
        var at = HEAP32[(iov + 8 * k) >> 2];
        var length = HEAP32[(iov + 8 * k + 4) >> 2];
        var got = windows.read(HEAPU8, at, offset + done, length);
        done += got;
        if (got < length) break;
      }
    } catch (e) {
      // The browser no longer reads the File (it changed on disk since it
      // was chosen): an I/O error of the read, which the program reports.
      if (e instanceof DOMException) return 29; // EIO
      throw e;
    }
    HEAP32[pnum >> 2] = done;
    return 0;
  },
});
