// What one drawn frame of the running timer page costs, part by part. At one frame a second the
// cost is lost in the machine's noise, so the page changes the chosen parts on every animation
// frame instead, one case after another in the same program, and the CPU of its processes over
// each case is divided by the frames drawn. "none" is the animation loop alone, changing nothing.
// Run: VARNEL_BUILD=<build dir> node host/bench/frame_cost.mjs. Prints a report; passes nothing.
import { setTimeout as sleep } from 'node:timers/promises';
import { Session } from '../tests/realhost/harness.mjs';
import { cpuTicks, finishTutorial, processTree, programEnv, ticksPerSecond } from './proc.mjs';

const seconds = Number(process.env.SECONDS_PER_CASE ?? 10);
const rounds = Number(process.env.ROUNDS ?? 3);
// Each case: the parts changed on every frame.
const cases = {
  none: [],
  readout: ['readout'],
  'ring digits': ['ringText'],
  'ring arc': ['arc'],
  'ring dot': ['dot'],
  ring: ['ringText', 'arc', 'dot'],
  cards: ['cards'],
  'ring + cards': ['ringText', 'arc', 'dot', 'cards'],
  'ring + cards + readout (one second)': ['ringText', 'arc', 'dot', 'cards', 'readout'],
};
const names = Object.keys(cases);
// Measured from 1 s into a case to 0.5 s before its end, clear of the change-over.
const lead = 1000;
const tail = 500;
const span = seconds * 1000;
const total = rounds * names.length * span;

const s = await new Session().start();
try {
  await finishTutorial(s);
  // Page and harness share the clock: both follow the schedule from `origin`.
  const origin = Date.now() + 15000;
  const app = s.launch(
    `
    const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
    button('スタート').click();
    await new Promise((r) => setTimeout(r, ${origin} - Date.now()));
    const one = (selector) => document.querySelector(selector);
    const parts = {
      ringText: one('[data-testid=timer-card] svg text'),
      arc: one('[data-testid=timer-arc]'),
      dot: one('[data-testid=timer-arc] ~ g'),
      cards: [...document.querySelectorAll('[data-testid=timer-small-card] [role=timer]')],
      readout: one('[data-testid=timer-readout]'),
    };
    const missing = Object.entries(parts).filter(([, el]) => !el || el.length === 0).map(([k]) => k);
    if (missing.length) return { missing };
    const cases = ${JSON.stringify(names.map((n) => cases[n]))};
    const frames = cases.map(() => 0);
    const two = (n) => String(n).padStart(2, '0');
    let i = 0;
    await new Promise((done) => {
      (function frame() {
        const t = Date.now() - ${origin};
        if (t >= ${total}) return done();
        const c = Math.floor(t / ${span}) % cases.length;
        const within = t % ${span};
        if (within >= ${lead} && within < ${span - tail}) frames[c]++;
        const step = ++i % 1500;
        const text = two(Math.floor((1500 - step) / 60)) + ':' + two((1500 - step) % 60);
        // The same changes a new second makes: new text nodes, the arc's offset, the dot's turn.
        for (const part of cases[c]) {
          if (part === 'ringText') parts.ringText.textContent = text;
          if (part === 'arc') parts.arc.setAttribute('stroke-dashoffset', String((-553 * step) / 1500));
          if (part === 'dot') parts.dot.style.transform = 'rotate(' + (step * 360) / 1500 + 'deg)';
          if (part === 'cards') for (const card of parts.cards) card.textContent = text;
          if (part === 'readout') parts.readout.textContent = 'R1 ' + text;
        }
        requestAnimationFrame(frame);
      })();
    });
    return { frames };
  `,
    programEnv(),
  );
  await app.ready();
  await sleep(origin - Date.now() - 2000);
  const pids = processTree(app.child.pid);
  const cpu = names.map(() => 0);
  for (let r = 0; r < rounds; r++) {
    for (let c = 0; c < names.length; c++) {
      const start = origin + (r * names.length + c) * span;
      await sleep(start + lead - Date.now());
      const before = pids.map(cpuTicks);
      await sleep(start + span - tail - Date.now());
      const after = pids.map(cpuTicks);
      cpu[c] += after.reduce((sum, b, k) => sum + (b && before[k] ? b.ticks - before[k].ticks : 0), 0) / ticksPerSecond;
    }
  }
  const result = await app.evalResult();
  if (result.missing) throw new Error(`not on the page: ${result.missing.join(', ')}`);
  const measured = rounds * ((span - lead - tail) / 1000);
  console.log(`CPU per drawn frame, host and web processes (${rounds} × ${seconds} s per case):`);
  console.log('  case                                  % of a core   frames/s   ms per frame');
  names.forEach((name, c) => {
    const percent = (cpu[c] / measured) * 100;
    const fps = result.frames[c] / measured;
    const ms = (cpu[c] * 1000) / result.frames[c];
    console.log(
      `  ${name.padEnd(38)}${percent.toFixed(1).padStart(11)}${fps.toFixed(1).padStart(11)}${ms.toFixed(2).padStart(15)}`,
    );
  });
  await app.stop();
} finally {
  await s.close();
}
