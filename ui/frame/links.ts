import type { Component } from 'svelte';
import FileTextIcon from '@lucide/svelte/icons/file-text';
import MessageCircleIcon from '@lucide/svelte/icons/message-circle';

export interface OfficialLink {
  label: string;
  url: string;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  icon: Component<any>;
}

/** Official resources, in display order; the settings page shows the same list. */
export const officialLinks: readonly OfficialLink[] = [
  { label: '公式PDF資料', url: `https://${__VARNEL_SETTINGS__.cardSiteHost}/rules/`, icon: FileTextIcon },
  { label: '公式問い合わせ', url: `https://${__VARNEL_SETTINGS__.supportSiteHost}/hc/ja`, icon: MessageCircleIcon },
];

export const makerName = 'Mirelight';
/** The maker's site lives on the product's own web host. */
export const makerSiteUrl = `https://${__VARNEL_SETTINGS__.webHost}/`;

export const versionText = `v${__VARNEL_VERSION__}`;
