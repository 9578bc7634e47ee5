// Media and the built-in helper plugins.
document.addEventListener('deviceready', () => {
  const video = document.getElementById('media-video');
  const status = document.getElementById('media-status');
  video.addEventListener('playing', () => { status.textContent = 'playing from ' + new URL(video.currentSrc).origin; });
  video.addEventListener('error', () => { status.textContent = 'error ' + (video.error && video.error.code); });
  video.play().catch((e) => { status.textContent = 'play refused: ' + e; });

  const helpers = document.getElementById('helpers-status');
  document.getElementById('launch-show').addEventListener('click', () => {
    halvane.exec(null, null, 'LaunchScreen', 'show', []);
    setTimeout(() => halvane.exec(null, null, 'LaunchScreen', 'hide', []), 1000);
    helpers.textContent = 'launch screen shown, hiding in 1 s';
  });
  let count = 0;
  document.getElementById('log-line').addEventListener('click', () => {
    count += 1;
    console.warn('kitchen sink log line ' + count);
    helpers.textContent = 'wrote "WARN: kitchen sink log line ' + count + '" to the host log';
  });
});
