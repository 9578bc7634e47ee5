// window.FilePicker: the desktop's file chooser; the picked file is copied into the app's inbox.
/// <reference path="../../../HalvaneLib/www/halvane.d.ts" />

/** A uniform type identifier ("public.image", "com.adobe.pdf", ...) or a MIME type ("text/csv"). */
type HalvaneDocumentType = string;

/** Ignored on the desktop (a tablet's popover anchor). */
interface HalvanePickerRect { x: number; y: number; width: number; height: number }

interface HalvaneFilePicker {
  /** Resolves with the path of the copy in the inbox; rejects "canceled", "not supported", ... */
  pickFile(types?: HalvaneDocumentType | HalvaneDocumentType[] | null, rect?: HalvanePickerRect | null): Promise<string>;
  pickFile(success: (path: string) => void, failure?: ((error: string) => void) | null,
           types?: HalvaneDocumentType | HalvaneDocumentType[] | null, rect?: HalvanePickerRect | null): void;
  isAvailable(): Promise<boolean>;
  isAvailable(callback: (available: boolean) => void): void;
}

interface Window {
  FilePicker: HalvaneFilePicker;
}
declare var FilePicker: HalvaneFilePicker;
