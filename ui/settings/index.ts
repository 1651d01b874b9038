import type { FrameExtras, ToolDescription } from '../frame/tool';

export const faqTool: ToolDescription = { id: 'faq', footer: { label: 'FAQ', order: 1 } };
export const privacyTool: ToolDescription = { id: 'privacy', footer: { label: 'プライバシーポリシー', order: 2 } };
export const termsTool: ToolDescription = { id: 'terms', footer: { label: '利用規約', order: 3 } };
export const settingsTool: ToolDescription = { id: 'settings', gear: true };

/** The update notice and the contact dialog, once they exist. */
export const settingsExtras: FrameExtras = {};
