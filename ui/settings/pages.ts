import type { PageId } from '../frame/tool';

/** The legal and help pages, in the order the settings page lists them. */
export const legalPages: readonly { id: PageId; label: string }[] = [
  { id: 'faq', label: 'FAQ' },
  { id: 'privacy', label: 'プライバシーポリシー' },
  { id: 'terms', label: '利用規約' },
];
