/** Questions of the FAQ, shared by id with the public pages; the order is the page's order. */
export const faqEntries: readonly { id: string; question: string }[] = [
  { id: 'about', question: 'ヴァーネルとは何ですか？' },
  { id: 'features', question: 'どのような機能がありますか？' },
  { id: 'storage', question: 'データはどこに保存されますか？' },
  { id: 'external', question: '外部サイトとの連携について' },
  { id: 'platforms', question: '対応プラットフォームは？' },
  { id: 'install', question: 'アプリはどこからダウンロードしますか？' },
  { id: 'notifications', question: 'タイマーの通知はどうなっていますか？' },
  { id: 'contact', question: '不具合や要望がある場合' },
  { id: 'pricing', question: '料金はかかりますか？' },
];

export function faqQuestion(id: string): string {
  return faqEntries.find((entry) => entry.id === id)?.question ?? '';
}
