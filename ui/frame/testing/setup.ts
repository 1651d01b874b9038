// Runs before every test file. Files share one window (no isolation between them), so nothing a
// test changes in it may outlive the test.
import { afterEach, vi } from 'vitest';
import { restoreBrowserStubs } from './browser';

afterEach(() => {
  if (vi.isFakeTimers()) {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
  }
  restoreBrowserStubs();
});
