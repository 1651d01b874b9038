// Switching to each tool page in the real program, the first and the second time: from the click
// on its entry to the frame that draws it. "cold": the first click comes right after "ready",
// before the idle prefetch; "warm": a few seconds later.
// Run: VARNEL_BUILD=<build dir> node host/bench/page_switch.mjs. Prints a report; passes nothing.
import { Session } from '../tests/realhost/harness.mjs';
import { goal } from './goals.mjs';
import { finishTutorial, programEnv } from './proc.mjs';

const runs = Number(process.env.RUNS ?? 5);
// Sidebar labels of the tool pages that come in chunks of their own.
const pages = [
  ['card-search', 'カード検索'],
  ['match-log', '卓付きログ'],
  ['ruling-report', '裁定記録'],
  ['matching', 'マッチング'],
  ['break-manager', '休憩管理'],
];

const probe = (id, label, waitMs) => `
  await new Promise((r) => setTimeout(r, ${waitMs}));
  const entry = (name) => [...document.querySelectorAll('button, a')].find(
    (b) => b.getAttribute('aria-label') === name || b.textContent.trim() === name);
  const show = async (pageId, name) => {
    const start = performance.now();
    entry(name).click();
    await new Promise((resolve) => {
      const check = () => {
        const main = document.querySelector('[data-testid="app-page"]');
        if (main?.dataset.page === pageId && main.querySelector('h1')) requestAnimationFrame(resolve);
        else requestAnimationFrame(check);
      };
      check();
    });
    return performance.now() - start;
  };
  if (!entry(${JSON.stringify(label)})) throw new Error('no entry for ${id}');
  const first = await show(${JSON.stringify(id)}, ${JSON.stringify(label)});
  await show('timer', 'タイマー');
  await new Promise((r) => setTimeout(r, 300));
  const second = await show(${JSON.stringify(id)}, ${JSON.stringify(label)});
  return { first, second };
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const s = await new Session().start();
try {
  await finishTutorial(s);
  console.log(`switch to a page, click to drawn frame, ms (median / worst of ${runs}):`);
  console.log(`  cold: clicked at "ready", before the idle prefetch; warm: clicked 3 s later`);
  const warmFirst = [];
  for (const [id, label] of pages) {
    const cells = [];
    for (const [name, wait] of [
      ['cold', 0],
      ['warm', 3000],
    ]) {
      const first = [];
      const second = [];
      for (let i = 0; i < runs; i++) {
        const app = s.launch(probe(id, label, wait), programEnv());
        await app.ready();
        const times = await app.evalResult();
        first.push(times.first);
        second.push(times.second);
        await app.stop();
      }
      const cell = (xs) => `${median(xs).toFixed(0)} / ${Math.max(...xs).toFixed(0)}`.padEnd(11);
      cells.push(`${name} first ${cell(first)} second ${cell(second)}`);
      if (name === 'warm') warmFirst.push([id, median(first)]);
    }
    console.log(`  ${id.padEnd(14)} ${cells.join('  ')}`);
  }
  for (const [id, ms] of warmFirst)
    goal({ name: `first switch to ${id} after the idle prefetch`, value: ms, limit: 100 });
} finally {
  await s.close();
}
