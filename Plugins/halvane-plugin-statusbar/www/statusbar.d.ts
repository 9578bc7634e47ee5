// window.StatusBar: the status bar (halvane-plugin-statusbar).
interface HalvaneStatusBar {
  /** Whether the status bar is shown; follows the host (false on the desktop, which has none). */
  isVisible: boolean;
  /** true: the page lies under the bar; false: below it, with the background strip behind the bar. */
  overlaysWebView(overlay: boolean): void;
  /** Dark text. */
  styleDefault(): void;
  /** Light text (the next two are the same). */
  styleLightContent(): void;
  styleBlackTranslucent(): void;
  styleBlackOpaque(): void;
  /** The strip's colour by a classic name: black, darkGray, lightGray, white, gray, red, green, blue, cyan, yellow, magenta, orange, purple, brown, clear. */
  backgroundColorByName(name: string): void;
  /** The strip's colour as "#RRGGBB" ("#AARRGGBB" reads RR GG BB too); shorter strings are ignored. */
  backgroundColorByHexString(hex: string): void;
  hide(): void;
  show(): void;
}

declare var StatusBar: HalvaneStatusBar;

interface WindowEventMap {
  /** A tap on the status bar. */
  statusTap: Event;
}
