// File transfer section: a download with progress and abort, then an upload
// of the downloaded file, through FileTransfer (filetransfer.js).
(() => {
  'use strict';
  const row = (label, value, ok) => kitchenSinkRow('transfer-results', label, value, ok);
  let running = null;

  function showProgress(e) {
    const bar = document.getElementById('transfer-progress');
    if (e.lengthComputable) {
      bar.max = e.total;
      bar.value = e.loaded;
    } else {
      bar.removeAttribute('value');
    }
  }

  function download() {
    document.getElementById('transfer-results').replaceChildren();
    const url = document.getElementById('transfer-url').value;
    const target = 'hlvfile://localhost/persistent/kitchen-sink/download.bin';
    running = new FileTransfer();
    running.onprogress = showProgress;
    running.download(url, target, (entry) => {
      running = null;
      row('downloaded', entry.fullPath, true);
      upload(entry.nativeURL || target);
    }, (error) => {
      running = null;
      row(error.code === FileTransferError.ABORT_ERR ? 'aborted' : 'download failed', error, error.code === FileTransferError.ABORT_ERR);
    });
  }

  function upload(fileURL) {
    const server = document.getElementById('transfer-upload').value;
    if (!server) return;
    running = new FileTransfer();
    running.onprogress = showProgress;
    const options = new FileUploadOptions('file', 'download.bin', 'application/octet-stream', { from: 'kitchen sink' });
    running.upload(fileURL, server, (result) => {
      running = null;
      row('uploaded', `${result.responseCode}, ${result.bytesSent} bytes sent`, true);
    }, (error) => {
      running = null;
      row('upload failed', error, false);
    });
  }

  document.addEventListener('deviceready', () => {
    document.getElementById('transfer-run').addEventListener('click', download);
    document.getElementById('transfer-abort').addEventListener('click', () => { if (running) running.abort(); });
  });
})();
