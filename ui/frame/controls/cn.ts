import { twMerge } from 'tailwind-merge';

export type ClassPart = string | false | null | undefined;

/**
 * Joins class names, dropping empty parts. Where two parts set the same property the later
 * one wins, so a caller's class overrides a control's default instead of fighting it.
 */
export function cn(...parts: ClassPart[]): string {
  return twMerge(parts);
}
