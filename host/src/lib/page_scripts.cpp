/*
 * Holds the two fixed texts the host gives the web view: a guard script for frames and a page for
 * repeated crashes. The script turns the command name into a string once and uses that one string
 * for both the test and the real call, so an object cannot give two different names. Its listeners
 * sit on the window in the capture phase, so they run before those deeper in the document.
 */
#include "page_scripts.hpp"

namespace varnel {

namespace {
// Main world of every frame but the top one, before the frame's own scripts. Built-ins are taken
// first, so a page that replaces them afterwards changes nothing here.
constexpr const char* kFrameGuardScript = R"JS((() => {
  if (window === window.top) return;
  const apply = Reflect.apply;
  const lower = String.prototype.toLowerCase;
  const stop = Event.prototype.stopImmediatePropagation;
  const execCommand = Document.prototype.execCommand;
  delete Navigator.prototype.clipboard;
  Object.defineProperty(Document.prototype, 'execCommand', {
    value: function (command, showUI, value) {
      const name = `${command}`;
      const key = apply(lower, name, []);
      if (key === 'copy' || key === 'cut' || key === 'paste') return false;
      return apply(execCommand, this, [name, showUI, value]);
    },
    writable: false,
    configurable: false,
  });
  for (const type of ['copy', 'cut', 'paste']) {
    window.addEventListener(type, (event) => apply(stop, event, []), true);
  }
})();)JS";
}  // namespace

const char* frame_clipboard_guard_script() { return kFrameGuardScript; }

// The button is a plain GET form, which is why the page can reload without script. Submitting such
// a form replaces the query of its action, so `start_uri` should not depend on one.
std::string crash_page_html(std::string_view title, std::string_view start_uri, bool dark) {
  // The choice on `dark` needs its parentheses, because + binds tighter than ?:.
  return std::string("<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>") + std::string(title) +
         "</title><style>body{font-family:sans-serif;margin:0;min-height:100vh;display:flex;align-items:center;"
         "justify-content:center;background:" +
         (dark ? "#091112;color:#e8eeee" : "#f7fbfb;color:#1a2224") +
         "}main{max-width:32em;padding:2em;text-align:center;line-height:1.7}"
         "button{font:inherit;padding:.5em 1.5em;margin-top:1em}</style></head><body><main>"
         "<h1 style=\"font-size:1.25em\">画面を表示できません</h1>"
         "<p>画面の処理が短い間に続けて異常終了したため、自動での再読み込みを止めました。"
         "入力済みの内容は保存されています。</p>"
         "<form method=\"get\" action=\"" +
         std::string(start_uri) +
         "\"><button type=\"submit\" autofocus>再読み込み</button></form></main></body></html>";
}

}  // namespace varnel
