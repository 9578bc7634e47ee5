// The host's view notifications on a real window: resizing it posts the size
// transition and the layout pair.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { makeApp, runApp } from './harness.mjs';

const echo = { name: 'Echo', className: 'HLVEcho' };

test('resizing the window posts the size transition and the layout notifications', async () => {
  const app = makeApp({
    features: [echo],
    body: `<script>
document.addEventListener('deviceready', () => {
  const names = ['HLVViewWillTransitionToSizeNotification', 'HLVViewWillLayoutSubviewsNotification',
                 'HLVViewDidLayoutSubviewsNotification'];
  let transitioned = false;
  halvane.exec((n) => {
    if (n.name === 'HLVViewWillTransitionToSizeNotification') {
      transitioned = true;
      report(n.name, n.object.width + 'x' + n.object.height);
    } else if (transitioned) {
      report(n.name);
      if (n.name === 'HLVViewDidLayoutSubviewsNotification') done();
    }
  }, (e) => report('error', e), 'Echo', 'watchNotifications', [names]);
  report('watching');
});
</script>`,
  });
  let resized = false;
  const { reports, lines } = await runApp(app, {
    args: ['--size', '400x500'],
    timeoutMs: 20000,
    onLine: (line, child) => {
      if (!line.endsWith('REPORT watching') || resized) return;
      resized = true;
      // A real resize of the X window, as a window manager would make it.
      execFile('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(child.pid)], (error, stdout) => {
        const id = String(stdout).trim().split('\n')[0];
        if (!error && id) execFile('xdotool', ['windowsize', id, '640', '480'], () => {});
      });
    },
  });
  assert.deepEqual(reports, ['watching', 'HLVViewWillTransitionToSizeNotification 640x480',
    'HLVViewWillLayoutSubviewsNotification', 'HLVViewDidLayoutSubviewsNotification', 'DONE'], lines.join('\n'));
});
