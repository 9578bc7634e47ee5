// Compiled with tsc --strict (no output) by the plugin_file_types test: the
// way apps use the file API type-checks against fileapi.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../fileapi.d.ts" />

function onError(error: HalvaneFileApi.FileError): void {
  console.error(error.code === FileError.NOT_FOUND_ERR ? 'missing' : error.name);
}

requestFileSystem(LocalFileSystem.PERSISTENT, 0, (fs) => {
  fs.root.getDirectory('notes', { create: true }, (dir) => {
    dir.getFile('a.txt', { create: true, exclusive: false }, (entry) => {
      entry.createWriter((writer) => {
        writer.onwriteend = (e) => console.log(e.target.length, writer.position, writer.readyState === writer.DONE);
        writer.onerror = () => onError(writer.error!);
        writer.write(new Blob(['x']));
      }, onError);
      entry.file((file) => {
        const reader = new FileReader();
        reader.onloadend = () => console.log(reader.result);
        reader.readAsText(file.slice(0, 3), 'utf-8');
      });
      entry.moveTo(dir, null, (moved) => console.log(moved.fullPath, moved.isFile));
      entry.getMetadata((m) => console.log(m.size, m.modificationTime && m.modificationTime.getTime()));
    }, onError);
    dir.createReader().readEntries((entries) => entries.forEach((e) => console.log(e.toURL(), e.nativeURL)));
  }, onError);
}, onError);

resolveLocalFileSystemURL('documents', (entry) => {
  if (entry instanceof DirectoryEntry) entry.removeRecursively();
});
const code: number = window.FileError.PATH_EXISTS_ERR;
const img = document.createElement('img');
resolveLocalFileSystemURL('assets-library://asset/asset.JPG?id=1&ext=JPG', (photo) => { img.src = photo.toURL(); });
// The older name takes the same arguments and answers the same entries.
resolveLocalFileSystemURI('documents', (entry) => console.log(entry.fullPath), onError);
window.resolveLocalFileSystemURI('cache', (entry: HalvaneFileApi.Entry) => console.log(entry.isDirectory));
const resolvers: HalvaneFileApi.Module['resolveLocalFileSystemURI'][] = [resolveLocalFileSystemURL, window.resolveLocalFileSystemURI];
// The module's FileReader is the browser's: one reader reads Blobs and Files of entries.
declare const fileApi: HalvaneFileApi.Module;
const reader: FileReader = new fileApi.FileReader();
reader.onloadend = (e: ProgressEvent<FileReader>) => console.log(e.loaded, e.total, reader.result, reader.error && reader.error.name);
reader.readAsDataURL(new Blob(['x'], { type: 'text/plain' }));
resolveLocalFileSystemURL('documents/a.txt', (entry) => {
  if (entry instanceof FileEntry) entry.file((file) => new FileReader().readAsArrayBuffer(file.slice(1)));
});

// The app's folders, read once deviceready has fired: a URL or null.
document.addEventListener('deviceready', () => {
  const data: string | null = halvane.file.dataDirectory;
  if (data !== null) resolveLocalFileSystemURL(data + 'settings.json', (entry) => console.log(entry.fullPath), onError);
  const folders: (string | null)[] = [halvane.file.documentsDirectory, halvane.file.cacheDirectory,
    halvane.file.tempDirectory, halvane.file.applicationDirectory, halvane.file.applicationStorageDirectory,
    halvane.file.syncedDataDirectory, halvane.file.externalRootDirectory, halvane.fileapi.sharedDirectory];
  const external: HalvaneFileApi.Folders['externalDataDirectory'] = halvane.fileapi.externalDataDirectory;
  console.log(folders.filter((url): url is string => url !== null).map((url) => url.endsWith('/')), external);
});
