// File API section: entries, FileWriter and FileReader only (fileapi.js).
(() => {
  'use strict';
  // A 2x3 red PNG.
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/egAAAAABJRU5ErkJggg==';

  const row = (label, value, ok) => kitchenSinkRow('fileapi-results', label, value, ok);

  // The callback API, one step at a time: step((ok, fail) => entry.op(..., ok, fail)).
  const step = (start) => new Promise((resolve, reject) => start(resolve, reject));

  function write(entry, data, progress) {
    return step((ok, fail) => entry.createWriter((writer) => {
      writer.onprogress = (e) => progress && progress(e.loaded, e.total);
      writer.onwrite = () => ok(writer.length);
      writer.onerror = () => fail(writer.error);
      writer.write(data);
    }, fail));
  }

  function read(entry, how) {
    return step((ok, fail) => entry.file((file) => {
      const reader = new FileReader();
      reader.onload = () => ok(reader.result);
      reader.onerror = () => fail(reader.error);
      reader[how](file);
    }, fail));
  }

  async function runFileApi() {
    document.getElementById('fileapi-results').replaceChildren();
    try {
      const fs = await step((ok, fail) => requestFileSystem(LocalFileSystem.PERSISTENT, 0, ok, fail));
      const dir = await step((ok, fail) => fs.root.getDirectory('kitchen-sink-fileapi', { create: true }, ok, fail));
      row('folder', dir.toURL(), dir instanceof DirectoryEntry);

      const text = 'written with FileWriter at ' + new Date().toISOString();
      const note = await step((ok, fail) => dir.getFile('note.txt', { create: true }, ok, fail));
      const length = await write(note, new Blob([text], { type: 'text/plain' }));
      row('write a Blob', length + ' bytes', length > 0);
      const back = await read(note, 'readAsText');
      row('FileReader.readAsText', back, back === text);

      // 3 MiB in 1 MiB chunks: progress between them.
      const big = await step((ok, fail) => dir.getFile('big.bin', { create: true }, ok, fail));
      const steps = [];
      await write(big, new Blob([new Uint8Array(3 * 1024 * 1024).fill(7)]), (loaded) => steps.push(loaded >> 20));
      row('chunked write (MiB)', steps.join(', '), steps.length === 3);
      const bytes = new Uint8Array(await read(big, 'readAsArrayBuffer'));
      row('readAsArrayBuffer', bytes.length + ' bytes', bytes.length === 3 * 1024 * 1024 && bytes.every((b) => b === 7));

      const copy = await step((ok, fail) => note.copyTo(dir, 'copy.txt', ok, fail));
      const moved = await step((ok, fail) => copy.moveTo(dir, 'moved.txt', ok, fail));
      row('copy, then move', moved.fullPath, moved.name === 'moved.txt');

      const picture = await step((ok, fail) => dir.getFile('picture.png', { create: true }, ok, fail));
      await write(picture, Uint8Array.from(atob(png), (c) => c.charCodeAt(0)).buffer);
      const entries = await step((ok, fail) => dir.createReader().readEntries(ok, fail));
      row('list', entries.map((e) => e.name).sort().join(', '), entries.length === 4);

      try {
        await step((ok, fail) => dir.getFile('note.txt', { create: true, exclusive: true }, ok, fail));
        row('exclusive create', 'did not fail', false);
      } catch (error) {
        row('exclusive create', error.name + ' (' + error.code + ')', error.code === FileError.PATH_EXISTS_ERR);
      }

      const img = document.getElementById('fileapi-image');
      await new Promise((shown) => {
        img.onload = () => { row('toURL() in <img>', img.naturalWidth + 'x' + img.naturalHeight, true); shown(); };
        img.onerror = () => { row('toURL() in <img>', 'did not load', false); shown(); };
        img.src = picture.toURL();
      });
      const fetched = await fetch(picture.toURL()).then((r) => r.arrayBuffer());
      row('fetch(toURL())', fetched.byteLength + ' bytes', fetched.byteLength === atob(png).length);
    } catch (error) {
      row('error', error && error.name ? error.name + ' (' + error.code + ')' : error, false);
    }
    const cells = [...document.querySelectorAll('#fileapi-results td:nth-child(2)')];
    const passed = cells.filter((c) => c.className === 'ok').length;
    console.log('kitchen sink: ' + passed + ' of ' + cells.length + ' file API checks passed');
  }

  async function removeAll() {
    try {
      const dir = await step((ok, fail) => resolveLocalFileSystemURL('hlvfile://localhost/persistent/kitchen-sink-fileapi/', ok, fail));
      await step((ok, fail) => dir.removeRecursively(ok, fail));
      row('removeRecursively', 'done', true);
    } catch (error) {
      row('removeRecursively', error.name + ' (' + error.code + ')', false);
    }
  }

  document.addEventListener('deviceready', () => {
    document.getElementById('fileapi-run').addEventListener('click', runFileApi);
    document.getElementById('fileapi-remove').addEventListener('click', removeAll);
    runFileApi();
  });
})();
