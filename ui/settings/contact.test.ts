import { describe, expect, it, vi } from 'vitest';
import {
  canSend,
  contactBody,
  contactEndpoint,
  contactNotJson,
  emptyContactForm,
  genericErrorMessage,
  isValidEmail,
  messageLength,
  networkErrorMessage,
  readContactResponse,
  sendContact,
  type ContactForm,
  type ContactStatus,
} from './contact';

describe('e-mail test', () => {
  it.each([
    ['a@b.c', true],
    ['  user@example.com  ', true],
    ['first.last@mail.example.co.jp', true],
    ['user@localhost', false],
    ['@example.com', false],
    ['user@.com', false],
    ['user@example.', false],
    ['us er@example.com', false],
    ['user@exa mple.com', false],
    ['user@@example.com', false],
    ['a@b@c.d', false],
    ['', false],
    ['   ', false],
    ['user@example.com\nx', false],
  ])('%j → %s', (email, valid) => {
    expect(isValidEmail(email)).toBe(valid);
  });
});

describe('trimmed message length', () => {
  it.each([
    ['', 0],
    ['  \n\t ', 0],
    ['  こんにちは \n', 5],
    ['😀', 2], // UTF-16 code units, as the field's maxlength counts
    ['x'.repeat(4000), 4000],
    [`  ${'x'.repeat(3998)}  `, 3998],
    ['x'.repeat(4001), 4001],
  ])('%#: %j has length %i', (message, length) => {
    expect(messageLength(message)).toBe(length);
  });
});

describe('can send', () => {
  const good: ContactForm = { ...emptyContactForm(), email: 'a@b.jp', message: 'hello' };
  const statuses: ContactStatus[] = ['idle', 'submitting', 'success', 'error'];

  it.each(statuses)('a good form in status %s', (status) => {
    expect(canSend(good, status, false)).toBe(status === 'idle');
  });

  it.each<[string, Partial<ContactForm>, boolean]>([
    ['good', {}, true],
    ['empty message', { message: '' }, false],
    ['whitespace message', { message: ' \n ' }, false],
    ['4000 characters', { message: 'x'.repeat(4000) }, true],
    ['4001 characters', { message: 'x'.repeat(4001) }, false],
    ['4000 after trimming', { message: `\n ${'x'.repeat(4000)} ` }, true],
    ['bad e-mail', { email: 'a@b' }, false],
    ['e-mail with spaces around', { email: '  a@b.jp ' }, true],
  ])('%s', (_, change, expected) => {
    expect(canSend({ ...good, ...change }, 'idle', false)).toBe(expected);
  });

  it('a build that needs a token waits for it; the desktop never does', () => {
    expect(canSend(good, 'idle', true)).toBe(false);
    expect(canSend({ ...good, token: 't' }, 'idle', true)).toBe(true);
  });
});

describe('request body', () => {
  it('trims e-mail and message and keeps the documented field order', () => {
    const body = contactBody(
      { category: 'その他', email: ' a@b.jp ', message: `  ${'x'.repeat(4000)}\n`, website: 'bot', token: '' },
      'desktop',
      __VARNEL_VERSION__,
    );
    expect(Object.keys(body)).toEqual([
      'category',
      'email',
      'message',
      'turnstileToken',
      'platform',
      'appVersion',
      'website',
    ]);
    expect(body).toMatchObject({ email: 'a@b.jp', message: 'x'.repeat(4000), turnstileToken: '', website: 'bot' });
  });
});

describe('reading the answer', () => {
  it.each<[string, number, unknown, string | null]>([
    ['delivered', 200, { success: true }, null],
    ['204-style 2xx delivered', 201, { success: true }, null],
    ['2xx with success false and no error', 200, { success: false }, genericErrorMessage],
    ['2xx without success', 200, {}, genericErrorMessage],
    ['2xx with success "true" as text', 200, { success: 'true' }, genericErrorMessage],
    ['2xx without JSON', 200, contactNotJson, networkErrorMessage],
    ['500 without JSON', 500, contactNotJson, networkErrorMessage],
    [
      '429 rate_limited',
      429,
      { success: false, error: 'rate_limited' },
      '送信が集中しています。1分ほど待ってからもう一度お試しください。',
    ],
    ['400 invalid_email', 400, { success: false, error: 'invalid_email' }, '有効なメールアドレスを入力してください。'],
    [
      '400 message_too_long',
      400,
      { success: false, error: 'message_too_long' },
      'メッセージが長すぎます。4000文字以内でお願いします。',
    ],
    [
      '403 turnstile_failed',
      403,
      { success: false, error: 'turnstile_failed' },
      '認証に失敗しました。もう一度お試しください。',
    ],
    [
      '500 server_config_error',
      500,
      { error: 'server_config_error' },
      'サーバー設定にエラーがあります。管理者に連絡してください。',
    ],
    ['unknown code', 400, { success: false, error: 'nope' }, genericErrorMessage],
    ['inherited name as code', 400, { success: false, error: 'toString' }, genericErrorMessage],
    ['non-2xx with success true', 500, { success: true }, genericErrorMessage],
    ['JSON null', 200, null, genericErrorMessage],
    ['JSON array', 200, [true], genericErrorMessage],
  ])('%s', (_, status, body, message) => {
    const outcome = readContactResponse(status, body);
    if (message === null) expect(outcome).toEqual({ delivered: true });
    else expect(outcome).toEqual({ delivered: false, message });
  });
});

describe('sendContact', () => {
  const body = contactBody({ ...emptyContactForm(), email: 'a@b.jp', message: 'hi' }, 'desktop', __VARNEL_VERSION__);

  it('posts JSON with one header to the contact endpoint', async () => {
    const fetcher = vi.fn(async () => new Response(JSON.stringify({ success: true }), { status: 200 }));
    await expect(sendContact(body, fetcher)).resolves.toEqual({ delivered: true });
    expect(fetcher).toHaveBeenCalledWith(contactEndpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    expect(contactEndpoint).toMatch(/^https:\/\/[^/]+\/api\/contact$/);
  });

  it.each<[string, () => Promise<Response>]>([
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['HTML answer', async () => new Response('<html>busy</html>', { status: 200 })],
    ['empty answer', async () => new Response('', { status: 502 })],
  ])('%s is a network error', async (_, answer) => {
    await expect(sendContact(body, answer)).resolves.toEqual({ delivered: false, message: networkErrorMessage });
  });
});
