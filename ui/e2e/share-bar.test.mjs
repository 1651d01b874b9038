// The share bar in a real browser: the real component alone on a fixture page served by Vite's
// dev server, with a recording host bridge and the real clipboard of Chromium.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { launchBrowser, fakeBridgeScript } from './harness.mjs';

const uiDir = fileURLToPath(new URL('..', import.meta.url));
const FIXTURE = '/e2e/fixtures/share-bar.html';
// The text the fixture shows when the address carries none.
const DEFAULT_TEXT = 'R1 開始 10:30\n会場A';

const COPY = 'クリップボードにコピー';
const COPIED = 'コピーしました';
const SHARE = '共有';

// Every clipboard write also lands in the bridge's record, so the record shows what came first.
// A bridge call made while a write is still pending goes into __callsDuringWrite: the write was
// started but not waited for.
const clipboardRecorder = `(() => {
  const write = Clipboard.prototype.writeText;
  window.__callsDuringWrite = [];
  Clipboard.prototype.writeText = function (text) {
    const calls = window.__bridgeCalls;
    calls.push({ cmd: 'clipboard', args: { text } });
    const after = calls.length;
    return write.call(this, text).finally(() => {
      window.__callsDuringWrite.push(...calls.slice(after).map((c) => c.cmd));
    });
  };
})();`;

/** UTF-8 percent-encoding that leaves only A-Z a-z 0-9 - _ . ! ~ * ' ( ) as they are. */
function percentEncode(text) {
  const keep = /^[A-Za-z0-9\-_.!~*'()]$/;
  let out = '';
  for (const byte of Buffer.from(text, 'utf8')) {
    const ch = String.fromCharCode(byte);
    out += keep.test(ch) ? ch : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

// [button name, address opened for a text]
const apps = [
  ['Discordで共有', () => 'https://discord.com/app'],
  ['LINEで共有', (text) => `https://line.me/R/share?text=${percentEncode(text)}`],
  ['WhatsAppで共有', (text) => `https://web.whatsapp.com/send?text=${percentEncode(text)}`],
  ['Messengerで共有', () => 'https://www.messenger.com/'],
];

// [case, text given in the address (undefined: none), text the bar shares]
const texts = [
  ['the default text with a space, a line break and Japanese', undefined, DEFAULT_TEXT],
  ['an empty text', '', ''],
  ['a text full of query characters', 'a&text=evil #1+1=2 100% (ok)?/\r\n🃏', 'a&text=evil #1+1=2 100% (ok)?/\r\n🃏'],
];

let vite;
let base;
let chrome;
before(async () => {
  vite = await createServer({
    configFile: fileURLToPath(new URL('../vite.config.ts', import.meta.url)),
    root: uiDir,
    // Dependencies are found up front from the fixture, so no late re-optimisation reloads the page.
    optimizeDeps: { entries: [FIXTURE.slice(1)] },
    cacheDir: fileURLToPath(new URL('../node_modules/.vite-e2e', import.meta.url)),
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
    logLevel: 'warn',
    clearScreen: false,
  });
  await vite.listen();
  base = `http://127.0.0.1:${vite.httpServer.address().port}`;
  chrome = await launchBrowser();
});
after(async () => {
  await chrome?.close();
  await vite?.close();
});

/** Opens the fixture with the given text (undefined: none in the address) and waits for the bar. */
async function openBar(text, { viewport = { width: 1280, height: 800 }, clock = false } = {}) {
  const context = await chrome.browser.newContext({ viewport });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
  await context.addInitScript(fakeBridgeScript);
  await context.addInitScript(clipboardRecorder);
  const page = await context.newPage();
  const popups = [];
  context.on('page', (p) => popups.push(p.url()));
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  // A clock that moves only when the test moves it.
  const start = new Date('2026-09-06T10:00:00+09:00');
  if (clock) await page.clock.install({ time: start });

  const address = base + FIXTURE + (text === undefined ? '' : `?text=${encodeURIComponent(text)}`);
  await page.goto(address);
  await page.getByRole('button', { name: COPY }).waitFor();
  if (clock) await page.clock.pauseAt(new Date(start.getTime() + 60_000));
  const navigations = [];
  page.on('framenavigated', (f) => {
    if (f === page.mainFrame()) navigations.push(f.url());
  });
  return { context, page, address, popups, problems, navigations };
}

const calls = (page) => page.evaluate(() => window.__bridgeCalls);
const readClipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
/** Puts something else on the clipboard and forgets the write, so a later read proves a new write. */
async function fillClipboard(page) {
  await page.evaluate(async () => {
    await navigator.clipboard.writeText('(earlier clipboard content)');
    window.__bridgeCalls.length = 0;
  });
}

/** Accessible names of the bar's buttons in document order. */
const buttonNames = (page) =>
  page.getByRole('button').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));

/** Whether the page exposes a system share facility that takes a text. */
const pageCanShareText = (page) =>
  page.evaluate(() => {
    if (typeof navigator.share !== 'function') return false;
    try {
      return typeof navigator.canShare !== 'function' || navigator.canShare({ text: 'x' });
    } catch {
      return false;
    }
  });

const expectedNames = (shareShown) => [...apps.map(([name]) => name), ...(shareShown ? [SHARE] : []), COPY];

describe('app buttons copy the text, then open the app through the host opener', () => {
  for (const [textCase, given, shared] of texts) {
    for (const [name, address] of apps) {
      test(`${name} with ${textCase}`, async () => {
        const { context, page, address: pageAddress, popups, problems, navigations } = await openBar(given);
        await fillClipboard(page);

        await page.getByRole('button', { name, exact: true }).click();
        await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.cmd === 'opener.open_url'));

        assert.deepEqual(await calls(page), [
          { cmd: 'clipboard', args: { text: shared } },
          { cmd: 'opener.open_url', args: { url: address(shared) } },
        ]);
        const duringWrite = await page.evaluate(() => window.__callsDuringWrite);
        assert.deepEqual(duringWrite, [], 'the copy finished before the app opened');
        assert.equal(await readClipboard(page), shared);
        // The bar stays whole and usable, whatever the text.
        for (const n of expectedNames(await pageCanShareText(page))) {
          assert.equal(await page.getByRole('button', { name: n, exact: true }).isEnabled(), true, n);
        }
        assert.deepEqual(navigations, [], 'the page did not navigate');
        assert.equal(page.url(), pageAddress);
        assert.deepEqual(popups, [], 'no window was opened');
        assert.deepEqual(problems, []);
        await context.close();
      });
    }
  }

  test('a failing opener leaves the page where it was and the bar usable', async () => {
    const { context, page, popups, navigations } = await openBar('x y');
    const warnings = [];
    page.on('console', (m) => {
      if (m.type() === 'warning') warnings.push(m.text());
    });
    await page.evaluate(() => window.__bridgeFail.add('opener.open_url'));

    await page.getByRole('button', { name: 'LINEで共有' }).click();
    await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.cmd === 'opener.open_url'));
    await page.getByRole('button', { name: 'WhatsAppで共有' }).click();
    await page.waitForFunction(() => window.__bridgeCalls.length === 4);

    assert.deepEqual(
      (await calls(page)).map((c) => c.cmd),
      ['clipboard', 'opener.open_url', 'clipboard', 'opener.open_url'],
    );
    assert.equal(warnings.filter((w) => w.startsWith('[external-link] opener failed')).length, 2);
    assert.deepEqual(navigations, []);
    assert.deepEqual(popups, []);
    await context.close();
  });
});

describe('copy button', () => {
  for (const [textCase, given, shared] of texts) {
    test(`puts ${textCase} on the clipboard and shows the copied state for about two seconds`, async () => {
      const { context, page, problems } = await openBar(given, { clock: true });
      await fillClipboard(page);

      await page.getByRole('button', { name: COPY }).click();
      const copied = page.getByRole('button', { name: COPIED });
      await copied.waitFor();
      assert.equal(await readClipboard(page), shared);
      assert.deepEqual(await calls(page), [{ cmd: 'clipboard', args: { text: shared } }], 'nothing sent to the host');

      await page.clock.runFor(1900);
      assert.equal(await copied.count(), 1, 'still copied shortly before two seconds');
      await page.clock.runFor(200);
      await page.getByRole('button', { name: COPY }).waitFor();
      assert.equal(await copied.count(), 0);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test('takes the primary colour while copied and the secondary surface at rest', async () => {
    const { context, page } = await openBar(undefined, { clock: true });
    const colours = await page.evaluate(() => {
      const probe = document.createElement('div');
      document.body.append(probe);
      const resolve = (v) => {
        probe.style.backgroundColor = `var(${v})`;
        return getComputedStyle(probe).backgroundColor;
      };
      const out = { primary: resolve('--primary'), secondary: resolve('--secondary') };
      probe.remove();
      return out;
    });
    // Read with the pointer elsewhere (no hover colour) and once the colour change has run its course.
    const background = async (name) => {
      await page.mouse.move(1, 1);
      return page.getByRole('button', { name }).evaluate(async (el) => {
        await Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {})));
        return getComputedStyle(el).backgroundColor;
      });
    };
    assert.notEqual(colours.primary, colours.secondary);

    assert.equal(await background(COPY), colours.secondary);
    await page.getByRole('button', { name: COPY }).click();
    await page.getByRole('button', { name: COPIED }).waitFor();
    assert.equal(await background(COPIED), colours.primary);
    await page.clock.runFor(2100);
    await page.getByRole('button', { name: COPY }).waitFor();
    assert.equal(await background(COPY), colours.secondary);
    await context.close();
  });
});

describe('system share button', () => {
  test('is shown exactly when the browser offers to share a text', async () => {
    const { context, page } = await openBar(undefined);
    const offered = await pageCanShareText(page);
    assert.equal(await page.getByRole('button', { name: SHARE, exact: true }).count(), offered ? 1 : 0);
    assert.deepEqual(await buttonNames(page), expectedNames(offered));
    await context.close();
  });
});

/** The buttons' boxes grouped into lines by their top edge, each line left to right. */
async function buttonLines(page) {
  const boxes = await page.getByRole('button').evaluateAll((els) =>
    els.map((e) => {
      const r = e.getBoundingClientRect();
      return { name: e.getAttribute('aria-label'), x: r.x, y: r.y, width: r.width, height: r.height };
    }),
  );
  const lines = [];
  for (const box of [...boxes].sort((a, b) => a.y - b.y || a.x - b.x)) {
    const line = lines.find((l) => Math.abs(l[0].y - box.y) < 1);
    if (line) line.push(box);
    else lines.push([box]);
  }
  return lines;
}

describe('layout', () => {
  // [viewport width, most buttons on one line]
  const widths = [
    [1280, Infinity],
    [640, Infinity],
    [600, 3],
  ];
  for (const [width, perLine] of widths) {
    test(`${width} px wide: 48 px buttons, 12 px apart, centred lines of at most ${perLine}`, async () => {
      const { context, page } = await openBar(undefined, { viewport: { width, height: 600 } });
      const names = expectedNames(await pageCanShareText(page));
      const lines = await buttonLines(page);
      const centre = await page.locator('#bar').evaluate((el) => {
        const r = el.getBoundingClientRect();
        const s = getComputedStyle(el);
        return r.x + parseFloat(s.paddingLeft) + (r.width - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight)) / 2;
      });

      const expectedLines = [];
      for (let i = 0; i < names.length; i += Math.min(perLine, names.length)) {
        expectedLines.push(names.slice(i, i + Math.min(perLine, names.length)));
      }
      assert.deepEqual(
        lines.map((l) => l.map((b) => b.name)),
        expectedLines,
        'reading order, line by line',
      );
      for (const [i, line] of lines.entries()) {
        for (const b of line) assert.deepEqual([b.width, b.height], [48, 48], b.name);
        for (let j = 1; j < line.length; j++) {
          const gap = line[j].x - (line[j - 1].x + line[j - 1].width);
          assert.ok(Math.abs(gap - 12) < 0.5, `gap before ${line[j].name}: ${gap}`);
        }
        const lineCentre = (line[0].x + line.at(-1).x + 48) / 2;
        assert.ok(Math.abs(lineCentre - centre) <= 1, `line ${i + 1} centred (${lineCentre} vs ${centre})`);
        if (i > 0) {
          const space = line[0].y - (lines[i - 1][0].y + 48);
          assert.ok(Math.abs(space - 12) < 0.5, `space above line ${i + 1}: ${space}`);
        }
      }
      await context.close();
    });
  }
});

const shotDir = fileURLToPath(new URL('../../.artifacts/e2e/', import.meta.url));

test(
  'screenshots of the bar for review',
  { skip: process.env.SCREENSHOTS !== '1' && 'SCREENSHOTS=1 not set' },
  async () => {
    mkdirSync(shotDir, { recursive: true });
    for (const width of [1280, 600]) {
      const { context, page } = await openBar(undefined, { viewport: { width, height: 400 } });
      await page.evaluate(() => document.fonts.ready);
      const lines = await buttonLines(page);
      const all = lines.flat();
      const left = Math.min(...all.map((b) => b.x));
      const top = Math.min(...all.map((b) => b.y));
      const right = Math.max(...all.map((b) => b.x + b.width));
      const bottom = Math.max(...all.map((b) => b.y + b.height));
      const pad = 16;
      await page.screenshot({
        path: `${shotDir}share-bar-${width}.png`,
        clip: { x: left - pad, y: top - pad, width: right - left + 2 * pad, height: bottom - top + 2 * pad },
      });
      await context.close();
    }
  },
);
