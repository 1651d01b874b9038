import { isDesktop } from './host';

export type PlatformName = 'desktop' | 'ios' | 'android' | 'web';

/**
 * Where the interface runs. Only the desktop host is built here: the phone runtime is the branch
 * point for 'ios' / 'android' and is never detected in this program.
 */
export function platformName(): PlatformName {
  return isDesktop() ? 'desktop' : 'web';
}
