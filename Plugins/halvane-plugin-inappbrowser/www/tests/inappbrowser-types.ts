// Compiled with tsc --strict (no output) by the plugin_inappbrowser_types
// test: the way apps use the in-app browser type-checks against its declarations.
/// <reference path="../../../../HalvaneLib/www/halvane.d.ts" />
/// <reference path="../inappbrowser.d.ts" />

const ref = halvane.InAppBrowser.open('https://example.org/', '_blank', 'location=no,beforeload=get');
ref.addEventListener('loaderror', (event) => console.log(event.code, event.message, event.url));
ref.addEventListener('beforeload', (event) => ref.loadAfterBeforeload(event.url!));
ref.addEventListener('message', (event) => console.log(event.data));
ref.executeScript({ code: 'document.title' }, ([title]) => console.log(title));
ref.insertCSS({ file: 'extra.css' });
ref.hide();
ref.show();
ref.close();
halvane.InAppBrowser.open('page.html');

// beforeload listeners get the function that resumes the navigation.
ref.addEventListener('beforeload', (event, resume) => resume(event.url));
ref.addEventListener('beforeload', (event, resume) => { if (event.url.startsWith('https:')) resume(); });
ref.addEventListener('beforeload', (event) => ref._loadAfterBeforeload(event.url));
const onBeforeload = (event: HalvaneInAppBrowserEvent, resume: HalvaneInAppBrowserResume): void => resume(event.url);
ref.addEventListener('beforeload', onBeforeload);
ref.removeEventListener('beforeload', onBeforeload);
// @ts-expect-error: resume takes the URL, not the event
ref.addEventListener('beforeload', (event, resume) => resume(event));
