/** An event of the browser window, as the host sends it. */
interface HalvaneInAppBrowserEvent {
  type: 'loadstart' | 'loadstop' | 'loaderror' | 'beforeload' | 'message' | 'exit';
  /** loadstart, loadstop, loaderror, beforeload: the page's address. */
  url?: string;
  /** loaderror: a URL error number (-1004 refused, -1003 host not found, ...), or "-1" for beforeload=post. */
  code?: number | string;
  /** loaderror: the failure's description. */
  message?: string;
  /** message: what the shown page posted with webkit.messageHandlers.halvane_iab.postMessage(JSON text). */
  data?: unknown;
}

type HalvaneInAppBrowserEventType = HalvaneInAppBrowserEvent['type'];

/**
 * Loads the navigation a "beforeload" event held back: `url` (the event's own when left out) goes
 * to loadAfterBeforeload. Only the first call for an event does anything.
 */
type HalvaneInAppBrowserResume = (url?: string) => void;

interface HalvaneInAppBrowserReference {
  /** A beforeload listener also gets `resume`, which carries out the navigation. */
  addEventListener(type: 'beforeload',
                   listener: (event: HalvaneInAppBrowserEvent & { url: string }, resume: HalvaneInAppBrowserResume) => void): void;
  addEventListener(type: HalvaneInAppBrowserEventType, listener: (event: HalvaneInAppBrowserEvent) => void): void;
  removeEventListener(type: 'beforeload',
                      listener: (event: HalvaneInAppBrowserEvent & { url: string }, resume: HalvaneInAppBrowserResume) => void): void;
  removeEventListener(type: HalvaneInAppBrowserEventType, listener: (event: HalvaneInAppBrowserEvent) => void): void;
  close(): void;
  show(): void;
  hide(): void;
  /** Runs code (the callback gets [value]) or loads a script file (the callback gets []). */
  executeScript(details: { code: string } | { file: string }, callback?: (result: unknown[]) => void): void;
  /** Adds a style sheet from text or from a URL; the callback runs once it has loaded. */
  insertCSS(details: { code: string } | { file: string }, callback?: (result: unknown[]) => void): void;
  /** With beforeload=yes|get: carries out a navigation reported by "beforeload". */
  loadAfterBeforeload(url: string): void;
  /** The same as loadAfterBeforeload. */
  _loadAfterBeforeload(url: string): void;
}

interface HalvaneInAppBrowser {
  /**
   * target: "_self" (default, the app's web view), "_system" (the desktop's handler), anything else
   * opens the browser window. options: "location=no,toolbar=yes,beforeload=get,..." (docs/inappbrowser.md).
   */
  open(url: string, target?: string, options?: string): HalvaneInAppBrowserReference;
}

// halvane.InAppBrowser on the page API (HalvaneLib/www/halvane.d.ts).
declare namespace Halvane {
  interface Api {
    InAppBrowser: HalvaneInAppBrowser;
  }
}
