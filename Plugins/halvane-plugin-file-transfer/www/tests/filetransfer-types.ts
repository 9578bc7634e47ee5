// Compiled with tsc --strict (no output) by the plugin_file_transfer_types test:
// the way apps use FileTransfer type-checks against filetransfer.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
import type { DownloadedEntry, FileTransfer, FileTransferError, FileUploadResult } from '../filetransfer';

function reason(error: FileTransferError): string {
  const codes = window.FileTransferError;
  switch (error.code) {
    case codes.FILE_NOT_FOUND_ERR: return 'no such file';
    case codes.INVALID_URL_ERR: return 'bad URL';
    case codes.CONNECTION_ERR: return `HTTP ${error.http_status ?? '-'}: ${error.body ?? ''}`;
    case codes.ABORT_ERR: return 'aborted';
    case codes.NOT_MODIFIED_ERR: return 'not modified';
    case null: return String(error.exception);
  }
}
function onError(error: FileTransferError): void {
  console.error(reason(error), error.source, error.target);
}

const transfer: FileTransfer = new window.FileTransfer();
transfer.onprogress = (event) => {
  if (event.lengthComputable && event.target === transfer) console.log(event.loaded / event.total);
};
transfer.download('https://example.test/a.zip', 'hlvfile://localhost/persistent/a.zip', (entry: DownloadedEntry) => {
  console.log(entry.nativeURL, entry.fullPath, entry.name, entry.filesystemName, entry.isFile && !entry.isDirectory);
}, onError, false, { headers: { Authorization: 'Bearer t', 'X-List': ['a', 1], 'X-None': null } });
transfer.abort();
transfer.onprogress = null;

const options = new window.FileUploadOptions('photo', 'a.png', 'image/png', { album: 'x', n: 2 }, { 'X-Id': 7 }, 'PUT');
options.chunkedMode = false;
const upload = new halvane.filetransfer.FileTransfer();
upload.upload('hlvfile://localhost/persistent/a.png', 'https://example.test/up', (result: FileUploadResult) => {
  console.log(result.bytesSent, result.responseCode, result.response.length, result.headers['content-type']);
}, onError, options, true);
upload.upload('file:///tmp/b.txt', 'https://example.test/up', undefined, undefined, { fileKey: 'doc', httpMethod: 'POST' });
new window.FileTransfer().download('https://example.test/b', 'hlvfile://localhost/temporary/b');

const made = new halvane.filetransfer.FileTransferError(window.FileTransferError.CONNECTION_ERR, 'https://x.test/', null, 503);
const result = new window.FileUploadResult(10, 200, 'ok');
console.log(made.code, result.response, halvane.filetransfer.FileUploadResult === window.FileUploadResult);

// Misuse the declarations must refuse.
// @ts-expect-error: the target is required
transfer.download('https://example.test/a.zip');
// @ts-expect-error: trustAllHosts comes before the download options
transfer.download('https://example.test/a.zip', 'hlvfile://localhost/persistent/a.zip', undefined, undefined, { headers: {} });
// @ts-expect-error: parameters are texts or numbers
upload.upload('file:///a', 'https://example.test/', undefined, undefined, { params: { nested: { a: 1 } } });
// @ts-expect-error: no such error code
new window.FileTransferError(9);
