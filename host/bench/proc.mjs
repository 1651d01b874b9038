// Process-tree helpers shared by the benchmarks.
import { readFileSync, readdirSync } from 'node:fs';

/** `root` and every process below it, read from /proc. */
export function processTree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of parents) if (ppid === out[i]) out.push(pid);
  return out;
}

/** Clock ticks per second (USER_HZ), the unit of `cpuTicks`. */
export const ticksPerSecond = 100;

/** A process's name and CPU time so far, in clock ticks (user + system), or null once it is gone. */
export function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { comm, ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

/** Proportional set size of the given processes together, in KiB. */
export function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

/** Starts the program once to mark the first-run tutorial done (it animates without end), plus `also`. */
export async function finishTutorial(session, also = '') {
  const app = session.launch(`localStorage.setItem('varnel-onboarding-completed', '1'); ${also} return true;`);
  await app.ready();
  await app.evalResult();
  await app.stop();
}

/** Extra environment for the program under test, as JSON: BENCH_ENV='{"VARNEL_DRAWING":"composited"}'. */
export function programEnv() {
  return JSON.parse(process.env.BENCH_ENV ?? '{}');
}
