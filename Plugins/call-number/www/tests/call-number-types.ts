// Compiled with tsc --strict (no output) by the plugin_call_number_types test:
// the way apps use window.plugins.CallNumber type-checks against its declarations.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../call-number.d.ts" />
const phone = window.plugins.CallNumber;
phone.isCallSupported((supported) => {
  const yes: boolean = supported;
  if (yes) phone.callNumber(() => console.log('dialling'), (error) => console.log(error.toUpperCase()), '+49 30 1234');
}, (error) => console.error(error));
phone.isCallSupported((supported) => console.log(supported));
phone.callNumber(() => undefined, (error: string) => console.error(error), '0301234', true);

// Misuse the declarations must refuse.
// @ts-expect-error: the number is required
phone.callNumber(() => undefined, (error: string) => console.error(error));
// @ts-expect-error: the number is text
phone.callNumber(() => undefined, (error: string) => console.error(error), 301234);
// @ts-expect-error: the answer is a boolean, not text
phone.isCallSupported((supported: string) => console.log(supported));
