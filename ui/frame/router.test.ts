import { describe, expect, it } from 'vitest';
import { resolveRoute } from './router';

describe('resolveRoute', () => {
  it.each([
    ['/', [], { kind: 'redirect', to: '/app' }],
    ['/app/', [], { kind: 'app' }],
    ['/hall', ['hall'], { kind: 'window', path: 'hall' }],
    ['/hall/', ['hall'], { kind: 'window', path: 'hall' }],
    // A window no tool declares is not found, and neither is a path below one.
    ['/hall', [], { kind: 'error', status: 404, message: 'Not Found' }],
    ['/hall/x', ['hall'], { kind: 'error', status: 404, message: 'Not Found' }],
    ['/app', ['app'], { kind: 'app' }],
  ])('%s with windows %j', (path, windows, route) => {
    expect(resolveRoute(path, windows)).toEqual(route);
  });
});
