// CPU cost of a running round timer in the real program: the CPU time of its processes (UI, web,
// network) over 60 s with the timer page shown and running, then with another page shown; and the
// floor, a bare web view changing one text a second.
// Run: VARNEL_BUILD=<build dir> node host/bench/timer_cpu.mjs. Prints a report; passes nothing.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, build } from '../tests/realhost/harness.mjs';
import { cpuTicks, finishTutorial, processTree, programEnv, ticksPerSecond } from './proc.mjs';

const seconds = Number(process.env.SECONDS_PER_CASE ?? 60);
const extraEnv = programEnv();

async function measure(pids) {
  const before = new Map(pids.map((p) => [p, cpuTicks(p)]));
  await sleep(seconds * 1000);
  const rows = [];
  for (const p of pids) {
    const a = before.get(p);
    const b = cpuTicks(p);
    if (a && b) rows.push({ comm: b.comm, percent: ((b.ticks - a.ticks) / ticksPerSecond / seconds) * 100 });
  }
  return rows;
}

const s = await new Session().start();
try {
  await finishTutorial(s);
  const app = s.launch(
    `
    const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name || b.getAttribute('aria-label') === name);
    button('スタート').click();
    return true;
  `,
    extraEnv,
  );
  await app.ready();
  await app.evalResult();
  await sleep(3000);
  const pids = processTree(app.child.pid);
  const report = (label, rows) => {
    const total = rows.reduce((sum, r) => sum + r.percent, 0);
    console.log(
      `${label}: total ${total.toFixed(2)} % of one core; ` +
        rows.map((r) => `${r.comm} ${r.percent.toFixed(2)} %`).join(', '),
    );
  };
  report('timer page shown, running', await measure(pids));
  // The round keeps running across a restart; the second run shows another tool page.
  await app.stop();
  const app2 = s.launch(`location.replace('/app?page=break-manager'); return true;`, extraEnv);
  await app2.ready();
  await app2.evalResult();
  await sleep(4000);
  report('another page shown, running', await measure(processTree(app2.child.pid)));
  await app2.stop();

  // The floor: a bare web view whose page changes one short text a second, as the navigation's
  // readout does, drawn both ways the web view can draw.
  const tick = mkdtempSync(join(tmpdir(), 'varnel-tick-'));
  writeFileSync(
    join(tick, 'index.html'),
    '<!doctype html><meta charset="utf-8"><title>tick</title><p>R1 <span id="t">50:00</span></p><script>' +
      "let n = 3000; setInterval(() => { n--; document.getElementById('t').textContent = " +
      "`${String(Math.floor(n / 60)).padStart(2, '0')}:${String(n % 60).padStart(2, '0')}`; }, 1000);</script>",
  );
  const bare = join(build, 'host', 'varnel-bare');
  for (const [label, env] of [
    ['bare web view, one text a second, composited', {}],
    ['bare web view, one text a second, drawn directly', { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }],
  ]) {
    const child = spawn(bare, [tick], { stdio: 'ignore', env: { ...s.env(), ...env } });
    await sleep(4000);
    report(label, await measure(processTree(child.pid)));
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
  }
} finally {
  await s.close();
}
