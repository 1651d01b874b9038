// The staff tools in a real browser: break rota, pairing-sheet link with a camera scan from
// Chromium's fake camera, and card search frames. Optional review screenshots with TOOLS_SHOTS=dir.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import QRCode from 'qrcode';
import { startServer, fakeBridgeScript } from './harness.mjs';

const CARD_HOST = 'www.pokemon-card.com';
const shots = process.env.TOOLS_SHOTS;
const wide = { width: 1280, height: 800 };
const narrow = { width: 600, height: 800 };

/** A short grey-scale video (Y4M) of one QR code on white, for Chromium's fake camera. */
function qrVideo(dir, name, text, { draw = true } = {}) {
  const W = 640;
  const H = 480;
  const qr = QRCode.create(text, { errorCorrectionLevel: 'M' });
  const size = qr.modules.size;
  const scale = Math.max(2, Math.floor(300 / (size + 8)));
  const side = size * scale;
  const x0 = Math.floor((W - side) / 2);
  const y0 = Math.floor((H - side) / 2);
  const y = Buffer.alloc(W * H, 235);
  for (let r = 0; r < (draw ? size : 0); r++)
    for (let c = 0; c < size; c++)
      if (qr.modules.get(r, c))
        for (let dy = 0; dy < scale; dy++)
          y.fill(16, (y0 + r * scale + dy) * W + x0 + c * scale, (y0 + r * scale + dy) * W + x0 + (c + 1) * scale);
  const chroma = Buffer.alloc((W / 2) * (H / 2) * 2, 128);
  const frames = [];
  for (let i = 0; i < 10; i++) frames.push(Buffer.from('FRAME\n'), y, chroma);
  const file = join(dir, name);
  writeFileSync(file, Buffer.concat([Buffer.from(`YUV4MPEG2 W${W} H${H} F10:1 Ip A1:1 C420jpeg\n`), ...frames]));
  return file;
}

const work = mkdtempSync(join(tmpdir(), 'varnel-tools-'));
const videos = {
  https: qrVideo(work, 'https.y4m', 'https://pairings.example/event/42?round=3'),
  text: qrVideo(work, 'text.y4m', 'テーブル12 プレイヤーA'),
  blank: qrVideo(work, 'blank.y4m', 'x', { draw: false }),
  // 3 000 characters: a version-40 code, the densest there is.
  big: qrVideo(work, 'big.y4m', 'TABLE 12 PLAYER A '.repeat(167).slice(0, 3000)),
};

let server;
const browsers = {};

async function browserFor(kind) {
  if (browsers[kind]) return browsers[kind];
  const args = [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (kind !== 'plain')
    args.push('--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${videos[kind]}`);
  browsers[kind] = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args,
  });
  return browsers[kind];
}

before(async () => {
  server = await startServer();
});
after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  server?.stop();
});

/** A page of the application with the fake bridge; the card site never leaves this machine. */
const standInSite = (route) =>
  route.fulfill({
    contentType: 'text/html; charset=utf-8',
    body: '<!doctype html><meta charset="utf-8"><body style="font:14px sans-serif;padding:16px">Stand-in for the card site</body>',
  });

async function openTool(
  pageId,
  {
    kind = 'plain',
    viewport = wide,
    colorScheme = 'light',
    camera = false,
    storage = {},
    cardSite = standInSite,
    beforeOpen,
  } = {},
) {
  const browser = await browserFor(kind);
  const context = await browser.newContext({ viewport, colorScheme });
  await context.route(`https://${CARD_HOST}/**`, (route) => cardSite(route));
  if (camera) await context.grantPermissions(['camera'], { origin: server.base });
  await context.addInitScript(fakeBridgeScript);
  await context.addInitScript(
    ({ items, origin }) => {
      // Only the application page; the card site's frames get nothing.
      if (location.origin !== origin || sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('varnel-onboarding-completed', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    },
    { items: storage, origin: server.base },
  );
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await beforeOpen?.(page);
  // Frames that never answer would hold the page's load event.
  await page.goto(`${server.base}/app?page=${pageId}`, {
    waitUntil: cardSite === standInSite ? 'load' : 'domcontentloaded',
  });
  return { context, page, problems };
}

const bridgeCalls = (page) => page.evaluate(() => window.__bridgeCalls);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

async function shot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

/** The text the LINE button hands to the opener: what the share bar shares. */
async function sharedText(page) {
  const before = (await bridgeCalls(page)).length;
  await page.getByRole('button', { name: 'LINEで共有' }).click();
  await page.waitForFunction(
    (n) =>
      window.__bridgeCalls.filter((c) => c.cmd === 'opener.open_url').length > 0 && window.__bridgeCalls.length > n,
    before,
  );
  const calls = (await bridgeCalls(page)).filter((c) => c.cmd === 'opener.open_url');
  return new URL(calls.at(-1).args.url).searchParams.get('text');
}

test('break rota: generate, swap, reload, narrow and widen the range', async () => {
  const { context, page, problems } = await openTool('break-manager');
  await shot(page, 'break-empty-wide-light');
  await page.locator('#names-input').fill('佐藤\n鈴木\n高橋');
  await page.getByRole('button', { name: '生成', exact: true }).click();
  const cards = page.getByTestId('round-card');
  await assert.doesNotReject(cards.first().waitFor());
  assert.equal(await cards.count(), 5);
  const namesIn = async (round) =>
    page.locator(`[data-testid=round-card][data-round="${round}"] button`).allTextContents();
  const firstRounds = [await namesIn(2), await namesIn(3), await namesIn(4)].map((n) => n.map((s) => s.trim()));
  assert.deepEqual(
    firstRounds.map((n) => n.length),
    [1, 1, 1],
  );
  const [a, b] = [firstRounds[0][0], firstRounds[2][0]];

  const cardTops = () => cards.evaluateAll((els) => els.map((el) => el.getBoundingClientRect().top));
  // The cards slide in when generated: measure once they have settled.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  const topsBefore = await cardTops();
  await page.getByRole('button', { name: `${a}を選択` }).click();
  await assert.doesNotReject(page.getByText('を選択中 — 入れ替える相手をタップしてください').waitFor());
  assert.deepEqual(await cardTops(), topsBefore, 'the banner moves no card, so the second tap lands where aimed');
  await page.getByRole('button', { name: `${b}を選択` }).click();
  assert.deepEqual(
    (await namesIn(2)).map((s) => s.trim()),
    [b],
  );
  assert.deepEqual(
    (await namesIn(4)).map((s) => s.trim()),
    [a],
  );

  await page.reload();
  await page.getByTestId('round-card').first().waitFor();
  assert.deepEqual(
    (await namesIn(2)).map((s) => s.trim()),
    [b],
  );
  assert.deepEqual(
    (await namesIn(4)).map((s) => s.trim()),
    [a],
  );
  assert.equal(await page.locator('#names-input').inputValue(), '佐藤\n鈴木\n高橋');
  await shot(page, 'break-rota-wide-light');

  // Narrow the range to R2-R3: R4's entry leaves the view and the share text, and comes back.
  await page.getByLabel('終了ラウンド').fill('3');
  assert.equal(await cards.count(), 2);
  assert.equal(await page.getByRole('button', { name: `${a}を選択` }).count(), 0);
  assert.equal(await sharedText(page), `休憩スケジュール\nR2 - ${b}\nR3 - ${firstRounds[1][0]}`);
  await page.getByLabel('終了ラウンド').fill('6');
  assert.equal(await cards.count(), 5);
  assert.equal(await sharedText(page), `休憩スケジュール\nR2 - ${b}\nR3 - ${firstRounds[1][0]}\nR4 - ${a}`);
  assert.deepEqual(JSON.parse(await stored(page, 'varnel:break-schedule')).roundEnd, 6);
  assert.deepEqual(problems, []);
  await context.close();
});

test('break rota: names typed just before a reload are kept with the rota', async () => {
  const { context, page, problems } = await openTool('break-manager');
  const field = page.locator('#names-input');
  await field.fill('佐藤\n鈴木\n高橋');
  await page.getByRole('button', { name: '生成', exact: true }).click();
  await page.getByTestId('round-card').first().waitFor();
  await field.press('Control+End');
  await field.pressSequentially('\n伊藤');
  // At once, before typing pauses long enough for the write.
  await page.reload();
  await page.getByTestId('round-card').first().waitFor();
  assert.equal(await page.locator('#names-input').inputValue(), '佐藤\n鈴木\n高橋\n伊藤');
  assert.equal(JSON.parse(await stored(page, 'varnel:break-schedule')).schedule.length, 3);
  assert.deepEqual(problems, []);
  await context.close();
});

test('break rota: ten thousand names stay responsive', async () => {
  const { context, page, problems } = await openTool('break-manager');
  const text = Array.from({ length: 10_000 }, (_, i) => `スタッフ${i}`).join('\n');
  // Pasted in one go, as a user would paste a list.
  const typed = Date.now();
  await page.locator('#names-input').evaluate((field, value) => {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
  await page.getByText('(10000名)').waitFor({ timeout: 60_000 });
  const parsed = Date.now() - typed;
  const pressed = Date.now();
  await page.getByRole('button', { name: '生成', exact: true }).click({ timeout: 60_000 });
  const last = page.locator('[data-testid=round-card][data-round="6"] button');
  await last.first().waitFor({ timeout: 60_000 });
  const generated = Date.now() - pressed;
  console.log(`# 10000 names: fill+parse ${parsed} ms, generate+draw ${generated} ms`);
  assert.equal(JSON.parse(await stored(page, 'varnel:break-schedule')).schedule.length, 10_000);
  // Each card starts with a share of its names and draws more as its end is scrolled to.
  const drawn = await page.locator('[data-testid=round-card] button').count();
  assert.ok(drawn <= 500, `${drawn} name buttons drawn at first`);
  const first = await last.count();
  await last.last().scrollIntoViewIfNeeded();
  await page.waitForFunction(
    (n) => document.querySelectorAll('[data-testid=round-card][data-round="6"] button').length > n,
    first,
  );
  assert.deepEqual(problems, []);
  await context.close();
});

test('pairing link typed and opened through the host opener', async () => {
  const { context, page, problems } = await openTool('matching');
  await shot(page, 'matching-input-wide-light');
  const field = page.getByPlaceholder('URLを入力...');
  // Not an address at all, through the button: the page's own message, not the browser's check.
  await field.fill('pairings.example');
  await page.getByRole('button', { name: '読み込み' }).click();
  await assert.doesNotReject(page.getByText('https:// で始まる有効なURLを入力してください。').waitFor());
  await field.fill('http://pairings.example/');
  await field.press('Enter');
  await assert.doesNotReject(page.getByText('https:// で始まる有効なURLを入力してください。').waitFor());
  assert.equal(await stored(page, 'varnel:matching-url'), null);
  await shot(page, 'matching-input-error-wide-light');
  await field.fill(' https://pairings.example/r1 ');
  await page.getByRole('button', { name: '読み込み' }).click();
  await page.getByRole('button', { name: '対戦表を開く' }).click();
  await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.cmd === 'opener.open_url'));
  const calls = (await bridgeCalls(page)).filter((c) => c.cmd === 'opener.open_url');
  assert.deepEqual(
    calls.map((c) => c.args.url),
    ['https://pairings.example/r1'],
  );
  assert.equal(await stored(page, 'varnel:matching-url'), 'https://pairings.example/r1');
  assert.equal(await sharedText(page), '本日のマッチング表：https://pairings.example/r1');
  await shot(page, 'matching-ready-wide-light');
  assert.deepEqual(problems, []);
  await context.close();
});

test('QR scan of an https address saves it; the reader is loaded only then', async () => {
  const { context, page, problems } = await openTool('matching', { kind: 'https', camera: true });
  const loaded = [];
  page.on('request', (r) => loaded.push(r.url()));
  assert.equal(
    loaded.some((u) => u.includes('qr-reader')),
    false,
  );
  const pressed = Date.now();
  await page.getByRole('button', { name: 'QRスキャン' }).click();
  await page.getByTestId('saved-url').waitFor({ timeout: 15_000 });
  console.log(`# QR button to decoded address: ${Date.now() - pressed} ms`);
  assert.equal(await page.getByTestId('saved-url').textContent(), 'https://pairings.example/event/42?round=3');
  assert.equal(await stored(page, 'varnel:matching-url'), 'https://pairings.example/event/42?round=3');
  assert.ok(
    loaded.some((u) => u.includes('qr-reader')),
    'reader chunk loaded on the first scan',
  );
  // The camera is given back once the code is read.
  assert.equal(await page.locator('video').count(), 0);
  assert.deepEqual(problems, []);
  await context.close();
});

test('QR scan of plain text keeps the old address and shows the address error', async () => {
  const { context, page, problems } = await openTool('matching', {
    kind: 'text',
    camera: true,
    storage: { 'varnel:matching-url': 'https://old.example/' },
  });
  await page.getByRole('button', { name: 'QRスキャン' }).click();
  // The code may be read before the picture could be looked at: wait for the outcome only.
  await assert.doesNotReject(
    page.getByText('https:// で始まる有効なURLを入力してください。').waitFor({ timeout: 15_000 }),
  );
  assert.equal(await page.getByTestId('saved-url').textContent(), 'https://old.example/');
  assert.equal(await stored(page, 'varnel:matching-url'), 'https://old.example/');
  assert.deepEqual(problems, []);
  await context.close();
});

test('QR code of 3 000 characters of text: the address error, the old address kept, the page answering', async () => {
  const { context, page, problems } = await openTool('matching', {
    kind: 'big',
    camera: true,
    storage: { 'varnel:matching-url': 'https://old.example/' },
  });
  await page.getByRole('button', { name: 'QRスキャン' }).click();
  // Whether or not a code this dense is read from the picture, the page must keep answering.
  const outcome = await page.evaluate(async () => {
    const t0 = performance.now();
    let longest = 0;
    let last = performance.now();
    while (performance.now() - t0 < 8000) {
      await new Promise((r) => setTimeout(r, 20));
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (document.body.innerText.includes('https:// で始まる有効なURLを入力してください。'))
        return { read: true, longest, ms: now - t0 };
    }
    return { read: false, longest, ms: performance.now() - t0 };
  });
  console.log(
    `# 3 000-character QR code: read ${outcome.read} after ${Math.round(outcome.ms)} ms; longest stall ${Math.round(outcome.longest)} ms`,
  );
  assert.equal(await stored(page, 'varnel:matching-url'), 'https://old.example/');
  if (!outcome.read) await page.getByRole('button', { name: 'キャンセル' }).click();
  assert.equal(await page.getByTestId('saved-url').textContent(), 'https://old.example/');
  assert.deepEqual(problems, []);
  await context.close();
});

test('an address longer than the host opens is refused at once; one at the limit is taken, shown and opened', async () => {
  const { context, page, problems } = await openTool('matching');
  const field = page.getByPlaceholder('URLを入力...');
  await field.fill(`https://pairings.example/r1?q=${'a'.repeat(100_000)}`);
  let t0 = Date.now();
  await page.getByRole('button', { name: '読み込み' }).click();
  await page.getByRole('alert').filter({ hasText: 'URLが長すぎて開けません。短いURLを入力してください。' }).waitFor();
  console.log(`# 100 KB address: load to message ${Date.now() - t0} ms`);
  assert.equal(await stored(page, 'varnel:matching-url'), null);
  await shot(page, 'matching-too-long-wide-light');

  // 32 KiB in UTF-8, the most the host hands to the browser.
  const head = 'https://pairings.example/r1?q=';
  const url = head + 'a'.repeat(32 * 1024 - head.length);
  await field.fill(url);
  t0 = Date.now();
  await page.getByRole('button', { name: '読み込み' }).click();
  await page.getByTestId('saved-url').waitFor();
  console.log(`# 32 KiB address: load to shown ${Date.now() - t0} ms`);
  assert.equal(await page.getByTestId('saved-url').textContent(), url);
  assert.equal(await stored(page, 'varnel:matching-url'), url);
  // Drawn within the page's width, not as one line 32 KiB long.
  const box = await page.getByTestId('saved-url').boundingBox();
  assert.ok(box.width <= 1280, `shown ${box.width} px wide`);
  await page.getByRole('button', { name: '対戦表を開く' }).click();
  await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.cmd === 'opener.open_url'));
  const calls = (await bridgeCalls(page)).filter((c) => c.cmd === 'opener.open_url');
  assert.deepEqual(
    calls.map((c) => c.args.url.length),
    [url.length],
  );
  assert.deepEqual(problems, []);
  await context.close();
});

test('an address the host does not open: the page says so and keeps it', async () => {
  const { context, page, problems } = await openTool('matching', {
    storage: { 'varnel:matching-url': 'https://pairings.example/r1' },
  });
  await page.evaluate(() => window.__bridgeFail.add('opener.open_url'));
  await page.getByRole('button', { name: '対戦表を開く' }).click();
  const alert = page.getByRole('alert');
  await alert.waitFor();
  assert.equal(
    (await alert.textContent()).trim(),
    'リンクを開けませんでした。既定のブラウザの設定を確認してください。',
  );
  assert.equal(await page.getByTestId('saved-url').textContent(), 'https://pairings.example/r1');
  await shot(page, 'matching-open-error-wide-light');
  // The next try that works takes the message away.
  await page.evaluate(() => window.__bridgeFail.delete('opener.open_url'));
  await page.getByRole('button', { name: '対戦表を開く' }).click();
  await alert.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
  await context.close();
});

test('cancel and leaving the page give the camera back', async () => {
  // A picture without a code, so the camera stays open until the test closes it.
  const { context, page } = await openTool('matching', { kind: 'blank', camera: true });
  const liveTracks = () => page.evaluate(() => window.__liveTracks?.filter((t) => t.readyState === 'live').length ?? 0);
  await page.evaluate(() => {
    window.__liveTracks = [];
    const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (c) => {
      const stream = await original(c);
      window.__liveTracks.push(...stream.getTracks());
      return stream;
    };
  });
  await page.getByRole('button', { name: 'QRスキャン' }).click();
  // Cancel at once, while the camera is still starting.
  await page.getByRole('button', { name: 'キャンセル' }).click();
  await page.waitForTimeout(1500);
  assert.equal(await liveTracks(), 0);
  assert.equal(await page.locator('video').count(), 0);

  await page.getByRole('button', { name: 'QRスキャン' }).click();
  await page.locator('#qr-reader video').waitFor();
  assert.equal(await liveTracks(), 1);
  await page
    .getByRole('navigation', { name: 'メインメニュー' })
    .getByRole('button', { name: '休憩管理', exact: true })
    .click();
  await page.waitForTimeout(500);
  assert.equal(await liveTracks(), 0);
  await context.close();
});

test('denied camera shows the camera message and the field keeps working', async () => {
  const { context, page, problems } = await openTool('matching', { kind: 'https', camera: false });
  await page.getByRole('button', { name: 'QRスキャン' }).click();
  await assert.doesNotReject(
    page.getByText('カメラにアクセスできませんでした。カメラの権限を確認してください。').waitFor({ timeout: 15_000 }),
  );
  await page.getByPlaceholder('URLを入力...').fill('https://pairings.example/');
  await page.getByPlaceholder('URLを入力...').press('Enter');
  await page.getByTestId('saved-url').waitFor();
  assert.deepEqual(problems, []);
  await context.close();
});

test('card search frames in wide and narrow windows', async () => {
  const keyword = 'リザードン ex & #1';
  const enc = encodeURIComponent(keyword);
  const cardSrc = `https://${CARD_HOST}/card-search/index.php?keyword=${enc}&se_ta=&regulation_sidebar_form=XY&pg=&illust=&sm_and_keyword=true#SearchResultListArea`;
  const faqSrc = `https://${CARD_HOST}/rules/faq/search.php?freeword=${enc}&regulation_faq_main_item1=XY#:~:text=検索条件`;

  const { context, page, problems } = await openTool('card-search');
  await shot(page, 'card-search-empty-wide-light');
  await page.getByPlaceholder('カード名やテキストで検索...').fill(keyword);
  await page.getByPlaceholder('カード名やテキストで検索...').press('Enter');
  const srcs = () => page.locator('iframe').evaluateAll((fs) => fs.map((f) => [f.title, f.getAttribute('src')]));
  assert.deepEqual(await srcs(), [
    ['カード検索', cardSrc],
    ['Q&A検索', faqSrc],
  ]);
  await shot(page, 'card-search-keyword-wide-light');

  // Narrow: one frame for the active tab; the keyword and tab survive the resize.
  await page.setViewportSize(narrow);
  await page.getByRole('tab', { name: 'Q&A検索' }).click();
  assert.deepEqual(await srcs(), [['Q&A検索', faqSrc]]);
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await srcs(), [['カード検索', cardSrc]]);
  assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'カード検索');
  await page.getByRole('tab', { name: 'Q&A検索' }).click();
  await page.reload();
  await page.locator('iframe').waitFor({ state: 'attached' });
  assert.deepEqual(await srcs(), [['Q&A検索', faqSrc]]);
  assert.deepEqual(JSON.parse(await stored(page, 'tolvin:card-search-state')), { keyword, activeTab: 'faq' });
  assert.deepEqual(problems, []);
  await context.close();
});

test('card search without the site: each pane says so, retries, and hands the search to the browser', async () => {
  const keyword = 'ピカチュウ';
  const enc = encodeURIComponent(keyword);
  const cardSrc = `https://${CARD_HOST}/card-search/index.php?keyword=${enc}&se_ta=&regulation_sidebar_form=XY&pg=&illust=&sm_and_keyword=true#SearchResultListArea`;
  const faqSrc = `https://${CARD_HOST}/rules/faq/search.php?freeword=${enc}&regulation_faq_main_item1=XY#:~:text=検索条件`;
  // The site answers nothing until told to: held requests stand for a network that never replies.
  let answering = false;
  const held = [];
  const { context, page, problems } = await openTool('card-search', {
    cardSite: (route) => (answering ? standInSite(route) : held.push(route)),
    // The page's own clock, so the time-out passes at once.
    beforeOpen: (p) => p.clock.install(),
  });
  const pane = (tab) => page.locator(`[data-testid="search-pane"][data-tab="${tab}"]`);
  const statuses = () => page.getByTestId('search-pane').evaluateAll((ps) => ps.map((p) => p.dataset.status));
  const field = page.getByPlaceholder('カード名やテキストで検索...');
  await field.fill(keyword);
  await field.press('Enter');

  assert.deepEqual(await statuses(), ['loading', 'loading']);
  assert.match(await pane('card-search').getByRole('status').innerText(), /カード検索を読み込み中/);
  assert.match(await pane('faq').getByRole('status').innerText(), /Q&A検索を読み込み中/);
  // A page switch while the frames are pending, and back: nothing breaks.
  await page.getByRole('navigation', { name: 'メインメニュー' }).getByRole('button', { name: '休憩管理' }).click();
  await page.getByRole('navigation', { name: 'メインメニュー' }).getByRole('button', { name: 'カード検索' }).click();
  await page.getByTestId('search-pane').first().waitFor();
  await page.waitForFunction((n) => n > 0, held.length);

  await page.clock.fastForward(25_000);
  await page.getByRole('alert').nth(1).waitFor();
  assert.deepEqual(await statuses(), ['timeout', 'timeout']);
  assert.match(await pane('faq').getByRole('alert').innerText(), /Q&A検索を表示できません/);
  await shot(page, 'card-search-timeout-wide-light');

  // The browser gets exactly this pane's search, through the host's opener.
  await page.evaluate(() => (window.__bridgeCalls.length = 0));
  await pane('faq').getByRole('button', { name: 'ブラウザで開く' }).click();
  await page.waitForFunction(() => window.__bridgeCalls.length > 0);
  assert.deepEqual(await bridgeCalls(page), [{ cmd: 'opener.open_url', args: { url: faqSrc } }]);

  // Retry pressed again and again leaves one frame per pane, loading afresh. Once the site
  // answers, the retried card frame and the Q&A frame's late first answer both replace the message.
  const retryCard = pane('card-search').getByRole('button', { name: '再読み込み' });
  for (let i = 0; i < 5; i++) {
    await retryCard.click();
    await page.clock.fastForward(25_000);
  }
  assert.equal(await page.locator('iframe').count(), 2);
  assert.deepEqual(await statuses(), ['timeout', 'timeout']);
  answering = true;
  for (const route of held.splice(0)) await standInSite(route).catch(() => {});
  await page.waitForFunction(() =>
    [...document.querySelectorAll('[data-testid="search-pane"]')].every((p) => p.dataset.status === 'loaded'),
  );
  assert.equal(await page.getByRole('alert').count(), 0);
  assert.deepEqual(await page.locator('iframe').evaluateAll((fs) => fs.map((f) => f.getAttribute('src'))), [
    cardSrc,
    faqSrc,
  ]);

  // Without a network the panes say so at once, and load again by themselves when it returns.
  await context.setOffline(true);
  await field.fill('リザードン');
  await field.press('Enter');
  assert.deepEqual(await statuses(), ['offline', 'offline']);
  assert.match(await pane('card-search').getByRole('alert').innerText(), /インターネットに接続されていません/);
  await shot(page, 'card-search-offline-wide-light');
  await context.setOffline(false);
  await page.waitForFunction(() =>
    [...document.querySelectorAll('[data-testid="search-pane"]')].every((p) => p.dataset.status === 'loaded'),
  );

  assert.deepEqual(problems, []);
  await context.close();
});

test('review screenshots in both themes and widths', { skip: !shots }, async () => {
  for (const colorScheme of ['light', 'dark']) {
    for (const [label, viewport] of [
      ['wide', wide],
      ['narrow', narrow],
    ]) {
      const tag = `${label}-${colorScheme}`;
      const theme = { 'varnel-theme': colorScheme };
      let t = await openTool('break-manager', { viewport, colorScheme, storage: theme });
      await shot(t.page, `break-empty-${tag}`);
      await t.page
        .locator('#names-input')
        .fill('山田 太郎\n佐藤 花子\n鈴木 一郎\n高橋 美咲\n伊藤 健太\nとても長い名前のスタッフ・サンプル');
      await t.page.getByRole('button', { name: '生成', exact: true }).click();
      await t.page
        .getByTestId('round-card')
        .first()
        .click({ position: { x: 5, y: 5 } });
      await t.page.locator('[data-testid=round-card] button').first().click();
      await shot(t.page, `break-rota-${tag}`);
      await t.page.getByLabel('終了ラウンド').fill('12');
      await t.page.getByRole('switch', { name: '複数休憩を有効にする' }).click();
      await t.page.getByRole('button', { name: '再生成' }).click();
      await shot(t.page, `break-multi-${tag}`);
      await t.context.close();

      t = await openTool('matching', { viewport, colorScheme, storage: theme });
      await shot(t.page, `matching-input-${tag}`);
      await t.page.getByPlaceholder('URLを入力...').fill('pairings.example');
      await t.page.getByPlaceholder('URLを入力...').press('Enter');
      await shot(t.page, `matching-error-${tag}`);
      await t.page
        .getByPlaceholder('URLを入力...')
        .fill('https://pairings.example/events/2026-12-15/store-championship/round-3/pairings?table=all');
      await t.page.getByPlaceholder('URLを入力...').press('Enter');
      await shot(t.page, `matching-ready-${tag}`);
      await t.page.evaluate(() => window.__bridgeFail.add('opener.open_url'));
      await t.page.getByRole('button', { name: '対戦表を開く' }).click();
      await t.page.getByRole('alert').waitFor();
      await shot(t.page, `matching-open-error-${tag}`);
      await t.context.close();

      t = await openTool('matching', { kind: 'blank', camera: true, viewport, colorScheme, storage: theme });
      await t.page.getByRole('button', { name: 'QRスキャン' }).click();
      await t.page.locator('#qr-reader video').waitFor();
      await shot(t.page, `matching-scanning-${tag}`);
      await t.context.close();

      t = await openTool('card-search', { viewport, colorScheme, storage: theme });
      await shot(t.page, `card-search-empty-${tag}`);
      await t.page.getByPlaceholder('カード名やテキストで検索...').fill('ピカチュウ');
      await t.page.getByPlaceholder('カード名やテキストで検索...').press('Enter');
      await shot(t.page, `card-search-keyword-${tag}`);
      await t.context.close();
    }
  }
});
