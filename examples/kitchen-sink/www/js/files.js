// Files section: the File service end to end.
(() => {
  'use strict';
  // A 2x3 red PNG.
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/egAAAAABJRU5ErkJggg==';
  const call = (action, args) => halvane.execAsync('File', action, args);

  const row = (label, value, ok) => kitchenSinkRow('files-results', label, value, ok);

  async function runFiles() {
    document.getElementById('files-results').replaceChildren();
    try {
      const fsys = await call('requestFileSystem', [1, 0]);
      const root = 'hlvfile://localhost/' + fsys.name + '/';
      const text = 'written at ' + new Date().toISOString();
      await call('getFile', [root, 'kitchen-sink.txt', { create: true }]);
      const written = await call('write', [root + 'kitchen-sink.txt', text, 0]);
      row('write', written + ' bytes', written > 0);
      const read = await call('readAsText', [root + 'kitchen-sink.txt', 'UTF-8', 0, -1]);
      row('read back', read, read === text);
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      await call('getFile', [root, 'kitchen-sink.png', { create: true }]);
      await call('write', [root + 'kitchen-sink.png', bytes, 0]);
      const entries = await call('readEntries', [root]);
      row('list', entries.map((e) => e.name + (e.isDirectory ? '/' : '')).join(', '), entries.length > 0);
      const img = document.getElementById('files-image');
      img.onload = () => row('hlvfile: image', img.naturalWidth + 'x' + img.naturalHeight, true);
      img.onerror = () => row('hlvfile: image', 'did not load', false);
      img.src = root + 'kitchen-sink.png?' + Date.now();
    } catch (error) {
      row('error', error, false);
    }
  }

  document.addEventListener('deviceready', () => {
    document.getElementById('files-run').addEventListener('click', runFiles);
    runFiles();
  });
})();
