// The built-in helper plugins on the real host: the page console through
// the logger.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeApp, runApp } from './harness.mjs';

test('with Console mapped to HLVLogger each console line reaches the host log once, through the logger', async () => {
  const app = makeApp({
    preferences: { scheme: 'app' },
    features: [{ name: 'Console', className: 'HLVLogger' },
               { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true }],
    body: `<script>
document.addEventListener('deviceready', () => {
  console.warn('careful', {n: 1});
  console.error('broken');
  console.info('note');
  setTimeout(() => { throw new Error('nobody caught me'); }, 0);
  setTimeout(() => done(), 50);
});</script>` });
  const { lines } = await runApp(app);
  const page = lines.filter((l) => /careful|broken|note|nobody caught me|REPORT DONE/.test(l));
  assert.deepEqual(page, [
    'WARN: careful {"n":1}',
    'ERROR: broken',
    'INFO: note',
    'ERROR: Uncaught Error: nobody caught me (app://localhost/index.html:11)',
    'REPORT DONE',
  ]);
});
