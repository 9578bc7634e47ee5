// WebKit's WebDriver server drives the kitchen sink through the npm
// selenium-webdriver client, as docs/testing-your-app.md tells app developers
// to: the session gets the app's own web view; clicks, typing, a script's
// (promised) return value, a screenshot and the console lines the host prints.
// WebKitGTK for GTK 4 cannot synthesize input, so clicks and typing go
// through the page (the helpers below, the same as the guide's).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { halvaneBin, sourceDir } from './harness.mjs';

let webdriver;
try {
  webdriver = await import('selenium-webdriver');
} catch {
  throw new Error('selenium-webdriver is missing: run `npm ci` in the repository (make deps does)');
}
const { Builder, By, until } = webdriver;

const freePort = () => new Promise((resolve, reject) => {
  const server = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  }).on('error', reject);
});

let server;
let driver;
const output = [];
before(async () => {
  const port = await freePort();
  server = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  // The app inherits the driver's output: the host's log and the page's console.
  for (const stream of [server.stdout, server.stderr]) {
    stream.on('data', (chunk) => output.push(...chunk.toString().split('\n')));
  }
  for (let i = 0; i < 50; i++) {
    const up = await fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false);
    if (up) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: 'halvane',
      'webkitgtk:browserOptions': {
        binary: halvaneBin,
        args: ['run', path.join(sourceDir, 'examples/kitchen-sink'), '--automation',
               '--data-home', fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-wd-data-'))],
      },
    })
    .build();
});

after(async () => {
  await driver?.quit().catch(() => {});
  server?.kill();
});

// Clicks and types as the guide shows: through the page's own DOM.
const click = (element) => driver.executeScript('arguments[0].click()', element);
const type = (element, text) => driver.executeScript(`const field = arguments[0];
  field.focus();
  field.value = arguments[1];
  field.dispatchEvent(new InputEvent('input', { bubbles: true, data: arguments[1], inputType: 'insertText' }));
  field.dispatchEvent(new Event('change', { bubbles: true }));`, element, text);

// Every row of a section's result table once `count` are there and none is
// pending ("…"), as [label, value, ok].
async function rows(section, count) {
  const read = `return [...document.querySelectorAll('#${section}-results tr')]
    .map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent, tr.cells[1].className === 'ok']);`;
  let result = [];
  await driver.wait(async () => {
    result = await driver.executeScript(read);
    return result.length >= count && result.every((r) => r[1] !== '…');
  }, 20000, `${section}: ${count} results`).catch((error) => { throw new Error(`${error.message}: ${JSON.stringify(result)}`); });
  return result;
}

test('the driver gets the app itself: its URL, deviceready, the bridge and files sections', async () => {
  assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
  assert.equal(await driver.getTitle(), 'Kitchen Sink');
  const ready = await driver.wait(until.elementLocated(By.css('#ready.ok')), 20000);
  assert.match(await ready.getText(), /^deviceready after \d+ ms/);

  const first = await rows('bridge', 6);
  assert.deepEqual(first.filter((r) => !r[2]), [], 'every bridge check passes');
  // Run the section again by clicking, as a person would.
  await driver.executeScript('document.getElementById("bridge-results").replaceChildren()');
  const button = await driver.findElement(By.id('bridge-run'));
  // The driver's own click is refused on this port; if WebKit gains it, the guide must say so.
  await assert.rejects(button.click(), webdriver.error.UnsupportedOperationError);
  await click(button);
  const again = await rows('bridge', 6);
  assert.deepEqual(again.map((r) => [r[0], r[2]]), first.map((r) => [r[0], true]));
  assert.equal(again[0][1], '{"hello":"world","n":42,"ok":true}');

  await click(await driver.findElement(By.id('files-run')));
  const files = await rows('files', 3);
  assert.deepEqual(files.filter((r) => !r[2]), [], JSON.stringify(files));
});

test('typing, a script that answers through the bridge, a screenshot and the console', async () => {
  const field = await driver.findElement(By.id('http-url'));
  await type(field, 'https://example.test/typed');
  assert.equal(await field.getAttribute('value'), 'https://example.test/typed');

  // A promise returned by the script is awaited by the driver.
  const echoed = await driver.executeScript('return halvane.execAsync("Echo", "echo", [arguments[0]])', 'via the driver');
  assert.equal(echoed, 'via the driver');

  const png = Buffer.from(await driver.takeScreenshot(), 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.ok(png.readUInt32BE(16) > 100 && png.readUInt32BE(20) > 100, 'a screenshot of the page');

  await driver.wait(async () => output.some((l) => /kitchen sink: 6 of 6 bridge checks passed/.test(l)), 10000,
                    output.join('\n'));
});
