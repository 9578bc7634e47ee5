// Compiled with tsc --strict (no output) by the plugin_device_types test: the
// way apps use window.device type-checks against device.d.ts.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../device.d.ts" />
document.addEventListener('deviceready', () => {
  const ready: boolean = device.available;
  const label: string = [device.manufacturer, device.model, device.platform, device.version].join(' ');
  const id: string = device.uuid ?? 'unknown';
  const framework: string | null = window.device.halvane;
  const virtual: boolean = device.isVirtual === true;
  console.log(ready, label, id, framework, virtual);
  device.getInfo((info) => console.log(info.model), (error) => console.error(error));
  device.getInfo((info: Record<string, unknown>) => console.log(Object.keys(info)));
});

// Misuse the declarations must refuse.
// @ts-expect-error: the model is null until the host's record arrives
const model: string = device.model;
// @ts-expect-error: getInfo needs its success callback
device.getInfo();
// @ts-expect-error: isVirtual is a boolean (or null), not text
const virtualText: string = device.isVirtual;
console.log(model, virtualText);
