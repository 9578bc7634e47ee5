// Compiled with tsc --strict (no output) by the plugin_keyboard_types test: the
// way apps use the module type-checks against its declarations.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../keyboard.d.ts" />
window.addEventListener('native.keyboardshow', (e) => console.log(e.keyboardHeight.toFixed(0)));
window.addEventListener('native.keyboardhide', () => console.log(halvane.plugins.Keyboard.isVisible));
halvane.plugins.Keyboard.hideKeyboardAccessoryBar(false);
halvane.plugins.Keyboard.disableScroll(null);
halvane.plugins.Keyboard.close();
halvane.plugins.Keyboard.show();
