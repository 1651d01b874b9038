import type { PageId } from '../pages';

export const tutorialSteps = ['welcome', 'feature-tour', 'ready'] as const;
export type TutorialStepId = (typeof tutorialSteps)[number];
export type StepDirection = 'forward' | 'back';

export interface FeatureCard {
  page: PageId;
  label: string;
  description: string;
  shareable: boolean;
}

export const featureCards: readonly FeatureCard[] = [
  { page: 'timer', label: 'タイマー', description: '通知機能付き・自由に設定可能', shareable: true },
  { page: 'card-search', label: 'カード検索', description: 'テキストとQ&Aを同時に検索可能', shareable: false },
  { page: 'match-log', label: '卓付きログ', description: '対戦状況を記録', shareable: false },
  { page: 'break-manager', label: '休憩管理', description: 'スタッフの休憩割り当てを自動化', shareable: true },
  { page: 'ruling-report', label: '裁定記録', description: 'イベントでの裁定を記録', shareable: true },
  { page: 'matching', label: 'マッチング', description: '対戦表にクイックアクセス', shareable: true },
];
