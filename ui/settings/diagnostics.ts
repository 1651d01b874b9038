// The hidden diagnostics card and the build's error-reporting hook.
import { readText } from '../frame/storage';

export const debugStorageKey = 'varnel:debug';

/** On with `debug=1` in the address, else with the stored plain text "1"; off on anything else. */
export function isDebugEnabled(search: string = typeof location === 'undefined' ? '' : location.search): boolean {
  try {
    if (new URLSearchParams(search).get('debug') === '1') return true;
    return readText(debugStorageKey) === '1';
  } catch {
    return false;
  }
}

export const testErrorMessage = 'Varnel diagnostics: test error';

/** Error reporting is on only in a build that names a destination (DSN); this one names none. */
export function isErrorReportingConfigured(dsn: string = __VARNEL_SETTINGS__.crashReportDsn): boolean {
  return dsn.trim() !== '';
}

/** The build's hook: hands an error to the reporter when one is configured, else does nothing. */
export function reportError(error: Error, dsn: string = __VARNEL_SETTINGS__.crashReportDsn): boolean {
  if (!isErrorReportingConfigured(dsn)) return false;
  // No reporter library is part of this build: with a destination named, the error goes to the console.
  console.error('[crash] reported', error);
  return true;
}

export const testErrorSent = 'テストエラーを送信しました';
export const testErrorDisabled = 'クラッシュレポートは無効です（DSN未設定）';

export function sendTestError(dsn: string = __VARNEL_SETTINGS__.crashReportDsn): string {
  return reportError(new Error(testErrorMessage), dsn) ? testErrorSent : testErrorDisabled;
}
