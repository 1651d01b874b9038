export const pageIds = [
  'timer',
  'card-search',
  'match-log',
  'break-manager',
  'ruling-report',
  'matching',
  'faq',
  'privacy',
  'terms',
  'settings',
] as const;

export type PageId = (typeof pageIds)[number];

export function isPageId(value: unknown): value is PageId {
  return typeof value === 'string' && (pageIds as readonly string[]).includes(value);
}
