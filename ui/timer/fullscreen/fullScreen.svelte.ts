// Whether the timer's full-screen view is showing, and the window going full screen with it:
// through the host on the desktop, through the document's own full screen in a browser.
import { host, isDesktop } from '../../frame/host';
import { registerOverlayCloser } from '../../frame/overlay';

export class FullScreenView {
  open = $state(false);
  #unregister: (() => void) | null = null;
  #stopWatch: (() => void) | null = null;

  enter(): void {
    if (this.open) return;
    this.open = true;
    // The frame's "close the top overlay" leaves the view like Esc does.
    this.#unregister = registerOverlayCloser(() => {
      this.leave();
      return true;
    });
    if (isDesktop()) {
      host.setFullscreen(true).catch((e) => console.warn('[timer] full screen refused', e));
    } else {
      this.#browserFullScreen();
    }
  }

  leave(): void {
    if (!this.open) return;
    this.open = false;
    this.#unregister?.();
    this.#unregister = null;
    this.#stopWatch?.();
    this.#stopWatch = null;
    if (isDesktop()) {
      host.setFullscreen(false).catch((e) => console.warn('[timer] leaving full screen refused', e));
    } else if (typeof document !== 'undefined' && document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    }
  }

  toggle(): void {
    if (this.open) this.leave();
    else this.enter();
  }

  #browserFullScreen(): void {
    const root = typeof document !== 'undefined' ? document.documentElement : null;
    if (!root?.requestFullscreen) return;
    // The browser's own way out (its Esc) leaves the view too.
    const onChange = () => {
      if (!document.fullscreenElement) this.leave();
    };
    root
      .requestFullscreen()
      .then(() => {
        if (!this.open) return void document.exitFullscreen().catch(() => {});
        document.addEventListener('fullscreenchange', onChange);
        this.#stopWatch = () => document.removeEventListener('fullscreenchange', onChange);
      })
      .catch(() => {
        // Refused (no user gesture, or not allowed): the view still fills the window.
      });
  }
}
