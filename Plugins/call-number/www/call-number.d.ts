interface HalvaneCallNumber {
  /** failure: "NoFeatureCallSupported" | "CouldNotCallPhoneNumber". */
  callNumber(success: () => void, failure: (error: string) => void, number: string, bypassAppChooser?: boolean): void;
  /** Whether a tel: handler is installed. */
  isCallSupported(success: (supported: boolean) => void, failure?: (error: unknown) => void): void;
}
interface HalvaneWindowPlugins { CallNumber: HalvaneCallNumber }
// window.plugins: each package's declarations add their member to
// HalvaneWindowPlugins, so that declarations of several packages combine.
interface Window { plugins: HalvaneWindowPlugins }
