// Type declarations for fileapi.js: the file-system objects (entries, readers,
// writers) the module puts on window. Reference them from an app with:
//     /// <reference path="path/to/fileapi.d.ts" />

declare namespace HalvaneFileApi {
  type ErrorCallback = (error: FileError) => void;
  type VoidCallback = () => void;
  type EntryCallback<T extends Entry = Entry> = (entry: T) => void;

  /** A failure of a file operation; `code` is one of the constants. */
  interface FileError extends Error {
    readonly code: number;
    /** "NotFoundError", "PathExistsError", ... */
    readonly name: string;
    readonly message: string;
  }
  interface FileErrorCodes {
    readonly NOT_FOUND_ERR: 1;
    readonly SECURITY_ERR: 2;
    readonly ABORT_ERR: 3;
    readonly NOT_READABLE_ERR: 4;
    readonly ENCODING_ERR: 5;
    readonly NO_MODIFICATION_ALLOWED_ERR: 6;
    readonly INVALID_STATE_ERR: 7;
    readonly SYNTAX_ERR: 8;
    readonly INVALID_MODIFICATION_ERR: 9;
    readonly QUOTA_EXCEEDED_ERR: 10;
    readonly TYPE_MISMATCH_ERR: 11;
    readonly PATH_EXISTS_ERR: 12;
  }
  interface FileErrorConstructor extends FileErrorCodes {
    new (code: number, message?: string): FileError & FileErrorCodes;
    readonly prototype: FileError;
  }

  interface FileSystem {
    /** "temporary", "persistent", "documents", "cache", "assets-library", ... */
    readonly name: string;
    readonly root: DirectoryEntry;
  }

  interface Metadata {
    /** null when the host reports no modification time. */
    readonly modificationTime: Date | null;
    readonly size: number;
  }

  interface Flags {
    /** Create the entry when it does not exist. */
    create?: boolean;
    /** With create: fail with PATH_EXISTS_ERR when it exists. */
    exclusive?: boolean;
  }

  interface Entry {
    readonly isFile: boolean;
    readonly isDirectory: boolean;
    readonly name: string;
    /** Path inside the file system; a directory's ends with "/". */
    readonly fullPath: string;
    readonly filesystemName: string;
    readonly filesystem: FileSystem;
    /** The file: URL of the entry (assets-library: for a photo). */
    readonly nativeURL?: string;
    /** hlvfile://localhost/<file system><path>: loads in <img>, <video> and fetch(). */
    toURL(): string;
    /** The same hlvfile: URL. */
    toInternalURL(): string;
    getMetadata(success?: (metadata: Metadata) => void, error?: ErrorCallback): void;
    /** { "com.apple.MobileBackup": 1 } excludes the entry from backups. */
    setMetadata(success?: VoidCallback, error?: ErrorCallback, metadata?: Record<string, unknown>): void;
    /** Without a name (undefined or null) the entry keeps its own. */
    moveTo(parent: DirectoryEntry, newName?: string | null, success?: EntryCallback<this>, error?: ErrorCallback): void;
    copyTo(parent: DirectoryEntry, newName?: string | null, success?: EntryCallback<this>, error?: ErrorCallback): void;
    remove(success?: VoidCallback, error?: ErrorCallback): void;
    getParent(success?: EntryCallback<DirectoryEntry>, error?: ErrorCallback): void;
  }

  interface FileEntry extends Entry {
    readonly isFile: true;
    readonly isDirectory: false;
    createWriter(success?: (writer: FileWriter) => void, error?: ErrorCallback): void;
    file(success?: (file: File) => void, error?: ErrorCallback): void;
  }

  interface DirectoryEntry extends Entry {
    readonly isFile: false;
    readonly isDirectory: true;
    createReader(): DirectoryReader;
    getFile(path: string, options?: Flags | null, success?: EntryCallback<FileEntry>, error?: ErrorCallback): void;
    getDirectory(path: string, options?: Flags | null, success?: EntryCallback<DirectoryEntry>, error?: ErrorCallback): void;
    removeRecursively(success?: VoidCallback, error?: ErrorCallback): void;
  }

  interface DirectoryReader {
    /** Every entry on the first call, then an empty list. */
    readEntries(success?: (entries: Entry[]) => void, error?: ErrorCallback): void;
  }

  /** A file of an entry, or a range of it: read with FileReader, written with FileWriter.write. */
  interface File {
    readonly name: string;
    /** The hlvfile: URL of the file. */
    readonly localURL: string;
    readonly type: string | null;
    readonly lastModifiedDate: Date | null;
    readonly lastModified: number | null;
    readonly size: number;
    /** Byte range of the file this object covers. */
    readonly start: number;
    readonly end: number;
    slice(start?: number, end?: number, contentType?: string): File;
  }

  interface ProgressEventLike<T> {
    readonly type: string;
    readonly target: T;
    readonly currentTarget: T;
    readonly lengthComputable: boolean;
    readonly loaded: number;
    readonly total: number;
  }

  /**
   * Writes into the file of an entry: a write cuts the file at `position` and writes the data
   * there, so nothing of the old content after the position stays (a write at 0 replaces the
   * file's content). One operation at a time.
   */
  interface FileWriter {
    readonly INIT: 0;
    readonly WRITING: 1;
    readonly DONE: 2;
    readonly readyState: 0 | 1 | 2;
    readonly fileName: string;
    readonly localURL: string;
    readonly position: number;
    readonly length: number;
    readonly error: FileError | null;
    onwritestart: ((event: ProgressEventLike<FileWriter>) => void) | null;
    onprogress: ((event: ProgressEventLike<FileWriter>) => void) | null;
    onwrite: ((event: ProgressEventLike<FileWriter>) => void) | null;
    onwriteend: ((event: ProgressEventLike<FileWriter>) => void) | null;
    onerror: ((event: ProgressEventLike<FileWriter>) => void) | null;
    onabort: ((event: ProgressEventLike<FileWriter>) => void) | null;
    addEventListener(type: string, listener: (event: ProgressEventLike<FileWriter>) => void): void;
    removeEventListener(type: string, listener: (event: ProgressEventLike<FileWriter>) => void): void;
    /**
     * Afterwards `length` and `position` are both the old position plus the data's size.
     * @throws FileError INVALID_STATE_ERR while writing; TypeError for other data.
     */
    write(data: Blob | ArrayBuffer | ArrayBufferView | string | File): void;
    /** Negative offsets count from the end; the position stays within the file. */
    seek(offset: number): void;
    truncate(size: number): void;
    /** Stops after the chunk in flight; abort and writeend follow. */
    abort(): void;
  }

  /**
   * The app's folders as file: URLs ending in "/" (file:///home/u/.local/share/halvane/<app>/Documents/),
   * filled in from the host before "deviceready"; null for a folder the desktop has none of (the
   * external ones, sharedDirectory) and for all of them when the host could not answer.
   */
  interface Folders {
    /** The app's folder (read only). */
    readonly applicationDirectory: string | null;
    /** The app's data home: Documents, Library and tmp are in it. */
    readonly applicationStorageDirectory: string | null;
    /** Library/NoCloud: private data, excluded from backup. */
    readonly dataDirectory: string | null;
    /** Library/Caches. */
    readonly cacheDirectory: string | null;
    readonly externalApplicationStorageDirectory: string | null;
    readonly externalDataDirectory: string | null;
    readonly externalCacheDirectory: string | null;
    readonly externalRootDirectory: string | null;
    /** tmp. */
    readonly tempDirectory: string | null;
    /** Library/Cloud: private data that backups keep. */
    readonly syncedDataDirectory: string | null;
    /** Documents (the "persistent" file system). */
    readonly documentsDirectory: string | null;
    readonly sharedDirectory: string | null;
  }

  interface Module extends Folders {
    requestFileSystem: typeof requestFileSystem;
    resolveLocalFileSystemURL: typeof resolveLocalFileSystemURL;
    resolveLocalFileSystemURI: typeof resolveLocalFileSystemURI;
    LocalFileSystem: { readonly TEMPORARY: 0; readonly PERSISTENT: 1 };
    FileError: FileErrorConstructor;
    /** The constructor of the Files that FileEntry.file answers. */
    File: new (name: string, localURL: string, type: string | null, lastModifiedDate: Date | null, size: number) => File;
    /** The browser's own FileReader (the module teaches it to read the Files of entries). */
    FileReader: typeof globalThis.FileReader;
    FileWriter: new (file: File) => FileWriter;
    FileEntry: new (name: string, fullPath: string, fileSystem: FileSystem, nativeURL?: string) => FileEntry;
    DirectoryEntry: new (name: string, fullPath: string, fileSystem: FileSystem, nativeURL?: string) => DirectoryEntry;
    /** Bytes per host call of readers and writers (1 MiB). */
    chunkSize: number;
  }
}

declare namespace Halvane {
  /** halvane.file: the app's folders (file.js's promise calls are not declared here). */
  interface FileModule extends HalvaneFileApi.Folders {}
  interface Api {
    /** Filled in by file.js or fileapi.js, whichever the page has. */
    file: FileModule;
    /** The exports of fileapi.js. */
    fileapi: HalvaneFileApi.Module;
  }
}

/** Opens a file system: LocalFileSystem.TEMPORARY (0), PERSISTENT (1), or a later index of the registry. */
declare function requestFileSystem(type: number, size: number,
  success?: (fs: HalvaneFileApi.FileSystem) => void, error?: HalvaneFileApi.ErrorCallback): void;
/** hlvfile:, assets-library: or file: URLs, or the name of a file system ("documents") for its root. */
declare function resolveLocalFileSystemURL(url: string,
  success?: (entry: HalvaneFileApi.Entry) => void, error?: HalvaneFileApi.ErrorCallback): void;
/** The older name of resolveLocalFileSystemURL: the same function. */
declare function resolveLocalFileSystemURI(url: string,
  success?: (entry: HalvaneFileApi.Entry) => void, error?: HalvaneFileApi.ErrorCallback): void;

// window.FileReader stays the browser's: Blobs and the page's Files read as ever. Its read methods
// also take the Files of entries, read through the host with the same events and states; a failed
// host read leaves a FileError in `error` (an abort an AbortError DOMException, as for a Blob).
interface FileReader {
  readAsText(blob: HalvaneFileApi.File | Blob, encoding?: string): void;
  readAsDataURL(blob: HalvaneFileApi.File | Blob): void;
  readAsArrayBuffer(blob: HalvaneFileApi.File | Blob): void;
  readAsBinaryString(blob: HalvaneFileApi.File | Blob): void;
}

interface Window {
  requestFileSystem: typeof requestFileSystem;
  resolveLocalFileSystemURL: typeof resolveLocalFileSystemURL;
  resolveLocalFileSystemURI: typeof resolveLocalFileSystemURI;
  LocalFileSystem: HalvaneFileApi.Module['LocalFileSystem'];
  TEMPORARY: 0;
  PERSISTENT: 1;
  FileError: HalvaneFileApi.FileErrorConstructor;
  FileEntry: HalvaneFileApi.Module['FileEntry'];
  DirectoryEntry: HalvaneFileApi.Module['DirectoryEntry'];
  FileWriter: HalvaneFileApi.Module['FileWriter'];
}
declare var LocalFileSystem: HalvaneFileApi.Module['LocalFileSystem'];
declare var FileError: HalvaneFileApi.FileErrorConstructor;
declare var FileWriter: HalvaneFileApi.Module['FileWriter'];
declare var FileEntry: HalvaneFileApi.Module['FileEntry'];
declare var DirectoryEntry: HalvaneFileApi.Module['DirectoryEntry'];
