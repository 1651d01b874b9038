// The page's own alert sound: short 880 Hz sine beeps on one audio output for the whole page.

export const beepHz = 880;
export const beepSeconds = 0.2;
export const beepGapSeconds = 0.4;
export const beepPeakGain = 0.3;

type AudioContextClass = typeof AudioContext;
let output: AudioContext | null = null;
// A running output costs CPU even in silence, so between alerts it rests (suspended). The audio
// clock stands still while it rests, so beeps scheduled on it play as soon as it runs again.
const restAfterMs = 1000;
let restTimer: ReturnType<typeof setTimeout> | null = null;
let restDue = 0;

/**
 * Rests the output once `seconds` of scheduled sound (and a second more) have passed. A rest
 * already due later is kept: resting earlier would cut the beeps still to come short, and the
 * clock standing still would save them for the next alert.
 */
function restAfter(seconds: number): void {
  const due = Date.now() + seconds * 1000 + restAfterMs;
  if (restTimer && due <= restDue) return;
  if (restTimer) clearTimeout(restTimer);
  restDue = due;
  restTimer = setTimeout(() => {
    restTimer = null;
    if (output?.state === 'running') output.suspend().catch(() => {});
  }, due - Date.now());
}

function audioContextClass(): AudioContextClass | undefined {
  if (typeof window === 'undefined') return undefined;
  const w = window as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return w.AudioContext ?? w.webkitAudioContext;
}

/** The page's audio output, created on first use and resumed if the platform suspended it. */
function audioOutput(): AudioContext | null {
  if (!output) {
    const Ctx = audioContextClass();
    if (!Ctx) return null;
    output = new Ctx();
  }
  if (output.state === 'suspended') output.resume().catch(() => {});
  return output;
}

/** Called from a user gesture (Start) so that later beeps may sound; beeps under way play on. */
export function unlockAudio(): void {
  try {
    if (audioOutput()) restAfter(0);
  } catch {
    // No audio here: the timer runs on silently.
  }
}

/** Schedules one beep on `ctx` starting at `start` (audio-clock seconds). */
export function scheduleBeep(ctx: BaseAudioContext, start: number): void {
  const osc = ctx.createOscillator();
  osc.type = 'sine';
  osc.frequency.value = beepHz;
  const gain = ctx.createGain();
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(beepPeakGain, start + 0.01);
  gain.gain.setValueAtTime(beepPeakGain, start + 0.18);
  gain.gain.linearRampToValueAtTime(0, start + beepSeconds);
  osc.connect(gain);
  gain.connect(ctx.destination);
  osc.start(start);
  osc.stop(start + beepSeconds);
}

export function playBeeps(n: number): void {
  try {
    const ctx = audioOutput();
    if (!ctx) return;
    const t0 = ctx.currentTime;
    for (let i = 0; i < n; i++) scheduleBeep(ctx, t0 + i * (beepSeconds + beepGapSeconds));
    restAfter(n * (beepSeconds + beepGapSeconds));
  } catch {
    // Audio failures never stop the timer.
  }
}

/** For tests: forget the page's audio output. */
export function resetAudioForTests(): void {
  if (restTimer) clearTimeout(restTimer);
  restTimer = null;
  restDue = 0;
  output = null;
}
