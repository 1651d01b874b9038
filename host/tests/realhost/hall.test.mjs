// The hall window on the real program with two monitors and a window manager: it opens full screen
// on the monitor without the main window, shares one timer with the main window both ways, gives
// each alert once however many windows are open, closes alone while closing the main window ends
// the program, remembers its own place, and comes back when its monitor goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, settings, waitFor } from './harness.mjs';

const hallTitle = `${settings.windowTitle} 大画面`;
let s;
let init;
before(async () => {
  s = await new Session().start({ monitors: 2 });
  await s.startWindowManager();
  // Past the first-run tutorial, which would take the keys.
  init = s.file('hall-init.js');
  writeFileSync(init, `localStorage.setItem('varnel-onboarding-completed', '1');`);
});
after(async () => {
  await s?.close();
});

const find = (title) => {
  try {
    return s.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0] || null;
  } catch {
    return null;
  }
};
const hallWindow = () => find(hallTitle);
const mainWindow = () => find(settings.windowTitle);
const onSecondMonitor = (g) => g.x === 1920 && g.y === 0 && g.width === 1920 && g.height === 1080;
// A real key press in a window the window manager has made active.
const press = (id, key) => {
  s.x('xdotool', 'windowactivate', '--sync', id);
  s.x('xdotool', 'key', '--clearmodifiers', key);
};

function launch(mainScript, hallScript, env = {}) {
  const extra = { VARNEL_TEST_INIT: init, ...env };
  if (hallScript) {
    const file = s.file(`hall-eval-${Date.now()}.js`);
    writeFileSync(file, hallScript);
    extra.VARNEL_TEST_HALL_EVAL = file;
  }
  const app = s.launch(mainScript, extra);
  app.hallResult = async () => {
    const line = await waitFor(() => app.out.find((l) => l.startsWith('[hall-eval')), 'the hall page script result');
    if (line.startsWith('[hall-eval-error]')) throw new Error(line);
    return JSON.parse(line.slice('[hall-eval] '.length));
  };
  return app;
}

const openHall = `await window.__VARNEL__.invoke('hall.open');`;

test('the hall window opens full screen on the other monitor, and each window follows the other', async (t) => {
  // The main page waits until a key in the hall window has started the round.
  const app = launch(
    `${openHall}
     const running = () => JSON.parse(localStorage.getItem('varnel:timer-state') || '{}').running === true;
     for (let i = 0; i < 600 && !running(); i++) await new Promise((r) => setTimeout(r, 50));
     return running();`,
    // The hall page notes each state it draws until the main window has stopped the round.
    `const seen = [];
     for (let i = 0; i < 600; i++) {
       const state = document.querySelector('[data-testid="timer-fullscreen"]')?.dataset.state;
       if (state && state !== seen.at(-1)) seen.push(state);
       if (seen.includes('running') && state === 'paused') break;
       await new Promise((r) => setTimeout(r, 25));
     }
     return seen;`,
  );
  t.after(() => app.stop());
  await app.ready();
  await waitFor(() => app.out.includes('[hall] ready'), 'the hall page');
  await waitFor(() => app.out.includes('[hall] fullscreen on'), 'the hall window full screen').catch((e) => {
    throw new Error(e.message + ': ' + app.out.filter((l) => l.startsWith('[hall')).join(' / '));
  });
  const hall = await waitFor(hallWindow, 'the hall window');
  await waitFor(() => onSecondMonitor(s.geometry(hall)), 'the hall window to fill the second monitor');
  const main = mainWindow();
  assert.ok(s.geometry(main).x + s.geometry(main).width <= 1920, 'the main window stays on the first monitor');

  press(hall, 'space');
  assert.equal(await app.evalResult(), true, 'Space in the hall window started the main window’s round');
  press(main, 'space');
  const seen = await app.hallResult();
  assert.deepEqual(seen.slice(-2), ['running', 'paused'], `the hall window drew: ${seen.join(', ')}`);
  // The main window still takes its own keys and stays where it was.
  assert.ok(mainWindow(), 'the main window is still shown');
});

test('each alert reaches the notification server once with both windows open', async (t) => {
  const from = s.notifications.length;
  // A running round whose five alerts come due within a few seconds; the page starts again from it.
  const app = launch(`
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      const now = Date.now();
      const due = [3000, 4500, 6000, 7000, 9000].map((d) => now + d);
      const at = (end, seconds) => ({ startedAt: end - seconds * 1000, pausedRemaining: null });
      localStorage.setItem('varnel:timer-state', JSON.stringify({
        running: true, baseSeconds: 1500, round: 2,
        timers: { 'メインタイマー': at(due[4], 1500), '残り10分まで': at(due[0], 900),
                  '残り5分まで': at(due[1], 1200), '残り3分まで': at(due[2], 1320) },
        notified: {}, roundStartedAt: now - 60000 }));
      localStorage.setItem('varnel:notification-prefs',
        JSON.stringify({ version: 2, enabled: true, secondsBefore: 2, muted: true, haptics: true }));
      ${openHall}
      setTimeout(() => location.reload(), 300);
    }
    return true;`);
  t.after(() => app.stop());
  await app.ready();
  await waitFor(() => app.out.includes('[hall] ready'), 'the hall page');
  const bodies = () => s.notifications.slice(from).filter((l) => l.startsWith('{'));
  await waitFor(() => bodies().length >= 5, 'five notifications', 30000);
  await sleep(3000); // and no second copy of any
  const texts = bodies().map((l) => JSON.parse(l.replaceAll("'", '"')).body);
  assert.equal(texts.length, 5, texts.join(' | '));
  assert.equal(new Set(texts).size, 5, texts.join(' | '));
  assert.ok(hallWindow(), 'the hall window is still open');
});

test('closing the hall window leaves the main window; closing the main window ends the program', async (t) => {
  const app = launch(`${openHall} return true;`);
  t.after(() => app.stop());
  await app.ready();
  const hall = await waitFor(hallWindow, 'the hall window');
  const main = mainWindow();
  const before = s.geometry(main);
  press(hall, 'alt+F4');
  await waitFor(() => app.out.includes('[hall] closed'), 'the hall window to close');
  await waitFor(() => !hallWindow(), 'the hall window to go');
  assert.equal(app.exited, null, 'the program runs on');
  assert.deepEqual(s.geometry(main), before, 'the main window is as it was');

  // Open again from the main window's key, then close the main window.
  press(main, 'w');
  await waitFor(hallWindow, 'the hall window again');
  press(main, 'alt+F4');
  const end = await waitFor(() => app.exited, 'the program to end');
  assert.equal(end.code, 0);
  assert.equal(hallWindow(), null);
});

test('the hall window remembers its own place across a restart, apart from the main window', async (t) => {
  const first = launch(`${openHall} return true;`);
  t.after(() => first.stop());
  await first.ready();
  const hall = await waitFor(hallWindow, 'the hall window');
  await waitFor(() => first.out.includes('[hall] fullscreen on'), 'full screen');
  await waitFor(() => first.out.includes('[hall] ready'), 'the hall page');
  press(hall, 'f'); // F in the hall window leaves full screen: a normal window on the same monitor
  await waitFor(() => first.out.includes('[hall] fullscreen off'), 'full screen to end').catch((e) => {
    throw new Error(`${e.message}: ${first.out.slice(-15).join(' / ')}`);
  });
  s.x('xdotool', 'windowmove', '--sync', hall, '2300', '200');
  s.x('xdotool', 'windowsize', '--sync', hall, '800', '450');
  await sleep(300);
  const placed = s.geometry(hall);
  await first.stop();
  const saved = JSON.parse(readFileSync(s.file('config', settings.identifier, '.hall-window-state.json'), 'utf8'));
  assert.equal(saved.fullscreen, false);
  assert.deepEqual([saved.width, saved.height], [800, 450]);

  const second = launch(`${openHall} return true;`);
  t.after(() => second.stop());
  await second.ready();
  const again = await waitFor(hallWindow, 'the hall window after the restart');
  await waitFor(
    () => {
      const g = s.geometry(again);
      return Math.abs(g.x - placed.x) <= 2 && Math.abs(g.y - placed.y) <= 2 && g.width === 800 && g.height === 450;
    },
    `the hall window back at ${JSON.stringify(placed)}`,
  );
  assert.ok(!second.out.includes('[hall] fullscreen on'));
});

test('a monitor that goes takes the hall window back to the one that remains', async (t) => {
  const state = s.file('config', settings.identifier, '.hall-window-state.json');
  writeFileSync(state, JSON.stringify({ width: 960, height: 540, x: 2400, y: 290, fullscreen: true }));
  const app = launch(`${openHall} return true;`);
  t.after(async () => {
    await app.stop();
    s.x('xrandr', '--output', 'DUMMY1', '--mode', '1920x1080', '--pos', '1920x0');
  });
  await app.ready();
  const hall = await waitFor(hallWindow, 'the hall window');
  await waitFor(() => onSecondMonitor(s.geometry(hall)), 'the hall window full screen on the second monitor');
  s.x('xrandr', '--output', 'DUMMY1', '--off');
  await waitFor(() => app.out.includes('[hall] monitor gone: back on the remaining monitors'), 'the host to notice');
  await waitFor(() => {
    const g = s.geometry(hall);
    return g.x >= 0 && g.x + g.width <= 1920 && g.width < 1920;
  }, 'the hall window as a normal window on the first monitor');
});

test('what the main window stores besides the timer (the table extensions) reaches the hall window at once', async (t) => {
  // The main page writes once the hall page says it is listening (its script runs once it is ready).
  const app = launch(
    `${openHall}
     while (localStorage.getItem('hall-listening') !== '1') await new Promise((r) => setTimeout(r, 25));
     // The round the timer is in now (earlier tests in this file moved it on).
     const round = JSON.parse(localStorage.getItem('varnel:timer-state') ?? '{}').round ?? 1;
     localStorage.setItem('varnel:table-extensions', JSON.stringify({ round, carriedMs: 0,
       extensions: [{ table: 12, minutes: 3, source: null, notified: false }] }));
     return Date.now();`,
    `localStorage.setItem('hall-listening', '1');
     const shown = () => document.querySelector('[data-testid="timer-fullscreen"]')?.textContent.includes('卓12');
     for (let i = 0; i < 800 && !shown(); i++) await new Promise((r) => setTimeout(r, 25));
     return shown() ? Date.now() : null;`,
  );
  t.after(() => app.stop());
  await app.ready();
  const written = await app.evalResult();
  const seen = await app.hallResult();
  assert.ok(seen !== null, 'the hall window shows 卓12');
  assert.ok(seen - written < 1000, `shown ${seen - written} ms after the write`);
});
