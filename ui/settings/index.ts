import { lazy, lazyPage } from '../frame/lazy.svelte';
import type { FrameExtras, ToolDescription } from '../frame/tool';

export const faqTool: ToolDescription = {
  id: 'faq',
  footer: { label: 'FAQ', order: 1 },
  page: lazyPage(() => import('./FaqPage.svelte')),
};
export const privacyTool: ToolDescription = {
  id: 'privacy',
  footer: { label: 'プライバシーポリシー', order: 2 },
  page: lazyPage(() => import('./PrivacyPage.svelte')),
};
export const termsTool: ToolDescription = {
  id: 'terms',
  footer: { label: '利用規約', order: 3 },
  page: lazyPage(() => import('./TermsPage.svelte')),
};
export const settingsTool: ToolDescription = {
  id: 'settings',
  gear: true,
  page: lazyPage(() => import('./SettingsPage.svelte')),
};

/** The update notice (checks five seconds after start) and the contact dialog. */
export const settingsExtras: FrameExtras = {
  updateBanner: lazy(() => import('./UpdateBanner.svelte')),
  contactDialog: lazy(() => import('./ContactDialog.svelte')),
};
