// The venue network on three real programs on this machine (one hosting, two joined, their clocks
// 5 s ahead and 4 s behind): how long a change takes to be drawn on the others, how close each
// laptop's alert falls to the shared due time, and what a program that never joins loads of it.
// Run: VARNEL_BUILD=<build dir> node host/bench/venue.mjs. Prints a report; passes nothing.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Laptop, joinAll, propagate, screens, threeMinuteWarning } from '../tests/realhost/venue_laptops.mjs';

const changes = Number(process.env.CHANGES ?? 100);
const alerts = Number(process.env.ALERTS ?? 5);

const quantiles = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], worst: s.at(-1), n: s.length };
};
const line = (label, q, goal) =>
  console.log(
    `${label.padEnd(44)} median ${String(Math.round(q.median)).padStart(4)} ms, worst ${String(Math.round(q.worst)).padStart(4)} ms` +
      ` (n=${q.n})${goal ? `, goal ≤ ${goal} ms: ${q.median <= goal && q.worst <= goal ? 'met' : 'not met'}` : ''}`,
  );

/** The chunks the entry page reaches through static imports, and which of them hold Yjs. */
function startupChunks() {
  const dist = join(process.env.VARNEL_BUILD ?? new URL('../../build', import.meta.url).pathname, 'host', 'ui-dist');
  const dir = join(dist, '_app', 'immutable');
  const html = readFileSync(join(dist, 'app.html'), 'utf8');
  const queue = [...html.matchAll(/\/_app\/immutable\/([^"']+\.js)/g)].map((m) => m[1]);
  const seen = new Set();
  let bytes = 0;
  const withYjs = [];
  while (queue.length > 0) {
    const name = queue.shift();
    if (seen.has(name) || !readdirSync(dir).includes(name)) continue;
    seen.add(name);
    const text = readFileSync(join(dir, name), 'utf8');
    bytes += text.length;
    if (/contentRefs|Unexpected end of array/.test(text)) withYjs.push(name);
    // Static imports only: `import … from "./x.js"` and `import "./x.js"`, not `import("./x.js")`.
    for (const m of text.matchAll(/(?:^|[;\s}])import\s*(?:[^("'`]*?from\s*)?["']\.\/([^"']+\.js)["']/g))
      queue.push(m[1]);
  }
  const syncChunks = readdirSync(dir)
    .filter(
      (name) =>
        name.endsWith('.js') && /contentRefs|Unexpected end of array/.test(readFileSync(join(dir, name), 'utf8')),
    )
    .map((name) => `${name} (${Math.round(readFileSync(join(dir, name)).length / 1024)} KiB)`);
  return { chunks: seen.size, kib: Math.round(bytes / 1024), withYjs, syncChunks };
}

const host = new Laptop('host', 0);
const operator = new Laptop('operator', 5000);
const staff = new Laptop('staff', -4000);
const laptops = [host, operator, staff];

try {
  for (const laptop of laptops) await laptop.start();

  // Start-up without a session: the sync code (Yjs) is in chunks that no static import from the
  // entry reaches, so a program that never hosts or joins does not fetch them.
  const staticReach = startupChunks();
  console.log(
    `start-up without a session: ${staticReach.chunks} chunks reached by static imports, ${staticReach.kib} KiB; ` +
      `of them with the sync engine: ${staticReach.withYjs.length === 0 ? 'none' : staticReach.withYjs.join(', ')}; ` +
      `the sync engine's own: ${staticReach.syncChunks.join(', ')}`,
  );

  await joinAll(host, [operator, staff], ['clock-operator', 'staff']);
  // One cold start, not counted (the first running round a program draws; see the real-host test).
  await propagate(laptops, host, `button('スタート').click()`, screens.running);
  await propagate(laptops, host, `button('ストップ').click()`, screens.paused);

  const delays = [];
  for (let i = 0; i < changes; i++) {
    const from = i % 4 < 2 ? host : operator;
    const starting = i % 2 === 0;
    const action = starting ? `button('スタート').click()` : `button('ストップ').click()`;
    delays.push(...(await propagate(laptops, from, action, starting ? screens.running : screens.paused)));
  }
  line(`change drawn on the 2 others (${changes} changes)`, quantiles(delays), 200);

  const off = [];
  const spreads = [];
  for (let i = 0; i < alerts; i++) {
    const { due, arrivals } = await threeMinuteWarning(host, laptops, 5);
    const late = arrivals.map((a) => a.at - due);
    off.push(...late.map(Math.abs));
    spreads.push(Math.max(...late) - Math.min(...late));
    console.log(`  alert ${i + 1}: ms after due ${laptops.map((l, j) => `${l.name} ${late[j]}`).join(', ')}`);
    // The next round: a round announces each warning once.
    await host.run(`button('ストップ').click(); await wait(100); button('リセット').click(); await wait(300);
      [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'リセット')?.click();
      return true;`);
    await sleep(1000);
  }
  line(`alert from the shared due time (${alerts} × 3)`, quantiles(off), 100);
  line('alert spread across the three laptops', quantiles(spreads));
} finally {
  for (const laptop of laptops) await laptop.session?.close();
}
