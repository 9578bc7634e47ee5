/// <reference path="../vantric-webview.d.ts" />
// An app's use of the toolkit engine's page API, compiled with --strict.
async function useToolkit(): Promise<string> {
  const base: string = await window.Vantric.WebView.getServerBasePath();
  window.Vantric.WebView.getServerBasePath((path: string) => console.log(path));
  window.Vantric.WebView.setServerBasePath(base + '/snapshots/v2');
  window.Vantric.WebView.persistServerBasePath();
  window.VantricStopScroll.addListener(() => console.log('stopped'));
  window.Vantric.stopScroll();
  const src: string = window.Vantric.convertFileSrc('/data/Documents/a.png');
  return window.WEBVIEW_SERVER_URL + src;
}
// @ts-expect-error a path must be a string
window.Vantric.WebView.setServerBasePath(42);
void useToolkit;
