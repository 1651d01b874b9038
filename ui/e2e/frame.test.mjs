// The application frame in a real browser: sidebar, rail, narrow bars, theme, first-run tutorial
// and the rule that sends outside links to the default browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { useLoopbackBrowser, openPage } from './harness.mjs';

const env = useLoopbackBrowser();

// [page id, label] in the order each bar shows them.
const sidebarEntries = [
  ['timer', 'タイマー'],
  ['card-search', 'カード検索'],
  ['match-log', '卓付きログ'],
  ['ruling-report', '裁定記録'],
  ['matching', 'マッチング'],
  ['break-manager', '休憩管理'],
];
const tabEntries = [
  ['break-manager', '休憩'],
  ['match-log', '卓ログ'],
  ['timer', 'タイマー'],
  ['card-search', '検索'],
  ['ruling-report', '裁定'],
  ['matching', 'マッチ'],
];

const wide = { width: 1280, height: 800 };
const rail = { width: 900, height: 700 };
const narrow = { width: 600, height: 800 };

const menu = (page) => page.getByRole('navigation', { name: 'メインメニュー' });
const entry = (nav, label) => nav.getByRole('button', { name: label, exact: true });
const shownPage = (page) => page.getByTestId('app-page').getAttribute('data-page');
const storedItem = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const chromeColor = (page) =>
  page.evaluate(() => document.querySelector('meta[name="theme-color"]:not([media])').getAttribute('content'));
const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains('dark'));

// Black at 50 % opacity, as Chromium writes it in either colour space.
const halfBlack = /^(rgba\(0, 0, 0, 0\.5\)|oklab\(0 0 0 \/ 0\.5\))$/;

// Waits until every finite animation and transition (panel width, fades, step slides) has ended.
// A frame goes by first, so that changes reported only at the next frame (media queries) apply.
function settle(page) {
  return page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    );
  });
}

async function width(locator) {
  return (await locator.boundingBox()).width;
}

// Labels of the entries marked as the current page.
function currentEntries(nav) {
  return nav.locator('[aria-current="page"]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
}

// What covers a point of the window: the content, the menu, or something else (the backdrop).
function topmostAt(page, x, y) {
  return page.evaluate(
    ([px, py]) => {
      const el = document.elementFromPoint(px, py);
      if (el.closest('[data-testid="app-page"]')) return { what: 'content' };
      if (el.closest('nav')) return { what: 'menu' };
      return {
        what: 'other',
        background: getComputedStyle(el).backgroundColor,
        fixed: getComputedStyle(el).position === 'fixed',
      };
    },
    [x, y],
  );
}

async function assertInOrder(nav, entries, axis) {
  const positions = [];
  for (const [, label] of entries) positions.push((await entry(nav, label).boundingBox())[axis]);
  for (let i = 1; i < positions.length; i++) {
    assert.ok(positions[i] > positions[i - 1], `"${entries[i][1]}" comes after "${entries[i - 1][1]}"`);
  }
}

test('docked at 1280 px the sidebar stands open beside the content, in sidebar order, and marks the chosen tool', async () => {
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app');
  const nav = menu(page);
  await page.getByTestId('app-page').waitFor();
  await settle(page);

  assert.ok(await nav.getByText('ヴァーネル', { exact: true }).isVisible(), 'product name shown');
  assert.ok(await nav.getByRole('button', { name: 'サイドバーを折りたたむ' }).isVisible());
  assert.equal(await width(nav), 280);
  assert.equal(
    (await page.getByTestId('app-page').boundingBox()).x,
    280,
    'the content starts beside the panel, not under it',
  );
  for (const [, label] of sidebarEntries) {
    assert.ok(await entry(nav, label).getByText(label, { exact: true }).isVisible(), `label "${label}" visible`);
  }
  await assertInOrder(nav, sidebarEntries, 'y');
  assert.equal(await page.getByTestId('top-bar').count(), 0, 'no top bar');

  assert.equal(await shownPage(page), 'timer');
  assert.deepEqual(await currentEntries(nav), ['タイマー']);
  for (const [id, label] of [...sidebarEntries].reverse()) {
    await entry(nav, label).click();
    assert.equal(await shownPage(page), id);
    assert.deepEqual(await currentEntries(nav), [label], `only "${label}" is current`);
  }
  assert.equal(await topmostAt(page, 800, 400).then((t) => t.what), 'content', 'no backdrop while docked');

  // A page without an entry highlights none.
  await page.goto(env.server.base + '/app?page=settings');
  await page.getByTestId('app-page').waitFor();
  assert.equal(await shownPage(page), 'settings');
  assert.deepEqual(await currentEntries(nav), []);

  assert.deepEqual(problems, []);
  await context.close();
});

test('at 900 px the sidebar is a 72 px rail that floats open over the content and closes again', async () => {
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app', { viewport: rail });
  const nav = menu(page);
  const content = page.getByTestId('app-page');
  const expand = nav.getByRole('button', { name: 'サイドバーを展開' });
  const collapse = nav.getByRole('button', { name: 'サイドバーを折りたたむ' });
  await content.waitFor();
  await settle(page);

  assert.equal(await width(nav), 72);
  const contentBox = await content.boundingBox();
  assert.equal(contentBox.x, 72, 'the content starts beside the rail');
  assert.equal(await nav.getByText('ヴァーネル', { exact: true }).count(), 0, 'no product name on the rail');
  assert.equal(await nav.getByText('カード検索', { exact: true }).count(), 0, 'no labels on the rail');
  assert.ok(await entry(nav, 'カード検索').isVisible(), 'the entries keep their names as icons');

  // Every way of closing the floating panel, one after another on the same page.
  const closers = [
    { how: 'choosing a tool', close: () => entry(nav, '裁定記録').click(), then: 'ruling-report' },
    {
      how: 'a click on the backdrop',
      close: () => page.mouse.click(rail.width - 60, rail.height / 2),
      then: 'ruling-report',
    },
    { how: 'choosing another tool', close: () => entry(nav, 'マッチング').click(), then: 'matching' },
  ];
  for (const { how, close, then } of closers) {
    await expand.click();
    await settle(page);
    assert.equal(await width(nav), 280, `${how}: open panel width`);
    assert.ok(await collapse.isVisible(), `${how}: toggle now collapses`);
    assert.ok(await nav.getByText('カード検索', { exact: true }).isVisible(), `${how}: labels shown when open`);
    assert.deepEqual(await content.boundingBox(), contentBox, `${how}: the content column neither moves nor shrinks`);
    const cover = await topmostAt(page, rail.width - 60, rail.height / 2);
    assert.equal(cover.what, 'other', `${how}: something covers the content`);
    assert.ok(cover.fixed, `${how}: the backdrop is fixed to the window`);
    assert.match(cover.background, halfBlack, `${how}: the backdrop is half-transparent black`);

    await close();
    await settle(page);
    assert.equal(await width(nav), 72, `${how}: back to the rail`);
    assert.ok(await expand.isVisible(), `${how}: toggle expands again`);
    assert.equal((await topmostAt(page, rail.width - 60, rail.height / 2)).what, 'content', `${how}: backdrop gone`);
    assert.equal(await shownPage(page), then, how);
  }

  // Crossing 1024 px docks the sidebar open; crossing back makes it a rail again.
  await page.setViewportSize(wide);
  await collapse.waitFor();
  await settle(page);
  assert.equal(await width(nav), 280);
  assert.ok(await collapse.isVisible());
  assert.equal(
    (await topmostAt(page, wide.width - 60, wide.height / 2)).what,
    'content',
    'docked open has no backdrop',
  );
  await page.setViewportSize(rail);
  await expand.waitFor();
  await settle(page);
  assert.equal(await width(nav), 72);

  assert.deepEqual(problems, []);
  await context.close();
});

test('at 600 px the top bar and the bottom tab bar take over, and the gear pressed twice returns to the page before', async () => {
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app', { viewport: narrow });
  const tabs = menu(page);
  // The timer page has a settings button of its own; the gear is the top bar's.
  const gear = page.getByTestId('top-bar').getByRole('button', { name: '設定' });
  await page.getByTestId('app-page').waitFor();
  await settle(page);

  assert.ok(await gear.isVisible());
  assert.equal(await page.getByRole('button', { name: /サイドバー/ }).count(), 0, 'no sidebar');
  const bar = await tabs.boundingBox();
  assert.equal(bar.height, 56);
  assert.equal(bar.y + bar.height, narrow.height, 'the tab bar sits on the bottom edge');
  assert.equal(await tabs.getByRole('button').count(), tabEntries.length);
  await assertInOrder(tabs, tabEntries, 'x');
  assert.deepEqual(await currentEntries(tabs), ['タイマー']);

  for (const [id, label] of tabEntries) {
    await entry(tabs, label).click();
    assert.equal(await shownPage(page), id);
    assert.deepEqual(await currentEntries(tabs), [label]);
  }

  await entry(tabs, '卓ログ').click();
  await gear.click();
  assert.equal(await shownPage(page), 'settings');
  assert.deepEqual(await currentEntries(tabs), [], 'no tab is current on the settings page');
  await gear.click();
  assert.equal(await shownPage(page), 'match-log');
  assert.deepEqual(await currentEntries(tabs), ['卓ログ']);

  assert.deepEqual(problems, []);
  await context.close();
});

// The sidebar's own gear, not the timer page's settings button.
const sidebarGear = (page) => menu(page).getByRole('button', { name: '設定', exact: true });
const primaryColour = (page) =>
  page.evaluate(() => {
    const probe = Object.assign(document.createElement('span'), { className: 'text-primary' });
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  });

for (const [layout, viewport, themeControl] of [
  ['docked', wide, 'switch'],
  ['rail', rail, 'button'],
]) {
  test(`${layout}: the sidebar gear beside the theme switch opens settings and, pressed again, returns to the page before`, async () => {
    const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app', { viewport });
    const nav = menu(page);
    const gear = sidebarGear(page);
    const icon = gear.locator('svg');
    await page.getByTestId('app-page').waitFor();
    await settle(page);

    // Beside the theme switch, at the bottom, and no tool entry.
    const gearBox = await gear.boundingBox();
    const themeBox = await nav.getByRole(themeControl, { name: 'テーマ切替' }).boundingBox();
    const lastTool = await entry(nav, '休憩管理').boundingBox();
    assert.ok(gearBox.y > lastTool.y + lastTool.height, 'below the tool entries');
    assert.ok(
      Math.abs(gearBox.x - themeBox.x) < 120 && Math.abs(gearBox.y - themeBox.y) < 60,
      `next to the theme switch: gear ${JSON.stringify(gearBox)}, switch ${JSON.stringify(themeBox)}`,
    );
    assert.equal(await nav.locator('[data-page]').count(), sidebarEntries.length, 'tool entries only');
    assert.equal(await gear.getAttribute('data-page'), null);

    const primary = await primaryColour(page);
    assert.notEqual(await icon.evaluate((el) => getComputedStyle(el).color), primary, 'muted while elsewhere');

    await entry(nav, '卓付きログ').click();
    await gear.click();
    await settle(page);
    assert.equal(await shownPage(page), 'settings');
    assert.deepEqual(await currentEntries(nav), [], 'no tool entry is current on the settings page');
    assert.equal(await icon.evaluate((el) => getComputedStyle(el).color), primary, 'primary while settings shows');
    assert.equal(await width(nav), layout === 'rail' ? 72 : 280, 'the rail stays a rail');

    await gear.click();
    assert.equal(await shownPage(page), 'match-log', 'back to the page before');
    assert.deepEqual(await currentEntries(nav), ['卓付きログ']);
    assert.notEqual(await icon.evaluate((el) => getComputedStyle(el).color), primary);

    // Through the settings page's own links and back again: the gear skips every settings visit.
    await gear.click();
    await page.getByTestId('app-page').getByRole('button', { name: 'FAQ' }).first().click();
    await gear.click();
    await gear.click();
    assert.equal(await shownPage(page), 'faq');

    assert.deepEqual(problems, []);
    await context.close();
  });
}

test('a page switch shows the new page from its top, whatever the last page was scrolled to', async () => {
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app?page=terms');
  const content = page.getByTestId('app-page');
  const offset = () => content.evaluate((el) => el.scrollTop);
  const scrollToEnd = () => content.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await content.waitFor();
  await page.getByRole('heading', { level: 1 }).waitFor();

  // [how, page shown next, the switch]; long pages are scrolled to their end before leaving them.
  const switches = [
    ['the sidebar, from the terms', 'timer', () => entry(menu(page), 'タイマー').click()],
    [
      'the footer, from the timer',
      'privacy',
      async () => {
        await page.getByRole('button', { name: 'フッターを開く' }).click();
        await page.getByTestId('app-footer').getByRole('button', { name: 'プライバシーポリシー' }).click();
      },
    ],
    [
      'the footer, from the privacy policy',
      'terms',
      () => page.getByTestId('app-footer').getByRole('button', { name: '利用規約' }).click(),
    ],
    ['the gear, from the terms', 'settings', () => sidebarGear(page).click()],
    ['the gear again, back to the terms', 'terms', () => sidebarGear(page).click()],
  ];
  for (const [how, id, go] of switches) {
    const long = await content.evaluate((el) => el.scrollHeight > el.clientHeight + 200);
    if (long) {
      await scrollToEnd();
      assert.ok((await offset()) > 0, `${how}: the page before was scrolled`);
    }
    await go();
    await page.locator(`[data-testid="app-page"][data-page="${id}"]`).waitFor();
    await settle(page);
    assert.equal(await offset(), 0, `${how}: ${id} opens at its top`);
    const heading = page.getByTestId('app-page').getByRole('heading').first();
    const box = await heading.boundingBox();
    assert.ok(box && box.y >= 0 && box.y < 200, `${how}: the first heading of ${id} is in view`);
  }
  // The terms were left scrolled three times: the check above ran on a long page.
  assert.ok(await content.evaluate((el) => el.scrollHeight > el.clientHeight + 200), 'the terms are long');

  assert.deepEqual(problems, []);
  await context.close();
});

test('the theme switch, full in the open sidebar and compact on the rail, turns dark, is stored and survives a reload', async () => {
  const forms = [
    { form: 'full switch', viewport: wide, control: (page) => menu(page).getByRole('switch', { name: 'テーマ切替' }) },
    {
      form: 'compact button',
      viewport: rail,
      control: (page) => menu(page).getByRole('button', { name: 'テーマ切替' }),
    },
  ];
  for (const { form, viewport, control } of forms) {
    const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app', { viewport });
    await page.getByTestId('app-page').waitFor();
    assert.equal(await isDark(page), false, form);
    assert.equal(await chromeColor(page), '#f7fafa', form);

    await control(page).click();
    assert.equal(await isDark(page), true, `${form}: dark after the switch`);
    assert.equal(await storedItem(page, 'varnel-theme'), 'dark', form);
    assert.equal(await chromeColor(page), '#212931', form);
    if (form === 'full switch') assert.equal(await control(page).getAttribute('aria-checked'), 'true');

    await page.reload();
    await page.getByTestId('app-page').waitFor();
    assert.equal(await isDark(page), true, `${form}: still dark after a reload`);
    assert.equal(await chromeColor(page), '#212931', `${form}: chrome colour after a reload`);

    await control(page).click();
    assert.equal(await isDark(page), false, `${form}: light again`);
    assert.equal(await storedItem(page, 'varnel-theme'), 'light', form);
    assert.equal(await chromeColor(page), '#f7fafa', form);
    assert.deepEqual(problems, [], form);
    await context.close();
  }
});

test('with nothing stored a dark system starts dark without writing anything, until the user switches', async () => {
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app', {
    colorScheme: 'dark',
  });
  const control = menu(page).getByRole('switch', { name: 'テーマ切替' });
  await page.getByTestId('app-page').waitFor();
  assert.equal(await isDark(page), true);
  assert.equal(await chromeColor(page), '#212931');
  assert.equal(await control.getAttribute('aria-checked'), 'true');
  assert.equal(await storedItem(page, 'varnel-theme'), null, 'opening the page stores nothing');

  await control.click();
  assert.equal(await isDark(page), false);
  assert.equal(await storedItem(page, 'varnel-theme'), 'light');

  // The stored choice now outranks the dark system.
  await page.reload();
  await page.getByTestId('app-page').waitFor();
  assert.equal(await isDark(page), false);
  assert.equal(await chromeColor(page), '#f7fafa');

  assert.deepEqual(problems, []);
  await context.close();
});

test('the first-run tutorial covers the page until finished or skipped, and either is remembered', async () => {
  const endings = [
    {
      how: 'finishing with "始める"',
      finish: async (dialog) => {
        const next = dialog.getByRole('button', { name: '次へ' });
        await next.click();
        assert.equal(await dialog.getByRole('progressbar').getAttribute('aria-valuenow'), '2');
        assert.equal(
          await dialog.getByRole('button', { name: '戻る' }).isEnabled(),
          true,
          '"戻る" usable after the first step',
        );
        await next.click();
        assert.equal(await dialog.getByRole('progressbar').getAttribute('aria-valuenow'), '3');
        assert.ok(await dialog.getByRole('heading', { name: '準備完了！' }).isVisible());
        assert.equal(await next.count(), 0, 'the last step has no "次へ"');
        await dialog.getByRole('button', { name: '始める' }).click();
      },
    },
    {
      how: '"スキップ" on the first step',
      finish: (dialog) => dialog.getByRole('button', { name: 'スキップ' }).click(),
    },
  ];
  for (const { how, finish } of endings) {
    const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app', { tutorial: true });
    const dialog = page.getByRole('dialog', { name: 'チュートリアル' });
    await dialog.waitFor();
    assert.equal(await shownPage(page), 'timer', `${how}: the timer page is underneath`);
    assert.deepEqual(await dialog.boundingBox(), { x: 0, y: 0, ...wide }, `${how}: covers the whole window`);
    assert.ok(await dialog.getByRole('heading', { name: 'ようこそ！' }).isVisible(), how);
    assert.equal(
      await dialog.getByRole('button', { name: '戻る' }).isDisabled(),
      true,
      `${how}: "戻る" disabled on the first step`,
    );
    assert.equal(await dialog.getByRole('progressbar').getAttribute('aria-valuenow'), '1', how);
    assert.equal(await storedItem(page, 'varnel-onboarding-completed'), null, how);

    await finish(dialog);
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await storedItem(page, 'varnel-onboarding-completed'), '1', how);
    // The frame behind is no longer inert: its entries take clicks again.
    await entry(menu(page), 'カード検索').click({ timeout: 5000 });
    assert.equal(await shownPage(page), 'card-search', `${how}: the page is usable`);

    await page.reload();
    await page.getByTestId('app-page').waitFor();
    assert.equal(await dialog.count(), 0, `${how}: no tutorial at the next start`);

    // Any other stored value means "not completed".
    await page.evaluate(() => localStorage.setItem('varnel-onboarding-completed', 'true'));
    await page.reload();
    await dialog.waitFor();
    assert.ok(
      await dialog.getByRole('heading', { name: 'ようこそ！' }).isVisible(),
      `${how}: shown again after the mark was changed`,
    );

    assert.deepEqual(problems, [], how);
    await context.close();
  }
});

test('outside links go to the default browser through the host, never into the window; in-app links stay with the page', async () => {
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app');
  const popups = [];
  context.on('page', (p) => popups.push(p.url()));
  await page.getByTestId('app-page').waitFor();
  const home = page.url();

  // Remembers, after every handler had its turn, whether the click's default action was cancelled
  // and what reached the host's opener; kept in sessionStorage so it outlives a navigation.
  await page.evaluate(() =>
    window.addEventListener('click', (e) => {
      const openerCalls = window.__bridgeCalls.filter((c) => c.cmd === 'opener.open_url');
      sessionStorage.setItem('lastClick', JSON.stringify({ prevented: e.defaultPrevented, openerCalls }));
    }),
  );
  const lastClick = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('lastClick')));
  const inject = (attrs) =>
    page.evaluate((a) => {
      const link = Object.assign(document.createElement('a'), a);
      document.querySelector('[data-testid="app-page"]').append(link);
    }, attrs);

  const outside = [
    { what: "the sidebar's official link", link: () => menu(page).getByRole('link', { name: '公式PDF資料' }) },
    {
      what: "the footer's maker link",
      link: async () => {
        await page.getByRole('button', { name: 'フッターを開く' }).click();
        return page.getByRole('link', { name: 'Mirelight' });
      },
    },
    {
      what: 'a content link with a target window',
      link: async () => {
        await inject({ href: 'https://example.org/x', target: '_blank', textContent: '外の資料' });
        return page.getByRole('link', { name: '外の資料' });
      },
    },
    {
      what: 'a plain http content link',
      link: async () => {
        await inject({ href: 'http://example.org/y?q=1', textContent: '外のページ' });
        return page.getByRole('link', { name: '外のページ' });
      },
    },
  ];
  for (const { what, link } of outside) {
    const a = await link();
    const url = new URL(await a.getAttribute('href')).href;
    assert.match(url, /^https?:\/\//, what);
    await page.evaluate(() => (window.__bridgeCalls.length = 0));
    await a.click();
    assert.deepEqual(
      await lastClick(),
      { prevented: true, openerCalls: [{ cmd: 'opener.open_url', args: { url } }] },
      what,
    );
    assert.equal(page.url(), home, `${what}: the window stays on the program`);
  }

  // A refusing opener leaves a warning and nothing else: no fallback into a window.
  await page.evaluate(() => window.__bridgeFail.add('opener.open_url'));
  const [warning] = await Promise.all([
    page.waitForEvent('console', (m) => m.type() === 'warning' && m.text().includes('[external-link] opener failed')),
    page.getByRole('link', { name: '外の資料' }).click(),
  ]);
  assert.ok(warning);
  assert.equal(page.url(), home);

  // A relative link is an in-program route: the rule leaves it alone and the page follows it.
  await page.evaluate(() => (window.__bridgeCalls.length = 0));
  await inject({ href: '/app?page=settings', textContent: '設定ページへ' });
  await page.getByRole('link', { name: '設定ページへ' }).click();
  await page.waitForURL('**/app?page=settings');
  assert.deepEqual(await lastClick(), { prevented: false, openerCalls: [] });
  await page.getByTestId('app-page').waitFor();
  assert.equal(await shownPage(page), 'settings');

  assert.deepEqual(popups, [], 'no window was opened');
  assert.deepEqual(problems, []);
  await context.close();
});

const shotDir = new URL('../../.artifacts/e2e/', import.meta.url).pathname;

test(
  'screenshots of the frame and the tutorial for review',
  { skip: process.env.SCREENSHOTS !== '1' && 'SCREENSHOTS=1 not set' },
  async () => {
    mkdirSync(shotDir, { recursive: true });
    const shoot = async (page, name) => {
      await page.mouse.move(1, 1); // no hover highlight left over from the last click
      await page.evaluate(() => document.fonts.ready);
      await settle(page);
      await page.screenshot({ path: `${shotDir}${name}.png` });
    };
    for (const theme of ['light', 'dark']) {
      for (const viewport of [wide, rail]) {
        const { context, page } = await openPage(env.chrome.browser, env.server.base, '/app', {
          viewport,
          colorScheme: theme,
        });
        await page.getByTestId('app-page').waitFor();
        const size = `${viewport.width}x${viewport.height}`;
        await shoot(page, `frame-${theme}-${size}`);
        if (viewport === rail) {
          await page.getByRole('button', { name: 'サイドバーを展開' }).click();
          await shoot(page, `frame-${theme}-${size}-rail-open`);
        }
        await context.close();
      }

      const { context, page } = await openPage(env.chrome.browser, env.server.base, '/app', {
        tutorial: true,
        colorScheme: theme,
      });
      const dialog = page.getByRole('dialog', { name: 'チュートリアル' });
      await dialog.waitFor();
      for (const step of ['1-welcome', '2-feature-tour', '3-ready']) {
        await shoot(page, `tutorial-${theme}-${step}`);
        if (step !== '3-ready') await dialog.getByRole('button', { name: '次へ' }).click();
      }
      await context.close();
    }
  },
);

test('while the program is idle the tool pages are drawn once out of sight: gone at once, storing nothing, reaching no other site', async () => {
  const outside = [];
  const { context, page, problems } = await openPage(env.chrome.browser, env.server.base, '/app', {
    prepare: async (context) => {
      await context.route(
        (url) => !url.href.startsWith(env.server.base),
        (route) => {
          outside.push(route.request().url());
          return route.abort();
        },
      );
      // Notes every page put into an inert, hidden stage, and whether the stage was still there once
      // the task that built it had ended.
      await context.addInitScript(() => {
        if (window !== window.top) return;
        window.__rehearsed = [];
        new MutationObserver((records) => {
          for (const record of records) {
            const stage = record.target;
            if (!(stage instanceof HTMLElement) || !stage.inert || stage.getAttribute('aria-hidden') !== 'true')
              continue;
            for (const node of record.addedNodes) {
              if (!(node instanceof Element)) continue;
              for (const el of [node, ...node.querySelectorAll('[data-testid$="-page"]')])
                if (el.dataset.testid?.endsWith('-page'))
                  window.__rehearsed.push({ id: el.dataset.testid, stayed: stage.isConnected });
            }
          }
        }).observe(document, { childList: true, subtree: true });
      });
    },
  });
  await page.getByTestId('app-page').waitFor();
  const drawn = ['card-search-page', 'match-log-page', 'ruling-report-page', 'break-manager-page'];
  await page.waitForFunction((ids) => ids.every((id) => window.__rehearsed.some((r) => r.id === id)), drawn, {
    timeout: 15_000,
  });
  const rehearsed = await page.evaluate(() => window.__rehearsed);
  assert.deepEqual(rehearsed.map((r) => r.id).sort(), [...drawn].sort(), 'each page that allows it, once');
  assert.ok(
    rehearsed.every((r) => !r.stayed),
    'each stage was gone before the page could be seen',
  );
  assert.equal(await page.locator('body > [inert]').count(), 0);
  assert.equal(await shownPage(page), 'timer');
  for (const key of ['varnel:match-log', 'varnel:ruling-draft', 'varnel:ruling-log', 'varnel:break-schedule'])
    assert.equal(await storedItem(page, key), null, `${key} is not written by a page drawn out of sight`);
  assert.deepEqual(outside, [], 'no request left the program');

  // Shown for real, the page writes as it always did.
  await entry(menu(page), '卓付きログ').click();
  await page.getByTestId('match-log-page').waitFor();
  assert.notEqual(await storedItem(page, 'varnel:match-log'), null);
  assert.deepEqual(problems, []);
  await context.close();
});
