// Benchmark (not a test): the records pages with large stored values in Chromium.
//   VARNEL_SERVE=build-x/host/varnel-serve node ui/e2e/records-bench.mjs
// Prints, for a ruling log of 5 000 entries and a match log at its limits, the time to open each
// page (sidebar click until the page is drawn and the next frame has run), the time until the page
// answers an input, and the time to save one more entry / one more change.
import { startServer, launchBrowser, fakeBridgeScript } from './harness.mjs';
import { rulingLog } from './fixtures/benchData.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const ENTRIES = Number(process.env.ENTRIES ?? 5000);

function fullMatchLog() {
  const record = (n) => ({
    checks: [true, true, n % 2 === 0, false, true, true],
    abilities: [1, 2, 3, 4, 5, 6, 7, 8],
    sides: [Math.max(0, 6 - (n >> 2)), Math.max(0, 6 - (n >> 2))],
    handCount: 5 + (n % 4),
  });
  return {
    playerName: '先攻',
    playerTurn: 15,
    maxReachedTurn: 15,
    player1Name: 'Sato Taro',
    player2Name: 'Ito Hanako',
    abilityCount: 8,
    aAbilityNames: Array.from({ length: 8 }, (_, i) => `特性A${i + 1}`),
    bAbilityNames: Array.from({ length: 8 }, (_, i) => `特性B${i + 1}`),
    aMemory: Array.from({ length: 15 }, (_, i) => record(i)),
    bMemory: Array.from({ length: 15 }, (_, i) => record(i + 1)),
    checks: [true, false, false, false, false, true],
    abilities: [0, 0, 0, 0, 0, 0, 0, 0],
    remainingSides: [3, 2],
    handCounts: [6, 7],
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Clicks a sidebar entry inside the page and measures until the page is drawn and a frame has run,
// then until a timer set after that frame fires (the main thread is free again).
async function openTime(page, label, testid) {
  return page.evaluate(
    async ([l, id]) => {
      const nav = document.querySelector('nav[aria-label="メインメニュー"]');
      const entry = [...nav.querySelectorAll('button')].find(
        (b) => b.getAttribute('aria-label') === l || b.textContent.trim() === l,
      );
      const t0 = performance.now();
      entry.click();
      while (!document.querySelector(`[data-testid="${id}"]`)) await new Promise((r) => setTimeout(r, 0));
      await new Promise((r) => requestAnimationFrame(r));
      const drawn = performance.now() - t0;
      await new Promise((r) => setTimeout(r, 0));
      return { drawn, interactive: performance.now() - t0 };
    },
    [label, testid],
  );
}

async function clickTime(page, selectorScript) {
  return page.evaluate(async (script) => {
    const target = new Function(script)();
    const t0 = performance.now();
    target.click();
    await new Promise((r) => requestAnimationFrame(r));
    return performance.now() - t0;
  }, selectorScript);
}

const server = await startServer();
const { browser, close } = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(fakeBridgeScript);
  const log = JSON.stringify(rulingLog(ENTRIES));
  const matchLog = JSON.stringify(fullMatchLog());
  await context.addInitScript(
    ([l, m]) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('varnel-onboarding-completed', '1');
      localStorage.setItem('varnel:ruling-log', l);
      localStorage.setItem('varnel:match-log', m);
    },
    [log, matchLog],
  );
  const page = await context.newPage();
  await page.goto(`${server.base}/app?page=timer`);
  await page.getByTestId('app-page').waitFor();
  console.log(`ruling log: ${(log.length / 1024 / 1024).toFixed(2)} MiB of JSON, ${ENTRIES} entries`);

  const results = {
    rulingOpen: [],
    rulingInteractive: [],
    rulingSave: [],
    matchOpen: [],
    matchInteractive: [],
    matchChange: [],
  };
  for (let run = 0; run < RUNS; run++) {
    const r = await openTime(page, '裁定記録', 'ruling-report-page');
    results.rulingOpen.push(r.drawn);
    results.rulingInteractive.push(r.interactive);
    await page.getByRole('textbox', { name: '卓番' }).fill(String(run + 1));
    await page.getByRole('tab', { name: 'メモ' }).click();
    await page.getByPlaceholder('観察メモを記入').fill('ベンチマーク');
    results.rulingSave.push(
      await clickTime(
        page,
        `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '保存');`,
      ),
    );
    const count = await page.evaluate(() => JSON.parse(localStorage.getItem('varnel:ruling-log')).length);
    if (count !== ENTRIES + 1 + run) throw new Error(`log has ${count} entries`);

    const m = await openTime(page, '卓付きログ', 'match-log-page');
    results.matchOpen.push(m.drawn);
    results.matchInteractive.push(m.interactive);
    results.matchChange.push(
      await clickTime(
        page,
        `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === (${run % 2} ? '次の番' : '前の番'));`,
      ),
    );
    await openTime(page, 'タイマー', 'app-page');
  }
  for (const [name, xs] of Object.entries(results)) {
    console.log(
      `${name.padEnd(18)} median ${median(xs).toFixed(1).padStart(7)} ms   max ${Math.max(...xs)
        .toFixed(1)
        .padStart(7)} ms`,
    );
  }
  await context.close();
} finally {
  await close();
  server.stop();
}
