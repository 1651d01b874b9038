import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { contrastRatio, minimumRatio, parseOklch, readTokens, type Theme } from '../../frame/contrast';
import { cardTimes, cardView, type CardInputs } from '../timerView';
import { clockParts, hallColours, hallStatus, type HallState } from './hallView';

const t0 = 1_700_000_000_000;
const main = (entry: CardInputs['timerState'], running: boolean, now: number) => {
  const inputs: CardInputs = { duration: 600, running, timerState: entry, warningAt: 30, overtime: true };
  return cardView(inputs, cardTimes(inputs, now));
};

describe('hallStatus', () => {
  it.each<[string, ReturnType<typeof main>, boolean, boolean, HallState, string[]]>([
    ['before the round', main({ startedAt: null, pausedRemaining: null }, false, t0), false, false, 'idle', ['待機中']],
    ['running', main({ startedAt: t0, pausedRemaining: null }, true, t0 + 60_000), true, true, 'running', ['進行中']],
    ['paused', main({ startedAt: null, pausedRemaining: 300 }, false, t0), false, true, 'paused', ['一時停止中']],
    [
      'warning',
      main({ startedAt: t0, pausedRemaining: null }, true, t0 + 580_000),
      true,
      true,
      'warning',
      ['残りわずか'],
    ],
    [
      'paused in the warning phase says both',
      main({ startedAt: null, pausedRemaining: 20 }, false, t0),
      false,
      true,
      'paused',
      ['一時停止中', '残りわずか'],
    ],
    ['at the end', main({ startedAt: t0, pausedRemaining: null }, true, t0 + 600_000), true, true, 'ended', ['終了']],
    [
      'past the end',
      main({ startedAt: t0, pausedRemaining: null }, true, t0 + 667_000),
      true,
      true,
      'overtime',
      ['時間超過'],
    ],
    ['stopped after the end', main({ startedAt: null, pausedRemaining: 0 }, false, t0), false, true, 'ended', ['終了']],
  ])('%s', (_name, view, running, inProgress, state, words) => {
    const status = hallStatus(view, running, inProgress);
    expect(status.state).toBe(state);
    expect(status.words).toEqual(words);
    expect(status.colour).toBe(view.colour);
  });

  it('overtime shows -mm:ss', () => {
    expect(main({ startedAt: t0, pausedRemaining: null }, true, t0 + 667_000).text).toBe('-01:07');
  });
});

describe('clockParts', () => {
  it.each([
    ['25:00', { sign: '', minutes: '25', seconds: '00' }],
    ['-01:07', { sign: '-', minutes: '01', seconds: '07' }],
    ['90:00', { sign: '', minutes: '90', seconds: '00' }],
    ['--:--', { sign: '', minutes: '--', seconds: '--' }],
    ['odd', { sign: '', minutes: 'odd', seconds: '' }],
  ])('%s', (text, parts) => {
    expect(clockParts(text)).toEqual(parts);
  });
});

// The state colours are drawn as the state words (body text) and the digits on the page
// background, and as the small countdowns and their "終了" in cards.
describe.each<Theme>(['light', 'dark'])('state colours of the %s theme', (theme) => {
  const tokens = readTokens(readFileSync(join(__dirname, '../../frame/app.css'), 'utf8'))[theme];
  const rows = (['timer', 'warning', 'destructive', 'muted'] as const).flatMap((state) =>
    (['background', 'card'] as const).map((bg) => {
      const fg = parseOklch(hallColours[theme][state])!;
      return { state, bg, ratio: contrastRatio(fg, tokens.get(bg)!) };
    }),
  );

  it.each(rows)('$state on $bg reaches 4.5 : 1', ({ ratio }) => {
    expect(ratio).toBeGreaterThanOrEqual(minimumRatio.text);
  });

  it('keeps the colour set where it already reaches it', () => {
    for (const [state, token] of [
      ['timer', 'countdown'],
      ['muted', 'muted-foreground'],
    ] as const) {
      expect(parseOklch(hallColours[theme][state])).toEqual(tokens.get(token));
    }
  });
});
