// halvane.plugins.fileOpener2: opens the app's files with the desktop's applications.
/// <reference path="../../../HalvaneLib/www/halvane.d.ts" />

interface HalvaneFileOpenerError {
  status: '9';
  message: 'File does not exist' | 'Could not handle UTI';
}

interface HalvaneFileOpenerCallbacks {
  success?: () => void;
  error?: (error: HalvaneFileOpenerError) => void;
}

interface HalvaneFileOpener2 {
  /** The default application of the type ("" or omitted: from the file's extension). */
  open(path: string, mimeType?: string | null): Promise<void>;
  open(path: string, mimeType: string | null, callbacks: HalvaneFileOpenerCallbacks): void;
  /** The "open with" chooser. */
  showOpenWithDialog(path: string, mimeType?: string | null): Promise<void>;
  showOpenWithDialog(path: string, mimeType: string | null, callbacks: HalvaneFileOpenerCallbacks): void;
}

declare namespace Halvane {
  interface Plugins {
    fileOpener2: HalvaneFileOpener2;
  }
}
