// The contact form's rules, free of the DOM: validation, the request and the reading of the answer.
import { platformName } from '../frame/platform';

export const contactCategories = ['不具合報告', '機能リクエスト', 'その他'] as const;
export type ContactCategory = (typeof contactCategories)[number];

/** Counted in UTF-16 code units, as the text field's own maximum length counts. */
export const contactMessageLimit = 4000;

export type ContactStatus = 'idle' | 'submitting' | 'success' | 'error';

/** Delay before the dialog closes itself after a delivered message. */
export const contactSuccessCloseMs = 2000;

export interface ContactForm {
  category: ContactCategory;
  email: string;
  message: string;
  website: string;
  token: string;
}

export function emptyContactForm(): ContactForm {
  return { category: contactCategories[0], email: '', message: '', website: '', token: '' };
}

/** The trimmed message's length in UTF-16 code units. */
export function messageLength(message: string): number {
  return message.trim().length;
}

// Local part, one at sign, then labels separated by full stops; no white space or further at signs.
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isValidEmail(email: string): boolean {
  return emailPattern.test(email.trim());
}

export function canSend(form: ContactForm, status: ContactStatus, tokenRequired: boolean): boolean {
  const length = messageLength(form.message);
  return (
    status === 'idle' &&
    length >= 1 &&
    length <= contactMessageLimit &&
    isValidEmail(form.email) &&
    (!tokenRequired || form.token !== '')
  );
}

/** The word each kind of program sends as `platform`; this program is the desktop one. */
export function contactPlatform(): string {
  return platformName();
}

export const contactEndpoint = `https://${__VARNEL_SETTINGS__.webHost}/api/contact`;

export interface ContactBody {
  category: string;
  email: string;
  message: string;
  turnstileToken: string;
  platform: string;
  appVersion: string;
  website: string;
}

/** The request body, fields in the order the server documents them. */
export function contactBody(form: ContactForm, platform: string, appVersion: string): ContactBody {
  return {
    category: form.category,
    email: form.email.trim(),
    message: form.message.trim(),
    turnstileToken: form.token,
    platform,
    appVersion,
    website: form.website,
  };
}

export const networkErrorMessage = 'ネットワークエラーが発生しました。';
export const genericErrorMessage = '送信に失敗しました。もう一度お試しください。';

const errorMessages: Record<string, string> = {
  server_config_error: 'サーバー設定にエラーがあります。管理者に連絡してください。',
  turnstile_failed: '認証に失敗しました。もう一度お試しください。',
  invalid_email: '有効なメールアドレスを入力してください。',
  message_too_long: `メッセージが長すぎます。${contactMessageLimit}文字以内でお願いします。`,
  rate_limited: '送信が集中しています。1分ほど待ってからもう一度お試しください。',
};

export function errorMessageFor(code: unknown): string {
  return typeof code === 'string' && Object.hasOwn(errorMessages, code) ? errorMessages[code] : genericErrorMessage;
}

export type ContactOutcome = { delivered: true } | { delivered: false; message: string };

const notJson = Symbol('not json');

/**
 * Reads one answer: `body` is the parsed JSON, or `notJson` when the body was not JSON. Delivered
 * only with a 2xx status and `success` exactly true.
 */
export function readContactResponse(status: number, body: unknown): ContactOutcome {
  if (body === notJson) return { delivered: false, message: networkErrorMessage };
  const object =
    body !== null && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  if (status >= 200 && status < 300 && object.success === true) return { delivered: true };
  return { delivered: false, message: errorMessageFor(object.error) };
}

export type Fetcher = (url: string, init: RequestInit) => Promise<Response>;

/** Sends one message; every failure answers with the text to show, never a rejection. */
export async function sendContact(
  body: ContactBody,
  fetcher: Fetcher = (url, init) => fetch(url, init),
): Promise<ContactOutcome> {
  let response: Response;
  try {
    response = await fetcher(contactEndpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  } catch {
    return { delivered: false, message: networkErrorMessage };
  }
  let parsed: unknown;
  try {
    parsed = await response.json();
  } catch {
    parsed = notJson;
  }
  return readContactResponse(response.status, parsed);
}

export { notJson as contactNotJson };
