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
  /**
   * download: the target path (or file:// URL) inside one of the app's file systems.
   * upload: the file:// URL of the file to send (a list sends several).
   */
  filePath?: string | string[];
  /** upload: the part name of filePath (a list: one per file). */
  name?: string | string[];
  /** upload: file:// URLs and one part name per file; used instead of filePath and name when given. */
  files?: string | string[];
  names?: string | string[];
}

/** A request's promise, with the id that abort() takes. */
export interface HttpRequestPromise<T = unknown> extends Promise<HttpResponse<T>> {
  readonly requestId: string;
}

export type Params = Record<string, string | number | boolean>;
export type SuccessCallback<T = unknown> = (response: HttpResponse<T>) => void;
export type FailureCallback = (error: HttpError) => void;

/** get, delete, head, options: query parameters, headers, then callbacks or options. */
export interface BodylessRequest<Default = unknown> {
  <T = Default>(url: string, params: Params | null | undefined, headers: Headers | null | undefined,
                success: SuccessCallback<T>, failure?: FailureCallback): string;
  <T = Default>(url: string, params: Params | null | undefined, headers: Headers | null | undefined,
                success: null | undefined, failure: FailureCallback): string;
  <T = Default>(url: string, params?: Params | null, headers?: Headers | null, options?: RequestOptions): HttpRequestPromise<T>;
}
/** post, put, patch: the same forms with the body in place of the query parameters. */
export interface BodyRequest {
  <T = unknown>(url: string, data: unknown, headers: Headers | null | undefined,
                success: SuccessCallback<T>, failure?: FailureCallback): string;
  <T = unknown>(url: string, data: unknown, headers: Headers | null | undefined,
                success: null | undefined, failure: FailureCallback): string;
  <T = unknown>(url: string, data: unknown, headers?: Headers | null, options?: RequestOptions): HttpRequestPromise<T>;
}

/**
 * With a callback (success, failure or both) the request id for abort(); without, the request's
 * promise. The same holds for every request call below. An upload with no file fails at once with
 * {status: -1, error} naming the missing option.
 */
export function sendRequest<T = unknown>(url: string, options: RequestOptions | null | undefined,
  success: SuccessCallback<T>, failure?: FailureCallback): string;
export function sendRequest<T = unknown>(url: string, options: RequestOptions | null | undefined,
  success: null | undefined, failure: FailureCallback): string;
export function sendRequest<T = unknown>(url: string, options?: RequestOptions): HttpRequestPromise<T>;
export const get: BodylessRequest;
export const head: BodylessRequest<never>;
export const options: BodylessRequest;
declare const _delete: BodylessRequest;
export { _delete as delete };
export const post: BodyRequest;
export const put: BodyRequest;
export const patch: BodyRequest;
/**
 * Sends the file at filePath (a file:// URL; lists send several) as the multipart part `name`;
 * params go to the URL's query. Without a file it fails at once with {status: -1, error}.
 */
export function uploadFile<T = unknown>(url: string, params: Params | null | undefined, headers: Headers | null | undefined,
  filePath: string | string[], name: string | string[], success: SuccessCallback<T>, failure?: FailureCallback): string;
export function uploadFile<T = unknown>(url: string, params: Params | null | undefined, headers: Headers | null | undefined,
  filePath: string | string[], name: string | string[], success: null | undefined, failure: FailureCallback): string;
export function uploadFile<T = unknown>(url: string, params: Params | null | undefined, headers: Headers | null | undefined,
  filePath: string | string[], name: string | string[]): HttpRequestPromise<T>;
/** The same by lists: files and one part name per file. */
export function uploadFile<T = unknown>(url: string, files: string | string[], names: string | string[], headers?: Headers, options?: RequestOptions): HttpRequestPromise<T>;
/** Saves the body at filePath (absolute, or a file:// URL); the answer's `file` is its entry. */
export function downloadFile(url: string, params: Params | null | undefined, headers: Headers | null | undefined,
  filePath: string, success: SuccessCallback<never>, failure?: FailureCallback): string;
export function downloadFile(url: string, params: Params | null | undefined, headers: Headers | null | undefined,
  filePath: string, success: null | undefined, failure: FailureCallback): string;
export function downloadFile(url: string, params: Params | null | undefined, headers: Headers | null | undefined,
  filePath: string): HttpRequestPromise<never>;
export function downloadFile(url: string, filePath: string, headers?: Headers, options?: RequestOptions): HttpRequestPromise<never>;
export function abort(requestId: string, success: (result: { aborted: boolean }) => void, failure?: FailureCallback): void;
export function abort(requestId: string, success: null | undefined, failure: FailureCallback): void;
export function abort(requestId: string): Promise<{ aborted: boolean }>;

/** For every host; a null value removes the header. */
export function setHeader(name: string, value: string | null): void;
/** For requests to one host name (no port); it wins over a header for every host. */
export function setHeader(host: string, name: string, value: string | null): void;
/** The headers setHeader gives requests to `host` (every host's, the host's own winning); without a host, every host's. */
export function getHeaders(host?: string): Headers;
export function setDataSerializer(name: Serializer): void;
export function getDataSerializer(): Serializer;
export function setRequestTimeout(seconds: number): void;
export function getRequestTimeout(): number;
export function setFollowRedirect(follow: boolean): void;
export function getFollowRedirect(): boolean;

export type TrustMode = 'default' | 'legacy' | 'nocheck' | 'pinned';
export type ClientAuthOptions = { rawPkcs?: ArrayBuffer | ArrayBufferView; pkcsPassword?: string };
/** "pinned" trusts only www/certificates/*.cer (DER); "nocheck" checks nothing. */
export function setServerTrustMode(mode: TrustMode, success: () => void, failure?: FailureCallback): void;
export function setServerTrustMode(mode: TrustMode, success: null | undefined, failure: FailureCallback): void;
export function setServerTrustMode(mode: TrustMode): Promise<void>;
export function setClientAuthMode(mode: 'none' | 'buffer', options: ClientAuthOptions | null | undefined,
  success: () => void, failure?: FailureCallback): void;
export function setClientAuthMode(mode: 'none' | 'buffer', options: ClientAuthOptions | null | undefined,
  success: null | undefined, failure: FailureCallback): void;
export function setClientAuthMode(mode: 'none' | 'buffer', success: () => void, failure?: FailureCallback): void;
export function setClientAuthMode(mode: 'none' | 'buffer', options?: ClientAuthOptions): Promise<void>;

// halvane.http on the page API (HalvaneLib/www/halvane.d.ts).
declare global {
  namespace Halvane {
    interface Api {
      http: typeof import('./http');
    }
  }
}
