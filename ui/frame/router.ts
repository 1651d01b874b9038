export type Route =
  | { kind: 'redirect'; to: string }
  | { kind: 'app' }
  | { kind: 'window'; path: string }
  | { kind: 'error'; status: number; message: string };

/** Maps a location path to what the interface draws there; `windows` are the tools' own windows' paths. */
export function resolveRoute(pathname: string, windows: readonly string[] = []): Route {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  switch (path) {
    case '':
    case '/':
    case '/index':
    case '/index.html':
      // The landing page belongs to the web deployment; the desktop goes straight to the app.
      return { kind: 'redirect', to: '/app' };
    case '/app':
    case '/app.html':
      return { kind: 'app' };
    default: {
      const name = path.replace(/^\//, '');
      if (windows.includes(name)) return { kind: 'window', path: name };
      return { kind: 'error', status: 404, message: 'Not Found' };
    }
  }
}
