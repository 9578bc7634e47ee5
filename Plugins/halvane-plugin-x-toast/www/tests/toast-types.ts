// Compiled with tsc --strict (no output) by the plugin_toast_types test: the
// way apps use the module type-checks against its declarations.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../toast.d.ts" />
window.plugins.toast.showWithOptions({ message: 'hi', duration: 1500, position: 'top', addPixelsY: -40, data: { id: 1 },
  styling: { opacity: '1', backgroundColor: '#FF0000', cornerRadius: 0 } },
  (event) => { if (event) console.log(event.event, event.data); }, (error) => console.error(error.length));
window.plugins.toast.show('x', 'long', 'center');
window.plugins.toast.showShortBottom('x');
window.plugins.toast.hide(() => console.log('hidden'));
