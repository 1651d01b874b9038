import { mount } from 'svelte';
import './app.css';
import Root from './Root.svelte';
import { resolveRoute } from './router';
import { host, isDesktop } from './host';
import type { FrameExtras, ToolDescription } from './tool';

/** Draws the route of the address with the given tools. */
export function startApp(tools: readonly ToolDescription[], extras: FrameExtras = {}): void {
  // Read by the start-up trace of the test build.
  performance.mark('varnel:main-script');
  const windows = tools.flatMap((t) => (t.window ? [t.window.path] : []));
  let route = resolveRoute(location.pathname, windows);
  if (route.kind === 'redirect') {
    // A temporary forward: the address bar (and a reload) show the target.
    history.replaceState(history.state, '', route.to + location.search + location.hash);
    route = resolveRoute(route.to, windows);
  }
  // A tool's own window waits for its chunk, so that "ready" means it is drawn there too.
  const target = route;
  const view = target.kind === 'window' ? tools.find((t) => t.window?.path === target.path)?.window?.view : undefined;
  const draw = () => {
    if (target.kind !== 'redirect') {
      mount(Root, { target: document.getElementById('app')!, props: { route: target, tools, extras } });
    }
    if (isDesktop()) {
      requestAnimationFrame(() => {
        host.emit('ready').catch(() => {});
      });
    }
  };
  if (view) {
    view.load().then(draw, (e: unknown) => {
      console.error('[frame] window failed to load', e);
      draw();
    });
  } else {
    draw();
  }

  // Background workers serve only the web deployment; drop any an earlier run registered here.
  navigator.serviceWorker
    ?.getRegistrations()
    .then((regs) => regs.forEach((r) => r.unregister()))
    .catch(() => {});
}
