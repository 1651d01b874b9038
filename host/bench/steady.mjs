// Steady state of the real program: CPU over a minute with nothing running, and the memory of the
// host and its web processes at start and after every tool page has been shown once.
// Run: VARNEL_BUILD=<build dir> node host/bench/steady.mjs. Prints a report; passes nothing.
import { setTimeout as sleep } from 'node:timers/promises';
import { Session } from '../tests/realhost/harness.mjs';
import { cpuTicks, finishTutorial, processTree, pssKiB, ticksPerSecond } from './proc.mjs';

const seconds = Number(process.env.SECONDS_IDLE ?? 60);
const pages = ['カード検索', '卓付きログ', '裁定記録', 'マッチング', '休憩管理', 'タイマー'];

const pssMiB = (pids) => pssKiB(pids) / 1024;

const s = await new Session().start();
try {
  await finishTutorial(s, `localStorage.removeItem('varnel:timer-state');`);

  // The page sleeps through the idle minute (and the memory reading after it), then shows each
  // page for a second; the walk ends where it began, on the timer.
  const app = s.launch(`
    await new Promise((r) => setTimeout(r, ${(seconds + 8) * 1000}));
    for (const name of ${JSON.stringify(pages)}) {
      [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === name || b.textContent.trim() === name).click();
      await new Promise((r) => setTimeout(r, 1000));
    }
    return true;
  `);
  await app.ready();
  await sleep(5000);
  const pids = processTree(app.child.pid);
  const before = pids.map((pid) => cpuTicks(pid)?.ticks ?? 0);
  await sleep(seconds * 1000);
  const busy = pids.map((pid) => cpuTicks(pid)?.ticks ?? 0).reduce((sum, t, i) => sum + t - before[i], 0);
  const idle = (busy / ticksPerSecond / seconds) * 100;
  const atStart = pssMiB(processTree(app.child.pid));
  console.log(`idle, timer page shown, nothing running: ${idle.toFixed(2)} % of one core over ${seconds} s`);
  await app.evalResult();
  await sleep(3000);
  const after = pssMiB(processTree(app.child.pid));
  console.log(
    `memory (PSS, host + web processes): ${atStart.toFixed(1)} MiB at start, ${after.toFixed(1)} MiB after every ` +
      `tool page was shown once (${(after / atStart).toFixed(3)} ×)`,
  );
  await app.stop();
} finally {
  await s.close();
}
