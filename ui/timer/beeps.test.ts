import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { playBeeps, resetAudioForTests, unlockAudio } from './beeps';

// An audio output that records what is scheduled on it and whether it runs. Its clock moves with
// the (fake) wall clock while it runs and stands still while it rests, as a real one does.
class FakeAudioContext {
  static made: FakeAudioContext[] = [];
  state: 'running' | 'suspended' = 'running';
  destination = {};
  starts: number[] = [];
  ramps: [number, number][] = [];
  /** The audio clock at each rest. */
  restedAt: number[] = [];
  #clock = 12;
  #since = Date.now();
  get currentTime() {
    return this.state === 'running' ? this.#clock + (Date.now() - this.#since) / 1000 : this.#clock;
  }
  suspend = vi.fn(async () => {
    this.#clock = this.currentTime;
    this.restedAt.push(this.#clock);
    this.state = 'suspended';
  });
  resume = vi.fn(async () => {
    this.#since = Date.now();
    this.state = 'running';
  });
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
    const stoodAt = output().restedAt[0];
    playBeeps(2);
    expect(output().resume).toHaveBeenCalledTimes(1);
    // Scheduled on the clock that stood still: they sound as soon as it runs.
    expect(output().starts.slice(-2)).toEqual([stoodAt, stoodAt + 0.6]);
  });

  // Start calls unlockAudio; a Stop between two Starts calls it again. The end's six beeps last
  // 3.2 s, and the output may rest only after the last one has sounded.
  it.each([
    ['a Start with the first beep', [100]],
    ['a Start between the beeps', [1900]],
    ['a Start in the last beep', [3100]],
    ['Start, Stop and Start again', [500, 1200, 2500]],
  ])('%s cuts the end sequence short by nothing and leaves no beep over', async (_name, presses) => {
    playBeeps(6);
    let at = 0;
    for (const press of presses) {
      await vi.advanceTimersByTimeAsync(press - at);
      at = press;
      unlockAudio();
    }
    await vi.advanceTimersByTimeAsync(4600 - 1 - at);
    expect(output().suspend).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(output().suspend).toHaveBeenCalledTimes(1);
    const lastEnd = Math.max(...output().starts) + 0.2;
    expect(output().restedAt[0]).toBeGreaterThanOrEqual(lastEnd);
    // The next alert sounds its own beep and nothing else.
    const before = output().starts.length;
    playBeeps(1);
    expect(output().starts.slice(before)).toEqual([output().restedAt[0]]);
  });

  it('a Start long after the last alert still rests the output a second later', async () => {
    playBeeps(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(output().suspend).toHaveBeenCalledTimes(1);
    unlockAudio();
    expect(output().state).toBe('running');
    await vi.advanceTimersByTimeAsync(1000);
    expect(output().suspend).toHaveBeenCalledTimes(2);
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
