// window.plugins.toast: short messages over the app (halvane-plugin-x-toast).
interface HalvaneToastOptions {
  message?: string;
  /** "short" (2 s), "long" (4 s) in any case, or milliseconds (a number or numeric string). Default "short". */
  duration?: 'short' | 'long' | number | string;
  /** Exactly "top", "center" or "bottom"; anything else is refused. Default "center". */
  position?: 'top' | 'center' | 'bottom';
  /** Vertical shift in pixels. */
  addPixelsY?: number;
  /** Echoed back in the event. */
  data?: unknown;
  styling?: {
    opacity?: number | string;
    /** "#RRGGBB". */
    backgroundColor?: string;
    textColor?: string;
    cornerRadius?: number | string;
    horizontalPadding?: number | string;
    verticalPadding?: number | string;
    textSize?: number | string;
  };
}

/** The second value a show's success callback gets (the first is null: shown). */
interface HalvaneToastEvent {
  message?: string;
  event: 'touch' | 'hide';
  data?: unknown;
}

interface HalvaneToast {
  showWithOptions(options: HalvaneToastOptions, success?: (event: HalvaneToastEvent | null) => void, failure?: (error: string) => void): void;
  show(message: string, duration: HalvaneToastOptions['duration'], position: HalvaneToastOptions['position'],
       success?: (event: HalvaneToastEvent | null) => void, failure?: (error: string) => void): void;
  showShortTop(message: string, success?: (event: HalvaneToastEvent | null) => void, failure?: (error: string) => void): void;
  showShortCenter(message: string, success?: (event: HalvaneToastEvent | null) => void, failure?: (error: string) => void): void;
  showShortBottom(message: string, success?: (event: HalvaneToastEvent | null) => void, failure?: (error: string) => void): void;
  showLongTop(message: string, success?: (event: HalvaneToastEvent | null) => void, failure?: (error: string) => void): void;
  showLongCenter(message: string, success?: (event: HalvaneToastEvent | null) => void, failure?: (error: string) => void): void;
  showLongBottom(message: string, success?: (event: HalvaneToastEvent | null) => void, failure?: (error: string) => void): void;
  hide(success?: () => void, failure?: (error: string) => void): void;
}

interface HalvaneWindowPlugins { toast: HalvaneToast }
// window.plugins: each package's declarations add their member to
// HalvaneWindowPlugins, so that declarations of several packages combine.
interface Window { plugins: HalvaneWindowPlugins }
