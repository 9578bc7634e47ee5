// halvane.plugins.notification.badge: the number on the app's launcher icon.
interface HalvaneBadge {
  /** A non-numeric value counts as 0. */
  set(badge: number | string, callback?: (badge: number) => void, scope?: object): void;
  get(callback: (badge: number) => void, scope?: object): void;
  clear(callback?: (badge: number) => void, scope?: object): void;
  increase(count: number, callback?: (badge: number) => void, scope?: object): void;
  /** Never below 0. */
  decrease(count: number, callback?: (badge: number) => void, scope?: object): void;
  /** Notifications authorized and the badge switch on. */
  hasPermission(callback: (allowed: boolean) => void, scope?: object): void;
  /** Asks once (a dialog); later answers come from the stored choice. */
  requestPermission(callback: (granted: boolean) => void, scope?: object): void;
  /** Merges and stores options; autoClear clears the badge on resume. */
  configure(options?: { autoClear?: boolean; [key: string]: unknown }): { autoClear: boolean; [key: string]: unknown };
}

/** halvane.plugins.notification; other notification modules may add their members. */
interface HalvaneNotificationPlugins {
  badge: HalvaneBadge;
}

declare namespace Halvane {
  interface Plugins {
    notification: HalvaneNotificationPlugins;
  }
}
