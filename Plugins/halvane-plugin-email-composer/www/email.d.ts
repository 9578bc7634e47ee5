// halvane.plugins.email: the e-mail composer.
/// <reference path="../../../HalvaneLib/www/halvane.d.ts" />

interface HalvaneEmailDraft {
  /** "mailto" (default): the desktop's mail client; else another mail app's URL scheme. */
  app?: string;
  subject?: string;
  body?: string;
  /** The body is HTML (sent as its text: mail portals and mailto: take plain text). */
  isHtml?: boolean;
  to?: string | string[];
  cc?: string | string[];
  bcc?: string | string[];
  /**
   * "file:///abs/path", "file://path-in-www", "app://path-in-data-folder", "res://image.png"
   * ("res://icon" is the app icon), "base64:name.ext//DATA" or an absolute path. Only the app's
   * own files are attached; others are skipped and logged.
   */
  attachments?: string | string[];
}

interface HalvaneEmailAvailability {
  /** The desktop's mail client can take a draft (the mail portal, or a mailto: handler). */
  hasMail: boolean;
  /** A handler is registered for the probed scheme ("mailto" when none was given). */
  hasApp: boolean;
}

interface HalvaneEmailComposer {
  /** What open() fills in for missing options. */
  defaults: {
    app: string; subject: string; body: string; isHtml: boolean;
    to: string[]; cc: string[]; bcc: string[]; attachments: string[];
  };
  /** The draft open() sends: defaults, then options; single texts become lists. */
  draft(options?: HalvaneEmailDraft): Required<HalvaneEmailDraft>;
  isAvailable(app?: string | null): Promise<HalvaneEmailAvailability>;
  isAvailable(success: (hasMail: boolean, hasApp: boolean) => void, failure?: (error: string) => void): void;
  isAvailable(app: string | null, success: (hasMail: boolean, hasApp: boolean) => void,
              failure?: (error: string) => void): void;
  /** Resolves once the draft is handed over; rejects with a text when nothing can take it. */
  open(options?: HalvaneEmailDraft): Promise<void>;
  open(options: HalvaneEmailDraft, success: () => void, failure?: (error: string) => void): void;
  open(success: () => void, failure?: (error: string) => void): void;
}

declare namespace Halvane {
  interface Plugins {
    email: HalvaneEmailComposer;
  }
}
