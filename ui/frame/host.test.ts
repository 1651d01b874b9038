import { afterEach, describe, expect, it, vi } from 'vitest';
import commandTable from '../../commands.json';
import { host, invoke, type HostCommand } from './host';

function fakeBridge() {
  const bridge = { invoke: vi.fn((_command: string, _args?: Record<string, unknown>) => Promise.resolve(null)) };
  window.__VARNEL__ = bridge;
  return bridge;
}

afterEach(() => {
  delete window.__VARNEL__;
});

describe('host commands come from the shared table', () => {
  it.each([
    ['openUrl', () => host.openUrl('https://example.org/')],
    ['notificationGranted', () => host.notificationGranted()],
    ['requestNotificationPermission', () => host.requestNotificationPermission()],
    ['notify', () => host.notify('t', 'b', 'default')],
    ['restart', () => host.restart()],
    ['exit', () => host.exit()],
    ['emit', () => host.emit('ready')],
  ])('%s sends a command the host allows', async (_name, call) => {
    const bridge = fakeBridge();
    await call();
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    expect(Object.keys(commandTable)).toContain(bridge.invoke.mock.calls[0][0]);
  });

  it('a name outside the table is refused without reaching the host', async () => {
    const bridge = fakeBridge();
    await expect(invoke('window.set_size' as HostCommand, { width: 1 })).rejects.toThrow(/not allowed/);
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it('without a host every call rejects', async () => {
    await expect(host.restart()).rejects.toThrow(/no desktop host/);
  });
});
