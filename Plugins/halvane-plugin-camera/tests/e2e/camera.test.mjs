// The camera plugin in the real host under a display, with its desktop
// services on private buses: a picture from the test source through the
// shutter verb, a library pick through the fake FileChooser portal (turned
// upright, scaled, GPS kept), a refusal from the fake Camera portal, GPS
// from a fake GeoClue (and none without one), and "cleanup" beside a link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeApp, runApp, startBuses, startFakes } from '../../../../tests/e2e/harness.mjs';

const features = [
  { name: 'Camera', className: 'HLVCamera' },
  { name: 'IntentAndNavigationFilter', className: 'HLVIntentAndNavigationFilter', onload: true },
];

// Takes one picture with `args`; reports the answer and, for a file, the
// picture's size as an <img> of the app scheme shows it.
function pictureApp(args, preferences = {}) {
  return makeApp({
    features, preferences: { scheme: 'app', ...preferences },
    body: `<script>
document.addEventListener('deviceready', () => {
  halvane.exec((url) => {
    report('picture', url);
    if (!url.startsWith('file://')) return done();
    const img = document.createElement('img');
    img.onload = () => { report('img', img.naturalWidth + 'x' + img.naturalHeight); done(); };
    img.onerror = () => { report('img', 'error'); done(); };
    img.src = 'app://localhost/_app_file_' + new URL(url).pathname;
    document.body.appendChild(img);
  }, (error) => { report('error', error); done(); }, 'Camera', 'takePicture', ${JSON.stringify(args)});
});</script>`,
  });
}

// The web process's caches outside the buses' folder, which is removed while it may still write.
const cacheHome = () => fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-camera-cache-'));

// The host empties the sandbox's tmp/ when it ends: the picture is copied
// here as soon as the page reports it, while the app still runs.
const kept = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-camera-kept-'));
function keepPicture(line) {
  const at = line.indexOf('REPORT picture file://');
  if (at < 0) return;
  const file = new URL(line.slice(at + 'REPORT picture '.length)).pathname;
  fs.copyFileSync(file, path.join(kept, path.basename(file)));
}

// Presses the camera window's buttons from outside once frames arrive.
function pressShutterThenUse(line, child) {
  keepPicture(line);
  if (line.includes('Camera: preview running')) child.stdin.write('camera shutter\n');
  if (line.startsWith('camera: taken')) child.stdin.write('camera use\n');
}

function exiv2Value(file, key) {
  const result = spawnSync('exiv2', ['-q', '-K', key, '-P', 'v', 'print', file], { encoding: 'utf8' });
  return result.stdout.trim();
}

// The kept copy of the reported picture.
function pictureFile(reports) {
  const picture = reports.find((r) => r.startsWith('picture '));
  assert.ok(picture, reports.join('\n'));
  return path.join(kept, path.basename(new URL(picture.slice('picture '.length)).pathname));
}

test('a test-source picture through the shutter verb: a 640x480 JPEG named hlv_photo_, shown by <img>', async () => {
  const buses = await startBuses();
  try {
    const { reports, lines } = await runApp(pictureApp([50, 1, 1]), {
      args: ['--stdin-commands'], env: { ...buses.env, XDG_CACHE_HOME: cacheHome(), HALVANE_CAMERA_SOURCE: 'test:ball' },
      onLine: pressShutterThenUse, timeoutMs: 60000,
    });
    const file = pictureFile(reports);
    assert.match(path.basename(file), /^hlv_photo_\d+\.jpg$/);
    const reported = reports.find((r) => r.startsWith('picture ')).slice('picture '.length);
    assert.equal(path.basename(path.dirname(new URL(reported).pathname)), 'tmp');
    const bytes = fs.readFileSync(file);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff], 'a JPEG');
    assert.ok(reports.includes('img 640x480'), lines.join('\n'));
  } finally {
    await buses.stop();
  }
});

test('without any camera: the log line and "No camera available"', async () => {
  const { reports, lines } = await runApp(pictureApp([50, 1, 1]), { env: { HALVANE_CAMERA_SOURCE: 'none' } });
  assert.deepEqual(reports.filter((r) => r.startsWith('error')), ['error No camera available'], lines.join('\n'));
  assert.ok(lines.some((l) => l.includes('Camera.getPicture: source type 1 not available.')), lines.join('\n'));
});

test('a library pick through the FileChooser portal: 4000x3000 turned 6 becomes 750x1000, upright tag, GPS kept', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-camera-pick-'));
  const original = path.join(dir, 'big.jpg');
  const made = spawnSync('gst-launch-1.0', ['-q', 'videotestsrc', 'num-buffers=1', 'pattern=smpte', '!',
    'video/x-raw,width=4000,height=3000', '!', 'jpegenc', '!', 'filesink', `location=${original}`]);
  assert.equal(made.status, 0, String(made.stderr));
  const tagged = spawnSync('exiv2', ['-M', 'set Exif.Image.Orientation Short 6', '-M', 'set Exif.GPSInfo.GPSLatitudeRef N',
    '-M', 'set Exif.GPSInfo.GPSLatitude 48/1 7/1 30/1', '-M', 'set Exif.Image.Make Acme', 'modify', original]);
  assert.equal(tagged.status, 0, String(tagged.stderr));

  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--portal', 'FileChooser'], script: {
    'org.freedesktop.portal.FileChooser': { OpenFile: { response: 0, results: { uris: [`file://${original}`] } } },
  } });
  try {
    const { reports, lines } = await runApp(pictureApp([50, 1, 0, 1000, 1000, 0, 0, false, true]), {
      env: { ...buses.env, XDG_CACHE_HOME: cacheHome() }, timeoutMs: 60000, onLine: keepPicture,
    });
    const call = await fakes.waitFor((e) => e.member === 'OpenFile');
    assert.deepEqual(call.args[2].filters, [['Pictures', [[1, 'image/*']]]]);
    const file = pictureFile(reports);
    assert.ok(reports.includes('img 750x1000'), lines.join('\n'));
    assert.equal(exiv2Value(file, 'Exif.Image.Orientation'), '1');
    assert.equal(exiv2Value(file, 'Exif.GPSInfo.GPSLatitudeRef'), 'N');
    assert.equal(exiv2Value(file, 'Exif.GPSInfo.GPSLatitude'), '48/1 7/1 30/1');
    assert.equal(exiv2Value(file, 'Exif.Image.Make'), 'Acme');
    assert.equal(fs.readFileSync(original).length > 0, true, 'the original is left alone');
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('the Camera portal refuses: the alert, then "has no access to camera"', async () => {
  const buses = await startBuses();
  const fakes = await startFakes(buses, { args: ['--portal', 'Camera'], script: {
    'org.freedesktop.portal.Camera': { AccessCamera: { response: 2 } },
  } });
  try {
    const { reports, lines } = await runApp(pictureApp([50, 1, 1]), {
      env: { ...buses.env, XDG_CACHE_HOME: cacheHome(), HALVANE_CAMERA_SOURCE: 'test', HALVANE_DIALOG_ANSWERS: '0' },
    });
    await fakes.waitFor((e) => e.member === 'AccessCamera');
    assert.deepEqual(reports, ['error has no access to camera', 'DONE'], lines.join('\n'));
    assert.ok(lines.some((l) => l.includes('Access to the camera has been prohibited; please enable it in the Settings app to continue.')
      && l.includes('OK | Settings')), lines.join('\n'));
  } finally {
    await fakes.stop();
    await buses.stop();
  }
});

test('with CameraUsesGeolocation: GPS from GeoClue, and none (still answered) without GeoClue', async () => {
  const buses = await startBuses({ system: true });
  const fakes = await startFakes(buses, { args: ['--geoclue'], script: {
    'org.freedesktop.GeoClue2': { locations: [{ Latitude: -33.5, Longitude: 151.25, Accuracy: 10, Altitude: -4, Timestamp: 1614834367 }] },
  } });
  try {
    const { reports, lines } = await runApp(pictureApp([50, 1, 1], { CameraUsesGeolocation: 'true' }), {
      args: ['--stdin-commands'], env: { ...buses.env, XDG_CACHE_HOME: cacheHome(), HALVANE_CAMERA_SOURCE: 'test' },
      onLine: pressShutterThenUse, timeoutMs: 60000,
    });
    const file = pictureFile(reports);
    assert.equal(exiv2Value(file, 'Exif.GPSInfo.GPSLatitudeRef'), 'S', lines.join('\n'));
    assert.equal(exiv2Value(file, 'Exif.GPSInfo.GPSLatitude'), '33/1 30/1 0/1000000');
    assert.equal(exiv2Value(file, 'Exif.GPSInfo.GPSAltitudeRef'), '1');
    assert.equal(exiv2Value(file, 'Exif.GPSInfo.GPSDateStamp'), '2021:03:04');
  } finally {
    await fakes.stop();
    await buses.stop();
  }

  const bare = await startBuses({ system: true });  // no GeoClue on this system bus
  try {
    const { reports, lines } = await runApp(pictureApp([50, 1, 1], { CameraUsesGeolocation: 'true' }), {
      args: ['--stdin-commands'], env: { ...bare.env, XDG_CACHE_HOME: cacheHome(), HALVANE_CAMERA_SOURCE: 'test' },
      onLine: pressShutterThenUse, timeoutMs: 60000,
    });
    const file = pictureFile(reports);
    assert.equal(exiv2Value(file, 'Exif.GPSInfo.GPSLatitudeRef'), '', lines.join('\n'));
    assert.ok(exiv2Value(file, 'Exif.Photo.DateTimeOriginal').length > 0, 'the capture metadata is kept');
  } finally {
    await bare.stop();
  }
});

test('cleanup removes the temporary pictures and a link among them, never the linked outside file', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'halvane-camera-data-'));
  const tmp = path.join(dataHome, 'org.example.e2e', 'tmp');
  fs.mkdirSync(tmp, { recursive: true });
  const outside = path.join(dataHome, 'outside.txt');
  fs.writeFileSync(outside, 'precious');
  fs.writeFileSync(path.join(tmp, 'hlv_photo_1.jpg'), 'x');
  fs.writeFileSync(path.join(tmp, 'other.jpg'), 'x');
  fs.symlinkSync(outside, path.join(tmp, 'hlv_photo_2.jpg'));
  const app = makeApp({ features, body: `<script>
document.addEventListener('deviceready', () => {
  halvane.exec((m) => { report('cleaned', String(m)); setTimeout(done, 300); },
               (e) => { report('error', e); done(); }, 'Camera', 'cleanup', []);
});</script>` });
  let left = null;
  const { reports, lines } = await runApp(app, { dataHome, onLine: (line) => {
    if (line.includes('REPORT cleaned')) left = fs.readdirSync(tmp).sort();
  } });
  assert.equal(reports.length, 2, lines.join('\n'));
  assert.match(reports[0], /^cleaned (null|undefined)$/);
  assert.deepEqual(left, ['other.jpg']);
  assert.equal(fs.readFileSync(outside, 'utf8'), 'precious');
});
