// Type declarations of halvane.http (http.js): HTTP requests made by the host,
// outside the web view. Use with /// <reference path=".../halvane.d.ts" />.

export type ResponseType = 'text' | 'json' | 'arraybuffer' | 'blob';
export type Serializer = 'urlencoded' | 'json' | 'utf8' | 'raw' | 'multipart';
export type Headers = Record<string, string>;

/** The file-entry record of the File service. */
export interface FileEntry {
  isFile: boolean;
  isDirectory: boolean;
  name: string;
  fullPath: string;
  filesystemName: string;
  nativeURL: string;
}

export interface HttpResponse<T = unknown> {
  status: number;
  url: string;
  /** Names lower-cased; repeated headers joined with ", ". */
  headers: Headers;
  /** Absent for "head" and downloads. */
  data?: T;
  /** downloadFile only. */
  file?: FileEntry;
}

/**
 * What a failed request rejects with. status: the HTTP status, or
 * -1 bad input or other error, -2 TLS (certificate refused), -3 host not
 * resolved, -4 idle timeout, -5 unsupported URL, -6 not connected,
 * -8 aborted ("Request was aborted"); 500 for a file that could not be added
 * or written.
 */
export interface HttpError {
  status: number;
  error?: string;
  url?: string;
  headers?: Headers;
}

export interface RequestOptions {
  method?: 'get' | 'post' | 'put' | 'patch' | 'delete' | 'head' | 'options' | 'upload' | 'download';
  /** Body of post/put/patch: a record, text record {text} (utf8), bytes (raw) or FormData (multipart). */
  data?: unknown;
  /** Query parameters appended to the URL (body-less methods). */
  params?: Record<string, string | number | boolean>;
  serializer?: Serializer;
  headers?: Headers;
  /** Idle timeout in seconds: a transfer that keeps moving never times out. */
  timeout?: number;
  followRedirect?: boolean;
  responseType?: ResponseType;
  /** download: the target path (or file:// URL) inside one of the app's file systems. */
  filePath?: string;
  /** upload: file:// URLs and one part name per file. */
  files?: string[];
  names?: string[];
}

/** A request's promise, with the id that abort() takes. */
export interface HttpRequestPromise<T = unknown> extends Promise<HttpResponse<T>> {
  readonly requestId: string;
}

export function sendRequest<T = unknown>(url: string, options?: RequestOptions): HttpRequestPromise<T>;
export function get<T = unknown>(url: string, params?: RequestOptions['params'] | null, headers?: Headers, options?: RequestOptions): HttpRequestPromise<T>;
export function head(url: string, params?: RequestOptions['params'] | null, headers?: Headers, options?: RequestOptions): HttpRequestPromise<never>;
export function options<T = unknown>(url: string, params?: RequestOptions['params'] | null, headers?: Headers, options?: RequestOptions): HttpRequestPromise<T>;
declare function _delete<T = unknown>(url: string, params?: RequestOptions['params'] | null, headers?: Headers, options?: RequestOptions): HttpRequestPromise<T>;
export { _delete as delete };
export function post<T = unknown>(url: string, data: unknown, headers?: Headers, options?: RequestOptions): HttpRequestPromise<T>;
export function put<T = unknown>(url: string, data: unknown, headers?: Headers, options?: RequestOptions): HttpRequestPromise<T>;
export function patch<T = unknown>(url: string, data: unknown, headers?: Headers, options?: RequestOptions): HttpRequestPromise<T>;
export function uploadFile<T = unknown>(url: string, files: string | string[], names: string | string[], headers?: Headers, options?: RequestOptions): HttpRequestPromise<T>;
export function downloadFile(url: string, filePath: string, headers?: Headers, options?: RequestOptions): HttpRequestPromise<never>;
export function abort(requestId: string): Promise<{ aborted: boolean }>;

export function setHeader(name: string, value: string | null): void;
export function getHeaders(): Headers;
export function setDataSerializer(name: Serializer): void;
export function getDataSerializer(): Serializer;
export function setRequestTimeout(seconds: number): void;
export function getRequestTimeout(): number;
export function setFollowRedirect(follow: boolean): void;
export function getFollowRedirect(): boolean;

/** "pinned" trusts only www/certificates/*.cer (DER); "nocheck" checks nothing. */
export function setServerTrustMode(mode: 'default' | 'legacy' | 'nocheck' | 'pinned'): Promise<void>;
export function setClientAuthMode(mode: 'none' | 'buffer', options?: { rawPkcs?: ArrayBuffer | ArrayBufferView; pkcsPassword?: string }): Promise<void>;

// halvane.http on the page API (HalvaneLib/www/halvane.d.ts).
declare global {
  namespace Halvane {
    interface Api {
      http: typeof import('./http');
    }
  }
}
