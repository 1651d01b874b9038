export {
  installExternalLinkHandler,
  openExternalUrl,
  isHttpsUrl,
  isWebUrl,
  isShareCancel,
  shareTargets,
  shareToApp,
  systemShare,
  canSystemShare,
  copyText,
  type ShareTarget,
} from './share';
export { default as ShareBar } from './ShareBar.svelte';
