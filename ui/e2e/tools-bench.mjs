// Benchmark (not a test): the break rota page with ten thousand names in Chromium.
//   VARNEL_SERVE=build-x/host/varnel-serve node ui/e2e/tools-bench.mjs
//   SERVES=before=/tmp/old-serve,after=build-x/host/varnel-serve node ui/e2e/tools-bench.mjs
// With SERVES, the builds take turns run by run, so a busy machine weighs on both alike.
// Prints per build the median and range of: pasting the names (input event until the count
// shows, a frame has run and the main thread is free), generating the rota (click until the
// same), typing one more line into the field, one key pressed at the end of the field with the
// rota shown (key down until the same; the median of KEYS presses), and the name buttons drawn.
import { spawn } from 'node:child_process';
import { launchBrowser, fakeBridgeScript } from './harness.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const NAMES = Number(process.env.NAMES ?? 10_000);
const KEYS = Number(process.env.KEYS ?? 5);
const serves = (process.env.SERVES ?? `current=${process.env.VARNEL_SERVE ?? 'build/host/varnel-serve'}`)
  .split(',')
  .map((pair) => pair.split('='));

async function serve(bin) {
  const child = spawn(bin, ['0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let buf = '';
    child.stdout.on('data', (d) => {
      buf += d;
      const m = buf.match(/listening on (http:\/\/127\.0\.0\.1:\d+)\//);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`${bin} exited with ${code}`)));
  });
  return { base, stop: () => child.kill('SIGTERM') };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(browser, base) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(fakeBridgeScript);
  await context.addInitScript(() => localStorage.setItem('varnel-onboarding-completed', '1'));
  const page = await context.newPage();
  await page.goto(`${base}/app?page=break-manager`);
  await page.getByTestId('break-manager-page').waitFor();
  const text = Array.from({ length: NAMES }, (_, i) => `スタッフ${i}`).join('\n');
  const r = await page.evaluate(
    async ([value, count]) => {
      const settle = async () => {
        await new Promise((res) => requestAnimationFrame(res));
        await new Promise((res) => setTimeout(res, 0));
      };
      const field = document.getElementById('names-input');
      let t0 = performance.now();
      field.value = value;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      while (document.querySelector('[data-testid=staff-count]')?.textContent !== `(${count}名)`)
        await new Promise((res) => setTimeout(res, 0));
      await settle();
      const paste = performance.now() - t0;

      const generate = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '生成');
      t0 = performance.now();
      generate.click();
      while (!document.querySelector('[data-testid=round-card]')) await new Promise((res) => setTimeout(res, 0));
      await settle();
      const generated = performance.now() - t0;
      const buttons = document.querySelectorAll('[data-testid=round-card] button').length;

      t0 = performance.now();
      field.value = `${field.value}\n追加`;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      while (document.querySelector('[data-testid=staff-count]')?.textContent !== `(${count + 1}名)`)
        await new Promise((res) => setTimeout(res, 0));
      await settle();
      const typed = performance.now() - t0;
      return { paste, generated, typed, buttons };
    },
    [text, NAMES],
  );
  // Keys as a person types them: the field edits its text in place instead of taking a new value.
  await page.locator('#names-input').focus();
  await page.keyboard.press('Control+End');
  const keys = [];
  for (let k = 0; k < KEYS; k++) {
    await page.waitForTimeout(700);
    await page.evaluate(() => {
      window.__keyMs = null;
      const field = document.getElementById('names-input');
      field.addEventListener(
        'keydown',
        () => {
          const t0 = performance.now();
          requestAnimationFrame(() => setTimeout(() => (window.__keyMs = performance.now() - t0), 0));
        },
        { once: true },
      );
    });
    await page.keyboard.press('x');
    await page.waitForFunction(() => window.__keyMs !== null, null, { timeout: 60_000 });
    keys.push(await page.evaluate(() => window.__keyMs));
  }
  r.key = median(keys);
  await context.close();
  return r;
}

const show = (xs) => `${median(xs).toFixed(0)} ms (${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)})`;

const servers = [];
for (const [name, bin] of serves) servers.push({ name, ...(await serve(bin)), results: [] });
const { browser, close } = await launchBrowser();
try {
  for (let run = 0; run < RUNS; run++) {
    for (const s of servers) s.results.push(await measure(browser, s.base));
  }
  console.log(`${NAMES} names, ${RUNS} runs each, median (min–max)`);
  for (const s of servers) {
    const col = (k) => s.results.map((r) => r[k]);
    console.log(
      `${s.name}: paste ${show(col('paste'))}; generate ${show(col('generated'))}; one more line ${show(col('typed'))}; one key ${show(col('key'))}; name buttons drawn ${col('buttons')[0]}`,
    );
  }
} finally {
  await close();
  for (const s of servers) s.stop();
}
