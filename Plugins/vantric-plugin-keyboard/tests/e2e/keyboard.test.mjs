// The soft keyboard under a display: a real click (xdotool) on an input opens
// the phone's keyboard panel and the page hears its height with isVisible
// already true; a blur closes it; script focus opens nothing; the accessory
// bar adds 44. The desktop has no keyboard, but the verbs still speak.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clickInWindow, makeApp, runApp } from '../../../../tests/e2e/harness.mjs';

const feature = { name: 'Keyboard', className: 'VantricKeyboard', onload: true };

const page = `<input id="a" style="position:absolute; left:40px; top:200px; width:200px; height:30px">
<input id="b" style="position:absolute; left:40px; top:300px; width:200px; height:30px">
<script>
const K = () => halvane.plugins.Keyboard;
window.addEventListener('native.keyboardshow', (e) => report('show', e.keyboardHeight, K().isVisible));
window.addEventListener('native.showkeyboard', (e) => report('show2', e.keyboardHeight));
window.addEventListener('native.keyboardhide', () => report('hide', K().isVisible));
window.addEventListener('native.hidekeyboard', () => report('hide2'));
function clickTarget(id) {
  const r = document.getElementById(id).getBoundingClientRect();
  report('click', Math.round(r.x + 10), Math.round(r.y + 10));
}
</script>`;

test('phone: a clicked input opens the keyboard, a blur closes it, script focus does nothing, the bar adds 44', async () => {
  let shows = 0;
  const body = `${page}<script>
document.addEventListener('deviceready', () => {
  document.getElementById('b').focus();  // script focus: no keyboard on the default engine
  setTimeout(() => {
    report('focused', document.activeElement.id);
    document.getElementById('b').blur();
    setTimeout(() => clickTarget('a'), 300);
  }, 500);
});
let shown = 0;
window.addEventListener('native.showkeyboard', () => {
  shown++;
  if (shown === 1) setTimeout(() => document.getElementById('a').blur(), 200);
  else setTimeout(done, 200);
});
window.addEventListener('native.hidekeyboard', () => {
  halvane.exec(null, null, 'Keyboard', 'hideKeyboardAccessoryBar', [false]);
  setTimeout(() => clickTarget('b'), 300);
});
</script>`;
  const app = makeApp({ features: [feature], body });
  const run = await runApp(app, {
    args: ['--profile', 'phone', '--stdin-commands'],
    onLine: (line, child) => {
      const click = line.match(/REPORT click (\d+) (\d+)$/);
      // The page lies below the 20-pixel status strip.
      if (click) clickInWindow(child.pid, Number(click[1]), Number(click[2]) + 20);
      if (line.endsWith('REPORT show2 291')) child.stdin.write('ui-state\n');
    },
  });
  shows = run.reports.filter((r) => r.startsWith('show ')).length;
  assert.deepEqual(run.reports.filter((r) => !r.startsWith('click')), [
    'focused b',
    'show 291 true', 'show2 291',
    'hide false', 'hide2',
    'show 335 true', 'show2 335',
    'DONE',
  ], run.lines.join('\n'));
  assert.equal(shows, 2);
  const state = JSON.parse(run.lines.find((l) => l.startsWith('{"window"')));
  assert.equal(state.chrome.keyboard.visible, true);
  assert.equal(state.chrome.keyboard.height, 291);
  assert.equal(state.chrome.keyboard.accessoryBar, false);
});

test('desktop: focus opens no keyboard, the verbs still send their events', async () => {
  const body = `${page}<script>
document.addEventListener('deviceready', () => setTimeout(() => clickTarget('a'), 800));  // after the launch view has gone
document.getElementById('a').addEventListener('focus', () => setTimeout(() => report('focused a'), 500));
window.addEventListener('native.hidekeyboard', () => setTimeout(done, 100));
</script>`;
  const app = makeApp({ features: [feature], body });
  const run = await runApp(app, {
    args: ['--stdin-commands'],
    onLine: (line, child) => {
      const click = line.match(/REPORT click (\d+) (\d+)$/);
      if (click) clickInWindow(child.pid, Number(click[1]), Number(click[2]));
      if (line.endsWith('REPORT focused a')) child.stdin.write('keyboard-show 300\nkeyboard-hide\n');
    },
  });
  assert.deepEqual(run.reports.filter((r) => !r.startsWith('click')), [
    'focused a', 'show 300 true', 'show2 300', 'hide false', 'hide2', 'DONE',
  ], run.lines.join('\n'));
});

test('phone: the accessory bar\'s › and ‹ move focus between the fields, Done ends editing and hides', async () => {
  const body = `${page}<textarea id="c" style="position:absolute; left:40px; top:400px; width:200px; height:60px"></textarea>
<script>
for (const id of ['a', 'b', 'c']) document.getElementById(id).addEventListener('focus', () => report('focus', id));
document.addEventListener('deviceready', () => {
  halvane.exec(null, null, 'Keyboard', 'hideKeyboardAccessoryBar', [false]);
  setTimeout(() => clickTarget('a'), 800);
});
window.addEventListener('native.keyboardhide', () => setTimeout(() => {
  report('active', document.activeElement.tagName);
  done();
}, 200));
</script>`;
  const app = makeApp({ features: [feature], body });
  const presses = ['›', '›', '‹', 'Done'];
  let buttons = null;
  const press = (child) => {
    const title = presses.shift();
    const { frame } = buttons.find((b) => b.title === title);
    setTimeout(() => clickInWindow(child.pid, Math.round(frame.x + frame.width / 2), Math.round(frame.y + frame.height / 2)), 300);
  };
  const run = await runApp(app, {
    args: ['--profile', 'phone', '--stdin-commands'],
    onLine: (line, child) => {
      const click = line.match(/REPORT click (\d+) (\d+)$/);
      if (click) clickInWindow(child.pid, Number(click[1]), Number(click[2]) + 20);
      if (line.endsWith('REPORT show2 335')) child.stdin.write('ui-state\n');
      if (line.startsWith('{"window"')) {
        buttons = JSON.parse(line).chrome.keyboard.accessoryButtons;
        press(child);
      }
      if (buttons && /REPORT focus [bc]$/.test(line) && presses.length) press(child);
    },
  });
  assert.deepEqual(run.reports.filter((r) => !r.startsWith('click')), [
    'focus a', 'show 335 true', 'show2 335',
    'focus b', 'focus c', 'focus b',
    'hide false', 'hide2', 'active BODY', 'DONE',
  ], run.lines.join('\n'));
  // The bar lies over the page at the top of the 335-high panel, Done at the right end.
  assert.deepEqual(buttons.map((b) => b.title), ['‹', '›', 'Done']);
  for (const b of buttons) assert.ok(b.frame.y >= 844 - 335 && b.frame.y + b.frame.height <= 844 - 335 + 44, JSON.stringify(b));
  assert.equal(buttons[2].frame.x + buttons[2].frame.width, 390);
});
