// window.device: filled in before "deviceready".
interface HalvaneDevice {
  /** True once the host's record arrived (before "deviceready"). */
  available: boolean;
  /** DMI vendor, or the device-tree model on boards and phones. */
  manufacturer: string | null;
  model: string | null;
  /** "Linux". */
  platform: string | null;
  /** The distribution's VERSION_ID, or the kernel release. */
  version: string | null;
  /** Random per installation; survives restarts, not a reinstall. */
  uuid: string | null;
  /** The framework version, "7.1.1". */
  halvane: string | null;
  isVirtual: boolean | null;
  getInfo(success: (info: Record<string, unknown>) => void, failure?: (error: unknown) => void): void;
}

declare var device: HalvaneDevice;
