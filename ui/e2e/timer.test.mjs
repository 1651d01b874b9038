// The round timer in a real browser with the recording host bridge: a whole short round on a
// controlled clock, the one notification the host receives, reload while running, reset rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { useLoopbackBrowser, openPage } from './harness.mjs';

const env = useLoopbackBrowser();
const T0 = new Date('2026-09-06T14:05:00+09:00').getTime();

const ring = (page) => page.getByTestId('timer-page').getByRole('img');
const ringState = (page) => page.getByTestId('timer-page').getByTestId('timer-card').first().getAttribute('data-state');
const notifications = (page) =>
  page.evaluate(() => window.__bridgeCalls.filter((c) => c.cmd === 'notification.notify').map((c) => c.args));

// Sets the limit through the settings dialog.
async function setLimit(page, minutes, seconds) {
  await page.getByTestId('timer-page').getByRole('button', { name: '設定', exact: true }).click();
  const dialog = page.getByRole('dialog');
  await dialog.locator('#timer-minutes').fill(String(minutes));
  await dialog.locator('#timer-seconds').fill(String(seconds));
  await dialog.getByRole('button', { name: '確定' }).click();
  await dialog.waitFor({ state: 'detached' });
}

async function openTimer(options = {}) {
  const opened = await openPage(env.chrome.browser, env.server.base, '/app', options.page);
  if (options.clock) {
    await opened.page.clock.install({ time: T0 });
    await opened.page.reload();
  }
  await opened.page.getByTestId('timer-page').waitFor();
  return opened;
}

test('a short round: warning, end, overtime, and one notification of the end', async () => {
  const { context, page, problems } = await openTimer({ clock: true });
  await setLimit(page, 1, 0);
  // From here only runFor moves the clock: a slow machine's own seconds must not count.
  await page.clock.pauseAt(T0 + 300_000);
  assert.equal(await ring(page).getAttribute('aria-label'), 'タイマー: 01分00秒');
  await page.getByRole('button', { name: 'スタート' }).click();
  assert.equal(await ringState(page), 'timer');

  await page.clock.runFor(30_500);
  assert.equal(await ringState(page), 'warning');
  await page.clock.runFor(30_000);
  assert.equal(await ringState(page), 'destructive');
  await page.clock.runFor(1_000);
  await assert.doesNotReject(ring(page).getByText('-00:01').waitFor());
  // The longer overtime text keeps the clearance of the plain digits inside the ring.
  const reach = await ring(page)
    .locator('text')
    .evaluate((el) => {
      const b = el.getBBox();
      return Math.max(Math.hypot(b.x - 100, b.y - 100), Math.hypot(b.x + b.width - 100, b.y + b.height - 100));
    });
  assert.ok(reach <= 70, `overtime text reaches ${reach.toFixed(1)} of the ring's 82`);
  assert.equal(await ring(page).getAttribute('aria-label'), 'タイマー: 00分01秒経過');

  // Both delivery paths have had their turn; focus and visibility re-arm once more.
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.clock.runFor(20_000);
  const sent = await notifications(page);
  assert.deepEqual(
    sent.map((n) => n.body),
    ['メインタイマー まもなく終了です', 'メインタイマー 終了しました'],
  );
  assert.deepEqual(sent[1], { title: 'Varnel', body: 'メインタイマー 終了しました' });
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('varnel:timer-state')));
  assert.equal(stored.notified['メインタイマー:expire'], stored.roundStartedAt);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a reload while running keeps counting', async () => {
  const { context, page, problems } = await openTimer();
  await page.getByRole('button', { name: 'スタート' }).click();
  await page.waitForTimeout(2200);
  await page.reload();
  await page.getByTestId('timer-page').waitFor();
  const label = await ring(page).getAttribute('aria-label');
  const seconds = (text) => {
    const [, m, s] = /(\d\d)分(\d\d)秒/.exec(text);
    return Number(m) * 60 + Number(s);
  };
  // Counted on through the reload rather than starting again at 25:00 (the exact second depends on load).
  assert.ok(seconds(label) < 1500, label);
  await page.waitForTimeout(1200);
  assert.ok(seconds(await ring(page).getAttribute('aria-label')) < seconds(label));
  // Stop is available and the share section still shows the round's start.
  assert.ok(await page.getByText('ラウンド開始時刻を他のアプリで共有').isVisible());
  assert.deepEqual(problems, []);
  await context.close();
});

test('reset asks for confirmation only while a round is in progress', async () => {
  const { context, page } = await openTimer();
  const round = page.getByTestId('round-label');
  await page.getByRole('button', { name: 'リセット' }).click();
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.equal(await round.textContent(), 'Round 1');

  await page.getByRole('button', { name: 'スタート' }).click();
  await page.getByRole('button', { name: 'ストップ' }).click();
  await page.getByRole('button', { name: 'リセット' }).click();
  const dialog = page.getByRole('dialog', { name: 'タイマーをリセットしますか？' });
  await dialog.getByRole('button', { name: 'キャンセル' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await round.textContent(), 'Round 1');

  await page.getByRole('button', { name: 'リセット' }).click();
  await dialog.getByRole('button', { name: 'リセット' }).click();
  await page.getByText('Round 2', { exact: true }).waitFor();
  assert.equal(await page.getByTestId('timer-share').count(), 0);
  await context.close();
});

test('a new limit asks first only while a round is under way', async () => {
  const { context, page, problems } = await openTimer();
  const question = page.getByRole('dialog', { name: '制限時間を変更しますか？' });
  const cases = [
    { name: 'idle', act: [], minutes: 20, asks: false },
    { name: 'running', act: ['スタート'], minutes: 15, asks: true },
    { name: 'stopped after a start', act: ['スタート', 'ストップ'], minutes: 10, asks: true },
    { name: 'running, the same limit', act: ['スタート'], minutes: 10, asks: false },
  ];
  for (const { name, act, minutes, asks } of cases) {
    // A fresh round first: the reset asks while one is under way.
    const last = JSON.parse(await page.evaluate(() => localStorage.getItem('varnel:timer-state')));
    await page.getByRole('button', { name: 'リセット' }).click();
    if (last.running || last.roundStartedAt !== null) {
      const confirmReset = page.getByRole('dialog', { name: 'タイマーをリセットしますか？' });
      await confirmReset.getByRole('button', { name: 'リセット' }).click();
      await confirmReset.waitFor({ state: 'detached' });
    }
    for (const button of act) await page.getByRole('button', { name: button }).click();
    const before = JSON.parse(await page.evaluate(() => localStorage.getItem('varnel:timer-state')));
    await page.getByTestId('timer-page').getByRole('button', { name: '設定', exact: true }).click();
    const settings = page.getByRole('dialog', { name: '設定' });
    await settings.locator('#timer-minutes').fill(String(minutes));
    await settings.getByRole('button', { name: '確定' }).click();
    if (asks) {
      await question.waitFor();
      await question.getByText('進行中のタイマーはすべて停止し、新しい制限時間から数え直します。').waitFor();
      // Cancel keeps the round as it was and the settings open with the edit.
      await question.getByRole('button', { name: 'キャンセル' }).click();
      await question.waitFor({ state: 'detached' });
      const kept = JSON.parse(await page.evaluate(() => localStorage.getItem('varnel:timer-state')));
      assert.equal(kept.baseSeconds, before.baseSeconds, name);
      assert.equal(kept.running, before.running, name);
      assert.equal(await settings.locator('#timer-minutes').inputValue(), String(minutes), name);
      await settings.getByRole('button', { name: '確定' }).click();
      await question.getByRole('button', { name: '変更' }).click();
    }
    await settings.waitFor({ state: 'detached' });
    assert.equal(await question.count(), 0, name);
    const after = JSON.parse(await page.evaluate(() => localStorage.getItem('varnel:timer-state')));
    assert.equal(after.baseSeconds, minutes * 60, name);
    assert.equal(after.running, asks ? false : before.running, name);
    assert.equal(after.roundStartedAt, before.roundStartedAt, `${name}: the round itself goes on`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('a paused round says so beside the ring, and the digits change colour', async () => {
  const { context, page, problems } = await openTimer();
  const word = page.getByTestId('timer-page').getByTestId('timer-state-word');
  const fill = () =>
    ring(page)
      .locator('text')
      .evaluate((el) => getComputedStyle(el).fill);
  await page.getByRole('button', { name: 'スタート' }).click();
  assert.equal(await word.count(), 0);
  const runningFill = await fill();
  await page.getByRole('button', { name: 'ストップ' }).click();
  await word.getByText('一時停止中').waitFor();
  assert.equal(await word.locator('svg').count(), 1, 'an icon beside the word');
  await page.waitForFunction((before) => {
    const text = document.querySelector('[data-testid="timer-page"] [role="img"] text');
    return text && getComputedStyle(text).fill !== before;
  }, runningFill);
  await page.getByRole('button', { name: 'スタート' }).click();
  await word.waitFor({ state: 'detached' });
  await page.waitForFunction(
    (before) =>
      getComputedStyle(document.querySelector('[data-testid="timer-page"] [role="img"] text')).fill === before,
    runningFill,
  );
  assert.equal(await fill(), runningFill);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the sidebar entry shows the round and remaining time; the narrow tab only on another page', async () => {
  const { context, page } = await openTimer({ clock: true });
  const readout = page.getByTestId('timer-readout');
  assert.equal(await readout.count(), 0);
  await page.getByRole('button', { name: 'スタート' }).click();
  await page.clock.pauseAt(T0 + 70_000);
  await page.clock.runFor(1_000);
  await assert.doesNotReject(readout.getByText(/^R1 2\d:\d\d$/).waitFor());
  await page.setViewportSize({ width: 600, height: 800 });
  await page.getByRole('button', { name: '検索' }).click();
  await page.clock.runFor(1_000);
  await assert.doesNotReject(
    page
      .getByTestId('timer-readout')
      .getByText(/^2\d:\d\d$/)
      .waitFor(),
  );
  await context.close();
});

const shotDir = new URL('../../.artifacts/e2e/', import.meta.url).pathname;

test(
  'screenshots of the timer page for review',
  { skip: process.env.SCREENSHOTS !== '1' && 'SCREENSHOTS=1 not set' },
  async () => {
    mkdirSync(shotDir, { recursive: true });
    for (const colorScheme of ['light', 'dark']) {
      for (const viewport of [
        { width: 1280, height: 800 },
        { width: 600, height: 800 },
      ]) {
        const { context, page } = await openTimer({ clock: true, page: { viewport, colorScheme } });
        const shoot = async (name) => {
          await page.mouse.move(1, 1);
          await page.evaluate(() => document.fonts.ready);
          await page.clock.runFor(1000);
          await page.screenshot({
            path: `${shotDir}timer-${colorScheme}-${viewport.width}x${viewport.height}-${name}.png`,
          });
        };
        await shoot('fresh');
        await page.getByRole('button', { name: 'スタート' }).click();
        await page.clock.runFor(400_000);
        await page.getByRole('button', { name: 'ストップ' }).click();
        // Colour changes ease over 0.3 s of real time, which the fake clock does not move.
        await page.waitForTimeout(400);
        await shoot('paused');
        await page.getByRole('button', { name: 'スタート' }).click();
        await page.clock.runFor(1_075_000);
        await shoot('warning');
        await page.clock.runFor(90_000);
        await shoot('overtime');
        await page.getByTestId('timer-page').getByRole('button', { name: '設定', exact: true }).click();
        const settings = page.getByRole('dialog', { name: '設定' });
        await settings.waitFor();
        await shoot('settings');
        await settings.locator('#timer-minutes').fill('20');
        await settings.getByRole('button', { name: '確定' }).click();
        await page.getByRole('dialog', { name: '制限時間を変更しますか？' }).waitFor();
        await shoot('limit-question');
        await context.close();
      }
    }
  },
);

test('a minute less and more while running and paused: countdowns, the scheduled end and the alerts follow', async () => {
  const { context, page, problems } = await openTimer({ clock: true });
  await setLimit(page, 11, 0);
  await page.clock.pauseAt(T0 + 300_000);
  const timer = page.getByTestId('timer-page');
  const small = (i) => timer.getByTestId('timer-small-card').nth(i).getByRole('timer');
  const end = () => timer.getByTestId('timer-scheduled-end').textContent();
  const hourMinute = (at) =>
    page.evaluate((t) => {
      const d = new Date(t);
      return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
    }, at);
  const started = T0 + 300_000;

  await timer.getByRole('button', { name: 'スタート' }).click();
  assert.equal((await end()).trim(), `終了予定 ${await hourMinute(started + 660_000)}`);
  // 10:30 left: the 10-minute countdown has 30 s to go, and a minute less puts its end behind.
  await page.clock.runFor(30_000);
  await page.keyboard.press('-');
  assert.equal(await ring(page).getAttribute('aria-label'), 'タイマー: 09分30秒');
  assert.equal(await small(0).getAttribute('aria-label'), '残り10分: 00分00秒');
  assert.equal(await small(1).getAttribute('aria-label'), '残り5分: 04分30秒');
  assert.equal((await end()).trim(), `終了予定 ${await hourMinute(started + 600_000)}`);

  // Paused, a minute more; then running again for the time the 10-minute countdown shows.
  await timer.getByRole('button', { name: 'ストップ' }).click();
  assert.equal((await end()).trim(), '');
  await timer.getByRole('button', { name: '+1分' }).click();
  assert.equal(await ring(page).getAttribute('aria-label'), 'タイマー: 10分30秒');
  assert.equal(await small(0).getAttribute('aria-label'), '残り10分: 00分30秒');
  await timer.getByRole('button', { name: 'スタート' }).click();
  await page.clock.runFor(45_000);
  assert.equal(await small(0).getAttribute('aria-label'), '残り10分: 00分00秒');
  // Both delivery paths have had their turn: the end moved past was never announced late.
  await page.clock.runFor(20_000);
  // The full-screen view shows the same end as the page.
  await page.keyboard.press('f');
  const hallEnd = (await page.getByTestId('fullscreen-scheduled-end').textContent()).trim();
  assert.match(hallEnd, /^終了予定 \d\d:\d\d$/);
  assert.equal(hallEnd, (await end()).trim());
  // Its own −1分 and +1分 move the round as the page's do.
  const digits = page.getByTestId('timer-fullscreen').getByTestId('fullscreen-digits');
  const seconds = async () => {
    const [, m, s] = /(\d+)分(\d+)秒/.exec(await digits.getAttribute('aria-label'));
    return Number(m) * 60 + Number(s);
  };
  const left = await seconds();
  await page.getByTestId('timer-fullscreen').getByRole('button', { name: '+1分' }).click();
  assert.equal(await seconds(), left + 60);
  await page.getByTestId('timer-fullscreen').getByRole('button', { name: '−1分' }).click();
  assert.equal(await seconds(), left);
  await page.keyboard.press('Escape');
  assert.deepEqual(
    (await notifications(page)).map((n) => n.body),
    [],
  );
  assert.deepEqual(problems, []);
  await context.close();
});
