// Camera section: a picture from the camera or the photo library, shown in
// an <img>. A file URL is shown as it is when the page itself is a file
// (file mode) and through the app scheme's /_app_file_ otherwise (scheme
// mode); a data URI is shown as it is.
(() => {
  'use strict';
  const section = document.createElement('section');
  section.id = 'camera';
  section.innerHTML = `
    <h2>Camera <small>Camera</small></h2>
    <p>Takes a picture (the camera window has a shutter, Retake and Use Photo) or picks one from the
       photo library, turned upright and scaled to fit 640 x 640.</p>
    <select id="camera-source"><option value="1">camera</option><option value="0">photo library</option></select>
    <select id="camera-destination"><option value="1">file URL</option><option value="0">data URI</option></select>
    <label><input id="camera-edit" type="checkbox"> square crop</label>
    <button id="camera-take">Get picture</button>
    <button id="camera-cleanup">Clean up</button>
    <table><tbody id="camera-results"></tbody></table>
    <img id="camera-picture" alt="" style="max-width: 320px; max-height: 320px">`;
  document.body.append(section);

  const row = (label, value, ok) => kitchenSinkRow('camera-results', label, value, ok);
  const shown = (url) => {
    if (!url.startsWith('file://') || location.protocol === 'file:') return url;
    return `${location.protocol}//${location.host}/_app_file_${new URL(url).pathname}`;
  };

  document.getElementById('camera-take').onclick = () => {
    if (!navigator.camera) return row('camera', 'the camera page module is not loaded', false);
    navigator.camera.getPicture((url) => {
      row('picture', url.length > 80 ? `${url.slice(0, 60)}… (${url.length} characters)` : url, true);
      document.getElementById('camera-picture').src = shown(url);
    }, (error) => row('picture', error, false), {
      sourceType: Number(document.getElementById('camera-source').value),
      destinationType: Number(document.getElementById('camera-destination').value),
      allowEdit: document.getElementById('camera-edit').checked,
      correctOrientation: true, targetWidth: 640, targetHeight: 640, quality: 80,
    });
  };
  document.getElementById('camera-cleanup').onclick = () => {
    navigator.camera.cleanup(() => row('cleanup', 'done', true), (error) => row('cleanup', error, false));
  };
})();
