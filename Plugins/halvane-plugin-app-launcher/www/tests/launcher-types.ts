// Compiled with tsc --strict (no output) by the plugin_app_launcher_types test:
// the way apps use window.plugins.launcher type-checks against its declarations.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../launcher.d.ts" />
const launcher = window.plugins.launcher;
launcher.canLaunch({ uri: 'myapp://open' }, () => {
  launcher.launch({ uri: 'myapp://open' }, () => console.log('launched'), (error) => console.error(error.trim()));
}, (error: string) => console.log('cannot launch: ' + error));
launcher.launch({ uri: 'org.gnome.Maps' }, () => undefined, (error) => console.error(error));

// Misuse the declarations must refuse.
// @ts-expect-error: the options are a record with the uri, not the uri itself
launcher.launch('myapp://open', () => undefined, () => undefined);
// @ts-expect-error: the uri is required
launcher.canLaunch({}, () => undefined, () => undefined);
// @ts-expect-error: the failure callback is missing
launcher.canLaunch({ uri: 'myapp://' }, () => undefined);
