// The one list of tools. Its order is the order of the page ids; its first entry is the home page.
import type { FrameExtras, ToolDescription } from './frame/tool';
import { matchLogTool, rulingReportTool } from './records';
import { faqTool, privacyTool, settingsExtras, settingsTool, termsTool } from './settings';
import { timerTool } from './timer';
import { breakManagerTool } from './tools/break-manager';
import { cardSearchTool } from './tools/card-search';
import { matchingTool } from './tools/matching';
import { venueTool } from './venue';

export const tools: readonly ToolDescription[] = [
  timerTool,
  cardSearchTool,
  matchLogTool,
  breakManagerTool,
  rulingReportTool,
  matchingTool,
  faqTool,
  privacyTool,
  termsTool,
  settingsTool,
  venueTool,
];

export const extras: FrameExtras = { ...settingsExtras };
