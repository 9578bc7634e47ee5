// The toolkit engine's page API (Plugins/halvane-plugin-vantric-webview/www).

interface VantricWebView {
  /** The folder the server serves from (absolute path). */
  getServerBasePath(callback?: (path: string) => void): Promise<string>;
  /** Serves from another folder (a deployed snapshot or a folder of the web folder) and reloads. */
  setServerBasePath(path: string): void;
  /** Keeps the current deployed snapshot for later launches of this app binary. */
  persistServerBasePath(): void;
}

interface VantricStopScrollObject {
  addListener(listener: () => void): void;
  removeListener(listener: () => void): void;
  /** Called by the host after it stopped scrolling; runs the listeners, then dispatches "vantricstopscroll". */
  fire(): void;
}

interface Vantric {
  WebView: VantricWebView;
  /** The server URL of a device file ("/path" or "file:///path"); other URLs unchanged. */
  convertFileSrc(url: string): string;
  /** Asks the host to stop every running scroll of the page. */
  stopScroll(): void;
}

interface Window {
  Vantric: Vantric;
  VantricStopScroll: VantricStopScrollObject;
  /** The server's origin, e.g. "vantric://localhost". */
  WEBVIEW_SERVER_URL: string;
}
