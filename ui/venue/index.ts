import NetworkIcon from '@lucide/svelte/icons/network';
import { lazyPage } from '../frame/lazy.svelte';
import type { ToolDescription } from '../frame/tool';
import { markTexts } from './panelText';
import { venue } from './venueState.svelte';

export { venue, VenueState } from './venueState.svelte';

export const venueTool: ToolDescription = {
  id: 'venue',
  icon: NetworkIcon,
  sidebar: { label: '会場共有', order: 7 },
  // The narrow tab bar is full with six tools; the panel is reached from the sidebar.
  tutorial: { label: '会場共有', description: '会場の複数の端末で時計と記録を同期', shareable: false },
  page: lazyPage(() => import('./VenuePage.svelte')),
  // A session the program was in when it last ended is taken up again; without one nothing loads.
  start: () => {
    void venue.resume();
  },
  // On every page while a session runs; reads the mark alone, never the page or the engine.
  readout: () => {
    const mark = venue.mark;
    if (mark === 'off') return null;
    const text = markTexts[mark];
    return { open: text.open, collapsed: { kind: 'text', text: text.collapsed } };
  },
};
