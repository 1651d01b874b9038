// A whole-value write that tells whether the value is now really stored. Failed writes never stop
// a page, but a page that would otherwise lose a judge's record on leaving says so.
import { readText, writeText } from '../frame/storage';

export const unsavedMessage = '端末に保存できませんでした。このページを離れると、保存されていない内容は失われます。';

/** Writes `value` as JSON under `key`; true when the stored text now is exactly that JSON. */
export function writeChecked(key: string, value: unknown): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  writeText(key, text);
  return readText(key) === text;
}
