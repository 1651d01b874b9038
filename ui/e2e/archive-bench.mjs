// Benchmark (not a test): saving and restoring the day archive with a large ruling log in Chromium.
//   VARNEL_SERVE=build/host/varnel-serve node ui/e2e/archive-bench.mjs
// For a day of 5 000 rulings (ENTRIES), saved and then restored to a cleared storage, it prints, per run and as medians:
//   save     — click on ファイルに保存 until the host's save dialog is asked (the file is built);
//   check    — click on ファイルから復元 (the picked file handed over at once) until the confirmation
//              is drawn: parsing, checking and summarising both days;
//   write    — click on 復元する until the last key is written (then the page reloads);
//   restore  — check + write, the restore as the user waits for it;
//   reload   — from the reload until the settings page says the day was restored;
// and the longest frame of each step: the longest gap between animation frames, and the longest
// task the long-task observer saw. The write ends in a reload, so its frame is the stretch from
// the last frame drawn to the end of the last write (the reload then waits on the network).
import { startServer, launchBrowser } from './harness.mjs';
import { benchBridgeScript, rulingLog } from './fixtures/benchData.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const ENTRIES = Number(process.env.ENTRIES ?? 5000);

// Frame gaps and long tasks from the first script on; the page-hide handler keeps what the old
// document saw for the write step, which ends in a reload.
const frameProbe = `(() => {
  if (window !== window.top) return;
  const probe = { frames: [], tasks: [] };
  window.__probe = probe;
  const tick = (t) => { probe.frames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) probe.tasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  // The end of the restore's last write; the reload after it waits on the network, not on the page.
  for (const name of ['setItem', 'removeItem']) {
    const call = Storage.prototype[name];
    Storage.prototype[name] = function (...args) {
      const result = call.apply(this, args);
      if (this === localStorage) probe.lastWrite = performance.now();
      return result;
    };
  }
  addEventListener('pagehide', () => {
    sessionStorage.setItem('bench:hide', JSON.stringify({ at: probe.lastWrite, probe, mark: window.__mark ?? null }));
  });
})();`;

/** Longest frame gap and long task inside [from, to] of the page's clock. */
const worst = (probe, from, to) => {
  const frames = probe.frames.filter((t) => t >= from && t <= to);
  let gap = 0;
  for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1]);
  // Until the first frame of the window, and after the last one.
  if (frames.length) gap = Math.max(gap, frames[0] - from, to - frames.at(-1));
  else gap = to - from;
  const task = Math.max(
    0,
    ...probe.tasks.filter((t) => t.start + t.duration >= from && t.start <= to).map((t) => t.duration),
  );
  return { gap, task };
};

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0).padStart(5)} ms`;

async function run(browser, base, day) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(benchBridgeScript);
  await context.addInitScript(frameProbe);
  const page = await context.newPage();
  await page.goto(base + '/app?page=settings');
  await page.evaluate((values) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(values)) localStorage.setItem(k, v);
  }, day);
  await page.reload();
  await page.getByTestId('day-archive-card').waitFor();
  await page.waitForTimeout(2000);

  // Save.
  const save = await page.evaluate(async () => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'ファイルに保存');
    const t0 = performance.now();
    button.click();
    while (!window.__bridgeCalls.some((c) => c.cmd === 'file.save')) await new Promise((r) => setTimeout(r, 0));
    const t1 = window.__bridgeCalls.find((c) => c.cmd === 'file.save').at;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    return { t0, t1, text: window.__bridgeCalls.find((c) => c.cmd === 'file.save').args.text };
  });
  const saveProbe = await page.evaluate(() => window.__probe);

  // The restore comes to a cleared machine, as on the next day's laptop.
  await page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem('varnel-onboarding-completed', '1');
  });
  await page.reload();
  await page.getByTestId('day-archive-card').waitFor();
  await page.waitForTimeout(2000);

  // Check: the picked file arrives at once; until the confirmation is drawn.
  // Handed over first: a large argument of the evaluation would be a long task of the rig.
  await page.evaluate((text) => (window.__openAnswer = { status: 'opened', name: 'bench.json', text }), save.text);
  await page.waitForTimeout(300);
  const check = await page.evaluate(async () => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'ファイルから復元');
    const t0 = performance.now();
    button.click();
    while (!document.querySelector('[data-testid="restore-plan"]')) await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => requestAnimationFrame(r));
    const t1 = performance.now();
    await new Promise((r) => setTimeout(r, 50));
    return { t0, t1 };
  });
  const checkProbe = await page.evaluate(() => window.__probe);

  // Write: until the old document goes.
  const loaded = page.waitForEvent('load');
  await page.evaluate(() => {
    const button = [...document.querySelectorAll('[role="dialog"] button')].find(
      (b) => b.textContent.trim() === '復元する',
    );
    window.__mark = performance.now();
    sessionStorage.setItem('bench:click-wall', String(Date.now()));
    button.click();
  });
  await loaded;
  await page.getByText('「bench.json」から復元しました').waitFor();
  const after = await page.evaluate(() => ({
    hide: JSON.parse(sessionStorage.getItem('bench:hide')),
    clickWall: Number(sessionStorage.getItem('bench:click-wall')),
    nowWall: Date.now(),
    restoredCount: JSON.parse(localStorage.getItem('varnel:ruling-log')).length,
  }));
  const { hide } = after;
  // The floor: the two single operations a restore cannot split, on the same page and machine.
  await page.evaluate((text) => (window.__file = text), save.text);
  await page.waitForTimeout(300);
  const floor = await page.evaluate(() => {
    const file = window.__file;
    let t = performance.now();
    const parsed = JSON.parse(file);
    const parse = performance.now() - t;
    localStorage.removeItem('varnel:ruling-log');
    t = performance.now();
    localStorage.setItem('varnel:ruling-log', parsed.keys['varnel:ruling-log']);
    return { parse, setItem: performance.now() - t };
  });
  await context.close();

  const saveWorst = worst(saveProbe, save.t0, save.t1);
  const checkWorst = worst(checkProbe, check.t0, check.t1);
  const writeWorst = worst(hide.probe, hide.mark, hide.at);
  return {
    bytes: save.text.length,
    restoredCount: after.restoredCount,
    save: save.t1 - save.t0,
    check: check.t1 - check.t0,
    write: hide.at - hide.mark,
    reload: after.nowWall - after.clickWall - (hide.at - hide.mark),
    saveGap: saveWorst.gap,
    saveTask: saveWorst.task,
    checkGap: checkWorst.gap,
    checkTask: checkWorst.task,
    writeGap: writeWorst.gap,
    writeTask: writeWorst.task,
    floorParse: floor.parse,
    floorSet: floor.setItem,
  };
}

const server = await startServer();
const chrome = await launchBrowser();
try {
  const day = {
    'varnel:ruling-log': JSON.stringify(rulingLog(ENTRIES)),
    'varnel:ruling-draft': JSON.stringify({ tableNumber: '7', incident: '下書き' }),
    'varnel:break-schedule': JSON.stringify({
      namesInput: 'A\nB\nC',
      roundStart: 2,
      roundEnd: 6,
      multiBreak: false,
      schedule: [],
    }),
    'varnel:matching-url': 'https://pairing.example/event/42',
    'varnel-onboarding-completed': '1',
  };
  const results = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await run(chrome.browser, server.base, day);
    if (r.restoredCount !== ENTRIES) throw new Error(`restored ${r.restoredCount} entries, not ${ENTRIES}`);
    results.push(r);
    console.log(
      `run ${i + 1}: save ${ms(r.save)} (frame ${ms(r.saveGap)}, task ${ms(r.saveTask)}) | ` +
        `check ${ms(r.check)} (frame ${ms(r.checkGap)}, task ${ms(r.checkTask)}) | ` +
        `write ${ms(r.write)} (frame ${ms(r.writeGap)}, task ${ms(r.writeTask)}) | reload ${ms(r.reload)}`,
    );
  }
  const m = (key) => median(results.map((r) => r[key]));
  const max = (key) => Math.max(...results.map((r) => r[key]));
  console.log(`\n${ENTRIES} rulings, file of ${(results[0].bytes / 1e6).toFixed(2)} M characters, ${RUNS} runs`);
  console.log(
    `save                median ${ms(m('save'))}   longest frame ${ms(max('saveGap'))}   longest task ${ms(max('saveTask'))}`,
  );
  console.log(
    `restore: check      median ${ms(m('check'))}   longest frame ${ms(max('checkGap'))}   longest task ${ms(max('checkTask'))}`,
  );
  console.log(
    `restore: write      median ${ms(m('write'))}   longest frame ${ms(max('writeGap'))}   longest task ${ms(max('writeTask'))}`,
  );
  console.log(`restore: total      median ${ms(median(results.map((r) => r.check + r.write)))}`);
  console.log(`reload to restored  median ${ms(m('reload'))}`);
  console.log(
    `floor: JSON.parse of the file ${ms(m('floorParse'))}, setItem of the log ${ms(m('floorSet'))} (medians)`,
  );
} finally {
  await chrome.close();
  server.stop();
}
