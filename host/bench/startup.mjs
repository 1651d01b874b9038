// Start-up, size and memory of the real program, beside a bare web view of the same files.
// Run with `make bench`; prints a small report. Not a test: nothing here passes or fails.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, build } from '../tests/realhost/harness.mjs';
import { goal } from './goals.mjs';
import { processTree, programEnv, pssKiB } from './proc.mjs';

const dist = join(build, 'host/ui-dist');
const runs = Number(process.env.RUNS ?? 10);

const PHASES = ['exec', 'window-shown', 'first-request-served', 'shell-parsed', 'main-script', 'first-paint', 'ready'];

// Starts a program, waits for "ready" and for the page's phases that follow it, and ends it.
// Phases are wall-clock times; each is given in ms after the spawn.
async function timeToReady(session, cmd, args, sampleMemory = false) {
  const spawnedAt = performance.timeOrigin + performance.now();
  const start = process.hrtime.bigint();
  const child = spawn(cmd, args, {
    stdio: ['ignore', 'pipe', 'ignore'],
    env: { ...session.env(), ...(cmd.endsWith('varnel-testhost') ? programEnv() : {}) },
  });
  const phases = {};
  let requests;
  let peak = 0;
  const ms = await new Promise((resolve, reject) => {
    let buf = '';
    let readyMs = null;
    let settle = null;
    const finish = () => resolve(readyMs);
    child.stdout.on('data', (d) => {
      buf += d;
      for (const [, name, at] of buf.matchAll(/^\[phase\] (\S+) ([\d.]+)$/gm)) phases[name] ??= Number(at) - spawnedAt;
      requests ??= Number(/^\[requests-before-ready\] (\d+)$/m.exec(buf)?.[1]) || undefined;
      if (readyMs === null && buf.includes('[ready]')) {
        readyMs = Number(process.hrtime.bigint() - start) / 1e6;
        // The page's phases arrive just after; a build without them is not waited for long.
        settle = setTimeout(finish, 3000);
      }
      if (readyMs !== null && phases['first-paint'] !== undefined) {
        clearTimeout(settle);
        finish();
      }
    });
    child.on('exit', () => reject(new Error(`${cmd} exited before ready`)));
  });
  if (sampleMemory) {
    for (let i = 0; i < 40; i++) {
      peak = Math.max(peak, pssKiB(processTree(child.pid)));
      await sleep(50);
    }
  }
  child.removeAllListeners('exit');
  child.kill('SIGTERM');
  await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
  return { ms, peak, phases, requests };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const session = await new Session().start();
try {
  const host = join(build, 'host', 'varnel-testhost');
  const bare = join(build, 'host', 'varnel-bare');
  // The floor: a page that says "ready" after its first frame and loads nothing else.
  const trivial = mkdtempSync(join(tmpdir(), 'varnel-trivial-'));
  writeFileSync(
    join(trivial, 'index.html'),
    '<!doctype html><meta charset="utf-8"><title>ready</title><p>ready</p>' +
      "<script>requestAnimationFrame(() => __VARNEL__.invoke('event.emit', { event: 'ready' }));</script>",
  );
  // One warm-up each so all read from a warm disk cache; then interleaved.
  const programs = [
    ['varnel', host, []],
    ['bare, same files', bare, [dist]],
    ['bare, trivial page', bare, [trivial]],
  ];
  for (const [, cmd, args] of programs) await timeToReady(session, cmd, args);
  const results = programs.map(() => []);
  for (let i = 0; i < runs; i++) {
    for (const [k, [, cmd, args]] of programs.entries()) results[k].push(await timeToReady(session, cmd, args));
  }
  const [hostRuns, bareRuns, trivialRuns] = results;
  const hostTimes = hostRuns.map((r) => r.ms);
  const bareTimes = bareRuns.map((r) => r.ms);
  const trivialTimes = trivialRuns.map((r) => r.ms);
  const mem = await timeToReady(session, host, [], true);
  const bareMem = await timeToReady(session, bare, [dist], true);

  const rawBytes = (dir) =>
    readdirSync(dir, { recursive: true }).reduce((n, f) => {
      const s = statSync(join(dir, f));
      return s.isFile() ? n + s.size : n;
    }, 0);
  const files = readdirSync(dist, { recursive: true }).filter((f) => statSync(join(dist, f)).isFile()).length;
  const packed = statSync(join(build, 'host', 'generated', 'asset_blob.bin')).size;
  const exe = statSync(join(build, 'varnel')).size;
  const hm = median(hostTimes);
  const bm = median(bareTimes);
  const tm = median(trivialTimes);
  const f = (n) => n.toFixed(0);
  console.log(
    `start-up to first "ready" (median of ${runs}): varnel ${f(hm)} ms; bare web view, same files ${f(bm)} ms ` +
      `(ratio ${(hm / bm).toFixed(3)}); bare web view, trivial page ${f(tm)} ms (ratio ${(hm / tm).toFixed(3)})`,
  );
  console.log(`  varnel runs:  ${hostTimes.map(f).join(' ')}`);
  console.log(`  same files:   ${bareTimes.map(f).join(' ')}`);
  console.log(`  trivial page: ${trivialTimes.map(f).join(' ')}`);
  const requests = (list) => median(list.map((r) => r.requests).filter((n) => n !== undefined));
  console.log(
    `files served before "ready" (document included): varnel ${requests(hostRuns)}, bare ${requests(bareRuns)}`,
  );
  const phase = (list, name) => {
    const xs = list.map((r) => r.phases[name]).filter((x) => x !== undefined);
    return xs.length ? median(xs) : undefined;
  };
  const cell = (x) => (x === undefined ? '—' : f(x)).padStart(8);
  console.log(`start-up phases, ms after spawn (median of ${runs}):`);
  console.log(`  ${'phase'.padEnd(22)}${'varnel'.padStart(8)}${'bare'.padStart(8)}${'diff'.padStart(8)}`);
  for (const name of PHASES) {
    const h = phase(hostRuns, name);
    const b = phase(bareRuns, name);
    console.log(
      `  ${name.padEnd(22)}${cell(h)}${cell(b)}${cell(h !== undefined && b !== undefined ? h - b : undefined)}`,
    );
  }
  const firstPaint = phase(hostRuns, 'first-paint');
  const trivialPaint = phase(trivialRuns, 'first-paint');
  if (firstPaint !== undefined && trivialPaint !== undefined)
    goal({ name: 'first paint, against a trivial page', value: firstPaint, floor: trivialPaint, ratio: 1.1 });
  goal({ name: '"ready", against a trivial page', value: hm, floor: tm, ratio: 1.25 });
  console.log(`executable: ${(exe / 1048576).toFixed(2)} MiB`);
  console.log(
    `packed table: ${files} files, ${(rawBytes(dist) / 1048576).toFixed(2)} MiB raw, ${(packed / 1048576).toFixed(2)} MiB Brotli`,
  );
  console.log(
    `peak memory (PSS, host + web processes): varnel ${(mem.peak / 1024).toFixed(1)} MiB, bare ${(bareMem.peak / 1024).toFixed(1)} MiB`,
  );
} finally {
  await session.close();
}
