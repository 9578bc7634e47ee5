interface HalvaneCallNumber {
  /** failure: "NoFeatureCallSupported" | "CouldNotCallPhoneNumber". */
  callNumber(success: () => void, failure: (error: string) => void, number: string, bypassAppChooser?: boolean): void;
  /** Whether a tel: handler is installed. */
  isCallSupported(success: (supported: boolean) => void, failure?: (error: unknown) => void): void;
}
interface Window { plugins: { CallNumber: HalvaneCallNumber; [name: string]: unknown } }
