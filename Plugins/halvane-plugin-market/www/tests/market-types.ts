// Compiled with tsc --strict (no output) by the plugin_market_types test: the
// way apps use halvane.plugins.market type-checks against market.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../market.d.ts" />
const market: HalvaneMarket = halvane.plugins.market;
market.open('org.gnome.Maps', { success: () => console.log('shown'), failure: (error) => console.error(error.length) });
market.open('org.gnome.Maps', { failure: (error: string) => console.error(error) });
window.halvane.plugins.market.open('org.example.App');

// Misuse the declarations must refuse.
// @ts-expect-error: the application id is required
market.open();
// @ts-expect-error: the application id is text
market.open(42);
// @ts-expect-error: callbacks come in a record, not as arguments
market.open('org.gnome.Maps', () => undefined);
