// A registry of made-up tools: whatever the frame shows of them, it can only have from here.
import BirdIcon from '@lucide/svelte/icons/bird';
import FishIcon from '@lucide/svelte/icons/fish';
import type { ToolDescription } from '../tool';
import FakePage from './FakePage.svelte';

/** Observable source of the fake readouts; tests change it and watch the navigation redraw. */
export const fakeSource = $state({ count: 0, running: false, clock: '12:34', linked: false });

export const alphaTool: ToolDescription = {
  id: 'alpha',
  icon: BirdIcon,
  sidebar: { label: 'アルファ', order: 2 },
  tab: { label: 'ア', order: 2 },
  tutorial: { label: 'アルファ', description: '鳥の道具', shareable: true },
  page: FakePage,
  readout: ({ activePage }) =>
    fakeSource.running
      ? {
          open: `R1 ${fakeSource.clock}`,
          collapsed: { kind: 'text', text: fakeSource.clock },
          tab: activePage === 'alpha' ? undefined : { kind: 'text', text: fakeSource.clock },
        }
      : null,
};

export const betaTool: ToolDescription = {
  id: 'beta',
  icon: FishIcon,
  sidebar: { label: 'ベータ', order: 1 },
  tab: { label: 'ベ', order: 1 },
  tutorial: { label: 'ベータ', description: '魚の道具', shareable: false },
  footerNotice: ['ベータの注意書き'],
  page: FakePage,
  readout: () =>
    fakeSource.count > 0 ? { open: String(fakeSource.count), collapsed: { kind: 'dot' }, tab: { kind: 'dot' } } : null,
};

export const infoTool: ToolDescription = { id: 'info', footer: { label: '案内', order: 1 } };
export const prefsTool: ToolDescription = { id: 'prefs', gear: true };
/** No navigation entry: its page opens from its status mark, shown while `linked`. */
export const linkTool: ToolDescription = {
  id: 'link',
  page: FakePage,
  status: { label: 'リンク', read: () => (fakeSource.linked ? { text: '接続中', tone: 'good' } : null) },
};

/** Home first, then the rest; only alpha and beta are tools with entries. */
export const fakeTools: readonly ToolDescription[] = [alphaTool, betaTool, infoTool, prefsTool, linkTool];
