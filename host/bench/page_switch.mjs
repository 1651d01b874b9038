// First switch to each tool page in the real program: from the click on its entry to the frame
// that draws it. "cold": the click comes right after "ready", before the idle prefetch; "warm": a
// few seconds later. Run: VARNEL_BUILD=<build dir> node host/bench/page_switch.mjs. Prints a report.
import { Session } from '../tests/realhost/harness.mjs';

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
  const entry = [...document.querySelectorAll('button, a')].find(
    (b) => b.getAttribute('aria-label') === ${JSON.stringify(label)} || b.textContent.trim() === ${JSON.stringify(label)});
  if (!entry) throw new Error('no entry for ${id}');
  const start = performance.now();
  entry.click();
  await new Promise((resolve) => {
    const check = () => {
      const main = document.querySelector('[data-testid="app-page"]');
      if (main?.dataset.page === ${JSON.stringify(id)} && main.querySelector('h1')) requestAnimationFrame(resolve);
      else requestAnimationFrame(check);
    };
    check();
  });
  return performance.now() - start;
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const s = await new Session().start();
try {
  const first = s.launch(`localStorage.setItem('varnel-onboarding-completed', '1'); return true;`);
  await first.ready();
  await first.evalResult();
  await first.stop();
  console.log(`first switch to a page, click to drawn frame, ms (median and worst of ${runs}):`);
  for (const [id, label] of pages) {
    const row = {};
    for (const [name, wait] of [
      ['cold', 0],
      ['warm', 3000],
    ]) {
      const times = [];
      for (let i = 0; i < runs; i++) {
        const app = s.launch(probe(id, label, wait));
        await app.ready();
        times.push(await app.evalResult());
        await app.stop();
      }
      row[name] = `${median(times).toFixed(1)} / ${Math.max(...times).toFixed(1)}`;
    }
    console.log(`  ${id.padEnd(14)} cold ${row.cold.padEnd(14)} warm ${row.warm}`);
  }
} finally {
  await s.close();
}
