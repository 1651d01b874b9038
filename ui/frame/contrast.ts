// WCAG contrast of the colour tokens, computed from their OKLCH values.

export type Oklch = { l: number; c: number; h: number };
export type Theme = 'light' | 'dark';

/** Parses `oklch(52% 0.11 195)` (lightness in percent or as a fraction); null for anything else. */
export function parseOklch(text: string): Oklch | null {
  const m = /^oklch\(\s*([\d.]+)(%?)\s+([\d.]+)\s+([\d.]+)\s*\)$/.exec(text.trim());
  if (!m) return null;
  const l = Number(m[1]) / (m[2] ? 100 : 1);
  return { l, c: Number(m[3]), h: Number(m[4]) };
}

/** Linear sRGB channels, each clipped to the displayable range. */
export function oklchToLinearSrgb({ l, c, h }: Oklch): [number, number, number] {
  const rad = (h * Math.PI) / 180;
  const a = c * Math.cos(rad);
  const b = c * Math.sin(rad);
  const l_ = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m_ = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s_ = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const rgb: [number, number, number] = [
    4.0767416621 * l_ - 3.3077115913 * m_ + 0.2309699292 * s_,
    -1.2684380046 * l_ + 2.6097574011 * m_ - 0.3413193965 * s_,
    -0.0041960863 * l_ - 0.7034186147 * m_ + 1.707614701 * s_,
  ];
  return rgb.map((v) => Math.min(1, Math.max(0, v))) as [number, number, number];
}

export function relativeLuminance(colour: Oklch): number {
  const [r, g, b] = oklchToLinearSrgb(colour);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(a: Oklch, b: Oklch): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/**
 * The custom properties of the light set (`:root`) and the dark set (`.dark`, over the light
 * one) in a style sheet's text.
 */
export function readTokens(css: string): Record<Theme, Map<string, Oklch>> {
  const block = (selector: string) => {
    const start = css.search(new RegExp(`^${selector.replace('.', '\\.')}\\s*\\{`, 'm'));
    if (start < 0) return new Map<string, Oklch>();
    const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('}', start));
    const tokens = new Map<string, Oklch>();
    for (const m of body.matchAll(/--([a-z-]+)\s*:\s*([^;]+);/g)) {
      const colour = parseOklch(m[2]);
      if (colour) tokens.set(m[1], colour);
    }
    return tokens;
  };
  const light = block(':root');
  return { light, dark: new Map([...light, ...block('.dark')]) };
}

/** What a pair is drawn as: body text (4.5 : 1), large text or a control's part (3 : 1). */
export type PairKind = 'text' | 'large' | 'part' | 'unused';

/** A pair the colour set defines but no control draws is listed and not held to a minimum. */
export const minimumRatio: Record<PairKind, number> = { text: 4.5, large: 3, part: 3, unused: 1 };

/** A text (or control part) token drawn on a background token. */
export type ColourPair = { fg: string; bg: string; kind: PairKind; where: string };

/** Every text/background pair the colour set defines, and the pairs the pages draw across sets. */
export const colourPairs: readonly ColourPair[] = [
  { fg: 'foreground', bg: 'background', kind: 'text', where: 'page text' },
  { fg: 'muted-foreground', bg: 'background', kind: 'text', where: 'muted text on the page' },
  { fg: 'muted-foreground', bg: 'muted', kind: 'text', where: 'muted text on muted strips' },
  { fg: 'muted-foreground', bg: 'card', kind: 'text', where: 'muted text in cards' },
  { fg: 'muted-foreground', bg: 'popover', kind: 'text', where: 'muted text in dialogs' },
  { fg: 'popover-foreground', bg: 'popover', kind: 'text', where: 'popover text' },
  { fg: 'card-foreground', bg: 'card', kind: 'text', where: 'card text' },
  { fg: 'primary-foreground', bg: 'primary', kind: 'text', where: 'default buttons, badges' },
  { fg: 'primary-text', bg: 'background', kind: 'text', where: 'primary text, active tab bar label' },
  { fg: 'primary-text', bg: 'card', kind: 'text', where: 'primary text in cards' },
  { fg: 'primary-text', bg: 'popover', kind: 'text', where: 'primary text in dialogs' },
  { fg: 'secondary-foreground', bg: 'secondary', kind: 'text', where: 'secondary buttons, badges' },
  { fg: 'accent-foreground', bg: 'accent', kind: 'text', where: 'accented text, hovered controls' },
  { fg: 'destructive-foreground', bg: 'destructive', kind: 'text', where: 'destructive buttons' },
  { fg: 'destructive-text', bg: 'background', kind: 'text', where: 'error text' },
  { fg: 'destructive-text', bg: 'card', kind: 'text', where: 'error text in cards' },
  { fg: 'feature-foreground', bg: 'feature', kind: 'text', where: 'feature marks' },
  { fg: 'countdown', bg: 'background', kind: 'large', where: 'countdown digits' },
  { fg: 'countdown', bg: 'card', kind: 'large', where: 'countdown digits in cards' },
  { fg: 'countdown-warning', bg: 'card', kind: 'large', where: 'countdown digits in overtime' },
  { fg: 'countdown', bg: 'countdown-track', kind: 'part', where: 'countdown ring on its track' },
  { fg: 'sidebar-foreground', bg: 'sidebar', kind: 'text', where: 'sidebar text' },
  { fg: 'muted-foreground', bg: 'sidebar', kind: 'text', where: 'version text in the sidebar' },
  { fg: 'sidebar-primary', bg: 'sidebar-accent', kind: 'text', where: 'active sidebar entry' },
  { fg: 'sidebar-accent-foreground', bg: 'sidebar-accent', kind: 'text', where: 'sidebar accent text' },
  // Nothing is filled with sidebar-primary: it colours the mark and the active entry's label.
  { fg: 'sidebar-primary-foreground', bg: 'sidebar-primary', kind: 'unused', where: 'sidebar primary fills' },
  { fg: 'ring', bg: 'background', kind: 'part', where: 'focus ring' },
  { fg: 'ring', bg: 'card', kind: 'part', where: 'focus ring in cards' },
  { fg: 'sidebar-ring', bg: 'sidebar', kind: 'part', where: 'focus ring in the sidebar' },
  { fg: 'primary', bg: 'input', kind: 'part', where: 'switch on against switch off' },
];
