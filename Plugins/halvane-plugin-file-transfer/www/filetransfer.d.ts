// Page side of the "FileTransfer" service (filetransfer.js).

export interface FileTransferProgressEvent {
  type: 'progress';
  lengthComputable: boolean;
  loaded: number;
  /** -1 while a download's length is unknown. */
  total: number;
  target: FileTransfer;
}

export declare class FileTransferError {
  static readonly FILE_NOT_FOUND_ERR: 1;
  static readonly INVALID_URL_ERR: 2;
  static readonly CONNECTION_ERR: 3;
  static readonly ABORT_ERR: 4;
  static readonly NOT_MODIFIED_ERR: 5;
  constructor(code?: 1 | 2 | 3 | 4 | 5 | null, source?: string | null, target?: string | null,
              http_status?: number | null, body?: string | null, exception?: unknown);
  code: 1 | 2 | 3 | 4 | 5 | null;
  source: string | null;
  target: string | null;
  http_status: number | null;
  /** The response body as text, or why the transfer failed. */
  body: string | null;
  exception: unknown;
}

export declare class FileUploadOptions {
  constructor(fileKey?: string, fileName?: string, mimeType?: string,
              params?: Record<string, string | number | null>, headers?: Record<string, HeaderValue>,
              httpMethod?: string);
  /** Form field of the file; default "file". */
  fileKey: string | null;
  /** Default "image.jpg". */
  fileName: string | null;
  /** Default "image/jpeg". */
  mimeType: string | null;
  /** Form fields before the file, in this order; "__cookie" becomes the Cookie header. */
  params: Record<string, string | number | null> | null;
  /** A "Content-Type" here sends the file alone as the body. */
  headers: Record<string, HeaderValue> | null;
  /** Default "POST". */
  httpMethod: string | null;
  chunkedMode?: boolean;
}

/** null is sent as "null"; a list as its elements joined by ","; numbers as text. */
export type HeaderValue = string | number | null | Array<string | number>;

export declare class FileUploadResult {
  constructor(bytesSent: number, responseCode: number, response: string);
  bytesSent: number;
  responseCode: number;
  response: string;
  /** Names as the server sent them. */
  headers: Record<string, string>;
}

/** The file-entry record of the downloaded file (a FileEntry when fileapi.js is in the page). */
export interface DownloadedEntry {
  isFile: true;
  isDirectory: false;
  name: string;
  fullPath: string;
  filesystemName: string;
  nativeURL: string;
}

export declare class FileTransfer {
  onprogress: ((event: FileTransferProgressEvent) => void) | null;
  upload(fileURL: string, server: string, success?: (result: FileUploadResult) => void,
         error?: (error: FileTransferError) => void, options?: Partial<FileUploadOptions>, trustAllHosts?: boolean): void;
  download(source: string, target: string, success?: (entry: DownloadedEntry) => void,
           error?: (error: FileTransferError) => void, trustAllHosts?: boolean,
           options?: { headers?: Record<string, HeaderValue> }): void;
  abort(): void;
}

declare global {
  // halvane.filetransfer on the page API (HalvaneLib/www/halvane.d.ts).
  namespace Halvane {
    interface Api {
      filetransfer: {
        FileTransfer: typeof FileTransfer;
        FileTransferError: typeof FileTransferError;
        FileUploadOptions: typeof FileUploadOptions;
        FileUploadResult: typeof FileUploadResult;
      };
    }
  }
  interface Window {
    FileTransfer: typeof FileTransfer;
    FileTransferError: typeof FileTransferError;
    FileUploadOptions: typeof FileUploadOptions;
    FileUploadResult: typeof FileUploadResult;
  }
}
