interface HalvaneLauncher {
  /** failure: "No app installed that can handle that uri." | "Missing option: 'uri' required." */
  canLaunch(options: { uri: string }, success: () => void, failure: (error: string) => void): void;
  /** file:, data: and javascript: URIs are refused. */
  launch(options: { uri: string }, success: () => void, failure: (error: string) => void): void;
}
interface HalvaneWindowPlugins { launcher: HalvaneLauncher }
// window.plugins: each package's declarations add their member to
// HalvaneWindowPlugins, so that declarations of several packages combine.
interface Window { plugins: HalvaneWindowPlugins }
