// Where the result files' long runs of appends become Blobs (see
// BlobFile in fit-worker.js): making a Blob hands its bytes to the browser,
// some 1.4 GB/s, which here costs the fit's worker nothing. The parts come
// in the order they were written, their buffers moved rather than copied.
'use strict';

const blobs = new Map();

self.onmessage = (event) => {
  const { id, parts, take, drop } = event.data;
  if (parts) {
    blobs.set(id, new Blob([blobs.get(id) || new Blob([]), ...parts]));
  } else if (take) {
    const taken = {};
    for (const k of take) {
      taken[k] = blobs.get(k) || new Blob([]);
      blobs.delete(k);
    }
    self.postMessage(taken);
  } else if (drop !== undefined) {
    blobs.delete(drop);
  }
};
