// Whether the full-screen view shows the pairing sheet's code, remembered across runs. The
// address is read again each time the view opens: it may have been saved or reset meanwhile.
import { loadCodeShown, loadPairingCodeUrl, saveCodeShown } from './pairingCode';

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

  /** Without an address there is nothing to toggle. */
  toggle(): void {
    if (this.url === null) return;
    this.shown = !this.shown;
    saveCodeShown(this.shown);
  }
}

export const hallPairingCode = new HallPairingCode();
