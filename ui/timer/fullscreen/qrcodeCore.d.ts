// The encoder alone, without the package's canvas and file renderers, which the view never uses.
declare module 'qrcode/lib/core/qrcode.js' {
  export { create } from 'qrcode';
}
