// Whether the full-screen view shows the pairing sheet's code, remembered across runs. The
// address is read again each time the view opens: it may have been saved or reset meanwhile.
import { LEGACY_MATCHING_URL_KEY, MATCHING_URL_KEY } from '../../tools/matching/pairing';
import { hallPairingCodeKey, loadCodeShown, loadPairingCodeUrl, saveCodeShown } from './pairingCode';

export class HallPairingCode {
  shown = $state(loadCodeShown());
  url = $state<string | null>(loadPairingCodeUrl());

  /** Shown only with an address to show. */
  get visible(): boolean {
    return this.shown && this.url !== null;
  }

  refresh(): void {
    this.url = loadPairingCodeUrl();
  }

  /** Follows the address and the choice as another window changes them. Answers a stop. */
  followStorage(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
    const keys = [MATCHING_URL_KEY, LEGACY_MATCHING_URL_KEY, hallPairingCodeKey, null];
    const onStorage = (event: StorageEvent) => {
      if (!keys.includes(event.key)) return;
      this.shown = loadCodeShown();
      this.refresh();
    };
    target.addEventListener('storage', onStorage);
    return () => target.removeEventListener('storage', onStorage);
  }

  /** Without an address there is nothing to toggle. */
  toggle(): void {
    if (this.url === null) return;
    this.shown = !this.shown;
    saveCodeShown(this.shown);
  }
}

export const hallPairingCode = new HallPairingCode();
