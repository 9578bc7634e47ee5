// Compiled with tsc --strict (no output) by the plugin_vibration_types test: the
// way apps use navigator.vibrate type-checks against vibration.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../vibration.d.ts" />
const started: boolean = navigator.vibrate(200);
navigator.vibrate([100, 50, 100]);
navigator.vibrate(0);
navigator.vibrate([]);
console.log(started);

// Misuse the declarations must refuse.
// @ts-expect-error: the pattern is required
navigator.vibrate();
// @ts-expect-error: the pattern is milliseconds, not text
navigator.vibrate('long');
// @ts-expect-error: the answer is a boolean
const answer: string = navigator.vibrate(100);
console.log(answer);
