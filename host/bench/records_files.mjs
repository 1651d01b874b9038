// Exporting and restoring a big ruling log in the real program: from the click to the file written
// (the CSV export) or to the restored day drawn (the day archive), and the longest gap between the
// page's animation frames meanwhile. The system dialogs are answered at once by the stand-in portal.
// Run: VARNEL_BUILD=<build dir> node host/bench/records_files.mjs. Prints a report; passes nothing.
//   ENTRIES (5000), RUNS (5).
import { spawn } from 'node:child_process';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session, build, waitFor } from '../tests/realhost/harness.mjs';

const ENTRIES = Number(process.env.ENTRIES ?? 5000);
const RUNS = Number(process.env.RUNS ?? 5);

// Entries of the size staff write at a table. The web view keeps about 5 MB per origin for local
// storage, so the log must fit there with the rest of the day.
function rulingLog(count) {
  const at = Date.parse('2026-12-16T10:00:00+09:00');
  return Array.from({ length: count }, (_, i) => {
    const round = String((i % 9) + 1);
    const table = String((i % 120) + 1);
    const draft = {
      mode: i % 4 ? 'ruling' : 'memo',
      roundType: 'round',
      round,
      tableNumber: table,
      extension: '3',
      hasExtension: i % 5 === 0,
      players: [
        { name: `選手${i}`, penalty: i % 2 ? '警告' : '', note: '' },
        { name: `相手${i}`, penalty: '', note: '' },
      ],
      classification: '手順上の誤り',
      customClassification: '',
      incident: 'ドローを1枚多く引いた。',
      remedy: '山札に戻して切り直した。',
      memoText: i % 4 ? '' : '観察のみ。',
    };
    return {
      id: `${String(i).padStart(8, '0')}-0000-4000-8000-000000000000`,
      type: draft.mode,
      matchType: `R${round}`,
      timestamp: at + i * 20_000,
      text: `R${round}｜卓番: ${table}\n\n選手${i}選手 警告\n\n事象：${draft.incident}\n\n修復：${draft.remedy}`,
      tableNumber: table,
      draft,
    };
  });
}

// In the page: clicks a button by its text, notes every animation frame, and answers the time
// from the click until `done()` holds, with the longest frame gap in that stretch.
const pageTools = `
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const until = (check, what = 'the page') => new Promise((resolve, reject) => {
    const limit = Date.now() + 20000;
    const t = setInterval(() => {
      const v = check();
      if (v) { clearInterval(t); resolve(v); }
      else if (Date.now() > limit) {
        clearInterval(t);
        reject(new Error('waited 20 s for ' + what + ': ' + document.querySelector('main')?.innerText.slice(0, 300)));
      }
    }, 5);
  });
  const frames = [];
  const tick = (t) => { frames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const timed = async (text, done) => {
    await until(() => button(text) && !button(text).disabled);
    await new Promise((r) => setTimeout(r, 300));
    const start = performance.now();
    button(text).click();
    await until(done);
    const end = performance.now();
    const inside = [start, ...frames.filter((f) => f > start && f < end), end];
    const gaps = inside.slice(1).map((f, i) => f - inside[i]);
    return { ms: end - start, longestFrame: Math.max(...gaps) };
  };`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const s = await new Session().start();
try {
  const portal = spawn(join(build, 'host', 'fake-portal'), [], { stdio: ['pipe', 'pipe', 'inherit'], env: s.env() });
  s.procs.push(portal);
  let portalOut = '';
  portal.stdout.on('data', (d) => (portalOut += d));
  await waitFor(() => portalOut.includes('ready'), 'the stand-in portal');
  // Every dialog is answered with the same file: the export's, or the archive to restore.
  let answer = null;
  let answered = 0;
  const answering = setInterval(() => {
    const asked = portalOut.split('\n').filter((l) => l.startsWith('save ') || l === 'open').length;
    if (asked > answered && answer) {
      answered = asked;
      portal.stdin.write(`accept ${answer}\n`);
    }
  }, 5);

  const log = JSON.stringify(rulingLog(ENTRIES));
  const init = s.file('bench-init.js');
  writeFileSync(
    init,
    `if (window === window.top && !localStorage.getItem('bench-seeded')) {
       localStorage.setItem('varnel-onboarding-completed', '1');
       localStorage.setItem('varnel:ruling-log', ${JSON.stringify(log)});
       localStorage.setItem('bench-seeded', '1');
     }`,
  );
  const env = { GTK_USE_PORTAL: '1', VARNEL_TEST_INIT: init };
  console.log(`${ENTRIES} rulings: ${(log.length / 1e6).toFixed(2)} M characters stored`);

  // Export: the whole log as CSV, from the click to the file on disk.
  const csv = s.file('rulings.csv');
  answer = csv;
  const exports = [];
  for (let run = 0; run < RUNS; run++) {
    const app = s.launch(
      `${pageTools}
       document.querySelector('[data-testid="sidebar"] button[data-page="ruling-report"]').click();
       return await timed('CSVに書き出す', () => document.querySelector('[data-testid="ruling-export-status"]')?.textContent.includes('保存'));`,
      env,
    );
    exports.push(await app.evalResult());
    await app.stop();
  }
  const rows = readFileSync(csv, 'utf8').split('\r\n').length;
  console.log(`export: ${statSync(csv).size} bytes, ${rows} lines`);

  // The day archive of that log, saved from the settings page, then restored over a changed day.
  const day = s.file('day.json');
  answer = day;
  const saved = s.launch(
    `${pageTools}
     document.querySelector('[data-testid="sidebar"] button[aria-label="設定"]').click();
     return await timed('ファイルに保存', () => document.querySelector('[data-testid="day-archive-status"]')?.textContent.includes('保存しました'));`,
    env,
  );
  const archive = await saved.evalResult();
  await saved.stop();
  // The restore ends in a reload: the old page notes its frames until it goes, the new one (this
  // init script, at its start) reports once the restored day is drawn, on the console.
  const reporter = s.file('bench-report.js');
  writeFileSync(
    reporter,
    readFileSync(init, 'utf8') +
      `
     const started = Number(sessionStorage.getItem('bench-start'));
     if (window === window.top && started) {
       sessionStorage.removeItem('bench-start');
       const old = JSON.parse(sessionStorage.getItem('bench-old') ?? '{}');
       const frames = [];
       const tick = (t) => { frames.push(t); requestAnimationFrame(tick); };
       requestAnimationFrame(tick);
       const t = setInterval(() => {
         if (!document.body?.textContent.includes('から復元しました')) return;
         clearInterval(t);
         const gaps = frames.slice(1).map((f, i) => f - frames[i]);
         console.log('[bench-restore] ' + JSON.stringify({
           write: old.end - started, oldPageLongestFrame: old.longestFrame,
           drawn: Date.now() - started, newPageLongestFrame: Math.max(0, ...gaps) }));
       }, 5);
     }`,
  );
  const restoreEnv = { ...env, VARNEL_TEST_INIT: reporter };
  const checks = [];
  const restores = [];
  for (let run = 0; run < RUNS; run++) {
    const app = s.launch(
      `${pageTools}
       localStorage.setItem('varnel:ruling-log', '[]');
       document.querySelector('[data-testid="sidebar"] button[aria-label="設定"]').click();
       const check = await timed('ファイルから復元', () => button('復元する'));
       await new Promise((r) => setTimeout(r, 300));
       const started = Date.now();
       const from = performance.now();
       sessionStorage.setItem('bench-start', String(started));
       addEventListener('pagehide', () => {
         const inside = [from, ...frames.filter((f) => f > from), performance.now()];
         const gaps = inside.slice(1).map((f, i) => f - inside[i]);
         sessionStorage.setItem('bench-old', JSON.stringify({ end: Date.now(), longestFrame: Math.max(...gaps) }));
       });
       button('復元する').click();
       return check;`,
      restoreEnv,
    );
    checks.push(await app.evalResult());
    // The console goes to the program's standard error.
    const line = await waitFor(() => app.err.find((l) => l.includes('[bench-restore] ')), 'the restored day', 60000);
    const crashes = app.out.filter((l) => l.startsWith('[web-process]'));
    if (crashes.length) console.log('web process:', crashes);
    restores.push(JSON.parse(line.slice(line.indexOf('[bench-restore] ') + 16)));
    await app.stop();
  }
  clearInterval(answering);
  const report = (name, runs, ms, frame) =>
    console.log(
      `${name}: median ${median(runs.map(ms)).toFixed(0)} ms (${runs.map((r) => ms(r).toFixed(0)).join(', ')}),` +
        ` longest frame ${Math.max(...runs.map(frame)).toFixed(0)} ms`,
    );
  report(
    'export to CSV, click to file written',
    exports,
    (r) => r.ms,
    (r) => r.longestFrame,
  );
  report(
    'day archive saved',
    [archive],
    (r) => r.ms,
    (r) => r.longestFrame,
  );
  report(
    'restore: file read and checked, confirmation drawn',
    checks,
    (r) => r.ms,
    (r) => r.longestFrame,
  );
  report(
    'restore: confirmed to every key written',
    restores,
    (r) => r.write,
    (r) => r.oldPageLongestFrame,
  );
  report(
    'restore: confirmed to the restored day drawn (after the reload)',
    restores,
    (r) => r.drawn,
    (r) => r.newPageLongestFrame,
  );
} finally {
  await s.close();
}
