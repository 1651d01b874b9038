declare const __VARNEL_VERSION__: string;
declare const __VARNEL_SETTINGS__: {
  webHost: string;
  cardSiteHost: string;
  supportSiteHost: string;
  pageUpdaterKey: string;
  captchaSiteKey: string;
  crashReportDsn: string;
};
/** Every character the interface's own texts use, gathered from its sources at build time. */
declare const __VARNEL_UI_TEXT__: string;
