import { host, isDesktop } from './host';
import { readText, writeText } from './storage';

export type Theme = 'light' | 'dark';

export const themeStorageKey = 'varnel-theme';

/** Window-chrome colour announced for each theme. */
export const themeChromeColors: Record<Theme, string> = {
  light: '#f7fafa',
  dark: '#212931',
};

export function otherTheme(theme: Theme): Theme {
  return theme === 'dark' ? 'light' : 'dark';
}

function systemPrefersDark(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

/** The stored theme when it is exactly "light" or "dark"; otherwise the system preference decides. */
export function loadTheme(): Theme {
  const stored = readText(themeStorageKey);
  if (stored === 'light' || stored === 'dark') return stored;
  return systemPrefersDark() ? 'dark' : 'light';
}

/** Puts the theme on the document without storing it. */
export function applyTheme(theme: Theme): void {
  if (typeof document === 'undefined') return;
  document.documentElement.classList.toggle('dark', theme === 'dark');
  // The media-qualified tags follow the system; only the unqualified one follows the user's choice.
  for (const meta of document.querySelectorAll<HTMLMetaElement>('meta[name="theme-color"]')) {
    if (!meta.hasAttribute('media')) meta.setAttribute('content', themeChromeColors[theme]);
  }
  // The desktop host paints its window in this theme's background from the next start on, before
  // the page can (it cannot read the page's storage).
  if (isDesktop()) host.emit('theme', theme).catch(() => {});
}

/** The user's switch: stored as bare text (a failed write still changes the theme for this run). */
export function setTheme(theme: Theme): Theme {
  writeText(themeStorageKey, theme);
  applyTheme(theme);
  return theme;
}
