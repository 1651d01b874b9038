import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import Input from './Input.svelte';

afterEach(() => cleanup());

describe('Input', () => {
  it('Enter takes the focus away', async () => {
    render(Input, { 'aria-label': '名前' });
    const field = screen.getByRole('textbox', { name: '名前' });
    await userEvent.click(field);
    await userEvent.keyboard('abc');
    expect(document.activeElement).toBe(field);
    await userEvent.keyboard('{Enter}');
    expect(document.activeElement).not.toBe(field);
    expect((field as HTMLInputElement).value).toBe('abc');
  });

  it.each([
    ['the page gives Enter its own meaning', { blurOnEnter: false }],
    ['the page handles Enter itself', { onkeydown: (e: KeyboardEvent) => e.key === 'Enter' && e.preventDefault() }],
  ])('keeps the focus when %s', async (_name, props) => {
    render(Input, { 'aria-label': '検索', ...props });
    const field = screen.getByRole('textbox', { name: '検索' });
    await userEvent.click(field);
    await userEvent.keyboard('{Enter}');
    expect(document.activeElement).toBe(field);
  });

  it('keeps the focus while Enter confirms an input-method conversion', async () => {
    render(Input, { 'aria-label': 'メモ' });
    const field = screen.getByRole('textbox', { name: 'メモ' });
    field.focus();
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true }));
    expect(document.activeElement).toBe(field);
  });
});
