// Benchmark (not a test): exporting a ruling log of 5 000 entries in Chromium.
//   VARNEL_SERVE=build/host/varnel-serve node ui/e2e/export-bench.mjs
// For CSVに書き出す and すべてコピー: the time from the click until the outcome is shown, and the page's
// longest stall meanwhile, as the longest gap between animation frames and the longest long task.
import { startServer, launchBrowser } from './harness.mjs';
import { benchBridgeScript, rulingLog } from './fixtures/benchData.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const ENTRIES = Number(process.env.ENTRIES ?? 5000);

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
