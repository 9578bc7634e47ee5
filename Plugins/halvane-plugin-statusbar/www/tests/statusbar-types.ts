// Compiled with tsc --strict (no output) by the plugin_statusbar_types test: the
// way apps use the module type-checks against its declarations.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../statusbar.d.ts" />
StatusBar.backgroundColorByHexString('#FF0000');
StatusBar.backgroundColorByName('darkGray');
StatusBar.overlaysWebView(false);
StatusBar.styleLightContent();
const visible: boolean = StatusBar.isVisible;
window.addEventListener('statusTap', () => console.log(visible));
