import base from '../prettier.config.mjs';

export default {
  ...base,
  plugins: ['prettier-plugin-svelte', 'prettier-plugin-tailwindcss'],
  // Class order follows the sheet's own utilities and variants.
  tailwindStylesheet: './frame/app.css',
  tailwindFunctions: ['cn'],
};
