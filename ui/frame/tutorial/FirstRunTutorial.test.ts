import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeTopOverlay } from '../overlay';
import { stubAnimations, stubMatchMedia } from '../testing/browser';
import { fakeTools } from '../testing/fakeTools.svelte';
import FirstRunTutorial from './FirstRunTutorial.svelte';

const KEY = 'varnel-onboarding-completed';

beforeEach(() => {
  localStorage.clear();
  stubMatchMedia({ reducedMotion: true });
  stubAnimations();
});
afterEach(() => cleanup());

const button = (name: string) => screen.getByRole('button', { name });
const step = () => screen.getByTestId('tutorial').dataset.step;
const progress = () => screen.getByRole('progressbar');

function show() {
  const onComplete = vi.fn();
  render(FirstRunTutorial, { onComplete, cards: fakeTools.filter((t) => t.tutorial) });
  return onComplete;
}

describe('FirstRunTutorial', () => {
  it('walks welcome → feature-tour → ready with the dots and buttons following', async () => {
    const onComplete = show();
    const seen: [string | undefined, string | null, boolean, string][] = [];
    for (let i = 0; i < 3; i++) {
      seen.push([
        step(),
        progress().getAttribute('aria-valuenow'),
        (button('戻る') as HTMLButtonElement).disabled,
        screen.getByRole('button', { name: /次へ|始める/ }).textContent!.trim(),
      ]);
      if (i < 2) await fireEvent.click(button('次へ'));
    }
    expect(seen).toEqual([
      ['welcome', '1', true, '次へ'],
      ['feature-tour', '2', false, '次へ'],
      ['ready', '3', false, '始める'],
    ]);
    expect(progress().getAttribute('aria-valuemin')).toBe('1');
    expect(progress().getAttribute('aria-valuemax')).toBe('3');
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(onComplete).not.toHaveBeenCalled();

    await fireEvent.click(button('始める'));
    expect(localStorage.getItem(KEY)).toBe('1');
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('"戻る" steps back and does nothing on the first step', async () => {
    show();
    await fireEvent.click(button('次へ'));
    await fireEvent.click(button('次へ'));
    await fireEvent.click(button('戻る'));
    expect(step()).toBe('feature-tour');
    await fireEvent.click(button('戻る'));
    expect(step()).toBe('welcome');
    await fireEvent.click(button('戻る'));
    expect(step()).toBe('welcome');
  });

  it('"スキップ" on any step stores the mark and completes', async () => {
    for (const forward of [0, 1, 2]) {
      localStorage.clear();
      const onComplete = show();
      for (let i = 0; i < forward; i++) await fireEvent.click(button('次へ'));
      await fireEvent.click(button('スキップ'));
      expect(localStorage.getItem(KEY)).toBe('1');
      expect(onComplete).toHaveBeenCalledTimes(1);
      cleanup();
    }
  });

  it('its overlay closer steps back, reports nothing done on welcome, and leaves with the tutorial', async () => {
    show();
    await fireEvent.click(button('次へ'));
    await fireEvent.click(button('次へ'));
    expect(closeTopOverlay()).toBe(true);
    await tick();
    expect(step()).toBe('feature-tour');
    expect(closeTopOverlay()).toBe(true);
    await tick();
    expect(step()).toBe('welcome');
    expect(closeTopOverlay()).toBe(false);
    expect(step()).toBe('welcome');
    cleanup();
    expect(closeTopOverlay()).toBe(false);
  });

  it('lists the given tools with their shareable marks', async () => {
    show();
    await fireEvent.click(button('次へ'));
    const cards = screen
      .getAllByRole('listitem')
      .map((li) => [li.querySelector('.font-semibold')?.textContent, li.textContent!.includes('共有可能')]);
    expect(cards).toEqual(fakeTools.filter((t) => t.tutorial).map((t) => [t.tutorial!.label, t.tutorial!.shareable]));
  });
});
