// Compiled with tsc --strict (no output) by the plugin_badge_types test: the
// way apps use halvane.plugins.notification.badge type-checks against badge.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../badge.d.ts" />
const badge: HalvaneBadge = halvane.plugins.notification.badge;
const counter = { shown: 0 };
badge.requestPermission((granted) => {
  if (!granted) return;
  badge.set(3, function (this: typeof counter, value) { this.shown = value; }, counter);
  badge.set('7');
  badge.increase(2, (value) => console.log(value.toFixed(0)));
  badge.decrease(1);
  badge.clear((value: number) => console.log(value === 0));
});
badge.hasPermission((allowed: boolean) => console.log(allowed), counter);
badge.get((value) => console.log(value + 1));
badge.clear();
const config = badge.configure({ autoClear: true });
const autoClear: boolean = badge.configure().autoClear && config.autoClear;
console.log(autoClear);

// Misuse the declarations must refuse.
// @ts-expect-error: get needs its callback
badge.get();
// @ts-expect-error: the count is a number
badge.increase('2');
// @ts-expect-error: autoClear is a boolean
badge.configure({ autoClear: 'yes' });
// @ts-expect-error: the permission answer is a boolean, not the badge number
badge.hasPermission((allowed: number) => console.log(allowed));
