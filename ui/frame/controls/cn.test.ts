import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import Button from './Button.svelte';
import Card from './Card.svelte';
import { cn, type ClassPart } from './cn';

afterEach(() => cleanup());

describe('cn', () => {
  it.each<[string, ClassPart[], string]>([
    ['later height wins', ['h-11 px-4', 'h-9'], 'px-4 h-9'],
    [
      'later colour wins',
      ['bg-primary text-primary-foreground', 'bg-destructive'],
      'text-primary-foreground bg-destructive',
    ],
    ['a shorthand replaces its parts', ['px-4 py-2', 'p-0'], 'p-0'],
    ['a part after a shorthand refines it', ['p-4', 'px-2'], 'p-4 px-2'],
    ['variants are separate properties', ['hover:bg-accent', 'bg-muted'], 'hover:bg-accent bg-muted'],
    ['same variant is replaced', ['hover:bg-accent', 'hover:bg-muted'], 'hover:bg-muted'],
    ['font size and text colour both stay', ['text-sm', 'text-muted-foreground'], 'text-sm text-muted-foreground'],
    ['arbitrary values replace theme values', ['rounded-md', 'rounded-[3px]'], 'rounded-[3px]'],
    ['our own utilities pass through', ['press size-11', 'size-12'], 'press size-12'],
    ['empty parts are dropped', ['a', false, null, undefined, '', 'b'], 'a b'],
    ['nothing gives nothing', [], ''],
  ])('%s', (_name, parts, expected) => {
    expect(cn(...parts)).toBe(expected);
  });
});

describe("a caller's class beats the control's default", () => {
  it('Button', () => {
    render(Button, { class: 'h-9 bg-destructive', 'aria-label': '閉じる' });
    const classes = screen.getByRole('button', { name: '閉じる' }).classList;
    expect(classes).toContain('h-9');
    expect(classes).not.toContain('h-11');
    expect(classes).toContain('bg-destructive');
    expect(classes).not.toContain('bg-primary');
    expect(classes).toContain('hover:bg-primary/90'); // only what the caller set is replaced
  });

  it('Card', () => {
    const { container } = render(Card, { class: 'py-0 gap-2' });
    const classes = container.querySelector('[data-slot="card"]')!.classList;
    expect([...classes]).toEqual(expect.arrayContaining(['py-0', 'gap-2', 'rounded-xl']));
    expect(classes).not.toContain('py-4');
    expect(classes).not.toContain('gap-6');
  });
});
