// halvane.plugins.market: the app's page in the software centre.
interface HalvaneMarket {
  /** appId: the AppStream component id ("org.gnome.Maps"). Fails when no software centre is installed. */
  open(appId: string, callbacks?: { success?: () => void; failure?: (error: string) => void }): void;
}

declare namespace Halvane {
  interface Plugins {
    market: HalvaneMarket;
  }
}
