import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  checkForUpdate,
  getPendingUpdate,
  installUpdate,
  isDesktopUpdaterEnabled,
  isUpdaterKeyConfigured,
  resetPendingUpdate,
  updaterKeyPlaceholderPrefix,
} from './updater';

type Answer = (args: Record<string, unknown>) => unknown;
let calls: { cmd: string; args: Record<string, unknown> }[];

function fakeHost(answers: Record<string, Answer>) {
  calls = [];
  Object.defineProperty(window, '__VARNEL__', {
    configurable: true,
    value: {
      invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
        calls.push({ cmd, args });
        const answer = answers[cmd];
        if (!answer) throw new Error(`refused ${cmd}`);
        return answer(args);
      },
    },
  });
}

beforeEach(() => resetPendingUpdate());
afterEach(() => {
  delete (window as { __VARNEL__?: unknown }).__VARNEL__;
  vi.restoreAllMocks();
});

const newer = { version: '2026.9.7', body: 'fixes', date: '2026-09-10T00:00:00Z' };

describe('the page updater key', () => {
  it.each([
    ['', false],
    [updaterKeyPlaceholderPrefix, false],
    [`${updaterKeyPlaceholderPrefix}-anything`, false],
    ['RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3', true],
  ])('%j configured: %s', (key, configured) => {
    expect(isUpdaterKeyConfigured(key)).toBe(configured);
  });

  it('as shipped the flow is off, even in the desktop host', () => {
    fakeHost({});
    expect(isDesktopUpdaterEnabled()).toBe(false);
    expect(isDesktopUpdaterEnabled('key')).toBe(true);
  });

  it('outside the desktop host the flow is off whatever the key', () => {
    expect(isDesktopUpdaterEnabled('key')).toBe(false);
  });
});

describe('checkForUpdate', () => {
  it('answers "unsupported" without asking the host when off', async () => {
    fakeHost({ 'updater.check': () => newer });
    await expect(checkForUpdate(false)).resolves.toEqual({ status: 'unsupported' });
    await expect(checkForUpdate()).resolves.toEqual({ status: 'unsupported' });
    expect(calls).toEqual([]);
  });

  it.each<[string, Answer, unknown]>([
    [
      'an update',
      () => newer,
      { status: 'available', update: { version: '2026.9.7', notes: 'fixes', date: newer.date } },
    ],
    ['no update', () => null, { status: 'up-to-date' }],
    ['a failure', () => Promise.reject(new Error('offline')), { status: 'error', message: 'offline' }],
    ['a non-Error failure', () => Promise.reject('boom'), { status: 'error', message: 'boom' }],
  ])('%s', async (_, answer, expected) => {
    fakeHost({ 'updater.check': answer });
    await expect(checkForUpdate(true)).resolves.toEqual(expected);
    expect(calls).toEqual([{ cmd: 'updater.check', args: {} }]);
  });

  it('every check replaces the pending update', async () => {
    let answer: unknown = newer;
    fakeHost({ 'updater.check': () => answer });
    await checkForUpdate(true);
    expect(getPendingUpdate()?.version).toBe('2026.9.7');
    answer = { ...newer, version: '2026.9.8' };
    await checkForUpdate(true);
    expect(getPendingUpdate()?.version).toBe('2026.9.8');
    answer = null;
    await checkForUpdate(true);
    expect(getPendingUpdate()).toBeNull();
  });
});

describe('installUpdate', () => {
  it('answers false at once without an update found in this run', async () => {
    fakeHost({ 'updater.download_and_install': () => null, 'process.restart': () => null });
    await expect(installUpdate()).resolves.toBe(false);
    expect(calls).toEqual([]);
  });

  it('installs the most recent answer, then restarts', async () => {
    let answer: unknown = newer;
    fakeHost({
      'updater.check': () => answer,
      'updater.download_and_install': () => null,
      'process.restart': () => null,
    });
    await checkForUpdate(true);
    answer = { ...newer, version: '2026.10.1' };
    await checkForUpdate(true);
    await expect(installUpdate()).resolves.toBe(true);
    expect(calls.slice(2)).toEqual([
      { cmd: 'updater.download_and_install', args: { version: '2026.10.1' } },
      { cmd: 'process.restart', args: {} },
    ]);
  });

  it.each(['updater.download_and_install', 'process.restart'])(
    'a refused %s answers false and logs',
    async (failing) => {
      const answers: Record<string, Answer> = {
        'updater.check': () => newer,
        'updater.download_and_install': () => null,
        'process.restart': () => null,
      };
      delete answers[failing];
      fakeHost(answers);
      const log = vi.spyOn(console, 'error').mockImplementation(() => {});
      await checkForUpdate(true);
      await expect(installUpdate()).resolves.toBe(false);
      expect(log).toHaveBeenCalledWith('[updater] install failed', expect.any(Error));
    },
  );
});
