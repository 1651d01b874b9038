import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AppPage from './AppPage.svelte';
import { stubAnimations, stubMatchMedia } from './testing/browser';
import { alphaTool, betaTool, fakeSource, fakeTools, infoTool } from './testing/fakeTools.svelte';
import { lazyPage, type PageComponent } from './lazy.svelte';
import FakePage from './testing/FakePage.svelte';
import type { ToolDescription } from './tool';

const THEME = 'varnel-theme';
const TUTORIAL = 'varnel-onboarding-completed';

function open(width: number, search = '', tools: readonly ToolDescription[] = fakeTools) {
  stubMatchMedia({ width, reducedMotion: true });
  history.replaceState(null, '', `/app${search}`);
  return render(AppPage, { tools });
}

const alpha = alphaTool.sidebar!.label;
const beta = betaTool.sidebar!.label;

const content = () => screen.getByTestId('app-page');
const button = (name: string) => screen.getByRole('button', { name });

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(TUTORIAL, '1');
  document.documentElement.className = '';
  Object.assign(fakeSource, { count: 0, running: false, clock: '12:34', linked: false });
  stubAnimations();
});
afterEach(() => cleanup());

describe('start-up with whatever is stored', () => {
  const odd: [string, string][] = [
    ['empty', ''],
    ['JSON object', '{"theme":"dark"}'],
    ['JSON string', '"1"'],
    ['JSON null', 'null'],
    ['garbage', '\u0000\uFFFD garbage'],
    ['huge', 'x'.repeat(300_000)],
  ];

  it.each(odd)('%s under both keys: defaults, tutorial shown, no error', async (_name, value) => {
    localStorage.setItem(THEME, value);
    localStorage.setItem(TUTORIAL, value);
    const errors = vi.spyOn(console, 'error');
    open(1280);
    expect(content().dataset.page).toBe('alpha');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect((await screen.findByTestId('tutorial', {}, { timeout: 5000 })).dataset.step).toBe('welcome');
    expect(localStorage.getItem(THEME)).toBe(value);
    expect(errors).not.toHaveBeenCalled();
  });

  it('a completed tutorial stays away and a stored dark theme is applied', () => {
    localStorage.setItem(THEME, 'dark');
    open(1280);
    expect(screen.queryByTestId('tutorial')).toBeNull();
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(document.documentElement.dataset.keyboard).toBe('closed');
    expect(document.documentElement.style.getPropertyValue('--keyboard-height')).toBe('0px');
  });
});

describe('wide layout', () => {
  it('docked at 1280: sidebar open, entries in their order, the shown page marked, footer closed', async () => {
    open(1280, '?page=beta');
    const sidebar = screen.getByTestId('sidebar');
    expect(sidebar.dataset.collapsed).toBe('false');
    const entries = within(sidebar)
      .getAllByRole('button')
      .map((b) => b.getAttribute('aria-label'));
    expect(entries).toEqual(['サイドバーを折りたたむ', beta, alpha, 'アプリ関連連絡', '設定']);
    expect(within(sidebar).getByRole('switch', { name: 'テーマ切替' })).toBeTruthy();
    expect(within(sidebar).getByRole('link', { name: '公式PDF資料' })).toBeTruthy();
    expect(within(sidebar).getByRole('link', { name: '公式問い合わせ' })).toBeTruthy();
    expect(button(beta).getAttribute('aria-current')).toBe('page');
    expect(button(alpha).getAttribute('aria-current')).toBeNull();
    expect(button(alpha).querySelector('svg')).toBeTruthy();
    expect(screen.getByText(`v${__VARNEL_VERSION__}`)).toBeTruthy();
    expect(button('フッターを開く').getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByTestId('tab-bar')).toBeNull();
    expect(screen.queryByTestId('top-bar')).toBeNull();
  });

  it.each([1280, 900])(
    'at %i px the sidebar gear toggles the gear page, primary while it shows, and is no tool entry',
    async (width) => {
      open(width);
      const gear = within(screen.getByTestId('sidebar')).getByRole('button', { name: '設定' });
      const iconClass = () => gear.querySelector('svg')!.getAttribute('class') ?? '';
      expect(gear.dataset.page).toBeUndefined();
      expect(gear.hasAttribute('data-arrow-item')).toBe(false);
      expect(iconClass()).not.toContain('text-primary');
      await fireEvent.click(button(beta));
      await fireEvent.click(gear);
      expect(content().dataset.page).toBe('prefs');
      expect(screen.getByTestId('sidebar').querySelector('[aria-current]')).toBeNull();
      expect(iconClass()).toContain('text-primary');
      await fireEvent.click(gear);
      expect(content().dataset.page).toBe('beta');
      expect(iconClass()).not.toContain('text-primary');
    },
  );

  it('a tool set without a gear page draws no gear', () => {
    open(1280, '', [alphaTool, betaTool]);
    expect(screen.queryByRole('button', { name: '設定' })).toBeNull();
  });

  it('a page without a sidebar entry marks no entry', () => {
    open(1280, '?page=info');
    expect(content().dataset.page).toBe('info');
    expect(screen.getByTestId('sidebar').querySelector('[aria-current]')).toBeNull();
  });

  it('builds the shown page afresh on every visit', async () => {
    open(1280);
    await fireEvent.input(screen.getByTestId('fake-page-input'), { target: { value: 'x' } });
    await fireEvent.click(button('go-beta'));
    expect(content().dataset.page).toBe('beta');
    await fireEvent.click(button(alpha));
    expect((screen.getByTestId('fake-page-input') as HTMLInputElement).value).toBe('');
  });

  it('between 768 and 1023 the rail floats open over a backdrop and a chosen tool closes it', async () => {
    open(900);
    const sidebar = screen.getByTestId('sidebar');
    expect(sidebar.dataset.collapsed).toBe('true');
    await fireEvent.click(button('サイドバーを展開'));
    expect(sidebar.dataset.collapsed).toBe('false');
    await fireEvent.click(button(beta));
    expect(content().dataset.page).toBe('beta');
    expect(sidebar.dataset.collapsed).toBe('true');
    expect(screen.queryByTestId('sidebar-backdrop')).toBeNull();

    await fireEvent.click(button('サイドバーを展開'));
    await fireEvent.click(screen.getByTestId('sidebar-backdrop'));
    expect(sidebar.dataset.collapsed).toBe('true');

    await fireEvent.click(button('サイドバーを展開'));
    await fireEvent.keyDown(screen.getByTestId('sidebar-backdrop'), { key: 'Escape' });
    expect(sidebar.dataset.collapsed).toBe('true');
  });

  it('closeOverlay collapses the floating sidebar, and answers false when nothing is open', async () => {
    const view = open(900);
    const page = view.component as unknown as { closeOverlay(): boolean; goBack(): boolean };
    expect(page.closeOverlay()).toBe(false);
    await fireEvent.click(button('サイドバーを展開'));
    expect(page.closeOverlay()).toBe(true);
    await tick();
    expect(screen.getByTestId('sidebar').dataset.collapsed).toBe('true');
  });

  it("the footer opens with the shown page's notice, and its links navigate", async () => {
    open(1280, '?page=beta');
    await fireEvent.click(button('フッターを開く'));
    expect(button('フッターを閉じる').getAttribute('aria-expanded')).toBe('true');
    expect(screen.queryByText(betaTool.footerNotice![0])).toBeTruthy();
    await fireEvent.click(button(infoTool.footer!.label));
    expect(content().dataset.page).toBe('info');
    expect(screen.queryByText(betaTool.footerNotice![0])).toBeNull();
    expect(screen.getByText(/^当アプリはファンアプリであり/)).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Mirelight' })).toBeTruthy();
  });

  it('the theme switch flips the theme and stores it', async () => {
    open(1280);
    const sw = screen.getByRole('switch', { name: 'テーマ切替' });
    expect(sw.getAttribute('aria-checked')).toBe('false');
    await fireEvent.click(sw);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(localStorage.getItem(THEME)).toBe('dark');
    expect(screen.getByRole('switch', { name: 'テーマ切替' }).getAttribute('aria-checked')).toBe('true');
  });
});

describe('narrow layout', () => {
  it('has the top bar and the tabs in tab order, and no sidebar or footer', () => {
    open(600);
    const tabs = within(screen.getByTestId('tab-bar'))
      .getAllByRole('button')
      .map((b) => b.getAttribute('aria-label'));
    expect(tabs).toEqual([betaTool.tab!.label, alphaTool.tab!.label]);
    expect(screen.queryByTestId('sidebar')).toBeNull();
    expect(screen.queryByTestId('app-footer')).toBeNull();
  });

  it('the gear twice returns to the page shown before, and goBack walks the history', async () => {
    const view = open(600);
    const page = view.component as unknown as { goBack(): boolean };
    await fireEvent.click(button(betaTool.tab!.label));
    await fireEvent.click(button('設定'));
    expect(content().dataset.page).toBe('prefs');
    await fireEvent.click(button('設定'));
    expect(content().dataset.page).toBe('beta');
    // Leaving the gear's page by the gear consumed its entry: only the home page is left behind.
    expect(page.goBack()).toBe(true);
    await tick();
    expect(content().dataset.page).toBe('alpha');
    expect(page.goBack()).toBe(false);
  });
});

describe('readouts and start hooks come from the descriptions', () => {
  const readouts = () => screen.queryAllByTestId(/-readout$/).map((e) => [e.dataset.testid, e.textContent]);

  it('open sidebar: texts at the right, redrawn when their source changes', async () => {
    open(1280);
    expect(readouts()).toEqual([]);
    fakeSource.running = true;
    fakeSource.count = 2;
    await tick();
    expect(readouts()).toEqual([
      ['beta-readout', '2'],
      ['alpha-readout', 'R1 12:34'],
    ]);
    const shown = screen.getByTestId('alpha-readout').firstChild;
    fakeSource.clock = '12:33';
    await tick();
    expect(screen.getByTestId('alpha-readout').textContent).toBe('R1 12:33');
    // A new text node in place of the old one, which stays as it was: an edited node keeps the
    // desktop web view drawing frames for a while after every change.
    expect(screen.getByTestId('alpha-readout').firstChild).not.toBe(shown);
    expect(shown?.textContent).toBe('R1 12:34');
  });

  it('collapsed rail: text under the icon and a dot', async () => {
    Object.assign(fakeSource, { running: true, count: 1 });
    open(900);
    expect(readouts()).toEqual([
      ['beta-readout', ''],
      ['alpha-readout', '12:34'],
    ]);
  });

  it('tab bar: the readout sees the shown page', async () => {
    Object.assign(fakeSource, { running: true, count: 1 });
    open(600);
    // On its own page the alpha readout asks for no tab text: the label stays.
    expect(
      within(screen.getByTestId('tab-bar')).getByRole('button', { name: alphaTool.tab!.label }).textContent,
    ).toContain(alphaTool.tab!.label);
    expect(readouts()).toEqual([['beta-readout', '']]);
    await fireEvent.click(button(betaTool.tab!.label));
    expect(readouts()).toEqual([
      ['beta-readout', ''],
      ['alpha-readout', '12:34'],
    ]);
  });

  it("starts every tool's hook once and stops each when the page closes", () => {
    const stop = vi.fn();
    const start = vi.fn(() => stop);
    const plain = vi.fn();
    const view = open(1280, '', [
      { ...alphaTool, start },
      { ...betaTool, start: plain },
    ]);
    expect([start.mock.calls.length, plain.mock.calls.length]).toEqual([1, 1]);
    view.unmount();
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it('the tutorial shows the cards of the described tools only', async () => {
    localStorage.removeItem(TUTORIAL);
    open(1280);
    await fireEvent.click(await screen.findByRole('button', { name: '次へ' }));
    const cards = within(screen.getByTestId('tutorial'))
      .getAllByRole('listitem')
      .map((li) => li.querySelector('.font-semibold')?.textContent);
    expect(cards).toEqual([alphaTool.tutorial!.label, betaTool.tutorial!.label]);
  });
});

describe('pages in chunks of their own', () => {
  function lazyBeta() {
    const loads: { resolve: () => void; reject: () => void }[] = [];
    const page = lazyPage(
      () =>
        new Promise<{ default: PageComponent }>((resolve, reject) =>
          loads.push({ resolve: () => resolve({ default: FakePage }), reject: () => reject(new Error('gone')) }),
        ),
    );
    return { tools: [alphaTool, { ...betaTool, page }, infoTool], loads };
  }

  it('the page is drawn when its chunk arrives, and a failed chunk offers another try', async () => {
    const { tools, loads } = lazyBeta();
    open(1280, '', tools);
    await fireEvent.click(button(beta));
    expect(content().dataset.page).toBe('beta');
    expect(screen.queryByTestId('fake-page-input')).toBeNull();
    loads[0].reject();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('ページを読み込めませんでした。');
    await fireEvent.click(within(alert).getByRole('button', { name: 'もう一度読み込む' }));
    expect(screen.queryByRole('alert')).toBeNull();
    loads.at(-1)!.resolve();
    expect(await screen.findByTestId('fake-page-input')).toBeTruthy();
  });

  it('a chunk that arrives after the user moved on does not replace the page shown', async () => {
    const { tools, loads } = lazyBeta();
    open(1280, '', tools);
    await fireEvent.click(button(beta));
    await fireEvent.click(button(alpha));
    loads[0].resolve();
    await tick();
    await tick();
    expect(content().dataset.page).toBe('alpha');
    await fireEvent.click(button(beta));
    expect(screen.getByTestId('fake-page-input')).toBeTruthy();
    expect(loads).toHaveLength(1);
  });
});

describe('status marks', () => {
  it.each([
    ['the open sidebar', 1280],
    ['the narrow top bar', 600],
  ])('show in %s only while the tool has something to say, and open its page', async (_name, width) => {
    open(width);
    expect(screen.queryByTestId('status-mark')).toBeNull();
    fakeSource.linked = true;
    await tick();
    const mark = button('リンク: 接続中');
    expect(mark.dataset.tone).toBe('good');
    await fireEvent.click(mark);
    expect(content().dataset.page).toBe('link');
    fakeSource.linked = false;
    await tick();
    expect(screen.queryByTestId('status-mark')).toBeNull();
  });
});
