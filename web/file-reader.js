// A reader of the data File's windows ahead of a fit's threads (see
// file-windows.js): one run of readAhead per fit, until the fit ends.
'use strict';

importScripts('file-windows.js');

self.onmessage = (event) => {
  new self.FileWindows(event.data).readAhead();
  self.postMessage('done');
};
