// Windows of the data File in memory that the threads of a fit share, where
// the page is cross-origin isolated. The browser gives one reader of a File
// some 0.7 GB/s, whatever the size of its reads, but several readers of
// some MiB each several times that. So reader workers of their own (see
// file-reader.js) read the windows ahead of where the fit's threads read,
// while those work; a thread that needs a window nobody has read reads it
// itself. The bytes are those of the File either way: no bit changes.
// Loaded by the fit's worker, its helper threads and the readers.
'use strict';

self.FileWindows = (() => {
  const windowBytes = 4 << 20;
  const slots = 16;
  const ahead = 12;
  // A read this many windows before the one asked for last starts a new pass.
  const restart = 8;

  // The control words: a lock, a clock, the window asked for last, the end
  // of the readers' work, then per slot its window (-1 when none), its
  // state, its holders and when it was last used.
  const LOCK = 0;
  const CLOCK = 1;
  const WANTED = 2;
  const STOP = 3;
  const FIRST = 4;
  const WORDS = 4;
  const EMPTY = 0;
  const LOADING = 1;
  const READY = 2;

  const word = (s) => FIRST + WORDS * s;

  class FileWindows {
    // shared: what create() made, as posted to another thread.
    constructor(shared) {
      this.file = shared.file;
      this.control = shared.control;
      this.bytes = shared.bytes;
      this.last = Math.floor(Math.max(this.file.size - 1, 0) / windowBytes);
    }

    // New windows on file, to post to every thread that reads it.
    static create(file) {
      const control = new Int32Array(new SharedArrayBuffer(4 * (FIRST + WORDS * slots)));
      for (let s = 0; s < slots; s++) control[word(s)] = -1;
      return { file, control, bytes: new Uint8Array(new SharedArrayBuffer(windowBytes * slots)) };
    }

    lock() {
      const c = this.control;
      let seen = Atomics.compareExchange(c, LOCK, 0, 1);
      if (seen === 0) return;
      if (seen !== 2) seen = Atomics.exchange(c, LOCK, 2);
      while (seen !== 0) {
        Atomics.wait(c, LOCK, 2);
        seen = Atomics.exchange(c, LOCK, 2);
      }
    }

    unlock() {
      const c = this.control;
      if (Atomics.sub(c, LOCK, 1) !== 1) {
        Atomics.store(c, LOCK, 0);
        Atomics.notify(c, LOCK, 1);
      }
    }

    // With the lock held: the slot of window k, or -1.
    slotOf(k) {
      for (let s = 0; s < slots; s++) if (this.control[word(s)] === k) return s;
      return -1;
    }

    // With the lock held: the slot used longest ago that nobody holds or
    // loads and whose window keep(window) does not keep; -1 if none.
    freeSlot(keep) {
      const c = this.control;
      let best = -1;
      for (let s = 0; s < slots; s++) {
        const w = word(s);
        if (c[w + 2] !== 0 || c[w + 1] === LOADING) continue;
        if (c[w] >= 0 && keep(c[w])) continue;
        if (best < 0 || c[w + 3] < c[word(best) + 3]) best = s;
      }
      return best;
    }

    // With the lock held: slot s now loads window k.
    claim(s, k) {
      const c = this.control;
      c[word(s)] = k;
      Atomics.store(c, word(s) + 1, LOADING);
      c[word(s) + 3] = ++c[CLOCK];
    }

    // Reads window k into slot s, claimed for it, and tells those waiting.
    // A failed read frees the slot and throws.
    load(k, s) {
      const c = this.control;
      const w = word(s);
      const start = k * windowBytes;
      try {
        const part = this.file.slice(start, Math.min(this.file.size, start + windowBytes));
        this.bytes.set(new Uint8Array(new FileReaderSync().readAsArrayBuffer(part)),
          s * windowBytes);
        Atomics.store(c, w + 1, READY);
      } catch (e) {
        this.lock();
        c[w] = -1;
        Atomics.store(c, w + 1, EMPTY);
        this.unlock();
        throw e;
      } finally {
        Atomics.notify(c, w + 1);
      }
    }

    // The slot of window k, ready and held (let it go with release); -1
    // when every slot is busy.
    hold(k) {
      const c = this.control;
      for (;;) {
        this.lock();
        const wanted = c[WANTED];
        if (k > wanted || k + restart < wanted) {
          c[WANTED] = k;
          Atomics.notify(c, WANTED);
        }
        let s = this.slotOf(k);
        const load = s < 0;
        if (load) {
          s = this.freeSlot(() => false);
          if (s < 0) {
            this.unlock();
            return -1;
          }
          this.claim(s, k);
        }
        const w = word(s);
        c[w + 2]++;
        c[w + 3] = ++c[CLOCK];
        this.unlock();
        if (load) {
          try {
            this.load(k, s);
          } catch (e) {
            this.release(s);
            throw e;
          }
          return s;
        }
        while (Atomics.load(c, w + 1) === LOADING) Atomics.wait(c, w + 1, LOADING);
        if (Atomics.load(c, w + 1) === READY && Atomics.load(c, w) === k) return s;
        this.release(s); // its read failed: try it here, which reports why
      }
    }

    release(s) {
      this.lock();
      this.control[word(s) + 2]--;
      this.unlock();
    }

    // length bytes of the File from position into heap (a Uint8Array) at
    // at; the count read.
    read(heap, at, position, length) {
      const end = Math.min(this.file.size, position + length);
      let done = 0;
      while (position + done < end) {
        const from = position + done;
        const k = Math.floor(from / windowBytes);
        const count = Math.min(end - from, (k + 1) * windowBytes - from);
        const s = this.hold(k);
        if (s < 0) {
          const part = this.file.slice(from, from + count);
          heap.set(new Uint8Array(new FileReaderSync().readAsArrayBuffer(part)), at + done);
        } else {
          const inSlot = s * windowBytes + (from - k * windowBytes);
          heap.set(this.bytes.subarray(inSlot, inSlot + count), at + done);
          this.release(s);
        }
        done += count;
      }
      return done;
    }

    // A reader's work: the windows ahead of the one asked for last, until
    // stop() is called. Past the File's last window they go on from its
    // first, which the next pass reads first.
    readAhead() {
      const c = this.control;
      const windows = this.last + 1;
      while (Atomics.load(c, STOP) === 0) {
        this.lock();
        const wanted = c[WANTED];
        const distance = (w) => (w - wanted + windows) % windows;
        const keep = (w) => w === wanted - 1 || distance(w) <= ahead;
        let k = -1;
        let s = -1;
        for (let i = 0; i <= Math.min(ahead, windows - 1); i++) {
          const next = (wanted + i) % windows;
          if (this.slotOf(next) >= 0) continue;
          s = this.freeSlot(keep);
          if (s >= 0) {
            k = next;
            this.claim(s, k);
          }
          break;
        }
        this.unlock();
        if (k < 0) {
          Atomics.wait(c, WANTED, wanted, 50);
          continue;
        }
        try {
          this.load(k, s);
        } catch (e) {
          return; // the File cannot be read: the fit's own read says why
        }
      }
    }

    // Ends the readers' work.
    stop() {
      Atomics.store(this.control, STOP, 1);
      Atomics.notify(this.control, WANTED);
    }
  }
  return FileWindows;
})();
