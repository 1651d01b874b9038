export const tutorialSteps = ['welcome', 'feature-tour', 'ready'] as const;
export type TutorialStepId = (typeof tutorialSteps)[number];
export type StepDirection = 'forward' | 'back';
