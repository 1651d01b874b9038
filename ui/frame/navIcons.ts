import type { Component } from 'svelte';
import TimerIcon from '@lucide/svelte/icons/timer';
import SearchIcon from '@lucide/svelte/icons/search';
import ClipboardListIcon from '@lucide/svelte/icons/clipboard-list';
import OctagonAlertIcon from '@lucide/svelte/icons/octagon-alert';
import ArrowLeftRightIcon from '@lucide/svelte/icons/arrow-left-right';
import CoffeeIcon from '@lucide/svelte/icons/coffee';
import type { PageId } from './pages';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type IconComponent = Component<any>;

/** One icon per tool, shared by the sidebar, the tab bar and the tutorial. */
export const toolIcons: Partial<Record<PageId, IconComponent>> = {
  timer: TimerIcon,
  'card-search': SearchIcon,
  'match-log': ClipboardListIcon,
  'ruling-report': OctagonAlertIcon,
  matching: ArrowLeftRightIcon,
  'break-manager': CoffeeIcon,
};
