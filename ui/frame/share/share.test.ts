import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  canSystemShare,
  copyText,
  encodeQueryValue,
  installExternalLinkHandler,
  isHttpsUrl,
  isShareCancel,
  isWebUrl,
  openExternalUrl,
  shareTargets,
  shareToApp,
  systemShare,
} from './share';

const target = (name: string) => {
  const row = shareTargets.find((t) => t.name === name);
  if (!row) throw new Error(`no target ${name}`);
  return row;
};

/** Installs a recording host bridge, which also makes the platform check answer "desktop". */
function fakeHost(impl: (command: string, args?: Record<string, unknown>) => Promise<unknown> = async () => null) {
  const invoke = vi.fn(impl);
  window.__VARNEL__ = { invoke };
  return invoke;
}

/** Defines navigator members that jsdom lacks; removed again after each test. */
const stubbed: string[] = [];
function stubNavigator(members: Record<string, unknown>) {
  for (const [key, value] of Object.entries(members)) {
    Object.defineProperty(navigator, key, { value, configurable: true, writable: true });
    stubbed.push(key);
  }
}

afterEach(() => {
  delete window.__VARNEL__;
  for (const key of stubbed.splice(0)) delete (navigator as unknown as Record<string, unknown>)[key];
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('percent-encoding of the shared text', () => {
  const UNESCAPED = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()";

  it('leaves exactly the unescaped set alone across all of ASCII, and escapes the rest as %XX', () => {
    for (let code = 0; code < 128; code++) {
      const ch = String.fromCharCode(code);
      const expected = UNESCAPED.includes(ch) ? ch : `%${code.toString(16).toUpperCase().padStart(2, '0')}`;
      expect(encodeQueryValue(ch), `char code ${code}`).toBe(expected);
    }
  });

  it.each([
    ['empty text', '', ''],
    ['space', 'a b', 'a%20b'],
    ['line break', 'a\nb', 'a%0Ab'],
    ['Windows line break', 'a\r\nb', 'a%0D%0Ab'],
    ['plus and query characters', '1+1=2&x?#', '1%2B1%3D2%26x%3F%23'],
    ['Japanese as UTF-8 bytes', '第1ラウンド', '%E7%AC%AC1%E3%83%A9%E3%82%A6%E3%83%B3%E3%83%89'],
    ['character outside the BMP', '🃏', '%F0%9F%83%8F'],
    ['lone surrogate becomes U+FFFD', 'a\uD83Cb', 'a%EF%BF%BDb'],
    ['unescaped set', "-_.!~*'()", "-_.!~*'()"],
  ])('%s', (_case, text, encoded) => {
    expect(encodeQueryValue(text)).toBe(encoded);
    expect(target('LINE').web(text)).toBe(`https://line.me/R/share?text=${encoded}`);
    expect(target('WhatsApp').web(text)).toBe(`https://web.whatsapp.com/send?text=${encoded}`);
  });

  it.each(['', 'ラウンド1 開始 10:00\n卓番号 12', 'a&text=evil', '100%'])(
    'the text query of LINE and WhatsApp reads back as the original: %j',
    (text) => {
      for (const name of ['LINE', 'WhatsApp']) {
        const url = new URL(target(name).web(text));
        expect([...url.searchParams.keys()]).toEqual(['text']);
        expect(url.searchParams.get('text')).toBe(text);
      }
    },
  );

  it.each(['', 'hello world', '第1ラウンド\n開始', '?text=x#y'])(
    'Discord and Messenger ignore the text: %j',
    (text) => {
      expect(target('Discord').web(text)).toBe('https://discord.com/app');
      expect(target('Messenger').web(text)).toBe('https://www.messenger.com/');
    },
  );
});

describe('share targets', () => {
  it('are the four apps in order, with their accessible names, all on https', () => {
    expect(shareTargets.map((t) => [t.name, t.label])).toEqual([
      ['Discord', 'Discordで共有'],
      ['LINE', 'LINEで共有'],
      ['WhatsApp', 'WhatsAppで共有'],
      ['Messenger', 'Messengerで共有'],
    ]);
    for (const t of shareTargets) expect(isHttpsUrl(t.web('x')), t.name).toBe(true);
  });

  it('draw each icon as one path inside a 24 × 24 box', () => {
    for (const t of shareTargets) {
      expect(t.icon, t.name).toMatch(/^M[\d.\sMmLlHhVvCcSsQqTtAaZz,-]+$/);
      const numbers = t.icon.match(/-?\d*\.?\d+/g)!.map(Number);
      // Absolute commands only ever place points inside the box; relative offsets are small too.
      for (const n of numbers) expect(Math.abs(n), t.name).toBeLessThanOrEqual(24);
    }
  });
});

describe('address tests', () => {
  it.each([
    // text, isHttpsUrl, isWebUrl
    ['https://example.com/sheet?id=1', true, true],
    ['HTTPS://EXAMPLE.COM', true, true],
    ['http://example.com', false, true],
    ['https://例え.jp/ペアリング', true, true],
    ['https://', false, false],
    ['ftp://example.com', false, false],
    ['mailto:judge@example.com', false, false],
    ['tel:0120000000', false, false],
    ['javascript:alert(1)', false, false],
    ['file:///etc/passwd', false, false],
    ['/app?page=timer', false, false],
    ['//example.com/sheet', false, false],
    ['example.com', false, false],
    ['', false, false],
    ['not a url', false, false],
    [null, false, false],
    [undefined, false, false],
    [42, false, false],
  ])('%j → https %s, web %s', (text, https, web) => {
    expect(isHttpsUrl(text)).toBe(https);
    expect(isWebUrl(text)).toBe(web);
  });
});

describe('isShareCancel', () => {
  const named = (name: string, message = '') => Object.assign(new Error(message), { name });

  it.each([
    ['AbortError DOMException', new DOMException('Share canceled', 'AbortError'), true],
    ['AbortError with unrelated message', named('AbortError', 'whatever'), true],
    ['message with "cancel"', new Error('Share Canceled by user'), true],
    ['message with "CANCELLED"', new Error('SHARE CANCELLED'), true],
    ['message with "dismiss"', new Error('Sheet was dismissed'), true],
    ['NotAllowedError', new DOMException('Permission denied', 'NotAllowedError'), false],
    ['plain failure', new TypeError('share failed'), false],
    ['name is case-sensitive', named('aborterror', 'x'), false],
    ['plain object shaped like an error', { name: 'AbortError', message: 'cancel' }, false],
    ['string mentioning cancel', 'cancel', false],
    ['null', null, false],
    ['undefined', undefined, false],
  ])('%s → %s', (_case, err, expected) => {
    expect(isShareCancel(err)).toBe(expected);
  });
});

describe('openExternalUrl', () => {
  it('on the desktop asks the host to open the address and waits for it', async () => {
    let finish!: () => void;
    const invoke = fakeHost(() => new Promise((resolve) => (finish = () => resolve(null))));
    const open = vi.spyOn(window, 'open').mockReturnValue(null);

    let done = false;
    const pending = openExternalUrl('https://example.com/a').then((opened) => (done = opened));
    await Promise.resolve();
    expect(invoke).toHaveBeenCalledWith('opener.open_url', { url: 'https://example.com/a' });
    expect(done).toBe(false);
    finish();
    await pending;
    expect(done).toBe(true);
    expect(open).not.toHaveBeenCalled();
  });

  it('logs the exact warning when the host fails, answers false and does nothing else', async () => {
    const failure = new Error('refused');
    fakeHost(async () => {
      throw failure;
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const open = vi.spyOn(window, 'open').mockReturnValue(null);

    await expect(openExternalUrl('https://example.com/')).resolves.toBe(false);
    expect(warn.mock.calls).toEqual([['[external-link] opener failed', failure]]);
    expect(error).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
  });

  it('outside the desktop opens a new browsing context without a way back', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    // With no way back there is no answer either: the tab counts as opened.
    await expect(openExternalUrl('https://example.com/x')).resolves.toBe(true);
    expect(open).toHaveBeenCalledWith('https://example.com/x', '_blank', 'noopener,noreferrer');
  });
});

describe('clipboard, system share and app share', () => {
  let log: string[];
  let writeText: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    log = [];
    // Finishes a task later, so a caller that does not wait for it is caught by the log's order.
    writeText = vi.fn(async (text: string) => {
      await new Promise((resolve) => setTimeout(resolve, 0));
      log.push(`copy:${text}`);
    });
    stubNavigator({ clipboard: { writeText } });
  });

  describe('copyText', () => {
    it('answers whether the write worked and never throws', async () => {
      expect(await copyText('abc')).toBe(true);
      expect(writeText).toHaveBeenCalledWith('abc');

      writeText.mockRejectedValueOnce(new DOMException('no focus', 'NotAllowedError'));
      expect(await copyText('abc')).toBe(false);

      writeText.mockImplementationOnce(() => {
        throw new Error('sync failure');
      });
      expect(await copyText('abc')).toBe(false);

      stubNavigator({ clipboard: undefined });
      expect(await copyText('abc')).toBe(false);
    });
  });

  describe('canSystemShare', () => {
    it.each([
      ['no share facility', {}, false],
      ['share without canShare', { share: vi.fn() }, true],
      ['canShare accepts text', { share: vi.fn(), canShare: () => true }, true],
      ['canShare refuses text', { share: vi.fn(), canShare: () => false }, false],
      [
        'canShare throws',
        {
          share: vi.fn(),
          canShare: () => {
            throw new Error('x');
          },
        },
        false,
      ],
    ])('%s → %s', (_case, members, expected) => {
      stubNavigator(members);
      expect(canSystemShare()).toBe(expected);
    });

    it('asks canShare about text', () => {
      const canShare = vi.fn(() => true);
      stubNavigator({ share: vi.fn(), canShare });
      canSystemShare();
      expect(canShare).toHaveBeenCalledWith({ text: 'x' });
    });
  });

  describe('systemShare', () => {
    it.each([
      ['share completes', () => Promise.resolve(), true],
      ['user cancels (AbortError)', () => Promise.reject(new DOMException('Share canceled', 'AbortError')), true],
      ['user dismisses (message)', () => Promise.reject(new Error('User dismissed the sheet')), true],
      ['not allowed', () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')), false],
      ['other failure', () => Promise.reject(new TypeError('boom')), false],
    ])('%s → %s', async (_case, outcome, expected) => {
      const share = vi.fn((data: ShareData) => {
        log.push(`share:${JSON.stringify(data)}`);
        return outcome();
      });
      stubNavigator({ share });
      expect(await systemShare('本日の結果\n1-0')).toBe(expected);
      // Copied first, then shared with the text alone.
      expect(log).toEqual(['copy:本日の結果\n1-0', 'share:{"text":"本日の結果\\n1-0"}']);
    });

    it('without a share facility still copies, then answers false', async () => {
      expect(await systemShare('abc')).toBe(false);
      expect(log).toEqual(['copy:abc']);
    });

    it('shares even when the clipboard write fails', async () => {
      writeText.mockRejectedValue(new Error('denied'));
      const share = vi.fn(async () => {});
      stubNavigator({ share });
      expect(await systemShare('abc')).toBe(true);
      expect(share).toHaveBeenCalledWith({ text: 'abc' });
    });
  });

  describe('shareToApp', () => {
    it.each([
      ['Discord', 'ラウンド1\n開始', 'https://discord.com/app'],
      [
        'LINE',
        'ラウンド1\n開始',
        'https://line.me/R/share?text=%E3%83%A9%E3%82%A6%E3%83%B3%E3%83%891%0A%E9%96%8B%E5%A7%8B',
      ],
      ['WhatsApp', 'a b', 'https://web.whatsapp.com/send?text=a%20b'],
      ['Messenger', 'a b', 'https://www.messenger.com/'],
      ['LINE', '', 'https://line.me/R/share?text='],
    ])('%s with %j copies the text, then opens %s', async (name, text, url) => {
      fakeHost(async (command, args) => {
        log.push(`${command}:${String(args?.url)}`);
        return null;
      });
      await shareToApp(target(name), text);
      expect(log).toEqual([`copy:${text}`, `opener.open_url:${url}`]);
    });

    it('opens the app even when the clipboard write fails', async () => {
      writeText.mockRejectedValue(new Error('denied'));
      const invoke = fakeHost();
      await shareToApp(target('WhatsApp'), 'x');
      expect(invoke).toHaveBeenCalledWith('opener.open_url', { url: 'https://web.whatsapp.com/send?text=x' });
    });
  });
});

describe('external link rule', () => {
  /** What the page saw after every listener ran; also stops jsdom's own navigation. */
  let lastDefaultPrevented: boolean | undefined;
  const afterAll = (event: Event) => {
    lastDefaultPrevented = event.defaultPrevented;
    event.preventDefault();
  };

  beforeEach(() => {
    lastDefaultPrevented = undefined;
    window.addEventListener('click', afterAll);
  });
  afterEach(() => window.removeEventListener('click', afterAll));

  function click(el: EventTarget, init: MouseEventInit = {}) {
    el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
  }

  /** Lets the opener's promise settle. */
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it.each([
    // markup, selector of the clicked element, click options, address opened (null: left to the page)
    ['<a href="https://example.com/sheet">x</a>', 'a', {}, 'https://example.com/sheet'],
    ['<a href="http://example.com">x</a>', 'a', {}, 'http://example.com/'],
    ['<a href="HTTPS://Example.com/a b">x</a>', 'a', {}, 'https://example.com/a%20b'],
    ['<a href="https://example.com" target="_blank" rel="noopener">x</a>', 'a', {}, 'https://example.com/'],
    ['<a href="https://example.com/"><span><b>deep</b></span></a>', 'b', {}, 'https://example.com/'],
    ['<a href="https://example.com/"><svg><path d="M0 0"/></svg></a>', 'path', {}, 'https://example.com/'],
    ['<a href="/app?page=faq">x</a>', 'a', {}, null],
    ['<a href="app?page=faq">x</a>', 'a', {}, null],
    ['<a href="//example.com/sheet">x</a>', 'a', {}, null],
    ['<a href="#top">x</a>', 'a', {}, null],
    ['<a href="">x</a>', 'a', {}, null],
    ['<a href="mailto:judge@example.com">x</a>', 'a', {}, null],
    ['<a href="tel:0120000000">x</a>', 'a', {}, null],
    ['<a href="javascript:void(0)">x</a>', 'a', {}, null],
    ['<a name="anchor">x</a>', 'a', {}, null],
    ['<button>not a link</button>', 'button', {}, null],
    ['<a href="https://example.com/">x</a>', 'a', { button: 1 }, null],
    ['<a href="https://example.com/">x</a>', 'a', { button: 2 }, null],
    ['<a href="https://example.com/">x</a>', 'a', { ctrlKey: true }, null],
    ['<a href="https://example.com/">x</a>', 'a', { metaKey: true }, null],
    ['<a href="https://example.com/">x</a>', 'a', { shiftKey: true }, null],
    ['<a href="https://example.com/">x</a>', 'a', { altKey: true }, null],
  ])('%s clicked at %s with %j → %s', async (markup, selector, init, opened) => {
    const invoke = fakeHost();
    const remove = installExternalLinkHandler();
    document.body.innerHTML = markup;

    click(document.body.querySelector(selector)!, init);
    await settle();

    if (opened === null) {
      expect(invoke).not.toHaveBeenCalled();
      expect(lastDefaultPrevented).toBe(false);
    } else {
      expect(invoke.mock.calls).toEqual([['opener.open_url', { url: opened }]]);
      expect(lastDefaultPrevented).toBe(true);
    }
    remove();
  });

  it('leaves a click alone that a page handler already cancelled', async () => {
    const invoke = fakeHost();
    const remove = installExternalLinkHandler();
    document.body.innerHTML = '<a href="https://example.com/">x</a>';
    const link = document.querySelector('a')!;
    link.addEventListener('click', (e) => e.preventDefault());

    click(link);
    await settle();
    expect(invoke).not.toHaveBeenCalled();
    remove();
  });

  it('catches a click on the text inside a link', async () => {
    const invoke = fakeHost();
    const remove = installExternalLinkHandler();
    document.body.innerHTML = '<a href="https://example.com/">text</a>';

    click(document.querySelector('a')!.firstChild!);
    await settle();
    expect(invoke).toHaveBeenCalledWith('opener.open_url', { url: 'https://example.com/' });
    remove();
  });

  it('stops intercepting once removed', async () => {
    const invoke = fakeHost();
    installExternalLinkHandler()();
    document.body.innerHTML = '<a href="https://example.com/">x</a>';

    click(document.querySelector('a')!);
    await settle();
    expect(invoke).not.toHaveBeenCalled();
    expect(lastDefaultPrevented).toBe(false);
  });

  it('installs nothing outside the desktop', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const remove = installExternalLinkHandler();
    document.body.innerHTML = '<a href="https://example.com/">x</a>';

    click(document.querySelector('a')!);
    await settle();
    expect(open).not.toHaveBeenCalled();
    expect(lastDefaultPrevented).toBe(false);
    expect(remove).not.toThrow();
  });

  it('logs an opener failure and keeps the click cancelled', async () => {
    const failure = new Error('refused');
    fakeHost(async () => {
      throw failure;
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const remove = installExternalLinkHandler();
    document.body.innerHTML = '<a href="https://example.com/">x</a>';

    click(document.querySelector('a')!);
    await settle();
    expect(lastDefaultPrevented).toBe(true);
    expect(warn).toHaveBeenCalledWith('[external-link] opener failed', failure);
    remove();
  });
});
