declare const __VARNEL_VERSION__: string;
declare const __VARNEL_SETTINGS__: {
  webHost: string;
  cardSiteHost: string;
  supportSiteHost: string;
  pageUpdaterKey: string;
  captchaSiteKey: string;
  crashReportDsn: string;
};
