import NetworkIcon from '@lucide/svelte/icons/network';
import { lazyPage } from '../frame/lazy.svelte';
import type { ToolDescription } from '../frame/tool';
import { markTexts } from './panelText';
import { venue } from './venueState.svelte';

export { venue, VenueState } from './venueState.svelte';

const tones = { synced: 'good', waiting: 'pending', unsynced: 'warning', refused: 'warning' } as const;

export const venueTool: ToolDescription = {
  id: 'venue',
  icon: NetworkIcon,
  // No entry of its own in the navigation: the panel opens from the settings page, and from the
  // sync mark while a session runs.
  page: lazyPage(() => import('./VenuePage.svelte')),
  // A session the program was in when it last ended is taken up again; without one nothing loads.
  start: () => {
    void venue.resume();
  },
  // On every page while a session runs; reads the mark alone, never the page or the engine.
  status: {
    label: '会場共有',
    read: () => {
      const mark = venue.mark;
      return mark === 'off' ? null : { text: markTexts[mark].open, tone: tones[mark] };
    },
  },
};
