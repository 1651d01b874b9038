// Table extensions in a real browser with the recording host bridge: a ruling with an extension
// saved in the ruling record, the round run to its end on a controlled clock, the table counting
// down on the timer page and in the full-screen view, and the one notification of its end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { useLoopbackBrowser, openPage } from './harness.mjs';

const env = useLoopbackBrowser();
const T0 = new Date('2026-09-06T14:05:00+09:00').getTime();

const menu = (page) => page.getByRole('navigation', { name: 'メインメニュー' });
const timer = (page) => page.getByTestId('timer-page');
const extensionTexts = (page) => timer(page).getByTestId('timer-extension-text').allTextContents();
const notifications = (page) =>
  page.evaluate(() => window.__bridgeCalls.filter((c) => c.cmd === 'notification.notify').map((c) => c.args));

async function open(path, options = {}) {
  const opened = await openPage(env.chrome.browser, env.server.base, path, options);
  await opened.page.clock.install({ time: T0 });
  await opened.page.reload();
  return opened;
}

async function setLimit(page, minutes, seconds) {
  await timer(page).getByRole('button', { name: '設定', exact: true }).click();
  const dialog = page.getByRole('dialog');
  await dialog.locator('#timer-minutes').fill(String(minutes));
  await dialog.locator('#timer-seconds').fill(String(seconds));
  await dialog.getByRole('button', { name: '確定' }).click();
  await dialog.waitFor({ state: 'detached' });
}

/** A complete ruling with an extension, saved in the ruling record. */
async function saveRuling(page, table, minutes) {
  await menu(page).getByRole('button', { name: '裁定記録', exact: true }).click();
  await page.getByTestId('ruling-report-page').waitFor();
  await page.getByRole('textbox', { name: '卓番' }).fill(table);
  await page.getByPlaceholder('選手名').fill('Sato');
  await page.getByRole('combobox', { name: '選手1のペナルティ' }).selectOption('警告');
  await page.getByRole('combobox', { name: '分類' }).selectOption('1-10 遅いプレイ');
  await page.getByRole('switch', { name: '延長' }).click();
  await page.getByRole('spinbutton', { name: '延長時間（分）' }).fill(minutes);
  await page.getByRole('button', { name: '保存', exact: true }).click();
}

test('a ruling at table 12 with 3 minutes: the table counts down after the round, one notification of its end', async () => {
  const { context, page, problems } = await open('/app');
  await timer(page).waitFor();
  await saveRuling(page, '12', '3');
  await page.getByRole('status').getByText('卓12の延長（+3分）をR1のタイマーに追加しました').waitFor();

  await menu(page).getByRole('button', { name: 'タイマー', exact: true }).click();
  await timer(page).waitFor();
  await setLimit(page, 1, 0);
  // From here only runFor moves the clock.
  await page.clock.pauseAt(T0 + 300_000);
  assert.deepEqual(await extensionTexts(page), ['卓12 +3分']);
  await timer(page).getByRole('button', { name: 'スタート' }).click();
  await page.clock.runFor(59_000);
  assert.deepEqual(await extensionTexts(page), ['卓12 +3分']);
  await page.clock.runFor(1_000);
  assert.deepEqual(await extensionTexts(page), ['卓12 +3分 残り03:00']);
  await page.clock.runFor(19_000);
  assert.deepEqual(await extensionTexts(page), ['卓12 +3分 残り02:41']);

  // The full-screen view counts the same.
  await page.keyboard.press('f');
  const hall = page.getByTestId('fullscreen-extension');
  await page.clock.runFor(1_000);
  assert.equal((await hall.innerText()).replace(/\s+/g, ' '), '卓12 +3分 残り02:40');
  await page.keyboard.press('Escape');

  await page.clock.runFor(160_000);
  assert.deepEqual(await extensionTexts(page), ['卓12 +3分 終了']);
  // Both delivery paths have had their turn; focus re-arms once more.
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.clock.runFor(20_000);
  const ends = (await notifications(page)).filter((n) => n.body === '卓12 延長終了');
  assert.deepEqual(ends, [{ title: 'Varnel', body: '卓12 延長終了' }]);
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('varnel:table-extensions')));
  assert.equal(stored.round, 1);
  assert.deepEqual(
    stored.extensions.map((e) => [e.table, e.minutes, e.notified]),
    [[12, 3, true]],
  );

  // A reload still in overtime announces nothing again.
  await page.reload();
  await timer(page).waitFor();
  await page.clock.runFor(20_000);
  assert.deepEqual(
    (await notifications(page)).filter((n) => n.body === '卓12 延長終了'),
    [],
  );
  assert.deepEqual(await extensionTexts(page), ['卓12 +3分 終了']);
  assert.deepEqual(problems, []);
  await context.close();
});

test('added and removed by hand; a reset to the next round clears the list', async () => {
  const { context, page, problems } = await open('/app');
  await timer(page).waitFor();
  await timer(page).getByRole('button', { name: '延長を追加' }).click();
  const dialog = page.getByRole('dialog', { name: '延長を追加' });
  await dialog.getByRole('textbox', { name: '卓番' }).fill('7');
  await dialog.getByRole('textbox', { name: '延長（分）' }).fill('2');
  await dialog.getByRole('textbox', { name: '延長（分）' }).press('Enter');
  await dialog.waitFor({ state: 'detached' });
  await timer(page).getByRole('button', { name: '延長を追加' }).click();
  await dialog.getByRole('textbox', { name: '卓番' }).fill('30');
  await dialog.getByRole('button', { name: '追加' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(await extensionTexts(page), ['卓7 +2分', '卓30 +3分']);
  await timer(page).getByRole('button', { name: '卓7の延長を削除' }).click();
  assert.deepEqual(await extensionTexts(page), ['卓30 +3分']);

  await timer(page).getByRole('button', { name: 'スタート' }).click();
  await timer(page).getByRole('button', { name: 'リセット' }).click();
  await page
    .getByRole('dialog', { name: 'タイマーをリセットしますか？' })
    .getByRole('button', { name: 'リセット' })
    .click();
  await page.getByText('Round 2', { exact: true }).waitFor();
  assert.deepEqual(await extensionTexts(page), []);
  await page.reload();
  await timer(page).waitFor();
  assert.deepEqual(await extensionTexts(page), []);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the hall window shows the list the main window keeps, and follows its changes', async () => {
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app');
  await timer(page).waitFor();
  const hallPage = await context.newPage();
  await hallPage.goto(env.server.base + '/hall');
  const row = hallPage.getByTestId('fullscreen-extension');
  await hallPage.getByTestId('timer-fullscreen').waitFor();
  assert.equal(await row.count(), 0);

  await timer(page).getByRole('button', { name: '延長を追加' }).click();
  const dialog = page.getByRole('dialog', { name: '延長を追加' });
  await dialog.getByRole('textbox', { name: '卓番' }).fill('12');
  await dialog.getByRole('button', { name: '追加' }).click();
  await row.getByText('卓12').waitFor();
  assert.equal((await row.innerText()).replace(/\s+/g, ' '), '卓12 +3分');
  await timer(page).getByRole('button', { name: '卓12の延長を削除' }).click();
  await row.waitFor({ state: 'detached' });
  assert.deepEqual(problems, []);
  await context.close();
});

const shotDir = process.env.SHOTS_DIR ?? new URL('../../.artifacts/e2e/', import.meta.url).pathname;

test(
  'screenshots of three tables counting down, for review',
  { skip: process.env.SCREENSHOTS !== '1' && 'SCREENSHOTS=1 not set' },
  async () => {
    mkdirSync(shotDir, { recursive: true });
    for (const colorScheme of ['light', 'dark']) {
      const viewport = { width: 1920, height: 1080 };
      const { context, page } = await open('/app', { viewport, colorScheme });
      await page.evaluate(() =>
        localStorage.setItem('varnel:matching-url', 'https://pairings.example.jp/events/0906/r3'),
      );
      await page.reload();
      await timer(page).waitFor();
      for (const [table, minutes] of [
        ['12', '3'],
        ['4', '5'],
        ['27', '2'],
      ]) {
        await timer(page).getByRole('button', { name: '延長を追加' }).click();
        const dialog = page.getByRole('dialog', { name: '延長を追加' });
        await dialog.getByRole('textbox', { name: '卓番' }).fill(table);
        await dialog.getByRole('textbox', { name: '延長（分）' }).fill(minutes);
        await dialog.getByRole('button', { name: '追加' }).click();
        await dialog.waitFor({ state: 'detached' });
      }
      await setLimit(page, 1, 0);
      await page.clock.pauseAt(T0 + 300_000);
      await timer(page).getByRole('button', { name: 'スタート' }).click();
      await page.clock.runFor(100_000);
      await page.mouse.move(1, 1);
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(400);
      await page.screenshot({ path: `${shotDir}extensions-page-${colorScheme}-1920x1080.png`, fullPage: true });
      await page.keyboard.press('f');
      await page.getByTestId('timer-fullscreen').waitFor();
      await page.clock.runFor(1_000);
      await page.waitForTimeout(400);
      await page.screenshot({ path: `${shotDir}extensions-hall-${colorScheme}-1920x1080.png` });
      await page.keyboard.press('q');
      await page.getByTestId('fullscreen-pairing-qr').waitFor();
      await page.clock.runFor(1_000);
      await page.waitForTimeout(400);
      await page.screenshot({ path: `${shotDir}extensions-hall-code-${colorScheme}-1920x1080.png` });
      await context.close();
    }
  },
);
