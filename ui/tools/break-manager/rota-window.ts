// How much of a long rota is drawn at first: thousands of name buttons take seconds to build
// and lay out, so each round card starts with a share of a fixed budget and draws more as it
// is scrolled. Rotas within the budget are drawn whole.

/** Name buttons drawn at first across all cards. */
export const ROTA_BUDGET = 400;
/** Each card shows at least this many names at first, however many rounds there are. */
export const CARD_MIN = 20;
/** Names added to a card each time its end comes near the view. */
export const CARD_PAGE = 200;

/** How many names each of `roundCount` cards shows before it is scrolled. */
export function initialCardLimit(roundCount: number): number {
  if (!Number.isFinite(roundCount) || roundCount < 1) return ROTA_BUDGET;
  return Math.max(CARD_MIN, Math.ceil(ROTA_BUDGET / Math.floor(roundCount)));
}

/** The limit of one card: its first share plus the pages its scrolling asked for. */
export function cardLimit(roundCount: number, pagesAdded: number | undefined): number {
  return initialCardLimit(roundCount) + Math.max(0, pagesAdded ?? 0) * CARD_PAGE;
}
