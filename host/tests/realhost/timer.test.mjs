// The round timer in the real program: each alert of a running round reaches the private
// notification server exactly once and on time, with the window shown and with it unmapped; the
// idle inhibition is held while the round runs and given back on stop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, waitFor } from './harness.mjs';

const build = process.env.VARNEL_BUILD ?? new URL('../../../build', import.meta.url).pathname;
const fakeScreensaver = join(build, 'host', 'fake-screensaver');

let s;
// Arrival of each notification line, stamped as it comes.
let arrivals = [];
const screensaver = [];

before(async () => {
  s = await new Session().start();
  arrivals = s.notificationArrivals();
  const saver = spawn(fakeScreensaver, [], { stdio: ['ignore', 'pipe', 'ignore'], env: s.env() });
  s.procs.push(saver);
  saver.stdout.on('data', (chunk) => screensaver.push(...String(chunk).trim().split('\n')));
  await waitFor(() => screensaver.includes('ready'), 'fake screen saver');
});
after(() => s?.close());

// The page re-arms its alert timers every 15 s while any is pending. Run before the page's own
// scripts, this makes that period 5 s: the round sees re-arms, and the quiet wait after it need
// only outlast 5 s. Shorter, and a re-arm on a loaded machine lands in the alerts' own moment. The page says so on its console (the test build's standard error).
const pageRearmMs = 15000;
const rearmMs = 5000;
const shortRearm = `(() => {
  const setInterval = window.setInterval;
  window.setInterval = (fn, ms, ...args) => {
    if (ms !== ${pageRearmMs}) return setInterval(fn, ms, ...args);
    console.log('[rearm] every ${rearmMs} ms');
    return setInterval(fn, ${rearmMs}, ...args);
  };
})();`;

// Seeds a running round whose five alerts come due from `lead` ms on, then reloads so
// the controller starts from it. Sound is on: beeps must not disturb anything without audio.
const seedRound = (lead) => `
  const now = Date.now();
  // 10-, 5- and 3-minute ends, then the main notice (5 s before the end) and the main end.
  const due = [${lead}, ${lead + 4000}, ${lead + 8000}, ${lead + 11000}, ${lead + 16000}].map((d) => now + d);
  const startedAt = (end, seconds) => end - seconds * 1000;
  const state = {
    running: true, baseSeconds: 1500, round: 4,
    timers: {
      'メインタイマー': { startedAt: startedAt(due[4], 1500), pausedRemaining: null },
      '残り10分まで': { startedAt: startedAt(due[0], 900), pausedRemaining: null },
      '残り5分まで': { startedAt: startedAt(due[1], 1200), pausedRemaining: null },
      '残り3分まで': { startedAt: startedAt(due[2], 1320), pausedRemaining: null },
    },
    notified: {}, roundStartedAt: now - 60000,
  };
  localStorage.setItem('varnel:timer-state', JSON.stringify(state));
  localStorage.setItem('varnel:notification-prefs',
    JSON.stringify({ version: 2, enabled: true, secondsBefore: 5, muted: false, haptics: true }));
  setTimeout(() => location.reload(), 50);
  return due;
`;

const bodies = [
  '残り10分まで 終了しました',
  '残り5分まで 終了しました',
  '残り3分まで 終了しました',
  'メインタイマー まもなく終了です',
  'メインタイマー 終了しました',
];

async function runRound(t, hide) {
  const from = arrivals.length;
  const init = s.file('short-rearm.js');
  writeFileSync(init, shortRearm);
  const app = s.launch(seedRound(hide ? 12000 : 8000), { VARNEL_TEST_INIT: init });
  t.after(() => app.stop());
  await app.ready();
  const due = await app.evalResult();
  if (hide) {
    const win = await waitFor(() => s.window(), 'the window');
    await waitFor(() => app.out.filter((l) => l === '[event] ready').length >= 2, 'the reloaded page');
    s.x('xdotool', 'windowunmap', '--sync', win);
    assert.equal(s.x('xwininfo', '-id', win).includes('IsUnMapped'), true, 'window unmapped');
  }
  await waitFor(() => arrivals.length - from >= 5, 'five notifications', due[4] - Date.now() + 15000);
  // Longer than one re-arm period: nothing else may arrive.
  await sleep(rearmMs + 1000);
  assert.ok(
    app.err.some((l) => l.includes('[rearm] every')),
    `the page no longer re-arms every ${pageRearmMs} ms: update the test`,
  );
  const got = arrivals.slice(from);
  assert.deepEqual(
    got.map((n) => n.body),
    bodies,
  );
  assert.ok(got.every((n) => n.summary === 'Varnel'));
  const delays = got.map((n, i) => n.at - due[i]);
  const sorted = [...delays].sort((a, b) => a - b);
  console.log(`# ${hide ? 'hidden' : 'shown'}: delays ms ${delays.join(' ')}; median ${sorted[2]}`);
  for (const d of delays) {
    assert.ok(d >= -50 && d <= 1000, `alert within 1 s of due, got ${d} ms`);
  }
  await app.stop();
  return delays;
}

test('a running round delivers each alert exactly once, on time, with the window shown', async (t) => {
  await runRound(t, false);
});

test('a running round delivers each alert exactly once, on time, with the window unmapped', async (t) => {
  await runRound(t, true);
});

test('the idle inhibition is held while the round runs and given back on stop', async (t) => {
  const from = screensaver.length;
  const app = s.launch(`
    localStorage.removeItem('varnel:timer-state');
    const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    button('スタート').click();
    await wait(1500);
    button('ストップ').click();
    await wait(1500);
    return true;
  `);
  t.after(() => app.stop());
  await app.ready();
  assert.equal(await app.evalResult(), true);
  const lines = screensaver.slice(from);
  const taken = lines.filter((l) => l.startsWith('inhibit '));
  const given = lines.filter((l) => l.startsWith('uninhibit '));
  assert.equal(taken.length, 1, lines.join('\n'));
  assert.equal(given.length, 1, lines.join('\n'));
  assert.equal(taken[0].split(' ')[1], given[0].split(' ')[1], 'the same cookie comes back');
  assert.ok(app.out.includes('[wake] hold') && app.out.includes('[wake] release'));
});
