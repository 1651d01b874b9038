import SearchIcon from '@lucide/svelte/icons/search';
import { lazyPage } from '../../frame/lazy.svelte';
import type { ToolDescription } from '../../frame/tool';

export const cardSearchTool: ToolDescription = {
  id: 'card-search',
  icon: SearchIcon,
  sidebar: { label: 'カード検索', order: 2 },
  tab: { label: '検索', order: 4 },
  tutorial: { label: 'カード検索', description: 'テキストとQ&Aを同時に検索可能', shareable: false },
  // The frames show the official site's content; the footer credits its owners.
  footerNotice: [
    'ポケットモンスター・ポケモン・Pokémonは任天堂、クリーチャーズ、ゲームフリークの登録商標です',
    'このページで表示されているコンテンツは、ポケモンカードゲームの公式によって所有・管理されています。',
  ],
  page: lazyPage(() => import('./CardSearchPage.svelte')),
  rehearse: true,
};
