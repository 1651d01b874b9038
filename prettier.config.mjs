// Formatting of the interface and the Node.js test scripts; ui/prettier.config.js adds the
// Svelte and Tailwind plugins on top.
export default {
  printWidth: 120,
  singleQuote: true,
  trailingComma: 'all',
};
