import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { playBeeps, resetAudioForTests, unlockAudio } from './beeps';

// An audio output that records what is scheduled on it and whether it runs.
class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  state: 'running' | 'suspended' = 'running';
  currentTime = 12;
  destination = {};
  starts: number[] = [];
  ramps: [number, number][] = [];
  suspend = vi.fn(async () => void (this.state = 'suspended'));
  resume = vi.fn(async () => void (this.state = 'running'));
  constructor() {
    FakeAudioContext.made.push(this);
  }
  createOscillator() {
    return {
      type: '',
      frequency: { value: 0 },
      connect: () => {},
      start: (at: number) => this.starts.push(at),
      stop: () => {},
    };
  }
  createGain() {
    const ramps = this.ramps;
    return {
      gain: { setValueAtTime: () => {}, linearRampToValueAtTime: (v: number, at: number) => ramps.push([v, at]) },
      connect: () => {},
    };
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeAudioContext.made = [];
  vi.stubGlobal('AudioContext', FakeAudioContext);
  resetAudioForTests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const output = () => FakeAudioContext.made[0];

describe('beeps', () => {
  it('schedules n beeps 0.6 s apart from the audio clock, on one output for the page', () => {
    playBeeps(3);
    playBeeps(1);
    expect(FakeAudioContext.made).toHaveLength(1);
    expect(output().starts).toEqual([12, 12.6, 13.2, 12]);
    expect(output().ramps.slice(0, 2)).toEqual([
      [0.3, 12.01],
      [0, 12.2],
    ]);
  });

  it('the output rests once the last beep has sounded, and a later alert wakes it first', async () => {
    playBeeps(3);
    await vi.advanceTimersByTimeAsync(2700);
    expect(output().suspend).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(output().state).toBe('suspended');
    playBeeps(2);
    expect(output().resume).toHaveBeenCalledTimes(1);
    // Scheduled on the clock that stood still: they sound as soon as it runs.
    expect(output().starts.slice(-2)).toEqual([12, 12.6]);
  });

  it('an alert during the rest countdown keeps the output running until its own beeps are done', async () => {
    unlockAudio();
    await vi.advanceTimersByTimeAsync(900);
    playBeeps(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(output().suspend).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(300);
    expect(output().suspend).toHaveBeenCalledTimes(1);
  });

  it('without Web Audio the timer runs on silently', () => {
    vi.stubGlobal('AudioContext', undefined);
    expect(() => {
      unlockAudio();
      playBeeps(3);
    }).not.toThrow();
  });
});
