// The records pages use two columns from 1024 px, or from 768 px when the window is wider than tall.
export const twoColumnQuery = '(min-width: 1024px), (min-width: 768px) and (orientation: landscape)';
/** The match history is a table from 1024 px, a list below. */
export const historyTableQuery = '(min-width: 1024px)';
