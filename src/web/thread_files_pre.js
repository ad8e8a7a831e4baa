// Run in the worker and in every helper thread of the threaded build (see
// thread_files.js): a helper takes the File it is handed and says so.
if (Module['ENVIRONMENT_IS_PTHREAD']) {
  var zanfoPthreadOnMessage = self.onmessage;
  self.onmessage = function (e) {
    if (e.data && e.data.zanfoDataFile !== undefined) {
      self.zanfoDataFile = e.data.zanfoDataFile;
      Module['zanfoDataFdWord'] = e.data.zanfoDataFdWord;
      e.data.port.postMessage('taken');
      return;
    }
    zanfoPthreadOnMessage(e);
  };
}
