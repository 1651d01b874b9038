export type ClassPart = string | false | null | undefined;

/** Joins class names, dropping empty parts. */
export function cn(...parts: ClassPart[]): string {
  return parts.filter(Boolean).join(' ');
}
