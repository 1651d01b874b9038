import { hasStorage, readText, writeText } from '../storage';

export const tutorialStorageKey = 'varnel-onboarding-completed';

/** Only the bare text "1" counts; without any storage the tutorial is never shown (nowhere to record it). */
export function isTutorialCompleted(): boolean {
  if (!hasStorage()) return true;
  return readText(tutorialStorageKey) === '1';
}

export function markTutorialCompleted(): void {
  writeText(tutorialStorageKey, '1');
}
