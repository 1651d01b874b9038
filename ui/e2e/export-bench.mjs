// Benchmark (not a test): exporting a ruling log of 5 000 entries in Chromium.
//   VARNEL_SERVE=build/host/varnel-serve node ui/e2e/export-bench.mjs
// For CSVに書き出す and すべてコピー: the time from the click until the outcome is shown, and the page's
// longest stall meanwhile, as the longest gap between animation frames and the longest long task.
import { startServer, launchBrowser } from './harness.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const ENTRIES = Number(process.env.ENTRIES ?? 5000);

// Entries as the page saves them, with the characters a CSV must quote.
function rulingLog(count) {
  const entries = [];
  for (let i = 0; i < count; i++) {
    const memo = i % 3 === 0;
    const draft = {
      mode: memo ? 'memo' : 'ruling',
      roundType: 'round',
      round: String((i % 9) + 1),
      tableNumber: String(i % 200),
      extension: '3',
      hasExtension: i % 2 === 0,
      players: [
        { name: `選手${i}, "A"`, penalty: memo ? '' : '警告', note: '見逃し' },
        { name: `相手${i}`, penalty: '', note: 'ID 0000123\n再確認' },
      ],
      classification: memo ? '' : '1-5 処理忘れ',
      customClassification: '',
      incident: '山札の上から2枚を見てしまった。\n'.repeat(3),
      remedy: '見たカードを戻してシャッフルした。',
      memoText: memo ? '観察メモ、"引用"。'.repeat(20) : '',
    };
    entries.push({
      id: `${String(i).padStart(8, '0')}-0000-4000-8000-000000000000`,
      type: draft.mode,
      matchType: `R${draft.round}`,
      timestamp: Date.now() - i * 60_000,
      text: `R${draft.round}｜卓番: ${draft.tableNumber}｜延長なし\n\n${draft.players[0].name}選手 見逃し 警告\n\n裁定分類：1-5 処理忘れ\n\n事象：${draft.incident}\n\n修復：${draft.remedy}`,
      tableNumber: draft.tableNumber,
      draft,
    });
  }
  return entries;
}

// The tests' bridge copies every message twice to record it; this one costs what the desktop bridge
// costs the page, one JSON text of the message, and keeps the arguments as they came.
const benchBridgeScript = `(() => {
  const calls = [];
  window.__bridgeCalls = calls;
  Object.defineProperty(window, '__VARNEL__', { value: Object.freeze({
    platform: 'desktop',
    invoke: (cmd, args) => {
      const t0 = performance.now();
      JSON.stringify({ cmd, args });
      calls.push({ cmd, args, ms: performance.now() - t0 });
      if (cmd === 'file.save') return Promise.resolve({ status: 'saved', name: args.name });
      return Promise.resolve(null);
    },
  }) });
})();`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Clicks the button inside the page and waits until its outcome shows, watching frames and long tasks.
async function measure(page, label) {
  return page.evaluate(async (l) => {
    const saves = () => window.__bridgeCalls.filter((c) => c.cmd === 'file.save').length;
    const before = saves();
    const isDone =
      l === 'CSVに書き出す'
        ? () =>
            saves() > before &&
            document.querySelector('[data-testid="ruling-export-status"]')?.textContent.includes('保存しました')
        : () => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'コピーしました');
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === l);
    let longest = 0;
    const observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
    });
    observer.observe({ type: 'longtask' });
    let last = performance.now();
    let gap = 0;
    let watching = true;
    const frame = (t) => {
      gap = Math.max(gap, t - last);
      last = t;
      if (watching) requestAnimationFrame(frame);
    };
    await new Promise((r) => requestAnimationFrame((t) => ((last = t), r())));
    requestAnimationFrame(frame);
    const t0 = performance.now();
    button.click();
    while (!isDone()) await new Promise((r) => setTimeout(r, 1));
    const elapsed = performance.now() - t0;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    watching = false;
    observer.disconnect();
    return { elapsed, gap, longest };
  }, label);
}

const server = await startServer();
const { browser, close } = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(benchBridgeScript);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.base });
  const log = JSON.stringify(rulingLog(ENTRIES));
  await context.addInitScript((l) => {
    localStorage.setItem('varnel-onboarding-completed', '1');
    localStorage.setItem('varnel:ruling-log', l);
  }, log);
  const page = await context.newPage();
  page.on('crash', () => console.error('page crashed'));
  page.on('pageerror', (e) => console.error('page error', e));
  await page.goto(`${server.base}/app?page=ruling-report`);
  await page.getByTestId('ruling-report-page').waitFor();
  console.log(`ruling log: ${(log.length / 1024 / 1024).toFixed(2)} MiB of JSON, ${ENTRIES} entries`);

  const results = { csv: [], copy: [] };
  for (let run = 0; run < RUNS; run++) {
    results.csv.push(await measure(page, 'CSVに書き出す'));
    const saved = await page.evaluate(() => window.__bridgeCalls.filter((c) => c.cmd === 'file.save').at(-1).args);
    if (saved.type !== 'csv' || saved.text.split('\r\n').length < ENTRIES) throw new Error('no whole CSV was saved');
    results.copy.push(await measure(page, 'すべてコピー'));
    // The copied state lasts two seconds; the next run starts from the resting button.
    await page.getByRole('button', { name: 'すべてコピー', exact: true }).waitFor();
  }
  const bridgeMs = await page.evaluate(() =>
    window.__bridgeCalls.filter((c) => c.cmd === 'file.save').map((c) => c.ms),
  );
  const csvBytes = await page.evaluate(
    () => new Blob([window.__bridgeCalls.filter((c) => c.cmd === 'file.save').at(-1).args.text]).size,
  );
  console.log(
    `CSV: ${(csvBytes / 1024 / 1024).toFixed(2)} MiB; the bridge's JSON text of it: median ${median(bridgeMs).toFixed(1)} ms, max ${Math.max(...bridgeMs).toFixed(1)} ms`,
  );
  for (const [name, xs] of Object.entries(results)) {
    const show = (key) =>
      `${key} median ${median(xs.map((x) => x[key]))
        .toFixed(1)
        .padStart(6)} ms, max ${Math.max(...xs.map((x) => x[key]))
        .toFixed(1)
        .padStart(6)} ms`;
    console.log(
      `${name.padEnd(5)} ${show('elapsed')} | longest frame gap: ${show('gap')} | longest task: ${show('longest')}`,
    );
  }
  await context.close();
} finally {
  await close();
  server.stop();
}
