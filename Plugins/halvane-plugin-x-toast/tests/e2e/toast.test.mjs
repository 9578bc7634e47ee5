// Toasts under a display: a click on the box answers "touch" and never a
// later "hide"; a toast replaced by the next answers "hide" at once, and its
// timer does not end the next one early.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clickInWindow, makeApp, runApp } from '../../../../tests/e2e/harness.mjs';

const feature = { name: 'Toast', className: 'Toast' };

const helpers = `<script>
function toast(options, label) {
  halvane.exec((event) => report(label, event ? event.event : 'shown', event && 'data' in event ? event.data : '-'),
    (error) => report(label, 'error', error), 'Toast', 'show', [options]);
}
</script>`;

test('a tapped toast answers touch and no hide', async () => {
  const body = `${helpers}<script>
document.addEventListener('deviceready', () => {
  toast({ message: 'Tap me', duration: 3000, position: 'center', data: { id: 7 } }, 'tapped');
  setTimeout(() => report('click it'), 600);
  setTimeout(done, 4500);
});
</script>`;
  const app = makeApp({ features: [feature], body });
  const run = await runApp(app, {
    args: ['--profile', 'phone', '--stdin-commands'],
    onLine: (line, child) => {
      if (line.endsWith('REPORT click it')) {
        child.stdin.write('ui-state\n');
        // The page below the 20-pixel strip is 824 high: the box's centre is at 20 + 412.
        setTimeout(() => clickInWindow(child.pid, 195, 432), 300);
      }
    },
  });
  assert.deepEqual(run.reports, ['tapped shown -', 'click it', 'tapped touch {"id":7}', 'DONE'], run.lines.join('\n'));
  const state = JSON.parse(run.lines.find((l) => l.startsWith('{"window"')));
  assert.deepEqual(state.toast, { message: 'Tap me', drawn: true });
});

test('a replaced toast answers hide at once and its timer leaves the next one alone', async () => {
  const body = `${helpers}<script>
document.addEventListener('deviceready', () => {
  const start = Date.now();
  const first = (e) => report('first', e ? e.event : 'shown');
  halvane.exec(first, null, 'Toast', 'show', [{ message: 'one', duration: 1000, position: 'top' }]);
  setTimeout(() => {
    const shownAt = Date.now();
    halvane.exec((e) => {
      if (!e) return report('second shown');
      // The second one lasts its own 1500 ms after its 0.3 s fade-in, not the first's leftover.
      report('second', e.event, Date.now() - shownAt >= 1700 ? 'on time' : 'early ' + (Date.now() - shownAt));
      done();
    }, null, 'Toast', 'show', [{ message: 'two', duration: '1500', position: 'bottom', addPixelsY: -40 }]);
  }, 500);
  halvane.exec(() => {}, (e) => report('refused', e), 'Toast', 'show', [{ message: 'bad', position: 'Top' }]);
});
</script>`;
  const app = makeApp({ features: [feature], body });
  const run = await runApp(app, { args: ['--profile', 'phone'] });
  assert.deepEqual(run.reports, [
    'first shown',
    "refused invalid position. valid options are 'top', 'center' and 'bottom'",
    'first hide', 'second shown', 'second hide on time', 'DONE',
  ], run.lines.join('\n'));
});
