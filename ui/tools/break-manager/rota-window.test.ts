import { describe, expect, it } from 'vitest';
import { generateBreakSchedule, roundList, rotaView } from './schedule';
import { CARD_MIN, CARD_PAGE, ROTA_BUDGET, cardLimit, initialCardLimit } from './rota-window';

describe('initialCardLimit', () => {
  it.each([
    [1, ROTA_BUDGET],
    [5, 80],
    [3, 134],
    [99, CARD_MIN],
    [0, ROTA_BUDGET],
    [Number.NaN, ROTA_BUDGET],
  ])('%s rounds -> %s names per card', (rounds, limit) => {
    expect(initialCardLimit(rounds)).toBe(limit);
  });

  // A rota within the budget is drawn whole in every shape the generator makes.
  it.each([
    [ROTA_BUDGET, 2, 6, false],
    [ROTA_BUDGET, 1, 99, false],
    [37, 1, 99, true],
    [ROTA_BUDGET - 1, 1, 7, false],
  ])('%s names over R%s-R%s (multi %s) fit the first drawing', (names, start, end, multi) => {
    const staff = Array.from({ length: names }, (_, i) => `n${i}`);
    const rounds = roundList(start, end);
    const view = rotaView(
      generateBreakSchedule(staff, rounds, multi, () => 0.5),
      rounds,
    );
    const limit = initialCardLimit(rounds.length);
    expect(view.every((card) => card.entries.length <= limit)).toBe(true);
  });

  it('ten thousand names draw at most the budget, or the minimum per card', () => {
    for (const rounds of [1, 5, 20, 99]) {
      const shown = Math.min(10_000, rounds * initialCardLimit(rounds));
      expect(shown).toBeLessThanOrEqual(Math.max(ROTA_BUDGET + rounds, rounds * CARD_MIN));
    }
  });
});

describe('cardLimit', () => {
  it.each([
    [5, undefined, 80],
    [5, 0, 80],
    [5, 1, 80 + CARD_PAGE],
    [5, 3, 80 + 3 * CARD_PAGE],
    [5, -2, 80],
  ])('%s rounds, %s pages added -> %s', (rounds, pages, limit) => {
    expect(cardLimit(rounds, pages)).toBe(limit);
  });
});
