// The hall window's cost, on the real program with two monitors: the delay from a key press in one
// window to the other window's drawn frame (median and worst of 50 each way, against the first
// window's own frame), and the CPU of a running round and the memory with and without it.
// Run: VARNEL_BUILD=<build dir> node host/bench/hall.mjs. Prints a report; passes nothing.
import { writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, settings, waitFor } from '../tests/realhost/harness.mjs';
import { cpuTicks, processTree, pssKiB, ticksPerSecond } from './proc.mjs';

const presses = Number(process.env.PRESSES ?? 50);
const seconds = Number(process.env.SECONDS_RUNNING ?? 30);
const frameMs = 1000 / 60;

// Each page notes the moment of every key it takes and of the first frame drawn after each change
// of the round's state (by the wall clock, which both pages read alike), until it has seen `count` changes.
const recorder = (selector, attribute, count) => `
  const keys = [], frames = [];
  addEventListener('keydown', (e) => { if (e.key === ' ') keys.push(Date.now()); }, true);
  const target = () => document.querySelector('${selector}');
  await new Promise((r) => { const t = setInterval(() => target() && (clearInterval(t), r()), 50); });
  let last = target()${attribute};
  await new Promise((done) => {
    new MutationObserver(() => {
      const now = target()${attribute};
      if (now === last) return;
      last = now;
      requestAnimationFrame(() => {
        frames.push(Date.now());
        if (frames.length >= ${count}) done();
      });
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  return { keys, frames };`;

const quantiles = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], worst: s.at(-1) };
};
const pssMiB = (pids) => pssKiB(pids) / 1024;
const busyPercent = async (pid) => {
  const pids = processTree(pid);
  const before = pids.map((p) => cpuTicks(p)?.ticks ?? 0);
  await sleep(seconds * 1000);
  const busy = pids.map((p) => cpuTicks(p)?.ticks ?? 0).reduce((sum, t, i) => sum + t - before[i], 0);
  return (busy / ticksPerSecond / seconds) * 100;
};

const s = await new Session().start({ monitors: 2 });
try {
  await s.startWindowManager();
  const init = s.file('bench-init.js');
  writeFileSync(init, `localStorage.setItem('varnel-onboarding-completed', '1');`);
  const hallScript = s.file('bench-hall.js');
  writeFileSync(hallScript, recorder('[data-testid="timer-fullscreen"]', '.dataset.state', 2 * presses));
  const app = s.launch(
    `await window.__VARNEL__.invoke('hall.open');` +
      recorder('[data-testid="timer-scheduled-end"]', '.textContent.trim()', 2 * presses),
    { VARNEL_TEST_INIT: init, VARNEL_TEST_HALL_EVAL: hallScript },
  );
  await app.ready();
  await waitFor(() => app.out.includes('[hall] ready'), 'the hall page');
  await sleep(1500);
  const find = (title) => s.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0];
  const main = find(settings.windowTitle);
  const hall = find(`${settings.windowTitle} 大画面`);
  for (const win of [main, hall]) {
    s.x('xdotool', 'windowactivate', '--sync', win);
    for (let i = 0; i < presses; i++) {
      s.x('xdotool', 'key', 'space');
      await sleep(250);
    }
  }
  const hallLine = await waitFor(() => app.out.find((l) => l.startsWith('[hall-eval]')), 'the hall page results');
  const mainSeen = await app.evalResult();
  const hallSeen = JSON.parse(hallLine.slice('[hall-eval] '.length));
  const report = (label, from, to, keysFrom) => {
    const extra = from.frames.map((t, i) => to.frames[i] - t);
    const own = from.frames.map((t, i) => t - keysFrom[i]);
    const q = quantiles(extra);
    const o = quantiles(own);
    console.log(
      `${label}: the other window's frame ${q.median.toFixed(1)} ms median, ${q.worst.toFixed(1)} ms worst after ` +
        `the pressed window's own (${(q.median / frameMs).toFixed(2)} / ${(q.worst / frameMs).toFixed(2)} frames); ` +
        `the pressed window's own frame ${o.median.toFixed(1)} ms median after the key`,
    );
  };
  const half = (x, second) => ({ frames: second ? x.frames.slice(presses) : x.frames.slice(0, presses) });
  report('key in the main window', half(mainSeen, false), half(hallSeen, false), mainSeen.keys);
  report('key in the hall window', half(hallSeen, true), half(mainSeen, true), hallSeen.keys);
  await app.stop();

  // Cost: a running round on the timer page, without and then with the hall window.
  const running = s.file('bench-running.js');
  writeFileSync(
    running,
    `localStorage.setItem('varnel-onboarding-completed', '1');
     if (!sessionStorage.getItem('seeded')) {
       sessionStorage.setItem('seeded', '1');
       const now = Date.now();
       const at = (s) => ({ startedAt: now, pausedRemaining: null });
       localStorage.setItem('varnel:timer-state', JSON.stringify({ running: true, baseSeconds: 3000, round: 1,
         timers: { 'メインタイマー': at(), '残り10分まで': at(), '残り5分まで': at(), '残り3分まで': at() },
         notified: {}, roundStartedAt: now }));
     }`,
  );
  const cost = async (withHall) => {
    const run = s.launch(withHall ? `await window.__VARNEL__.invoke('hall.open'); return 1;` : 'return 1;', {
      VARNEL_TEST_INIT: running,
    });
    await run.ready();
    if (withHall) await waitFor(() => run.out.includes('[hall] ready'), 'the hall page');
    await sleep(5000);
    const cpu = await busyPercent(run.child.pid);
    const pss = pssMiB(processTree(run.child.pid));
    await run.stop();
    return { cpu, pss };
  };
  const one = await cost(false);
  const two = await cost(true);
  console.log(
    `running round, CPU: ${one.cpu.toFixed(2)} % of one core with the main window, ${two.cpu.toFixed(2)} % with ` +
      `the hall window too (${(two.cpu / one.cpu).toFixed(2)} ×, over ${seconds} s each)`,
  );
  console.log(
    `memory (PSS, host + web processes): ${one.pss.toFixed(1)} MiB, ${two.pss.toFixed(1)} MiB with the hall window ` +
      `(${(two.pss / one.pss).toFixed(2)} ×)`,
  );
} finally {
  await s.close();
}
