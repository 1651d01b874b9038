// Keyboard only: Tab walks every page's controls in reading order with a visible focus ring; the
// sidebar, tab bar and tabs answer the arrow keys; a dialog takes focus and gives it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useLoopbackBrowser } from './harness.mjs';

const env = useLoopbackBrowser();

const rulingLog = JSON.stringify(
  [1, 2].map((i) => ({
    id: `${String(i).padStart(8, '0')}-0000-4000-8000-000000000000`,
    type: 'memo',
    matchType: 'R1',
    timestamp: 1_780_000_000_000 + i * 60_000,
    text: `卓番: ${i}\n\nメモ${i}`,
    tableNumber: String(i),
  })),
);

async function open(path, { viewport, theme = 'light', storage = {} } = {}) {
  const r = await openPage(env.chrome.browser, env.server.base, path, {
    viewport,
    colorScheme: theme,
    storage: { 'varnel-theme': theme, ...storage },
    prepare: (context) =>
      context.route('https://www.pokemon-card.com/**', (route) =>
        route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>stand-in</title>' }),
      ),
  });
  // The tool pages come in chunks of their own: the walk starts once the page itself is drawn.
  await r.page.getByTestId('app-page').locator('h1').first().waitFor();
  return r;
}

/**
 * Tabs through the whole document once round; answers, for each stop, whether it came after the
 * previous one in the document, whether a focus ring shows, and whether it is a control the
 * keyboard can work; and which focusable controls were never reached.
 */
async function walk(page) {
  await page.evaluate(() => {
    document.activeElement?.blur();
    window.__stops = [];
    window.__back = [];
  });
  // Forward from the top: the reading order. Headless Chromium may hand the focus to its own
  // window when it leaves a cross-origin frame, so the walk can wrap round before the controls
  // after the frames; a walk backwards from the top reaches those.
  for (const [key, list] of [
    ['Tab', '__stops'],
    ['Shift+Tab', '__back'],
  ]) {
    if (list === '__back') await page.evaluate(() => window.__stops[0]?.focus());
    for (let i = 0; i < 250; i++) {
      await page.keyboard.press(key);
      const done = await page.evaluate((list) => {
        const stops = window[list];
        const el = document.activeElement;
        // Past the last control the focus rests on the page itself before it wraps round: only
        // coming back to a stop ends the walk.
        if (!el || el === document.body) return false;
        // Inside a frame the focus moves within the frame's own document.
        if (el.tagName === 'IFRAME' && stops.at(-1) === el) return false;
        if (stops.includes(el) || (list === '__back' && window.__stops.includes(el))) return true;
        stops.push(el);
        // The ring is read while the element holds the focus.
        const style = getComputedStyle(el);
        const ring =
          (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) ||
          (style.boxShadow !== 'none' && style.boxShadow !== '');
        el.dataset.walkRing = String(ring);
        return false;
      }, list);
      if (done) break;
    }
  }
  return page.evaluate(() => {
    const stops = window.__stops;
    const keyboardRoles = [
      'button',
      'link',
      'switch',
      'tab',
      'checkbox',
      'radio',
      'textbox',
      'combobox',
      'slider',
      'spinbutton',
      'menuitem',
    ];
    const describe = (el) =>
      `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}"`;
    const result = stops.map((el, i) => {
      const ring = el.dataset.walkRing === 'true';
      const native = el.matches('button, a[href], input, select, textarea, summary, iframe');
      const role = el.getAttribute('role');
      return {
        what: describe(el),
        inOrder: i === 0 || !!(stops[i - 1].compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING),
        ring,
        operable: native || keyboardRoles.includes(role ?? ''),
      };
    });
    const focusable = [
      // Frames count only when their own content takes the focus.
      ...document.querySelectorAll('button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])'),
    ].filter((el) => {
      if (el.disabled || el.getAttribute('tabindex') === '-1' || el.closest('[inert]')) return false;
      const box = el.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== 'hidden';
    });
    // Reached only backwards: no order to check, but the same ring and controls.
    const back = window.__back.map((el) => ({
      what: describe(el),
      inOrder: true,
      ring: el.dataset.walkRing === 'true',
      operable: el.matches('button, a[href], input, select, textarea, summary, iframe'),
    }));
    const missed = focusable.filter((el) => !stops.includes(el) && !window.__back.includes(el)).map(describe);
    return { stops: [...result, ...back], missed };
  });
}

const pages = [
  { id: 'timer' },
  {
    id: 'card-search',
    storage: { 'tolvin:card-search-state': JSON.stringify({ keyword: 'ピカチュウ', activeTab: 'card' }) },
  },
  { id: 'match-log' },
  { id: 'break-manager' },
  { id: 'ruling-report', storage: { 'varnel:ruling-log': rulingLog } },
  { id: 'matching', storage: { 'varnel:matching-url': 'https://pairings.example/r1' } },
  { id: 'settings' },
  { id: 'faq' },
  { id: 'privacy' },
  { id: 'terms' },
];

for (const [layout, viewport] of [
  ['wide', { width: 1280, height: 800 }],
  ['narrow', { width: 600, height: 800 }],
])
  for (const { id, storage } of pages)
    test(`keyboard walk: ${id}, ${layout}`, async () => {
      const { context, page, problems } = await open(`/app?page=${id}`, { viewport, storage });
      try {
        const { stops, missed } = await walk(page);
        assert.ok(stops.length > 3, `${stops.length} stops`);
        assert.deepEqual(missed, [], 'controls Tab never reaches');
        assert.deepEqual(
          stops.filter((s) => !s.inOrder).map((s) => s.what),
          [],
          'stops out of reading order',
        );
        assert.deepEqual(
          stops.filter((s) => !s.ring).map((s) => s.what),
          [],
          'stops without a focus ring',
        );
        assert.deepEqual(
          stops.filter((s) => !s.operable).map((s) => s.what),
          [],
          'stops the keyboard cannot work',
        );
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });

test('sidebar: arrow keys move between the tool entries, Enter opens the page', async () => {
  const { context, page } = await open('/app?page=timer');
  try {
    const nav = page.getByRole('navigation', { name: 'メインメニュー' });
    await nav.getByRole('button', { name: 'タイマー', exact: true }).focus();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'カード検索');
    await page.keyboard.press('End');
    assert.equal(await focused(), '休憩管理');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'タイマー');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), '休憩管理');
    await page.keyboard.press('Enter');
    assert.equal(await page.getByTestId('app-page').getAttribute('data-page'), 'break-manager');
  } finally {
    await context.close();
  }
});

test('tab bar: left and right move between the tabs, Space opens the page', async () => {
  const { context, page } = await open('/app?page=timer', { viewport: { width: 600, height: 800 } });
  try {
    const bar = page.getByTestId('tab-bar');
    await bar.getByRole('button', { name: '休憩', exact: true }).focus();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), '卓ログ');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), 'マッチ');
    await page.keyboard.press('Home');
    assert.equal(await focused(), '休憩');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Space');
    assert.equal(await page.getByTestId('app-page').getAttribute('data-page'), 'match-log');
  } finally {
    await context.close();
  }
});

test('ruling tabs: arrow keys switch the mode and carry the focus', async () => {
  const { context, page } = await open('/app?page=ruling-report');
  try {
    await page.getByRole('tab', { name: '裁定' }).focus();
    await page.keyboard.press('ArrowRight');
    const tab = page.getByRole('tab', { name: 'メモ' });
    assert.equal(await tab.getAttribute('aria-selected'), 'true');
    assert.equal(await tab.evaluate((el) => el === document.activeElement), true);
  } finally {
    await context.close();
  }
});

for (const [layout, viewport] of [
  ['wide', { width: 1280, height: 800 }],
  ['narrow', { width: 600, height: 800 }],
])
  test(`dialogs take the focus and give it back to their opener, ${layout}`, async () => {
    const openers = [
      { path: '/app?page=timer', name: '設定', scope: 'timer-page' },
      { path: '/app?page=ruling-report', name: 'すべて削除', storage: { 'varnel:ruling-log': rulingLog } },
      { path: '/app?page=settings', name: /アプリ関連連絡/ },
    ];
    for (const { path, name, storage, scope } of openers) {
      const { context, page } = await open(path, { viewport, storage });
      try {
        const opener = page
          .getByTestId(scope ?? 'app-page')
          .getByRole('button', { name, exact: typeof name === 'string' });
        await opener.focus();
        await page.keyboard.press('Enter');
        const dialog = page.getByRole('dialog');
        await dialog.waitFor();
        await page.waitForFunction(() => document.activeElement?.closest('[role=dialog]'));
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        await page.waitForFunction(() => document.activeElement && document.activeElement !== document.body);
        assert.equal(
          await opener.evaluate((el) => el === document.activeElement),
          true,
          `${path}: focus back on the opener`,
        );
      } finally {
        await context.close();
      }
    }
  });
