// Delivery of planned alerts. On the desktop the page times every alert itself and hands it to
// the host when due; nothing is scheduled ahead with the system.
import { host } from '../frame/host';
import { type Delivery, deliveryKey } from './alerts';

export interface Notifier {
  /** The complete list of alerts still to come; replaces any earlier list. */
  sync(alerts: Delivery[]): void;
  cancelAll(): void;
  /** Deliver this alert now. */
  show(alert: Delivery): void;
}

/** The host's notification service as the notifier uses it. */
export interface NotificationSender {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  send(title: string, body: string, sound?: 'default'): Promise<unknown>;
}

export const hostSender: NotificationSender = {
  isPermissionGranted: () => host.notificationGranted(),
  requestPermission: () => host.requestNotificationPermission(),
  send: (title, body, sound) => host.notify(title, body, sound),
};

/** Re-arm period while any alert is pending: corrects timers the platform delayed. */
export const rearmPeriodMs = 15_000;

export class DesktopNotifier implements Notifier {
  private pending: Delivery[] = [];
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  /** Delivered keys, kept for the life of the page: each delivery reaches the host once. */
  readonly delivered = new Set<string>();
  private recheck: ReturnType<typeof setInterval> | null = null;
  private granted = false;
  private listening = false;
  private readonly rearmNow = () => this.rearm();

  constructor(
    private readonly sender: NotificationSender = hostSender,
    private readonly target: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window ===
    'undefined'
      ? null
      : window,
  ) {}

  sync(alerts: Delivery[]): void {
    this.pending = alerts.filter((a) => !this.delivered.has(deliveryKey(a)));
    // Asked now, while nothing is due, so that the first alert goes straight out.
    if (!this.granted && this.pending.length > 0) {
      this.sender.isPermissionGranted().then(
        (granted) => (this.granted ||= granted),
        () => {},
      );
    }
    if (!this.listening && this.target) {
      this.listening = true;
      this.target.addEventListener('focus', this.rearmNow);
      if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this.rearmNow);
    }
    this.rearm();
  }

  cancelAll(): void {
    this.pending = [];
    this.rearm();
  }

  show(alert: Delivery): void {
    this.deliverOnce(alert);
  }

  /** Keys of the alerts with a running timer (for tests and diagnostics). */
  get armedKeys(): string[] {
    return [...this.timers.keys()];
  }

  /** Removes the window listeners and every timer. */
  dispose(): void {
    this.pending = [];
    this.stopTimers();
    this.updateRecheck();
    if (this.listening && this.target) {
      this.target.removeEventListener('focus', this.rearmNow);
      if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', this.rearmNow);
    }
    this.listening = false;
  }

  private stopTimers(): void {
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
  }

  /** Measures every remaining delay afresh from the clock. */
  private rearm(): void {
    this.stopTimers();
    const now = Date.now();
    const due: Delivery[] = [];
    for (const alert of this.pending) {
      const key = deliveryKey(alert);
      if (this.delivered.has(key)) continue;
      if (alert.at <= now) {
        due.push(alert);
        continue;
      }
      const timer = setTimeout(() => {
        this.timers.delete(key);
        this.deliverOnce(alert);
      }, alert.at - now);
      this.timers.set(key, timer);
    }
    this.updateRecheck();
    for (const alert of due) this.deliverOnce(alert);
  }

  private updateRecheck(): void {
    if (this.timers.size > 0 && this.recheck === null) {
      this.recheck = setInterval(this.rearmNow, rearmPeriodMs);
    } else if (this.timers.size === 0 && this.recheck !== null) {
      clearInterval(this.recheck);
      this.recheck = null;
    }
  }

  private deliverOnce(alert: Delivery): void {
    const key = deliveryKey(alert);
    if (this.delivered.has(key)) return;
    this.delivered.add(key);
    this.pending = this.pending.filter((a) => deliveryKey(a) !== key);
    const timer = this.timers.get(key);
    if (timer !== undefined) {
      clearTimeout(timer);
      this.timers.delete(key);
    }
    this.updateRecheck();
    void this.send(alert);
  }

  private async send(alert: Delivery): Promise<void> {
    try {
      // Asked once: a round trip to the host before every alert would make each one late.
      if (!this.granted) {
        this.granted =
          (await this.sender.isPermissionGranted()) || (await this.sender.requestPermission()) === 'granted';
        if (!this.granted) return;
      }
      await this.sender.send(alert.title, alert.body, alert.sound ? 'default' : undefined);
    } catch (error) {
      console.warn('[notif] desktop delivery failed', error);
    }
  }
}
