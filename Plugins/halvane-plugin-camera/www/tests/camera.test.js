'use strict';
// navigator.camera sends the options at the native side's positions, with
// the defaults in between, and answers through the callbacks.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage } = require('../../../../HalvaneLib/www/tests/harness');

const BASE = 'app://localhost/';
const MODULE = fs.readFileSync(path.join(__dirname, '..', 'camera.js'), 'utf8');

async function cameraPage() {
  const page = createPage({ readyState: 'complete', files: {
    [BASE + 'halvane_plugins.js']: `halvane.define('halvane/plugin_list', function () {
      return [{ id: 'halvane-plugin-camera.camera', file: 'camera.js', clobbers: 'navigator.camera' }]; });`,
    [BASE + 'camera.js']: MODULE,
  } });
  await page.settle();
  return page;
}

describe('navigator.camera', () => {
  it('maps options to positions with the defaults in between', async () => {
    const page = await cameraPage();
    const table = [
      ['{}', [50, 1, 1, -1, -1, 0, 0, false, false, false, null, 0]],
      [`{ quality: 80, destinationType: Camera.DestinationType.DATA_URL, sourceType: Camera.PictureSourceType.PHOTOLIBRARY,
          targetWidth: 1000, targetHeight: 800, encodingType: Camera.EncodingType.PNG, mediaType: Camera.MediaType.ALLMEDIA,
          allowEdit: true, correctOrientation: 1, saveToPhotoAlbum: true, popoverOptions: new CameraPopoverOptions(5),
          cameraDirection: Camera.Direction.FRONT }`,
       [80, 0, 0, 1000, 800, 1, 2, true, true, true,
        { x: 5, y: 32, width: 320, height: 480, arrowDir: 15, popoverWidth: 0, popoverHeight: 0 }, 1]],
      ['{ quality: 0, targetWidth: 0 }', [0, 1, 1, 0, -1, 0, 0, false, false, false, null, 0]],
    ];
    for (const [options, expected] of table) {
      const before = page.posted.length;
      page.run(`navigator.camera.getPicture(function () {}, null, ${options})`);
      await page.settle();
      const [, service, action, args] = page.posted[before];
      assert.deepEqual([service, action], ['Camera', 'takePicture']);
      assert.deepEqual(JSON.parse(JSON.stringify(args)), expected, options);
    }
  });

  it('answers through the callbacks; cleanup and the popover handle reach their actions', async () => {
    const page = await cameraPage();
    page.run(`window.got = [];
      window.handle = navigator.camera.getPicture(function (url) { got.push('ok ' + url); },
                                                  function (e) { got.push('fail ' + e); });
      navigator.camera.getPicture(function () {}, function (e) { got.push('fail ' + e); });`);
    await page.settle();
    const [first, second] = page.posted.slice(-2).map((entry) => entry[0]);
    page.deliver(first, 1, 'file:///tmp/hlv_photo_1.jpg', 0);
    page.deliver(second, 9, 'No Image Selected', 0);
    assert.deepEqual([...page.window.got], ['ok file:///tmp/hlv_photo_1.jpg', 'fail No Image Selected']);

    page.run('handle.setPosition({ x: 3, arrowDir: 3 }); navigator.camera.cleanup(function () { got.push("clean"); })');
    await page.settle();
    const [, , reposition, repositionArgs] = page.posted[page.posted.length - 2];
    assert.equal(reposition, 'repositionPopover');
    assert.deepEqual(JSON.parse(JSON.stringify(repositionArgs)), [{ x: 3, arrowDir: 3 }]);
    const [cleanupId, , cleanup] = page.posted[page.posted.length - 1];
    assert.equal(cleanup, 'cleanup');
    page.deliver(cleanupId, 1, null, 0);
    assert.equal(page.window.got.at(-1), 'clean');
    assert.equal(page.run('Camera.PictureSourceType.SAVEDPHOTOALBUM'), 2);
    assert.equal(page.run('navigator.camera.DestinationType.NATIVE_URI'), 2);
  });

  it('refuses a success callback that is not a function', async () => {
    const page = await cameraPage();
    assert.throws(() => page.run('navigator.camera.getPicture("nope")'), /not a function/);
    assert.throws(() => page.run('navigator.camera.getPicture(function () {}, 5)'), /not a function/);
  });
});
