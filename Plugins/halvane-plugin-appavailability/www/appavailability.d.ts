interface HalvaneAppAvailability {
  /** available(true), or notAvailable(false). Target: "myapp", "myapp://" or "org.example.App.desktop". */
  check(target: string, available: (yes: true) => void, notAvailable: (no: false) => void): void;
  checkBool(target: string, callback: (available: boolean) => void): void;
}
declare var appAvailability: HalvaneAppAvailability;
