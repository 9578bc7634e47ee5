// Compiled with tsc --strict (no output) by the plugin_network_information_types
// test: the way apps use navigator.connection type-checks against network.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../network.d.ts" />
function describe(type: HalvaneConnectionType): string {
  switch (type) {
    case Connection.NONE: return 'offline';
    case Connection.WIFI: case Connection.ETHERNET: return 'wifi';
    case Connection.CELL_2G: case Connection.CELL_3G: case Connection.CELL_4G: case Connection.CELL: return 'mobile';
    case Connection.UNKNOWN: return 'unknown';
  }
}

document.addEventListener('deviceready', () => {
  const now: HalvaneConnectionType = navigator.connection.type;
  console.log(describe(now), window.Connection.CELL_4G === '4g');
  navigator.connection.getInfo((type) => console.log(describe(type)), (error) => console.error(error));
  navigator.connection.getInfo((type: string) => console.log(type.length));
});
document.addEventListener('offline', () => console.log('offline'));
document.addEventListener('online', () => console.log(navigator.connection.type));

// Misuse the declarations must refuse.
// @ts-expect-error: not a connection type
const bogus: HalvaneConnectionType = 'lte';
// @ts-expect-error: the constants are read-only
Connection.WIFI = 'none';
// @ts-expect-error: getInfo needs its success callback
navigator.connection.getInfo();
console.log(bogus);
