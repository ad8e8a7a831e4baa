// Run in the worker and in every helper thread of the threaded build (see
// thread_files.js): a helper takes the File it is handed and says so.
if (Module['ENVIRONMENT_IS_PTHREAD']) {
  var zanfoPthreadOnMessage = self.onmessage;
  self.onmessage = function (e) {
    if (e.data && e.data.zanfoDataFdWord !== undefined) {
      zanfoTakeDataFile(e.data);
      e.data.port.postMessage('taken');
      return;
    }
    zanfoPthreadOnMessage(e);
  };
}

// What a thread needs to read the data File: the word that says which
// descriptor is the File's, and the windows of it that all threads share
// (web/file-windows.js; null between fits).
function zanfoTakeDataFile(data) {
  if (data.zanfoWindows && !self.FileWindows) importScripts('file-windows.js');
  self.zanfoWindows = data.zanfoWindows ? new self.FileWindows(data.zanfoWindows) : null;
  Module['zanfoDataFdWord'] = data.zanfoDataFdWord;
}
Module['zanfoTakeDataFile'] = zanfoTakeDataFile;
