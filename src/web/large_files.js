// fd_pread and fd_pwrite with the whole 64-bit offset: this emscripten's
// own take only its low 32 bits, so a data file or a ZANFO.OUT past 2 GiB
// would be read and written at the wrong place.
mergeInto(LibraryManager.library, {
  fd_pread__deps: ['$SYSCALLS', '$FS'],
  fd_pread__sig: 'iiiiiii',
  fd_pread: function (fd, iov, iovcnt, offset_low, offset_high, pnum) {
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
  fd_pwrite__deps: ['$SYSCALLS', '$FS'],
  fd_pwrite__sig: 'iiiiiii',
  fd_pwrite: function (fd, iov, iovcnt, offset_low, offset_high, pnum) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      var offset = offset_high * 4294967296 + (offset_low >>> 0);
      HEAP32[pnum >> 2] = SYSCALLS.doWritev(stream, iov, iovcnt, offset);
      return 0;
    } catch (e) {
      if (!(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
});
