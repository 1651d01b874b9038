import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { tick } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { closeTopOverlay } from '../overlay';
import { stubAnimations, stubMatchMedia } from '../testing/browser';
import TwoDialogs from '../testing/TwoDialogs.svelte';

afterEach(() => cleanup());

const dialogTitles = () =>
  screen.queryAllByRole('dialog').map((d) => d.querySelector('[data-slot=dialog-title]')?.textContent);

async function settle() {
  await tick();
  await new Promise((r) => setTimeout(r, 0));
  await tick();
}

describe('ResponsiveDialog', () => {
  it.each([
    [1280, 'dialog', 'flex-row'],
    [768, 'dialog', 'flex-row'],
    [767, 'sheet', 'flex-col'],
    [375, 'sheet', 'flex-col'],
  ])('at %ipx is a %s with footer buttons in a %s', async (width, layout, footerDirection) => {
    stubMatchMedia({ width, reducedMotion: true });
    stubAnimations();
    render(TwoDialogs, { first: true });
    await settle();
    const dialog = screen.getByRole('dialog');
    expect(dialog.dataset.layout).toBe(layout);
    expect(dialog.querySelector('[data-slot=dialog-footer]')!.className).toContain(footerDirection);
    expect(screen.getByText('説明')).toBeTruthy();
  });

  it('closeTopOverlay closes the dialog opened last, then the other, then answers false', async () => {
    stubMatchMedia({ width: 1280, reducedMotion: true });
    stubAnimations();
    const changes: string[] = [];
    const view = render(TwoDialogs, { changes });
    await view.rerender({ first: true });
    await settle();
    await view.rerender({ second: true });
    await settle();
    expect(dialogTitles()).toEqual(['一つ目', '二つ目']);

    expect(closeTopOverlay()).toBe(true);
    await waitFor(() => expect(dialogTitles()).toEqual(['一つ目']));
    expect(closeTopOverlay()).toBe(true);
    await waitFor(() => expect(dialogTitles()).toEqual([]));
    expect(closeTopOverlay()).toBe(false);
    expect(changes).toEqual(['second:false', 'first:false']);
  });

  it('Escape closes it and reports the change; the closer is gone afterwards', async () => {
    stubMatchMedia({ width: 1280, reducedMotion: true });
    stubAnimations();
    const changes: string[] = [];
    render(TwoDialogs, { changes, first: true });
    await settle();
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(dialogTitles()).toEqual([]));
    expect(changes).toEqual(['first:false']);
    expect(closeTopOverlay()).toBe(false);
  });
});
