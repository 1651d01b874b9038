import type { FrameExtras, ToolDescription } from '../frame/tool';
import ContactDialog from './ContactDialog.svelte';
import FaqPage from './FaqPage.svelte';
import PrivacyPage from './PrivacyPage.svelte';
import SettingsPage from './SettingsPage.svelte';
import TermsPage from './TermsPage.svelte';
import UpdateBanner from './UpdateBanner.svelte';

export const faqTool: ToolDescription = { id: 'faq', footer: { label: 'FAQ', order: 1 }, page: FaqPage };
export const privacyTool: ToolDescription = {
  id: 'privacy',
  footer: { label: 'プライバシーポリシー', order: 2 },
  page: PrivacyPage,
};
export const termsTool: ToolDescription = { id: 'terms', footer: { label: '利用規約', order: 3 }, page: TermsPage };
export const settingsTool: ToolDescription = { id: 'settings', gear: true, page: SettingsPage };

/** The update notice (checks five seconds after start) and the contact dialog. */
export const settingsExtras: FrameExtras = { updateBanner: UpdateBanner, contactDialog: ContactDialog };
