// Compiled with tsc --strict (no output) by the plugin_appavailability_types test:
// the way apps use window.appAvailability type-checks against its declarations.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../appavailability.d.ts" />
appAvailability.check('myapp://', (yes) => console.log('installed', yes), (no) => console.log('missing', no));
window.appAvailability.check('org.example.App.desktop', () => undefined, () => undefined);
appAvailability.checkBool('myapp', (available) => {
  const installed: boolean = available;
  console.log(installed);
});

// Misuse the declarations must refuse.
// @ts-expect-error: the target is text
appAvailability.check(42, () => undefined, () => undefined);
// @ts-expect-error: checkBool needs its callback
appAvailability.checkBool('myapp');
// @ts-expect-error: the available callback only ever gets true
appAvailability.check('myapp', (yes: false) => console.log(yes), () => undefined);
