// Steady state of the real program: CPU over a minute with nothing running, and the memory of the
// host and its web processes at start and after every tool page has been shown once.
// Run: VARNEL_BUILD=<build dir> node host/bench/steady.mjs. Prints a report; passes nothing.
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session } from '../tests/realhost/harness.mjs';
import { processTree } from './proc.mjs';

const seconds = Number(process.env.SECONDS_IDLE ?? 60);
const pages = ['カード検索', '卓付きログ', '裁定記録', 'マッチング', '休憩管理', 'タイマー'];

function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]);
  } catch {
    return 0;
  }
}

function pssMiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      kib += Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
    } catch {}
  }
  return kib / 1024;
}

const s = await new Session().start();
try {
  const first = s.launch(
    `localStorage.setItem('varnel-onboarding-completed', '1'); localStorage.removeItem('varnel:timer-state'); return true;`,
  );
  await first.ready();
  await first.evalResult();
  await first.stop();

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
  const before = pids.map(cpuTicks);
  await sleep(seconds * 1000);
  const idle = pids.map(cpuTicks).reduce((sum, t, i) => sum + t - before[i], 0) / seconds;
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
