// The timer's full-screen view on the real program under a window manager: the window goes full
// screen through the host and comes back to its earlier geometry; a program ended while full
// screen saves the geometry it had before and starts again in a normal window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, settings, waitFor } from './harness.mjs';

let s;
before(async () => {
  s = await new Session().start();
  await s.startWindowManager();
});
after(async () => {
  await s?.close();
});

const fullScreen = (g) => g.x === 0 && g.y === 0 && g.width === 1920 && g.height === 1080;
const same = (a, b) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

test("the view's buttons turn the window full screen and bring back its size and place; the state file never says full screen", async (t) => {
  // The page's own buttons: enter, leave, enter again. Each press waits for the window to have
  // taken the last step (the test's resize first), then long enough for the test to see it.
  const app = s.launch(`
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const until = async (check) => { while (!check()) await sleep(50); };
    const click = (selector) => document.querySelector(selector).click();
    const start = innerWidth;
    (async () => {
      await until(() => innerWidth !== start);
      const sized = innerWidth;
      await sleep(1500);
      click('[data-testid="timer-fullscreen-button"]');
      await until(() => innerWidth > sized);
      await sleep(1500);
      click('[data-testid="timer-fullscreen"] button[aria-label="大画面表示を終了"]');
      await until(() => innerWidth === sized);
      await sleep(1500);
      click('[data-testid="timer-fullscreen-button"]');
    })();
    return 'scheduled';`);
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), 'scheduled');
  const id = await waitFor(() => s.window(), 'the window');
  s.x('xdotool', 'windowsize', id, '1000', '700');
  s.x('xdotool', 'windowmove', id, '150', '130');
  await waitFor(() => {
    const g = s.geometry(id);
    return g.width === 1000 && g.height === 700;
  }, 'the resize');
  await sleep(300);
  const before = s.geometry(id);

  await waitFor(() => fullScreen(s.geometry(id)), 'full screen');
  assert.match(s.x('xprop', '-id', id, '_NET_WM_STATE'), /_NET_WM_STATE_FULLSCREEN/);

  await waitFor(() => same(s.geometry(id), before), `the earlier geometry ${JSON.stringify(before)}`);
  assert.doesNotMatch(s.x('xprop', '-id', id, '_NET_WM_STATE'), /_NET_WM_STATE_FULLSCREEN/);

  // Ended while full screen: the saved state is the window's own, not full screen.
  await waitFor(() => fullScreen(s.geometry(id)), 'full screen again');
  await sleep(300);
  assert.equal((await app.stop()).code, 0);
  const saved = JSON.parse(readFileSync(s.file('config', settings.identifier, '.window-state.json'), 'utf8'));
  assert.equal(saved.fullscreen, false);
  assert.deepEqual({ width: saved.width, height: saved.height }, { width: 1000, height: 700 });

  // The next start is a normal window of that size.
  const second = s.launch(`return await window.__VARNEL__.invoke('window.is_fullscreen');`);
  t.after(() => second.stop());
  assert.equal(await second.evalResult(), false);
  const id2 = await waitFor(() => s.window(), 'the window');
  await sleep(300);
  const g = s.geometry(id2);
  assert.deepEqual({ width: g.width, height: g.height }, { width: 1000, height: 700 });
  await second.stop();
});

test('a page that asked for full screen and then reloads leaves the window in its own size', async (t) => {
  const app = s.launch(
    `await window.__VARNEL__.invoke('window_state.set_fullscreen', { fullscreen: true });` +
      `setTimeout(() => location.reload(), 1500); return 'asked';`,
  );
  t.after(() => app.stop());
  assert.equal(await app.evalResult(), 'asked');
  const id = await waitFor(() => s.window(), 'the window');
  await waitFor(() => fullScreen(s.geometry(id)), 'full screen');
  await waitFor(() => !fullScreen(s.geometry(id)), 'back from full screen after the reload');
  const g = s.geometry(id);
  assert.deepEqual({ width: g.width, height: g.height }, { width: 1000, height: 700 });
  await app.stop();
});
