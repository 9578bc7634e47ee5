// navigator.connection and the Connection constants.
type HalvaneConnectionType = 'unknown' | 'ethernet' | 'wifi' | '2g' | '3g' | '4g' | 'cellular' | 'none';

interface HalvaneNetworkConnection {
  /** The current type; known before "deviceready". Wired routes report "wifi". */
  type: HalvaneConnectionType;
  /** Asks the host again; later changes go to this callback (it takes the events over). */
  getInfo(success: (type: HalvaneConnectionType) => void, failure?: (error: unknown) => void): void;
}

interface Navigator {
  readonly connection: HalvaneNetworkConnection;
}

declare var Connection: {
  readonly UNKNOWN: 'unknown';
  readonly ETHERNET: 'ethernet';
  readonly WIFI: 'wifi';
  readonly CELL_2G: '2g';
  readonly CELL_3G: '3g';
  readonly CELL_4G: '4g';
  readonly CELL: 'cellular';
  readonly NONE: 'none';
};
