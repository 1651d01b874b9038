// CPU cost of a running round timer in the real program: the CPU time of its processes (UI, web,
// network) over 60 s with the timer page shown and running, then with another page shown; and two
// floors in bare web views: one text changing a second, and what the timer page changes a second.
// Run: VARNEL_BUILD=<build dir> node host/bench/timer_cpu.mjs. Prints a report; passes nothing.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, build } from '../tests/realhost/harness.mjs';
import { goal } from './goals.mjs';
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
    return total;
  };
  const timerPage = report('timer page shown, running', await measure(pids));
  // The round keeps running across a restart; the second run shows another tool page.
  await app.stop();
  const app2 = s.launch(`location.replace('/app?page=break-manager'); return true;`, extraEnv);
  await app2.ready();
  await app2.evalResult();
  await sleep(4000);
  const otherPage = report('another page shown, running', await measure(processTree(app2.child.pid)));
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
  // What the timer page changes a second, in plain DOM and SVG at its sizes in this window: the
  // ring's arc, the digits in the ring, three small countdowns and the navigation's readout.
  const ring = mkdtempSync(join(tmpdir(), 'varnel-ring-'));
  writeFileSync(
    join(ring, 'index.html'),
    `<!doctype html><meta charset="utf-8"><title>ring</title><style>
      body { margin: 0; display: flex; font: 16px sans-serif; }
      nav { width: 256px; padding: 16px; } main { flex: 1; display: flex; flex-direction: column; align-items: center; }
      svg { width: 36rem; margin: 40px 0; } .small { display: flex; gap: 24px; font: 30px monospace; }
    </style><nav><p>タイマー <span id="nav"></span></p></nav><main><svg viewBox="0 0 200 200">
      <circle cx="100" cy="100" r="94" fill="none" stroke="#ccc" stroke-width="1" />
      <circle cx="100" cy="100" r="88" fill="none" stroke="#ccc" stroke-width="6" />
      <circle cx="100" cy="100" r="82" fill="none" stroke="#ccc" stroke-width="1" />
      <circle id="arc" cx="100" cy="100" r="88" fill="none" stroke="teal" stroke-width="6" stroke-linecap="round" transform="rotate(-90 100 100)" />
      <text id="digits" x="100" y="100" text-anchor="middle" dominant-baseline="central" font-size="40" font-family="monospace"></text>
    </svg><div class="small"><span id="s10"></span><span id="s5"></span><span id="s3"></span></div></main><script>
      const c = 2 * Math.PI * 88, arc = document.getElementById('arc');
      arc.setAttribute('stroke-dasharray', c);
      const show = (id, s) => (document.getElementById(id).textContent =
        String(Math.floor(s / 60)).padStart(2, '0') + ':' + String(s % 60).padStart(2, '0'));
      let n = 3000;
      const tick = () => {
        arc.setAttribute('stroke-dashoffset', -c * (1 - n / 3000));
        show('digits', n); show('nav', n); show('s10', n - 600); show('s5', n - 300); show('s3', n - 180);
        n--;
      };
      tick(); setInterval(tick, 1000);
    </script>`,
  );
  const bare = join(build, 'host', 'varnel-bare');
  // Each floor under a short name, for the goals below.
  const floors = {};
  for (const [name, label, page, env] of [
    ['text, composited', 'bare web view, one text a second, composited', tick, {}],
    ['text', 'bare web view, one text a second, drawn directly', tick, { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }],
    [
      'ring',
      "bare web view, the timer page's changes a second, drawn directly",
      ring,
      { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    ],
  ]) {
    const child = spawn(bare, [page], { stdio: 'ignore', env: { ...s.env(), ...env } });
    await sleep(4000);
    floors[name] = report(label, await measure(processTree(child.pid)));
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
  }
  goal({ name: 'running round, timer page, CPU', value: timerPage, unit: '%', floor: floors.ring, ratio: 1.3 });
  goal({ name: 'running round, another page, CPU', value: otherPage, unit: '%', floor: floors.text, ratio: 1.3 });
} finally {
  await s.close();
}
