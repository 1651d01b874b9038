import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import UpdateBanner from './UpdateBanner.svelte';

// The first render loads the dialog and control modules, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const updater = vi.hoisted(() => ({
  isDesktopUpdaterEnabled: vi.fn(() => true),
  checkForUpdate: vi.fn(),
  installUpdate: vi.fn(),
}));
vi.mock('./updater', async (original) => ({ ...(await original<typeof import('./updater')>()), ...updater }));

const available = { status: 'available', update: { version: '2026.9.7', notes: '', date: '' } };

beforeEach(() => {
  vi.useFakeTimers();
  updater.isDesktopUpdaterEnabled.mockReturnValue(true);
  updater.checkForUpdate.mockReset().mockResolvedValue(available);
  updater.installUpdate.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('update notice', () => {
  it('checks once, five seconds after it appears, and shows a newer version', async () => {
    render(UpdateBanner);
    await vi.advanceTimersByTimeAsync(4999);
    expect(updater.checkForUpdate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    const banner = await screen.findByTestId('update-banner');
    expect(banner.getAttribute('role')).toBe('status');
    expect(banner.textContent).toContain('新しいバージョン v2026.9.7 が利用できます');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(updater.checkForUpdate).toHaveBeenCalledOnce();
  });

  it.each([{ status: 'up-to-date' }, { status: 'unsupported' }, { status: 'error', message: 'x' }])(
    'stays hidden for %o',
    async (result) => {
      updater.checkForUpdate.mockResolvedValue(result);
      render(UpdateBanner);
      await vi.advanceTimersByTimeAsync(5000);
      expect(screen.queryByTestId('update-banner')).toBeNull();
    },
  );

  it('never checks when the flow is off or when removed before the wait ends', async () => {
    updater.isDesktopUpdaterEnabled.mockReturnValue(false);
    render(UpdateBanner);
    await vi.advanceTimersByTimeAsync(10_000);
    cleanup();
    updater.isDesktopUpdaterEnabled.mockReturnValue(true);
    const view = render(UpdateBanner);
    await vi.advanceTimersByTimeAsync(3000);
    view.unmount();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(updater.checkForUpdate).not.toHaveBeenCalled();
  });

  it('the close button hides it', async () => {
    render(UpdateBanner);
    await vi.advanceTimersByTimeAsync(5000);
    await fireEvent.click(await screen.findByRole('button', { name: '更新のお知らせを閉じる' }));
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });

  it('installing reads インストール中... and a failure removes the notice', async () => {
    let finish!: (ok: boolean) => void;
    updater.installUpdate.mockReturnValue(new Promise((r) => (finish = r)));
    render(UpdateBanner);
    await vi.advanceTimersByTimeAsync(5000);
    await fireEvent.click(await screen.findByRole('button', { name: '更新' }));
    expect(screen.getByRole('button', { name: 'インストール中...' })).toHaveProperty('disabled', true);
    finish(false);
    await vi.waitFor(() => expect(screen.queryByTestId('update-banner')).toBeNull());
  });
});
